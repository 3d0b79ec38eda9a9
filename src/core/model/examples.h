#pragma once
// Built-in example projects: fifteen hand-verified examples grouped by
// category, and three introductory samples. Every builder returns a new
// Project; two builds of one example differ only in their ids.

#include <functional>
#include <string>
#include <vector>

#include "core/model/project.h"

namespace corvale::examples {

struct ExampleSpec {
    std::string example_id;   // "T1"
    std::string title;        // menu text ("Ideal Rankine Cycle")
    std::string category;     // "Power Cycles"
    std::string description;  // status tip
    std::function<Project()> build;
};

// The verified examples in menu order: T1 T2 T3 T4 T7 T8 T5 T6 T9 F1 F2 F3 F4 C1 C2.
const std::vector<ExampleSpec>& examples();
inline const std::vector<ExampleSpec>& EXAMPLES = examples();

// Distinct example categories in order of first appearance in EXAMPLES.
std::vector<std::string> categories();

// The example with that id, or nullptr.
const ExampleSpec* find_example(const std::string& example_id);

// Canvas position of grid cell (gx, gy): (120 + 230 gx, 110 + 175 gy).
inline constexpr double GRID_X = 230.0;
inline constexpr double GRID_Y = 175.0;

Project build_t1_ideal_rankine();
Project build_t2_real_rankine();
Project build_t3_reheat_rankine();
Project build_t4_regenerative_rankine();
Project build_t5_vcr_r134a();
Project build_t6_vcr_with_slhx();
Project build_t7_recuperated_brayton();
Project build_t8_open_brayton();
Project build_t9_transcritical_co2();
Project build_f1_water_transfer_line();
Project build_f2_laminar_line();
Project build_f3_elevation_riser();
Project build_f4_nozzle_diffuser();
Project build_c1_steam_plant_with_piping();
Project build_c2_two_loop_project();

// Introductory samples (absolute canvas positions).
Project make_refrigeration_sample();        // menu "Vapor-Compression Refrigeration Cycle"
Project make_rankine_sample();              // menu "Rankine Cycle"
Project make_brayton_microreactor_sample(); // menu "Helium Brayton Microreactor"

struct SampleSpec {
    std::string sample_id;   // short name for scripts: "refrigeration", "rankine", "brayton"
    std::string menu_title;  // "Vapor-Compression Refrigeration Cycle"
    std::function<Project()> build;
};
// The samples in menu order.
const std::vector<SampleSpec>& samples();

}  // namespace corvale::examples
