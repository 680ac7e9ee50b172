/*
 * Loads a whole asset file into memory by its key. The key is checked first, then appended to a
 * data folder beside the running executable, so the working directory plays no part. A refused key
 * and a file that does not open both give nullopt.
 */
#include "widgets/asset_bytes.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace ui {
namespace {

std::filesystem::path assetRoot() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A result equal to the buffer size means the path was cut off, so the buffer doubles and
        // the call repeats.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::filesystem::path(buffer).parent_path() / L"data" / KAVRO_ASSET_FOLDER;
}

bool isSafeKey(std::string_view key) {
    if (key.empty() || key.front() == '/' || key.find('\\') != std::string_view::npos ||
        key.find(':') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    // The <= lets "a/" reach its empty last part and be refused.
    while (start <= key.size()) {
        std::size_t end = key.find('/', start);
        if (end == std::string_view::npos) end = key.size();
        std::string_view part = key.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> loadAssetBytes(std::string_view key) {
    if (!isSafeKey(key)) return std::nullopt;
    // Going through u8string makes the path read the key as UTF-8.
    std::ifstream in(assetRoot() / std::filesystem::path(std::u8string(key.begin(), key.end())), std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ui
