#include "ui/shell/autosave.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/common/version.h"
#include "core/model/project_file.h"
#include "ui/shell/instance_lock.h"

namespace corvale::shell {
namespace {

constexpr const char* PLAIN_NAME = "autosave";
constexpr const char* PROJECT_SUFFIX = ".crvl";
constexpr const char* METADATA_SUFFIX = ".meta.json";
constexpr const char* LOCK_SUFFIX = ".lock";

std::filesystem::path to_fs(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString from_fs(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// "autosave" or "autosave-<pid>-<ms>": the names a pair may have.
bool is_pair_name(const QString& base) {
    static const QRegularExpression own(QStringLiteral("^autosave-[0-9]+-[0-9]+$"));
    return base == PLAIN_NAME || own.match(base).hasMatch();
}

double now_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count()) / 1e6;
}

std::string app_version_or_empty() {
    try {
        return get_version();
    } catch (...) {
        return {};
    }
}

// The metadata object in its compact one-line form.
std::string metadata_text(const ProjectDocument& document) {
    Value original_path = nullptr;
    if (const auto& path = document.file_path()) original_path = from_fs(*path).toStdString();
    const std::pair<const char*, Value> members[] = {
        {"original_path", original_path},
        {"title", document.project().title},
        {"saved_at", now_seconds()},
        {"app_version", app_version_or_empty()},
    };
    std::string text = "{";
    for (const auto& [key, value] : members) {
        if (text.size() > 1) text += ", ";
        text += dump_json(Value(key)) + ": " + dump_json(value);
    }
    return text + "}";
}

Value read_metadata(const QString& path) {
    try {
        Value info = parse_json(read_text_file(to_fs(path)));
        if (info.is_object()) return info;
    } catch (...) {
        // Missing, unreadable or not JSON: no metadata.
    }
    return empty_object();
}

// When a pair was written, for ordering: the metadata's time, else the
// project file's modification time.
double saved_at_of(const QString& metadata_path, const QString& project_path) {
    const Value info = read_metadata(metadata_path);
    if (const auto it = info.find("saved_at"); it != info.end() && it->is_number() && !it->is_boolean()) {
        const double t = it->get<double>();
        if (std::isfinite(t)) return t;
    }
    return static_cast<double>(QFileInfo(project_path).lastModified().toMSecsSinceEpoch()) / 1000.0;
}

}  // namespace

QString default_recovery_directory() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty()) base = QDir(QDir::homePath()).filePath(".corvale_studio");
    return QDir(base).filePath("recovery");
}

AutosaveManager::AutosaveManager(ProjectDocument* document, const QString& directory, int interval_ms,
                                 QObject* parent)
    : QObject(parent),
      document_(document),
      directory_(directory.isEmpty() ? default_recovery_directory() : directory),
      base_name_(PLAIN_NAME),
      timer_(new QTimer(this)) {
    timer_->setInterval(interval_ms);
    connect(timer_, &QTimer::timeout, this, [this] { maybe_autosave(); });
    connect(document, &ProjectDocument::dirty_changed, this, &AutosaveManager::document_dirty_changed);
    connect(document, &ProjectDocument::project_reset, this, &AutosaveManager::document_reset);
}

AutosaveManager::~AutosaveManager() {
    delete timer_.data();
    release_pair();
}

QString AutosaveManager::path_of(const QString& suffix) const { return QDir(directory_).filePath(base_name_ + suffix); }
QString AutosaveManager::recovery_file() const { return path_of(PROJECT_SUFFIX); }
QString AutosaveManager::metadata_file() const { return path_of(METADATA_SUFFIX); }
QString AutosaveManager::lock_file() const { return path_of(LOCK_SUFFIX); }

void AutosaveManager::start() {
    active_ = true;
    if (timer_ && document_ && document_->is_dirty()) timer_->start();
    // A pair taken over at start-up and then declined is of no use; the
    // instance takes the names it would have taken anyway.
    if (lock_ && base_name_ != PLAIN_NAME && !has_recovery()) release_pair();
    if (!lock_ && QFileInfo(directory_).isDir()) claim_pair();
}

void AutosaveManager::stop() {
    active_ = false;
    if (timer_) timer_->stop();
}

void AutosaveManager::document_dirty_changed(bool dirty) {
    if (!active_) return;
    if (dirty) {
        if (timer_ && !timer_->isActive()) timer_->start();
        return;
    }
    if (timer_) timer_->stop();
    clear();  // the work is on disk now, or was discarded
}

void AutosaveManager::document_reset() {
    // A clean project replaced the work (opened, new, an example): its pair
    // goes now. Recovered work comes back dirty and keeps its pair.
    if (active_ && document_ && !document_->is_dirty()) clear();
}

bool AutosaveManager::maybe_autosave() {
    if (!document_ || !document_->is_dirty()) return false;
    return perform_autosave();
}

bool AutosaveManager::perform_autosave() {
    try {
        if (!QDir().mkpath(directory_)) return false;
        if (!claim_pair()) return false;
        if (!document_) return false;
        const ProjectDocument& document = *document_;
        // Project file first: metadata never describes a file not yet written.
        document.project().save(to_fs(recovery_file()));
        write_file_atomically(to_fs(metadata_file()), metadata_text(document));
    } catch (...) {
        return false;
    }
    emit snapshot_written();
    return true;
}

