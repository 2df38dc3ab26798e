// The trampoline builder over every exported function of the system DLLs Wine provides, in
// place in this process: the look through each function reads only memory that can be read (a
// fault would end the test), and every trampoline it gives decodes whole and jumps back after
// the copied bytes. The tally of answers is printed.
#include "hook/decoder.h"
#include "hook/trampoline.h"
#include "platform/page_protection.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace {

std::size_t view_process(const void*, std::uint32_t address, const std::uint8_t** bytes) {
    *bytes = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
    return accessible_bytes(*bytes, std::size_t{16} << 20, page_access::read);
}

// Where the E9 rel32 at code[at] of a trampoline placed at base lands.
std::uint32_t jump_target(const trampoline& t, std::uint32_t base, std::size_t at) {
    const std::uint32_t rel =
        t.code[at + 1] | t.code[at + 2] << 8 | t.code[at + 3] << 16 | std::uint32_t{t.code[at + 4]} << 24;
    return base + static_cast<std::uint32_t>(at) + 5 + rel;
}

TEST(system_exports, every_trampoline_is_whole_and_every_answer_is_given) {
    const char* dlls[] = {"ntdll.dll", "kernelbase.dll", "kernel32.dll", "user32.dll",
                          "gdi32.dll", "msvcrt.dll",     "advapi32.dll", "ws2_32.dll",
                          "ole32.dll", "shell32.dll",    "comctl32.dll", "ucrtbase.dll"};
    constexpr std::uint32_t trampoline_address = 0x10000000;
    std::map<int, int> answers;
    int functions = 0;
    for (const char* name : dlls) {
        HMODULE module = LoadLibraryA(name);
        if (module == nullptr) {
            continue;
        }
        auto* base = reinterpret_cast<std::uint8_t*>(module);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
            base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        if (dir.Size == 0) {
            continue;
        }
        const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
        const auto* rvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
        for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) {
            const DWORD rva = rvas[i];
            // Forwarders name another DLL's export inside the export directory; data exports
            // are not code.
            if (rva == 0 || (rva >= dir.VirtualAddress && rva < dir.VirtualAddress + dir.Size) ||
                accessible_bytes(base + rva, 1, page_access::execute) == 0) {
                continue;
            }
            const auto target = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(base + rva));
            trampoline t;
            const trampoline_status status =
                build_trampoline(code_memory{&view_process, nullptr}, target, trampoline_address, t);
            ++functions;
            ++answers[static_cast<int>(status)];
            if (status != trampoline_status::ok) {
                continue;
            }
            SCOPED_TRACE(std::string(name) + " export " + std::to_string(i));
            std::size_t at = 0, last = 0;
            while (at < t.size) {
                decoded_insn insn;
                ASSERT_EQ(decode_insn(t.code + at, t.size - at, insn), decode_status::ok) << "at " << at;
                last = at;
                at += insn.length;
            }
            ASSERT_TRUE(t.copied >= hook_patch_size || !t.jumps_back);
            if (t.jumps_back) {
                ASSERT_EQ(t.code[last], 0xE9);
                EXPECT_EQ(jump_target(t, trampoline_address, last), target + t.copied);
            }
        }
    }
    const char* names[] = {"ok",
                           "bad_instruction",
                           "ends_too_early",
                           "loop_leaves",
                           "branch_mid_insn",
                           "branch_into_patch",
                           "unsupported_branch",
                           "call_returns_into_patch",
                           "scan_undecided"};
    std::printf("[system exports] %d functions:", functions);
    for (const auto& [status, count] : answers) {
        std::printf(" %s %d", status < 9 ? names[status] : "?", count);
    }
    std::printf("\n");
    EXPECT_GT(functions, 5000) << "the DLLs did not load";
    EXPECT_GT(answers[static_cast<int>(trampoline_status::ok)], 0);
}

} // namespace
