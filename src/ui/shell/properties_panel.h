#pragma once
// The "Properties" tab of the side panel: the inputs of the one selected
// component, or the name and state constraints of the one selected stream.
// The content is rebuilt on every selection change and after every edit it
// did not make itself; "Apply" (or Enter in a field) turns the entries into
// one undoable edit, and a rejected entry changes nothing and says why.
//
// Entries not yet applied survive every rebuild that shows the same
// component or stream again (another edit, an undo, the fluid list arriving).
// They are dropped when the selection moves to something else, with the
// status message "Unapplied changes to {name} were discarded", and silently
// when the project is replaced or after an Apply.

#include <QWidget>
#include <map>
#include <optional>
#include <string>

#include "ui/document/project_document.h"
#include "ui/shell/stream_parameter_editor.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace corvale::diagram {
class DiagramEditor;
}

namespace corvale::shell {

// Key of the name editor among the property editors; no catalogue field uses it.
inline constexpr const char* NAME_EDITOR_KEY = "__name__";

class PropertiesPanel final : public QWidget {
    Q_OBJECT
public:
    PropertiesPanel(ProjectDocument* document, diagram::DiagramEditor* canvas, QWidget* parent = nullptr);

    // Rebuilds for the current selection, keeping the drafts when the same
    // component or stream is shown again.
    void rebuild();
    // Rebuilds without drafts (a replaced project, an applied edit).
    void rebuild_fresh();
    // Whether the shown editor holds entries that differ from the model.
    bool has_unapplied_changes() const;
    // Puts the keyboard focus in the first editable input: a device's first
    // input field in catalogue order, a stream's first free state field,
    // else the name.
    void focus_first_input();
    void apply_component_properties();
    void apply_connection_constraints();
    void refresh_component_field_states();

    // The editors of the current content (empty when not shown).
    const std::map<std::string, QWidget*>& property_editors() const { return property_editors_; }
    StreamParameterEditor* stream_editor() const { return stream_editor_; }
    QPushButton* apply_button() const { return apply_; }
    QLabel* message_label() const { return message_; }
    QLabel* hint_label() const { return hint_; }
    const std::string& edited_component() const { return component_id_; }
    const std::string& edited_connection() const { return connection_id_; }

signals:
    void status_message(const QString& text, int timeout_ms);

private:
    struct Drafts {
        std::string component_id;
        std::string connection_id;
        std::map<std::string, QString> texts;  // editor key -> typed text or chosen item
        std::optional<StreamParameterEditor::Draft> stream;
        bool empty() const { return texts.empty() && !stream; }
    };
    Drafts current_drafts() const;
    void restore(const Drafts& drafts);
    void record_baseline();
    void connect_enter_to_apply(QWidget* editor, void (PropertiesPanel::*apply)());
    void build_component_editor(QWidget* content, const std::string& component_id);
    void build_connection_editor(QWidget* content, const std::string& connection_id);

    ProjectDocument* document_;
    diagram::DiagramEditor* canvas_;
    QScrollArea* scroll_;
    bool applying_ = false;

    std::map<std::string, QWidget*> property_editors_;
    std::map<std::string, QString> baseline_;  // editor texts as built from the model
    QString edited_name_;
    std::string component_id_;
    std::string connection_id_;
    StreamParameterEditor* stream_editor_ = nullptr;
    QPushButton* apply_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace corvale::shell
