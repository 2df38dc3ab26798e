// The Windows side of child_process: CreateProcess with a pipe for its input, a pipe or a
// polled file for its output, and a reader thread.
#include "platform/child_process.h"

#include <windows.h>

#include <chrono>

namespace {

// The path comes back with length n, so a failed call (n is 0) gives an empty text with no slash
// in it, and the result falls back to ".", the current directory.
std::string program_directory() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string text(path, n);
    const auto slash = text.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : text.substr(0, slash);
}

// A new empty file in the temporary directory: the child's end (inherited, for writing) and
// ours (for reading; the file goes when it is closed).
bool output_file(SECURITY_ATTRIBUTES& inherit, HANDLE& read_end, HANDLE& write_end) {
    char directory[MAX_PATH] = {};
    char name[MAX_PATH] = {};
    // With 0 as its number, GetTempFileNameA picks an unused name and also creates the file, so
    // the failure paths below have a file to delete.
    if (GetTempPathA(MAX_PATH, directory) == 0 || GetTempFileNameA(directory, "zvx", 0, name) == 0) {
        return false;
    }
    // Both handles are open at once, so each must share the other's access. FILE_SHARE_DELETE is
    // needed because FILE_FLAG_DELETE_ON_CLOSE asks for delete access, and without it the second
    // open would fail.
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    write_end =
        CreateFileA(name, GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (write_end == INVALID_HANDLE_VALUE) {
        DeleteFileA(name);
        return false;
    }
    read_end =
        CreateFileA(name, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (read_end == INVALID_HANDLE_VALUE) {
        // The delete-on-close handle never came to be, so the file is removed by hand.
        CloseHandle(write_end);
        DeleteFileA(name);
        return false;
    }
    return true;
}

} // namespace

// Every failure closes what was opened so far and returns with process_, input_ and output_ still
// null: running() is then false, and send, next_line and wait_exit give their empty answers.
child_process::child_process(const std::string& program, const std::string& arguments, child_output output)
    : polled_(output == child_output::polled_file) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0)) {
        return;
    }
    if (polled_ ? !output_file(inherit, out_read, out_write)
                : !CreatePipe(&out_read, &out_write, &inherit, 0)) {
        CloseHandle(in_read);
        CloseHandle(in_write);
        return;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    // A copy of in_write inside the child would keep its standard input open after the destructor
    // closes input_, and the child would never see the end.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);

    const std::string directory = program_directory();
    // The quotes keep a directory with spaces in one piece: CreateProcessA gets no separate
    // program name and takes it from the start of this text.
    std::string command = "\"" + directory + "\\" + program + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = out_write;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        directory.c_str(), &startup, &info);
    // The child holds its own copies now. If out_write stayed open here, a pipe would never report
    // its end and the reader would wait for ever.
    CloseHandle(in_read);
    CloseHandle(out_write);
    if (!started) {
        CloseHandle(in_write);
        CloseHandle(out_read);
        return;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    input_ = in_write;
    output_ = out_read;
    // Started last, since the reader uses process_ and output_ without a lock.
    reader_ = std::thread([this] { read_output(); });
}

// Closing the input first lets a child that reads to the end of it finish by itself; one still
// running after 5 seconds is terminated.
child_process::~child_process() {
    if (input_ != nullptr) {
        CloseHandle(input_);
    }
    if (process_ != nullptr && WaitForSingleObject(process_, 5000) != WAIT_OBJECT_0) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 5000);
    }
    // The child is gone, so the pipe reports its end and the reader stops.
    if (reader_.joinable()) {
        reader_.join();
    }
    // Only after the join: until then the reader may be reading output_ or, for a polled file,
    // testing process_.
    if (output_ != nullptr) {
        CloseHandle(output_);
    }
    if (process_ != nullptr) {
        CloseHandle(process_);
    }
}

// Adds the newline itself. The write can block while the pipe is full, and it fails once the
// child's end is closed.
bool child_process::send(const std::string& line) {
    if (input_ == nullptr) {
        return false;
    }
    const std::string bytes = line + "\n";
    DWORD written = 0;
    return WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// The next bytes of the output; false at its end. A pipe's read waits for them. A polled file is
// at its end once the child has ended and a read after that finds nothing more.
bool child_process::read_some(char* buffer, unsigned long size, unsigned long& got) {
    while (true) {
        // Tested before the read, not after. If the child wrote its last line and ended between an
        // empty read and a later test, that line would be lost; this way one more read follows the
        // end.
        const bool ended = polled_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
        if (!ReadFile(output_, buffer, size, &got, nullptr)) {
            return false;
        }
        if (got > 0 || !polled_ || ended) {
            return got > 0;
        }
        Sleep(poll_ms);
    }
}

// Carries an unfinished line over from one read to the next: "ab\r\ncd" and then "e\n" give "ab"
// and "cde".
void child_process::read_output() {
    std::string partial;
    char buffer[4096];
    unsigned long got = 0;
    while (read_some(buffer, sizeof buffer, got)) {
        partial.append(buffer, got);
        for (auto end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
            std::string line = partial.substr(0, end);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            partial.erase(0, end + 1);
            const std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(std::move(line));
            arrived_.notify_all();
        }
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    // A last line without a newline is queued under the same lock that sets ended_, so no waiter
    // sees the end without it.
    if (!partial.empty()) {
        lines_.push_back(partial);
    }
    ended_ = true;
    arrived_.notify_all();
}

// Lines still queued when the output ends are handed out first; ended_ only stops the waiting.
std::optional<std::string> child_process::next_line(int timeout_ms) {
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

std::optional<unsigned long> child_process::wait_exit(int timeout_ms) {
    if (process_ == nullptr ||
        WaitForSingleObject(process_, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    // Read only after the process has ended, so the code is never the "still active" value.
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}
