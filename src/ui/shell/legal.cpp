/*
 * Shows the disclaimer and the legal documents and remembers whether the disclaimer was accepted.
 * Acceptance is a flag in the settings store under a key that contains the disclaimer's version,
 * so the check, the record and the reset must all build the key the same way.
 * require_disclaimer_acceptance() ties these together: it asks only when the flag is missing and
 * records only a yes. Documents are Markdown files found by name in one folder and shown in a
 * modal dialog built for each call.
 */
#include "ui/shell/legal.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

#include "core/common/version.h"
#include "core/common/release_channel.h"

namespace corvale::shell {
namespace {

// Returned by value although QSettings cannot be copied: the object is built directly in the
// caller. Each call opens the same store anew.
QSettings settings_store() {
    return QSettings(QString::fromStdString(ORG_NAME()), QString::fromStdString(APP_NAME()));
}

// The returned area belongs to `parent` and owns its label. Markdown text gets clickable links,
// which open outside the application; plain text can only be selected with the mouse.
QScrollArea* scrolled_text(QWidget* parent, const QString& text, const QMargins& margins,
                           Qt::TextFormat format = Qt::PlainText) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(format == Qt::MarkdownText ? Qt::TextBrowserInteraction : Qt::TextSelectableByMouse);
    label->setOpenExternalLinks(true);
    label->setTextFormat(format);
    label->setContentsMargins(margins);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* area = new QScrollArea(parent);
    // Lets the label follow the width of the area, so the text wraps again when the dialog is
    // resized and scrolls only downwards.
    area->setWidgetResizable(true);
    area->setWidget(label);
    return area;
}

}  // namespace

// Version "1" gives "legal/disclaimer_accepted_v1". Raising the version changes the key, so an
// earlier acceptance no longer counts and the user is asked again.
QString disclaimer_settings_key() { return QString("legal/disclaimer_accepted_v") + DISCLAIMER_VERSION; }

const QString& disclaimer_text() {
    // Built on the first call and kept for the life of the process, which is why a reference can
    // be returned.
    static const QString text = QStringList{
        "Corvale Studio is an engineering modeling aid. It helps you build and solve simplified, steady-state models "
        "of thermodynamic and fluid-flow systems. It is a tool for exploration and understanding, not an authority.",
        "Corvale Studio can be wrong. Its results come from simplified models and third-party fluid-property data, "
        "and may contain errors or be unsuitable for your specific situation.",
        "You are the engineer. You are responsible for what you build. Before you rely on any result for a real "
        "design, decision, or system, you must independently verify it - with hand calculations, established "
        "references and standards, physical testing, and review by a qualified (and where required, licensed) "
        "professional.",
        "Do not use Corvale Studio as the sole basis for any decision where a mistake could hurt someone or cause "
        "damage - anything safety-critical or life-critical, such as pressure vessels, refrigeration and HVAC "
        "equipment, and power or process systems. If a failure could cause death, injury, property damage, or "
        "environmental harm, the output is a starting point only, and must be independently verified and tested by "
        "qualified people.",
        "Corvale Studio is provided \"as is\", with no warranties of any kind, and to the maximum extent permitted by "
        "law the provider is not liable for how you use it or for anything you design, build, or decide with it. "
        "Full terms, including the warranty disclaimer and limitation of liability, are in the Terms of Service.",
    }.join("\n\n");
    return text;
}

// A missing key reads as false, that is, not accepted.
bool disclaimer_accepted() { return settings_store().value(disclaimer_settings_key(), false).toBool(); }

void record_disclaimer_accepted() {
    QSettings s = settings_store();
    s.setValue(disclaimer_settings_key(), true);
    // Writes to permanent storage now rather than at some later time, so the acceptance is kept
    // even if the program ends abnormally soon after.
    s.sync();
}

// Removes the key of the current version only; flags stored under other versions stay.
void reset_disclaimer_acceptance() {
    QSettings s = settings_store();
    s.remove(disclaimer_settings_key());
    s.sync();
}

// With the version file at /opt/app/VERSION the result is /opt/app/legal. When locating that file
// throws, the current directory takes its place, so the caller gets a path in either case; whether
// the folder exists is not checked here.
QString legal_directory() {
    std::filesystem::path base;
    try {
        base = version_file_path().parent_path();
    } catch (const std::exception&) {
        base = std::filesystem::current_path();
    }
    return QDir(QString::fromStdString((base / "legal").string())).absolutePath();
}

// "PRIVACY_POLICY" becomes the absolute path of PRIVACY_POLICY.md; callers pass the name without
// the extension.
QString legal_document_path(const QString& name) { return QDir(legal_directory()).absoluteFilePath(name + ".md"); }

