/*
 * Checks that the built program can start on the first Windows 10 release, by reading the import
 * tables of its executables and libraries straight from disk. The test gathers the modules under
 * the dist folder, `loadTimeImports` parses each one into pairs of library and function, and the
 * USER32 names are compared with a list of newer functions. Nothing is loaded or run, so the
 * outcome does not depend on the Windows version the test runs on. The parser answers a file it
 * cannot read with an empty list, so the test separately makes sure that it saw some imports.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;

// `library` is in lower case, since modules spell DLL names differently; `function` keeps its
// case, as export names are case-sensitive.
struct Import {
    std::string library;
    std::string function;
};

// The cast to unsigned char matters because std::tolower is undefined for negative values other
// than EOF.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The functions that a 64-bit image imports by name at load time, read from
// its import directory.
std::vector<Import> loadTimeImports(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<Import> imports;
    // Whether `size` bytes at `offset` lie within the file. Each header or table entry is checked
    // this way before it is copied out, with memcpy because offsets in a file need not be aligned.
    auto at = [&](std::size_t offset, std::size_t size) { return offset + size <= bytes.size(); };
    if (!at(0, sizeof(IMAGE_DOS_HEADER))) return imports;
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, bytes.data(), sizeof(dos));
    IMAGE_NT_HEADERS64 nt;
    if (!at(static_cast<std::size_t>(dos.e_lfanew), sizeof(nt))) return imports;
    std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof(nt));
    // The 32-bit layout has other field offsets and 4-byte thunks, so such a module yields no
    // imports.
    if (nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return imports;
    // The section table follows the optional header, whose length is taken from the file header
    // and not from the struct.
    std::size_t sectionsAt = static_cast<std::size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                             nt.FileHeader.SizeOfOptionalHeader;
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    if (!at(sectionsAt, sections.size() * sizeof(IMAGE_SECTION_HEADER))) return imports;
    std::memcpy(sections.data(), bytes.data() + sectionsAt, sections.size() * sizeof(IMAGE_SECTION_HEADER));
    // Turns an address in the loaded image into an offset in the file. With a section at address
    // 0x2000 whose data starts at 0x600, address 0x2010 becomes 0x610. An address outside all
    // sections gives the file size, which fails `at` and so ends the loops below before their
    // first step.
    auto offsetOf = [&](DWORD rva) -> std::size_t {
        for (const auto& s : sections)
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
                return rva - s.VirtualAddress + s.PointerToRawData;
        return bytes.size();
    };
    auto text = [&](DWORD rva) {
        std::size_t offset = offsetOf(rva);
        std::string s;
        while (offset < bytes.size() && bytes[offset]) s += bytes[offset++];
        return s;
    };
    DWORD directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    constexpr std::size_t kDescriptorSize = sizeof(IMAGE_IMPORT_DESCRIPTOR);
    for (std::size_t d = offsetOf(directory); at(d, kDescriptorSize); d += kDescriptorSize) {
        IMAGE_IMPORT_DESCRIPTOR descriptor;
        std::memcpy(&descriptor, bytes.data() + d, sizeof(descriptor));
        // The table has no count; an entry without a name closes it.
        if (descriptor.Name == 0) break;
        std::string library = lower(text(descriptor.Name));
        // The loader overwrites the FirstThunk table with function addresses, so the names are
        // read from the original table where there is one. Some linkers leave that out, and on
        // disk FirstThunk then still refers to the names.
        DWORD thunks = descriptor.OriginalFirstThunk ? descriptor.OriginalFirstThunk : descriptor.FirstThunk;
        for (std::size_t t = offsetOf(thunks); at(t, sizeof(ULONGLONG)); t += sizeof(ULONGLONG)) {
            ULONGLONG thunk;
            std::memcpy(&thunk, bytes.data() + t, sizeof(thunk));
            if (thunk == 0) break;
            // The top bit marks an import by number, which has no name to compare.
            if (thunk & IMAGE_ORDINAL_FLAG64) continue;
            // The thunk points to a two-byte hint, and the name starts right after it.
            imports.push_back({library, text(static_cast<DWORD>(thunk) + 2)});
        }
    }
    return imports;
}

// USER32 functions that arrived after the first Windows 10 release. A module
// that imports one at load time cannot start there; they are looked up at
// run time instead.
const char* const kNewerUser32[] = {
    "GetDpiForWindow",
    "GetDpiForSystem",
    "GetSystemMetricsForDpi",
    "AdjustWindowRectExForDpi",
    "SystemParametersInfoForDpi",
    "EnableNonClientDpiScaling",
    "SetThreadDpiAwarenessContext",
    "GetThreadDpiAwarenessContext",
    "GetWindowDpiAwarenessContext",
    "GetAwarenessFromDpiAwarenessContext",
    "AreDpiAwarenessContextsEqual",
    "SetProcessDpiAwarenessContext",
    "GetDpiFromDpiAwarenessContext",
    "GetSystemDpiForProcess",
    "SetThreadDpiHostingBehavior",
};

// Functions found with GetProcAddress don't appear in the import directory, and delay-loaded ones
// have a directory of their own, so neither kind fails this test.
TEST(LoadTimeImports, NoModuleOfTheProgramImportsUser32FunctionsNewerThanWindows10) {
    std::vector<fs::path> modules;
    for (const auto& entry : fs::recursive_directory_iterator(e2e::distFolder())) {
        std::string extension = lower(entry.path().extension().string());
        if (entry.is_regular_file() && (extension == ".exe" || extension == ".dll")) modules.push_back(entry.path());
    }
    // An empty or half-built folder would otherwise pass with little or nothing checked.
    ASSERT_GE(modules.size(), 5u);
    bool sawUser32 = false;
    for (const auto& module : modules) {
        for (const auto& import : loadTimeImports(module)) {
            if (import.library != "user32.dll") continue;
            sawUser32 = true;
            bool newer = std::any_of(std::begin(kNewerUser32), std::end(kNewerUser32),
                                     [&](const char* name) { return import.function == name; });
            EXPECT_FALSE(newer) << module.filename() << " imports " << import.function << " at load time";
        }
    }
    // Without this, a parser that returned nothing for every module would look like success.
    EXPECT_TRUE(sawUser32) << "the import tables were not read";
}

}  // namespace
