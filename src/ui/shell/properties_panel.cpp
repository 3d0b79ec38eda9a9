/*
 * Shows an editing form for the one item selected on the canvas and writes its entries back to the
 * document as a single edit. A rebuild reads the selection, replaces the whole form and records
 * the texts it starts with as a baseline. Whatever differs from that baseline counts as an
 * unapplied draft, which the next rebuild carries over if the same item is still shown. The apply
 * methods check everything first and touch the document last, with a flag set so that the
 * resulting change signal does not rebuild the form under them. Drafts therefore have to be read
 * before the editors are dropped, and the baseline taken before drafts are put back.
 */
#include "ui/shell/properties_panel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <set>

#include "core/model/value_origin.h"
#include "core/model/component_kinds.h"
#include "core/common/errors.h"
#include "core/model/catalogue.h"
#include "core/model/input_checks.h"
#include "core/properties/fluids.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/shell/fluid_catalog.h"
#include "ui/shell/stream_parameter_editor.h"

namespace corvale::shell {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr const char* SMALL_GREY = "color: #5a6b76; font-size: 10px;";
constexpr const char* OUTLET_TIP =
    "Calculated by the selected outlet condition; stored input retained for switching modes.";
constexpr const char* PIPE_TIP = "Not independently used by the selected pressure-loss model; stored value retained.";
constexpr const char* BEND_TIP = "Not independently used by the selected bend-loss model; stored value retained.";
constexpr const char* EXCHANGER_TIP =
    "Unavailable in this single-stream model. Use a Recuperator for effectiveness-based two-stream calculations.";

// A stored null becomes an empty field, the same as a property that is not stored at all.
QString shown_value(const Value& value) {
    if (value.is_null()) return {};
    return q(input_text(value));
}

// The component or stream with that id, or nullptr when it is gone.
const Component* find_component(const Project& project, const std::string& id) {
    // The result points into the project's own list, so it is used only up to the next edit. Code
    // that runs after an edit looks the item up again by id.
    for (const Component& c : project.components)
        if (c.id == id) return &c;
    return nullptr;
}

// Same contract as find_component: a pointer into the project, or nullptr for an id that no longer
// exists.
const Connection* find_connection(const Project& project, const std::string& id) {
    for (const Connection& c : project.connections)
        if (c.id == id) return &c;
    return nullptr;
}

// Whether quality can be an outlet condition in the component's loop: not
// for the constant-property models, nor for a fluid that cannot be resolved.
bool quality_available(const Project& project, const Component& component) {
    // Before the property library has loaded the fluid cannot be judged, so quality stays
    // selectable. apply_component_properties refuses it during that time, and the loaded signal
    // triggers a rebuild that asks again.
    if (!FluidCatalog::instance().ready()) return true;
    try {
        // Both the loop lookup and the backend lookup happen inside the try, so a failure in
        // either one reads as "no quality" instead of leaving the form half built.
        const BackendKind kind = get_backend(project.loop(component.loop_id).fluid)->kind();
        return kind != BackendKind::IdealGas && kind != BackendKind::IncompressibleLiquid;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

PropertiesPanel::PropertiesPanel(ProjectDocument* document, diagram::DiagramEditor* canvas, QWidget* parent)
    : QWidget(parent), document_(document), canvas_(canvas) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    layout->addWidget(scroll_);
    // A replaced project may contain the same ids as the old one, so an ordinary rebuild could put
    // old drafts into the new project's item. The fresh variant prevents that.
    connect(document_, &ProjectDocument::project_reset, this, &PropertiesPanel::rebuild_fresh);
    // Changes made by the panel's own apply methods are skipped because those methods refresh the
    // form themselves. A change of geometry alone is skipped too, but one that combines geometry
    // with another part still rebuilds.
    connect(document_, &ProjectDocument::changed, this, [this](unsigned parts) {
        if (!applying_ && parts != Change::Geometry) rebuild();
    });
    // The built form depends on whether the library is ready: the Quality choice and the stream
    // editor both take that state when they are created. Drafts survive this rebuild.
    connect(&FluidCatalog::instance(), &FluidCatalog::loaded, this, &PropertiesPanel::rebuild);
    rebuild();
}

// Forgetting the editors and the stream editor first leaves current_drafts with nothing to
// compare, so the rebuild neither restores entries nor reports them as discarded. The old widgets
// stay in the scroll area until rebuild replaces them.
void PropertiesPanel::rebuild_fresh() {
    component_id_.clear();
    connection_id_.clear();
    property_editors_.clear();
    stream_editor_ = nullptr;
    rebuild();
}

bool PropertiesPanel::has_unapplied_changes() const { return !current_drafts().empty(); }

void PropertiesPanel::focus_first_input() {
    QWidget* target = nullptr;
    // A line edit must be both enabled and writable to qualify, while a combo box only has to be
    // enabled. A null widget never qualifies.
    const auto editable = [](QWidget* w) {
        auto* edit = qobject_cast<QLineEdit*>(w);
        return w != nullptr && w->isEnabled() && (edit == nullptr || !edit->isReadOnly());
    };
    if (!component_id_.empty()) {
        const Component* component = find_component(document_->project(), component_id_);
        const ComponentSpec* spec = component != nullptr ? COMPONENT_SPECS.find(component->kind) : nullptr;
        if (spec != nullptr) {
            // The catalogue list is walked rather than property_editors_, because the map is
            // sorted by key and would give a different first field than the one at the top of the
            // form.
            for (const FieldSpec& field : spec->fields) {
                const auto it = property_editors_.find(field.key);
                if (it != property_editors_.end() && editable(it->second)) {
                    target = it->second;
                    break;
                }
            }
        }
    } else if (stream_editor_ != nullptr) {
        // The stream editor has to hold an editor for each key in stream_fields(), since at()
        // throws on a missing one.
        for (const StreamField& field : stream_fields()) {
            QLineEdit* edit = stream_editor_->editors().at(field.key);
            if (editable(edit)) {
                target = edit;
                break;
            }
        }
    }
    // Reached with no target when every field is inactive, the kind has no catalogue entry or
    // nothing is selected. In the last case there is no name editor either, and the focus stays
    // where it is.
    if (target == nullptr) {
        const auto name = property_editors_.find(NAME_EDITOR_KEY);
        if (name != property_editors_.end()) target = name->second;
    }
    if (target == nullptr) return;
    scroll_->ensureWidgetVisible(target);
    target->setFocus(Qt::OtherFocusReason);
    // Selecting the whole text lets the first keystroke replace the old value.
    if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->selectAll();
}

// Collects the entries that differ from the baseline, comparing text and not numbers. With a
// baseline of "5", typing "5.0" counts as a draft, while typing "7" and then "5" again does not.
// The stream editor keeps track of its own fields, so only its combined draft is added here.
PropertiesPanel::Drafts PropertiesPanel::current_drafts() const {
    Drafts drafts{component_id_, connection_id_, {}, std::nullopt};
    for (const auto& [key, editor] : property_editors_) {
        QString text;
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            text = edit->text();
        else if (auto* combo = qobject_cast<QComboBox*>(editor))
            text = combo->currentText();
        else
            continue;
        // An editor without a recorded baseline counts as changed, so its entry is kept rather
        // than lost.
        const auto base = baseline_.find(key);
        if (base == baseline_.end() || base->second != text) drafts.texts[key] = text;
    }
    if (stream_editor_ != nullptr && stream_editor_->has_unapplied_changes()) drafts.stream = stream_editor_->draft();
    return drafts;
}

// Expects freshly built editors whose baseline is already recorded, so the restored texts still
// count as unapplied. Keys that have no editor in the new form are skipped.
void PropertiesPanel::restore(const Drafts& drafts) {
    for (const auto& [key, text] : drafts.texts) {
        const auto it = property_editors_.find(key);
        if (it == property_editors_.end()) continue;
        if (auto* edit = qobject_cast<QLineEdit*>(it->second)) {
            edit->setText(text);
            // setText clears the modified flag, so it is set again to mark the text as typed by
            // the user.
            edit->setModified(true);
        } else if (auto* combo = qobject_cast<QComboBox*>(it->second)) {
            // A choice that is no longer offered leaves the combo at the stored value. A
            // successful change also fires currentIndexChanged, which updates the active state of
            // the dependent fields.
            const int index = combo->findText(text);
            if (index >= 0) combo->setCurrentIndex(index);
        }
    }
    if (drafts.stream && stream_editor_ != nullptr) stream_editor_->restore(*drafts.stream);
}

// Defines what "unchanged" means for current_drafts. It must run after the editors are filled from
// the model and before any draft is restored, and again once an apply has made the shown texts the
// stored ones.
void PropertiesPanel::record_baseline() {
    baseline_.clear();
    for (const auto& [key, editor] : property_editors_) {
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            baseline_[key] = edit->text();
        else if (auto* combo = qobject_cast<QComboBox*>(editor))
            baseline_[key] = combo->currentText();
    }
}

// Combo boxes may be passed as well and are left unconnected, so callers need not tell the editor
// types apart.
void PropertiesPanel::connect_enter_to_apply(QWidget* editor, void (PropertiesPanel::*apply)()) {
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) connect(edit, &QLineEdit::returnPressed, this, apply);
}

void PropertiesPanel::rebuild() {
    if (canvas_ == nullptr || canvas_->scene() == nullptr || scroll_ == nullptr) return;
    // Drafts are read from the live widgets, so this must come before the editor map and the
    // baseline are cleared. The name is saved with them because the discard message at the end
    // refers to the previous item.
    const Drafts drafts = current_drafts();
    const QString drafts_of = edited_name_;
    std::vector<std::string> components;
    std::vector<std::string> connections;
    for (const auto& [id, item] : canvas_->component_items())
        if (item->isSelected()) components.push_back(id);
    for (const auto& [id, item] : canvas_->connection_items())
        if (item->isSelected()) connections.push_back(id);

    // Every pointer here refers to a widget of the content about to be replaced. Clearing them all
    // means the accessors return null or empty for anything the new content does not create.
    property_editors_.clear();
    baseline_.clear();
    edited_name_.clear();
    component_id_.clear();
    connection_id_.clear();
    stream_editor_ = nullptr;
    apply_ = nullptr;
    message_ = nullptr;
    hint_ = nullptr;

    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    // An editor appears only if exactly one item is selected in total. One component together with
    // one stream shows the hint, just like two components or an empty selection.
    if (components.size() == 1 && connections.empty()) {
        build_component_editor(content, components.front());
    } else if (connections.size() == 1 && components.empty()) {
        build_connection_editor(content, connections.front());
    } else {
        hint_ = new QLabel(
            "Select a single device to edit its parameters, or a single stream connection to impose state "
            "constraints (pressure, temperature, enthalpy, entropy, quality, mass flow).",
            content);
        hint_->setWordWrap(true);
        layout->addWidget(hint_);
    }
    layout->addStretch(1);
    // The previous content goes once control is back in the event loop: an
    // Apply started by Enter in one of its fields is still inside that
    // field's key handling here.
    if (QWidget* previous = scroll_->takeWidget()) {
        previous->hide();
        previous->deleteLater();
    }
    // The old content had to be taken out first, because setWidget deletes the widget it replaces
    // at once. From here on the scroll area owns the new content.
    scroll_->setWidget(content);
    // Recorded before the drafts go back in. Taken afterwards, it would contain the drafts
    // themselves, and the next rebuild would see no difference and lose them.
    record_baseline();

    // Compares the id of the kind that was edited before. Moving from component "a" to stream "b"
    // compares "a" with an empty component_id_ and gives false. If nothing was shown before or
    // now, two empty ids compare equal, which is why the restore below also requires an item to be
    // shown.
    const bool same_target = !drafts.component_id.empty() ? drafts.component_id == component_id_
                                                           : drafts.connection_id == connection_id_;
    if (drafts.empty()) return;
    if (same_target && (!component_id_.empty() || !connection_id_.empty())) {
        restore(drafts);
    } else if (!drafts_of.isEmpty()) {
        emit status_message(QString("Unapplied changes to %1 were discarded").arg(drafts_of), 4000);
    }
}

void PropertiesPanel::build_component_editor(QWidget* content, const std::string& component_id) {
    const Project& project = document_->project();
    const Component* component = find_component(project, component_id);
    // Returning before component_id_ is set leaves the panel without a target, so the apply and
    // refresh methods find no component and do nothing.
    if (component == nullptr) return;
    const ComponentSpec* spec = COMPONENT_SPECS.find(component->kind);
    component_id_ = component_id;
    // The cast relies on rebuild having given the content a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(content->layout());

    auto* header = new QLabel(q(component->kind), content);
    header->setStyleSheet("font-weight: bold;");
    layout->addWidget(header);
    if (spec != nullptr) {
        auto* description = new QLabel(q(spec->description), content);
        description->setWordWrap(true);
        description->setStyleSheet(SMALL_GREY);
        layout->addWidget(description);
    }
    if (const std::string origin = value_origin(project, *component); !origin.empty()) {
        auto* line = new QLabel(q(origin), content);
        line->setObjectName("value_origin");
        line->setWordWrap(true);
        line->setStyleSheet(SMALL_GREY);
        layout->addWidget(line);
    }
    edited_name_ = q(component->name);
    auto* form = new QFormLayout();
    auto* name = new QLineEdit(q(component->name), content);
    form->addRow("Name", name);
    property_editors_[NAME_EDITOR_KEY] = name;
    connect_enter_to_apply(name, &PropertiesPanel::apply_component_properties);
    const bool quality_ok = quality_available(project, *component);
    if (spec != nullptr) {
        for (const FieldSpec& field : spec->fields) {
            // A property missing from the stored object gives an empty field instead of an
            // exception from at().
            const Value* stored =
                component->properties.contains(field.key) ? &component->properties.at(field.key) : nullptr;
            QWidget* editor = nullptr;
            QString label = q(field.label);
            if (field.kind == "choice") {
                auto* combo = new QComboBox(content);
                for (const std::string& choice : field.choices) combo->addItem(q(choice));
                const QString current = stored != nullptr && stored->is_string() ? q(stored->get<std::string>()) : QString();
                // A missing or unknown stored choice shows the first entry. The baseline is
                // recorded from the combo, so this does not count as a draft, but the next Apply
                // stores that entry.
                const int index = combo->findText(current);
                combo->setCurrentIndex(index >= 0 ? index : 0);
                // Only the list item is disabled, so a Quality mode that is already stored remains
                // visible. refresh_component_field_states then explains in the message line why it
                // cannot be used.
                if (field.key == "outlet_mode" && !quality_ok) {
                    const int quality = combo->findText("Quality");
                    if (auto* model = qobject_cast<QStandardItemModel*>(combo->model()); model && quality >= 0)
                        model->item(quality)->setEnabled(false);
                }
                // Connected after the initial index is set, so filling the combo does not trigger
                // a refresh while later editors are still missing. The single refresh at the end
                // of the build covers the whole form.
                connect(combo, &QComboBox::currentIndexChanged, this,
                        &PropertiesPanel::refresh_component_field_states);
                editor = combo;
            } else {
                editor = new QLineEdit(stored != nullptr ? shown_value(*stored) : QString(), content);
                // A field labelled "Length" with the unit "m" is shown as "Length [m]". Without a
                // unit the label stays as it is.
                if (!field.unit.empty()) label = QString("%1 [%2]").arg(label, q(field.unit));
            }
            form->addRow(label, editor);
            property_editors_[field.key] = editor;
            connect_enter_to_apply(editor, &PropertiesPanel::apply_component_properties);
        }
    }
    layout->addLayout(form);
    apply_ = new QPushButton("Apply Properties", content);
    layout->addWidget(apply_);
    message_ = new QLabel(content);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    connect(apply_, &QPushButton::clicked, this, &PropertiesPanel::apply_component_properties);
    // Must come last, since it needs all the editors and the message label.
    refresh_component_field_states();
}

// Works from the modes currently chosen in the form and changes no entry, so switching a combo
// greys out the dependent fields at once and switching back makes them editable with their text
// intact.
void PropertiesPanel::refresh_component_field_states() {
    const Project& project = document_->project();
    const Component* component = find_component(project, component_id_);
    if (component == nullptr) return;
    const ComponentSpec* spec = COMPONENT_SPECS.find(component->kind);
    if (spec == nullptr) return;

    auto choice = [&](const char* key) -> QString {
        auto it = property_editors_.find(key);
        if (it == property_editors_.end()) return {};
        auto* combo = qobject_cast<QComboBox*>(it->second);
        return combo != nullptr ? combo->currentText() : QString();
    };
    // The kind's own rule, on the modes chosen in the form (not yet applied).
    Value chosen = Value::object();
    // Only choice fields go into this object. The typed numbers play no part in deciding which
    // fields are active.
    for (const auto& [key, editor] : property_editors_)
        if (auto* combo = qobject_cast<QComboBox*>(editor)) chosen[key] = combo->currentText().toStdString();
    std::map<std::string, QString> inactive;  // key -> tooltip
    for (const auto& [key, reason] : inactive_component_field_reasons(component->kind, chosen)) {
        switch (reason) {
            case InactiveReason::OutletMode: inactive[key] = OUTLET_TIP; break;
            case InactiveReason::PressureModel: inactive[key] = PIPE_TIP; break;
            case InactiveReason::LossModel: inactive[key] = BEND_TIP; break;
            case InactiveReason::Documentation: inactive[key] = EXCHANGER_TIP; break;
        }
    }

    for (const auto& [key, editor] : property_editors_) {
        QString tip;
        bool active = true;
        if (key == NAME_EDITOR_KEY) {
            // For an inactive field the reason replaces the catalogue help; the help text returns
            // when the field becomes active again.
            tip = "User-specified";
        } else if (auto it = inactive.find(key); it != inactive.end()) {
            tip = it->second;
            active = false;
        } else if (const FieldSpec* field = spec->field(key)) {
            tip = q(field->help);
        }
        // The enabled state matters beyond appearance: apply_component_properties uses it to
        // decide whether an unreadable number rejects the whole edit or is merely left out.
        editor->setEnabled(active);
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setReadOnly(!active);
        editor->setToolTip(tip);
    }
    if (message_ != nullptr) {
        const bool quality_ok = quality_available(project, *component);
        // This message is removed only if it is the one on display, recognised by its opening
        // words. Other texts, such as the note after an Apply, survive a refresh.
        if (!quality_ok && choice("outlet_mode") == "Quality") {
            message_->setText("Invalid: quality is unavailable for this fluid model. Select another outlet condition.");
        } else if (message_->text().startsWith("Invalid: quality is unavailable")) {
            message_->clear();
        }
    }
}

// Builds the complete new property set in a local copy and writes it in one edit at the end, so
// each early return leaves the document as it was and the entries in the form.
void PropertiesPanel::apply_component_properties() {
    const Project& project = document_->project();
    const Component* component = find_component(project, component_id_);
    if (component == nullptr) return;
    const ComponentSpec* spec = COMPONENT_SPECS.find(component->kind);
    if (spec == nullptr) return;

    // Starting from the stored properties keeps values that have no editor in this form. Anything
    // other than an object is replaced by an empty one so that keys can be assigned.
    Value properties = component->properties.is_object() ? component->properties : Value::object();
    QStringList not_saved;
    for (const FieldSpec& field : spec->fields) {
        auto it = property_editors_.find(field.key);
        if (it == property_editors_.end()) continue;
        if (auto* combo = qobject_cast<QComboBox*>(it->second)) {
            properties[field.key] = combo->currentText().toStdString();
            continue;
        }
        auto* edit = qobject_cast<QLineEdit*>(it->second);
        if (edit == nullptr) continue;
        const std::string text = edit->text().trimmed().toStdString();
        if (field.kind != "float") {
            properties[field.key] = text;
            continue;
        }
        try {
            properties[field.key] = checked_number(field.key, text);
        } catch (const InvalidValueError& e) {
            // An inactive field with unreadable text must not block the edit, so its stored value
            // is kept. With 2.5 stored and "abc" typed, 2.5 stays and the label is listed in the
            // closing note. Readable text in an inactive field is saved like the rest.
            if (!edit->isEnabled()) {
                not_saved << q(field.label);
                continue;
            }
            const QString message =
                QString("Invalid %1: %2 No changes applied.").arg(q(field.label), QString::fromUtf8(e.what()));
            emit status_message(message, 4000);
            message_->setText(message);
            return;
        }
    }
    if (!FluidCatalog::instance().ready() && properties.contains("outlet_mode") &&
        properties.at("outlet_mode") == "Quality") {
        // Whether the loop's fluid model has a quality is known only once the
        // property library has loaded; the panel comes back with these
        // entries when it has.
        message_->setText("Invalid: the fluid model is still loading, so the quality outlet condition cannot be "
                          "checked yet. No changes applied.");
        return;
    }
    // The fields have been parsed one by one; this checks them together on a copy of the
    // component, before the document is touched.
    Component candidate = *component;
    candidate.properties = properties;
    try {
        validate_component_inputs(candidate, *spec);
    } catch (const InvalidValueError& e) {
        message_->setText(QString("Invalid: %1 No changes applied.").arg(QString::fromUtf8(e.what())));
        return;
    }
    // The name editor exists whenever component_id_ is set, because build_component_editor creates
    // both. A blank name is not an error: the old name is kept.
    const QString typed_name = qobject_cast<QLineEdit*>(property_editors_.at(NAME_EDITOR_KEY))->text().trimmed();
    const std::string id = component_id_;
    // While this is set the change handler skips its rebuild, so the form and the message label
    // used below stay in place.
    applying_ = true;
    document_->edit(QString("Edit %1").arg(q(component->name)), Change::Content, [&](Project& p) {
        Component& c = p.component(id);
        if (!typed_name.isEmpty()) c.name = typed_name.toStdString();
        c.properties = properties;
    });
    applying_ = false;
    // The name may have changed in the edit, so it is read again by id; a later discard message
    // then uses the new one.
    edited_name_ = q(document_->project().component(id).name);
    // The texts now shown become the starting point. That includes rejected text in inactive
    // fields, which no longer counts as a draft and gives way to the stored value at the next
    // rebuild.
    record_baseline();
    QString note = "Applied. Valid inactive inputs are retained for switching modes.";
    if (!not_saved.isEmpty()) note += " Invalid inactive drafts were not saved: " + not_saved.join(", ") + ".";
    message_->setText(note);
    if (auto* item = canvas_->component_items().find(id)) item->update();
    emit status_message(QString("Applied properties to %1.").arg(q(document_->project().component(id).name)), 4000);
}

void PropertiesPanel::build_connection_editor(QWidget* content, const std::string& connection_id) {
    const Project& project = document_->project();
    const Connection* connection = find_connection(project, connection_id);
    if (connection == nullptr) return;
    // Set only once the stream is found, as in build_component_editor.
    connection_id_ = connection_id;
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    auto* header = new QLabel(QString("Stream: %1").arg(q(connection->name.empty() ? connection->id : connection->name)),
                              content);
    header->setStyleSheet("font-weight: bold;");
    layout->addWidget(header);
    auto* hint = new QLabel(
        "State constraints (see the README, section \"Stream state constraints\"). Leave a field blank to leave that "
        "property unconstrained. A component already contributes equations - add only physically justified boundary "
        "data.",
        content);
    hint->setWordWrap(true);
    hint->setStyleSheet(SMALL_GREY);
    layout->addWidget(hint);
    edited_name_ = q(connection->name.empty() ? connection->id : connection->name);
    auto* form = new QFormLayout();
    // The field shows the real name even when the heading falls back to the id. An unnamed stream
    // "s1" has the heading "Stream: s1" and a blank name field, so applying does not turn the id
    // into a name.
    auto* name = new QLineEdit(q(connection->name), content);
    form->addRow("Name", name);
    property_editors_[NAME_EDITOR_KEY] = name;
    connect_enter_to_apply(name, &PropertiesPanel::apply_connection_constraints);
    layout->addLayout(form);
    // The ready flag is passed at construction. The stream editor brings its own message label, so
    // message_ stays null while a stream is shown.
    stream_editor_ = new StreamParameterEditor(project, *connection, FluidCatalog::instance().ready(), content);
    layout->addWidget(stream_editor_);
    for (const auto& [key, edit] : stream_editor_->editors())
        connect_enter_to_apply(edit, &PropertiesPanel::apply_connection_constraints);
    apply_ = new QPushButton("Apply Constraints", content);
    layout->addWidget(apply_);
    connect(apply_, &QPushButton::clicked, this, &PropertiesPanel::apply_connection_constraints);
}

void PropertiesPanel::apply_connection_constraints() {
    if (stream_editor_ == nullptr) return;
    const Project& project = document_->project();
    const Connection* connection = find_connection(project, connection_id_);
    if (connection == nullptr) return;
    Value map;
    try {
        // Reads and checks all state fields at once. If it throws, nothing has been written yet
        // and the entries stay in the form.
        map = stream_editor_->constraints();
    } catch (const std::exception& e) {
        stream_editor_->message()->setText(QString("Invalid: %1 No changes applied.").arg(QString::fromUtf8(e.what())));
        return;
    }
    const QString typed_name = qobject_cast<QLineEdit*>(property_editors_.at(NAME_EDITOR_KEY))->text().trimmed();
    const std::string id = connection_id_;
    // Without the flag, a rebuild from the change signal would compare against the old baseline
    // and carry the entries just applied along as drafts.
    applying_ = true;
    document_->edit("Edit stream constraints", Change::Connections, [&](Project& p) {
        Connection& c = p.connection(id);
        if (!typed_name.isEmpty()) c.name = typed_name.toStdString();
        c.constraints = map;
    });
    applying_ = false;
    const Connection& now = document_->project().connection(id);
    emit status_message(QString("Applied constraints to %1.").arg(q(now.name.empty() ? now.id : now.name)), 4000);
    // The component form stays in place after an Apply, but this one is built again from the
    // stored constraints. The confirmation therefore goes out as a status message and not to a
    // label in the form.
    rebuild_fresh();
}

}  // namespace corvale::shell
