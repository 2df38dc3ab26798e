// request_inbox: the bytes received from the service that are not handled yet. Requests end
// with a NUL; a request may arrive in pieces and several may arrive at once. One that grows
// past 1023 bytes without its NUL is dropped up to that NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct request_inbox {
    static constexpr std::size_t max_request = 1023;
    static constexpr std::size_t capacity = 2 * (max_request + 1);

    char bytes[capacity] = {};
    std::size_t size = 0;
    bool dropping = false; // inside an oversized request: bytes are thrown away up to its NUL
};

// True when a whole request (text and NUL) is waiting.
bool inbox_has_request(const request_inbox& inbox);

// Appends received bytes; at most capacity - size bytes fit, and the client receives only while
// no whole request waits, so a receive of up to max_request + 1 bytes always fits. Returns true
// when an oversized request was dropped by this call.
bool inbox_append(request_inbox& inbox, const std::uint8_t* data, std::size_t count);

// The first waiting request's text (without its NUL); only valid while inbox_has_request.
std::string_view inbox_front(const request_inbox& inbox);

// Removes the first waiting request and its NUL.
void inbox_pop(request_inbox& inbox);
