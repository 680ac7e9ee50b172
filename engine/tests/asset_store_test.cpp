/*
 * Checks two asset stores behind one interface: a packaged store that turns a key into a path
 * under a root folder, and a memory store filled by the test. Files are written into temporary
 * folders first and then read back by key, directly and asynchronously. The store returned by
 * current() is shared by the whole process, so a test that replaces it has to put it back.
 */
#include <gtest/gtest.h>

#include <string>

#include "io_test_support.h"
#include "ui/io/asset_store.h"
#include "ui/io/files.h"

namespace {

using iotest::finish;

// Assets load as bytes; as strings they compare with literals and print readably on failure.
std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(AssetStore, PackagedStoreReadsByKeyUnderDataAndTheAssetFolder) {
    EXPECT_EQ(ui::PackagedAssetStore::defaultRoot(), ui::executableFolder() + "\\data\\" KAVRO_ASSET_FOLDER);

    iotest::TempFolder root;
    ASSERT_TRUE(ui::createDirectorySync(root / "assets\\payload").has_value());
    iotest::writeAll(root / "assets\\payload\\run-elevated.ps1", "param()");
    ui::PackagedAssetStore store(root.path());
    // Keys use forward slashes, paths backslashes.
    EXPECT_EQ(store.pathOf("assets/payload/run-elevated.ps1"), root / "assets\\payload\\run-elevated.ps1");
    EXPECT_EQ(text(store.load("assets/payload/run-elevated.ps1").value()), "param()");
    EXPECT_EQ(text(finish(store.loadAsync("assets/payload/run-elevated.ps1")).value()), "param()");

    auto missing = store.load("assets/payload/nssm.exe");
    // Fatal, since the lines below read the error.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ui::FileError::Kind::notFound);
    EXPECT_EQ(missing.error().message, "No asset with key 'assets/payload/nssm.exe'");
    EXPECT_EQ(missing.error().path, root / "assets\\payload\\nssm.exe");
}

TEST(AssetStore, KeysThatCouldLeaveTheAssetFolderNameNoAsset) {
    // Covers empty keys, leading, doubled and trailing slashes, dot segments, backslashes and a
    // drive.
    for (const char* key : {"", "/assets/x", "assets/../secret", "assets//x", "./x", "assets\\payload\\x", "C:/x",
                            "assets/x/", ".."})
        EXPECT_FALSE(ui::AssetStore::isValidKey(key)) << key;
    EXPECT_TRUE(ui::AssetStore::isValidKey("assets/branding/backgrounds/hero_rings.png"));

    iotest::TempFolder root;
    // The file does exist beside the store's root, so the load fails because of the key, not
    // because nothing is there.
    iotest::writeAll(root / "secret", "x");
    ASSERT_TRUE(ui::createDirectorySync(root / "assets").has_value());
    ui::PackagedAssetStore store(root / "assets");
    EXPECT_FALSE(store.load("../secret"));
}

TEST(AssetStore, MemoryStoreCanStandInForThePackagedOne) {
    ui::MemoryAssetStore memory;
    memory.put("assets/payload/nssm.exe", "MZ stand-in");
    EXPECT_NE(&ui::AssetStore::current(), &memory);
    ui::AssetStore::setCurrent(&memory);
    EXPECT_EQ(text(ui::AssetStore::current().load("assets/payload/nssm.exe").value()), "MZ stand-in");
    EXPECT_EQ(ui::AssetStore::current().load("assets/payload/other").error().kind, ui::FileError::Kind::notFound);
    memory.remove("assets/payload/nssm.exe");
    EXPECT_FALSE(ui::AssetStore::current().load("assets/payload/nssm.exe"));
    // Null brings the default store back. This has to happen before memory goes out of scope, as
    // setCurrent was given only its address.
    ui::AssetStore::setCurrent(nullptr);
    EXPECT_NE(&ui::AssetStore::current(), &memory);
}

}  // namespace
