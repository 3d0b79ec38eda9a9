// Start-up and the legal texts: the smoke test of the real program, the
// first-run disclaimer gate, a project named on the command line, the
// disclaimer dialog in both forms and the legal documents.

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QTextBrowser>
#include <QTextDocument>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "core/model/examples.h"
#include "shell_test_support.h"
#include "ui/shell/app.h"
#include "ui/shell/legal.h"
#include "ui/shell/main_window.h"
#include "ui/shell/user_guide.h"
#include "core/common/release_channel.h"

namespace corvale::shell {
namespace {

using testing::when_modal;

// Closes the first main window shown, recording its project's title.
void close_main_window_when_shown(std::string* title) {
    // The callback runs from inside the event loop that run() enters, so this must be called
    // before run(), and the string behind `title` must outlive that call. The title is copied out
    // before close(), while the window and its document are still there to read.
    testing::when_main_window_shown([title](MainWindow* window) {
        *title = window->document()->project().title;
        window->close();
    });
}

// Starts the program inside the test process with a C-style argument list, the program name first:
// run({second}) passes an argc of 2. `storage` owns the bytes that argv points into, so it has to
// live until run_app returns.
int run(const QStringList& args) {
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    storage.push_back("corvale-studio");
    for (const QString& a : args) storage.push_back(a.toLocal8Bit());
    // Pointers are collected only once storage is complete, so no later push_back can disturb the
    // arrays they came from.
    for (QByteArray& s : storage) argv.push_back(s.data());
    return run_app(static_cast<int>(argv.size()), argv.data());
}

// Acceptance is stored outside the test object, so it is cleared on both sides: before, so that
// each test begins as a first run, and after, so that nothing accepted here carries over into
// later tests.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override { reset_disclaimer_acceptance(); }
    void TearDown() override { reset_disclaimer_acceptance(); }
};

// Runs the built executable as a separate process. The file named on its command line does not
// exist, and the exit code must be 0 all the same.
TEST_F(StartUp, TheSmokeTestOfTheRealProgramExitsCleanlyAndWritesNoSettings) {
    QTemporaryDir config;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps user settings below XDG_CONFIG_HOME on Linux. Pointing it at an empty temporary
    // directory keeps the developer's own settings out of the run and lets the last check see
    // anything the program wrote.
    env.insert("XDG_CONFIG_HOME", config.path());
    program.setProcessEnvironment(env);
    program.start(CORVALE_DESKTOP_EXE, {"--smoke-test", "no-such-file.crvl"});
    ASSERT_TRUE(program.waitForFinished(60000));
    // Checked apart from the exit code, because QProcess gives a meaningful code only for a
    // process that did not crash.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(QDir(config.path()).isEmpty());
}

TEST_F(StartUp, DecliningTheDisclaimerEndsWithoutAWindowAndRecordsNothing) {
    QString title;
    // Armed before run(), which blocks while the dialog is open. A failing ASSERT in here leaves
    // only the lambda, not the whole test.
    when_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<DisclaimerDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        dialog->buttons()->button(QDialogButtonBox::Cancel)->click();  // "Quit"
    });
    EXPECT_EQ(run({}), 0);
    // `title` starts empty, so this check also proves that the dialog really appeared.
    EXPECT_EQ(title, QString::fromStdString(APP_FULL_NAME()) + " - Important: read before use");
    EXPECT_FALSE(disclaimer_accepted());
}

