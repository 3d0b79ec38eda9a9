/*
 * Renders the main screens under a simulated dark and then a simulated light desktop and turns
 * colour contrast into pass or fail records. run_theme_selftest prepares a private folder and
 * redirected settings, then has one ThemeRun walk through the screens once per mode. ThemeRun
 * collects checks and screenshot names in public lists, so what was gathered before an exception
 * still reaches the report. Palette checks compare colour pairs only, while render checks also
 * look for readable pixels in the drawn widget. The exit code comes from the report after the
 * attempt to write it to disk.
 */
#include "ui/shell/theme_diagnostics.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QBuffer>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/common/errors.h"
#include "core/common/release_channel.h"
#include "core/common/version.h"
#include "core/diagnostics/self_test_report.h"
#include "core/model/examples.h"
#include "core/model/project_file.h"
#include "core/plotting/plot_curves.h"
#include "core/solver/network_solver.h"
#include "ui/shell/legal.h"
#include "ui/shell/main_window.h"
#include "ui/shell/project_panel.h"
#include "ui/shell/results_dialog.h"
#include "ui/shell/sweep_dialog.h"
#include "ui/theme/theme.h"

namespace corvale::shell {

namespace {

// A step of the self-test that could not be carried out.
class ThemeSelftestError : public CorvaleError {
public:
    using CorvaleError::CorvaleError;
};

// Turns an sRGB channel from 0 to 1 into linear light, using the straight segment near black and
// the power curve above it. For "#202020" a channel is 32/255 = 0.1255, which gives about 0.0144.
double linearised(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The weights add up to 1, so black gives 0 and white gives 1, the range contrast_ratio relies on.
double luminance(const QColor& c) {
    return 0.2126 * linearised(c.redF()) + 0.7152 * linearised(c.greenF()) + 0.0722 * linearised(c.blueF());
}

// For the reported number only. The pass decision uses the unrounded ratio, so 4.4996 is reported
// as 4.5 and still fails.
double rounded3(double v) { return std::round(v * 1000.0) / 1000.0; }

// The shape every check shares. run_theme_selftest reads "ok" as a bool from each entry, so a new
// kind of check must set it too.
Value check(const QString& name, bool ok) {
    Value c = Value::object();
    c["name"] = name.toStdString();
    c["ok"] = ok;
    return c;
}

// The threshold itself passes: a ratio of exactly 4.5 is ok.
Value contrast_check(const QString& name, double ratio) {
    Value c = check(name, ratio >= CONTRAST_THRESHOLD);
    c["contrast"] = rounded3(ratio);
    return c;
}

const char* group_name(QPalette::ColorGroup group) {
    switch (group) {
        case QPalette::Active: return "Active";
        case QPalette::Inactive: return "Inactive";
        default: return "Disabled";
    }
}

// Part of the check's name in the report. A foreground role added to the pairs in palette_checks
// needs a case here, or its checks are all named "Other".
const char* role_name(QPalette::ColorRole role) {
    switch (role) {
        case QPalette::WindowText: return "WindowText";
        case QPalette::Text: return "Text";
        case QPalette::ButtonText: return "ButtonText";
        case QPalette::HighlightedText: return "HighlightedText";
        case QPalette::ToolTipText: return "ToolTipText";
        case QPalette::PlaceholderText: return "PlaceholderText";
        default: return "Other";
    }
}

// Hands the widget back so that the call can stand inside an expression. A missing widget throws,
// which ends the whole run instead of failing one check.
template <typename T>
T* require(T* widget, const char* what) {
    if (widget == nullptr) throw ThemeSelftestError(std::string("The ") + what + " could not be found.");
    return widget;
}

// Searches all descendants and returns the first label whose text matches. The labels are found by
// their wording, so changing a text on screen means changing the matching condition in
// capture_screens as well.
QLabel* label_where(QWidget* parent, const std::function<bool(const QString&)>& matches, const char* what) {
    for (QLabel* label : parent->findChildren<QLabel*>())
        if (matches(label->text())) return label;
    throw ThemeSelftestError(std::string("The ") + what + " could not be found.");
}

// Handling one event can post others, such as a layout request after a resize, so the queue is
// worked through more than once before a widget is grabbed. Deferred deletions are not covered
// here; close_remembered sends those itself.
void process_events() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// One run of both modes: the output folder, the checks and screenshots so far
// and the widgets to close after each mode.
class ThemeRun {
public:
    ThemeRun(QApplication& app, QDir folder) : app_(app), folder_(std::move(folder)) {}

    std::vector<Value> checks;
    std::vector<std::string> screenshots;

    // Sets mode_ first because every check name and file name starts with it. The widgets are
    // closed on success and on failure alike, and the exception then travels on to
    // run_theme_selftest.
    void capture_theme(bool dark) {
        mode_ = dark ? "dark" : "light";
        try {
            capture_screens(dark);
        } catch (...) {
            close_remembered();
            throw;
        }
        close_remembered();
    }

private:
    void add(Value c) { checks.push_back(std::move(c)); }
    void add_all(std::vector<Value> cs) {
        for (Value& c : cs) checks.push_back(std::move(c));
    }
    QString named(const QString& rest) const { return mode_ + "/" + rest; }

    // The same dialog is captured several times, the results dialog four times per mode, so a
    // widget already listed is not added again.
    void remember(QWidget* widget) {
        for (const QPointer<QWidget>& w : remembered_)
            if (w == widget) return;
        remembered_.emplace_back(widget);
    }

    // Registers the widget before anything can throw, so that it is closed and deleted even if its
    // rendering fails.
    void capture(QWidget* widget, const QString& name, QSize size) {
        remember(widget);
        // Must be set before show(): the widget then goes through its normal polishing and layout
        // without a window appearing on the desktop.
        widget->setAttribute(Qt::WA_DontShowOnScreen, true);
        widget->resize(size);
        widget->show();
        process_events();
        const QImage image = widget->grab().toImage();
        const QString file = mode_ + "-" + name + ".png";
        // The PNG is encoded in memory because the file itself is written by write_private_file,
        // not by QImage. The name joins the list only after that call has returned.
        QByteArray png;
        QBuffer buffer(&png);
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            throw ThemeSelftestError("Could not save theme render");
        diagnostics::write_private_file(QFile::encodeName(folder_.filePath(file)).toStdString(),
                                        std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
        screenshots.push_back(file.toStdString());
    }

    // Goes backwards so that the dialogs whose parent is the main window are closed before the
    // window itself. An entry whose widget is already gone reads as null and is skipped.
    void close_remembered() {
        for (auto it = remembered_.rbegin(); it != remembered_.rend(); ++it) {
            if (QWidget* w = it->data()) {
                w->close();
                w->deleteLater();
            }
        }
        remembered_.clear();
        // deleteLater only posts an event, and processEvents does not carry out such deletions.
        // Sending them here removes the widgets of one mode before the next mode changes the
        // palette.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        process_events();
    }

    // The order matters: the theme is in place before any widget is created, and the main window
    // supplies the document and the parent for the later dialogs. Each widget is captured before
    // it is measured, so it has been shown and laid out by then.
    void capture_screens(bool dark) {
        // 1. The simulated desktop, then the theme on top of it.
        seed_system_palette(app_, dark);
        // Comes after the seeding, which clears the style sheet and replaces the palette; the
        // other way round the theme would be wiped out.
        apply_app_theme(app_);
        add_all(palette_checks(QApplication::palette(), mode_));

        // 2. The first-run disclaimer.
        auto* disclaimer = new DisclaimerDialog(nullptr, true);
        // The dialog has no parent, so the list kept by capture is what gets it deleted at the end
        // of the mode.
        capture(disclaimer, "disclaimer", {760, 560});
        QPushButton* agree = require(disclaimer->buttons()->button(QDialogButtonBox::Ok), "agree button");
        QPushButton* quit = require(disclaimer->buttons()->button(QDialogButtonBox::Cancel), "quit button");
        QCheckBox* box = require(disclaimer->check_box(), "acknowledgment check box");
        add(render_check(label_where(disclaimer, [](const QString& t) { return t.startsWith("Use Corvale Studio"); },
                                     "disclaimer heading"),
                         named("disclaimer/heading")));
        add(render_check(label_where(disclaimer, [](const QString& t) { return t == disclaimer_text(); },
                                     "disclaimer text"),
                         named("disclaimer/body")));
        add(render_check(box, named("disclaimer/checkbox")));
        add(render_check(quit, named("disclaimer/quit")));
        // The disabled look and the closed gate have to be checked before the box is ticked, since
        // ticking it is expected to enable the button.
        add(render_check(agree, named("disclaimer/agree-disabled")));
        add(check(named("acceptance-gate"), !agree->isEnabled()));
        // Only the box is ticked and neither button is clicked, so the run exercises the gate
        // without accepting the disclaimer.
        box->setChecked(true);
        process_events();
        add(render_check(agree, named("disclaimer/agree-enabled")));
        add(check(named("acceptance-checkbox"), agree->isEnabled()));
        disclaimer->hide();

        // 3. The main window on the Rankine sample.
        auto* window = new MainWindow(examples::make_rankine_sample());
        capture(window, "main-window", {1400, 900});
        add(render_check(require(window->project_panel(), "project panel")->title_edit(), named("project-title")));

        // 4. The sweep dialog.
        auto* sweep = new SweepDialog(window->document(), window);
        capture(sweep, "sweep", {1200, 760});
        // No sweep is started, so the label and the button are measured as they look when the
        // dialog opens.
        add(render_check(sweep->status_label(), named("sweep-status")));
        add(render_check(sweep->run_button(), named("sweep-button")));
        add_all(palette_checks(sweep->start_box()->palette(), named("sweep-input")));
        sweep->hide();

        // 5. The reference solve.
        const Project& project = window->document()->project();
        // Solved here directly, because the curves and the results dialog both need a finished
        // result. A failed solve throws and so also skips a mode still to come.
        const SolveResult result = NetworkSolver(project).solve();
        if (!result.success) throw ThemeSelftestError("Reference example did not solve");

        // 6. The results dialog on the P-h diagram.
        auto* results = new ResultsDialog(window, build_curves(project, result, "Ph"), "Ph", result, project,
                                          project.components);
        capture(results, "results", {1340, 800});
        // The cast gives null when the current page is not a table, and the selection steps below
        // need one.
        auto* table = qobject_cast<QTableWidget*>(results->tabs()->currentWidget());
        if (table == nullptr) throw ThemeSelftestError("Visible results table is missing");
        table->selectRow(0);
        // Focus is given and events are handled before the second capture, so that it shows the
        // selected row in its focused state.
        table->setFocus();
        process_events();
        add(check(named("results-visible-selection"), !table->selectedItems().isEmpty()));
        capture(results, "results-selected", {1340, 800});
        add_all(palette_checks(table->palette(), named("results-table")));
        // Uses the same dialog again, so only the page differs between these captures; in dark
        // mode the files are "dark-results-tab-1.png" and "dark-results-tab-2.png".
        for (int tab : {1, 2}) {
            results->tabs()->setCurrentIndex(tab);
            capture(results, "results-tab-" + QString::number(tab), {1340, 800});
        }
        results->hide();

        // 7. A warning message box.
        auto* message = new QMessageBox(QMessageBox::Warning, "Example warning", "Check this model before continuing.",
                                        QMessageBox::Ok, window);
        // capture uses show(), not exec(), so the message box does not wait for an answer that
        // nobody would give.
        capture(message, "message", {460, 170});
        add(render_check(label_where(message, [](const QString& t) { return t == "Check this model before continuing."; },
                                     "message text"),
                         named("message-text")));
    }

    QApplication& app_;
    QDir folder_;
    QString mode_;
    // Holds guarded pointers, because a widget may be deleted with its parent before its own turn
    // comes.
    std::vector<QPointer<QWidget>> remembered_;
};

}  // namespace

// The order of the arguments does not matter, as the lighter colour always goes on top. White on
// "#202020" gives (1 + 0.05) / (0.0144 + 0.05), about 16.3; two equal colours give 1.
double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    const double lighter = std::max(la, lb);
    const double darker = std::min(la, lb);
    return (lighter + 0.05) / (darker + 0.05);
}

// Starts from the current application palette, so roles not listed here, such as Highlight and
// HighlightedText, keep their present colours.
void seed_system_palette(QApplication& app, bool dark) {
    app.setStyleSheet(QString());
    const QColor background(dark ? "#202020" : "#ffffff");
    const QColor text(dark ? "#ffffff" : "#172a35");
    QPalette palette = app.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::ToolTipBase})
            palette.setColor(group, role, background);
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                         QPalette::ToolTipText, QPalette::PlaceholderText})
            palette.setColor(group, role, text);
    }
    QApplication::setPalette(palette);
}

