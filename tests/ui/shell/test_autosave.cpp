// Autosave and recovery: the snapshot files and their exact form, silent
// failures that keep the previous snapshot, the start-up offer for every
// kind of left-over file, clean save and clean close, several instances at
// once, and a real crash of a process killed with SIGKILL.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <chrono>
#include <optional>

#include "core/common/version.h"
#include "core/model/examples.h"
#include "core/model/project_file.h"
#include "shell_test_support.h"
#include "ui/shell/app.h"
#include "ui/shell/autosave.h"
#include "ui/shell/legal.h"
#include "ui/shell/main_window.h"
#include "ui/shell/recovery_offer.h"
#include "ui/theme/identity.h"
#include "core/common/release_channel.h"

namespace corvale::shell {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString app_name() { return q(APP_FULL_NAME()); }

// A file that cannot be opened reads as empty, so a comparison with expected bytes fails rather
// than stopping the test.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever the file held. The function returns void because ASSERT_TRUE needs that; a
// failed open ends only this helper, and the caller goes on with the failure recorded.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Seconds since the epoch with microseconds in the fraction, the same unit as saved_at in the
// metadata, so the two can be compared directly.
double now_seconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1e6;
}

// Goes through the document's edit, which marks the window dirty and leaves one step on the undo
// stack. The first test below relies on that single step to get back to the saved state.
void rename_project(MainWindow& window, const std::string& title) {
    window.document()->edit("Rename project", Change::Settings, [&](Project& p) { p.title = title; });
    ASSERT_TRUE(window.is_dirty());
}

using testing::ModalScript;

// Metadata text as the program writes it.
QByteArray metadata(std::optional<QString> original_path, const QString& title, double saved_at) {
    // A project that was never saved has the JSON value null as its path, not an empty string.
    const Value path = original_path ? Value(original_path->toStdString()) : Value(nullptr);
    return QByteArray::fromStdString("{\"original_path\": " + dump_json(path) + ", \"title\": " +
                                     dump_json(Value(title.toStdString())) + ", \"saved_at\": " +
                                     dump_json(Value(saved_at)) + ", \"app_version\": \"0.6.10\"}");
}

// The sample with only its title changed, so a test can tell by the title which snapshot came
// back.
Project titled(const std::string& title) {
    Project p = examples::make_rankine_sample();
    p.title = title;
    return p;
}

