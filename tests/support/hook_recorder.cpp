// The recording stand-in of hook/hook.h for native tests.
#include "tests/support/hook_recorder.h"

#include "hook/hook.h"

#include <stdexcept>

// The list is a function-local static, so it outlives each test: a test that counts hooks has to
// clear it first.
std::vector<recorded_hook>& recorded_hooks() {
    static std::vector<recorded_hook> hooks;
    return hooks;
}

int& hook_initialize_calls() {
    static int calls = 0;
    return calls;
}

int& hook_enable_all_calls() {
    static int calls = 0;
    return calls;
}

hook_status hook_initialize() {
    ++hook_initialize_calls();
    return hook_status::ok;
}

const char*& hook_create_throws() {
    static const char* what = nullptr;
    return what;
}

hook_status& hook_create_result() {
    static hook_status result = hook_status::ok;
    return result;
}

hook_status& hook_enable_all_result() {
    static hook_status result = hook_status::ok;
    return result;
}

// Creating does not put the hook in force: the trampoline pointer is filled in, nothing else.
hook_status hook_create(void* target, void* detour, void** trampoline, const std::int32_t* guard) {
    // The exception is tested before the result, so it wins when a test sets both, and neither
    // kind of failure reaches the list.
    if (hook_create_throws() != nullptr) {
        throw std::runtime_error(hook_create_throws());
    }
    if (hook_create_result() != hook_status::ok) {
        return hook_create_result();
    }
    // Only successful creates get here, so the list's size is their number and its order is the
    // order of creation.
    recorded_hooks().push_back({target, detour, trampoline, guard});
    return hook_status::ok;
}

hook_status hook_enable_all() {
    // Counted before the answer is chosen, so a call that reports failure counts too.
    ++hook_enable_all_calls();
    return hook_enable_all_result();
}
