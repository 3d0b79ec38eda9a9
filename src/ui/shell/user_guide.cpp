#include "ui/shell/user_guide.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QStringList>
#include <QTextBrowser>
#include <QVBoxLayout>

// The README lives in this static library's resources: their registration
// must be referenced or the linker drops it.
static void init_guide_resources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(user_guide);
        return true;
    }();
    (void)done;
}

namespace corvale::shell {

QString user_guide_text() {
    init_guide_resources();
    QFile file(QStringLiteral(":/guide/README.md"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("The user guide is missing from this build.");
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // The sections a user of the program reads; set-up, layout and the
    // developers' sections stay in the README.
    const QStringList wanted{"## The desktop program", "## Command-line tool", "## Solver limits"};
    QStringList out{"# Corvale Studio user guide", ""};
    bool keep = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith("## ")) keep = wanted.contains(line.trimmed());
        if (!keep) continue;
        const QString bare = line.trimmed();
        if (bare.startsWith("![")) continue;  // pictures live beside the README
        if (bare.startsWith('|')) {
            // A table of pictures goes whole, its header with it.
            int first = i, last = i;
            while (first > 0 && lines[first - 1].trimmed().startsWith('|')) --first;
            while (last + 1 < lines.size() && lines[last + 1].trimmed().startsWith('|')) ++last;
            bool pictures = false;
            for (int k = first; k <= last; ++k) pictures = pictures || lines[k].contains("![");
            if (pictures) continue;
        }
        out << line;
    }
    return out.join('\n');
}

void show_user_guide(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle("User Guide");
    dialog.resize(820, 680);
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QTextBrowser(&dialog);
    text->setObjectName("user_guide");
    text->setOpenExternalLinks(true);
    text->setMarkdown(user_guide_text());
    layout->addWidget(text, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

}  // namespace corvale::shell
