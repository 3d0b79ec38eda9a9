#pragma once
// The disclaimer every user acknowledges before first use, its stored
// acceptance, and the legal documents shipped in the `legal` folder
// (TERMS_OF_SERVICE, PRIVACY_POLICY, REFUND_POLICY, THIRD_PARTY_NOTICES).

#include <QDialog>
#include <QString>

class QCheckBox;
class QDialogButtonBox;

namespace corvale::shell {

inline constexpr const char* DISCLAIMER_VERSION = "1";
// "legal/disclaimer_accepted_v" followed by the version.
QString disclaimer_settings_key();
// The five paragraphs, separated by empty lines.
const QString& disclaimer_text();

// Acceptance in the per-user settings store (organisation ORG_NAME,
// application APP_NAME).
bool disclaimer_accepted();
void record_disclaimer_accepted();
void reset_disclaimer_acceptance();

// Folder of the legal documents: `legal` beside the VERSION file (the
// repository root, or share/corvale in an installed tree).
QString legal_directory();
QString legal_document_path(const QString& name);

class DisclaimerDialog final : public QDialog {
    Q_OBJECT
public:
    // `acknowledge`: the first-run form with the check box and
    // "Agree and continue" / "Quit"; otherwise a Close button only.
    explicit DisclaimerDialog(QWidget* parent = nullptr, bool acknowledge = false);

    QCheckBox* check_box() const { return check_; }
    QDialogButtonBox* buttons() const { return buttons_; }

private:
    QCheckBox* check_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

// True when accepted earlier or now (then the acceptance is recorded).
// `title` replaces the dialog's own title when not empty.
bool require_disclaimer_acceptance(QWidget* parent, const QString& title = {});
void show_disclaimer(QWidget* parent);
// The About box's text (Markdown): product, purpose, the disclaimer's short
// form and the third-party components with their licences.
QString about_text(const QString& product, const QString& version);

// Shows "{name}.md" from the legal folder, its Markdown rendered.
void show_legal_document(QWidget* parent, const QString& name, const QString& title);

}  // namespace corvale::shell
