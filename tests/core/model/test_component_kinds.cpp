// The kind definitions hang together: every kind is defined once under its
// own enumerator and name, and the parts of a definition that the solver,
// the canvas and the forms read separately agree with one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/model/catalogue.h"
#include "core/model/component_kinds.h"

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

TEST(ComponentKinds, PortsSettingsAndFiguresFitTheModel) {
    for (const KindDefinition* def : all_kinds()) {
        SCOPED_TRACE(def->name);
        const std::pair<int, int> ports{def->inputs, def->outputs};
        switch (def->model) {
            case KindModel::Source: EXPECT_EQ(ports, std::pair(0, 1)); break;
            case KindModel::Sink: EXPECT_EQ(ports, std::pair(1, 0)); break;
            case KindModel::Recuperator: EXPECT_EQ(ports, std::pair(2, 2)); break;
            case KindModel::Mixer: EXPECT_EQ(ports, std::pair(2, 1)); break;
            case KindModel::Splitter: EXPECT_EQ(ports, std::pair(1, 2)); break;
            case KindModel::Decorative: EXPECT_EQ(ports, std::pair(0, 0)); break;
            case KindModel::Heater:
            case KindModel::Cooler:
            case KindModel::HeatExchanger:
            case KindModel::Expander:
            case KindModel::Compressor:
            case KindModel::Throttle:
            case KindModel::Pipe:
            case KindModel::Bend: EXPECT_EQ(ports, std::pair(1, 1)); break;
        }
        // Settings the equations and the initial guess read are fields the user can edit.
        if (sets_outlet_pressure(def->model) || def->seed != GuessSeed::None) {
            EXPECT_TRUE(has_field(*def, "P_out_kPa"));
        }
        if (outlet_by_mode(def->model)) {
            EXPECT_TRUE(has_field(*def, "outlet_mode"));
        }
        EXPECT_EQ(def->seed == GuessSeed::OutletPressure, sets_outlet_pressure(def->model));
        if (def->figures == ResultFigures::OutletVelocity) {
            EXPECT_TRUE(has_field(*def, "inlet_velocity_m_s"));
        }
        EXPECT_EQ(def->decorative(), def->symbol == Symbol::None);
        EXPECT_EQ(def->decorative(), DECORATIVE_KINDS.count(def->name) == 1);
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
}  // namespace corvale
