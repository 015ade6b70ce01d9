// A table from (group, subgroup id) to a value, for indexing a whole game folder: open
// addressing with linear probing, so that a lookup is one probe into one compact structure
// instead of a node per tag; removal shifts the following slots back, so no tombstones
// build up. Used by the Codex's index and by the one-shot listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tagstore/taggroups.h"

namespace kel {

inline uint64_t tagKey(TagGroupCode group, SubgroupId id) {
    return uint64_t(group) << 32 | id;
}

// Value: a pointer or a number; kEmpty, which no key maps to, marks a free slot.
template <typename Value, Value kEmpty> class TagKeyIndex {
  public:
    // The key's value, or kEmpty.
    Value find(uint64_t key) const {
        if (slots_.empty())
            return kEmpty;
        for (size_t i = home(key);; i = next(i)) {
            if (slots_[i].value == kEmpty)
                return kEmpty;
            if (slots_[i].key == key)
                return slots_[i].value;
        }
    }
    // The key's value to read or set. A new key's value is kEmpty; the caller gives it
    // another before the table is used again.
    Value& slot(uint64_t key) {
        if ((size_ + 1) * 4 > slots_.size() * 3)
            rehash(slots_.empty() ? 64 : slots_.size() * 2);
        size_t i = home(key);
        for (; slots_[i].value != kEmpty; i = next(i))
            if (slots_[i].key == key)
                return slots_[i].value;
        slots_[i].key = key;
        ++size_;
        return slots_[i].value;
    }
    bool erase(uint64_t key) {
        if (slots_.empty())
            return false;
        size_t i = home(key);
        for (; slots_[i].value != kEmpty; i = next(i))
            if (slots_[i].key == key)
                break;
        if (slots_[i].value == kEmpty)
            return false;
        slots_[i].value = kEmpty;
        --size_;
        for (size_t j = next(i); slots_[j].value != kEmpty; j = next(j)) {
            const size_t k = home(slots_[j].key);
            // The slot at j may move back to i unless its home lies cyclically in (i, j].
            const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                slots_[j].value = kEmpty;
                i = j;
            }
        }
        return true;
    }
    size_t size() const { return size_; }
    // Room for count keys in all without growing on the way.
    void reserve(size_t count) {
        size_t slots = slots_.empty() ? 64 : slots_.size();
        while ((count + 1) * 4 > slots * 3)
            slots *= 2;
        if (slots != slots_.size())
            rehash(slots);
    }
    // Asks for the key's first slot to be brought into the cache: a caller that looks up
    // many keys names each a few steps ahead, so that the misses overlap instead of queueing.
    void prefetch(uint64_t key) const {
        if (slots_.empty())
            return;
        const Slot* slot = &slots_[home(key)];
#if defined(__x86_64__)
        // GCC 12 deletes __builtin_prefetch here as code without effect; the instruction
        // itself it must keep.
        asm volatile("prefetcht0 %0" : : "m"(*slot));
#else
        __builtin_prefetch(slot);
#endif
    }
    void clear() {
        slots_.clear();
        slots_.shrink_to_fit();
        size_ = 0;
    }

  private:
    struct Slot {
        uint64_t key = 0;
        Value value = kEmpty;
    };
    size_t home(uint64_t key) const {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdull;
        key ^= key >> 33;
        return size_t(key) & (slots_.size() - 1);
    }
    size_t next(size_t i) const { return (i + 1) & (slots_.size() - 1); }
    void rehash(size_t slots) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(slots, Slot());
        for (const Slot& slot : old)
            if (slot.value != kEmpty) {
                size_t i = home(slot.key);
                while (slots_[i].value != kEmpty)
                    i = next(i);
                slots_[i] = slot;
            }
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
};

} // namespace kel