// Gives each test an empty start: no recovery folder before it and none after it, with the
// disclaimer acceptance recorded for its duration. The tests share one process and one data
// folder, so files left by one would be offered in the next.
class Recovery : public ::testing::Test {
public:
    void SetUp() override {
        configure_app_identity(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        folder = default_recovery_directory();
        // Never the real user's folder: the test environment moved it.
        ASSERT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << folder.toStdString();
        // The folder itself goes, not just its contents, because the first test checks that a
        // clean window does not create it.
        QDir(folder).removeRecursively();
        record_disclaimer_accepted();
    }
    void TearDown() override {
        QDir(folder).removeRecursively();
        reset_disclaimer_acceptance();
    }
    QString at(const QString& name) const { return QDir(folder).filePath(name); }
    bool exists(const QString& name) const { return QFileInfo::exists(at(name)); }
    // A snapshot left by a run that ended without cleaning up.
    void leave_snapshot(const QString& base, const Project& project, const QByteArray& meta) {
        // SetUp removed the folder, so it is made again here. Only the project and its metadata
        // are written, without a lock file, as no running instance holds this snapshot.
        QDir().mkpath(folder);
        project.save(at(base + ".crvl").toStdString());
        write(at(base + ".meta.json"), meta);
    }

    QString folder;
    // Holds the ordinary project files of a test, apart from the recovery folder, so that saving
    // there cannot disturb the snapshots being checked.
    QTemporaryDir dir;
};

// Follows one window from clean to dirty, through two snapshots, back to clean by undo and dirty
// again, and checks the timer and the files at each step. The order matters: each check builds on
// the state the previous step left.
TEST_F(Recovery, ASnapshotIsTheProjectFileAndOneLineOfMetadataInTheirExactForm) {
    MainWindow window;
    AutosaveManager& autosave = *window.autosave();
    window.start_autosave();
    EXPECT_TRUE(autosave.is_active());
    EXPECT_EQ(autosave.timer()->interval(), 30000);
    EXPECT_FALSE(autosave.timer()->isActive()) << "a clean document needs no ticks";

    // A clean window writes nothing and never creates the folder.
    EXPECT_FALSE(autosave.maybe_autosave());
    EXPECT_FALSE(QFileInfo::exists(folder));

    // The path and the title below carry an umlaut, quotes, a check mark and a character beyond 16
    // bits, so that each kind of escaping in the metadata is exercised.
    const QString saved = dir.filePath("K\u00e4lte.crvl");
    ASSERT_TRUE(window.save_to(saved));
    rename_project(window, "K\u00e4ltemaschine \u2713 \"A\" \U0001F525");
    EXPECT_TRUE(autosave.timer()->isActive()) << "the first edit starts the ticks";
    // Clock readings on both sides of the write bracket the saved_at value, which cannot be known
    // exactly in advance.
    const double before = now_seconds();
    ASSERT_TRUE(autosave.maybe_autosave());
    const double after = now_seconds();
    EXPECT_EQ(window.statusBar()->currentMessage(), "Autosaved recovery snapshot.");

    EXPECT_EQ(autosave.recovery_file(), at("autosave.crvl"));
    // The snapshot must be the same text as a normal project file, so it can be loaded like one.
    EXPECT_EQ(read(at("autosave.crvl")).toStdString(), project_text(window.document()->project()));
    const QString meta = QString::fromUtf8(read(at("autosave.meta.json")));
    // The anchors and the fixed order of the keys make this a check of the whole file: an extra
    // key, another spacing or a trailing newline fails it. The time must have a fractional part.
    const QRegularExpression form(
        "^\\{\"original_path\": (\".*\"), \"title\": (\".*\"), \"saved_at\": ([0-9]+\\.[0-9]+), "
        "\"app_version\": \"([0-9]+\\.[0-9]+\\.[0-9]+)\"\\}$");
    const auto match = form.match(meta);
    ASSERT_TRUE(match.hasMatch()) << meta.toStdString();
    // The captured text still has its quotes and escapes, so it is compared with the path in its
    // JSON form rather than with the plain path.
    EXPECT_EQ(match.captured(1).toStdString(), dump_json(Value(saved.toStdString())));
    EXPECT_EQ(match.captured(2), "\"K\\u00e4ltemaschine \\u2713 \\\"A\\\" \\ud83d\\udd25\"");
    EXPECT_GE(match.captured(3).toDouble(), before - 1e-6);
    EXPECT_LE(match.captured(3).toDouble(), after + 1e-6);
    EXPECT_EQ(match.captured(4).toStdString(), get_version());
    // Reading the metadata back must undo the escapes and give the title the document holds.
    EXPECT_EQ(autosave.recovery_info().at("title"), window.document()->project().title);

    // Every tick of a dirty window writes again, changed or not.
    window.statusBar()->clearMessage();
    ASSERT_TRUE(autosave.maybe_autosave());
    EXPECT_EQ(window.statusBar()->currentMessage(), "Autosaved recovery snapshot.");

    // Undoing back to what is saved: the work is on disk, so the pair goes
    // and the ticks stop; the next edit starts them again.
    window.document()->undo_stack()->undo();
    ASSERT_FALSE(window.is_dirty());
    EXPECT_FALSE(autosave.has_recovery());
    EXPECT_FALSE(autosave.timer()->isActive());
    rename_project(window, "Again");
    EXPECT_TRUE(autosave.timer()->isActive());

    // The document is dirty again here, so the ticks end because of stop and not because the
    // window is clean.
    autosave.stop();
    EXPECT_FALSE(autosave.is_active());
    EXPECT_FALSE(autosave.timer()->isActive());
}

// Here the document is dirty before start is called, so start itself has to begin the ticks; the
// test above covers an edit made after start.
TEST_F(Recovery, TheTimerWritesADirtyWindow) {
    MainWindow window;
    // A second manager on the same document, with an interval of 0 so that it fires as soon as the
    // event loop runs, not after 30 seconds.
    AutosaveManager fast(window.document(), folder, 0);
    rename_project(window, "Ticked");
    QSignalSpy ticks(fast.timer(), &QTimer::timeout);
    fast.start();
    // Waiting runs the event loop, without which no timer fires. The 10 seconds are only an upper
    // limit.
    ASSERT_TRUE(ticks.wait(10000));
    EXPECT_TRUE(fast.has_recovery());
    EXPECT_EQ(fast.recovery_info().at("title"), "Ticked");
}

TEST_F(Recovery, AFailedWriteIsSilentAndLeavesThePreviousSnapshotAsItWas) {
    // A folder that cannot be created: every tick fails, nothing is shown.
    {
        // A plain file stands where the parent folder would have to be, so creating the folder
        // fails whatever rights the user running the tests has.
        write(dir.filePath("a-file"), "not a folder");
        MainWindow window;
        AutosaveManager blocked(window.document(), dir.filePath("a-file/recovery"));
        blocked.start();
        rename_project(window, "Blocked");
        window.statusBar()->clearMessage();
        // Both entry points report the failure by returning false: the one that first looks
        // whether there is anything to save, and the direct one.
        EXPECT_FALSE(blocked.maybe_autosave());
        EXPECT_FALSE(blocked.perform_autosave());
        EXPECT_FALSE(blocked.has_recovery());
        // The message was cleared just before, so an empty status bar shows that the failed
        // attempts wrote nothing there.
        EXPECT_EQ(window.statusBar()->currentMessage(), "");
    }
    // A project that cannot be written: the snapshot on disk stays byte for byte.
    MainWindow window;
    window.start_autosave();
    rename_project(window, "Good");
    // A good snapshot must exist first, or there would be nothing for the failed write to damage.
    ASSERT_TRUE(window.autosave()->perform_autosave());
    const QByteArray project_before = read(at("autosave.crvl"));
    const QByteArray meta_before = read(at("autosave.meta.json"));
    // The byte 0xff cannot occur in UTF-8, so the project fails while its text is being made, and
    // the old pair has to survive that.
    rename_project(window, "bad \xff text");  // not UTF-8: the writer refuses it
    window.statusBar()->clearMessage();
    EXPECT_FALSE(window.autosave()->maybe_autosave());
    EXPECT_EQ(window.statusBar()->currentMessage(), "");
    EXPECT_EQ(read(at("autosave.crvl")), project_before);
    EXPECT_EQ(read(at("autosave.meta.json")), meta_before);
    // Hidden files are counted too, so a temporary file left by the failed write would show up as
    // a fourth.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);  // the pair and the lock
}

// What start-up does with each kind of left-over file.
struct OfferCase {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Prepares the recovery folder before the window exists. `original` is the path the metadata
    // may name as the project's own file.
    std::function<void(Recovery&, const QString& original)> leave;
    // One act for each expected dialog, in the order they appear.
    std::vector<ModalScript::Act> answers;
    // The question shown, or empty when none may be asked.
    std::function<QString(const QString& original)> question;
    // Three meanings: no value, no failure box; an empty text, a box without further detail; any
    // other text must appear in the box's detail.
    std::optional<QString> failure_text;  // the "Recovery failed" box, if any
    // Without a value nothing is recovered, and the window must still show the clean default
    // project.
    std::optional<std::string> recovered_title;
    bool recovered_with_path = false;
    // True means each of the two files exists afterwards exactly if it did before; false means
    // both are gone.
    bool files_left = false;
};

// Lets a failing case be reported by its name instead of a dump of its bytes.
void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.name; }