TEST_F(StartUp, AcceptingOpensTheFirstExistingFileAndTheAcceptanceIsKept) {
    QTemporaryDir dir;
    const QString first = dir.filePath("first.crvl");
    const QString second = dir.filePath("second.crvl");
    examples::make_rankine_sample().save(first.toStdString());
    examples::make_refrigeration_sample().save(second.toStdString());
    // The box is ticked before the click, because Agree is disabled until then and click() does
    // nothing on a disabled button.
    when_modal([](QWidget* modal) {
        auto* dialog = qobject_cast<DisclaimerDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->check_box()->setChecked(true);
        dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    std::string title;
    close_main_window_when_shown(&title);
    // The unknown option and the missing file are passed over without an error, and of the two
    // files that exist the first one is opened.
    EXPECT_EQ(run({"--unknown-option", dir.filePath("missing.crvl"), first, second}), 0);
    EXPECT_EQ(title, examples::make_rankine_sample().title);
    EXPECT_TRUE(disclaimer_accepted());

    // Accepted once: the next start shows no dialog (a dialog would block here).
    close_main_window_when_shown(&title);
    EXPECT_EQ(run({second}), 0);
    EXPECT_EQ(title, examples::make_refrigeration_sample().title);
}

TEST(Disclaimer, AgreeFollowsTheCheckBoxAndTheInformationalFormOnlyCloses) {
    DisclaimerDialog ask(nullptr, true);
    QPushButton* agree = ask.buttons()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(agree->text(), "Agree and continue");
    EXPECT_EQ(ask.buttons()->button(QDialogButtonBox::Cancel)->text(), "Quit");
    EXPECT_FALSE(agree->isEnabled());
    // Both directions are tried, so that a button which is enabled once and then stays enabled
    // would fail.
    ask.check_box()->setChecked(true);
    EXPECT_TRUE(agree->isEnabled());
    ask.check_box()->setChecked(false);
    EXPECT_FALSE(agree->isEnabled());

    DisclaimerDialog info(nullptr, false);
    EXPECT_EQ(info.windowTitle(), "Disclaimer");
    // The informational form has no check box at all, so callers must expect a null pointer from
    // check_box() there.
    EXPECT_EQ(info.check_box(), nullptr);
    EXPECT_EQ(info.buttons()->buttons().size(), 1);
    bool shows_text = false;
    for (QLabel* label : info.findChildren<QLabel*>())
        shows_text = shows_text || label->text() == disclaimer_text();
    EXPECT_TRUE(shows_text);
    // Four blank lines separate five paragraphs; joining or splitting paragraphs of the text
    // changes this count.
    EXPECT_EQ(disclaimer_text().count("\n\n"), 4);
}

// The text a reader sees of a label's Markdown.
QString rendered(const QString& markdown) {
    // Parses the Markdown and returns the text without its marks, so "**a**" comes back as "a".
    // Marks that survive were not understood as Markdown.
    QTextDocument document;
    document.setMarkdown(markdown);
    return document.toPlainText();
}

TEST(LegalDocuments, EachShipsWithTheProgramRenderedAndAMissingOneNamesItsPath) {
    for (const char* name : {"TERMS_OF_SERVICE", "PRIVACY_POLICY", "REFUND_POLICY", "THIRD_PARTY_NOTICES"}) {
        QFile file(legal_document_path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QString text = QString::fromUtf8(file.readAll());
        QString shown;
        Qt::TextFormat format = Qt::PlainText;
        // Armed anew for each document. The dialog may hold several labels, so the one with the
        // longest text is taken as the document, and its format is recorded with it.
        when_modal([&](QWidget* modal) {
            for (QLabel* label : modal->findChildren<QLabel*>())
                if (label->text().size() > shown.size()) {
                    shown = label->text();
                    format = label->textFormat();
                }
            static_cast<QDialog*>(modal)->reject();
        });
        show_legal_document(nullptr, name, "Legal");
        // The label holds the Markdown source exactly as the file has it; turning it into headings
        // is left to the label's text format.
        EXPECT_EQ(shown, text) << name;
        // Rendered: headings and emphasis, not their # and * marks.
        EXPECT_EQ(format, Qt::MarkdownText) << name;
        // Makes sure that the source does contain a heading mark, without which the next check
        // would pass for a text that has no headings.
        EXPECT_TRUE(text.contains("# ")) << name;
        EXPECT_FALSE(rendered(text).contains('#')) << name;
        EXPECT_FALSE(rendered(text).contains("**")) << name;
    }

    QString message;
    // With no file to show, a message box takes the place of the document dialog. Its text
    // combines the caller's title, "Warranty", with the path built from the document name.
    when_modal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        message = box->text();
        box->accept();
    });
    show_legal_document(nullptr, "NO_SUCH_DOCUMENT", "Warranty");
    EXPECT_EQ(message, "The Warranty document could not be found at:\n" + legal_document_path("NO_SUCH_DOCUMENT") +
                           "\n\nSee the legal/ folder of the Corvale Studio distribution.");
}

TEST(LegalDocuments, TheNoticesAndTheAboutBoxNameEveryComponentWithItsLicence) {
    QFile file(legal_document_path("THIRD_PARTY_NOTICES"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString notices = rendered(QString::fromUtf8(file.readAll()));
    const QString about = rendered(about_text("Corvale Studio", "1.2.3"));
    EXPECT_TRUE(about.startsWith("Corvale Studio 1.2.3")) << about.toStdString();
    // Looks at the unrendered text, so the about text may not use Markdown headings at all.
    EXPECT_FALSE(about_text("Corvale Studio", "1.2.3").contains('#'));
    // Both strings of a pair are searched for literally and with case, so a change of spelling in
    // the notices or the about text must be repeated here.
    const std::vector<std::pair<const char*, const char*>> components{
        {"CoolProp", "MIT"},        {"IF97", "MIT"},        {"RapidJSON", "MIT"},
        {"miniz", "MIT"},           {"msgpack-c", "BSL-1.0"}, {"Boost.Math", "BSL-1.0"},
        {"Eigen", "MPL-2.0"},       {"nlohmann-json", "MIT"}, {"Ceres Solver", "BSD-3-Clause"},
        {"SuiteSparse", "LGPL-2.1+"}, {"Qt 6", "LGPL-3.0"},  {"GoogleTest", "BSD-3-Clause"},
    };
    for (const auto& [component, licence] : components) {
        for (const QString& text : {notices, about}) {
            const auto at = text.indexOf(component);
            // Stops here when the name is absent: indexOf gives -1, and the licence would then be
            // looked for in unrelated text.
            ASSERT_GE(at, 0) << component;
            // The licence is named with the component (its line, or its table row).
            const QString entry = text.mid(at).section('\n', 0, 2);
            // `entry` is three lines, starting at the first mention of the component. Rendered as
            // plain text, a table puts its cells on separate lines, so the licence may stand a
            // line or two below the name.
            EXPECT_TRUE(entry.contains(licence)) << component << ": " << entry.toStdString();
        }
    }
    EXPECT_TRUE(about.contains("test")) << "GoogleTest is only for testing";
}

TEST(LegalDocuments, TheAboutBoxAndTheLegalMenuShowTheNotices) {
    MainWindow window;
    QString text;
    Qt::TextFormat format = Qt::PlainText;
    when_modal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        text = box->text();
        format = box->textFormat();
        box->accept();
    });
    // trigger() returns only after the callback has accepted the box, so the captured values are
    // ready for the checks below.
    window.actions().about->trigger();
    EXPECT_EQ(format, Qt::MarkdownText);
    EXPECT_TRUE(text.contains("Qt 6 (LGPL-3.0)")) << text.toStdString();

    QString title;
    // Each callback serves one dialog, so the second menu action needs its own.
    when_modal([&](QWidget* modal) {
        title = modal->windowTitle();
        static_cast<QDialog*>(modal)->reject();
    });
    window.actions().notices->trigger();
    EXPECT_EQ(title, "Third-Party Notices");
}

TEST(UserGuide, HelpOpensTheUserSectionsOfTheReadmeInsideTheProgram) {
    const QString guide = user_guide_text();
    // The guide is a selection from the readme: sections for users must be present, while set-up,
    // development notes and images must be absent.
    for (const char* section : {"## The desktop program", "## Command-line tool", "## Solver limits"})
        EXPECT_TRUE(guide.contains(section)) << section;
    for (const char* left_out : {"## Set-up on a fresh Debian", "## Adding a component kind", "![", "docs/images",
                                 "Four devices dropped"})
        EXPECT_FALSE(guide.contains(left_out)) << left_out;

    MainWindow window;
    EXPECT_EQ(window.actions().user_guide->shortcut(), QKeySequence(QKeySequence::HelpContents));
    QString title, shown;
    when_modal([&](QWidget* modal) {
        title = modal->windowTitle();
        // The browser is found by its object name. Were it renamed, `shown` would stay empty and
        // the last check would fail.
        if (auto* text = modal->findChild<QTextBrowser*>("user_guide")) shown = text->toPlainText();
        static_cast<QDialog*>(modal)->reject();
    });
    window.actions().user_guide->trigger();
    EXPECT_EQ(title, "User Guide");
    // Searched without "##", since toPlainText gives the rendered heading. Only the first 200
    // characters are printed on failure.
    EXPECT_TRUE(shown.contains("Command-line tool")) << shown.left(200).toStdString();
}

}  // namespace
}  // namespace corvale::shell
