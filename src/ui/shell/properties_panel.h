#pragma once
// The "Properties" tab of the side panel: the inputs of the one selected
// component, or the name and state constraints of the one selected stream.
// The content is rebuilt on every selection change and after every edit it
// did not make itself; "Apply" turns the entries into one undoable edit, and
// a rejected entry changes nothing and says why.

#include <QWidget>
#include <map>
#include <string>

#include "ui/document/project_document.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace corvale::diagram {
class DiagramEditor;
}

namespace corvale::shell {

class StreamParameterEditor;

// Key of the name editor among the property editors; no catalogue field uses it.
inline constexpr const char* NAME_EDITOR_KEY = "__name__";

class PropertiesPanel final : public QWidget {
    Q_OBJECT
public:
    PropertiesPanel(ProjectDocument* document, diagram::DiagramEditor* canvas, QWidget* parent = nullptr);

    void rebuild();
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
    void build_component_editor(QWidget* content, const std::string& component_id);
    void build_connection_editor(QWidget* content, const std::string& connection_id);

    ProjectDocument* document_;
    diagram::DiagramEditor* canvas_;
    QScrollArea* scroll_;
    bool applying_ = false;

    std::map<std::string, QWidget*> property_editors_;
    std::string component_id_;
    std::string connection_id_;
    StreamParameterEditor* stream_editor_ = nullptr;
    QPushButton* apply_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace corvale::shell