// The fraction .25 is exact in binary, so multiplying by 1000 gives exactly 1765812345250
// milliseconds and the cast loses nothing.
constexpr double SAVED_AT = 1765812345.25;
// The time is formatted in the local zone, so the expected text follows the zone of the machine
// running the test.
QString at_saved_time() {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(SAVED_AT * 1000)).toString("yyyy-MM-dd HH:mm");
}
// `suffix` holds the note on when the work was autosaved and is empty when no usable time is
// known.
QString question(const QString& title, const QString& suffix) {
    return app_name() + " did not close normally last time.\n\nRecover your unsaved work from \"" + title + "\"" +
           suffix + "?";
}

class RecoveryOffer : public Recovery, public ::testing::WithParamInterface<OfferCase> {};

// Lays the files, makes the offer with scripted answers, starts autosave and only then checks the
// window and the folder, so the result includes what starting autosave does to the files.
TEST_P(RecoveryOffer, StartUpActsOnTheLeftOverFiles) {
    const OfferCase& c = GetParam();
    const QString original = dir.filePath("plant.crvl");
    c.leave(*this, original);
    // Some cases leave only one file of the pair, so its state beforehand has to be noted for
    // comparison.
    const bool project_before = exists("autosave.crvl"), meta_before = exists("autosave.meta.json");

    MainWindow window;
    {
        ModalScript script(c.answers);
        offer_left_over_work(window);
        const QString asked = c.question ? c.question(original) : QString();
        // The exact number of dialogs is asserted before any is looked at: a question and a
        // failure box make 2, an unoffered file 0. This also keeps the indexing below within
        // range.
        const std::size_t boxes = (asked.isEmpty() ? 0 : 1) + (c.failure_text ? 1 : 0);
        ASSERT_EQ(script.seen().size(), boxes);
        if (!asked.isEmpty()) {
            EXPECT_EQ(script.seen()[0].title, app_name() + " - Recover unsaved work");
            EXPECT_EQ(script.seen()[0].text, asked);
            EXPECT_EQ(script.seen()[0].default_button, QMessageBox::Yes);
        }
        if (c.failure_text) {
            EXPECT_EQ(script.seen().back().title, "Recovery failed");
            EXPECT_EQ(script.seen().back().text, "The recovery file could not be read.");
            // Every text contains the empty one, so the check after this proves nothing for an
            // empty failure_text; this comparison is what demands a box without detail.
            EXPECT_EQ(script.seen().back().informative.isEmpty(), c.failure_text->isEmpty());
            EXPECT_TRUE(script.seen().back().informative.contains(*c.failure_text));
        }
    }
    window.start_autosave();

    const auto& path = window.document()->file_path();
    if (c.recovered_title) {
        EXPECT_EQ(window.document()->project().title, *c.recovered_title);
        // Recovered work exists only as a snapshot, so the window must count it as unsaved even
        // though nothing has been edited.
        EXPECT_TRUE(window.is_dirty());
        EXPECT_TRUE(window.windowTitle().contains(q(*c.recovered_title) + "*"));
        EXPECT_EQ(window.statusBar()->currentMessage(), "Recovered unsaved work. Save it to keep it.");
        if (c.recovered_with_path) {
            ASSERT_TRUE(path.has_value());
            EXPECT_EQ(q(path->string()), original);
            EXPECT_TRUE(window.windowTitle().endsWith(" [plant.crvl]"));
        } else {
            EXPECT_FALSE(path.has_value());
        }
    } else {
        EXPECT_EQ(window.document()->project().title, DEFAULT_PROJECT_TITLE);
        EXPECT_FALSE(window.is_dirty());
        EXPECT_FALSE(path.has_value());
    }
    if (c.files_left) {
        EXPECT_EQ(exists("autosave.crvl"), project_before);
        EXPECT_EQ(exists("autosave.meta.json"), meta_before);
    } else {
        EXPECT_FALSE(exists("autosave.crvl"));
        EXPECT_FALSE(exists("autosave.meta.json"));
    }
}

