#pragma once
// A small string-keyed map that keeps insertion order. Result records use it
// where the order of entries is part of the contract (states in connection
// order, components in component order, summary keys in their fixed order);
// the canvas keeps its items by id in the project's order with it.
// Setting an existing key replaces its value in place, keeping its position;
// erasing keeps the order of the others. Look-ups are linear: these maps hold
// tens to hundreds of entries, not thousands.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvale {

template <typename V>
class OrderedMap {
public:
    using value_type = std::pair<std::string, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using iterator = typename std::vector<value_type>::iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> entries) {
        for (const auto& [k, v] : entries) set(k, v);
    }

    void set(const std::string& key, V value) {
        if (V* existing = find(key)) {
            *existing = std::move(value);
        } else {
            entries_.emplace_back(key, std::move(value));
        }
    }

    V* find(const std::string& key) {
        for (auto& e : entries_)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    const V* find(const std::string& key) const {
        for (const auto& e : entries_)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    bool contains(const std::string& key) const { return find(key) != nullptr; }

    // Removes the entry of `key`; nothing when it is absent.
    void erase(const std::string& key) {
        std::erase_if(entries_, [&](const value_type& e) { return e.first == key; });
    }
    void clear() noexcept { entries_.clear(); }

    // Throws std::out_of_range naming the key when it is absent.
    const V& at(const std::string& key) const {
        if (const V* v = find(key)) return *v;
        throw std::out_of_range("no entry '" + key + "'");
    }
    std::optional<V> get(const std::string& key) const {
        if (const V* v = find(key)) return *v;
        return std::nullopt;
    }

    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        out.reserve(entries_.size());
        for (const auto& e : entries_) out.push_back(e.first);
        return out;
    }

    bool empty() const noexcept { return entries_.empty(); }
    std::size_t size() const noexcept { return entries_.size(); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    iterator begin() noexcept { return entries_.begin(); }
    iterator end() noexcept { return entries_.end(); }

    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<value_type> entries_;
};

}  // namespace corvale