// Both forms share the heading, the scrolled text and the note, and differ below them. check_
// stays null in the form without acknowledgement, so check_box() may return null.
DisclaimerDialog::DisclaimerDialog(QWidget* parent, bool acknowledge) : QDialog(parent) {
    setWindowTitle(acknowledge ? QString::fromStdString(APP_NAME()) + " - Important: read before use"
                               : QString("Disclaimer"));
    setMinimumSize(560, 480);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel("Use Corvale Studio at your own engineering risk", this);
    heading->setStyleSheet("font-size: 15px; font-weight: bold;");
    layout->addWidget(heading);
    layout->addWidget(scrolled_text(this, disclaimer_text(), QMargins(4, 4, 12, 4)), 1);
    auto* note = new QLabel("The full Terms of Service, Privacy Policy, and Refund Policy are available from the Help menu.", this);
    note->setWordWrap(true);
    note->setStyleSheet("color: #5a6b76; font-size: 11px;");
    layout->addWidget(note);
    if (acknowledge) {
        check_ = new QCheckBox(
            "I understand. I am responsible for independently verifying all results, and I accept the Terms of "
            "Service.",
            this);
        layout->addWidget(check_);
        buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        QPushButton* ok = buttons_->button(QDialogButtonBox::Ok);
        ok->setText("Agree and continue");
        // Starts disabled and then follows the check box in both directions: clearing the tick
        // disables the button again. The dialog can therefore be accepted through this button only
        // while the box is ticked.
        ok->setEnabled(false);
        buttons_->button(QDialogButtonBox::Cancel)->setText("Quit");
        connect(check_, &QCheckBox::toggled, ok, &QPushButton::setEnabled);
        connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    } else {
        buttons_ = new QDialogButtonBox(QDialogButtonBox::Close, this);
        // Closing counts as a rejection; show_disclaimer() ignores the result, so nothing is
        // recorded.
        connect(buttons_, &QDialogButtonBox::clicked, this, &QDialog::reject);
    }
    layout->addWidget(buttons_);
}

// Modal: returns once the user has decided. "Quit" or closing the dialog gives false and stores
// nothing, so the next call asks again.
bool require_disclaimer_acceptance(QWidget* parent, const QString& title) {
    if (disclaimer_accepted()) return true;
    DisclaimerDialog dialog(parent, true);
    // Set after construction, since the constructor has already put in a title of its own.
    if (!title.isEmpty()) dialog.setWindowTitle(title);
    if (dialog.exec() != QDialog::Accepted) return false;
    record_disclaimer_accepted();
    return true;
}

void show_disclaimer(QWidget* parent) {
    DisclaimerDialog dialog(parent, false);
    dialog.exec();
}

// Both arguments go in with one arg() call, which fills every %1 and %2 in a single pass; a "%2"
// inside the product name would stay as written.
QString about_text(const QString& product, const QString& version) {
    return QString(
               "**%1 %2**\n\n"
               "Build and solve thermo-fluid systems on a schematic canvas. A constraint-driven thermodynamic cycle "
               "and fluid-flow system modeler. Calculations and project files stay on your computer.\n\n"
               "%1 is a modeling aid, not a substitute for professional engineering judgment. You are responsible "
               "for independently verifying all results. See Help > Disclaimer.\n\n"
               "Built with:\n\n"
               "- CoolProp 7.2.0 (MIT), with the code it bundles: IF97, RapidJSON, miniz, nlohmann-json and {fmt} "
               "(MIT), msgpack-c and Boost.Math (BSL-1.0), Eigen (MPL-2.0)\n"
               "- Ceres Solver (BSD-3-Clause), with SuiteSparse (various licences: BSD-3-Clause, LGPL-2.1+, GPL-2+)\n"
               "- Eigen (MPL-2.0)\n"
               "- nlohmann-json (MIT)\n"
               "- Qt 6 (LGPL-3.0)\n\n"
               "GoogleTest (BSD-3-Clause) is used for testing only. Help > Legal > Third-Party Notices names every "
               "component with its licence.")
        .arg(product, version);
}

void show_legal_document(QWidget* parent, const QString& name, const QString& title) {
    const QString path = legal_document_path(name);
    QFile file(path);
    // A file that cannot be opened for whatever reason ends here, with a message that names the
    // path tried.
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::information(parent, title,
                                 QString("The %1 document could not be found at:\n%2\n\nSee the legal/ folder of the "
                                         "Corvale Studio distribution.")
                                     .arg(title, path));
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // Lives on the stack: exec() blocks until it is closed, and the layout, text and buttons go
    // with it as its children.
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setMinimumSize(620, 560);
    auto* layout = new QVBoxLayout(&dialog);
    // The documents are Markdown: shown with their headings, lists and tables.
    layout->addWidget(scrolled_text(&dialog, text, QMargins(8, 8, 16, 8), Qt::MarkdownText), 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::clicked, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

}  // namespace corvale::shell
