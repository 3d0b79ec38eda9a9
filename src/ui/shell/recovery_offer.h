#pragma once
// The start-up offer of work left in recovery snapshots by runs of the
// program that did not end cleanly (see autosave.h).

#include <QString>

#include "core/model/value.h"

namespace corvale::shell {

class MainWindow;

inline constexpr const char* RECOVERY_FAILED_TITLE = "Recovery failed";
inline constexpr const char* RECOVERY_FAILED_TEXT = "The recovery file could not be read.";

// Title and text of the question for a snapshot with metadata `info`.
QString recovery_question_title();
QString recovery_question_text(const Value& info);

enum class RecoveryOutcome {
    Recovered,  // the window now shows the work, dirty, under its original path
    Declined,   // the user said No: the snapshot is deleted
    Failed,     // unreadable: "Recovery failed" was shown and the snapshot deleted
    Kept,       // written by a newer version: "Recovery failed" was shown, the snapshot kept for it
};

// Asks (Yes/No, Yes by default) whether to restore the snapshot that the
// window's autosave manager holds, and acts on the answer. The window keeps
// its project unless the outcome is Recovered.
RecoveryOutcome offer_recovery(MainWindow& window);

// Offers the snapshots of instances that are no longer running, newest
// first, one question each, until one is recovered or none is left. The
// window's autosave manager keeps the recovered one as its own.
void offer_left_over_work(MainWindow& window);

}  // namespace corvale::shell
