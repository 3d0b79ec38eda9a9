#pragma once
// The "Project" tab of the side panel: project title and notes, and the fluid
// loops (the active loop, add, delete, and its name, fluid and nominal mass
// flow). Every change is applied explicitly and becomes one undoable edit of
// the document; a rejected entry changes nothing and says why.

#include <QWidget>
#include <string>

#include "ui/document/project_document.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvale::diagram {
class ComponentLibrary;
}

namespace corvale::shell {

class ProjectPanel final : public QWidget {
    Q_OBJECT
public:
    ProjectPanel(ProjectDocument* document, diagram::ComponentLibrary* library, QWidget* parent = nullptr);

    // Puts the project's title, notes and loops into the fields, dropping
    // what was typed and not applied.
    void reload();
    // The same after an edit made elsewhere: typed entries stay (the loop
    // fields' only while the same loop is shown).
    void follow_edit();
    void refresh_loop_combo(bool keep_drafts = false);
    void load_active_loop_fields(bool keep_drafts = false);
    void add_loop_clicked();
    void delete_loop_clicked();
    void apply_project_settings();

    QLineEdit* title_edit() const { return title_; }
    QPlainTextEdit* notes_edit() const { return notes_; }
    QComboBox* loop_combo() const { return loop_combo_; }
    QPushButton* add_loop_button() const { return add_loop_; }
    QPushButton* delete_loop_button() const { return delete_loop_; }
    QLineEdit* loop_name_edit() const { return loop_name_; }
    QComboBox* fluid_combo() const { return fluid_combo_; }
    QLineEdit* mass_flow_edit() const { return mass_flow_; }
    QPushButton* apply_button() const { return apply_; }

signals:
    void status_message(const QString& text, int timeout_ms);

private:
    void on_active_loop_changed(int index);
    void fill_fluid_combo(const QString& selected);

    ProjectDocument* document_;
    diagram::ComponentLibrary* library_;
    bool loading_loop_fields_ = false;
    std::string shown_loop_id_;  // the loop whose fields are shown
    QString shown_fluid_;        // its fluid as last loaded into the combo
    QLineEdit* title_;
    QPlainTextEdit* notes_;
    QComboBox* loop_combo_;
    QPushButton* add_loop_;
    QPushButton* delete_loop_;
    QLineEdit* loop_name_;
    QComboBox* fluid_combo_;
    QLineEdit* mass_flow_;
    QPushButton* apply_;
};

}  // namespace corvale::shell
