// Autosave crash probe: the real main window and autosave code in a process
// that is killed on purpose.
//
// Usage:
//   corvale_autosave_probe once PROJECT TITLE
//       Opens PROJECT, renames it to TITLE (one edit, so the window is
//       dirty), starts autosave and runs one timer tick at once. Prints
//       "saved <recovery file>" (or "failed") and then runs the event loop
//       until it is killed. Tests wait for that line instead of a timer.
//   corvale_autosave_probe write FIRST_GENERATION
//       Writes snapshots without pause, generation after generation (the
//       title "gen N" and 1 MB of notes derived from N), and prints
//       "ready" after the first one is complete.
//   corvale_autosave_probe question OUT.png
//       Leaves a snapshot of an edited example in a private recovery folder
//       and saves a picture of the start-up question that offers it.
//   corvale_autosave_probe crash-loop RUNS [MAX_DELAY_MS]
//       RUNS times: starts a writer on a private recovery folder, kills it
//       with SIGKILL a random 0..MAX_DELAY_MS (default 40) after "ready",
//       and checks that both recovery files are whole snapshots, the
//       project file of the metadata's generation or of the next one.
//       Prints one JSON line; exit code 1 when any check failed.
// The recovery folder is the program's own (XDG_DATA_HOME moves it).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/model/examples.h"
#include "core/model/project_file.h"
#include "ui/document/project_document.h"
#include "ui/shell/autosave.h"
#include "ui/shell/main_window.h"
#include "ui/shell/recovery_offer.h"
#include "ui/theme/identity.h"
#include "ui/theme/theme.h"

namespace {

using corvale::Project;
using corvale::shell::MainWindow;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int once(QApplication& app, const QString& project_path, const QString& title) {
    MainWindow window;
    if (!window.load_path(project_path, false)) return 2;
    window.document()->edit("Rename project", corvale::Change::Settings,
                            [&](Project& p) { p.title = title.toStdString(); });
    window.start_autosave();
    const bool saved = window.autosave()->maybe_autosave();
    say(saved ? "saved " + window.autosave()->recovery_file().toStdString() : "failed");
    return app.exec();
}

// About 1 MB of notes that only generation `n` has.
std::string notes_for(long n) {
    std::string notes;
    const std::string piece = "generation " + std::to_string(n) + " | ";
    while (notes.size() < 1000000) notes += piece;
    return notes;
}

int write_forever(long first) {
    MainWindow window;
    Project start = corvale::examples::make_rankine_sample();
    window.document()->reset(std::move(start), std::nullopt, /*dirty=*/true);
    auto* autosave = window.autosave();
    for (long n = first;; ++n) {
        // Changed in place, without telling the views: the loop spends its
        // time writing snapshots, not redrawing the window.
        Project& p = window.document()->project_for_command();
        p.title = "gen " + std::to_string(n);
        p.notes = notes_for(n);
        if (!autosave->perform_autosave()) return 3;
        if (n == first) say("ready");
    }
}

long generation_of(const std::string& title) {
    if (title.rfind("gen ", 0) != 0) return -1;
    try {
        return std::stol(title.substr(4));
    } catch (...) {
        return -1;
    }
}

int crash_loop(int runs, int max_delay_ms) {
    QTemporaryDir data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The writer's recovery folder, as the writer computes it.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString folder = corvale::shell::default_recovery_directory();
    const QString project_file = QDir(folder).filePath("autosave.crvl");
    const QString metadata_file = QDir(folder).filePath("autosave.meta.json");

    long next = 1;
    int whole_pairs = 0, project_ahead = 0, failures = 0, writer_problems = 0;
    const auto temp_files = [&] {
        return static_cast<int>(QDir(folder).entryList({".corvale_save_*.tmp"}, QDir::Files | QDir::Hidden).size());
    };
    for (int run = 0; run < runs; ++run) {
        QProcess writer;
        writer.setProcessEnvironment(env);
        writer.start(QCoreApplication::applicationFilePath(), {"write", QString::number(next)});
        bool ready = false;
        while (!ready && writer.waitForReadyRead(60000)) ready = writer.readAll().contains("ready");
        if (!ready) {
            ++writer_problems;
            writer.kill();
            writer.waitForFinished();
            continue;
        }
        QThread::msleep(QRandomGenerator::global()->bounded(max_delay_ms + 1));
        writer.kill();  // SIGKILL
        writer.waitForFinished();

        std::string problem;
        long project_generation = -1, metadata_generation = -1;
        try {
            const Project p = Project::load(project_file.toStdString());
            project_generation = generation_of(p.title);
            if (project_generation < 0 || p.notes != notes_for(project_generation)) problem = "project file content";
            const auto meta = corvale::parse_json(corvale::read_text_file(metadata_file.toStdString()));
            metadata_generation = generation_of(meta.at("title").get<std::string>());
            if (!meta.at("original_path").is_null()) problem = "metadata original_path";
        } catch (const std::exception& e) {
            problem = e.what();
        }
        if (problem.empty() && project_generation == metadata_generation) {
            ++whole_pairs;
        } else if (problem.empty() && project_generation == metadata_generation + 1) {
            ++project_ahead;
        } else {
            ++failures;
            std::fprintf(stderr, "run %d: %s (project gen %ld, metadata gen %ld)\n", run, problem.c_str(),
                         project_generation, metadata_generation);
        }
        if (project_generation > 0) next = project_generation + 1;
    }
    // A kill inside a write leaves that write's temporary file behind.
    const int leftovers = temp_files();
    std::printf(
        "{\"runs\": %d, \"max_delay_ms\": %d, \"same_generation\": %d, \"project_one_ahead\": %d, "
        "\"failures\": %d, \"writer_problems\": %d, \"generations_written\": %ld, \"kills_inside_a_write\": %d}\n",
        runs, max_delay_ms, whole_pairs, project_ahead, failures, writer_problems, next - 1, leftovers);
    return failures == 0 && writer_problems == 0 ? 0 : 1;
}

int question_picture(const QString& out) {
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    {
        MainWindow crashed;
        crashed.document()->reset(corvale::examples::make_rankine_sample(), std::nullopt, /*dirty=*/true);
        if (!crashed.autosave()->perform_autosave()) return 3;
        crashed.autosave()->release_recovery();  // as if the process had died
    }
    MainWindow window;
    bool saved = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        poll.stop();
        saved = box->grab().save(out);
        box->button(QMessageBox::No)->click();
    });
    poll.start(0);
    corvale::shell::offer_left_over_work(window);
    return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    corvale::configure_app_identity(app);
    if (argc == 3 && std::strcmp(argv[1], "question") == 0) {
        corvale::apply_app_theme(app);
        return question_picture(argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "crash-loop") == 0)
        return crash_loop(std::atoi(argv[2]), argc >= 4 ? std::atoi(argv[3]) : 40);
    if (argc == 4 && std::strcmp(argv[1], "once") == 0) return once(app, argv[2], QString::fromLocal8Bit(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) return write_forever(std::atol(argv[2]));
    std::fprintf(stderr, "usage: %s once PROJECT TITLE | write FIRST | question OUT.png | crash-loop RUNS [MAX_DELAY_MS]\n",
                 argv[0]);
    return 2;
}
