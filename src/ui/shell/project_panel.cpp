/*
 * Shows the project's title, notes and active fluid loop in editable fields and writes them back
 * as a single document edit when the user applies them. Typing alone does not touch the document.
 * Data flows the other way through the document's signals: a project reset reloads every field,
 * while other edits refresh only what the user has not changed. To tell the two apart, the panel
 * uses the fields' modified flags and remembers which loop and fluid it last loaded. Fluid names
 * come from a shared catalogue that may finish loading after the panel is built.
 */
#include "ui/shell/project_panel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/common/errors.h"
#include "core/model/input_checks.h"
#include "core/properties/fluids.h"
#include "ui/diagram/component_library.h"
#include "ui/shell/fluid_catalog.h"

namespace corvale::shell {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Builds the widgets, then connects them, then fills them through reload. The library may be null;
// the document may not, since it is used at once.
ProjectPanel::ProjectPanel(ProjectDocument* document, diagram::ComponentLibrary* library, QWidget* parent)
    : QWidget(parent), document_(document), library_(library) {
    auto* layout = new QVBoxLayout(this);

    auto* project_group = new QGroupBox("Project", this);
    auto* project_form = new QFormLayout(project_group);
    title_ = new QLineEdit(project_group);
    notes_ = new QPlainTextEdit(project_group);
    notes_->setMaximumHeight(70);
    project_form->addRow("Title", title_);
    project_form->addRow("Notes", notes_);
    layout->addWidget(project_group);

    auto* loops_group = new QGroupBox("Fluid Loops", this);
    auto* loops_form = new QFormLayout(loops_group);
    loop_combo_ = new QComboBox(loops_group);
    loops_form->addRow("Active loop", loop_combo_);
    auto* buttons = new QHBoxLayout();
    add_loop_ = new QPushButton("Add", loops_group);
    delete_loop_ = new QPushButton("Delete", loops_group);
    buttons->addWidget(add_loop_);
    buttons->addWidget(delete_loop_);
    loops_form->addRow(buttons);
    loop_name_ = new QLineEdit(loops_group);
    loops_form->addRow("Loop name", loop_name_);
    fluid_combo_ = new QComboBox(loops_group);
    fluid_combo_->setMaxVisibleItems(20);
    loops_form->addRow("CoolProp fluid", fluid_combo_);
    mass_flow_ = new QLineEdit(loops_group);
    loops_form->addRow("Mass flow [kg/s]", mass_flow_);
    apply_ = new QPushButton("Apply Project / Loop Settings", loops_group);
    loops_form->addRow(apply_);
    auto* note = new QLabel(
        "Mass flow is defined once per closed fluid loop. Different loops may use different fluids; direct stream "
        "connections cannot cross fluid-loop boundaries.",
        loops_group);
    note->setWordWrap(true);
    note->setStyleSheet("color: #5a6b76; font-size: 10px;");
    loops_form->addRow(note);
    layout->addWidget(loops_group);
    layout->addStretch(1);

    // This signal also fires when code refills the combo, so refresh_loop_combo raises
    // loading_loop_fields_ to have such changes ignored.
    connect(loop_combo_, &QComboBox::currentIndexChanged, this, &ProjectPanel::on_active_loop_changed);
    connect(add_loop_, &QPushButton::clicked, this, &ProjectPanel::add_loop_clicked);
    connect(delete_loop_, &QPushButton::clicked, this, &ProjectPanel::delete_loop_clicked);
    connect(apply_, &QPushButton::clicked, this, &ProjectPanel::apply_project_settings);
    // Enter in a field applies, like the button.
    for (QLineEdit* edit : {title_, loop_name_, mass_flow_})
        connect(edit, &QLineEdit::returnPressed, this, &ProjectPanel::apply_project_settings);

    // A reset brings in other project data, so unapplied entries are dropped here, unlike in the
    // two connections below.
    connect(document_, &ProjectDocument::project_reset, this, &ProjectPanel::reload);
    connect(document_, &ProjectDocument::changed, this, [this](unsigned parts) {
        // The parts are bit flags. One matching bit is enough, so Loops together with Components
        // refreshes the panel, while Components alone does not.
        if (parts & (Change::Loops | Change::Settings)) follow_edit();
    });
    connect(document_, &ProjectDocument::active_loop_changed, this, [this] { refresh_loop_combo(true); });
    FluidCatalog& catalog = FluidCatalog::instance();
    // The current text is passed back in, so a choice made while the list was loading survives the
    // refill.
    connect(&catalog, &FluidCatalog::loaded, this, [this] { fill_fluid_combo(fluid_combo_->currentText()); });
    if (!catalog.ready()) fluid_combo_->setToolTip("Loading the fluid list...");
    reload();
}

void ProjectPanel::reload() {
    const Project& p = document_->project();
    title_->setText(q(p.title));
    notes_->setPlainText(q(p.notes));
    // setText clears a line edit's modified flag by itself; for the notes it is cleared
    // explicitly, so follow_edit sees them as untouched.
    notes_->document()->setModified(false);
    refresh_loop_combo();
}

// The modified flag marks text typed since the last load, and such text is left alone.
void ProjectPanel::follow_edit() {
    const Project& p = document_->project();
    if (!title_->isModified()) title_->setText(q(p.title));
    if (!notes_->document()->isModified()) {
        notes_->setPlainText(q(p.notes));
        notes_->document()->setModified(false);
    }
    refresh_loop_combo(true);
}

// Rebuilds the list from the document, selects its active loop and then loads that loop's fields.
void ProjectPanel::refresh_loop_combo(bool keep_drafts) {
    const Project& p = document_->project();
    // Without this flag, the first item added to the emptied combo would become current and count
    // as a user's choice. With the second loop active, a mere refresh would then switch the
    // document to the first.
    loading_loop_fields_ = true;
    loop_combo_->clear();
    int active = 0;
    for (std::size_t i = 0; i < p.loops.size(); ++i) {
        const Loop& loop = p.loops[i];
        // The id travels with the item, because on_active_loop_changed needs it and the visible
        // text is only a name and a fluid.
        loop_combo_->addItem(QString("%1 (%2)").arg(q(loop.name), q(loop.fluid)), q(loop.id));
        if (loop.id == p.active_loop_id) active = static_cast<int>(i);
    }
    loop_combo_->setCurrentIndex(active);
    loading_loop_fields_ = false;
    load_active_loop_fields(keep_drafts);
}

// Refills the list without emitting signals and selects the given fluid.
void ProjectPanel::fill_fluid_combo(const QString& selected) {
    const FluidCatalog& catalog = FluidCatalog::instance();
    const QSignalBlocker quiet(fluid_combo_);
    fluid_combo_->clear();
    fluid_combo_->addItems(catalog.fluids());
    if (catalog.ready()) fluid_combo_->setToolTip(QString());
    // While the catalogue is still loading, or if it lacks this fluid, the name is added so that
    // the combo can still show it.
    if (!selected.isEmpty() && fluid_combo_->findText(selected) < 0) fluid_combo_->addItem(selected);
    fluid_combo_->setCurrentIndex(fluid_combo_->findText(selected));
}

// Unapplied entries survive only if the caller asks for it and the same loop is still shown.
// Otherwise a name typed for one loop could be applied to another.
void ProjectPanel::load_active_loop_fields(bool keep_drafts) {
    const Loop& loop = document_->project().active_loop();
    const bool same_loop = keep_drafts && loop.id == shown_loop_id_;
    if (!(same_loop && loop_name_->isModified())) loop_name_->setText(q(loop.name));
    const QString chosen = fluid_combo_->currentText();
    // The combo's draft is found by comparing it with the fluid last loaded. If Water was loaded
    // and R134a is chosen, R134a stays; if Water is still chosen and the loop now uses Ammonia,
    // Ammonia is shown.
    fill_fluid_combo(same_loop && chosen != shown_fluid_ && !chosen.isEmpty() ? chosen : q(loop.fluid));
    if (!(same_loop && mass_flow_->isModified())) mass_flow_->setText(QString::number(loop.mass_flow_kg_s, 'g', 6));
    // Updated after the comparisons above, which need the previous values.
    shown_loop_id_ = loop.id;
    shown_fluid_ = q(loop.fluid);
    if (library_ != nullptr) library_->set_active_loop(loop);
}

void ProjectPanel::on_active_loop_changed(int index) {
    // A negative index means nothing is selected, as after the combo is cleared.
    if (loading_loop_fields_ || index < 0) return;
    const std::string id = loop_combo_->itemData(index).toString().toStdString();
    // Choosing the loop that is already active changes nothing and sends no message.
    if (id == document_->project().active_loop().id) return;
    document_->set_active_loop(id);
    emit status_message(QString("Active loop: %1").arg(q(document_->project().active_loop().name)), 3000);
}

void ProjectPanel::add_loop_clicked() {
    std::string name;
    // The name is known only once add_loop has run inside the edit, so it is carried out for the
    // message.
    document_->edit("Add fluid loop", Change::Loops, [&](Project& p) { name = p.add_loop().name; });
    emit status_message(QString("Added %1. New devices go to this loop.").arg(q(name)), 4000);
}

// Refuses to remove the last loop, since the panel relies on an active one. Confirmation is asked
// only if the loop holds devices, and No is the default answer.
void ProjectPanel::delete_loop_clicked() {
    const Project& p = document_->project();
    if (p.loops.size() <= 1) {
        emit status_message("A project must keep at least one fluid loop.", 4000);
        return;
    }
    const Loop& loop = p.active_loop();
    // Copied because the reference points into the project, and the edit removes that very loop.
    const std::string loop_id = loop.id;
    const auto devices = p.components_in_loop(loop_id).size();
    if (devices > 0) {
        const auto answer = QMessageBox::question(
            window(), "Delete fluid loop",
            QString("Delete %1 and its %2 device(s)?").arg(q(loop.name)).arg(devices),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }
    // The devices and their connections can change along with the loop, so all three parts are
    // announced.
    document_->edit("Delete fluid loop", Change::Loops | Change::Components | Change::Connections,
                    [&](Project& project) { project.delete_loop(loop_id); });
    emit status_message("Loop deleted.", 4000);
}

// Checks every entry before opening the edit. A refusal returns early with the document unchanged
// and the typed text still in the fields, ready to be corrected.
void ProjectPanel::apply_project_settings() {
    double mass_flow = 0.0;
    const QString fluid = fluid_combo_->currentText();
    const Loop& active = document_->project().active_loop();
    const std::string loop_name = loop_name_->text().toStdString();
    const auto refuse = [this](const QString& why) {
        emit status_message(QString("Invalid loop settings: %1 No changes applied.").arg(why), 4000);
    };
    try {
        mass_flow = checked_number("mdot_kg_s", mass_flow_->text().toStdString());
        // The loop's own fluid was checked when it was chosen; resolving it
        // again would only wait for the property library while it loads.
        if (fluid.toStdString() != active.fluid) {
            // Refuses instead of waiting, so the window does not stall while the list loads.
            if (!FluidCatalog::instance().ready()) {
                emit status_message("The fluid list is still loading; apply the new fluid when it is ready. "
                                    "No changes applied.",
                                    4000);
                return;
            }
            // The returned value is not used; the call matters here because an exception from it
            // rejects the fluid.
            get_backend(fluid.toStdString());
        }
    } catch (const std::exception& e) {
        refuse(QString::fromUtf8(e.what()));
        return;
    }
    for (const Loop& other : document_->project().loops) {
        // The active loop is skipped by id, so keeping its own name is no clash. An empty name is
        // not compared, because the edit below then keeps the old one.
        if (other.id != active.id && !loop_name.empty() && other.name == loop_name) {
            refuse(QString("Another loop is already named \"%1\"; loop names must be unique.").arg(q(loop_name)));
            return;
        }
    }
    const std::string title = title_->text().toStdString();
    const std::string notes = notes_->toPlainText().toStdString();
    document_->edit("Edit project and loop settings", Change::Settings | Change::Loops, [&](Project& p) {
        // An empty title keeps the old title, whereas empty notes are stored and clear the old
        // ones.
        if (!title.empty()) p.title = title;
        p.notes = notes;
        Loop& loop = p.active_loop();
        if (!loop_name.empty()) loop.name = loop_name;
        loop.fluid = fluid.toStdString();
        loop.mass_flow_kg_s = mass_flow;
    });
    // follow_edit would keep the typed fields as drafts, so a full reload is needed to clear their
    // modified flags. It also shows what was stored: a title left empty returns to its old text.
    reload();
    emit status_message("Project / loop settings applied.", 4000);
}

}  // namespace corvale::shell
