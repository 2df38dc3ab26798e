// The session on the socket: waiting for the module, one effect with its retries, the prompt,
// the summary. Replies are awaited with a bound; nothing waits without one but the prompt.
#include "tools/local_session.h"

#include "platform/tcp_socket.h"
#include "tools/effect_list.h"
#include "tools/exchange_line.h"
#include "tools/local_wire.h"

#include <chrono>
#include <istream>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Runs one conversation with the module over a single local connection. run_session first waits
// for the module, then feeds effects to play, either from the plan or from the prompt, and ends
// with the summary. Below play, play_effect sends a request and waits for its reply before
// anything else is sent, so at most one request is being waited for at a time. The session struct
// carries the state they share: the connection, the framer's unread bytes, the ids used so far and
// the counts behind the exit status.
constexpr const char* service_host = "127.0.0.1";
constexpr std::uint16_t service_port = 43384;
constexpr int reminder_s = 15;

// The options and streams are references, so they must outlive the session. run_session fills the
// members by position, so a new member must be added there in the same place.
struct session {
    const local_options& options;
    std::ostream& out;
    std::ostream& err;
    tcp_listener listener;
    std::unique_ptr<tcp_socket> connection;
    reply_framer framer;
    std::vector<std::string> codes_by_id; // the code of request id N at N - 1
    int planned = 0;
    int accepted = 0;
    std::vector<std::string> not_accepted;
    bool module_gone = false;
};

// Flushes after each line, so a program reading the output through a pipe gets it at once.
void say(std::ostream& stream, const std::string& line) {
    stream << line << '\n' << std::flush;
}

