#pragma once
// The component library panel: every placeable kind grouped by category, with
// its symbol as icon and its description as tool tip. Choosing a kind asks
// the owner to place a new component at the centre of the visible canvas.
// The panel holds no model state.

#include <QWidget>

#include "ui/diagram/diagram_owner.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvale::diagram {

class ComponentLibrary final : public QWidget {
    Q_OBJECT
public:
    explicit ComponentLibrary(DiagramOwner* owner, QWidget* parent = nullptr);

    // "New devices → {loop name} ({fluid})".
    void set_active_loop(const Loop& loop);

    QLabel* active_loop_label() const { return active_loop_label_; }
    QTreeWidget* tree() const { return tree_; }
    QPushButton* add_button() const { return add_button_; }

private:
    void add_item_kind(QTreeWidgetItem* item);

    DiagramOwner* owner_;
    QLabel* active_loop_label_;
    QTreeWidget* tree_;
    QPushButton* add_button_;
};

}  // namespace corvale::diagram
