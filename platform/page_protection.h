// Page protection in this process: a guard that makes exactly the given bytes writable for its
// lifetime and then puts back what was there, and how many bytes from an address on can be read,
// run or written without a fault. Code writes at fixed game addresses and hook jumps both go
// through these; data writes open the guard only over a page that is not writable, and without
// making it executable. Implemented for Windows in page_protection_win32.cpp.
#pragma once

#include <cstddef>

enum class page_access : unsigned char {
    read,    // any readable page
    execute, // a page that can be read and run
    write,   // a page that can be written as it is (write-copy included)
};

// What a guard makes the bytes for its lifetime.
enum class guard_kind : unsigned char {
    code, // execute-read-write: the bytes are code the game runs
    data, // read-write: a data value, whose page must not become executable
};

// How many bytes from address on lie in committed pages that allow access (never guard or
// no-access pages), at most max.
std::size_t accessible_bytes(const void* address, std::size_t max, page_access access);

// Makes [address, address + size) writable for its lifetime (read-write-execute for code,
// read-write for data), then restores exactly
// the protection that the change reported (for image code that may be a write-copy kind rather
// than the section's own). Guards over the same bytes nest: the inner one puts back the outer
// one's protection, the outer one the original.
class protection_guard {
public:
    protection_guard(void* address, std::size_t size, guard_kind kind = guard_kind::code);
    ~protection_guard();
    protection_guard(const protection_guard&) = delete;
    protection_guard& operator=(const protection_guard&) = delete;
    protection_guard(protection_guard&& other) noexcept;
    protection_guard& operator=(protection_guard&&) = delete;

    // False when the protection could not be changed; then nothing is restored either.
    bool writable() const { return writable_; }

private:
    void* address_;
    std::size_t size_;
    unsigned long previous_ = 0;
    bool writable_ = false;
};
