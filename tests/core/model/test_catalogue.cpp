/*
 * Checks the built-in catalogue of component kinds against tables written out by hand, so a
 * changed port count, field order, default or label fails with the kind named. One test walks
 * COMPONENT_SPECS in step with kKinds; parameterised cases and a pairwise comparison then pin
 * default values. The remaining tests look specs up by kind and field key, check the category
 * lists, and fill a local ComponentRegistry to see what registering a kind twice does. The shared
 * registry is only read, so the tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include "core/common/errors.h"
#include "core/model/catalogue.h"

namespace corvale {
namespace {

// The one list of keys is held against both the form fields and the defaults, so the two cannot
// drift apart in content or order.
struct KindRow {
    const char* kind;
    const char* category;
    int inputs;
    int outputs;
    std::vector<std::string> keys;
};

// Port counts and field order of every kind, in registration order.
const std::vector<KindRow> kKinds = {
    {"Source", "Boundary", 0, 1, {"P_out_kPa", "T_out_C", "mass_flow_kg_s"}},
    {"Sink", "Boundary", 1, 0, {}},
    {"Boiler", "Heat Transfer", 1, 1,
     {"pressure_drop_kPa", "outlet_mode", "T_out_C", "duty_kW", "outlet_quality", "efficiency", "mass_flow_kg_s"}},
    {"Evaporator", "Heat Transfer", 1, 1,
     {"pressure_drop_kPa", "outlet_mode", "T_out_C", "duty_kW", "outlet_quality", "efficiency", "mass_flow_kg_s"}},
    {"Heater", "Heat Transfer", 1, 1,
     {"pressure_drop_kPa", "outlet_mode", "T_out_C", "duty_kW", "outlet_quality", "efficiency", "mass_flow_kg_s"}},
    {"Condenser", "Heat Transfer", 1, 1, {"pressure_drop_kPa", "outlet_mode", "T_out_C", "duty_kW", "outlet_quality"}},
    {"Cooler", "Heat Transfer", 1, 1, {"pressure_drop_kPa", "outlet_mode", "T_out_C", "duty_kW", "outlet_quality"}},
    {"Recuperator", "Heat Transfer", 2, 2, {"hot_pressure_drop_kPa", "cold_pressure_drop_kPa", "effectiveness"}},
    {"Heat Exchanger", "Heat Transfer", 1, 1, {"pressure_drop_kPa", "outlet_mode", "T_out_C", "duty_kW", "effectiveness"}},
    {"Turbine", "Work", 1, 1, {"P_out_kPa", "eta_isentropic"}},
    {"Pump", "Work", 1, 1, {"P_out_kPa", "eta_isentropic"}},
    {"Compressor", "Work", 1, 1, {"P_out_kPa", "eta_isentropic"}},
    {"Throttle", "Flow Control", 1, 1, {"P_out_kPa"}},
    {"Pipe", "Transport", 1, 1,
     {"pressure_model", "pressure_drop_kPa", "length_m", "diameter_m", "roughness_m", "minor_loss_K", "heat_loss_kW",
      "elevation_change_m"}},
    {"Bend", "Transport", 1, 1, {"loss_model", "minor_loss_K", "angle_deg", "diameter_m", "roughness_m"}},
    {"Nozzle", "Flow Control", 1, 1, {"P_out_kPa", "eta_isentropic", "inlet_velocity_m_s"}},
    {"Diffuser", "Flow Control", 1, 1, {"P_out_kPa", "eta_isentropic", "inlet_velocity_m_s"}},
    {"Mixer", "Junction", 2, 1, {"pressure_drop_kPa"}},
    {"Splitter", "Junction", 1, 2, {"split_fraction", "pressure_drop_kPa"}},
    {"Smiley Face", "Annotation", 0, 0, {}},
};

TEST(Catalogue, KindsPortsAndFieldOrderInRegistrationOrder) {
    // Must stop the test on a mismatch: the loop indexes kKinds by position without a bounds
    // check, and a longer registry would read past its end.
    ASSERT_EQ(COMPONENT_SPECS.size(), kKinds.size());
    std::size_t i = 0;
    for (const auto& spec : COMPONENT_SPECS) {
        // Rows advance with the specs, so two kinds registered in swapped order fail on their
        // names even if both are present.
        const auto& row = kKinds[i++];
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(spec.kind, row.kind);
        EXPECT_EQ(spec.category, row.category);
        EXPECT_EQ(spec.inputs, row.inputs);
        EXPECT_EQ(spec.outputs, row.outputs);
        std::vector<std::string> field_keys, default_keys;
        for (const auto& f : spec.fields) field_keys.push_back(f.key);
        for (const auto& [key, value] : spec.defaults.items()) default_keys.push_back(key);
        EXPECT_EQ(field_keys, row.keys);
        EXPECT_EQ(default_keys, row.keys) << "defaults must follow the form order";
        EXPECT_FALSE(spec.description.empty());
        for (const auto& f : spec.fields) {
            // A field is either a choice or a float; any other kind fails in the else branch. A
            // choice's default has to be one of its own options, or a new component would start
            // with a value its form does not offer.
            if (f.kind == "choice") {
                EXPECT_TRUE(spec.defaults.at(f.key).is_string());
                EXPECT_NE(std::find(f.choices.begin(), f.choices.end(), spec.defaults.at(f.key).get<std::string>()),
                          f.choices.end());
            } else {
                EXPECT_EQ(f.kind, "float");
                // Stricter than being numeric: a default written as 300 instead of 300.0 would be
                // stored as an integer and fail here.
                EXPECT_TRUE(spec.defaults.at(f.key).is_number_float()) << f.key;
            }
        }
    }
}

// The expected value is a Value because defaults are numbers for some fields and strings for
// others, such as 0.88 and "Quality".
struct DefaultCase {
    const char* kind;
    const char* key;
    Value value;
};

class CatalogueDefault : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(CatalogueDefault, HasExpectedValue) {
    const auto& c = GetParam();
    EXPECT_EQ(COMPONENT_SPECS.at(c.kind).defaults.at(c.key), c.value) << c.kind << " " << c.key;
}

// With no name generator the cases are numbered by position from 0, so case 3 is the Condenser
// row. Inserting a row renumbers those after it, which is why the failure message prints kind and
// key.
INSTANTIATE_TEST_SUITE_P(
    Values, CatalogueDefault,
    ::testing::Values(DefaultCase{"Boiler", "T_out_C", 500.0}, DefaultCase{"Evaporator", "T_out_C", 120.0},
                      DefaultCase{"Heater", "T_out_C", 300.0}, DefaultCase{"Condenser", "outlet_mode", "Quality"},
                      DefaultCase{"Cooler", "outlet_mode", "Temperature"}, DefaultCase{"Turbine", "P_out_kPa", 10.0},
                      DefaultCase{"Turbine", "eta_isentropic", 0.88}, DefaultCase{"Pump", "P_out_kPa", 1000.0},
                      DefaultCase{"Compressor", "eta_isentropic", 0.82}, DefaultCase{"Pipe", "roughness_m", 4.5e-05},
                      DefaultCase{"Bend", "minor_loss_K", 0.3}, DefaultCase{"Diffuser", "P_out_kPa", 300.0},
                      DefaultCase{"Heat Exchanger", "effectiveness", 0.85},
                      DefaultCase{"Recuperator", "effectiveness", 0.8}, DefaultCase{"Splitter", "split_fraction", 0.5},
                      DefaultCase{"Source", "mass_flow_kg_s", 1.0}));

TEST(Catalogue, SharedLayoutsDifferOnlyWhereIntended) {
    // Collects the keys whose defaults differ, in the order of the first kind. Only the first
    // kind's keys are walked, so each must exist in the second, and a key that only the second has
    // would not be reported.
    auto differing = [](const char* a, const char* b) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : COMPONENT_SPECS.at(a).defaults.items())
            if (COMPONENT_SPECS.at(b).defaults.at(key) != value) keys.push_back(key);
        return keys;
    };
    // The three heating kinds share a layout and differ in outlet temperature alone: 500 for
    // Boiler, 120 for Evaporator, 300 for Heater.
    EXPECT_EQ(differing("Boiler", "Evaporator"), std::vector<std::string>{"T_out_C"});
    EXPECT_EQ(differing("Boiler", "Heater"), std::vector<std::string>{"T_out_C"});
    EXPECT_EQ(differing("Condenser", "Cooler"), std::vector<std::string>{"outlet_mode"});
}

TEST(Catalogue, LabelsUnitsAndChoicesKeepTheirExactCharacters) {
    const auto& pipe = COMPONENT_SPECS.at("Pipe");
    EXPECT_EQ(pipe.field("minor_loss_K")->label, "Minor-loss coefficient ΣK");
    EXPECT_EQ(pipe.field("minor_loss_K")->unit, "");
    // Labels are compared byte for byte. The minus here is the typographic sign, so typing a plain
    // hyphen in the catalogue would fail.
    EXPECT_EQ(pipe.field("elevation_change_m")->label, "Elevation change Δz (outlet − inlet)");
    // Only the formula is searched for; the rest of the help text may be reworded.
    EXPECT_NE(pipe.field("elevation_change_m")->help.find("ρ·g·Δz"), std::string::npos);
    EXPECT_EQ(COMPONENT_SPECS.at("Source").field("T_out_C")->unit, "°C");
    // No Quality option here, in step with kKinds, where Heat Exchanger has no outlet_quality
    // field.
    EXPECT_EQ(COMPONENT_SPECS.at("Heat Exchanger").field("outlet_mode")->choices,
              (std::vector<std::string>{"Temperature", "Duty"}));
    EXPECT_EQ(COMPONENT_SPECS.at("Boiler").field("outlet_mode")->choices,
              (std::vector<std::string>{"Temperature", "Duty", "Quality"}));
    EXPECT_EQ(COMPONENT_SPECS.at("Boiler").field("mass_flow_kg_s")->help, "Set to 0 to leave mass flow unconstrained.");
    EXPECT_EQ(COMPONENT_SPECS.at("Splitter").field("split_fraction")->label, "Flow fraction to outlet 1");
    EXPECT_EQ(COMPONENT_SPECS.at("Condenser").field("duty_kW")->label, "Heat rejected");
}

TEST(Catalogue, CategoriesSkipDecorativeKinds) {
    // Categories appear in the order their first kind is registered. Annotation is left out
    // because its only kind is decorative.
    EXPECT_EQ(categories(),
              (std::vector<std::string>{"Boundary", "Heat Transfer", "Work", "Flow Control", "Transport", "Junction"}));
    // Nozzle and Diffuser are registered after Pipe and Bend, yet they are gathered with Throttle
    // in registration order.
    EXPECT_EQ(kinds_in_category("Flow Control"), (std::vector<std::string>{"Throttle", "Nozzle", "Diffuser"}));
    // Annotation is a real category on the Smiley Face spec, but it answers like the unknown name
    // below because decorative kinds are filtered out.
    EXPECT_TRUE(kinds_in_category("Annotation").empty());
    EXPECT_TRUE(kinds_in_category("Nonsense").empty());
    EXPECT_TRUE(is_decorative("Smiley Face"));
    // Decorative kinds are hidden from the category lists only; they stay registered and can be
    // looked up.
    EXPECT_TRUE(COMPONENT_SPECS.contains("Smiley Face"));
    EXPECT_FALSE(is_decorative("Pump"));
}

TEST(Catalogue, RegistryLookupAndReRegistration) {
    // An unknown kind has two outcomes: at throws, while find returns null for callers that want
    // to test first.
    EXPECT_THROW(COMPONENT_SPECS.at("Widget"), LookupError);
    EXPECT_EQ(COMPONENT_SPECS.find("Widget"), nullptr);

    ComponentRegistry registry;
    registry.register_spec(ComponentSpec{"A", "X", 1, 1, Value::object(), {}, "first"});
    registry.register_spec(ComponentSpec{"B", "X", 1, 1, Value::object(), {}, "b"});
    // Registering A again replaces its spec in place: the order stays A, B rather than B, A or A,
    // B, A, while the description and port counts become the new ones.
    registry.register_spec(ComponentSpec{"A", "Y", 2, 2, Value::object(), {}, "second"});
    EXPECT_EQ(registry.kinds(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(registry.at("A").description, "second");
    EXPECT_EQ(registry.at("A").inputs, 2);
}

}  // namespace
}  // namespace corvale
