#pragma once
// The operations that canvas items and the component library call on the
// object that owns the canvas (DiagramEditor). The owner shows one project
// document: items read the model through it and ask it for every change.

#include <QString>
#include <string>

#include <QPointF>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/common/ordered_map.h"
#include "ui/diagram/model_types.h"

namespace corvale::diagram {

class ComponentItem;
class ConnectionItem;

// Port direction: "in" for an inlet, "out" for an outlet.
enum class PortDirection { In, Out };
inline const char* direction_text(PortDirection d) { return d == PortDirection::In ? "in" : "out"; }

// A map from id to item that keeps insertion order (the project's order):
// routing, obstacle lists and drag blocking walk it in that order. Items are
// owned by the scene, never by this map.
template <typename Item>
class ItemMap {
public:
    // The item of `id`, or nullptr.
    Item* find(const std::string& id) const {
        const auto it = index_.find(id);
        return it == index_.end() ? nullptr : it->second;
    }
    void insert(const std::string& id, Item* item) {
        items_.set(id, item);
        index_[id] = item;
    }
    void erase(const std::string& id) {
        items_.erase(id);
        index_.erase(id);
    }
    void clear() {
        items_.clear();
        index_.clear();
    }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    OrderedMap<Item*> items_;
    std::unordered_map<std::string, Item*> index_;  // the same entries, for lookups on large plants
};

class DiagramOwner {
public:
    virtual ~DiagramOwner() = default;

    // The model the items show. Items only read it: every change goes
    // through the owner's operations, which turn it into one undoable edit.
    virtual const Project& project() const = 0;
    // Component id -> live item, in the project's component order
    // (decorative components have no item).
    virtual const ItemMap<ComponentItem>& component_items() const = 0;

    // Connect interaction: a left click on a port, in any editor mode.
    virtual void port_clicked(const std::string& component_id, PortDirection direction, int index) = 0;
    // Called by a component item while the user drags it: its wires follow
    // the item at once; the model changes when the drag ends.
    virtual void component_moved(const std::string& component_id) = 0;
    // Called when a mouse drag of components ends: every item that moved
    // becomes one undoable move in the model.
    virtual void drag_finished() = 0;
    // The connection attached to that port, or nullptr. The pointer is valid
    // until the project's connection list next changes.
    virtual const Connection* occupied_port(const std::string& component_id, PortDirection direction,
                                            int index) const = 0;
    // Rotates the selected components by `degrees` (clockwise on screen) as
    // one undoable step; nothing happens when nothing is selected.
    virtual void rotate_selected(double degrees) = 0;
    void rotate_selected() { rotate_selected(90.0); }
    // Deletes the selected components and streams as one undoable step.
    virtual void delete_selected() = 0;
    // Adds a device of `kind` near the middle of the view, on free space.
    virtual void add_component_at_center(const std::string& kind) = 0;
    // Adds a device of `kind` with its centre at `scene_point` (a drop).
    virtual void add_component_at(const std::string& kind, QPointF scene_point) = 0;
};

}  // namespace corvale::diagram
