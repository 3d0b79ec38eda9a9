#pragma once
// The fluid list of the loop panel, loaded once per process on a worker
// thread: the first use of the property library can take seconds, and the
// window must be up and responsive meanwhile. Views show what they can until
// `loaded()` fires, then refresh.

#include <QObject>
#include <QStringList>
#include <atomic>
#include <thread>

namespace corvale::shell {

class FluidCatalog final : public QObject {
    Q_OBJECT
public:
    // The process-wide catalogue (created on first use, on the interface thread).
    static FluidCatalog& instance();

    // Starts the background load unless it started already.
    void start_loading();
    // True once the fluid list is known and the property library is loaded,
    // so resolving a fluid no longer waits for it.
    bool ready() const { return ready_.load() && !held_; }
    // The fluids a loop can use; empty until ready.
    const QStringList& fluids() const { return fluids_; }
    // Waits for the background load to end (before the process exits, so
    // no thread is left inside the property library).
    void wait();

    // Tests: while held, the catalogue reports that it is still loading and
    // withholds loaded(); release() lets a finished load through.
    void hold() { held_ = true; }
    void release();

signals:
    void loaded();

private:
    FluidCatalog() = default;
    void finish(QStringList fluids);

    std::thread worker_;
    bool started_ = false;
    std::atomic<bool> ready_{false};
    bool held_ = false;
    QStringList fluids_;
};

}  // namespace corvale::shell
