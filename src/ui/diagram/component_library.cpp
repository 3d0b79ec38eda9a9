/*
 * Builds the panel from which the user adds devices: a tree of component kinds by category, a line
 * naming the active loop, an add button and hints. Each kind's name is stored on its row under
 * Qt::UserRole, and adding works from that stored text. A double-click or the button passes it to
 * the owner through add_item_kind(), while a drag carries it as MIME data. Category rows store no
 * kind, so these routes ignore them.
 */
#include "ui/diagram/component_library.h"

#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/diagram/scene.h"
#include "ui/diagram/symbols.h"

namespace corvale::diagram {
namespace {

// The library's list: an entry dragged out carries its kind's name.
class KindTree final : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    QStringList mimeTypes() const override { return {COMPONENT_KIND_MIME}; }
    // Returning null keeps Qt from starting a drag. Only the first item is carried, as UTF-8 text,
    // and the caller takes ownership of the returned object.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
        if (items.isEmpty()) return nullptr;
        const QString kind = items.front()->data(0, Qt::UserRole).toString();
        if (kind.isEmpty()) return nullptr;
        auto* data = new QMimeData;
        data->setData(COMPONENT_KIND_MIME, kind.toUtf8());
        return data;
    }
};

}  // namespace

ComponentLibrary::ComponentLibrary(DiagramOwner* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    auto* title = new QLabel("Component Library", this);
    title->setStyleSheet("font-weight: bold;");
    layout->addWidget(title);

    const QString small_grey = "color: #5a6b76; font-size: 10px;";
    active_loop_label_ = new QLabel(this);
    active_loop_label_->setWordWrap(true);
    active_loop_label_->setStyleSheet(small_grey);
    layout->addWidget(active_loop_label_);

    tree_ = new KindTree(this);
    tree_->setHeaderHidden(true);
    tree_->setDragEnabled(true);
    tree_->setDragDropMode(QAbstractItemView::DragOnly);
    tree_->setIconSize(QSize(46, 25));
    for (const std::string& category : categories()) {
        auto* group = new QTreeWidgetItem(tree_, QStringList{QString::fromStdString(category)});
        // Category rows cannot be selected but can still become the current item, which is why
        // add_item_kind() checks for a stored kind.
        group->setFlags(group->flags() & ~Qt::ItemIsSelectable);
        for (const std::string& kind : kinds_in_category(category)) {
            const QString text = QString::fromStdString(kind);
            auto* item = new QTreeWidgetItem(group, QStringList{text});
            // Dragging and adding both read this role and not the visible text, so it must remain
            // the exact kind name.
            item->setData(0, Qt::UserRole, text);
            item->setToolTip(0, QString::fromStdString(COMPONENT_SPECS.at(kind).description));
            item->setIcon(0, component_kind_icon(text));
        }
        group->setExpanded(true);
    }
    layout->addWidget(tree_);

    add_button_ = new QPushButton("Add Selected Component", this);
    layout->addWidget(add_button_);

    auto* hint = new QLabel(
        "Double-click a device to add it at the center.\n"
        "Ctrl+drag zooms with the wheel. Drag empty space for box selection.",
        this);
    hint->setWordWrap(true);
    hint->setStyleSheet(small_grey);
    layout->addWidget(hint);
    auto* drag_hint = new QLabel("Or drag a device onto the sheet to place it there.", this);
    drag_hint->setWordWrap(true);
    drag_hint->setStyleSheet(small_grey);
    layout->addWidget(drag_hint);

    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { add_item_kind(item); });
    // currentItem() is null until a row becomes current; add_item_kind() accepts that and does
    // nothing.
    connect(add_button_, &QPushButton::clicked, this, [this] { add_item_kind(tree_->currentItem()); });
}

void ComponentLibrary::set_active_loop(const Loop& loop) {
    // The two-argument arg() fills both places in one pass, so a loop name that itself contains
    // "%2" is shown as written.
    active_loop_label_->setText(QString("New devices → %1 (%2)")
                                    .arg(QString::fromStdString(loop.name), QString::fromStdString(loop.fluid)));
}

void ComponentLibrary::add_item_kind(QTreeWidgetItem* item) {
    if (item == nullptr || owner_ == nullptr) return;
    const QVariant kind = item->data(0, Qt::UserRole);
    // A category row yields an invalid variant here, so double-clicking one only folds or unfolds
    // it.
    if (!kind.isValid() || kind.toString().isEmpty()) return;
    owner_->add_component_at_center(kind.toString().toStdString());
}

}  // namespace corvale::diagram
