#pragma once
// FeatureTree: the outline under the side panel. One branch per loop with
// its devices and its states; it follows the document, and a click on a row
// selects that device or stream on the canvas.

#include <QTreeWidget>

#include "ui/document/project_document.h"

namespace corvale::diagram {
class DiagramEditor;
}

namespace corvale::shell {

class FeatureTree final : public QTreeWidget {
    Q_OBJECT
public:
    FeatureTree(ProjectDocument* document, diagram::DiagramEditor* canvas, QWidget* parent = nullptr);

    void rebuild();

private:
    void rename_devices();
    void item_clicked(QTreeWidgetItem* item, int column);

    ProjectDocument* document_;
    diagram::DiagramEditor* canvas_;
};

}  // namespace corvale::shell