using Script = ModalScript;
// Each of these acts fails the test if the dialog is not a message box or lacks that button, so a
// wrong dialog cannot be answered by accident.
const auto yes = Script::press(QMessageBox::Yes);
const auto no = Script::press(QMessageBox::No);
const auto ok = Script::press(QMessageBox::Ok);

// Each entry gives, in order, the name, the files left, the answers, the expected question, the
// failure text, the recovered title, whether the path comes back, and whether the files stay. The
// cases run from a complete pair through damaged or halved ones to one from a newer format.
INSTANTIATE_TEST_SUITE_P(
    LeftOverFiles, RecoveryOffer,
    ::testing::Values(
        OfferCase{"SnapshotRecovered",
                  [](Recovery& r, const QString& original) {
                      // Path, title and time are all known. After Yes the pair stays, because the
                      // recovered work has not been saved anywhere else yet.
                      r.leave_snapshot("autosave", titled("Plant A"), metadata(original, "Plant A", SAVED_AT));
                  },
                  {yes}, [](const QString&) { return question("Plant A", " (autosaved " + at_saved_time() + ")"); },
                  std::nullopt, "Plant A", true, true},
        OfferCase{"SnapshotDeclined",
                  [](Recovery& r, const QString& original) {
                      // The same pair as above, but the answer No deletes both files.
                      r.leave_snapshot("autosave", titled("Plant A"), metadata(original, "Plant A", SAVED_AT));
                  },
                  {no}, [](const QString&) { return question("Plant A", " (autosaved " + at_saved_time() + ")"); },
                  std::nullopt, std::nullopt, false, false},
        OfferCase{"NeverSavedProjectComesBackWithoutPath",
                  [](Recovery& r, const QString&) {
                      // With a null path the title and time are still shown, and the recovered
                      // window has no file of its own.
                      r.leave_snapshot("autosave", titled("Draft"), metadata(std::nullopt, "Draft", SAVED_AT));
                  },
                  {yes}, [](const QString&) { return question("Draft", " (autosaved " + at_saved_time() + ")"); },
                  std::nullopt, "Draft", false, true},
        OfferCase{"MetadataWithoutTitleAndWithZeroTime",
                  [](Recovery& r, const QString&) {
                      // A missing title is shown as "an unsaved project", and a time of 0 counts
                      // as unknown, so the question carries no autosave note.
                      r.leave_snapshot("autosave", titled("Draft"), "{\"original_path\": null, \"saved_at\": 0}");
                  },
                  {no}, [](const QString&) { return question("an unsaved project", ""); }, std::nullopt,
                  std::nullopt, false, false},
        OfferCase{"HalfWrittenMetadataStillOffersTheProject",
                  [](Recovery& r, const QString&) {
                      // The text breaks off inside the title and is no valid JSON. The question
                      // falls back to the wording for unknown metadata, while the intact project
                      // file is still recovered.
                      r.leave_snapshot("autosave", titled("Draft"), "{\"original_path\": null, \"title\": \"Dra");
                  },
                  {yes}, [](const QString&) { return question("an unsaved project", ""); }, std::nullopt, "Draft",
                  false, true},
        OfferCase{"MetadataWithoutProjectIsNotOffered",
                  [](Recovery& r, const QString& original) {
                      r.leave_snapshot("autosave", titled("Gone"), metadata(original, "Gone", SAVED_AT));
                      // Removing one half of a complete pair leaves metadata with nothing to load,
                      // so no question is asked and the remaining file is not touched.
                      QFile::remove(r.at("autosave.crvl"));
                  },
                  {}, nullptr, std::nullopt, std::nullopt, false, true},
        OfferCase{"ProjectWithoutMetadataIsNotOffered",
                  [](Recovery& r, const QString& original) {
                      r.leave_snapshot("autosave", titled("Gone"), metadata(original, "Gone", SAVED_AT));
                      // The other half is missing here: a project file alone is not offered
                      // either, and it stays where it is.
                      QFile::remove(r.at("autosave.meta.json"));
                  },
                  {}, nullptr, std::nullopt, std::nullopt, false, true},
        OfferCase{"UnreadableProjectFailsAndIsDeleted",
                  [](Recovery& r, const QString& original) {
                      r.leave_snapshot("autosave", titled("Broken"), metadata(original, "Broken", SAVED_AT));
                      // The metadata is intact, so the question shows title and time; only after
                      // Yes does the cut-off project turn out to be unreadable. The box has no
                      // detail, and both files are deleted.
                      write(r.at("autosave.crvl"), "{\"schema_version\": 2, \"title\": \"Bro");
                  },
                  {yes, ok}, [](const QString&) { return question("Broken", " (autosaved " + at_saved_time() + ")"); },
                  QString(), std::nullopt, false, false},
        OfferCase{"NewerVersionSnapshotFailsAndIsKept",
                  [](Recovery& r, const QString& original) {
                      r.leave_snapshot("autosave", titled("Future"), metadata(original, "Future", SAVED_AT));
                      QByteArray text = read(r.at("autosave.crvl"));
                      // Raises the format number from 2 to 3 in otherwise good text. The
                      // replacement depends on the writer's exact spacing; if that changed,
                      // nothing would be replaced and the project would be recovered, failing this
                      // case.
                      text.replace("\"schema_version\": 2", "\"schema_version\": 3");
                      write(r.at("autosave.crvl"), text);
                  },
                  {yes, ok}, [](const QString&) { return question("Future", " (autosaved " + at_saved_time() + ")"); },
                  QString("kept"), std::nullopt, false, true}),
    [](const ::testing::TestParamInfo<OfferCase>& case_info) { return std::string(case_info.param.name); });

