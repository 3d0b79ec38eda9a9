// Application names, icon, logo and the taskbar identity.

#include "ui/theme/identity.h"

#include "ui/theme/brand_art.h"
#include "core/common/release_channel.h"
#include "qt_app.h"

#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace corvale {
namespace {

TEST(AppIdentity, NamesAndIconComeFromTheChannel) {
    QApplication& app = test::qt_app();
    for (int round = 0; round < 2; ++round) {  // may be called more than once
        configure_app_identity(app);
        EXPECT_EQ(QCoreApplication::applicationName().toStdString(), APP_NAME());
        EXPECT_EQ(QCoreApplication::organizationName().toStdString(), ORG_NAME());
        EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), APP_FULL_NAME());
        EXPECT_FALSE(QApplication::windowIcon().isNull());
    }
    QWidget window;
    EXPECT_FALSE(window.windowIcon().isNull());
    // The per-user data folder (recovery files) and the settings store follow
    // the storage identity, not the visible name.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    EXPECT_TRUE(data.endsWith(QString::fromStdString(ORG_NAME() + "/" + APP_NAME()))) << data.toStdString();
    const QSettings settings;
    EXPECT_EQ(settings.organizationName().toStdString(), ORG_NAME());
    EXPECT_EQ(settings.applicationName().toStdString(), APP_NAME());
}

TEST(AppIdentity, IconHoldsEverySizeFrom16To256) {
    test::qt_app();
    const QIcon icon = app_icon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int s : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
    // The artwork is an opaque tile in the accent family, not a blank image.
    const QImage big = icon.pixmap(QSize(256, 256)).toImage();
    ASSERT_EQ(big.size(), QSize(256, 256));
    EXPECT_EQ(big.pixelColor(0, 0).alpha(), 0);
    const QColor centre_left = big.pixelColor(30, 200);
    EXPECT_EQ(centre_left.alpha(), 255);
    EXPECT_GT(centre_left.blue(), centre_left.red() + 60);
}

TEST(AppIdentity, IconFileMatchesTheArtwork) {
    // The icon file is generated from the painted artwork; a change to the
    // art without regenerating the file shows here.
    test::qt_app();
    const QIcon icon = app_icon();
    for (int size : ICON_SIZES) {
        const QImage stored =
            icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage painted = render_brand_mark(size);
        ASSERT_EQ(stored.size(), painted.size()) << size;
        int worst = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QColor a = stored.pixelColor(x, y), b = painted.pixelColor(x, y);
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
            }
        EXPECT_LE(worst, 8) << size << " px";
    }
}

TEST(AppIdentity, MissingIconFileGivesAnEmptyIcon) {
    test::qt_app();
    EXPECT_TRUE(app_icon(QStringLiteral("/nonexistent/corvale.ico")).isNull());
    EXPECT_TRUE(app_icon(QString()).isNull());
    EXPECT_TRUE(app_logo(QStringLiteral("/nonexistent/corvale_logo.png")).isNull());
}

TEST(AppIdentity, LogoIsAvailable) {
    test::qt_app();
    const QImage logo = app_logo();
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.size(), QSize(640, 160));
}

TEST(AppIdentity, TaskbarIdentityOnlyOnWindows) {
#ifdef _WIN32
    EXPECT_TRUE(set_windows_app_user_model_id(QString::fromStdString(APP_USER_MODEL_ID())));
#else
    EXPECT_FALSE(set_windows_app_user_model_id(QStringLiteral("Corvale.Studio.Desktop")));
#endif
}

}  // namespace
}  // namespace corvale
