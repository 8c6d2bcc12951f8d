#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "base/internal_log.h"

// Every list of transfer tasks: one priority order plus an id index, a key index (a second
// task for the same transfer is refused) and per-kind counts and byte totals. No lock: the
// owner's loop serialises access.
template <typename Item, typename IdGetter, typename KeyGetter, typename SizeGetter, typename KindGetter>
class FileTransCmdQueue {
public:
    using ItemPtr = boost::shared_ptr<Item>;
    struct less_compare {
        bool operator()(const ItemPtr& a, const ItemPtr& b) const { return *a < *b; }
    };
    using ItemSet = std::set<ItemPtr, less_compare>;
    using Position = typename ItemSet::iterator;
    using Id = uint32_t;

    FileTransCmdQueue(IdGetter id_of, KeyGetter key_of, SizeGetter size_of, KindGetter kind_of)
        : id_of_(id_of), size_of_(size_of), kind_of_(kind_of), key_of_(key_of) {}

    FileTransCmdQueue(const FileTransCmdQueue& other)
        : items_(other.items_), total_by_kind_(other.total_by_kind_), count_by_kind_(other.count_by_kind_),
          id_of_(other.id_of_), size_of_(other.size_of_), kind_of_(other.kind_of_), key_of_(other.key_of_) {
        rebuild_indexes();
    }

    // Moving keeps the set's nodes, so the indexes stay valid.
    FileTransCmdQueue(FileTransCmdQueue&&) noexcept = default;
    FileTransCmdQueue& operator=(FileTransCmdQueue&&) noexcept = default;

    FileTransCmdQueue& operator=(const FileTransCmdQueue& other) {
        if (this == &other) return *this;
        items_ = other.items_;
        total_by_kind_ = other.total_by_kind_;
        count_by_kind_ = other.count_by_kind_;
        id_of_ = other.id_of_;
        size_of_ = other.size_of_;
        kind_of_ = other.kind_of_;
        key_of_ = other.key_of_;
        rebuild_indexes();
        return *this;
    }

    void register_cmd_type(int32_t kind) {
        total_by_kind_[kind] = 0;
        count_by_kind_[kind] = 0;
    }

    bool push(const ItemPtr& item) {
        if (!BASE_CHECK(item)) return false;
        const Id id = ((*item).*id_of_)();
        if (!BASE_CHECK(id_index_.find(id) == id_index_.end())) return false;
        const std::string& key = ((*item).*key_of_)();
        // One walk of the key index finds both the refusal and the place to insert.
        auto key_place = key_index_.lower_bound(key);
        if (key_place != key_index_.end() && key_place->first == key) return false;
        const int32_t kind = ((*item).*kind_of_)();
        auto count_entry = count_by_kind_.find(kind);
        auto total_entry = total_by_kind_.find(kind);
        if (!BASE_CHECK(count_entry != count_by_kind_.end() && total_entry != total_by_kind_.end())) return false;
        auto inserted = items_.insert(item);
        if (!BASE_CHECK(inserted.second)) return false;
        id_index_.emplace(id, inserted.first);
        key_index_.emplace_hint(key_place, key, inserted.first);
        total_entry->second += ((*item).*size_of_)();
        count_entry->second += 1;
        return true;
    }

    bool pop(ItemPtr& out) {
        if (items_.empty()) return false;
        out = *items_.begin();
        erase(items_.begin());
        return true;
    }

    bool front(int32_t mask, ItemPtr& out) const {
        if (items_.empty() || count(mask) <= 0) return false;
        for (const ItemPtr& item : items_) {
            if ((((*item).*kind_of_)() & mask) != 0) {
                out = item;
                return true;
            }
        }
        return false;
    }

    bool key1_pop(Id id, ItemPtr& out) {
        auto found = id_index_.find(id);
        if (found == id_index_.end()) return false;
        out = *found->second;
        erase(found->second);
        return true;
    }

    bool key2_pop(const std::string& key, ItemPtr& out) {
        auto found = key_index_.find(key);
        if (found == key_index_.end()) return false;
        out = *found->second;
        erase(found->second);
        return true;
    }

    void key2_remove(const std::vector<ItemPtr>& items) {
        ItemPtr ignored;
        for (const ItemPtr& item : items) {
            if (item) key2_pop(((*item).*key_of_)(), ignored);
        }
    }

    void key2_difference(const FileTransCmdQueue& other, std::vector<ItemPtr>& out) {
        for (auto it = items_.begin(); it != items_.end();) {
            if (other.has_key(((**it).*key_of_)())) {
                out.push_back(*it);
                it = erase(it);
            } else {
                ++it;
            }
        }
    }

    // Room in the id index for `count` items, so a large batch rehashes once.
    void reserve(size_t count) { id_index_.reserve(count); }

    void merge(const FileTransCmdQueue& other, std::vector<ItemPtr>& out) {
        reserve(size() + other.size());
        // push logs a present id and passes over a present key without a word, as merge does.
        for (const ItemPtr& item : other.items_) {
            if (push(item)) out.push_back(item);
        }
    }

