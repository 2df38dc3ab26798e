// The look through a hooked function: every path from its first instruction is followed (both
// ways of each conditional branch, the targets of jumps, the entries of its jump tables, the
// code after each call) until it returns, jumps away or stops, so a branch back into the bytes
// the hook jump overwrites is found wherever in the function it stands.
#pragma once

#include "hook/code_view.h"

#include <cstddef>
#include <cstdint>

struct patch_site {
    std::uint32_t address; // the target's first byte
    std::size_t span;      // [address, address + span): overwritten by the jump or copied
    std::size_t copied;    // [address, address + copied): the copied instructions, whose own
                           // branches the trampoline builder has checked already
};

// ok when no path of the function enters (address, address + span) other than through the
// copied instructions themselves; branch_into_patch when one does; scan_undecided when some
// path cannot be followed.
trampoline_status scan_function(const code_memory& memory, const patch_site& site);
