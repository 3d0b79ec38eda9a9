// The verified examples against their independent hand calculations.
//
// docs/verification/hand_calc.py walks every verified example component by
// component with direct CoolProp calls and stores the states, component
// figures and cycle figures in docs/verification/<ID>.json. Here each example
// is built with its builder, solved with NetworkSolver and compared:
// state pressures, enthalpies and mass flows (and the temperature, entropy and
// quality reported with them) to 1e-10 relative, component and cycle figures
// to 1e-9 relative. (Reached: about 1e-12 on states and 1e-10 on figures; the
// margin leaves room for the last bits of a different CoolProp build.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/examples.h"
#include "core/properties/fluid_backend.h"
#include "core/properties/fluids.h"
#include "core/solver/network_solver.h"

namespace corvale {
namespace {

using nlohmann::json;

// Each example id becomes one test that loads the stored JSON, solves the model and walks the JSON
// entries, finding the solver's counterparts by name. Differences go into a Report instead of
// ending the test, so one expectation at the end prints them together. An unknown id or a model
// that is not fully constrained stops the test at once. A separate coverage test matches the
// example list against the files on disk and solves nothing.
constexpr double kStateTolerance = 1e-10;
constexpr double kFigureTolerance = 1e-9;
// Figures that are zero by construction (a splitter's pressure loss, the heat
// of an adiabatic pipe) are compared against this magnitude instead, so the
// allowed error stays physical (1e-6 kW, kPa or m/s) rather than zero.
constexpr double kZeroFloor = 0.1;

// The four parent steps climb from the test data directory to the root that holds docs: a data
// directory /r/a/b/c/d gives /r/docs/verification. Moving the data directory to another depth
// means changing their number.
std::filesystem::path verification_dir() {
    // Lexically: the data directory itself need not exist.
    return (std::filesystem::path(CORVALE_TEST_DATA_DIR) / ".." / ".." / ".." / ".." / "docs" / "verification")
        .lexically_normal();
}

json load_hand_calculation(const std::string& id) {
    const auto path = verification_dir() / (id + ".json");
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return json::parse(in);
}

// Asks for one fluid and looks at the kind of backend that answers. A lookup that throws counts as
// unavailable too, so the comparison is skipped rather than failed.
bool coolprop_available() {
    try {
        return get_backend("R134a")->kind() == BackendKind::CoolProp;
    } catch (const std::exception&) {
        return false;
    }
}

// |actual - expected| <= tol * max(|expected|, floor); NaN expects NaN.
struct Closeness {
    bool ok;
    // Stays 0 when NaN was expected, even if the actual value is a number, so ok alone decides
    // whether the check passed.
    double relative;
};
Closeness compare(double actual, double expected, double tol, double floor = 0.0) {
    // Handled first, because a NaN expectation would turn the relative error into NaN and fail
    // even a matching NaN.
    if (std::isnan(expected)) return {std::isnan(actual), 0.0};
    const double scale = std::max(std::abs(expected), floor);
    // With an expected value and a floor of zero there is nothing to divide by, so the error is
    // taken as absolute: 0 expected and 5e-11 found gives 5e-11, inside a tolerance of 1e-10.
    const double rel = std::abs(actual - expected) / (scale > 0.0 ? scale : 1.0);
    return {std::isfinite(actual) && rel <= tol, rel};
}

double number_or_nan(const json& v) { return v.is_null() ? std::nan("") : v.get<double>(); }

std::string fmt(double v) {
    std::ostringstream os;
    // The default of six digits would print two values that differ by 1e-9 relative as the same
    // number.
    os.precision(12);
    os << v;
    return os.str();
}

// Collects mismatches so one failure prints the whole picture of an example.
class Report {
public:
    void check(const std::string& where, double actual, double expected, double tol, double floor = 0.0) {
        const Closeness c = compare(actual, expected, tol, floor);
        // The tolerance also picks which running maximum is updated, by exact equality, so state
        // checks must pass kStateTolerance itself; any other value counts as a figure.
        double& worst = tol == kStateTolerance ? worst_state_ : worst_figure_;
        // std::max keeps its first argument when the second is NaN, so a NaN from the solver does
        // not spoil the maximum; the mismatch line below still records it.
        worst = std::max(worst, c.relative);
        if (!c.ok)
            lines_.push_back(where + ": solver " + fmt(actual) + ", hand " + fmt(expected) + ", relative error " +
                             fmt(c.relative) + " > " + fmt(tol));
    }
    void fail(const std::string& text) { lines_.push_back(text); }
    bool empty() const { return lines_.empty(); }
    std::string text() const {
        std::string out;
        for (const auto& l : lines_) out += "  " + l + "\n";
        return out;
    }

