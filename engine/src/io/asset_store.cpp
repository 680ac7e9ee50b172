#include "ui/io/asset_store.h"

#include <atomic>

#include "ui/async/background.h"
#include "ui/io/files.h"
#include "ui/io/process.h"

namespace ui {

namespace {

// Not owned: a store put here must stay alive as long as current() can return it. Null selects the
// packaged store.
std::atomic<const AssetStore*> substituted{nullptr};

FileError missing(std::string_view key, std::string path) {
    return FileError{
        .kind = FileError::Kind::notFound,
        .message = "No asset with key '" + std::string(key) + "'",
        .path = std::move(path),
    };
}

}  // namespace

Task<std::expected<std::vector<std::uint8_t>, FileError>> AssetStore::loadAsync(std::string key) const {
    // The job captures the bare this pointer, so the store must outlive it; the key travels inside
    // the job.
    auto work = inBackground([this, k = std::move(key)] { return load(k); });
    co_return co_await work;
}

const AssetStore& AssetStore::current() {
    if (const AssetStore* store = substituted.load()) return *store;
    static const PackagedAssetStore* packaged = new PackagedAssetStore();  // lives as long as the process
    return *packaged;
}

void AssetStore::setCurrent(const AssetStore* store) { substituted.store(store); }

bool AssetStore::isValidKey(std::string_view key) {
    if (key.empty() || key.front() == '/' || key.back() == '/') return false;
    if (key.find_first_of("\\:*?\"<>|") != std::string_view::npos) return false;
    std::size_t start = 0;
    // Splits at '/': 'a/b' gives 'a' and 'b', then start becomes 4, past the size of 3. 'a//b'
    // fails on its empty middle part and 'a/../b' on '..', so a key cannot climb out of the root.
    while (start <= key.size()) {
        std::size_t end = key.find('/', start);
        if (end == std::string_view::npos) end = key.size();
        std::string_view part = key.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

PackagedAssetStore::PackagedAssetStore() : _root(defaultRoot()) {}
PackagedAssetStore::PackagedAssetStore(std::string root) : _root(std::move(root)) {}

std::string PackagedAssetStore::defaultRoot() {
    return executableFolder() + "\\data\\" + std::string(kAssetFolderName);
}

std::string PackagedAssetStore::pathOf(std::string_view key) const {
    if (!isValidKey(key)) return {};
    std::string path = _root + "\\";
    for (char c : key) path.push_back(c == '/' ? '\\' : c);
    return path;
}

std::expected<std::vector<std::uint8_t>, FileError> PackagedAssetStore::load(std::string_view key) const {
    std::string path = pathOf(key);
    if (path.empty()) return std::unexpected(missing(key, _root));
    auto bytes = readFileSync(path);
    if (!bytes && bytes.error().kind == FileError::Kind::notFound) return std::unexpected(missing(key, path));
    return bytes;
}

void MemoryAssetStore::put(std::string key, std::vector<std::uint8_t> bytes) {
    _assets[std::move(key)] = std::move(bytes);
}

void MemoryAssetStore::put(std::string key, std::string_view text) {
    put(std::move(key), std::vector<std::uint8_t>(text.begin(), text.end()));
}

void MemoryAssetStore::remove(const std::string& key) { _assets.erase(key); }

std::expected<std::vector<std::uint8_t>, FileError> MemoryAssetStore::load(std::string_view key) const {
    auto it = _assets.find(key);
    if (it == _assets.end() || !isValidKey(key)) return std::unexpected(missing(key, std::string(key)));
    return it->second;
}

}  // namespace ui
