#pragma once

// Per-id temporary memory: small typed values kept across frames. The same id may hold values
// of different types without their colliding. Entries that no frame touches for a long while
// are dropped, as the widgets that kept them are gone.

#include "ui/toolkit/id.hpp"

#include <any>
#include <cstdint>
#include <typeindex>
#include <unordered_map>

namespace fenwa::ui::toolkit {

class Memory {
public:
    template <class T> T* get(Id id) {
        auto it = map_.find(Key{id, typeid(T)});
        if (it == map_.end())
            return nullptr;
        it->second.touched = frame_;
        return std::any_cast<T>(&it->second.value);
    }
    template <class T> void insert(Id id, T value) {
        Entry& e = map_[Key{id, typeid(T)}];
        e.value = std::move(value);
        e.touched = frame_;
    }
    template <class T> T& get_or_insert(Id id, T initial) {
        if (T* v = get<T>(id))
            return *v;
        insert<T>(id, std::move(initial));
        return *get<T>(id);
    }
    template <class T> void remove(Id id) { map_.erase(Key{id, typeid(T)}); }

    void set_frame(std::uint64_t frame) { frame_ = frame; }
    void forget_untouched(std::uint64_t before_frame) {
        std::erase_if(map_, [&](const auto& kv) { return kv.second.touched < before_frame; });
    }
    std::size_t size() const { return map_.size(); }

private:
    struct Key {
        Id id;
        std::type_index type;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<Id>()(k.id) ^ (k.type.hash_code() * 0x9E3779B97F4A7C15ull);
        }
    };
    struct Entry {
        std::any value;
        std::uint64_t touched = 0;
    };
    std::unordered_map<Key, Entry, KeyHash> map_;
    std::uint64_t frame_ = 0;
};

} // namespace fenwa::ui::toolkit
