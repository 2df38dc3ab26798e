// The process's malloc, calloc and realloc, each counted and handed on to glibc's own (which
// exports them as __libc_*). The executable's definitions take the place of libc's for every
// library in the process, libstdc++'s operator new included.
#include "bench/alloc_count.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
}

namespace {
std::atomic<long> count{0};
}

extern "C" void* malloc(std::size_t size) {
    count.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t n, std::size_t size) {
    count.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, std::size_t size) {
    if (size != 0) {
        count.fetch_add(1, std::memory_order_relaxed);
    }
    return __libc_realloc(p, size);
}

long heap_allocations() {
    return count.load(std::memory_order_relaxed);
}

bool heap_counter_works() {
    // Through a volatile pointer, so the compiler cannot drop an allocation and its release.
    static void* volatile kept = nullptr;
    const long before = heap_allocations();
    kept = ::operator new(64);
    ::operator delete(kept);
    kept = std::malloc(64);
    std::free(kept);
    kept = std::calloc(1, 64);
    std::free(kept);
    return heap_allocations() - before == 3;
}
