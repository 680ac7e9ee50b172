#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/async/task.h"
#include "ui/export.h"
#include "ui/io/file_error.h"

namespace ui {

// The name of the folder under `data` from which packaged assets are served.
inline constexpr std::string_view kAssetFolderName = KAVRO_ASSET_FOLDER;

// Read-only files that ship with the program, by key: "assets/branding/x.png"
// names <exe folder>\data\<asset folder>\assets\branding\x.png.
//
// A key is a relative path with "/" separators; keys that could leave the
// asset folder ("..", absolute paths, drive letters, backslashes) name no
// asset. A missing asset is a FileError of kind notFound whose message names
// the key.
class UI_API AssetStore {
public:
    virtual ~AssetStore() = default;

    virtual std::expected<std::vector<std::uint8_t>, FileError> load(std::string_view key) const = 0;

    // The same on an engine thread, for the UI thread. The store must
    // outlive the call.
    Task<std::expected<std::vector<std::uint8_t>, FileError>> loadAsync(std::string key) const;

    // The store that the program uses: the packaged one unless a test has
    // substituted another. setCurrent(nullptr) restores the packaged store;
    // a substituted store must outlive its substitution.
    static const AssetStore& current();
    static void setCurrent(const AssetStore* store);

    static bool isValidKey(std::string_view key);
};

// Serves the files under a folder on disk: by default
// <exe folder>\data\<asset folder>.
class UI_API PackagedAssetStore final : public AssetStore {
public:
    PackagedAssetStore();
    explicit PackagedAssetStore(std::string root);

    std::expected<std::vector<std::uint8_t>, FileError> load(std::string_view key) const override;

    const std::string& root() const { return _root; }
    // The file that holds `key`, or an empty string for an invalid key.
    std::string pathOf(std::string_view key) const;

    // <exe folder>\data\<asset folder>
    static std::string defaultRoot();

private:
    std::string _root;
};

// Assets held in memory, for tests.
class UI_API MemoryAssetStore final : public AssetStore {
public:
    void put(std::string key, std::vector<std::uint8_t> bytes);
    void put(std::string key, std::string_view text);
    void remove(const std::string& key);

    std::expected<std::vector<std::uint8_t>, FileError> load(std::string_view key) const override;

private:
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> _assets;
};

}  // namespace ui
