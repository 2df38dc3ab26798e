// request_inbox: the bytes received from the service that are not handled yet. Requests end
// with a NUL; a request may arrive in pieces and many may arrive at once. Empty texts (NULs in a
// row) are no requests and take no room. One that grows past 1023 bytes without its NUL is
// dropped up to that NUL, however long it is, and takes no room either.
//
// The inbox holds up to 64 KiB, so that a poll can read everything a burst of requests brought
// in one receive. The socket receives straight into the inbox's free space (inbox_space), and
// inbox_commit then sorts what came in where it lies. Taking a request off moves a read offset
// only; the bytes still waiting are moved to the front only when the free space behind them runs
// short and no more bytes are moved than were taken off since the last move, so a request costs
// the same however much waits behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct request_inbox {
    static constexpr std::size_t max_request = 1023;
    static constexpr std::size_t capacity = 64 * 1024;

    char bytes[capacity];       // only bytes[start, size) are ever read
    std::size_t start = 0;      // where the first waiting request begins
    std::size_t size = 0;       // the end of what is kept
    std::size_t open_start = 0; // where the request still waiting for its NUL begins
    bool dropping = false;      // inside an oversized request: bytes are thrown away up to its NUL
};

// True when a whole request (text and NUL) is waiting.
bool inbox_has_request(const request_inbox& inbox);

// Where the next received bytes go; room is set to how many fit there (0 when the inbox is
// full). Moves the waiting bytes to the front first when that is due.
char* inbox_space(request_inbox& inbox, std::size_t& room);

// Takes count bytes that were written at inbox_space. Returns how many oversized requests this
// call dropped (one receive may bring several).
std::size_t inbox_commit(request_inbox& inbox, std::size_t count);

// The first waiting request's text (without its NUL); only valid while inbox_has_request.
std::string_view inbox_front(const request_inbox& inbox);

// Removes the first waiting request and its NUL.
void inbox_pop(request_inbox& inbox);

// Forgets everything received.
void inbox_clear(request_inbox& inbox);
