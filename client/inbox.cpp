#include "client/inbox.h"

#include <cstring>

namespace {

const char* find_nul(const request_inbox& inbox) {
    return static_cast<const char*>(std::memchr(inbox.bytes, '\0', inbox.size));
}

// Removes the first count bytes.
void drop_front(request_inbox& inbox, std::size_t count) {
    std::memmove(inbox.bytes, inbox.bytes + count, inbox.size - count);
    inbox.size -= count;
}

} // namespace

bool inbox_has_request(const request_inbox& inbox) {
    return !inbox.dropping && find_nul(inbox) != nullptr;
}

bool inbox_append(request_inbox& inbox, const std::uint8_t* data, std::size_t count) {
    if (count > sizeof inbox.bytes - inbox.size) {
        count = sizeof inbox.bytes - inbox.size;
    }
    std::memcpy(inbox.bytes + inbox.size, data, count);
    inbox.size += count;

    if (inbox.dropping) {
        const char* nul = find_nul(inbox);
        if (nul == nullptr) {
            inbox.size = 0;
            return false;
        }
        drop_front(inbox, static_cast<std::size_t>(nul - inbox.bytes) + 1);
        inbox.dropping = false;
    }

    const char* nul = find_nul(inbox);
    std::size_t length = nul ? static_cast<std::size_t>(nul - inbox.bytes) : inbox.size;
    if (length <= request_inbox::max_request) {
        return false;
    }
    if (nul) {
        drop_front(inbox, length + 1);
    } else {
        inbox.size = 0;
        inbox.dropping = true;
    }
    return true;
}

std::string_view inbox_front(const request_inbox& inbox) {
    const char* nul = find_nul(inbox);
    return {inbox.bytes, nul ? static_cast<std::size_t>(nul - inbox.bytes) : 0};
}

void inbox_pop(request_inbox& inbox) {
    const char* nul = find_nul(inbox);
    if (nul) {
        drop_front(inbox, static_cast<std::size_t>(nul - inbox.bytes) + 1);
    }
}