// Never negative, so callers can pass it on as a time-out and test for 0 alone. Part milliseconds
// are cut off: 0.9 ms left already counts as expired.
int ms_left(clock_type::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Tries 20 times with 100 ms after each failure, so it gives up after about two seconds.
bool listen_on_port(session& s) {
    // The port may still be held for a moment by a run that just ended.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (s.listener.listen(service_host, service_port)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool wait_for_module(session& s) {
    if (!listen_on_port(s)) {
        say(s.err, "vextra-local: cannot listen on 127.0.0.1:43384. Is the Vextra desktop client or another "
                   "vextra-local running? Close it and try again.");
        return false;
    }
    say(s.out, "vextra-local: listening on 127.0.0.1:43384; waiting up to " +
                   std::to_string(s.options.wait_s) +
                   " s for zonkel-vx.dll to connect. Start the game now: the module connects once, as the "
                   "game starts.");
    const auto deadline = clock_type::now() + std::chrono::seconds(s.options.wait_s);
    while (true) {
        const int left = ms_left(deadline);
        if (left == 0) {
            break;
        }
        // Waits in slices of at most 15 s so that the reminder below can be printed. With 20 s
        // left, the first slice is 15 s and the next about 5 s.
        const auto handle = s.listener.accept(left < reminder_s * 1000 ? left : reminder_s * 1000);
        if (handle >= 0) {
            s.connection = std::make_unique<tcp_socket>(handle);
            // The run serves one connection only, so the port is given up as soon as the module is
            // on it. A lost connection therefore ends the sending for good.
            s.listener.close();
            say(s.out, "vextra-local: the module connected.");
            return true;
        }
        if (ms_left(deadline) > 0) {
            say(s.out, "vextra-local: still waiting for the module (" +
                           std::to_string(ms_left(deadline) / 1000) + " s left)");
        }
    }
    say(s.err, "vextra-local: no module connected within " + std::to_string(s.options.wait_s) +
                   " s. Check that zonkel-vx.dll is installed where the game's SDK loads plug-ins, that the "
                   "game was started after vextra-local (the module tries to connect only once, at the "
                   "game's start), that the game's console shows \"Attempting to connect to Vextra...\", "
                   "and that no firewall blocks connections on 127.0.0.1.");
    return false;
}

// The socket may take fewer bytes than offered. If 40 of 60 go out, the next turn offers the last
// 20. On false, part of the data may already have been sent.
bool send_all(session& s, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = s.connection->send(bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

enum class wait_result { answer, no_reply, broken, gone };

// The defaults describe a time-out, which is why wait_for_reply can return an empty value for it.
struct reply_wait {
    wait_result result = wait_result::no_reply;
    std::string text; // the reply as received
    reply_verdict verdict;
};

void report_late(session& s, const std::string& text, const reply_verdict& verdict) {
    // An id of 0 or less wraps round to a huge index here, fails the size test on the next line
    // and gets an empty code instead of reading outside the list.
    const auto index = static_cast<std::size_t>(verdict.id - 1);
    const std::string code = index < s.codes_by_id.size() ? s.codes_by_id[index] : "";
    say(s.out, format_exchange({verdict.id, code, "", "late reply " + printable(text),
                                "came after its time-out; not counted"}));
}

reply_wait wait_for_reply(session& s, std::int64_t id) {
    // Set once per request, so late replies that arrive in the meantime do not extend the wait.
    const auto deadline = clock_type::now() + std::chrono::milliseconds(s.options.timeout_ms);
    while (true) {
        // Takes every complete reply already held before looking at the clock or the socket. One
        // receive may bring several replies, and one that came in just before the deadline still
        // counts.
        while (auto reply = framer_next(s.framer)) {
            if (reply->too_long) {
                reply_wait broken{wait_result::broken, reply->text, {}};
                broken.verdict.problem =
                    "no NUL within " + std::to_string(reply_framer::reply_bound) + " bytes";
                return broken;
            }
            reply_verdict verdict = check_reply(reply->text, id);
            // If request 3 timed out and its reply comes while 4 is awaited, it is reported and
            // skipped, and the wait for 4 goes on.
            if (verdict.kind == reply_kind::late) {
                report_late(s, reply->text, verdict);
                continue;
            }
            return {verdict.kind == reply_kind::answer ? wait_result::answer : wait_result::broken,
                    reply->text, verdict};
        }
        const int left = ms_left(deadline);
        if (left == 0) {
            return {};
        }
        // Nothing to read yet: the loop goes back to the deadline test, which decides whether to
        // wait again.
        if (!s.connection->wait_readable(left)) {
            continue;
        }
        const int n = s.connection->receive(tcp_socket::buffer_size);
        if (n < 0 && s.connection->would_block()) {
            continue;
        }
        // Zero means the other end closed the connection. A negative count other than would-block
        // is treated the same way.
        if (n <= 0) {
            return {wait_result::gone, "", {}};
        }
        framer_add(s.framer, reinterpret_cast<const char*>(s.connection->data()),
                   static_cast<std::size_t>(n));
    }
}

void report_gone(session& s) {
    // This flag is what stops play_plan from sending and ends the loop of the prompt.
    s.module_gone = true;
    say(s.err, "vextra-local: the module closed the connection (the game was closed or the module was "
               "unloaded). Nothing more can be sent; start vextra-local again, then the game.");
}

// Sends one effect, and again while it is answered retry and retries are left. True when the
// module accepted it.
bool play_effect(session& s, const std::string& code) {
    for (int attempt = 0;; ++attempt) {
        // Ids start at 1 and each attempt takes a new one, so a late answer to the first try
        // cannot pass for the answer to the second. The push on the next line must follow at once,
        // as report_late finds the code of id N at N - 1.
        const auto id = static_cast<std::int64_t>(s.codes_by_id.size()) + 1;
        s.codes_by_id.push_back(code);
        // The viewer was checked with the arguments, so the request can always be built.
        const std::string request = build_request(id, s.options.type, code, s.options.viewer).value_or("");
        exchange line{id, code, request, "no reply", ""};
        // The zero byte marks the end of the request. It is built as a one-character string
        // because the literal "\0" would be appended as an empty text.
        if (!send_all(s, request + std::string(1, '\0'))) {
            line.meaning = "not sent: the connection is gone";
            say(s.out, format_exchange(line));
            report_gone(s);
            return false;
        }
        const reply_wait reply = wait_for_reply(s, id);
        // In the two cases left out, line.reply keeps the "no reply" it was given above.
        if (reply.result != wait_result::no_reply && reply.result != wait_result::gone) {
            line.reply = "reply " + printable(reply.text);
        }
        switch (reply.result) {
        case wait_result::gone:
            line.meaning = "the module closed the connection";
            say(s.out, format_exchange(line));
            report_gone(s);
            s.not_accepted.push_back(code + " (connection closed)");
            return false;
        case wait_result::no_reply:
            line.meaning = "no reply within " + std::to_string(s.options.timeout_ms) + " ms";
            say(s.out, format_exchange(line));
            s.not_accepted.push_back(code + " (no reply)");
            return false;
        case wait_result::broken:
            line.meaning = "broken reply: " + reply.verdict.problem;
            say(s.out, format_exchange(line));
            s.not_accepted.push_back(code + " (broken reply)");
            return false;
        case wait_result::answer:
            break;
        }
        const int status = reply.verdict.status;
        if (status == 0) {
            line.meaning = std::string(meaning_success);
            say(s.out, format_exchange(line));
            return true;
        }
        if (status != 3) {
            line.meaning = "status " + std::to_string(status) + ": not a status the module answers";
            say(s.out, format_exchange(line));
            s.not_accepted.push_back(code + " (status " + std::to_string(status) + ")");
            return false;
        }
        // attempt is 0 for the first sending, so 10 retries allow 11 requests in all, and 0
        // retries allow just one.
        if (attempt >= s.options.retries) {
            line.meaning = "retry: not accepted after " + std::to_string(s.options.retries) + " retries";
            say(s.out, format_exchange(line));
            s.not_accepted.push_back(code + " (retry)");
            return false;
        }
        // Starts with the shared constant from exchange_line.h, so the wording has a single
        // source.
        line.meaning = std::string(meaning_retry_again) + std::to_string(s.options.retry_ms) + " ms (" +
                       std::to_string(attempt + 1) + " of " + std::to_string(s.options.retries) + ")";
        say(s.out, format_exchange(line));
        std::this_thread::sleep_for(std::chrono::milliseconds(s.options.retry_ms));
    }
}

void play(session& s, const std::string& code) {
    // Counts effects, not attempts: an effect accepted on its third try adds one to each count.
    ++s.planned;
    if (play_effect(s, code)) {
        ++s.accepted;
    }
}

void play_plan(session& s, const std::vector<planned_effect>& plan) {
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (s.module_gone) {
            // Effects that can no longer be sent still count as planned, so the summary covers the
            // whole plan and the exit status cannot be success.
            ++s.planned;
            s.not_accepted.push_back(plan[i].code + " (not sent)");
            continue;
        }
        play(s, plan[i].code);
        // The pause also follows an effect that was not accepted, but it is skipped where nothing
        // more will be sent.
        if (plan[i].wait_ms > 0 && i + 1 < plan.size() && !s.module_gone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(plan[i].wait_ms));
        }
    }
}

void list_effects(session& s) {
    say(s.out, "Effects (type a number or a code; `list` shows this again, `quit` ends):");
    for (const effect_kind kind :
         {effect_kind::immediate, effect_kind::turn_start, effect_kind::shot_start, effect_kind::peg_hit}) {
        std::string line = "  " + std::string(kind_name(kind)) + ":";
        // Pads the label to the column where entries begin. The longest, "  turn start:", has 13
        // characters, so none is cut.
        line.resize(14, ' ');
        std::size_t width = line.size();
        for (std::size_t i = 0; i < effect_rows.size(); ++i) {
            if (effect_rows[i].kind != kind) {
                continue;
            }
            // The number is the position in the whole catalogue, not within the group, because
            // chosen_effect uses it as an index. Numbers within a group may therefore have gaps.
            const std::string entry = std::to_string(i + 1) + " " + effect_rows[i].code;
            // Wraps before the entry would pass column 96, with 2 counted for the gap. At width 80
            // an entry of 15 gives 97 and moves to a new line, where it needs no gap.
            if (width + entry.size() + 2 > 96) {
                say(s.out, line);
                line = std::string(14, ' ');
                width = line.size();
            } else if (width > 14) {
                line += "  ";
                width += 2;
            }
            line += entry;
            width += entry.size();
        }
        say(s.out, line);
    }
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text made up of blanks alone comes back empty, and the prompt then simply asks again.
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A code, or its number in the list.
const effect_row* chosen_effect(const std::string& word) {
    // Two digits at most, so stoi can neither fail nor overflow. "07" picks row 7 and "0" gives
    // null, while "100" is looked up as a code.
    if (!word.empty() && word.size() <= 2 && word.find_first_not_of("0123456789") == std::string::npos) {
        const auto number = static_cast<std::size_t>(std::stoi(word));
        return number >= 1 && number <= effect_rows.size() ? &effect_rows[number - 1] : nullptr;
    }
    return find_effect(word);
}

void play_interactive(session& s, std::istream& in) {
    list_effects(s);
    std::string input;
    while (!s.module_gone) {
        s.out << "effect> " << std::flush;
        // End of input leaves the loop like quit does; the line break finishes the open prompt
        // line.
        if (!std::getline(in, input)) {
            s.out << '\n' << std::flush;
            break;
        }
        const std::string word = trimmed(input);
        if (word.empty()) {
            continue;
        }
        if (word == "quit" || word == "exit" || word == "q") {
            break;
        }
        if (word == "list" || word == "?" || word == "help") {
            list_effects(s);
            continue;
        }
        const effect_row* effect = chosen_effect(word);
        if (effect == nullptr) {
            say(s.out, "unknown effect \"" + printable(word) + "\"; give a number from 1 to " +
                           std::to_string(effect_rows.size()) + " or one of: " + known_codes_text());
            continue;
        }
        // Blocks the prompt until the effect is settled, retries and pauses included.
        play(s, effect->code);
    }
}

void sum_up(session& s) {
    std::string line = "vextra-local: " + std::to_string(s.accepted) + " of " + std::to_string(s.planned) +
                       " effects accepted";
    if (!s.not_accepted.empty()) {
        line += "; not accepted:";
        // Gives, for example, "3 of 4 effects accepted; not accepted: nudge (retry)".
        for (std::size_t i = 0; i < s.not_accepted.size(); ++i) {
            line += (i == 0 ? " " : ", ") + s.not_accepted[i];
        }
    }
    say(s.out, line);
}

} // namespace

int run_session(const local_options& options, std::istream& in, std::ostream& out, std::ostream& err) {
    session s{options, out, err, {}, {}, {}, {}, 0, 0, {}, false};
    if (!wait_for_module(s)) {
        return exit_no_module;
    }
    if (options.mode == input_mode::interactive) {
        play_interactive(s, in);
    } else {
        play_plan(s, options.effects);
    }
    sum_up(s);
    // Leaving the prompt without playing an effect also counts as success, since 0 of 0 were
    // accepted.
    return s.accepted == s.planned && !s.module_gone ? exit_all_accepted : exit_not_all_accepted;
}
