// The stream editor: values fixed upstream, calculated fields, the state
// preview with the loop's fluid, refused contradictions, and what Apply
// would store.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>

#include "core/common/errors.h"
#include "shell_test_support.h"
#include "ui/shell/stream_parameter_editor.h"

namespace corvale::shell {
namespace {

// A stream leaving an upstream component of `kind` in a loop of `fluid`.
struct Fixture {
    Project project;
    std::string stream;
    Fixture(const std::string& kind, const std::string& fluid, const Value& upstream_props,
            const Value& constraints = Value::object()) {
        // Replaces the fluid of the loop that a new project already has, before any component is
        // added.
        project.loops.front().fluid = fluid;
        Component& up = project.add_component(kind, 0, 0);
        // Overwrites only the named properties; the others keep what add_component gave them.
        for (auto it = upstream_props.begin(); it != upstream_props.end(); ++it) up.properties[it.key()] = it.value();
        // The id is copied before the pipe is added, so nothing relies on the reference `up`
        // staying valid while the project grows.
        const std::string up_id = up.id;
        const std::string down = project.add_component("Pipe", 300, 0).id;
        Connection& c = project.add_connection(up_id, 0, down, 0);
        c.constraints = constraints;
        stream = c.id;
    }
    const Connection& connection() const { return project.connection(stream); }
};

// Asks the editor for the constraints it would store and turns the outcome into text. Only
// InvalidValueError counts as a refusal; another exception escapes and fails the test.
std::string refusal(const StreamParameterEditor& editor) {
    try {
        editor.constraints();
    } catch (const InvalidValueError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(StreamEditor, APumpFixesThePressureAndRefusesAnotherOne) {
    Fixture f("Pump", "Water", Value{{"P_out_kPa", 8000.0}});
    StreamParameterEditor editor(f.project, f.connection());
    QLineEdit* pressure = editor.editors().at("P_kPa");
    EXPECT_EQ(pressure->text(), "8000");
    EXPECT_TRUE(pressure->isReadOnly());
    EXPECT_EQ(editor.state_label("P_kPa")->text(), "Constrained by upstream component; edit that component to change it.");
    EXPECT_EQ(editor.message()->text(),
              "Partial state: the connected network must supply the remaining independent conditions. Solve to check "
              "degrees of freedom.");

    // Repeating the upstream value is allowed: 8000 against 8000 is accepted, while 7000 against
    // 8000 below is a conflict.
    Fixture same("Pump", "Water", Value{{"P_out_kPa", 8000.0}}, Value{{"P_kPa", 8000.0}});
    EXPECT_EQ(refusal(StreamParameterEditor(same.project, same.connection())), "(accepted)");
    Fixture other("Pump", "Water", Value{{"P_out_kPa", 8000.0}}, Value{{"P_kPa", 7000.0}});
    StreamParameterEditor refused(other.project, other.connection());
    EXPECT_EQ(refusal(refused),
              "P_kPa conflicts with the connected upstream component; edit that component or clear this constraint.");
    // The same refusal is already visible in the message line, with "Invalid: " before it, without
    // asking for the constraints.
    EXPECT_TRUE(refused.message()->text().startsWith("Invalid: P_kPa conflicts"));
}

TEST(StreamEditor, ASourceFixesPressureTemperatureAndFlowAndThePreviewFillsTheRest) {
    Fixture f("Source", "Water", Value{{"P_out_kPa", 100.0}, {"T_out_C", 25.0}, {"mass_flow_kg_s", 2.0}});
    StreamParameterEditor editor(f.project, f.connection());
    // The source's own property names differ from the stream's: P_out_kPa, T_out_C and
    // mass_flow_kg_s arrive as P_kPa, T_C and mdot_kg_s.
    for (const char* key : {"P_kPa", "T_C", "mdot_kg_s"})
        EXPECT_TRUE(editor.editors().at(key)->isReadOnly()) << key;
    EXPECT_EQ(editor.editors().at("mdot_kg_s")->text(), "2");
    // Liquid water at 100 kPa and 25 °C: h = 104.92 kJ/kg, s = 0.3672 kJ/(kg K).
    EXPECT_NEAR(editor.editors().at("h_kJ_kg")->text().toDouble(), 104.92, 0.05);
    EXPECT_NEAR(editor.editors().at("s_kJ_kgK")->text().toDouble(), 0.3672, 0.0005);
    // Water at 100 kPa boils near 99.6 °C, so at 25 °C it is all liquid and quality is left blank.
    EXPECT_EQ(editor.editors().at("x")->text(), "");
    EXPECT_EQ(editor.state_label("h_kJ_kg")->text(),
              "Calculated from selected variables; previous input retained as a draft.");
    EXPECT_TRUE(editor.message()->text().startsWith("Calculated state: ")) << editor.message()->text().toStdString();
}

TEST(StreamEditor, APairSelectionDropsOtherStoredKeysAndSaysSo) {
    Fixture f("Pipe", "Water", Value::object(),
              Value{{"T_C", 150.0}, {"P_kPa", 500.0}, {"note", 1.0}});
    StreamParameterEditor editor(f.project, f.connection());
    // Pressure stays because it belongs to the chosen pair. Temperature does not, so it is the one
    // key the message names; "note" is not mentioned.
    editor.mode_combo()->setCurrentText("Pressure + enthalpy");
    EXPECT_TRUE(editor.message()->text().endsWith(
        " Applying this selection removes these existing constraints: T_C. Their drafts are retained until selection "
        "changes."))
        << editor.message()->text().toStdString();
    // The new pair is completed by hand, so constraints() can return P = 500 and h = 3000 without
    // the stored T = 150.
    editor.editors().at("h_kJ_kg")->setText("3000");
    const Value stored = editor.constraints();
    EXPECT_FALSE(stored.contains("T_C"));
    EXPECT_EQ(stored.at("h_kJ_kg").get<double>(), 3000.0);
    EXPECT_EQ(stored.at("note").get<double>(), 1.0);  // not a field: passes through

    // Back to the network mode: the temperature draft is still there.
    editor.mode_combo()->setCurrentIndex(0);
    EXPECT_EQ(editor.editors().at("T_C")->text(), "150.0");
}

TEST(StreamEditor, ContradictoryStateValuesAreRefused) {
    // Pressure and enthalpy already fix the state: 100 kPa with 104.92 kJ/kg is water at about 25
    // °C, so the third value, 80 °C, cannot hold as well. Clearing it leaves a consistent pair.
    Fixture f("Pipe", "Water", Value::object(), Value{{"P_kPa", 100.0}, {"h_kJ_kg", 104.92}, {"T_C", 80.0}});
    StreamParameterEditor editor(f.project, f.connection());
    EXPECT_EQ(refusal(editor),
              "These inputs conflict with another state or upstream constraint. Revise or clear the conflicting "
              "value.");
    editor.editors().at("T_C")->clear();
    EXPECT_EQ(refusal(editor), "(accepted)");
}

TEST(StreamEditor, QualityIsUnavailableForAConstantPropertyLiquid) {
    Fixture f("Pipe", "Sodium", Value::object(), Value{{"P_kPa", 100.0}, {"x", 0.5}});
    StreamParameterEditor editor(f.project, f.connection());
    // Single combo entries can be disabled only through the item model, hence the cast from the
    // general model type.
    auto* model = qobject_cast<QStandardItemModel*>(editor.mode_combo()->model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->item(4)->isEnabled());  // "Pressure + quality"
    // The old quality stays editable so that it can be cleared.
    EXPECT_FALSE(editor.editors().at("x")->isReadOnly());
    EXPECT_EQ(refusal(editor), "Quality is unavailable for this fluid model. Clear the existing quality constraint.");
    // Once emptied, the field has nothing left to correct, so it turns read-only and its label
    // gives the reason.
    editor.editors().at("x")->clear();
    EXPECT_EQ(refusal(editor), "(accepted)");
    EXPECT_TRUE(editor.editors().at("x")->isReadOnly());
    EXPECT_EQ(editor.state_label("x")->text(), "Unavailable for this fluid model.");
}

TEST(StreamEditor, AnUpstreamComponentWithBadInputBlocksEveryPreview) {
    // The stream's own flow of 1.0 is valid. The text "high" in place of a pressure number is
    // enough to have the whole stream refused, with a message that points to the upstream
    // component.
    Fixture f("Pump", "Water", Value{{"P_out_kPa", "high"}}, Value{{"mdot_kg_s", 1.0}});
    StreamParameterEditor editor(f.project, f.connection());
    EXPECT_EQ(refusal(editor),
              "The upstream component has invalid input. Select that component to correct its properties.");
}

}  // namespace
}  // namespace corvale::shell
