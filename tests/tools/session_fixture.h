// A whole vextra-local session on the service's port, run on a thread of the test, while the
// test plays the module's side: the fixture waits for the session's end and keeps its output.
#pragma once

#include "tools/local_options.h"
#include "tools/local_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <vector>

struct session_run {
    std::istringstream input;
    std::ostringstream out;
    std::ostringstream err;
    std::future<int> status;

    void start(local_options options, const std::string& typed = "") {
        input.str(typed);
        status =
            std::async(std::launch::async, [this, options] { return run_session(options, input, out, err); });
    }

    // The exit status, once the session has ended by itself.
    int finish(int timeout_ms = 20000) {
        if (status.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) {
            ADD_FAILURE() << "the session did not end";
            return -1;
        }
        return status.get();
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out_lines;
        std::istringstream text(out.str());
        for (std::string line; std::getline(text, line);) {
            out_lines.push_back(line);
        }
        return out_lines;
    }
    // The exchange lines only ("#N ..."), without the rest of the output.
    std::vector<std::string> exchanges() const {
        std::vector<std::string> found;
        for (const auto& line : lines()) {
            auto at = line.find('#');
            if (at != std::string::npos && line.find(" | ", at) != std::string::npos) {
                found.push_back(line.substr(at));
            }
        }
        return found;
    }
};

inline local_options quick_options(std::vector<std::string> codes) {
    local_options options;
    for (auto& code : codes) {
        options.effects.push_back({code, 0});
    }
    options.retry_ms = 10;
    options.timeout_ms = 2000;
    options.wait_s = 10;
    return options;
}

inline std::string request_text(int id, const std::string& code, int type = 1) {
    return "{\"id\":" + std::to_string(id) + ",\"type\":" + std::to_string(type) + ",\"code\":\"" + code +
           "\",\"viewer\":\"vextra-local\"}";
}
