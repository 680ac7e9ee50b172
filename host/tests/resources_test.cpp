/*
 * Inspects the built program file without starting it: its manifest, its icon images and its
 * version record. The fixture maps the executable as data and copies resources out of it, while
 * the version test reads the same file through the version API. Both depend on the program lying
 * in the "dist" folder beside the test executable's own folder.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

fs::path programPath() { return fs::path(kavro_test::thisExecutable()).parent_path() / ".." / "dist" / "kavro_tunnel.exe"; }

// The program's resources, read from the executable file without running it.
class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        // These flags map the file for resource access only: no code of it runs and its imports
        // are not resolved.
        module = LoadLibraryExW(programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << programPath();
    }
    void TearDown() override { FreeLibrary(module); }

    // Returns a copy of the bytes, which stays valid after the module is freed. A resource that is
    // not found gives an empty string, so callers check for that or for a minimum size first.
    std::string resource(LPCWSTR type, LPCWSTR name) {
        HRSRC found = FindResourceExW(module, type, name, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        if (!found) return {};
        HGLOBAL loaded = LoadResource(module, found);
        auto data = static_cast<const char*>(LockResource(loaded));
        return std::string(data, SizeofResource(module, found));
    }

    HMODULE module = nullptr;
};

TEST_F(ProgramResources, ManifestAsksForNothingButItsThreeSettings) {
    std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty()) << "manifest 1 in U.S. English";
    EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
    EXPECT_NE(manifest.find(R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)"), std::string::npos);
    // The bracket in "dpiAware>" matters: without it the search would also hit the dpiAwareness
    // element required above.
    for (const char* absent : {"dependency", "longPathAware", "requireAdministrator", "dpiAware>"}) {
        EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
    }
    // Counts occurrences of the word, not elements. A self-closing element adds one, but one with
    // a separate closing tag would add two.
    std::size_t supported = 0;
    for (std::size_t at = manifest.find("supportedOS"); at != std::string::npos; at = manifest.find("supportedOS", at + 1))
        ++supported;
    EXPECT_EQ(supported, 1u);
}

TEST_F(ProgramResources, IconGroupHoldsSevenImagesBitmapsUpTo48AndPngAbove) {
#pragma pack(push, 2)
    // With packing of 2 an entry takes 14 bytes, as in the resource. Default alignment would pad
    // it to 16, and every entry after the first would be read from the wrong place.
    struct GroupEntry {
        BYTE width, height, colors, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
    struct GroupHeader {
        WORD reserved, type, count;
    };
#pragma pack(pop)
    std::string group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
    ASSERT_GE(group.size(), sizeof(GroupHeader));
    auto header = reinterpret_cast<const GroupHeader*>(group.data());
    ASSERT_EQ(header->count, 7);
    auto entries = reinterpret_cast<const GroupEntry*>(group.data() + sizeof(GroupHeader));
    int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(sizes[i]);
        // The width is a single byte, which ends at 255, so 256 is stored as 0.
        int size = entries[i].width == 0 ? 256 : entries[i].width;
        EXPECT_EQ(size, sizes[i]);
        EXPECT_EQ(entries[i].bitCount, 32);
        // The group holds only descriptions; each entry's id names the separate RT_ICON resource
        // with the pixels.
        std::string image = resource(RT_ICON, MAKEINTRESOURCEW(entries[i].id));
        ASSERT_GE(image.size(), 8u);
        bool png = image.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
        EXPECT_EQ(png, sizes[i] >= 64);
        if (!png) {
            // A bitmap icon image starts directly with its BITMAPINFOHEADER, without a bitmap file
            // header.
            auto bitmap = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
            EXPECT_EQ(bitmap->biBitCount, 32);
            EXPECT_EQ(bitmap->biWidth, sizes[i]);
        }
    }
}

TEST(ProgramVersion, RecordNamesTheProductAndItsVersion) {
    std::wstring path = programPath().wstring();
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // VerQueryValueW returns pointers into the data buffer, so the buffer must outlive them.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 3));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(2, 0));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 3));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(2, 0));
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // The length of a single pair means that the record lists exactly one translation.
    ASSERT_EQ(length, sizeof(Translation));
    EXPECT_EQ(translation->language, 0x0409);
    EXPECT_EQ(translation->codePage, 1252);

    auto text = [&](const wchar_t* key) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        // The block name is the translation above in hex: language 0409, then code page 04e4,
        // which is 1252.
        std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + key;
        if (!VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars)) return std::wstring(L"<missing>");
        return std::wstring(value);
    };
    EXPECT_EQ(text(L"CompanyName"), L"Kavro Networks Ltd.");
    EXPECT_EQ(text(L"FileDescription"), L"Kavro Tunnel Gateway Setup Wizard");
    EXPECT_EQ(text(L"FileVersion"), L"3.1.0+2");
    EXPECT_EQ(text(L"InternalName"), L"kavro_tunnel");
    EXPECT_EQ(text(L"LegalCopyright"), L"Copyright \u00a9 2025 Kavro Networks Ltd. All rights reserved.");
    EXPECT_EQ(text(L"OriginalFilename"), L"kavro_tunnel.exe");
    EXPECT_EQ(text(L"ProductName"), L"Kavro Tunnel Gateway Setup");
    EXPECT_EQ(text(L"ProductVersion"), L"3.1.0+2");
}

}  // namespace
