// A stand-in of the hook engine for native tests: it records each create call and fills the
// trampoline pointer with a marker, and counts the other two calls.
#pragma once

#include "hook/hook.h"

#include <cstdint>
#include <vector>

struct recorded_hook {
    void* target;
    void* detour;
    void** trampoline;
    const std::int32_t* guard;
};

std::vector<recorded_hook>& recorded_hooks();
int& hook_initialize_calls();
int& hook_enable_all_calls();
// While set, hook_create throws it: a start-up step that fails by an exception.
const char*& hook_create_throws();
// What hook_create and hook_enable_all answer (ok unless a test sets otherwise); a failed create
// records nothing and leaves the trampoline as it was.
hook_status& hook_create_result();
hook_status& hook_enable_all_result();
