// Corvale Studio desktop program.
#include <QApplication>
#include <QLabel>

#include "core/common/version.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QString::fromStdString("Corvale Studio " + corvale::get_version()));
    window.resize(640, 400);
    window.show();
    return app.exec();
}
