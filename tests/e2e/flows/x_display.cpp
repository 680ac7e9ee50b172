/*
 * Drives an X display from a Wine process by running xdotool for input and ImageMagick's import
 * for pictures. Clicks, typing, key presses, screenshots and grabs all go through `run`, which
 * blocks until the Linux program ends or a wait limit passes. The input functions and `screenshot`
 * drop the exit code, so a failed call shows only in what happens on the screen. `grab` also
 * ignores it, but checks the picture it reads back and returns nothing when that is unusable. File
 * paths reach the Linux side through `unixPath`, which needs a function found only in Wine's
 * kernel32, so callers ask `available` first.
 */
#include "x_display.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace e2e::x_display {

namespace fs = std::filesystem;

namespace {

constexpr char kXdotool[] = "/usr/bin/xdotool";
constexpr char kImport[] = "/usr/bin/import";

using UnixFileName = char*(CDECL*)(LPCWSTR);

// Looked up at run time because Windows has no such export: linking to it would keep the program
// from starting there. Null therefore means "not Wine".
UnixFileName unixFileNameFunction() {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<UnixFileName>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                  : nullptr;
}

// The explicit length keeps the terminator out of the count, so `n` is exactly the size of the
// result. Empty text returns early because MultiByteToWideChar treats a length of zero as an
// error.
std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// The process id at the end keeps test processes running at the same time from sharing a file.
fs::path tempFile(const std::wstring& name) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return fs::path(folder) / (name + std::to_wstring(GetCurrentProcessId()));
}

// Runs a Linux program to its end and returns its exit code. Wine starts a
// Linux program given by its Unix path, but the process handle it returns
// cannot be waited for, so the program runs under a shell that writes its
// exit code to a file once it has ended, and the file is waited for. The
// arguments are put in single quotes for that shell (none holds one).
std::optional<int> run(const std::string& program, const std::vector<std::string>& arguments) {
    // Numbers the runs, so a program that outlived its wait cannot have its late exit code taken
    // for that of a later run.
    static int runs = 0;
    const fs::path done = tempFile(L"kavro-e2e-x-" + std::to_wstring(++runs) + L"-");
    std::error_code error;
    // A file left by an earlier process with the same id would otherwise be read at once as this
    // run's result.
    fs::remove(done, error);
    std::string script = program;
    for (const auto& argument : arguments) script += " '" + argument + "'";
    script += "; echo $? > '" + unixPath(done) + "'";
    // CreateProcessW may write to its command line, hence a modifiable string and not a literal.
    std::wstring line = wide("/bin/sh -c \"" + script + "\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return std::nullopt;
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    // Reading fails while the file is missing or still empty, so both count as "not ended yet".
    // After 3000 tries with 10 ms of sleep between them the result is empty, the same as when the
    // shell could not be started.
    for (int waited = 0; waited < 30000; waited += 10) {
        std::ifstream in(done);
        int code = -1;
        if (in >> code) {
            in.close();
            fs::remove(done, error);
            return code;
        }
        Sleep(10);
    }
    return std::nullopt;
}

// ImageMagick's form, size before offset: left 10, top 20, right 110, bottom 70 gives
// "100x50+10+20".
std::string geometry(const RECT& rect) {
    std::ostringstream out;
    out << (rect.right - rect.left) << "x" << (rect.bottom - rect.top) << "+" << rect.left << "+" << rect.top;
    return out.str();
}

}  // namespace

std::string unixPath(const fs::path& path) {
    UnixFileName convert = unixFileNameFunction();
    if (!convert) return {};
    char* unix = convert(fs::absolute(path).c_str());
    if (!unix) return {};
    std::string result = unix;
    // Wine allocates the name on the process heap and leaves it to the caller to free, so it is
    // copied first.
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

bool available() {
    if (!unixFileNameFunction()) return false;
    auto exists = [](const char* program) {
        std::wstring dos = L"Z:" + wide(program);
        for (auto& c : dos)
            if (c == L'/') c = L'\\';
        return GetFileAttributesW(dos.c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    return exists(kXdotool) && exists(kImport);
}

void click(POINT point) {
    // `--sync` makes xdotool wait until the pointer has moved, so the click lands on the new
    // place.
    run(kXdotool, {"mousemove", "--sync", std::to_string(point.x), std::to_string(point.y), "click", "1"});
}

void click(const RECT& rect) { click(POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}); }

// The `--` ends the options, so text that starts with a dash is typed and not parsed.
void type(const std::string& text) { run(kXdotool, {"type", "--delay", "40", "--", text}); }

void key(const std::string& keys) { run(kXdotool, {"key", "--delay", "40", keys}); }

void screenshot(const RECT& rect, const fs::path& file) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    // `+repage` drops the offset that the crop leaves in the picture, so the file holds just the
    // rectangle. The format follows from the file's extension.
    run(kImport, {"-window", "root", "-crop", geometry(rect), "+repage", unixPath(file)});
}

std::optional<Pixels> grab(const RECT& rect) {
    fs::path file = tempFile(L"kavro-e2e-grab-");
    file += L".ppm";
    std::error_code error;
    // With the old picture gone, a failed import leaves no file, the header check fails, and no
    // stale pixels are returned.
    fs::remove(file, error);
    run(kImport, {"-window", "root", "-crop", geometry(rect), "+repage", "-depth", "8", "ppm:" + unixPath(file)});
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    fs::remove(file, error);

    // Binary PPM: "P6", width, height, maximum value, one blank, then RGB.
    std::istringstream header(bytes);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    header >> magic >> width >> height >> maximum;
    if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) return std::nullopt;
    // The stream stops right after the maximum value, and one blank follows. For "P6\n2 1\n255\n"
    // it stops at 10, so the pixels start at 11 and two of them need 17 bytes in all.
    std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (bytes.size() < start + count * 3) return std::nullopt;
    Pixels pixels{width, height, {}};
    pixels.rgb.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[start + i * 3 + k])); };
        // The bytes 0x12, 0x34, 0x56 become 0x123456. `byte` goes through unsigned char, since a
        // sign-extended value above 0x7F would spill into the other channels.
        pixels.rgb.push_back(byte(0) << 16 | byte(1) << 8 | byte(2));
    }
    return pixels;
}

}  // namespace e2e::x_display