void ensure_render_font(QApplication& app) {
    // Font files are added only when the database is empty; otherwise the installed families are
    // used as they are.
    if (QFontDatabase::families().isEmpty()) {
        const QString windows = qEnvironmentVariable("WINDIR", "C:/Windows");
        for (const QString& file : {windows + "/Fonts/segoeui.ttf",
                                    QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")})
            if (QFileInfo(file).isFile()) QFontDatabase::addApplicationFont(file);
    }
    // Asked again, because the files added above may have brought in new families.
    const QStringList families = QFontDatabase::families();
    if (families.isEmpty()) throw InvalidValueError("No render font is available");
    // On Linux the first family in the database is whatever sorts first (often
    // a serif or symbol face), so DejaVu Sans, the face added above, comes
    // before it.
    QString family = families.first();
    for (const QString& preferred : {QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans")}) {
        if (families.contains(preferred)) {
            family = preferred;
            break;
        }
    }
    app.setFont(QFont(family, 9));
}

// Yields 18 checks, six pairs in each of three groups. It reads colours only and draws nothing, so
// it also covers states that no screenshot shows.
std::vector<Value> palette_checks(const QPalette& palette, const QString& prefix) {
    static const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window},       {QPalette::Text, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button},       {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ToolTipText, QPalette::ToolTipBase}, {QPalette::PlaceholderText, QPalette::Base},
    };
    std::vector<Value> checks;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto& [fg, bg] : pairs) {
            const QString name = prefix + "/" + group_name(group) + "/" + role_name(fg);
            checks.push_back(contrast_check(name, contrast_ratio(palette.color(group, fg), palette.color(group, bg))));
        }
    }
    return checks;
}

