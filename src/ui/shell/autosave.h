#pragma once
// Autosave and recovery of the window's project.
//
// While the document is dirty, its project is written every
// AUTOSAVE_INTERVAL_MS to a recovery snapshot: a pair of files in the
// recovery folder, the project file "autosave.crvl" and the metadata file
// "autosave.meta.json". A clean save or a clean exit deletes the pair, so a
// pair found at the next start means that a run did not end cleanly, and
// start-up offers it back.
//
// Several instances of the program may run at once over one recovery
// folder. Each running instance owns its own pair, marked by a lock file
// held for as long as the instance runs ("autosave.lock" for the plain
// names, "autosave-<pid>-<start ms>.lock" beside "autosave-<pid>-<start
// ms>.crvl" and ".meta.json" for an instance that finds the plain names
// taken). An instance deletes only its own pair; a pair whose lock is free
// belongs to an instance that is no longer running and is what start-up
// offers (`take_over_next_recovery`). An instance never takes names under
// which such a pair lies, so left-over work survives any number of runs that
// do not offer it (a start with a project file): it waits for a start that
// asks. A lone instance with no left-over work writes the plain names.
//
// Metadata: one compact JSON object, members in this order:
//   {"original_path": <text or null>, "title": <text>,
//    "saved_at": <seconds since the epoch, real>, "app_version": <text>}
// with ", " and ": " separators and non-ASCII characters as \u escapes.
//
// Both files are replaced atomically (written to a temporary file in the
// folder, flushed and renamed), the project file first: a pair is always a
// complete old or new project file and a complete old or new metadata file,
// and a project file without its metadata is never offered.
//
// The manager observes the document: its timer runs only while the document
// is dirty, and the document becoming clean (a save, or undoing back to the
// saved state) or being replaced by a clean project deletes the pair at
// once, since the work it holds is then on disk or was discarded.
//
// Every call runs on the interface thread. Writing never shows a failure:
// `perform_autosave` returns false and the previous pair stays as it was.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <set>

#include "core/model/project.h"
#include "core/model/value.h"
#include "ui/document/project_document.h"


namespace corvale::shell {

class InstanceLock;

inline constexpr int AUTOSAVE_INTERVAL_MS = 30000;
inline constexpr const char* AUTOSAVE_STATUS_TEXT = "Autosaved recovery snapshot.";
inline constexpr int AUTOSAVE_STATUS_MS = 1500;

// The recovery folder of this edition: "recovery" in the per-user
// application-data folder (which carries the organisation and application
// names, so editions keep separate snapshots), or "~/.corvale_studio/recovery"
// when the platform names no such folder.
QString default_recovery_directory();

class AutosaveManager final : public QObject {
    Q_OBJECT
public:
    // Computes the paths and prepares the timer; it touches no file and
    // starts nothing. An empty `directory` means default_recovery_directory().
    // Destroying the manager lets its pair go without deleting it.
    explicit AutosaveManager(ProjectDocument* document, const QString& directory = {},
                             int interval_ms = AUTOSAVE_INTERVAL_MS, QObject* parent = nullptr);
    ~AutosaveManager() override;
    AutosaveManager(const AutosaveManager&) = delete;
    AutosaveManager& operator=(const AutosaveManager&) = delete;

    // Starts autosaving (the timer runs while the document is dirty). When
    // the recovery folder exists, the instance also
    // claims its pair now, so that a clean exit removes a snapshot left under
    // the names it takes; otherwise the claim waits for the first snapshot
    // (a window that stays clean never creates the folder).
    void start();
    void stop();
    bool is_active() const { return active_; }

    // One timer tick: writes a snapshot when the document is dirty (changed
    // or not since the last one); true when one was written.
    bool maybe_autosave();
    // Writes a snapshot now. True on success, announced by `snapshot_written`;
    // false on any failure, silently, leaving the previous files as they were.
    bool perform_autosave();
    // Deletes this instance's project file, then its metadata file; errors
    // are ignored. Does nothing before the instance owns a pair.
    void clear();

    // Whether this instance's project file and metadata file both exist.
    bool has_recovery() const;
    // The metadata as a JSON object; an empty object when the file is
    // missing, unreadable or not a JSON object.
    Value recovery_info() const;
    // Reads this instance's project file; failures (FileError,
    // InvalidValueError, SchemaVersionError) reach the caller.
    Project load_recovery() const;

    // Start-up only, before `start`: makes the newest complete pair of an
    // instance that is no longer running this instance's own (its lock is
    // taken), so that `has_recovery`, `recovery_info`, `load_recovery` and
    // `clear` act on it. Pairs taken over before in this run are skipped. A
    // pair taken over and then neither cleared nor released stays this
    // instance's: the recovered work is overwritten by the next snapshot and
    // deleted by a clean save or exit. False when no such pair is left.
    bool take_over_next_recovery();
    // Whether a complete pair of an instance that is no longer running lies
    // in the folder (work that a start without a file argument offers).
    bool has_left_over_work() const;
    // Gives back the pair taken over without deleting it (for a pair this
    // version cannot read, kept for the program that wrote it). This
    // instance then never writes under those names.
    void release_recovery();

    const QString& directory() const { return directory_; }
    // This instance's files: the plain names until it owns other ones.
    QString recovery_file() const;
    QString metadata_file() const;
    QString lock_file() const;
    QTimer* timer() const { return timer_.data(); }

signals:
    // A snapshot was written (the window shows AUTOSAVE_STATUS_TEXT).
    void snapshot_written();

private:
    void document_dirty_changed(bool dirty);
    void document_reset();
    bool claim_pair();
    void release_pair();
    void remove_stale_lock_files();
    QString path_of(const QString& suffix) const;

    QPointer<ProjectDocument> document_;
    QString directory_;
    QString base_name_;  // "autosave" or "autosave-<pid>-<start ms>"
    std::unique_ptr<InstanceLock> lock_;
    std::set<QString> taken_over_;
    std::set<QString> kept_;
    QPointer<QTimer> timer_;
    bool active_ = false;
};

}  // namespace corvale::shell
