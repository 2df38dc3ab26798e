// The process's malloc, calloc and realloc, each counted and handed on to glibc's own (which
// exports them as __libc_*). The executable's definitions take the place of libc's for every
// library in the process, libstdc++'s operator new included.
#include "bench/alloc_count.h"

#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
}

namespace {
// Each thread's own count: the benchmark's service thread allocates while the module's side
// runs, and only the module's thread is to be counted. Plain static TLS, so reading it never
// allocates.
thread_local long count = 0;
} // namespace

extern "C" void* malloc(std::size_t size) {
    ++count;
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t n, std::size_t size) {
    ++count;
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, std::size_t size) {
    count += size != 0;
    return __libc_realloc(p, size);
}

long heap_allocations() {
    return count;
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