TEST_F(Recovery, WorkRecoveredWithoutAPathIsSavedThroughSaveAs) {
    leave_snapshot("autosave", titled("Draft"), metadata(std::nullopt, "Draft", SAVED_AT));
    MainWindow window;
    {
        // The block ends this script before the next one starts. Two scripts alive together would
        // both react to the Save As dialog, and this one, out of answers, would dismiss it as
        // well.
        ModalScript script({yes});
        offer_left_over_work(window);
    }
    ASSERT_EQ(window.document()->project().title, "Draft");
    ModalScript script({ModalScript::dismiss()});
    // The user cancels the file dialog, so saving reports false and the recovered work has to stay
    // dirty.
    EXPECT_FALSE(window.save_project());
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].title, "Save Project As");
    EXPECT_TRUE(window.is_dirty());
}

// After recovered work is discarded for a new, opened or example project,
// the window is clean and the discarded work's snapshot is gone at once:
// a later crash must not offer it, nor an empty project in its place.
struct Replacement {
    const char* name;
    // Runs the command under test. `file` is a saved project that a command may open.
    std::function<void(MainWindow&, const QString& file)> act;
};
class ReplacingRecoveredWork : public Recovery, public ::testing::WithParamInterface<Replacement> {};

TEST_P(ReplacingRecoveredWork, LeavesACleanWindowAndNoSnapshot) {
    const QString file = dir.filePath("other.crvl");
    // Written for the Open case, which picks it in the file dialog; the other cases leave it
    // alone.
    titled("Other").save(file.toStdString());
    leave_snapshot("autosave", titled("Recovered"), metadata(std::nullopt, "Recovered", SAVED_AT));
    MainWindow window;
    {
        ModalScript script({yes});
        offer_left_over_work(window);
    }
    // Autosave takes over the recovered snapshot here, as the has_recovery check below confirms,
    // so the command has a snapshot to remove.
    window.start_autosave();
    ASSERT_TRUE(window.is_dirty());
    ASSERT_TRUE(window.autosave()->has_recovery());

    // Yes confirms dropping the unsaved work. The second act serves only Open, which goes on to
    // ask for a file; an act that is not reached does no harm, since the script counts only extra
    // dialogs.
    ModalScript script({yes, [&](QWidget* modal) {
                            auto* dialog = qobject_cast<QFileDialog*>(modal);
                            ASSERT_NE(dialog, nullptr);
                            dialog->selectFile(file);
                            // accept is protected in QFileDialog but public in QDialog, so the
                            // call goes through the base class. It is virtual, so the file
                            // dialog's own version still runs.
                            static_cast<QDialog*>(dialog)->accept();
                        }});
    GetParam().act(window, file);
    EXPECT_NE(window.document()->project().title, "Recovered");
    EXPECT_FALSE(window.is_dirty());
    EXPECT_FALSE(window.windowTitle().contains('*')) << window.windowTitle().toStdString();
    EXPECT_FALSE(window.autosave()->has_recovery()) << "the discarded work's snapshot is removed at once";
    EXPECT_FALSE(window.autosave()->maybe_autosave()) << "a clean window writes no snapshot";
    EXPECT_FALSE(exists("autosave.crvl"));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ReplacingRecoveredWork,
    ::testing::Values(Replacement{"New", [](MainWindow& w, const QString&) { w.new_project(); }},
                      Replacement{"Example",
                                  [](MainWindow& w, const QString&) {
                                      // The example is passed as a function that builds the
                                      // project, not as a finished project.
                                      w.load_example([] { return examples::make_refrigeration_sample(); });
                                  }},
                      Replacement{"Open", [](MainWindow& w, const QString&) { w.open_project(); }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Recovery, ASnapshotOfANewerVersionIsNeitherOverwrittenNorDeleted) {
    leave_snapshot("autosave", titled("Future"), metadata(std::nullopt, "Future", SAVED_AT));
    QByteArray text = read(at("autosave.crvl"));
    text.replace("\"schema_version\": 2", "\"schema_version\": 3");
    write(at("autosave.crvl"), text);
    // The project text and the metadata are kept as they are on disk now, to be compared byte for
    // byte after the window has autosaved and closed.
    const QByteArray meta = read(at("autosave.meta.json"));
    {
        MainWindow window;
        {
            // Yes to the question, then OK to the box saying that the recovery failed.
            ModalScript script({yes, ok});
            offer_left_over_work(window);
            ASSERT_EQ(script.seen().size(), 2u);
        }
        window.start_autosave();
        rename_project(window, "Today's work");
        ASSERT_TRUE(window.autosave()->perform_autosave());
        // The plain name is still taken by the kept snapshot, so this window has to write its own
        // under another name.
        EXPECT_NE(window.autosave()->recovery_file(), at("autosave.crvl"));
        ModalScript close_script({yes});
        // Closing cleans up this window's snapshot, the moment at which the kept one could be
        // deleted by mistake.
        ASSERT_TRUE(window.close());
    }
    EXPECT_EQ(read(at("autosave.crvl")), text);
    EXPECT_EQ(read(at("autosave.meta.json")), meta);
}

TEST_F(Recovery, LeftOverWorkIsOfferedNewestFirstUntilOneIsRecovered) {
    // The saved times 100, 300 and 200 follow neither the order of the file names nor that of
    // their creation, so only sorting by saved_at gives Newest and then Middle.
    leave_snapshot("autosave", titled("Oldest"), metadata(std::nullopt, "Oldest", 100.0));
    leave_snapshot("autosave-11-1", titled("Newest"), metadata(std::nullopt, "Newest", 300.0));
    leave_snapshot("autosave-22-2", titled("Middle"), metadata(std::nullopt, "Middle", 200.0));
    {
        MainWindow window;
        {
            // The Yes to the second question ends the asking, so "Oldest" is never mentioned in
            // this start.
            ModalScript script({no, yes});
            offer_left_over_work(window);
            ASSERT_EQ(script.seen().size(), 2u);
            EXPECT_TRUE(script.seen()[0].text.contains("\"Newest\""));
            EXPECT_TRUE(script.seen()[1].text.contains("\"Middle\""));
        }
        EXPECT_EQ(window.document()->project().title, "Middle");
        EXPECT_FALSE(exists("autosave-11-1.crvl"));  // declined: deleted

        // The recovered work keeps its files until the window writes or
        // cleans up its own snapshot: it is this window's snapshot now.
        window.start_autosave();
        // Autosave goes on under the recovered snapshot's own name instead of opening a new pair,
        // so the same work is not on disk twice.
        EXPECT_EQ(window.autosave()->recovery_file(), at("autosave-22-2.crvl"));
        rename_project(window, "Middle, edited");
        ASSERT_TRUE(window.autosave()->maybe_autosave());
        EXPECT_EQ(window.autosave()->recovery_info().at("title"), "Middle, edited");
        ModalScript close_script({yes});  // discard the unsaved changes
        ASSERT_TRUE(window.close());
        EXPECT_FALSE(exists("autosave-22-2.crvl"));
        EXPECT_FALSE(exists("autosave-22-2.meta.json"));
    }
    // The one not asked about is still there for the next start.
    MainWindow next;
    ModalScript script({yes});
    offer_left_over_work(next);
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(next.document()->project().title, "Oldest");
}

// Two windows in one process act as two running instances, each with its own snapshot. One saves
// and the other closes, and after each step the other's snapshot must still be there.
TEST_F(Recovery, CleanSaveAndCleanCloseDeleteOnlyTheirOwnSnapshot) {
    MainWindow first;
    MainWindow second;
    first.start_autosave();
    second.start_autosave();
    rename_project(first, "First");
    rename_project(second, "Second");
    ASSERT_TRUE(first.autosave()->perform_autosave());
    ASSERT_TRUE(second.autosave()->perform_autosave());
    // One running instance keeps the plain names; the other takes its own.
    EXPECT_EQ(first.autosave()->recovery_file(), at("autosave.crvl"));
    EXPECT_NE(second.autosave()->recovery_file(), at("autosave.crvl"));
    EXPECT_TRUE(second.autosave()->has_recovery());
    {
        // A third instance starting now offers neither: both are running.
        MainWindow third;
        // An empty script records and dismisses any dialog, so an unwanted question fails the
        // check below instead of blocking the test.
        ModalScript script;
        offer_left_over_work(third);
        EXPECT_TRUE(script.seen().empty());
    }

    ASSERT_TRUE(first.save_to(dir.filePath("first.crvl")));
    EXPECT_FALSE(first.autosave()->has_recovery());
    EXPECT_TRUE(second.autosave()->has_recovery());

    // A refused close keeps the snapshot and autosave running.
    {
        // The answer No to the question about unsaved changes calls off the close.
        ModalScript script({no});
        EXPECT_FALSE(second.close());
        ASSERT_EQ(script.seen().size(), 1u);
        EXPECT_EQ(script.seen()[0].title, "Unsaved changes");
    }
    EXPECT_TRUE(second.autosave()->is_active());
    EXPECT_TRUE(second.autosave()->has_recovery());

    // Saving removed the first window's snapshot. It needs a new one, or the second window's close
    // would have nothing of the first to spare.
    rename_project(first, "First again");
    ASSERT_TRUE(first.autosave()->perform_autosave());
    {
        ModalScript script({yes});
        EXPECT_TRUE(second.close());
    }
    EXPECT_FALSE(second.autosave()->is_active());
    EXPECT_FALSE(second.autosave()->has_recovery());
    EXPECT_TRUE(first.autosave()->has_recovery());
}

// Closes the main window as soon as it is shown, recording what it showed.
struct ShownWindow {
    std::string title;
    bool dirty = false;
    std::optional<std::filesystem::path> path;
};
// `discard_changes`: recovered (dirty) work is dropped, so closing asks nothing.
void close_when_shown(ShownWindow* shown, bool discard_changes = false) {
    // The callback runs later, inside run_app's event loop, and writes through `shown`, which must
    // therefore outlive that run. It has to be set up before run is called, because run returns
    // only once the window is closed.
    testing::when_main_window_shown([shown, discard_changes](MainWindow* window) {
        shown->title = window->document()->project().title;
        shown->dirty = window->is_dirty();
        shown->path = window->document()->file_path();
        // Comes after the dirty state has been recorded, so the test still sees what the window
        // was like before.
        if (discard_changes) window->document()->mark_clean();
        window->close();
    });
}

// Starts the program as from a command line and returns its exit code. The program name goes
// first, so the real arguments begin at index 1.
int run(const QStringList& args) {
    std::vector<QByteArray> storage{"corvale-studio"};
    for (const QString& a : args) storage.push_back(a.toLocal8Bit());
    // The pointers are taken only once `storage` is complete, and it stays unchanged during the
    // call, so they remain valid throughout.
    std::vector<char*> argv;
    for (QByteArray& s : storage) argv.push_back(s.data());
    return run_app(static_cast<int>(argv.size()), argv.data());
}

TEST_F(Recovery, LeftOverWorkOutlivesStartsWithAProjectFileUntilAStartThatAsks) {
    const QString file = dir.filePath("plant.crvl");
    examples::make_refrigeration_sample().save(file.toStdString());
    leave_snapshot("autosave", titled("Left over"), metadata(std::nullopt, "Left over", SAVED_AT));
    // Two starts in a row, to show that the left-over work survives more than the first clean
    // exit.
    for (int run_with_file = 0; run_with_file < 2; ++run_with_file) {
        ModalScript script;
        ShownWindow shown;
        close_when_shown(&shown);
        EXPECT_EQ(run({file}), 0);
        EXPECT_TRUE(script.seen().empty()) << "a start with a file opens it without asking";
        EXPECT_EQ(shown.title, examples::make_refrigeration_sample().title);
        EXPECT_TRUE(exists("autosave.crvl")) << "a clean exit must not delete another run's work";
        EXPECT_TRUE(exists("autosave.meta.json"));
    }
    // A start without a file asks, and the work comes back.
    ModalScript script({yes});
    ShownWindow shown;
    // The recovered work is dirty, and the script has only one answer, for the recovery question.
    // Dropping the changes keeps the close from asking a second one.
    close_when_shown(&shown, /*discard_changes=*/true);
    EXPECT_EQ(run({}), 0);
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].title, recovery_question_title());
    EXPECT_EQ(shown.title, "Left over");
}

