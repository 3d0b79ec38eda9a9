/*
 * Gives the running program its names, window icon and Windows taskbar identity, and loads the
 * icon and logo from compiled-in resources. Both loaders register the resources before looking up
 * a path, so they can be called in any order. configure_app_identity ties the parts together and
 * needs an existing application object.
 */
#include "ui/theme/identity.h"

#include <QApplication>
#include <QFile>

#include "core/common/release_channel.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#endif

// The assets live in a static library: their resource registration must be
// referenced explicitly or the linker drops it.
static void init_brand_resources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(corvale_brand);
        return true;
    }();
    (void)done;
}

namespace corvale {

const QString ICON_PATH = QStringLiteral(":/corvale/assets/corvale.ico");
const QString LOGO_PATH = QStringLiteral(":/corvale/assets/corvale_logo.png");

QIcon app_icon(const QString& path) {
    init_brand_resources();
    // The existence test matters because QIcon built from a missing file need not report itself as
    // null.
    if (path.isEmpty() || !QFile::exists(path)) return QIcon();
    return QIcon(path);
}

QImage app_logo(const QString& path) {
    init_brand_resources();
    if (path.isEmpty() || !QFile::exists(path)) return QImage();
    return QImage(path);
}

bool set_windows_app_user_model_id(const QString& id) {
#ifdef _WIN32
    // Looked up at run time: a shell without the function is ignored, not fatal.
    using SetIdFn = HRESULT(WINAPI*)(PCWSTR);
    HMODULE shell = ::LoadLibraryW(L"shell32.dll");
    if (!shell) return false;
    // The cast through void* avoids a compiler warning about converting between unrelated function
    // pointer types.
    auto fn = reinterpret_cast<SetIdFn>(reinterpret_cast<void*>(
        ::GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID")));
    bool ok = false;
    if (fn) {
        const std::wstring wide = id.toStdWString();
        ok = SUCCEEDED(fn(wide.c_str()));
    }
    ::FreeLibrary(shell);
    // Reached with false when the function was not found or returned a failure code; the library
    // reference is released either way.
    return ok;
#else
    Q_UNUSED(id);
    return false;
#endif
}

void configure_app_identity(QApplication& app) {
    QCoreApplication::setApplicationName(QString::fromStdString(APP_NAME()));
    QCoreApplication::setOrganizationName(QString::fromStdString(ORG_NAME()));
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(APP_FULL_NAME()));
    app.setWindowIcon(app_icon());
    // The result is dropped on purpose, so start-up goes on without the taskbar identity.
    set_windows_app_user_model_id(QString::fromStdString(APP_USER_MODEL_ID()));
}

}  // namespace corvale
