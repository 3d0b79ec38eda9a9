/*
 * Maintains drafts, upstream-fixed values and a fluid backend side by side, and derives from them
 * both the display and the constraint map to store. An edit or mode change runs refresh(), which
 * builds a map from the selected drafts, previews the thermodynamic state it implies and repaints
 * each field from the outcome. constraints() takes the same two steps but lets refusals reach the
 * caller instead of turning them into message text. The updating_ flag keeps texts written by
 * refresh() from being taken as user input.
 */
#include "ui/shell/stream_parameter_editor.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/common/errors.h"
#include "core/common/pyfloat.h"
#include "core/model/component_kinds.h"
#include "core/model/input_checks.h"
#include "core/properties/approx_water_backend.h"
#include "core/properties/fluids.h"

namespace corvale::shell {
namespace {

constexpr const char* MASS_FLOW = "mdot_kg_s";
constexpr const char* NETWORK_MODE = "Network / partial constraints";
constexpr const char* CONFLICT =
    "These inputs conflict with another state or upstream constraint. Revise or clear the conflicting value.";

bool is_field_key(const std::string& key) {
    const auto& fields = stream_fields();
    return std::any_of(fields.begin(), fields.end(), [&](const StreamField& f) { return f.key == key; });
}

// A stored null reads as blank text, the same as a key that is absent, so it counts as no
// constraint.
QString stored_text(const Value& value) {
    if (value.is_null()) return {};
    return QString::fromStdString(input_text(value));
}

// Eight significant digits, for display only: 12345.67891 is shown as 12345.679. The checks use
// the full double, not this text.
QString general8(double value) { return QString::number(value, 'g', 8); }

// A key without a counterpart in the state, such as mass flow, gives nullopt; preview() treats
// nullopt for a value it has to compare as a conflict.
std::optional<double> state_value(const ThermoState& state, const std::string& key) {
    if (key == "P_kPa") return state.P_kPa;
    if (key == "T_C") return state.T_C;
    if (key == "h_kJ_kg") return state.h_kJ_kg;
    if (key == "s_kJ_kgK") return state.s_kJ_kgK;
    if (key == "x") return state.x;
    return std::nullopt;
}

// Runs a property call, turning any failure into an invalid value with the
// backend's own message.
template <typename F>
auto property_call(F&& call) {
    // InvalidValueError is caught first so that it passes through unchanged; other standard
    // exceptions are rewrapped, so callers of preview() need to handle just one type for a refused
    // state.
    try {
        return call();
    } catch (const InvalidValueError&) {
        throw;
    } catch (const std::exception& e) {
        throw InvalidValueError(e.what());
    }
}

}  // namespace

// The order here is the row order of the form and the order in which build_map() meets the
// entries, so with several bad entries the first in this list is the one reported.
const std::vector<StreamField>& stream_fields() {
    static const std::vector<StreamField> fields{
        {"P_kPa", "Pressure", "kPa"},           {"T_C", "Temperature", QString::fromUtf8("°C")},
        {"h_kJ_kg", "Enthalpy", "kJ/kg"},       {"s_kJ_kgK", "Entropy", "kJ/(kg K)"},
        {"x", "Vapor quality", "0 to 1"},       {"mdot_kg_s", "Mass flow", "kg/s"},
    };
    return fields;
}

// Combo row i + 1 stands for entry i, because row 0 is the network mode. The constructor disables
// row 4 by number for fluids without quality, so the quality pair has to stay fourth.
const std::vector<StatePair>& state_pairs() {
    static const std::vector<StatePair> pairs{
        {"Pressure + temperature", "P_kPa", "T_C"},
        {"Pressure + enthalpy", "P_kPa", "h_kJ_kg"},
        {"Pressure + entropy", "P_kPa", "s_kJ_kgK"},
        {"Pressure + quality", "P_kPa", "x"},
    };
    return pairs;
}

// Asks the upstream kind which settings apply in the component's outlet mode and reads just those,
// so a leftover value of another mode fixes nothing. A mode that is absent or not a string is
// passed on as an empty string.
std::map<std::string, double> upstream_constraints(const Component& upstream) {
    std::map<std::string, double> fixed;
    const Value& props = upstream.properties;
    auto take = [&](const std::string& key, const char* property) {
        // An unset property is not an error: the stream value simply stays free.
        if (!props.is_object() || !props.contains(property) || props.at(property).is_null()) return;
        const Value& v = props.at(property);
        if (v.is_number()) {
            fixed[key] = v.get<double>();
            return;
        }
        if (v.is_string()) {
            try {
                std::size_t used = 0;
                const std::string text = v.get<std::string>();
                const double d = std::stod(text, &used);
                // The whole text must be the number. For "12.5kPa" std::stod stops after 4 of 7
                // characters, so the value is refused rather than read as 12.5.
                if (used == text.size()) {
                    fixed[key] = d;
                    return;
                }
            } catch (const std::logic_error&) {
                // std::stod: no number, or out of range; refused below.
            }
        }
        throw InvalidValueError("The upstream component has invalid input. Select that component to correct its properties.");
    };
    const std::string mode = props.is_object() && props.contains("outlet_mode") && props.at("outlet_mode").is_string()
                                 ? props.at("outlet_mode").get<std::string>()
                                 : std::string();
    for (const std::string& setting : kind_definition(upstream.kind).model->outlet_settings(mode))
        take(stream_key_of_setting(setting), setting.c_str());
    return fixed;
}

StreamParameterEditor::StreamParameterEditor(const Project& project, const Connection& connection,
                                             bool backend_ready, QWidget* parent)
    : QWidget(parent), stored_(connection.constraints.is_object() ? connection.constraints : Value::object()) {
    // A connection whose source component is not found is still editable: nothing is fixed, and
    // the active loop supplies the fluid.
    const Component* upstream = nullptr;
    for (const Component& c : project.components)
        if (c.id == connection.from_component) upstream = &c;
    if (upstream != nullptr) {
        // The error is kept rather than thrown, so the editor can still open and show it.
        // preview() raises it before anything else, which makes constraints() refuse to apply
        // until the upstream component is corrected.
        try {
            fixed_ = upstream_constraints(*upstream);
        } catch (const InvalidValueError& e) {
            fixed_.clear();
            upstream_error_ = QString::fromStdString(e.what());
        }
    }
    if (backend_ready) {
        const std::string fluid =
            upstream != nullptr ? project.loop(upstream->loop_id).fluid : project.active_loop().fluid;
        // With the library not ready, both backend_ and backend_error_ stay empty, and that pair
        // is how the other methods recognise "still loading". A failed lookup fills backend_error_
        // instead. Quality stays allowed until a backend says otherwise.
        try {
            backend_ = get_backend(fluid);
            quality_allowed_ = backend_->kind() != BackendKind::IdealGas &&
                               backend_->kind() != BackendKind::IncompressibleLiquid;
        } catch (const std::exception& e) {
            backend_error_ = QString::fromStdString(e.what());
        }
    }
    for (const StreamField& f : stream_fields()) {
        drafts_[f.key] = stored_.contains(f.key) ? stored_text(stored_.at(f.key)) : QString();
    }
    // Reference copy for has_unapplied_changes(); typing a value and then restoring the old text
    // counts as unchanged.
    initial_ = drafts_;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel("Independent state variables", this));
    mode_ = new QComboBox(this);
    mode_->addItem(NETWORK_MODE);
    for (const StatePair& pair : state_pairs()) mode_->addItem(pair.title);
    // Row 4 is "Pressure + quality". Disabling the item blocks the user's choice but keeps the row
    // numbers, which selected_keys() and saved drafts depend on.
    if (!quality_allowed_) {
        if (auto* model = qobject_cast<QStandardItemModel*>(mode_->model())) model->item(4)->setEnabled(false);
    }
    layout->addWidget(mode_);
    auto* form = new QFormLayout();
    for (const StreamField& f : stream_fields()) {
        auto* edit = new QLineEdit(drafts_[f.key], this);
        auto* state = new QLabel(this);
        state->setWordWrap(true);
        state->setStyleSheet("color: #596b77; font-size: 10px;");
        form->addRow(QString("%1 [%2]").arg(f.label, f.unit), edit);
        form->addRow(QString(), state);
        editors_[f.key] = edit;
        states_[f.key] = state;
        const std::string key = f.key;
        // Drafts follow the user's typing only. When refresh() shows a calculated value in the
        // field, updating_ is set and the draft below it survives.
        connect(edit, &QLineEdit::textChanged, this, [this, key](const QString& text) {
            if (updating_) return;
            drafts_[key] = text;
            refresh();
        });
    }
    layout->addLayout(form);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    // Connected after the combo is filled and the editors and labels exist, because adding the
    // first item already changes the index and refresh() looks up every field with at().
    connect(mode_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    refresh();
}

QLabel* StreamParameterEditor::state_label(const std::string& key) const {
    auto it = states_.find(key);
    return it == states_.end() ? nullptr : it->second;
}

// Row 0, or no current row, selects all six fields. A pair selects its two keys plus mass flow,
// which is independent of the thermodynamic state and stays editable in every mode.
std::vector<std::string> StreamParameterEditor::selected_keys() const {
    const int index = mode_->currentIndex();
    if (index <= 0) {
        std::vector<std::string> all;
        for (const StreamField& f : stream_fields()) all.push_back(f.key);
        return all;
    }
    const StatePair& pair = state_pairs()[static_cast<std::size_t>(index - 1)];
    return {pair.first, pair.second, MASS_FLOW};
}

// While the library loads, a map holding a state value is refused because preview() would return
// without checking it. Mass flow needs no property call and can be applied at once.
Value StreamParameterEditor::constraints() const {
    Value map = build_map();
    const bool loading = !backend_ && backend_error_.isEmpty();
    if (loading) {
        for (const StreamField& f : stream_fields()) {
            if (f.key != MASS_FLOW && map.contains(f.key))
                throw InvalidValueError(
                    "Fluid properties are still loading, so this state cannot be checked yet. Apply again when the "
                    "state preview appears.");
        }
    }
    preview(map);
    return map;
}

int StreamParameterEditor::mode_index() const { return mode_->currentIndex(); }

// A pair mode counts as a change even with untouched texts, since applying it drops the stored
// fields outside the pair. A new editor starts in row 0.
bool StreamParameterEditor::has_unapplied_changes() const { return mode_index() != 0 || drafts_ != initial_; }

// Holds updating_ while texts and mode change, so the row change does not trigger a refresh on
// half-restored data; one refresh follows. Unknown keys and rows outside the combo are ignored.
void StreamParameterEditor::restore(const Draft& draft) {
    updating_ = true;
    for (const auto& [key, text] : draft.texts)
        if (drafts_.count(key) != 0) drafts_[key] = text;
    if (draft.mode >= 0 && draft.mode < mode_->count()) mode_->setCurrentIndex(draft.mode);
    updating_ = false;
    refresh();
}

Value StreamParameterEditor::build_map() const {
    Value map = Value::object();
    // Stored entries that are not among the six fields are carried over untouched, so applying an
    // edit does not lose them. Field values come from the drafts alone, and a blank or unselected
    // one is left out, which removes it from the stream.
    for (auto it = stored_.begin(); it != stored_.end(); ++it)
        if (!is_field_key(it.key())) map[it.key()] = it.value();
    for (const std::string& key : selected_keys()) {
        const QString text = drafts_.at(key).trimmed();
        if (text.isEmpty()) continue;
        const double value = checked_number(key, text.toStdString());
        if (key == "x" && !quality_allowed_)
            throw InvalidValueError("Quality is unavailable for this fluid model. Clear the existing quality constraint.");
        if (auto f = fixed_.find(key); f != fixed_.end()) {
            // Relative tolerance with a floor of 1e-8. Against a fixed 500 the allowance is 5e-6,
            // so 500.000004 passes and 500.00001 is refused. The negated comparison also refuses
            // NaN, for which every ordering test is false.
            const double tolerance = std::max(1e-8, 1e-8 * std::max(std::abs(value), std::abs(f->second)));
            if (!(std::abs(value - f->second) <= tolerance))
                throw InvalidValueError(key + " conflicts with the connected upstream component; edit that component or clear this constraint.");
        }
        map[key] = value;
    }
    return map;
}

// Returns nullopt when there is too little to compute a state (no backend, no pressure, or
// pressure alone) and throws when the values are refused. Every route ends in state_ph(), so all
// combinations are judged against a state found from pressure and enthalpy.
std::optional<ThermoState> StreamParameterEditor::preview(const Value& map) const {
    if (!upstream_error_.isEmpty()) throw InvalidValueError(upstream_error_.toStdString());
    if (!backend_error_.isEmpty()) throw InvalidValueError(backend_error_.toStdString());
    if (!backend_) return std::nullopt;
    // Entered values are laid over the upstream ones, so a pressure fixed upstream and a
    // temperature typed here together define a state.
    std::map<std::string, double> combined = fixed_;
    for (const StreamField& f : stream_fields())
        if (map.contains(f.key) && map.at(f.key).is_number()) combined[f.key] = map.at(f.key).get<double>();
    if (combined.count("x") != 0 && !quality_allowed_)
        throw InvalidValueError(
            "Quality is unavailable for this fluid model. Change the upstream outlet mode or clear the quality constraint.");
    if (combined.count("P_kPa") == 0) return std::nullopt;
    // Upstream values did not pass through checked_number() when they were read, so the combined
    // value is formatted and checked here.
    const double P = checked_number("P_kPa", format_real(combined.at("P_kPa")));
    std::string source;
    // The first key present in this order defines the state and the others are only compared with
    // it. Enthalpy leads because it needs no conversion before state_ph().
    for (const char* key : {"h_kJ_kg", "T_C", "s_kJ_kgK", "x"}) {
        if (combined.count(key) != 0) {
            source = key;
            break;
        }
    }
    if (source.empty()) return std::nullopt;
    const double given = checked_number(source, format_real(combined.at(source)));
    const bool approx_water = backend_->kind() == BackendKind::ApproxWater;
    double h = given;
    if (source == "T_C") {
        // On the saturation line pressure already determines temperature, so the pair leaves
        // enthalpy open. If tsat_K() gives 373.15, an entry of 100.04 °C lies within 0.05 K and is
        // refused, while 100.06 °C is accepted.
        if (approx_water && std::abs((given + 273.15) - ApproxWaterBackend::tsat_K(P)) <= 0.05)
            throw InvalidValueError(
                "Pressure and temperature are not independent at saturation. Select pressure + quality or enthalpy.");
        h = property_call([&] { return backend_->h_pt(P, given); });
    } else if (source == "s_kJ_kgK") {
        h = property_call([&] { return backend_->h_ps(P, given); });
    } else if (source == "x") {
        h = property_call([&] { return backend_->h_px(P, given); });
    }
    const ThermoState state = property_call([&] { return backend_->state_ph(P, h); });
    for (const char* key : {"T_C", "h_kJ_kg", "s_kJ_kgK", "x"}) {
        if (combined.count(key) == 0) continue;
        // For this backend the value the state was computed from is not compared with its own
        // result after the trip through enthalpy.
        if (approx_water && key == source) continue;
        const double wanted = combined.at(key);
        const std::optional<double> got = state_value(state, key);
        if (!got) throw InvalidValueError(CONFLICT);
        const double diff = std::abs(*got - wanted);
        // A conflict must exceed both limits. For enthalpies near 3000 the relative limit is about
        // 0.03, so a difference of 0.02 passes and 0.04 does not; for a quality of 0.5 the
        // absolute 1e-4 decides.
        if (diff > 1e-4 && diff > 1e-5 * std::max(std::abs(*got), std::abs(wanted))) throw InvalidValueError(CONFLICT);
    }
    return state;
}

void StreamParameterEditor::set_editing_enabled(bool enabled) {
    editing_allowed_ = enabled;
    mode_->setEnabled(enabled);
    refresh();
}

// Recomputes everything from drafts_, fixed_ and the mode rather than from the displayed texts,
// which may hold calculated values. Refusals become message text here.
void StreamParameterEditor::refresh() {
    if (updating_) return;
    updating_ = true;
    const std::vector<std::string> selected = selected_keys();
    auto is_selected = [&](const std::string& key) {
        return std::find(selected.begin(), selected.end(), key) != selected.end();
    };
    // State values that count as given: non-blank selected drafts plus the upstream ones, each key
    // once. Mass flow is left out because it does not help to define the state.
    std::vector<std::string> effective;
    for (const std::string& key : selected)
        if (key != MASS_FLOW && !drafts_.at(key).trimmed().isEmpty()) effective.push_back(key);
    for (const auto& [key, value] : fixed_)
        if (key != MASS_FLOW && std::find(effective.begin(), effective.end(), key) == effective.end())
            effective.push_back(key);
    auto is_effective = [&](const std::string& key) {
        return std::find(effective.begin(), effective.end(), key) != effective.end();
    };

    QString problem;
    std::optional<ThermoState> state;
    try {
        state = preview(build_map());
    } catch (const InvalidValueError& e) {
        problem = QString::fromStdString(e.what());
        state.reset();
    } catch (const std::exception& e) {
        problem = QString::fromStdString(e.what());
        state.reset();
    }

    // Stored fields that the chosen mode would drop on applying; the message names them in
    // advance.
    QStringList removed;
    for (auto it = stored_.begin(); it != stored_.end(); ++it)
        if (is_field_key(it.key()) && !is_selected(it.key())) removed << QString::fromStdString(it.key());

    for (const StreamField& f : stream_fields()) {
        const std::string& key = f.key;
        const QString& draft = drafts_.at(key);
        // A typed value over an upstream one is not shown as fixed, so the user can still reach it
        // and clear a conflict.
        const bool is_fixed = fixed(key) && draft.trimmed().isEmpty();
        const bool unavailable = key == "x" && !quality_allowed_;
        // Two given values settle the state, so the rest become outputs. Typing pressure and
        // temperature in network mode locks enthalpy, entropy and quality; clearing either one
        // unlocks them and brings their drafts back.
        const bool calculated =
            !is_selected(key) || (effective.size() >= 2 && !is_effective(key) && key != MASS_FLOW);
        // An unavailable quality stays editable while it holds text, because build_map() refuses
        // the map until that text is cleared.
        const bool editable = !is_fixed && !calculated && (!unavailable || !draft.isEmpty());
        QLineEdit* edit = editors_.at(key);
        edit->setEnabled(editing_allowed_ && editable);
        edit->setReadOnly(!(editing_allowed_ && editable));
        QString text;
        QString note;
        if (is_fixed) {
            text = general8(fixed_.at(key));
            note = "Constrained by upstream component; edit that component to change it.";
        } else if (unavailable) {
            text = draft;
            note = "Unavailable for this fluid model.";
        } else if (calculated) {
            if (state) {
                if (const auto v = state_value(*state, key)) text = general8(*v);
            }
            note = "Calculated from selected variables; previous input retained as a draft.";
        } else {
            text = draft;
            note = "User-specified; blank leaves this condition to the network.";
        }
        // setText() moves the cursor to the end, so rewriting an equal text would disturb the user
        // while typing.
        if (edit->text() != text) edit->setText(text);
        states_.at(key)->setText(note);
        states_.at(key)->setToolTip(note);
        edit->setToolTip(note);
    }

    QString message;
    if (!problem.isEmpty()) {
        message = "Invalid: " + problem;
    } else if (state) {
        // A state implies a loaded backend, since preview() returns nothing without one, so
        // backend_ can be used here.
        message = QString("Calculated state: %1. %2 Network degrees of freedom are checked when solving.")
                      .arg(QString::fromStdString(state->phase), QString::fromStdString(backend_->accuracy_note()));
    } else if (!backend_ && backend_error_.isEmpty() && upstream_error_.isEmpty()) {
        message = "Fluid properties are still loading; the state preview appears when they are ready.";
    } else {
        message = "Partial state: the connected network must supply the remaining independent conditions. Solve to "
                  "check degrees of freedom.";
    }
    if (!removed.isEmpty()) {
        message += " Applying this selection removes these existing constraints: " + removed.join(", ") +
                   ". Their drafts are retained until selection changes.";
    }
    message_->setText(message);
    updating_ = false;
}

}  // namespace corvale::shell
