// The kind definitions hang together: every kind is defined once under its
// own enumerator and name, and the parts of a definition that the solver,
// the canvas and the forms read separately agree with one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

#include "core/model/catalogue.h"
#include "core/model/component_kinds.h"
#include "core/model/examples.h"
#include "core/model/value_origin.h"

namespace corvale {
namespace {

bool has_field(const KindDefinition& def, const std::string& key) {
    return std::any_of(def.fields.begin(), def.fields.end(), [&](const FieldSpec& f) { return f.key == key; });
}

TEST(ComponentKinds, EveryKindIsDefinedOnceUnderItsOwnNameInCatalogueOrder) {
    std::set<std::string> names;
    const auto& kinds = all_kinds();
    ASSERT_EQ(kinds.size(), COMPONENT_SPECS.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const KindDefinition& def = *kinds[i];
        SCOPED_TRACE(def.name);
        EXPECT_EQ(static_cast<std::size_t>(def.kind), i);
        EXPECT_EQ(&kind_definition(def.kind), &def);
        EXPECT_EQ(find_kind(def.name), &def);
        EXPECT_TRUE(names.insert(def.name).second) << "defined twice";
        EXPECT_EQ(COMPONENT_SPECS.kinds()[i], def.name);
        EXPECT_EQ(def.defaults.size(), def.fields.size()) << "one catalogue default per field";
    }
    EXPECT_EQ(find_kind("Smiley"), nullptr);
    const KindDefinition& unknown = kind_definition(std::string_view("Flux Capacitor"));
    EXPECT_EQ(unknown.symbol, Symbol::Box);
    EXPECT_EQ(unknown.inputs + unknown.outputs, 0);
    EXPECT_EQ(DECORATIVE_KINDS, std::set<std::string>{"Smiley Face"});
}

// Every enumerator of the one kind list has its own definition in the
// catalogue: a kind added to the list without a definition fails here (and a
// definition's switch case is needed for the build).
TEST(ComponentKinds, EveryEnumeratorHasADefinition) {
    struct Listed {
        ComponentKind kind;
        const char* enumerator;
    };
    const Listed listed[] = {
#define CORVALE_KIND_LISTED(name) {ComponentKind::name, #name},
        CORVALE_COMPONENT_KINDS(CORVALE_KIND_LISTED)
#undef CORVALE_KIND_LISTED
    };
    ASSERT_EQ(std::size(listed), kComponentKindCount);
    ASSERT_EQ(COMPONENT_SPECS.size(), kComponentKindCount);
    for (const Listed& l : listed) {
        SCOPED_TRACE(l.enumerator);
        const KindDefinition& def = kind_definition(l.kind);
        EXPECT_EQ(def.kind, l.kind);
        EXPECT_FALSE(def.name.empty());
        ASSERT_NE(def.model, nullptr);
        EXPECT_NE(COMPONENT_SPECS.find(def.name), nullptr);
    }
}

TEST(ComponentKinds, PortsSettingsAndFiguresFitTheModel) {
    // The ports each equation model works on.
    const std::map<std::string_view, std::pair<int, int>> ports_of_model = {
        {"Source", {0, 1}},        {"Sink", {1, 0}},   {"Recuperator", {2, 2}}, {"Mixer", {2, 1}},
        {"Splitter", {1, 2}},      {"Decorative", {0, 0}}, {"Heater", {1, 1}},  {"Cooler", {1, 1}},
        {"Heat Exchanger", {1, 1}}, {"Expander", {1, 1}}, {"Compressor", {1, 1}}, {"Throttle", {1, 1}},
        {"Pipe", {1, 1}},          {"Bend", {1, 1}},
    };
    for (const KindDefinition* def : all_kinds()) {
        SCOPED_TRACE(def->name);
        const EquationModel& model = *def->model;
        ASSERT_EQ(ports_of_model.count(model.name()), 1u) << model.name();
        EXPECT_EQ((std::pair{def->inputs, def->outputs}), ports_of_model.at(model.name()));
        // Settings the equations and the forms name are fields the user can edit.
        Value defaults = Value::object();
        for (std::size_t i = 0; i < def->fields.size(); ++i) defaults[def->fields[i].key] = def->defaults[i];
        for (const RowSpec& row : model.rows(defaults)) {
            if (!row.setting.empty()) {
                EXPECT_TRUE(has_field(*def, row.setting)) << row.what;
            }
        }
        // (The outlet-constraint rule names all three outlet settings, fields or not.)
        for (const auto& [key, reason] : model.inactive_fields(defaults)) {
            if (reason != InactiveReason::OutletMode) {
                EXPECT_TRUE(has_field(*def, key)) << key;
            }
        }
        for (const char* mode : {"Temperature", "Duty", "Quality"})
            for (const std::string& setting : model.outlet_settings(mode)) EXPECT_TRUE(has_field(*def, setting));
        if (model.sets_outlet_pressure()) {
            EXPECT_TRUE(has_field(*def, "P_out_kPa"));
        }
        if (model.outlet_by_mode()) {
            EXPECT_TRUE(has_field(*def, "outlet_mode"));
        }
        if (def->figures == ResultFigures::OutletVelocity) {
            EXPECT_TRUE(has_field(*def, "inlet_velocity_m_s"));
        }
        EXPECT_EQ(def->decorative(), def->symbol == Symbol::None);
        EXPECT_EQ(def->decorative(), DECORATIVE_KINDS.count(def->name) == 1);
    }
}

TEST(ComponentKinds, NoEquationRowNamesASettingItsModeLeavesUnused) {
    // Every combination of a kind's choice fields (modes, pressure and loss
    // models): the input a row enforces is one the form leaves editable, so
    // advice and conflicts never point at a field that changes nothing.
    for (const KindDefinition* def : all_kinds()) {
        SCOPED_TRACE(def->name);
        std::vector<Value> combinations(1, Value::object());
        for (std::size_t i = 0; i < def->fields.size(); ++i)
            for (Value& c : combinations) c[def->fields[i].key] = def->defaults[i];
        for (const FieldSpec& field : def->fields) {
            if (field.choices.empty()) continue;
            std::vector<Value> more;
            for (const Value& c : combinations)
                for (const std::string& choice : field.choices) {
                    Value v = c;
                    v[field.key] = choice;
                    more.push_back(v);
                }
            combinations = std::move(more);
        }
        for (const Value& values : combinations) {
            const auto inactive = def->model->inactive_fields(values);
            for (const RowSpec& row : def->model->rows(values)) {
                if (row.setting.empty()) continue;
                EXPECT_EQ(inactive.count(row.setting), 0u) << row.what << " names " << row.setting << " in "
                                                           << values.dump();
            }
        }
    }
}

TEST(ComponentKinds, CatalogueDefaultsAndEquationFallbacksSitSideBySide) {
    // A new Boiler starts at 500 °C; a Boiler whose file lacks the key is
    // solved at 300 °C. Both come from the one definition.
    const KindDefinition& boiler = kind_definition(ComponentKind::Boiler);
    EXPECT_EQ(COMPONENT_SPECS.at("Boiler").defaults.at("T_out_C"), 500.0);
    EXPECT_EQ(boiler.fallbacks.T_out_C, 300.0);
    EXPECT_EQ(kind_definition(ComponentKind::Heater).fallbacks.T_out_C, 300.0);
    EXPECT_EQ(kind_definition(ComponentKind::Evaporator).fallbacks.T_out_C, 300.0);
    EXPECT_EQ(kind_definition(ComponentKind::Condenser).fallbacks.outlet_quality, 0.0);
    EXPECT_EQ(kind_definition(ComponentKind::Turbine).fallbacks.P_out_kPa, 10.0);
    EXPECT_EQ(kind_definition(ComponentKind::Turbine).fallbacks.guess_P_out_kPa, 100.0);
}

}  // namespace
TEST(ValueOrigin, EachDeviceSaysWhereTheValuesItDoesNotSetComeFrom) {
    const Project t1 = examples::build_t1_ideal_rankine();
    const Project f1 = examples::build_f1_water_transfer_line();
    const auto line = [](const Project& p, const std::string& name) {
        for (const Component& c : p.components)
            if (c.name == name) return value_origin(p, c);
        return std::string("no component ") + name;
    };
    const std::pair<std::string, std::string> cases[] = {
        {line(t1, "Boiler"),
         "From elsewhere: inlet pressure and temperature from Pump's outlet; outlet pressure: the inlet's less its "
         "pressure drop; mass flow: Loop 1's 1.2 kg/s."},
        {line(t1, "Condenser"),
         "From elsewhere: inlet pressure and temperature from Turbine's outlet; outlet pressure: the inlet's less its "
         "pressure drop; mass flow: Loop 1's 1.2 kg/s."},
        {line(t1, "Turbine"),
         "From elsewhere: inlet pressure and temperature from Boiler's outlet; mass flow: Loop 1's 1.2 kg/s."},
        {line(f1, "Supply"), "Sets the pressure, temperature and mass flow of the stream it delivers."},
        {line(f1, "Main DN100"),
         "From elsewhere: inlet pressure and temperature from Transfer Pump's outlet; outlet pressure: the inlet's "
         "less its pressure drop; mass flow: from Supply."},
        {line(f1, "Delivery"), "Takes the stream from Branch DN80's outlet as it arrives."},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);

    // An inlet without a stream is said to be missing.
    Project lone;
    const Component& pump = lone.add_component("Pump", 0, 0);
    EXPECT_EQ(value_origin(lone, pump).rfind("From elsewhere: inlet pressure and temperature from an inlet stream not "
                                             "connected yet;", 0),
              0u)
        << value_origin(lone, pump);
}

}  // namespace corvale
