// The test's own account of what a byte stream from the service must lead to: where the module
// frames requests, what it must log for each and which it must answer, with the exact reply.
// The fuzzer, the load run and the soaks hold the module to it.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// A request text as the module frames it: each ends at a NUL, and one longer than 1023 bytes
// is dropped (with a warning). Bytes after the last NUL are not (yet) a request.
struct framed_text {
    std::string text;
    bool dropped;
};
std::vector<framed_text> frame_stream(std::string_view stream);

struct request_outcome {
    enum kind_t {
        silent,       // not one JSON object, a missing or ill-typed "type", or a type above 2
        unregistered, // logged and named, not answered
        answered,
    } kind = silent;
    std::string code;        // the registry key the request names
    bool type_zero = false;  // answered with 0 without running the handler
    std::string id = "null"; // the compact text of the request's "id" (null when missing)
};

// What must become of one (not dropped) request text, given the registered codes.
request_outcome outcome_of(std::string_view text, const std::set<std::string>& registered);

// The codes of the module's catalogue.
std::set<std::string> catalogue_codes();

// The reply to an answered request with this status, without its NUL.
std::string reply_to(const request_outcome& outcome, unsigned status);

// The log lines (without their "\n") that a framed text must produce; status is used only for
// an answered request.
std::vector<std::string> log_lines_of(const framed_text& framed, const request_outcome& outcome,
                                      unsigned status);

// Empty when reply is exactly the reply due; otherwise what is wrong.
std::string reply_fault(const std::string& reply, const request_outcome& expected, unsigned status);