// The palette ratio alone cannot tell whether text was drawn: white on "#202020" reaches about
// 16.3, yet an empty label has no pixel that stands out and fails.
Value render_check(QWidget* widget, const QString& name) {
    if (widget == nullptr) throw ThemeSelftestError("The widget for " + name.toStdString() + " could not be found.");
    const QPalette& palette = widget->palette();
    const QColor foreground = palette.color(widget->foregroundRole());
    const QColor background = palette.color(widget->backgroundRole());
    const double ratio = contrast_ratio(foreground, background);
    // This format stores each pixel as one 32-bit value, which is what allows a scan line to be
    // read as an array of QRgb below.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int found = 0;
    // Both loops stop as soon as enough pixels are found, so the count says "enough" or "too few"
    // and is not a total.
    for (int y = 0; y < image.height() && found < TEXT_PIXELS_REQUIRED; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width() && found < TEXT_PIXELS_REQUIRED; ++x)
            if (contrast_ratio(QColor(row[x]), background) >= CONTRAST_THRESHOLD) ++found;
    }
    const bool pixels = found >= TEXT_PIXELS_REQUIRED;
    Value c = check(name, ratio >= CONTRAST_THRESHOLD && pixels);
    c["contrast"] = rounded3(ratio);
    c["text_pixels_present"] = pixels;
    return c;
}

