// The theme self-test's measurements: the contrast ratio, the palette checks
// under a simulated dark and light desktop, the rendered-text check, and the
// order of the self-test options on the real program's command line.

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "core/common/release_channel.h"
#include "core/model/value.h"
#include "core/properties/coolprop_backend.h"
#include "shell_test_support.h"
#include "ui/shell/theme_diagnostics.h"
#include "ui/theme/theme.h"

#include <unistd.h>

namespace corvale::shell {
namespace {

// Restores the application's palette and style sheet after a test that
// simulates a desktop.
class ThemeDiagnostics : public ::testing::Test {
protected:
    // Style sheets belong to QApplication, while instance() returns the base type, hence the cast.
    // A fatal failure here makes the test framework skip the test body.
    void SetUp() override {
        app_ = qobject_cast<QApplication*>(QCoreApplication::instance());
        ASSERT_NE(app_, nullptr);
        palette_ = QApplication::palette();
        sheet_ = app_->styleSheet();
    }
    // Palette and style sheet belong to the whole process, so a simulated desktop would otherwise
    // carry over into later tests. This also runs after a failed assertion.
    void TearDown() override {
        app_->setStyleSheet(sheet_);
        QApplication::setPalette(palette_);
    }
    QApplication* app_ = nullptr;
    QPalette palette_;
    QString sheet_;
};

// Keeps the order of the checks, so comparing with a list pins both which checks failed and their
// sequence. An empty result means that none failed.
std::vector<std::string> failed_names(const std::vector<Value>& checks) {
    std::vector<std::string> names;
    for (const Value& c : checks)
        if (!c["ok"].get<bool>()) names.push_back(c["name"].get<std::string>());
    return names;
}

TEST(ContrastRatio, MatchesTheWcagFigures) {
    struct Case {
        const char* a;
        const char* b;
        double ratio;
    };
    for (const Case& c : {Case{"#000000", "#ffffff", 21.0}, Case{"#ffffff", "#ffffff", 1.0},
                          Case{"#777777", "#ffffff", 4.478}, Case{"#5a6b76", "#f0f2f4", 4.925},
                          Case{"#ffffff", "#1261a0", 6.475}}) {
        EXPECT_NEAR(contrast_ratio(QColor(c.a), QColor(c.b)), c.ratio, 0.001) << c.a << " on " << c.b;
        // Swapping text and background must not change the ratio, since the lighter colour always
        // goes on top of the fraction.
        EXPECT_DOUBLE_EQ(contrast_ratio(QColor(c.a), QColor(c.b)), contrast_ratio(QColor(c.b), QColor(c.a)));
    }
}

TEST_F(ThemeDiagnostics, TheThemeKeepsEveryPairReadableOnADarkAndALightDesktop) {
    for (const bool dark : {true, false}) {
        seed_system_palette(*app_, dark);
        // In the second pass the theme was already applied by the first, so this shows that
        // seeding starts again without a style sheet.
        EXPECT_TRUE(app_->styleSheet().isEmpty());
        // Proves that the simulated desktop really took effect before the theme is applied.
        // Without it the dark pass could succeed without having tested anything dark.
        EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::Base),
                  QColor(dark ? "#202020" : "#ffffff"));
        apply_app_theme(*app_);
        const QString mode = dark ? "dark" : "light";
        const std::vector<Value> checks = palette_checks(QApplication::palette(), mode);
        // Three colour groups with six roles each make 18, listed group by group. Index 13 used
        // below is 2 * 6 + 1, the second role, Text, of the third group, Disabled. Adding or
        // moving a role shifts these indices.
        ASSERT_EQ(checks.size(), 18u);
        EXPECT_EQ(checks.front()["name"], (mode + "/Active/WindowText").toStdString());
        EXPECT_EQ(checks.back()["name"], (mode + "/Disabled/PlaceholderText").toStdString());
        EXPECT_TRUE(failed_names(checks).empty()) << mode.toStdString();
        // The lowest pair is disabled text on the disabled base.
        EXPECT_DOUBLE_EQ(checks[13]["contrast"].get<double>(), 4.925);
    }
}

