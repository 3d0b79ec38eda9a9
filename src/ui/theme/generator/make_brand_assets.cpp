// Renders the brand artwork into the asset files compiled into the program:
//   corvale.ico, corvale_logo.png and corvale_<size>.png for every icon size.
// Usage: corvale_make_brand_assets <assets directory>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "ui/theme/brand_art.h"

int main(int argc, char** argv) {
    // Must precede the application object, which picks its platform plugin on construction.
    // Offscreen lets the tool run without a display; a value already set is respected.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Tested after construction because Qt takes its own options out of argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvale_make_brand_assets <assets directory>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QList<QImage> images;
    for (int size : corvale::ICON_SIZES) {
        // Each image is kept as well as saved, so the icon file holds the same pixels as the
        // separate PNG files, in ICON_SIZES order. The first failed write ends the run with status
        // 1.
        images.push_back(corvale::render_brand_mark(size));
        if (!images.back().save(dir.filePath(QStringLiteral("corvale_%1.png").arg(size)))) {
            std::fprintf(stderr, "cannot write the %d pixel image\n", size);
            return 1;
        }
    }
    QFile ico(dir.filePath(QStringLiteral("corvale.ico")));
    if (!ico.open(QIODevice::WriteOnly) || ico.write(corvale::encode_ico(images)) < 0) {
        std::fprintf(stderr, "cannot write corvale.ico\n");
        return 1;
    }
    ico.close();
    if (!corvale::render_logo().save(dir.filePath(QStringLiteral("corvale_logo.png")))) {
        std::fprintf(stderr, "cannot write corvale_logo.png\n");
        return 1;
    }
    return 0;
}