    // Takes every item of `other` into this empty queue by moving its nodes and indexes rather
    // than inserting one by one; `out` gets them in order. False (nothing moved) when this queue
    // holds items or `other` holds a kind this one does not count.
    bool adopt(FileTransCmdQueue& other, std::vector<ItemPtr>& out) {
        if (!items_.empty()) return false;
        for (const auto& entry : other.count_by_kind_) {
            if (entry.second != 0 && count_by_kind_.find(entry.first) == count_by_kind_.end()) return false;
        }
        out.insert(out.end(), other.items_.begin(), other.items_.end());
        items_ = std::move(other.items_);
        id_index_ = std::move(other.id_index_);
        key_index_ = std::move(other.key_index_);
        for (const auto& entry : other.count_by_kind_) count_by_kind_[entry.first] += entry.second;
        for (const auto& entry : other.total_by_kind_) total_by_kind_[entry.first] += entry.second;
        other.clear();
        return true;
    }

    void clear() {
        items_.clear();
        id_index_.clear();
        key_index_.clear();
        for (auto& entry : total_by_kind_) entry.second = 0;
        for (auto& entry : count_by_kind_) entry.second = 0;
    }

    void clear(int32_t mask) {
        if (static_cast<size_t>(count(mask)) == items_.size()) {
            // Every item is of the mask: drop the indexes whole.
            items_.clear();
            id_index_.clear();
            key_index_.clear();
        }
        for (auto it = items_.begin(); it != items_.end();) {
            if ((((**it).*kind_of_)() & mask) != 0) {
                it = erase(it);
            } else {
                ++it;
            }
        }
        for (auto& entry : total_by_kind_) {
            if ((entry.first & mask) != 0) entry.second = 0;
        }
        for (auto& entry : count_by_kind_) {
            if ((entry.first & mask) != 0) entry.second = 0;
        }
    }

    void get_item_vector(std::vector<ItemPtr>& out) const {
        BASE_CHECK(out.empty());
        try {
            out.insert(out.end(), items_.begin(), items_.end());
        } catch (const std::exception& e) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_item_vector failed: %s", e.what());
        }
    }

    void get_item_vector(int32_t mask, std::vector<ItemPtr>& out) const {
        BASE_CHECK(out.empty());
        try {
            for (const ItemPtr& item : items_) {
                if ((((*item).*kind_of_)() & mask) != 0) out.push_back(item);
            }
        } catch (const std::exception& e) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_item_vector type failed: %s", e.what());
        }
    }

    // Read access.
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    bool has_id(Id id) const { return id_index_.find(id) != id_index_.end(); }
    bool has_key(const std::string& key) const { return key_index_.find(key) != key_index_.end(); }
    bool find_by_id(Id id, ItemPtr& out) const {
        auto found = id_index_.find(id);
        if (found == id_index_.end()) return false;
        out = *found->second;
        return true;
    }
    bool find_by_key(const std::string& key, ItemPtr& out) const {
        auto found = key_index_.find(key);
        if (found == key_index_.end()) return false;
        out = *found->second;
        return true;
    }
    bool index_empty() const { return items_.empty() && id_index_.empty() && key_index_.empty(); }
    // Sums over the registered kinds in the mask.
    int32_t count(int32_t mask) const {
        int32_t sum = 0;
        for (const auto& entry : count_by_kind_) {
            if ((entry.first & mask) != 0) sum += entry.second;
        }
        return sum;
    }
    int64_t total_size(int32_t mask) const {
        int64_t sum = 0;
        for (const auto& entry : total_by_kind_) {
            if ((entry.first & mask) != 0) sum += entry.second;
        }
        return sum;
    }
    bool is_registered(int32_t kind) const { return count_by_kind_.count(kind) != 0; }
    const ItemSet& items() const { return items_; }

private:
    Position erase(Position position) {
        ItemPtr item = *position;
        const Id id = ((*item).*id_of_)();
        const std::string& key = ((*item).*key_of_)();
        Position next = items_.erase(position);
        id_index_.erase(id);
        key_index_.erase(key);
        const int32_t kind = ((*item).*kind_of_)();
        total_by_kind_[kind] -= ((*item).*size_of_)();
        count_by_kind_[kind] -= 1;
        return next;
    }

    void rebuild_indexes() {
        id_index_.clear();
        key_index_.clear();
        for (Position it = items_.begin(); it != items_.end(); ++it) {
            id_index_.emplace(((**it).*id_of_)(), it);
            key_index_.emplace(((**it).*key_of_)(), it);
        }
    }

    ItemSet items_;
    std::map<int32_t, int64_t> total_by_kind_;
    std::map<int32_t, int32_t> count_by_kind_;
    // Hashed: every command looks its task up by id.
    std::unordered_map<Id, Position> id_index_;
    IdGetter id_of_;
    SizeGetter size_of_;
    KindGetter kind_of_;
    std::multimap<std::string, Position> key_index_;
    KeyGetter key_of_;
};
