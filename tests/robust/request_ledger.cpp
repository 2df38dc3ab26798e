#include "tests/robust/request_ledger.h"

#include <algorithm>
#include <utility>

namespace {

const std::string drop_line = "[ WARNING ][vxpp::check_socket]: Dropped a request longer than 1023 bytes!";

bool client_line(const std::string& line) {
    return line.find("][vxpp::") != std::string::npos;
}

} // namespace

void request_ledger::sent(std::string_view bytes) {
    unframed_.append(bytes);
    const std::size_t last_nul = unframed_.rfind('\0');
    if (last_nul != std::string::npos) {
        for (framed_text& framed : frame_stream(std::string_view(unframed_).substr(0, last_nul + 1))) {
            ++framed_;
            if (std::exchange(unframed_dropped_, false)) {
                continue; // its drop is due already
            }
            request_outcome outcome =
                framed.dropped ? request_outcome{} : outcome_of(framed.text, registered_);
            if (framed.dropped || outcome.kind != request_outcome::silent) {
                due_.push_back({std::move(framed), std::move(outcome)});
            }
        }
        unframed_.erase(0, last_nul + 1);
    }
    // A request is too long as soon as 1024 bytes of it are there: the module may drop it before
    // its NUL comes.
    if (unframed_.size() > 1023 && !unframed_dropped_) {
        unframed_dropped_ = true;
        due_.push_back({framed_text{unframed_, true}, request_outcome{}});
    }
}

std::string request_ledger::tick(const std::vector<std::string>& lines, window_model& model, int ball_count,
                                 std::optional<std::string>& reply) {
    reply.reset();
    std::vector<std::string> mine;
    for (const std::string& line : lines) {
        if (client_line(line)) {
            mine.push_back(line);
        }
    }
    bool handled = false; // one request a tick at most
    for (std::size_t at = 0; at < mine.size();) {
        if (due_.empty()) {
            return "line with nothing due: " + mine[at];
        }
        // The client reads ahead of the requests it handles, so a drop may show before the
        // lines of requests sent before it: it is taken from wherever it waits.
        if (!due_.front().framed.dropped && mine[at] == drop_line) {
            auto drop =
                std::find_if(due_.begin(), due_.end(), [](const entry& e) { return e.framed.dropped; });
            if (drop == due_.end()) {
                return "a drop with none due: " + mine[at];
            }
            due_.erase(drop);
            ++at;
            continue;
        }
        const entry& next = due_.front();
        if (!next.framed.dropped) {
            if (handled) {
                return "a second request in one tick: " + mine[at];
            }
            handled = true;
        }
        unsigned status = 0;
        std::vector<std::string> expected = log_lines_of(next.framed, next.outcome, 0);
        if (next.outcome.kind == request_outcome::answered && !next.framed.dropped) {
            // The status is known only once the id line shows the handler ran in this tick.
            if (mine[at] != expected[0]) {
                return "line " + mine[at] + " where " + expected[0] + " was due";
            }
            status = next.outcome.type_zero ? 0 : model.handle(next.outcome.code, ball_count);
            expected = log_lines_of(next.framed, next.outcome, status);
        }
        for (const std::string& line : expected) {
            if (at == mine.size()) {
                return "missing line " + line;
            }
            if (mine[at] != line) {
                return "line " + mine[at] + " where " + line + " was due";
            }
            ++at;
        }
        if (next.outcome.kind == request_outcome::answered && !next.framed.dropped) {
            reply = reply_to(next.outcome, status);
            ++answered_;
            accepted_ += status == 0;
        }
        due_.pop_front();
    }
    return {};
}