// Exceptions from the folder setup, the screens and the report file are turned into a failed
// report, so the caller still gets a printed line and exit code 1.
int run_theme_selftest(QApplication& app) {
    const std::string channel = CHANNEL();
    // Reports and screenshots go to a folder private to this user (see
    // diagnostics::private_report_folder); one that is not is refused below.
    const std::string folder_name = "CorvaleStudio-" + channel + "-theme-selftest";
    QString folder_path = QDir(QFile::decodeName(QByteArray::fromStdString(
                                   (diagnostics::temporary_folder() / ("CorvaleStudio-selftest")).string())))
                              .filePath(QString::fromStdString(folder_name));
    // Keeps the reason why the private folder was refused. The error is raised again inside the
    // later try blocks, so nothing is written to the fallback path and the report is still
    // printed.
    std::string folder_failure;
    try {
        folder_path = QFile::decodeName(QByteArray::fromStdString(
            diagnostics::private_subfolder(diagnostics::private_report_folder(), folder_name).string()));
    } catch (const std::exception& e) {
        folder_failure = e.what();
    }

    // The run never touches the user's settings or application data.
    QStandardPaths::setTestModeEnabled(true);
    // Lives until the function returns and then deletes its folder, so it must stay in this scope
    // while settings may still be read.
    QTemporaryDir settings_dir;
    bool isolated = settings_dir.isValid();
    if (isolated) {
        // setPath affects only QSettings objects created afterwards, so this has to happen before
        // the first screen is built.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());
    }

    // Every field gets a value up front and "ok" starts as false, so a run that stops early still
    // leaves a complete report that counts as failed.
    Value report = Value::object();
    try {
        report["version"] = get_version();
    } catch (...) {
        report["version"] = nullptr;
    }
    report["channel"] = channel;
    report["frozen"] = IS_PACKAGED_BUILD();
    report["qt_platform"] = QGuiApplication::platformName().toStdString();
    report["network_used"] = false;
    report["settings_isolated"] = isolated;
    report["legal_acceptance_written"] = false;
    report["checks"] = Value::array();
    report["screenshots"] = Value::array();
    report["ok"] = false;

    // The run changes the font and the cursor's flash time for the whole application; both are put
    // back below whether it succeeds or throws.
    const QFont font = QApplication::font();
    const int flash_time = QApplication::cursorFlashTime();
    std::string error_type;
    ThemeRun run(app, QDir(folder_path));
    try {
        if (!folder_failure.empty()) throw FileError(folder_failure);
        if (!isolated) throw FileError("No temporary settings folder could be created.");
        ensure_render_font(app);
        // Stops the text cursor from blinking, so a screenshot does not depend on the moment it
        // was taken.
        QApplication::setCursorFlashTime(0);
        run.capture_theme(true);
        run.capture_theme(false);
    } catch (const std::exception& e) {
        // The report receives only the kind of failure; the message itself goes to stderr.
        error_type = diagnostics::failure_type_name(e);
        std::fprintf(stderr, "Theme self-test: %s\n", e.what());
    } catch (...) {
        error_type = diagnostics::failure_type_name(std::current_exception());
    }
    QApplication::setFont(font);
    QApplication::setCursorFlashTime(flash_time);

    for (Value& c : run.checks) report["checks"].push_back(std::move(c));
    for (const std::string& s : run.screenshots) report["screenshots"].push_back(s);
    // A run without any check must not pass, although the loop below would find nothing wrong with
    // an empty list.
    bool ok = error_type.empty() && !report["checks"].empty();
    for (const Value& c : report["checks"]) ok = ok && c["ok"].get<bool>();
    // Read after both modes have run: if the acceptance turns out to be recorded, the test fails
    // even when every check passed.
    const bool acceptance_written = disclaimer_accepted();
    report["legal_acceptance_written"] = acceptance_written;
    report["ok"] = ok && !acceptance_written;
    if (!error_type.empty()) report["error_type"] = error_type;

    try {
        if (!folder_failure.empty()) throw FileError(folder_failure);
        diagnostics::write_report_file(report, QFile::encodeName(QDir(folder_path).filePath("result.json")).toStdString());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Theme self-test: the report could not be written: %s\n", e.what());
        report["ok"] = false;
        // Keeps the error type of the run if there is one, so that a failed write does not hide
        // the first cause.
        if (!report.contains("error_type")) report["error_type"] = diagnostics::failure_type_name(e);
    }
    const int code = report["ok"].get<bool>() ? 0 : 1;
    // Printed even when result.json could not be written, and by then it includes that failure.
    const std::string line = dump_json_line(report);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    return code;
}

}  // namespace corvale::shell
