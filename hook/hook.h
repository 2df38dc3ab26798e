// The inline-hook engine's public calls for 32-bit x86: initialise it, create a hook of a routine
// (which fills in the trampoline pointer at once, while the routine still runs unhooked), and put
// every created hook in force. Hooks are never removed: what the engine writes stays for the
// life of the process. Built for Windows only; the decoder and trampoline builder beneath it are
// portable.
#pragma once

#include <cstdint>

enum class hook_status : std::uint8_t {
    ok,
    not_initialized,      // hook_initialize has not been called
    already_initialized,  // hook_initialize was called before
    invalid_argument,     // a null target or detour
    already_created,      // the target already has a hook
    not_executable,       // the target or the detour is not in executable memory
    unsupported_function, // the target's first instructions cannot be moved into a trampoline, or
                          // the hook could crash it (its code branches back into the patch, it
                          // ends before the jump does, a call there returns into the patch)
    undecided_function,   // the look through the target's code met something it cannot follow,
                          // so it cannot rule out a branch back into the patch
    memory_alloc,         // no memory for the trampoline
    memory_protect,       // a protection change over code failed
};

// Prepares the engine. Safe to call once; a second call answers already_initialized.
hook_status hook_initialize();

// Prepares a hook that sends every call of target to detour, and stores in *trampoline (when it
// is not null) the address of code that runs target as if it were not hooked. The hook is not
// in force until hook_enable_all; until then target runs unchanged.
//
// With a guard, a call reaches detour only while the signed 32-bit value at *guard is above 0;
// otherwise the hook's code, after one compare, runs target's own first instructions and goes
// on in target, as the trampoline does, never entering detour (for a detour that only acts
// while a counter is positive: its common way then costs a compare, not a call through it). The
// compare changes the flags only, which no call preserves anyway.
hook_status hook_create(void* target, void* detour, void** trampoline, const std::int32_t* guard = nullptr);

// Puts every created hook that is not yet in force in force: the other threads of the process
// are suspended meanwhile, and any of them stopped inside the overwritten bytes continues on
// the trampoline. Answers ok when there is nothing to do; on a failure the hooks that could be
// written are in force and the rest stay pending.
hook_status hook_enable_all();

// hook_create for a typed function: target, detour and trampoline share one function type.
template <class F>
hook_status hook_create_function(F* target, F* detour, F** trampoline, const std::int32_t* guard = nullptr) {
    return hook_create(reinterpret_cast<void*>(target), reinterpret_cast<void*>(detour),
                       reinterpret_cast<void**>(trampoline), guard);
}
