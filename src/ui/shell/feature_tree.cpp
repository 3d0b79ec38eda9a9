/*
 * Builds the outline from the document and links its rows to the canvas. Each device or stream row
 * carries its kind and id in two data roles; headings carry neither, which is how the other
 * methods tell them apart. A change of structure rebuilds the whole tree, while a change of
 * content only rewrites device texts in place. A click looks the id up in the canvas's item maps
 * and selects what it finds.
 */
#include "ui/shell/feature_tree.h"

#include <QHeaderView>
#include <QTreeWidgetItemIterator>
#include <unordered_map>

#include "core/model/catalogue.h"
#include "ui/diagram/diagram_editor.h"
#include "ui/diagram/scene.h"

namespace corvale::shell {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr int ITEM_KIND_ROLE = Qt::UserRole;
constexpr int ITEM_ID_ROLE = Qt::UserRole + 1;

}  // namespace

FeatureTree::FeatureTree(ProjectDocument* document, diagram::DiagramEditor* canvas, QWidget* parent)
    : QTreeWidget(parent), document_(document), canvas_(canvas) {
    setColumnCount(2);
    setHeaderLabels({"Item", "Loop"});
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(true);
    connect(this, &QTreeWidget::itemClicked, this, &FeatureTree::item_clicked);
    connect(document, &ProjectDocument::project_reset, this, &FeatureTree::rebuild);
    // `parts` is a bit set. Structure is tested first, because a rebuild also renews the names and
    // makes the second branch needless.
    connect(document, &ProjectDocument::changed, this, [this](unsigned parts) {
        if (parts & (Change::Components | Change::Connections | Change::Loops))
            rebuild();
        else if (parts & Change::Content)
            rename_devices();  // inputs and names only: the outline keeps its rows
    });
    rebuild();
}

// Deletes every row and starts again, so no row pointer outlives a call, and branches the user had
// collapsed open again at the end.
void FeatureTree::rebuild() {
    clear();
    const Project& p = document_->project();
    std::unordered_map<std::string, std::string> loop_of;  // component id -> loop id
    for (const Component& c : p.components) loop_of.emplace(c.id, c.loop_id);
    for (const Loop& loop : p.loops) {
        auto* top = new QTreeWidgetItem(this, {q(loop.name), q(loop.fluid)});
        auto* devices = new QTreeWidgetItem(top, {"Devices"});
        for (const Component& c : p.components) {
            if (c.loop_id != loop.id || is_decorative(c.kind)) continue;
            auto* row = new QTreeWidgetItem(devices, {QString("%1 (%2)").arg(q(c.name), q(c.kind))});
            row->setData(0, ITEM_KIND_ROLE, "component");
            row->setData(0, ITEM_ID_ROLE, q(c.id));
        }
        auto* states = new QTreeWidgetItem(top, {"States"});
        for (const Connection& c : p.connections) {
            // A stream is listed under the loop of the component it leaves: from a pump in loop A
            // to a part in loop B, it shows under A. One whose source is unknown is not listed.
            const auto from = loop_of.find(c.from_component);
            if (from == loop_of.end() || from->second != loop.id) continue;
            auto* row = new QTreeWidgetItem(states, {q(c.name.empty() ? c.id : c.name)});
            row->setData(0, ITEM_KIND_ROLE, "connection");
            row->setData(0, ITEM_ID_ROLE, q(c.id));
        }
    }
    expandAll();
}

// An id the canvas does not know leaves the selection empty, as the old one is cleared first.
// Headings return before that and keep it.
void FeatureTree::item_clicked(QTreeWidgetItem* item, int) {
    if (item == nullptr) return;
    const QString kind = item->data(0, ITEM_KIND_ROLE).toString();
    const std::string id = item->data(0, ITEM_ID_ROLE).toString().toStdString();
    if (kind.isEmpty()) return;
    canvas_->scene()->clearSelection();
    if (kind == "component") {
        if (auto* target = canvas_->component_items().find(id)) target->setSelected(true);
    } else if (auto* target = canvas_->connection_items().find(id)) {
        target->setSelected(true);
    }
}

// Matches rows to components by id. The map points into the document's own list, so it must not be
// kept beyond this call.
void FeatureTree::rename_devices() {
    std::unordered_map<std::string, const Component*> by_id;
    for (const Component& c : document_->project().components) by_id.emplace(c.id, &c);
    for (QTreeWidgetItemIterator it(this); *it != nullptr; ++it) {
        QTreeWidgetItem* row = *it;
        if (row->data(0, ITEM_KIND_ROLE).toString() != "component") continue;
        const auto found = by_id.find(row->data(0, ITEM_ID_ROLE).toString().toStdString());
        if (found == by_id.end()) continue;
        const QString text = QString("%1 (%2)").arg(q(found->second->name), q(found->second->kind));
        if (row->text(0) != text) row->setText(0, text);
    }
}

}  // namespace corvale::shell