TEST_F(Recovery, AProjectFileThatFailsToOpenLeadsToTheRecoveryOffer) {
    const QString file = dir.filePath("broken.crvl");
    write(file, "{ not a project");
    leave_snapshot("autosave", titled("Left over"), metadata(std::nullopt, "Left over", SAVED_AT));
    // The OK answers the message about the broken file, which must come before the recovery
    // question; the Yes answers that question.
    ModalScript script({ModalScript::press(QMessageBox::Ok), yes});
    ShownWindow shown;
    close_when_shown(&shown, /*discard_changes=*/true);
    EXPECT_EQ(run({file}), 0);
    // The two dialogs must exist before they are indexed. The window's title then shows that the
    // left-over work was loaded, not the broken file.
    ASSERT_GE(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[0].title, "Cannot open project");
    EXPECT_EQ(script.seen()[1].title, recovery_question_title());
    EXPECT_EQ(shown.title, "Left over");
}

// A stand-in for the desktop program that opens `project`, renames it to
// `title`, autosaves once and then waits to be killed.
class ProbeInstance {
public:
    // Returns once the probe has reported its snapshot, so a test can kill it knowing that the
    // file is on disk.
    ProbeInstance(const QString& project, const QString& title) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(env);  // the same data folder as this test
        process_.start(CORVALE_AUTOSAVE_PROBE_EXE, {"once", project, title});
        // Output may arrive in pieces, so this waits for a whole line. It gives up when the probe
        // ends or is silent for 60 seconds; the line is then empty or incomplete, and the caller's
        // check on it fails.
        while (!process_.canReadLine() && process_.waitForReadyRead(60000)) {
        }
        line_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Ends the probe even when an assertion leaves the test early.
    ~ProbeInstance() { kill(); }
    // "saved <recovery file>" once the snapshot is on disk.
    const QString& line() const { return line_; }
    void kill() {
        // Makes a second call harmless: the destructor calls this again after a test has killed
        // the probe itself.
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();  // SIGKILL: no clean-up of any kind
        // The process has to be gone before the next start, which does not offer the snapshot of
        // an instance that is still running.
        process_.waitForFinished(60000);
    }

private:
    QProcess process_;
    QString line_;
};

