// request_ledger: follows a whole run of requests. It is told every byte sent to the module and,
// tick by tick, every line the module logged in that tick; it checks those lines against what
// each framed request must produce, in order, predicts each answered request's status from the
// window model, and hands back the reply the service must then receive. A run is sound when
// every tick checked clean and, at the end, nothing that had to be logged is left over.
#pragma once

#include "tests/robust/request_oracle.h"
#include "tests/robust/window_model.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class request_ledger {
public:
    explicit request_ledger(std::set<std::string> registered) : registered_(std::move(registered)) {}

    // Bytes as they are sent; a request is framed once its NUL has been sent.
    void sent(std::string_view bytes);

    // The lines one tick logged (lines outside the client's scope are skipped). ball_count is
    // the game's ball count before the tick. Fills reply with the reply that tick must have
    // sent, if any. Returns what is wrong, or an empty string.
    std::string tick(const std::vector<std::string>& lines, window_model& model, int ball_count,
                     std::optional<std::string>& reply);

    // Framed requests whose lines have not come yet (requests that log nothing are not counted).
    std::size_t outstanding() const { return due_.size(); }
    std::size_t answered() const { return answered_; }
    std::size_t accepted() const { return accepted_; } // answered with 0
    std::size_t framed() const { return framed_; }
    // The text of the next framed request whose lines are due (empty when none is).
    std::string next_due() const { return due_.empty() ? std::string() : due_.front().framed.text; }

private:
    struct entry {
        framed_text framed;
        request_outcome outcome;
    };
    std::set<std::string> registered_;
    std::string unframed_;          // sent bytes after the last NUL
    bool unframed_dropped_ = false; // they are too long, and their drop is due
    std::deque<entry> due_;
    std::size_t answered_ = 0;
    std::size_t accepted_ = 0;
    std::size_t framed_ = 0;
};
