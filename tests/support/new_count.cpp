// The test program's operator new and delete: malloc and free, each new counted for its thread.
#include "tests/support/new_count.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long calls = 0;
}

long new_calls() {
    return calls;
}

void* operator new(std::size_t size) {
    ++calls;
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
