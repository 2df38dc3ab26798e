#include "client/inbox.h"

#include <cstring>

bool inbox_has_request(const request_inbox& inbox) {
    return inbox.open_start > inbox.start;
}

char* inbox_space(request_inbox& inbox, std::size_t& room) {
    const std::size_t waiting = inbox.size - inbox.start;
    // Moving costs what waits; it is done only once at least as much was taken off the front
    // since the last move, so each byte taken off pays for at most one byte moved.
    if (inbox.start > 0 && request_inbox::capacity - inbox.size < request_inbox::capacity / 2 &&
        inbox.start >= waiting) {
        std::memmove(inbox.bytes, inbox.bytes + inbox.start, waiting);
        inbox.open_start -= inbox.start;
        inbox.size = waiting;
        inbox.start = 0;
    }
    room = request_inbox::capacity - inbox.size;
    return inbox.bytes + inbox.size;
}

std::size_t inbox_commit(request_inbox& inbox, std::size_t count) {
    if (count > request_inbox::capacity - inbox.size) {
        count = request_inbox::capacity - inbox.size;
    }
    // The new bytes are sorted where they lie: what is kept moves down over what is not (empty
    // texts, a dropped request), so kept never runs ahead of read.
    const char* read = inbox.bytes + inbox.size;
    std::size_t dropped = 0;
    while (count > 0) {
        const auto* nul = static_cast<const char*>(std::memchr(read, '\0', count));
        const std::size_t piece = nul != nullptr ? static_cast<std::size_t>(nul - read) + 1 : count;
        const std::size_t text = piece - (nul != nullptr ? 1 : 0);
        if (inbox.dropping) {
            inbox.dropping = nul == nullptr;
        } else if (inbox.size - inbox.open_start + text > request_inbox::max_request) {
            inbox.size = inbox.open_start;
            inbox.dropping = nul == nullptr;
            ++dropped;
        } else if (nul != nullptr && inbox.size == inbox.open_start && text == 0) {
            // An empty text: nothing to handle, and no poll spent on it.
        } else {
            if (read != inbox.bytes + inbox.size) {
                std::memmove(inbox.bytes + inbox.size, read, piece);
            }
            inbox.size += piece;
            if (nul != nullptr) {
                inbox.open_start = inbox.size;
            }
        }
        read += piece;
        count -= piece;
    }
    return dropped;
}

std::string_view inbox_front(const request_inbox& inbox) {
    if (!inbox_has_request(inbox)) {
        return {};
    }
    return {inbox.bytes + inbox.start, std::strlen(inbox.bytes + inbox.start)};
}

void inbox_pop(request_inbox& inbox) {
    if (!inbox_has_request(inbox)) {
        return;
    }
    inbox.start += std::strlen(inbox.bytes + inbox.start) + 1;
    if (inbox.start == inbox.size) {
        // Nothing waits, not even part of a request: the whole inbox is free again (a drop that
        // is under way goes on).
        inbox.start = inbox.size = inbox.open_start = 0;
    }
}

void inbox_clear(request_inbox& inbox) {
    inbox.start = 0;
    inbox.size = 0;
    inbox.open_start = 0;
    inbox.dropping = false;
}
