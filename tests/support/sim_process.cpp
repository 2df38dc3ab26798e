// The child process and its pipes. A reader thread splits the sim's output into lines, so a
// test can wait for a line with a bound instead of blocking on the pipe.
#include "tests/support/sim_process.h"

#include <windows.h>

#include <chrono>

namespace {

std::string program_directory() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, n);
    auto slash = text.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : text.substr(0, slash);
}

} // namespace

sim_process::sim_process(const std::string& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_in_read = nullptr, child_in_write = nullptr;
    HANDLE child_out_read = nullptr, child_out_write = nullptr;
    if (!CreatePipe(&child_in_read, &child_in_write, &inherit, 0)) {
        return;
    }
    if (!CreatePipe(&child_out_read, &child_out_write, &inherit, 0)) {
        CloseHandle(child_in_read);
        CloseHandle(child_in_write);
        return;
    }
    // Our ends stay ours.
    SetHandleInformation(child_in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(child_out_read, HANDLE_FLAG_INHERIT, 0);

    const std::string directory = program_directory();
    std::string command = "\"" + directory + "\\zonkel-sim.exe\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in_read;
    startup.hStdOutput = child_out_write;
    startup.hStdError = child_out_write;
    PROCESS_INFORMATION info{};
    BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  directory.c_str(), &startup, &info);
    CloseHandle(child_in_read);
    CloseHandle(child_out_write);
    if (!started) {
        CloseHandle(child_in_write);
        CloseHandle(child_out_read);
        return;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    input_ = child_in_write;
    output_ = child_out_read;
    reader_ = std::thread([this] { read_output(); });
}

sim_process::~sim_process() {
    if (process_ != nullptr) {
        send("quit");
        if (WaitForSingleObject(process_, 5000) != WAIT_OBJECT_0) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 5000);
        }
    }
    if (input_ != nullptr) {
        CloseHandle(input_);
    }
    // The child is gone, so the pipe reports its end and the reader stops.
    if (reader_.joinable()) {
        reader_.join();
    }
    if (output_ != nullptr) {
        CloseHandle(output_);
    }
    if (process_ != nullptr) {
        CloseHandle(process_);
    }
}

bool sim_process::send(const std::string& command_line) {
    if (input_ == nullptr) {
        return false;
    }
    std::string bytes = command_line + "\n";
    DWORD written = 0;
    return WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

void sim_process::read_output() {
    std::string partial;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        partial.append(buffer, got);
        std::size_t end;
        while ((end = partial.find('\n')) != std::string::npos) {
            std::string line = partial.substr(0, end);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            partial.erase(0, end + 1);
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
            transcript_.push_back(line);
            arrived_.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!partial.empty()) {
        lines_.push_back(partial);
        transcript_.push_back(partial);
    }
    ended_ = true;
    arrived_.notify_all();
}

std::optional<std::string> sim_process::next_line(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [this] { return !lines_.empty() || ended_; });
    if (lines_.empty()) {
        return std::nullopt;
    }
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

std::optional<std::string> sim_process::wait_for(const std::function<bool(const std::string&)>& test,
                                                 int timeout_ms, std::vector<std::string>* skipped) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        auto line = next_line(static_cast<int>(left.count()));
        if (!line) {
            return std::nullopt;
        }
        if (test(*line)) {
            return line;
        }
        if (skipped != nullptr) {
            skipped->push_back(*line);
        }
    }
}

std::optional<std::string> sim_process::wait_for_prefix(const std::string& prefix, int timeout_ms,
                                                        std::vector<std::string>* skipped) {
    return wait_for([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, timeout_ms, skipped);
}

std::vector<std::string> sim_process::run(const std::string& command_line, int timeout_ms) {
    const std::string marker = "end-of-command-" + std::to_string(++markers_);
    std::vector<std::string> output;
    send(command_line);
    send("echo " + marker);
    wait_for([&](const std::string& line) { return line == "echo " + marker; }, timeout_ms, &output);
    return output;
}

std::vector<std::string> sim_process::transcript() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transcript_;
}

std::optional<unsigned long> sim_process::wait_exit(int timeout_ms) {
    if (process_ == nullptr ||
        WaitForSingleObject(process_, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}
