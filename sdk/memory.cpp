// The stand-in game memory: a few mapped regions and the rules of the real seam (unreadable
// bytes are not read, a failed protection change writes nothing).
#include "sdk/memory.h"

#include "platform/game_memory.h"
#include "platform/live_code.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace standin {
namespace {

struct memory_state {
    std::map<std::uintptr_t, std::vector<std::uint8_t>> regions; // by start address
    std::set<std::uintptr_t> failing;
    std::vector<protection_change> changes;
    std::vector<memory_range> data_writes;
    std::vector<memory_range> reads;
    std::vector<code_store> stores;
};

// Built on first use, so code running during static initialization can already map regions.
memory_state& memory() {
    static memory_state instance;
    return instance;
}

// The bytes [address, address + size) if one region holds all of them, else null.
std::uint8_t* mapped(std::uintptr_t address, std::size_t size) {
    // upper_bound finds the first region starting after the address, so the one before it is the
    // only candidate: regions never overlap.
    auto& regions = memory().regions;
    auto it = regions.upper_bound(address);
    if (it == regions.begin()) {
        return nullptr;
    }
    --it;
    const std::uintptr_t offset = address - it->first;
    const std::size_t length = it->second.size();
    // Comparing with the bytes left avoids overflow in address + size. In a 16-byte region at
    // 0x1000, address 0x100E has offset 14 and 2 bytes left: size 2 fits, size 3 does not.
    if (offset >= length || size > length - offset) {
        return nullptr;
    }
    return it->second.data() + offset;
}

bool protection_fails(std::uintptr_t address, std::size_t size) {
    const auto& failing = memory().failing;
    auto it = failing.lower_bound(address);
    // The lowest failing address at or after the start decides. With 0x1005 failing, a range at
    // 0x1000 of 4 bytes passes (5 < 4 is false) and one of 6 fails. A size of zero counts as one
    // byte.
    return it != failing.end() && *it - address < std::max<std::size_t>(size, 1);
}

} // namespace

void map_game_memory(std::uintptr_t address, std::size_t size) {
    auto& regions = memory().regions;
    for (auto it = regions.begin(); it != regions.end();) {
        // An overlapped region is dropped whole, not trimmed. Regions that only touch both stay
        // but are not joined, so an access crossing their border counts as unmapped.
        const bool overlaps = it->first < address + size && address < it->first + it->second.size();
        it = overlaps ? regions.erase(it) : std::next(it);
    }
    regions[address] = std::vector<std::uint8_t>(size, 0);
}

std::uint8_t& game_byte(std::uintptr_t address) {
    auto* byte = mapped(address, 1);
    if (byte == nullptr) {
        throw std::out_of_range("game address not mapped in the stand-in memory");
    }
    return *byte;
}

std::uint8_t* game_bytes(std::uintptr_t address) {
    return mapped(address, 1);
}

void fail_protection_at(std::uintptr_t address, bool fail) {
    if (fail) {
        memory().failing.insert(address);
    } else {
        memory().failing.erase(address);
    }
}

const std::vector<protection_change>& protection_changes() {
    return memory().changes;
}

const std::vector<memory_range>& data_writes() {
    return memory().data_writes;
}

const std::vector<code_store>& code_stores() {
    return memory().stores;
}

const std::vector<memory_range>& game_reads() {
    return memory().reads;
}

void reset_game_memory() {
    // Empties every log too; pointers from game_bytes() dangle afterwards.
    memory() = memory_state{};
}

} // namespace standin

bool read_game_memory(std::uintptr_t address, void* out, std::size_t size) {
    standin::memory().reads.push_back({address, size});
    if (size == 0) {
        return true;
    }
    const auto* bytes = standin::mapped(address, size);
    if (bytes == nullptr) {
        return false;
    }
    std::memcpy(out, bytes, size);
    return true;
}

namespace {

// A code write and a data write fail alike (like VirtualProtect, the protection change fails on
// bytes that are not there at all); each kind is recorded in a list of its own.
bool write_mapped(std::uintptr_t address, const void* bytes, std::size_t size,
                  std::vector<standin::memory_range>& record) {
    // An empty write succeeds even at an unmapped address, and is not logged.
    if (size == 0) {
        return true;
    }
    auto* target = standin::mapped(address, size);
    if (target == nullptr || standin::protection_fails(address, size)) {
        return false;
    }
    std::memcpy(target, bytes, size);
    record.push_back({address, size});
    return true;
}

} // namespace

bool patch_game_memory(std::uintptr_t address, const void* bytes, std::size_t size) {
    return write_mapped(address, bytes, size, standin::memory().changes);
}

bool write_game_data(std::uintptr_t address, const void* bytes, std::size_t size) {
    return write_mapped(address, bytes, size, standin::memory().data_writes);
}

bool patch_live_code(std::uintptr_t address, const void* bytes, std::size_t size) {
    auto* target = standin::mapped(address, size);
    // Everything is checked before the first store, so a refused patch leaves the bytes and both
    // logs untouched.
    if (size < 3 || size > 8 || !live_code_head_fits(address) || target == nullptr ||
        standin::protection_fails(address, size)) {
        return false;
    }
    store_live_code(static_cast<const std::uint8_t*>(bytes), size,
                    [&](std::size_t offset, const std::uint8_t* part, std::size_t count) {
                        std::memcpy(target + offset, part, count);
                        // Logs each part at its own address, in the order store_live_code hands
                        // them over.
                        standin::memory().stores.push_back({address + offset, {part, part + count}});
                    });
    // One entry covers the whole patch, however many stores it took.
    standin::memory().changes.push_back({address, size});
    return true;
}
