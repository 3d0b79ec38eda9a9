#include "ui/shell/calculation_job.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <stdexcept>

#include "core/common/errors.h"

namespace corvale::shell {

CalculationJob::CalculationJob(Operation operation, QObject* owner)
    : QObject(owner), operation_(std::move(operation)) {
    // The control's progress callback runs on the worker thread; the report
    // crosses to this object's thread as a queued call.
    control_ = std::make_unique<CalculationControl>([this](const CalculationProgress& p) {
        QMetaObject::invokeMethod(
            this, [this, p] {
                if (!cancel_requested_) emit progress(p);
            },
            Qt::QueuedConnection);
    });
}

CalculationJob::~CalculationJob() {
    // Only reached for a job that never ran or has finished; a job torn down
    // with its owner while running still must not leave its thread behind.
    if (thread_ != nullptr && thread_->isRunning()) {
        control_->cancel();
        thread_->wait();
    }
}

void CalculationJob::start() {
    if (started_) throw std::logic_error("A calculation job can only start once.");
    started_ = true;
    running_ = true;
    thread_ = QThread::create([this] {
        // Outcomes are queued to this object's thread in the order they happen.
        auto deliver = [this](std::function<void()> call) {
            QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
        };
        try {
            control_->check_cancelled();
            std::any value = operation_(*control_);
            deliver([this, value = std::move(value)] { emit completed(value); });
        } catch (const CalculationCancelled&) {
            deliver([this] { emit cancelled(); });
        } catch (const std::exception& e) {
            const QString message = QString::fromUtf8(e.what());
            deliver([this, message] {
                if (cancel_requested_)
                    emit cancelled();
                else
                    emit failed(message);
            });
        } catch (...) {
            deliver([this] {
                if (cancel_requested_)
                    emit cancelled();
                else
                    emit failed("Unknown failure.");
            });
        }
    });
    thread_->setParent(this);
    connect(thread_, &QThread::finished, this, &CalculationJob::on_thread_finished, Qt::QueuedConnection);
    thread_->start();
}

void CalculationJob::cancel() {
    cancel_requested_ = true;
    control_->cancel();
}

void CalculationJob::on_thread_finished() {
    if (!thread_->wait(0)) {
        QTimer::singleShot(1, this, &CalculationJob::on_thread_finished);
        return;
    }
    running_ = false;
    emit finished();
    deleteLater();
}

}  // namespace corvale::shell
