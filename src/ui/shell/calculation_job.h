#pragma once
// CalculationJob: one background calculation (a solve or a sweep) run on a
// thread of its own under a CalculationControl, with progress and the
// outcome delivered on the interface thread as signals.
//
// Signals, all on the thread that owns the job, in this order:
//   progress(p)     any number, only while no cancel was requested;
//   then exactly one of
//   completed(v)    the operation's return value (also after a cancel
//                   request: the receiver decides what it is worth),
//   failed(text)    an unexpected failure's message (delivered as
//                   cancelled() when a cancel had been requested),
//   cancelled()     the operation stopped on request;
//   finished()      always last; the thread has ended and the job deletes
//                   itself afterwards.
// The owner never deletes or stops a running job: it cancels and waits for
// finished().

#include <QObject>
#include <QString>
#include <any>
#include <atomic>
#include <functional>
#include <memory>

#include "core/control/calculation_control.h"

class QThread;

namespace corvale::shell {

class CalculationJob final : public QObject {
    Q_OBJECT
public:
    using Operation = std::function<std::any(CalculationControl&)>;

    CalculationJob(Operation operation, QObject* owner);
    ~CalculationJob() override;

    // Starts the thread; a second call throws std::logic_error.
    void start();
    // Asks the operation to stop; it never stops the thread by force.
    void cancel();
    bool running() const { return running_; }
    bool cancel_requested() const { return cancel_requested_; }

signals:
    void progress(const corvale::CalculationProgress& progress);
    void completed(const std::any& value);
    void failed(const QString& message);
    void cancelled();
    void finished();

private:
    void on_thread_finished();

    Operation operation_;
    std::unique_ptr<CalculationControl> control_;
    QThread* thread_ = nullptr;
    bool started_ = false;
    bool running_ = false;
    std::atomic<bool> cancel_requested_{false};
};

}  // namespace corvale::shell