void AutosaveManager::clear() {
    if (!lock_) return;  // the names belong to nobody here: nothing of ours to delete
    QFile::remove(recovery_file());
    QFile::remove(metadata_file());
}

bool AutosaveManager::has_recovery() const {
    return QFileInfo(recovery_file()).isFile() && QFileInfo(metadata_file()).isFile();
}

Value AutosaveManager::recovery_info() const { return read_metadata(metadata_file()); }

Project AutosaveManager::load_recovery() const { return Project::load(to_fs(recovery_file())); }

bool AutosaveManager::claim_pair() {
    if (lock_) return true;
    const QDir dir(directory_);
    auto take = [&](const QString& base) {
        auto lock = std::make_unique<InstanceLock>(to_fs(dir.filePath(base + LOCK_SUFFIX)));
        if (!lock->try_lock()) return false;
        lock_ = std::move(lock);
        base_name_ = base;
        return true;
    };
    // Names under which a pair already lies belong to that pair's run (a
    // crashed instance whose work has not been offered yet): never take
    // them, or a clean exit of this instance would delete that work unseen.
    const auto pair_on_disk = [&](const QString& base) {
        return taken_over_.count(base) == 0 &&
               (dir.exists(base + PROJECT_SUFFIX) || dir.exists(base + METADATA_SUFFIX));
    };
    if (kept_.count(PLAIN_NAME) == 0 && !pair_on_disk(PLAIN_NAME) && take(PLAIN_NAME)) return true;
    // Another running instance has the plain names: take names of our own,
    // never those of a pair already on disk.
    const qint64 pid = QCoreApplication::applicationPid();
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    for (int attempt = 0; attempt < 64; ++attempt, ++stamp) {
        const QString base = QString("%1-%2-%3").arg(PLAIN_NAME).arg(pid).arg(stamp);
        if (pair_on_disk(base)) continue;
        if (take(base)) return true;
    }
    return false;
}

void AutosaveManager::release_pair() {
    lock_.reset();
    base_name_ = PLAIN_NAME;
}

void AutosaveManager::release_recovery() {
    if (lock_) kept_.insert(base_name_);
    release_pair();
}

bool AutosaveManager::has_left_over_work() const {
    const QDir dir(directory_);
    if (!QFileInfo(directory_).isDir()) return false;
    const QString metadata_suffix = METADATA_SUFFIX;
    for (const QString& name : dir.entryList({QString(PLAIN_NAME) + "*" + metadata_suffix}, QDir::Files)) {
        const QString base = name.chopped(metadata_suffix.size());
        if (!is_pair_name(base) || base == base_name_ || !QFileInfo(dir.filePath(base + PROJECT_SUFFIX)).isFile())
            continue;
        InstanceLock lock(to_fs(dir.filePath(base + LOCK_SUFFIX)));
        if (lock.try_lock()) return true;  // nobody runs with it: left over
    }
    return false;
}

bool AutosaveManager::take_over_next_recovery() {
    release_pair();
    const QDir dir(directory_);
    if (!QFileInfo(directory_).isDir()) return false;
    remove_stale_lock_files();

    struct Candidate {
        QString base;
        double saved_at;
    };
    std::vector<Candidate> candidates;
    const QString metadata_suffix = METADATA_SUFFIX;
    for (const QString& name : dir.entryList({QString(PLAIN_NAME) + "*" + metadata_suffix}, QDir::Files)) {
        const QString base = name.chopped(metadata_suffix.size());
        if (!is_pair_name(base) || taken_over_.count(base) > 0) continue;
        const QString project_path = dir.filePath(base + PROJECT_SUFFIX);
        if (!QFileInfo(project_path).isFile()) continue;
        candidates.push_back({base, saved_at_of(dir.filePath(name), project_path)});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.saved_at != b.saved_at ? a.saved_at > b.saved_at : a.base < b.base;
    });

    for (const Candidate& candidate : candidates) {
        auto lock = std::make_unique<InstanceLock>(to_fs(dir.filePath(candidate.base + LOCK_SUFFIX)));
        if (!lock->try_lock()) continue;  // its instance is running (or offering it right now)
        taken_over_.insert(candidate.base);
        lock_ = std::move(lock);
        base_name_ = candidate.base;
        if (has_recovery()) return true;
        release_pair();  // recovered or removed by another instance meanwhile
    }
    return false;
}

// Lock files of instances that ended without leaving a snapshot of their
// own names; the plain lock file is left alone.
void AutosaveManager::remove_stale_lock_files() {
    const QDir dir(directory_);
    const QString lock_suffix = LOCK_SUFFIX;
    for (const QString& name : dir.entryList({QString(PLAIN_NAME) + "-*" + lock_suffix}, QDir::Files)) {
        const QString base = name.chopped(lock_suffix.size());
        if (!is_pair_name(base) || dir.exists(base + PROJECT_SUFFIX) || dir.exists(base + METADATA_SUFFIX)) continue;
        InstanceLock lock(to_fs(dir.filePath(name)));
        if (lock.try_lock()) lock.unlock();
    }
}

}  // namespace corvale::shell
