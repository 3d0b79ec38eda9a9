/*
 * Loads the fluid names on a worker thread and posts them to the catalogue's own thread, where
 * finish() stores them and loaded() goes out, at once or, while held, on release().
 */
#include "ui/shell/fluid_catalog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <thread>

#include "core/properties/fluids.h"

namespace corvale::shell {

FluidCatalog& FluidCatalog::instance() {
    static FluidCatalog* catalog = [] {
        auto* made = new FluidCatalog();
        // Lives with the application so queued results always have a receiver.
        if (QCoreApplication::instance() != nullptr) made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *catalog;
}

void FluidCatalog::start_loading() {
    if (started_) return;
    started_ = true;
    worker_ = std::thread([this] {
        QStringList names;
        for (const std::string& name : available_fluids()) names << QString::fromStdString(name);
        // Queued, so fluids_ is written on the catalogue's thread only. wait() joins the worker
        // but does not run finish(), which still needs the event loop.
        QMetaObject::invokeMethod(this, [this, names] { finish(names); }, Qt::QueuedConnection);
    });
}

void FluidCatalog::wait() {
    if (worker_.joinable()) worker_.join();
}

void FluidCatalog::finish(QStringList fluids) {
    fluids_ = std::move(fluids);
    ready_ = true;
    if (!held_) emit loaded();
}

void FluidCatalog::release() {
    if (!held_) return;
    held_ = false;
    if (ready_) emit loaded();
}

}  // namespace corvale::shell