    double worst_state() const { return worst_state_; }
    double worst_figure() const { return worst_figure_; }

private:
    std::vector<std::string> lines_;
    double worst_state_ = 0.0;
    double worst_figure_ = 0.0;
};

std::string state_table(const SolveResult& r) {
    std::ostringstream os;
    os.precision(10);
    for (const auto& [id, s] : r.states)
        os << "  " << s.loop_name << " / " << s.name << " (" << s.from_name << " -> " << s.to_name << "): P " << s.P_kPa
           << " kPa, h " << s.h_kJ_kg << " kJ/kg, m " << s.mdot_kg_s << " kg/s\n";
    return os.str();
}

// Names are matched within a loop, so equal state names in two loops stay apart. Returns null when
// nothing matches; the pointer refers to the result, which must outlive it.
const StateResult* find_state(const SolveResult& r, const std::string& loop, const std::string& name) {
    for (const auto& [id, s] : r.states)
        if (s.name == name && s.loop_name == loop) return &s;
    return nullptr;
}

const ComponentResult* find_component(const SolveResult& r, const std::string& loop, const std::string& name) {
    for (const auto& [id, c] : r.components)
        if (c.name == name && c.loop_name == loop) return &c;
    return nullptr;
}

void compare_summary(Report& rep, const std::string& where, const Summary& solved, const json& hand) {
    // Both directions are checked: this loop finds hand figures the solver lacks or gets wrong,
    // the one below finds solver figures the hand calculation does not have.
    for (const auto& [key, value] : hand.items()) {
        const double* got = solved.find(key);
        if (!got) {
            rep.fail(where + ": solver summary has no " + key);
            continue;
        }
        rep.check(where + " " + key, *got, number_or_nan(value), kFigureTolerance);
    }
    for (const auto& [key, value] : solved)
        if (!hand.contains(key)) rep.fail(where + ": solver summary has " + key + " = " + fmt(value) + ", hand has none");
}

void compare_optional(Report& rep, const std::string& where, const std::optional<double>& got, const json& hand,
                      const char* key) {
    // A missing key means the figure does not apply, which agrees with an empty optional. A key
    // that is present must hold a number, since reading null as a double throws.
    if (!hand.contains(key)) {
        if (got) rep.fail(where + " " + key + ": solver reports " + fmt(*got) + ", hand has none");
        return;
    }
    if (!got) {
        rep.fail(where + " " + key + ": solver reports none, hand " + fmt(hand.at(key).get<double>()));
        return;
    }
    rep.check(where + " " + key, *got, hand.at(key).get<double>(), kFigureTolerance, kZeroFloor);
}

class VerifiedExample : public ::testing::TestWithParam<std::string> {};

TEST_P(VerifiedExample, SolverAgreesWithHandCalculation) {
    const std::string id = GetParam();
    if (!coolprop_available()) GTEST_SKIP() << "CoolProp is not available; the hand calculations use CoolProp.";
    const auto* spec = examples::find_example(id);
    ASSERT_NE(spec, nullptr) << "no example " << id;
    const json hand = load_hand_calculation(id);

    Project project = spec->build();
    NetworkSolver solver(project);
    const SolveResult result = solver.solve();
    std::string issues;
    for (const auto& i : result.issues) issues += "  " + i + "\n";
    // Without this stop, the comparisons below would run on the last iterate of a model that was
    // not solved and bury the solver's own message and issues.
    ASSERT_EQ(result.status, SolveStatus::FullyConstrained)
        << id << ": " << result.message << "\n" << issues << "states at the last iterate:\n" << state_table(result);
    // The loop below walks only the hand calculation's states, so this count is what reveals an
    // extra state in the solver's result.
    EXPECT_EQ(result.states.size(), hand.at("states").size()) << id << ": every stream must have a solved state";

    Report rep;
    for (const auto& [name, s] : hand.at("states").items()) {
        const std::string loop = s.at("loop");
        const StateResult* got = find_state(result, loop, name);
        if (!got) {
            rep.fail(loop + " / " + name + ": no solved state");
            continue;
        }
        const std::string where = name + " (" + got->from_name + " -> " + got->to_name + ")";
        // States are paired by loop and name, so different ends under the same name mean the two
        // sides number the streams differently. The values are still compared after that.
        if (got->from_name != s.at("from") || got->to_name != s.at("to"))
            rep.fail(where + ": hand calculation numbers it " + s.at("from").get<std::string>() + " -> " +
                     s.at("to").get<std::string>());
        rep.check(where + " P_kPa", got->P_kPa, s.at("P_kPa"), kStateTolerance);
        rep.check(where + " h_kJ_kg", got->h_kJ_kg, s.at("h_kJ_kg"), kStateTolerance);
        rep.check(where + " mdot_kg_s", got->mdot_kg_s, s.at("mdot_kg_s"), kStateTolerance);
        // The reported properties of the state: temperature compared in kelvin,
        // entropy against a floor since liquid water near 0 degC has s near 0.
        rep.check(where + " T (K)", got->T_C + 273.15, s.at("T_C").get<double>() + 273.15, kStateTolerance);
        rep.check(where + " s_kJ_kgK", got->s_kJ_kgK, s.at("s_kJ_kgK"), kStateTolerance, 1.0);
        // True when exactly one side has a quality. The branch below therefore runs only when both
        // have one, and a state without quality on both sides passes.
        if (s.at("x").is_null() != !got->x.has_value())
            rep.fail(where + " x: solver " + (got->x ? fmt(*got->x) : "none") + ", hand " +
                     (s.at("x").is_null() ? "none" : fmt(s.at("x").get<double>())));
        else if (got->x)
            rep.check(where + " x", *got->x, s.at("x"), kStateTolerance, 1.0);
    }
    for (const auto& [name, c] : hand.at("components").items()) {
        const ComponentResult* got = find_component(result, c.at("loop"), name);
        if (!got) {
            rep.fail(name + ": no component result");
            continue;
        }
        rep.check(name + " heat_kW", got->heat_kW, c.at("heat_kW"), kFigureTolerance, kZeroFloor);
        rep.check(name + " work_kW", got->work_kW, c.at("work_kW"), kFigureTolerance, kZeroFloor);
        rep.check(name + " pressure_drop_kPa", got->pressure_drop_kPa, c.at("pressure_drop_kPa"), kFigureTolerance,
                  kZeroFloor);
        compare_optional(rep, name, got->velocity_out_m_s, c, "velocity_out_m_s");
        compare_optional(rep, name, got->reynolds, c, "reynolds");
        compare_optional(rep, name, got->friction_factor, c, "friction_factor");
        compare_optional(rep, name, got->minor_loss_K, c, "minor_loss_K");
    }
    compare_summary(rep, "project", result.summary, hand.at("summary"));
    // The hand calculation keys loop summaries by title, the solver by loop id, so this map from
    // id to title links the two.
    const OrderedMap<std::string> titles = loop_summary_titles(result);
    for (const auto& [loop, summary] : hand.at("loop_summaries").items()) {
        const Summary* got = nullptr;
        for (const auto& [loop_id, title] : titles)
            if (title == loop) got = result.loop_summaries.find(loop_id);
        if (!got) {
            rep.fail("no loop summary for " + loop);
            continue;
        }
        compare_summary(rep, loop, *got, summary);
    }
    // Printed for passing examples too, so a loss of accuracy can be seen while it is still inside
    // the tolerances.
    std::cout << "[ agreement ] " << id << ": worst relative error " << rep.worst_state() << " on states, "
              << rep.worst_figure() << " on component and cycle figures\n";
    EXPECT_TRUE(rep.empty()) << id << " disagrees with docs/verification/" << id << ".md:\n"
                             << rep.text() << "solved states:\n" << state_table(result);
}

// The ids serve as test names too, so they must stay letters and digits for GoogleTest. This test
// solves and compares an example only if its id is in this list.
INSTANTIATE_TEST_SUITE_P(HandCalculations, VerifiedExample,
                         ::testing::Values("T1", "T2", "T3", "T4", "T7", "T8", "T5", "T6", "T9", "F1", "F2", "F3",
                                           "F4", "C1", "C2"),
                         [](const auto& case_info) { return case_info.param; });

// Every verified example has a hand calculation, and every hand calculation an
// example: a new example cannot slip in unverified.
TEST(VerifiedExampleCoverage, EveryExampleHasAHandCalculation) {
    std::vector<std::string> ids;
    for (const auto& e : examples::EXAMPLES) {
        ids.push_back(e.example_id);
        EXPECT_TRUE(std::filesystem::exists(verification_dir() / (e.example_id + ".json")))
            << e.example_id << " has no hand calculation in docs/verification";
        EXPECT_TRUE(std::filesystem::exists(verification_dir() / (e.example_id + ".md")))
            << e.example_id << " has no readable hand calculation in docs/verification";
    }
    // Goes the other way, from files to examples. The iterator throws when the directory is
    // missing, which fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(verification_dir())) {
        // The .md files sit in the same directory and were looked up by name above, so they are
        // passed over here.
        if (entry.path().extension() != ".json") continue;
        const std::string stem = entry.path().stem().string();
        EXPECT_NE(std::find(ids.begin(), ids.end(), stem), ids.end())
            << entry.path().filename() << " belongs to no verified example";
    }
}

}  // namespace
}  // namespace corvale
