#pragma once
// A map of values addressed by 32-bit keys that carry a generation, so that a key of a
// removed value never reaches the value stored later in the same slot.
//
// Key: bits 0-11 slot in its page, 12-19 page, 20-29 generation (1-1023, wrapping past
// 1023 back to 1), 30-31 left to the caller. Values live in pages of 4096 that never
// move, so pointers to them stay valid while others are added.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vantorui {

template <typename T> class PagedSlotMap {
public:
    static constexpr uint32_t page_size = 4096;
    static constexpr uint32_t max_pages = 256;
    static constexpr uint32_t index_mask = 0x000FFFFF;
    static constexpr uint32_t generation_shift = 20;
    static constexpr uint32_t generation_mask = 0x3FF;
    // Freed slots are reused only once more than this many keys wait.
    static constexpr size_t reuse_threshold = 64;

    static constexpr uint32_t index_of(uint32_t key) { return key & index_mask; }
    static constexpr uint32_t generation_of(uint32_t key) { return (key >> generation_shift) & generation_mask; }
    static constexpr uint32_t make_key(uint32_t index, uint32_t generation) {
        return (index & index_mask) | ((generation & generation_mask) << generation_shift);
    }
    // The generation after g: 1 to 1023, then 1 again (0 is never used).
    static constexpr uint32_t next_generation(uint32_t g) { return g >= generation_mask ? 1 : g + 1; }

    PagedSlotMap() = default;
    PagedSlotMap(const PagedSlotMap&) = delete;
    PagedSlotMap& operator=(const PagedSlotMap&) = delete;

    // Stores a new value and returns its key; throws std::length_error when every one of
    // the 256 x 4096 slots is in use.
    template <typename... Args> uint32_t emplace(Args&&... args) {
        uint32_t index;
        uint32_t generation;
        if (free_keys_.size() > reuse_threshold) {
            uint32_t key = free_keys_.front();
            free_keys_.pop_front();
            index = index_of(key);
            generation = generation_of(key);
        } else {
            if (pages_.empty() || pages_.back().count == page_size) {
                if (pages_.size() == max_pages) {
                    if (free_keys_.empty()) {
                        throw std::length_error("UI slot map is full");
                    }
                    // Out of fresh slots: reuse a freed one even below the threshold.
                    uint32_t key = free_keys_.front();
                    free_keys_.pop_front();
                    return store(index_of(key), generation_of(key), std::forward<Args>(args)...);
                }
                pages_.emplace_back();
            }
            Page& page = pages_.back();
            index = uint32_t(pages_.size() - 1) * page_size + page.count;
            page.count++;
            page.slots[index % page_size].generation = 1;
            generation = 1;
            highest_index_ = std::max(highest_index_, index);
            any_ = true;
        }
        return store(index, generation, std::forward<Args>(args)...);
    }

    // The value under the key, or null when the key names no stored value.
    T* get(uint32_t key) {
        Slot* slot = find(key);
        return slot ? &*pages_[index_of(key) / page_size].values[index_of(key) % page_size] : nullptr;
    }
    const T* get(uint32_t key) const { return const_cast<PagedSlotMap*>(this)->get(key); }

    // Moves the value out and frees its slot; empty when the key names no value.
    std::optional<T> take(uint32_t key) {
        Slot* slot = find(key);
        if (!slot) {
            return std::nullopt;
        }
        uint32_t index = index_of(key);
        std::optional<T>& holder = pages_[index / page_size].values[index % page_size];
        std::optional<T> out(std::move(*holder));
        holder.reset();
        release(slot, index);
        return out;
    }

    // Destroys the value in place and frees its slot; false when the key names no value.
    bool erase(uint32_t key) {
        Slot* slot = find(key);
        if (!slot) {
            return false;
        }
        uint32_t index = index_of(key);
        pages_[index / page_size].values[index % page_size].reset();
        release(slot, index);
        return true;
    }

    // Visits every stored value in index order: f(key, value).
    template <typename F> void for_each(F&& f) {
        if (!any_) {
            return;
        }
        for (uint32_t index = 0; index <= highest_index_; index++) {
            uint32_t page = index / page_size;
            if (page >= pages_.size()) {
                break;
            }
            Page& p = pages_[page];
            Slot& slot = p.slots[index % page_size];
            if (index % page_size >= p.count || slot.tombstone) {
                continue;
            }
            f(make_key(index, slot.generation), *p.values[index % page_size]);
        }
    }

    uint32_t size() const { return live_; }
    uint32_t highest_index() const { return highest_index_; }

private:
    struct Slot {
        uint16_t generation = 0;
        bool tombstone = true;
    };
    struct Page {
        std::unique_ptr<std::optional<T>[]> values { new std::optional<T>[ page_size ] };
        std::unique_ptr<Slot[]> slots{new Slot[page_size]};
        uint32_t count = 0;
    };

    template <typename... Args> uint32_t store(uint32_t index, uint32_t generation, Args&&... args) {
        Page& page = pages_[index / page_size];
        page.values[index % page_size].emplace(std::forward<Args>(args)...);
        page.slots[index % page_size].tombstone = false;
        live_++;
        return make_key(index, generation);
    }

    // The slot's next key waits in the free queue; the generation wraps in the slot and
    // in the key alike, so the two always agree.
    void release(Slot* slot, uint32_t index) {
        slot->generation = uint16_t(next_generation(slot->generation));
        slot->tombstone = true;
        live_--;
        free_keys_.push_back(make_key(index, slot->generation));
    }

    Slot* find(uint32_t key) {
        uint32_t index = index_of(key);
        uint32_t page = index / page_size;
        if (!any_ || index > highest_index_ || page >= pages_.size()) {
            return nullptr;
        }
        Page& p = pages_[page];
        if (index % page_size >= p.count) {
            return nullptr;
        }
        Slot& slot = p.slots[index % page_size];
        if (slot.tombstone || slot.generation != generation_of(key)) {
            return nullptr;
        }
        return &slot;
    }

    std::vector<Page> pages_;
    std::deque<uint32_t> free_keys_;
    uint32_t live_ = 0;
    uint32_t highest_index_ = 0;
    bool any_ = false;
};

} // namespace vantorui