TEST_F(ThemeDiagnostics, ARoleTheThemeLeftToTheDarkDesktopFails) {
    seed_system_palette(*app_, true);
    // The faulty palette is a local copy handed straight to the check. The application keeps the
    // dark desktop's palette, from which the Text colours are taken.
    QPalette palette = light_palette();
    // As if the theme did not set Text: the dark desktop's white stays on white.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Text, QApplication::palette().color(group, QPalette::Text));
    const std::vector<Value> checks = palette_checks(palette, "dark");
    // Exactly these three fail, so the other fifteen pairs must still pass. One forgotten role is
    // reported in each group and nowhere else.
    EXPECT_EQ(failed_names(checks),
              (std::vector<std::string>{"dark/Active/Text", "dark/Inactive/Text", "dark/Disabled/Text"}));
    EXPECT_DOUBLE_EQ(checks[1]["contrast"].get<double>(), 1.0);
}

TEST_F(ThemeDiagnostics, RenderedTextNeedsPixelsAsWellAsColours) {
    apply_app_theme(*app_);
    QLabel words("Check this model before continuing.");
    // Same theme and same size as the other label, so the missing text is the only difference
    // between the two checks.
    QLabel empty;
    // The labels are never shown or put in a layout, so they are given a size by hand before they
    // are rendered.
    words.resize(300, 30);
    empty.resize(300, 30);
    const Value with_text = render_check(&words, "words");
    const Value without_text = render_check(&empty, "empty");
    EXPECT_TRUE(with_text["ok"].get<bool>()) << with_text.dump();
    EXPECT_TRUE(with_text["text_pixels_present"].get<bool>());
    EXPECT_FALSE(without_text["ok"].get<bool>()) << without_text.dump();
    EXPECT_FALSE(without_text["text_pixels_present"].get<bool>());
    EXPECT_GE(without_text["contrast"].get<double>(), CONTRAST_THRESHOLD);  // the colours alone pass
}

TEST(SelftestOptions, PackagingSelftestComesBeforeTheSmokeTestAndAProjectFile) {
    QTemporaryDir dir;
    // Temporary files and settings are sent to two fresh folders. What the program writes can then
    // be listed exactly, and the user's own settings stay out of the test.
    const QString tmp = dir.filePath("tmp");
    const QString config = dir.filePath("config");
    QDir().mkpath(tmp);
    QDir().mkpath(config);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", tmp);
    env.insert("XDG_CONFIG_HOME", config);
    program.setProcessEnvironment(env);
    // The packaging option is put last on purpose: it has to win over the smoke test and over the
    // file argument before it. The program's own path serves as that file.
    program.start(CORVALE_DESKTOP_EXE, {"--smoke-test", CORVALE_DESKTOP_EXE, "--packaging-selftest"});
    // This is also false when the program could not be started, so the exit code and output below
    // belong to a real run.
    ASSERT_TRUE(program.waitForFinished(60000));
    // The self-test can succeed only where CoolProp is built in. Without it, exit code 1 is the
    // expected outcome, not a test failure.
    EXPECT_EQ(program.exitCode(), coolprop_available() ? 0 : 1);
    const QByteArray out = program.readAllStandardOutput();
    // A single newline means one line of output, so another mode that also printed something would
    // be noticed here.
    EXPECT_EQ(out.count('\n'), 1);
    const Value line = Value::parse(out.toStdString());
    EXPECT_EQ(line["frozen"], false);  // the build tree's program
    EXPECT_EQ(line["reference_case"], "T1 ideal Rankine");
    // The report lies in a folder private to this user, and only there.
    const QString own = QString("CorvaleStudio-selftest-%1").arg(::geteuid());
    EXPECT_TRUE(QDir(tmp).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(QDir(QDir(tmp).filePath(own)).entryList(QDir::Files),
              QStringList{QString::fromStdString("CorvaleStudio-" + CHANNEL() + "-packaging-selftest.json")});
    // Masks out the read and write bits for group and others, which must all be clear. Mode 0700
    // passes, while 0750 fails on the group's read bit.
    EXPECT_EQ(QFileInfo(QDir(tmp).filePath(own)).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                                   QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions{});
    EXPECT_TRUE(QDir(config).isEmpty());
}

}  // namespace
}  // namespace corvale::shell
