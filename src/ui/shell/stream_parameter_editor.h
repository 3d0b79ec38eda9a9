#pragma once
// StreamParameterEditor: edits the state constraints of one stream (fixed
// pressure, temperature, enthalpy, entropy, vapour quality and mass flow).
// For every field it shows whether the value is the user's, fixed by the
// upstream component, calculated from the other inputs, or unavailable for
// the loop's fluid model; it previews the state the entered values imply and
// refuses values that contradict the upstream component or each other.
//
// It never writes to the stream: the window asks `constraints()` for the map
// to store and applies it as one edit.

#include <QString>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/project.h"
#include "core/properties/fluid_backend.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace corvale::shell {

struct StreamField {
    std::string key;
    QString label;
    QString unit;
};
// The six constraint fields in display order.
const std::vector<StreamField>& stream_fields();
// The pressure-based pairs of the mode combo after "Network / partial constraints".
struct StatePair {
    QString title;
    std::string first;
    std::string second;
};
const std::vector<StatePair>& state_pairs();

// Values that the stream's upstream component fixes (key -> value), read
// from that component's stored inputs. Throws InvalidValueError when one of
// them is not a number.
std::map<std::string, double> upstream_constraints(const Component& upstream);

class StreamParameterEditor final : public QWidget {
    Q_OBJECT
public:
    // `backend_ready` false: the fluid library is still loading; the editor
    // previews nothing until it is rebuilt.
    StreamParameterEditor(const Project& project, const Connection& connection, bool backend_ready = true,
                          QWidget* parent = nullptr);

    const std::map<std::string, QLineEdit*>& editors() const { return editors_; }
    QLabel* message() const { return message_; }
    QComboBox* mode_combo() const { return mode_; }
    QLabel* state_label(const std::string& key) const;

    // The constraint map to store; throws InvalidValueError with the text to
    // show when an entry is refused (also while the fluid library is still
    // loading and a state value cannot be checked yet).
    Value constraints() const;

    // What the user typed or chose and has not applied: the mode and the
    // field texts. A rebuilt editor of the same stream takes it back.
    struct Draft {
        int mode = 0;
        std::map<std::string, QString> texts;
    };
    bool has_unapplied_changes() const;
    Draft draft() const { return Draft{mode_index(), drafts_}; }
    void restore(const Draft& draft);
    void refresh();
    void set_editing_enabled(bool enabled);

private:
    int mode_index() const;
    std::vector<std::string> selected_keys() const;
    Value build_map() const;
    std::optional<ThermoState> preview(const Value& map) const;
    bool fixed(const std::string& key) const { return fixed_.count(key) != 0; }

    Value stored_;  // the stream's constraints when the editor was built
    std::map<std::string, double> fixed_;
    QString upstream_error_;
    FluidBackendPtr backend_;
    QString backend_error_;
    bool quality_allowed_ = true;
    bool editing_allowed_ = true;
    bool updating_ = false;
    std::map<std::string, QString> drafts_;
    std::map<std::string, QString> initial_;  // the texts the editor was built with

    QComboBox* mode_;
    std::map<std::string, QLineEdit*> editors_;
    std::map<std::string, QLabel*> states_;
    QLabel* message_;
};

}  // namespace corvale::shell
