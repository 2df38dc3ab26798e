/*
 * Splits received bytes at their NULs and queues them in one flat buffer. Whole requests lie from
 * the start up to open_start, the unfinished one from there to size. Appending extends the end and
 * popping shifts the rest to the front, so a view from inbox_front must be used before the pop.
 */
#include "client/inbox.h"

#include <cstring>

bool inbox_has_request(const request_inbox& inbox) {
    return inbox.open_start > 0;
}

std::size_t inbox_room(const request_inbox& inbox) {
    // Every byte kept is a byte received, so what is free is what an append may bring.
    return request_inbox::capacity - inbox.size;
}

bool inbox_append(request_inbox& inbox, const std::uint8_t* data, std::size_t count) {
    if (count > inbox_room(inbox)) {
        count = inbox_room(inbox);
    }
    bool dropped = false;
    while (count > 0) {
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, '\0', count));
        const std::size_t piece = nul != nullptr ? static_cast<std::size_t>(nul - data) + 1 : count;
        const std::size_t text = piece - (nul != nullptr ? 1 : 0);
        if (inbox.dropping) {
            inbox.dropping = nul == nullptr;
        } else if (inbox.size - inbox.open_start + text > request_inbox::max_request) {
            // Rolls back the pieces of this request stored earlier; whole requests before it stay.
            // With 1000 bytes open, a text of 23 still fits and one of 24 lands here.
            inbox.size = inbox.open_start;
            inbox.dropping = nul == nullptr;
            dropped = true;
        } else if (nul != nullptr && inbox.size == inbox.open_start && text == 0) {
            // An empty text: nothing to handle, and no poll spent on it.
        } else {
            std::memcpy(inbox.bytes + inbox.size, data, piece);
            inbox.size += piece;
            if (nul != nullptr) {
                inbox.open_start = inbox.size;
            }
        }
        data += piece;
        count -= piece;
    }
    return dropped;
}

std::string_view inbox_front(const request_inbox& inbox) {
    if (!inbox_has_request(inbox)) {
        return {};
    }
    return {inbox.bytes, std::strlen(inbox.bytes)};
}

void inbox_pop(request_inbox& inbox) {
    if (!inbox_has_request(inbox)) {
        return;
    }
    const std::size_t length = std::strlen(inbox.bytes) + 1;
    // The unfinished tail moves along too, so both offsets fall by the same length.
    std::memmove(inbox.bytes, inbox.bytes + length, inbox.size - length);
    inbox.size -= length;
    inbox.open_start -= length;
}

void inbox_clear(request_inbox& inbox) {
    inbox.size = 0;
    inbox.open_start = 0;
    inbox.dropping = false;
}
