/*
 * Checks the input rules at two levels. checked_number turns a text into a number and applies the
 * range rule that belongs to its key. validate_component_inputs goes through the fields of a
 * component in form order, passes over those the chosen mode leaves unused, and puts the field's
 * label before the message. The tables compare exact messages, with an empty text for acceptance,
 * and the last tests make sure that the catalogue's own defaults pass.
 */
#include <gtest/gtest.h>

#include "core/common/errors.h"
#include "core/model/catalogue.h"
#include "core/model/input_checks.h"
#include "core/model/project.h"

namespace corvale {
namespace {

// Given for zero as well as negative values. The key mass_flow_kg_s is not under this rule: it
// accepts 0 and answers -1 with kNegative.
const char* const kPositive = "Pressure, stream mass flow, and diameter must be positive.";
// Only for pressures above zero but under the limit: 0.04 gets this text, while 0 and -3 get
// kPositive, so the sign is checked first. Exactly 0.05 is accepted.
const char* const kMinPressure =
    "This solver supports supplied pressures of at least 0.05 kPa; lower pressures cannot be silently replaced.";
// For text that is a number in form but has no finite value: inf, nan, -Infinity, and 1e400, which
// overflows a double.
const char* const kFinite = "Enter a finite number.";
// Absolute zero itself is refused: -273.15 fails and -273.1 passes.
const char* const kZero = "Temperature must exceed absolute zero.";
// Both ends are allowed, so 0 and 1 pass while -0.001 and 1.01 fail.
const char* const kFraction = "Quality, flow fraction, and effectiveness must be between 0 and 1.";
// Unlike the fractions, 0 is refused here; 1 is still accepted.
const char* const kEfficiency = "Efficiency must be greater than 0 and at most 1.";
const char* const kNegative = "This quantity cannot be negative.";
const char* const kOk = "";

struct NumberCase {
    const char* key;
    const char* text;
    const char* message;  // empty: accepted
    // Compared only when the number is accepted, so rows that expect a message leave it at 0.0.
    double value = 0.0;
};

class CheckedNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CheckedNumber, AppliesTheRuleOfItsKey) {
    const auto& c = GetParam();
    try {
        const double v = checked_number(c.key, c.text);
        // Reached only when nothing was thrown, so a row that expects a message fails here. The
        // comparison is by content, since both sides are plain character pointers.
        EXPECT_STREQ(kOk, c.message) << c.key << " '" << c.text << "' accepted";
        // Exact equality is intended: parsing "0.05" must give the same double as the literal
        // 0.05.
        EXPECT_EQ(v, c.value);
    } catch (const InvalidValueError& e) {
        // A row that should be accepted has an empty message, so an unexpected refusal fails here
        // and shows its text.
        EXPECT_STREQ(e.what(), c.message) << c.key << " '" << c.text << "'";
    }
}

// The key selects the rule. Rows with the key "anything" meet no range rule and test the parsing
// alone: outer blanks, a plus sign, ".5" and "5." are accepted, while a decimal comma,
// hexadecimal, "True" and an unfinished exponent are refused.
INSTANTIATE_TEST_SUITE_P(
    Rules, CheckedNumber,
    ::testing::Values(
        NumberCase{"P_out_kPa", "0.05", kOk, 0.05}, NumberCase{"P_out_kPa", "0.04", kMinPressure},
        NumberCase{"P_kPa", "0.049", kMinPressure}, NumberCase{"P_out_kPa", "0", kPositive},
        NumberCase{"P_out_kPa", "-3", kPositive}, NumberCase{"P_out_kPa", "inf", kFinite},
        NumberCase{"P_out_kPa", "nan", kFinite}, NumberCase{"P_kPa", "1e400", kFinite},
        NumberCase{"mdot_kg_s", "0", kPositive}, NumberCase{"diameter_m", "-0.1", kPositive},
        NumberCase{"T_C", "-273.15", kZero}, NumberCase{"T_out_C", "-273.1", kOk, -273.1},
        NumberCase{"split_fraction", "0", kOk, 0.0}, NumberCase{"split_fraction", "1", kOk, 1.0},
        NumberCase{"split_fraction", "1.01", kFraction}, NumberCase{"x", "-0.001", kFraction},
        NumberCase{"effectiveness", "5", kFraction}, NumberCase{"eta_isentropic", "0", kEfficiency},
        NumberCase{"eta_isentropic", "1", kOk, 1.0}, NumberCase{"efficiency", "1.0000001", kEfficiency},
        NumberCase{"duty_kW", "-500", kOk, -500.0}, NumberCase{"elevation_change_m", "-12", kOk, -12.0},
        NumberCase{"mass_flow_kg_s", "0", kOk, 0.0}, NumberCase{"mass_flow_kg_s", "-1", kNegative},
        NumberCase{"cold_pressure_drop_kPa", "-0.5", kNegative}, NumberCase{"anything", "-1e300", kOk, -1e300},
        NumberCase{"anything", "  +2.5e3\t", kOk, 2500.0}, NumberCase{"anything", ".5", kOk, 0.5},
        NumberCase{"anything", "5.", kOk, 5.0}, NumberCase{"anything", "-Infinity", kFinite},
        NumberCase{"anything", "NaN", kFinite}, NumberCase{"anything", "abc", "Enter a number; 'abc' is not a number."},
        NumberCase{"anything", "", "Enter a number; '' is not a number."},
        NumberCase{"anything", "1,5", "Enter a number; '1,5' is not a number."},
        NumberCase{"anything", "0x10", "Enter a number; '0x10' is not a number."},
        NumberCase{"anything", "True", "Enter a number; 'True' is not a number."},
        NumberCase{"anything", "1e", "Enter a number; '1e' is not a number."}));

TEST(InactiveFields, FollowTheModes) {
    using Set = std::set<std::string>;
    // The set names the fields to ignore. In Duty mode duty_kW is in use, so it is the one outlet
    // field left out.
    EXPECT_EQ(inactive_component_fields("Boiler", Value{{"outlet_mode", "Duty"}}), (Set{"T_out_C", "outlet_quality"}));
    EXPECT_EQ(inactive_component_fields("Condenser", Value{{"outlet_mode", "Quality"}}), (Set{"T_out_C", "duty_kW"}));
    // Pressure is not an outlet mode a Boiler supports, so none of the three outlet fields counts
    // as in use; the UnknownMode row below shows the mode itself being refused.
    EXPECT_EQ(inactive_component_fields("Boiler", Value{{"outlet_mode", "Pressure"}}),
              (Set{"T_out_C", "duty_kW", "outlet_quality"}));
    EXPECT_EQ(inactive_component_fields("Pipe", Value{{"pressure_model", "Darcy-Weisbach"}}), (Set{"pressure_drop_kPa"}));
    EXPECT_EQ(inactive_component_fields("Pipe", Value{{"pressure_model", "Specified"}}),
              (Set{"length_m", "diameter_m", "roughness_m", "minor_loss_K"}));
    EXPECT_EQ(inactive_component_fields("Bend", Value{{"loss_model", "Computed from geometry"}}), (Set{"minor_loss_K"}));
    // Without a loss_model the bend is treated as having a given loss, so the geometry fields are
    // the ignored ones.
    EXPECT_EQ(inactive_component_fields("Bend", Value::object()), (Set{"angle_deg", "roughness_m"}));
    EXPECT_EQ(inactive_component_fields("Heat Exchanger", Value{{"outlet_mode", "Temperature"}}),
              (Set{"duty_kW", "outlet_quality", "effectiveness"}));
    // A Pump has no mode that switches fields off, so the set is empty whatever its properties
    // hold.
    EXPECT_EQ(inactive_component_fields("Pump", Value{{"P_out_kPa", 1.0}}), Set{});
}

struct ComponentCase {
    const char* name;
    const char* kind;
    // Only the properties that differ; they are laid over those the new component already has.
    Value properties;
    const char* message;  // empty: accepted
};

class ComponentInputs : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(ComponentInputs, CheckActiveFieldsInFormOrder) {
    const auto& c = GetParam();
    Project p;
    Component& component = p.add_component(c.kind, 0, 0);
    // Merged key by key, because assigning the whole object would drop the properties the row does
    // not mention.
    for (const auto& [key, value] : c.properties.items()) component.properties[key] = value;
    // Kept as text, since a NaN never equals itself and comparing values would fail the NaNFails
    // row.
    const std::string before = component.properties.dump();
    try {
        validate_component_inputs(component, COMPONENT_SPECS.at(c.kind));
        EXPECT_STREQ(kOk, c.message) << "accepted";
    } catch (const InvalidValueError& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    // Stands after the try block, so it holds for refused inputs as well as accepted ones.
    EXPECT_EQ(component.properties.dump(), before) << "checks never change a value";
}

// Several rows come in pairs: -300 degrees passes in Duty mode and fails in Temperature mode. Zero
// flow passes for a Boiler but not for a Source, which has a stricter rule of its own. The text
// "500" counts as a number, while true and null are reported as 'True' and 'None'. In the Splitter
// row both values are bad, and the flow fraction is reported because it comes first in the form,
// although the pressure drop is set first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComponentInputs,
    ::testing::Values(
        ComponentCase{"HeatExchangerDefaults", "Heat Exchanger", Value::object(), kOk},
        ComponentCase{"BoilerDutyIgnoresTemperature", "Boiler", {{"outlet_mode", "Duty"}, {"T_out_C", -300.0}}, kOk},
        ComponentCase{"BoilerTemperatureMode", "Boiler", {{"outlet_mode", "Temperature"}, {"T_out_C", -300.0}},
                      "Outlet temperature: Temperature must exceed absolute zero."},
        ComponentCase{"PipeSpecifiedIgnoresDiameter", "Pipe", {{"pressure_model", "Specified"}, {"diameter_m", 0.0}}, kOk},
        ComponentCase{"PipeDarcyDiameter", "Pipe", {{"pressure_model", "Darcy-Weisbach"}, {"diameter_m", 0.0}},
                      "Inside diameter: Pressure, stream mass flow, and diameter must be positive."},
        ComponentCase{"BendZeroAngle", "Bend", {{"loss_model", "Computed from geometry"}, {"angle_deg", 0.0}},
                      "Bend angle: Bend angle must be greater than 0 and at most 180 degrees."},
        ComponentCase{"BendAngleAbove180", "Bend", {{"loss_model", "Computed from geometry"}, {"angle_deg", 180.5}},
                      "Bend angle: Bend angle must be greater than 0 and at most 180 degrees."},
        ComponentCase{"Bend180", "Bend", {{"loss_model", "Computed from geometry"}, {"angle_deg", 180.0}}, kOk},
        ComponentCase{"BendSpecifiedIgnoresAngle", "Bend", {{"angle_deg", 0.0}}, kOk},
        ComponentCase{"SourceZeroFlow", "Source", {{"mass_flow_kg_s", 0.0}}, "Mass flow: Source mass flow must be positive."},
        ComponentCase{"SourceNegativeFlow", "Source", {{"mass_flow_kg_s", -1.0}},
                      "Mass flow: This quantity cannot be negative."},
        ComponentCase{"BoilerFreeFlow", "Boiler", {{"mass_flow_kg_s", 0.0}}, kOk},
        ComponentCase{"UnknownMode", "Boiler", {{"outlet_mode", "Pressure"}},
                      "Outlet constraint: select a supported option."},
        ComponentCase{"ModeNotText", "Cooler", {{"outlet_mode", 1}}, "Outlet constraint: select a supported option."},
        ComponentCase{"HeatExchangerQualityMode", "Heat Exchanger", {{"outlet_mode", "Quality"}},
                      "Outlet constraint: select a supported option."},
        ComponentCase{"HeatExchangerEffectivenessInactive", "Heat Exchanger", {{"effectiveness", 5.0}}, kOk},
        ComponentCase{"PumpEfficiency", "Pump", {{"eta_isentropic", 1.5}},
                      "Isentropic efficiency: Efficiency must be greater than 0 and at most 1."},
        ComponentCase{"NumericTextPasses", "Boiler", {{"T_out_C", "500"}}, kOk},
        ComponentCase{"IntegerPasses", "Turbine", {{"P_out_kPa", 10}}, kOk},
        ComponentCase{"EmptyTextFails", "Turbine", {{"P_out_kPa", ""}},
                      "Outlet pressure: Enter a number; '' is not a number."},
        ComponentCase{"BooleanFails", "Turbine", {{"P_out_kPa", true}},
                      "Outlet pressure: Enter a number; 'True' is not a number."},
        ComponentCase{"NullFails", "Throttle", {{"P_out_kPa", nullptr}},
                      "Outlet pressure: Enter a number; 'None' is not a number."},
        ComponentCase{"NaNFails", "Throttle", {{"P_out_kPa", std::numeric_limits<double>::quiet_NaN()}},
                      "Outlet pressure: Enter a finite number."},
        ComponentCase{"FirstFieldInFormOrderWins", "Splitter", {{"pressure_drop_kPa", -1.0}, {"split_fraction", 2.0}},
                      "Flow fraction to outlet 1: Quality, flow fraction, and effectiveness must be between 0 and 1."}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Guards the catalogue: a new kind, or a changed default that breaks an input rule, fails here
// with the kind's name.
TEST(ComponentInputsAll, EveryKindsDefaultsPass) {
    Project p;
    for (const auto& spec : COMPONENT_SPECS) {
        Component& c = p.add_component(spec.kind, 0, 0);
        EXPECT_NO_THROW(validate_component_inputs(c, spec)) << spec.kind;
    }
}

TEST(ComponentInputsAll, MissingPropertiesTakeTheCatalogueDefault) {
    Project p;
    Component& pump = p.add_component("Pump", 0, 0);
    pump.properties = Value::object();
    // An absent property is not treated like an empty text, which would be refused as in the
    // EmptyTextFails row.
    EXPECT_NO_THROW(validate_component_inputs(pump, COMPONENT_SPECS.at("Pump")));
    pump.properties = Value{{"outlet_mode", "Duty"}};  // not a Pump field: ignored
    EXPECT_NO_THROW(validate_component_inputs(pump, COMPONENT_SPECS.at("Pump")));
}

}  // namespace
}  // namespace corvale