// Uses a real process, because only a kill leaves files, and anything else the program held, as a
// crash would. The next start then runs the whole program in this process.
TEST_F(Recovery, WorkOfAProgramKilledAfterAnAutosaveIsRecoveredAtTheNextStart) {
    const QString file = dir.filePath("plant.crvl");
    examples::make_rankine_sample().save(file.toStdString());
    {
        ProbeInstance crashed(file, "Rankine, edited before the crash");
        // The plain name is expected, as no other instance runs. The check also proves that the
        // snapshot was written before the kill.
        ASSERT_EQ(crashed.line(), "saved " + at("autosave.crvl"));
        crashed.kill();
    }
    ModalScript script({yes, yes});  // recover; then discard on close
    ShownWindow shown;
    close_when_shown(&shown);
    EXPECT_EQ(run({}), 0);
    // Exactly the recovery question and then the one about unsaved changes on closing.
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[0].title, app_name() + " - Recover unsaved work");
    EXPECT_TRUE(script.seen()[0].text.contains("\"Rankine, edited before the crash\" (autosaved "));
    EXPECT_EQ(shown.title, "Rankine, edited before the crash");
    EXPECT_TRUE(shown.dirty);
    // The path comes from the snapshot's metadata, since this start was given no file.
    ASSERT_TRUE(shown.path.has_value());
    EXPECT_EQ(q(shown.path->string()), file);
    // The clean exit that followed removed the snapshot.
    EXPECT_FALSE(exists("autosave.crvl"));
    EXPECT_FALSE(exists("autosave.meta.json"));
}

