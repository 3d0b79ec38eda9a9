#pragma once
// Application identity: names, icon, logo and the Windows taskbar identity.

#include <QIcon>
#include <QImage>
#include <QString>

class QApplication;

namespace corvale {

// Resource paths of the branding assets (compiled into the program).
extern const QString ICON_PATH;  // multi-resolution application icon, 16 to 256 px
extern const QString LOGO_PATH;  // product logo image

// The icon loaded from `path` when that file exists, otherwise an empty icon.
QIcon app_icon(const QString& path = ICON_PATH);

// The product logo (a null image when the asset is missing).
QImage app_logo(const QString& path = LOGO_PATH);

// Sets the application name (APP_NAME), organisation name (ORG_NAME), display
// name (APP_FULL_NAME) and window icon (app_icon()), then the Windows taskbar
// identity. May be called more than once; never fails for a sound build (a
// build carrying both channel markers throws its InvalidValueError here, which
// must stop start-up).
void configure_app_identity(QApplication& app);

// On Windows, calls SetCurrentProcessExplicitAppUserModelID with `id`, so the
// program's windows group under their own taskbar button; returns whether the
// call succeeded. Any failure is ignored by callers; elsewhere it does nothing
// and returns false.
bool set_windows_app_user_model_id(const QString& id);

}  // namespace corvale
