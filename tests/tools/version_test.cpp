// The version resources of zonkel-vx.dll and vextra-local.exe, read as Windows reads them
// (the Properties dialog of the file): both carry the project version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a path in the folder of the running program, so the current directory does not matter:
// C:\out\tests.exe and the name a.dll give C:\out\a.dll. Without any separator, npos + 1 wraps to
// 0 and the name is returned alone.
std::string beside_this_program(const std::string& name) {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, n);
    return text.substr(0, text.find_last_of("\\/") + 1) + name;
}

// While found is false the other fields hold only their defaults and say nothing about the file.
struct version_info {
    bool found = false;
    unsigned major = 0, minor = 0, patch = 0, build = 0;
    DWORD file_type = 0;
    std::string product_version, file_version, original_name;
};

// Returns an empty string if the value is absent. The pointer Windows gives points into block, so
// the text is copied out before it is returned.
std::string string_value(std::vector<char>& block, const char* name) {
    char* value = nullptr;
    UINT size = 0;
    // Looks in this one string table only; strings stored under another key are not found.
    const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &size) || size == 0) {
        return {};
    }
    // The size counts the ending NUL, so a text of 5 characters has size 6 and one is taken off.
    return std::string(value, size - 1);
}

version_info read_version(const std::string& file) {
    version_info info;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
    // Zero when the file is absent or has no version resource; the caller sees found still false.
    if (size == 0) {
        return info;
    }
    std::vector<char> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    if (!GetFileVersionInfoA(file.c_str(), 0, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_size) ||
        fixed == nullptr) {
        return info;
    }
    info.found = true;
    // Each 32-bit field packs two 16-bit numbers, the higher part first: 0x00010002 is major 1,
    // minor 2.
    info.major = HIWORD(fixed->dwFileVersionMS);
    info.minor = LOWORD(fixed->dwFileVersionMS);
    info.patch = HIWORD(fixed->dwFileVersionLS);
    info.build = LOWORD(fixed->dwFileVersionLS);
    info.file_type = fixed->dwFileType;
    info.product_version = string_value(block, "ProductVersion");
    info.file_version = string_value(block, "FileVersion");
    info.original_name = string_value(block, "OriginalFilename");
    return info;
}

// The version stands in each file twice, as numbers and as text, and both are checked against the
// project's macros.
TEST(version_resource, module_and_tool_carry_the_project_version) {
    const struct {
        const char* file;
        DWORD type;
    } files[] = {{"zonkel-vx.dll", VFT_DLL}, {"vextra-local.exe", VFT_APP}};
    for (const auto& f : files) {
        const version_info info = read_version(beside_this_program(f.file));
        ASSERT_TRUE(info.found) << f.file;
        EXPECT_EQ(info.major, ZVX_VERSION_MAJOR) << f.file;
        EXPECT_EQ(info.minor, ZVX_VERSION_MINOR) << f.file;
        EXPECT_EQ(info.patch, ZVX_VERSION_PATCH) << f.file;
        EXPECT_EQ(info.build, 0u) << f.file;
        EXPECT_EQ(info.file_type, f.type) << f.file;
        EXPECT_EQ(info.product_version, ZVX_VERSION) << f.file;
        EXPECT_EQ(info.file_version, ZVX_VERSION) << f.file;
        // Tells the two files' resources apart: one built with the other's resource would carry
        // the right version but the wrong name.
        EXPECT_EQ(info.original_name, f.file);
    }
}

} // namespace