// Two instances at once: one is killed, the other closes cleanly; the
// killed one's work must survive the clean close, whichever started first.
class TwoInstances : public Recovery, public ::testing::WithParamInterface<bool> {};

// Only the starting order varies; the kill always comes before the clean close. The close must
// remove the closing window's own files and leave those of the dead process, whichever of them had
// the plain name.
TEST_P(TwoInstances, TheKilledOnesWorkOutlivesTheOthersCleanExit) {
    const bool killed_one_first = GetParam();
    const QString file = dir.filePath("plant.crvl");
    examples::make_rankine_sample().save(file.toStdString());

    // Held by pointer so that the window can be destroyed before the next one starts.
    auto other = std::make_unique<MainWindow>();
    auto start_other = [&] {
        other->start_autosave();
        rename_project(*other, "Other window");
        ASSERT_TRUE(other->autosave()->perform_autosave());
    };
    if (!killed_one_first) start_other();
    ProbeInstance killed(file, "Killed window");
    ASSERT_TRUE(killed.line().startsWith("saved "));
    if (killed_one_first) start_other();
    // mid(6) drops the word "saved" and its space, leaving the path of the probe's file.
    EXPECT_NE(killed.line().mid(6), other->autosave()->recovery_file());
    // Whoever starts first gets the plain name, so the probe has it exactly when it was the first.
    EXPECT_EQ(killed.line() == "saved " + at("autosave.crvl"), killed_one_first);
    killed.kill();
    {
        ModalScript script({yes});
        ASSERT_TRUE(other->close());
    }
    // After this no instance is running, and the files still in the folder are those of the killed
    // one.
    other.reset();

    MainWindow next;
    ModalScript script({yes});
    offer_left_over_work(next);
    // One question only: the closed window left nothing behind that could be offered.
    ASSERT_EQ(script.seen().size(), 1u);
    EXPECT_TRUE(script.seen()[0].text.contains("\"Killed window\""));
    EXPECT_EQ(next.document()->project().title, "Killed window");
    EXPECT_TRUE(next.is_dirty());
}

// Bool() runs the test with false and then true, and the names say which order a failure belongs
// to.
INSTANTIATE_TEST_SUITE_P(Order, TwoInstances, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& case_info) {
                             return std::string(case_info.param ? "KilledOneStartedFirst" : "KilledOneStartedSecond");
                         });

}  // namespace
}  // namespace corvale::shell
