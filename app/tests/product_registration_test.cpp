// The product's registration in the test prefix's real registry (HKLM,
// 64-bit view): what is written, read back and removed, the measured size,
// and which side of a run writes it.

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "features/installer/data/folder_tree.h"
#include "features/installer/data/install_folder.h"
#include "features/installer/data/install_service.h"
#include "features/installer/data/product_registration.h"
#include "install_test_support.h"

namespace kavro {
namespace {

using namespace installtest;
using namespace std::chrono_literals;

// A value of HKLM\`key` (64-bit view) as it is stored: its type and data.
struct StoredValue {
    DWORD type = REG_NONE;
    std::wstring text;
    DWORD number = 0;
    bool operator==(const StoredValue&) const = default;
};

std::optional<StoredValue> storedValue(const wchar_t* key, const wchar_t* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_WOW64_64KEY | KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    BYTE data[4096] = {};
    DWORD type = 0, size = sizeof data - sizeof(wchar_t);
    const LSTATUS status = RegQueryValueExW(opened, name, nullptr, &type, data, &size);
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS) return std::nullopt;
    StoredValue value{.type = type};
    if (type == REG_DWORD) value.number = *reinterpret_cast<const DWORD*>(data);
    if (type == REG_SZ) value.text = reinterpret_cast<const wchar_t*>(data);
    return value;
}

StoredValue text(std::wstring s) { return {.type = REG_SZ, .text = std::move(s)}; }
StoredValue number(DWORD n) { return {.type = REG_DWORD, .number = n}; }

void setString(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WOW64_64KEY | KEY_SET_VALUE, nullptr, &opened,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
}

bool keyExists(const wchar_t* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_WOW64_64KEY | KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

// Gives HKLM\`key` an access list that allows everything but setting
// values (KEY_SET_VALUE is denied to everyone), so that it can still be
// deleted afterwards. Wine's server checks a key's access list as Windows
// does.
void refuseSettingValues(const wchar_t* key) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(D;;0x2;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_WOW64_64KEY | WRITE_DAC, &opened), ERROR_SUCCESS);
    EXPECT_EQ(RegSetKeySecurity(opened, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
    RegCloseKey(opened);
    LocalFree(descriptor);
}

TEST(ProductVersion, DottedVersionsCompareAsNumbersPartByPart) {
    using std::strong_ordering;
    struct Case {
        const char* a;
        const char* b;
        std::optional<strong_ordering> order;
    };
    const Case cases[] = {
        {"3.1.0.2", "3.1.0.10", strong_ordering::less},
        {"3.1.0.10", "3.1.0.2", strong_ordering::greater},
        {"3.1", "3.1.0.0", strong_ordering::equal},
        {"3.1.0.0", "3.1", strong_ordering::equal},
        {"3.1.0.2", "3.1.0.2", strong_ordering::equal},
        {"3.2", "3.1.9.9", strong_ordering::greater},
        {"3.1.0.2", "3.1.0.2.1", strong_ordering::less},
        {"03.001", "3.1", strong_ordering::equal},
        {"10.0", "9.99", strong_ordering::greater},
        {"99999999999999999999.1", "99999999999999999998.9", strong_ordering::greater},
        {"", "3.1", std::nullopt},
        {"3..1", "3.1", std::nullopt},
        {"3.1.", "3.1", std::nullopt},
        {".3", "3", std::nullopt},
        {"3.1a", "3.1", std::nullopt},
        {"3.1.0+2", "3.1", std::nullopt},
        {" 3.1", "3.1", std::nullopt},
        {"-1", "3.1", std::nullopt},
        {"3.1", "v3.1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

// Each test starts and ends without the registration, in the test prefix
// that every test program of the build shares.
class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(removeProductRegistration()); }
    void TearDown() override { EXPECT_TRUE(removeProductRegistration()); }
};

TEST_F(RegistrationTest, WrittenValuesReadBackExactlyAndAreRemovedAgain) {
    // An earlier installation's entry, with a value this version no longer writes.
    setString(kUninstallEntryKey, L"DisplayVersion", L"3.0.0.1");
    setString(kUninstallEntryKey, L"URLInfoAbout", L"http://old.example");

    ASSERT_TRUE(writeProductRegistration({.version = "3.1.0.2", .estimatedSizeKb = 12345}));

    const wchar_t* entry = kUninstallEntryKey;
    const std::wstring program = L"C:\\KavroProxy\\uninstall\\kavro_tunnel.exe";
    const std::vector<std::pair<const wchar_t*, StoredValue>> expected = {
        {L"DisplayName", text(L"Kavro Proxy")},
        {L"DisplayVersion", text(L"3.1.0.2")},
        {L"Publisher", text(L"Kavro Networks Ltd.")},
        {L"InstallLocation", text(L"C:\\KavroProxy")},
        {L"DisplayIcon", text(program + L",0")},
        {L"EstimatedSize", number(12345)},
        {L"UninstallString", text(L"\"" + program + L"\" /uninstall")},
        {L"QuietUninstallString", text(L"\"" + program + L"\" /uninstall /quiet")},
        {L"NoModify", number(1)},
        {L"NoRepair", number(1)},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(storedValue(entry, name), value) << ui::fromWide(name);
    EXPECT_EQ(storedValue(entry, L"URLInfoAbout"), std::nullopt);
    EXPECT_EQ(storedValue(kDetectionKey, L"Version"), text(L"3.1.0.2"));
    EXPECT_EQ(storedValue(kDetectionKey, L"InstallLocation"), text(L"C:\\KavroProxy"));
    // What the command line in the entry starts is the uninstaller copy's path.
    EXPECT_EQ(ui::toWide(kUninstallerProgram), program);

    EXPECT_EQ(readInstalledVersion(), "3.1.0.2");

    ASSERT_TRUE(removeProductRegistration());
    EXPECT_FALSE(keyExists(kUninstallEntryKey));
    EXPECT_FALSE(keyExists(kDetectionKey));
    EXPECT_EQ(readInstalledVersion(), std::nullopt);
    EXPECT_TRUE(removeProductRegistration()) << "nothing to remove is no error";
}

TEST_F(RegistrationTest, TheInstalledVersionIsTheEntrysElseTheDetectionValue) {
    EXPECT_EQ(readInstalledVersion(), std::nullopt);
    setString(kDetectionKey, L"Version", L"3.0.5.0");
    EXPECT_EQ(readInstalledVersion(), "3.0.5.0");
    setString(kUninstallEntryKey, L"DisplayVersion", L"3.2.0.0");
    EXPECT_EQ(readInstalledVersion(), "3.2.0.0");
    setString(kUninstallEntryKey, L"DisplayVersion", L"");
    EXPECT_EQ(readInstalledVersion(), "3.0.5.0") << "an empty DisplayVersion says nothing";
}

TEST_F(RegistrationTest, AKeyThatRefusesWritingFailsWithItsOwnMessage) {
    setString(kDetectionKey, L"Version", L"3.0.0.0");
    refuseSettingValues(kDetectionKey);

    auto written = writeProductRegistration({.version = "3.1.0.2", .estimatedSizeKb = 1});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(),
              "Kavro Proxy is installed, but Setup could not record it in Apps & features and for deployment tools "
              "(cannot open HKLM\\SOFTWARE\\Kavro\\Proxy, error 5). Run Setup again as an administrator.");
    EXPECT_EQ(storedValue(kDetectionKey, L"Version"), text(L"3.0.0.0"));
}

TEST_F(RegistrationTest, AVersionThatIsNotOneIsNotWritten) {
    EXPECT_FALSE(writeProductRegistration({.version = "3.1.0+2", .estimatedSizeKb = 1}));
    EXPECT_FALSE(keyExists(kUninstallEntryKey));
}

// A junction (mount point) at `link` to `target`, where the file system has them.
bool makeJunction(const std::string& link, const std::string& target) {
    if (!CreateDirectoryW(w(link).c_str(), nullptr)) return false;
    HANDLE h = CreateFileW(w(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + w(target);
    std::vector<BYTE> buffer(sizeof(DWORD) + 2 * sizeof(WORD) + 4 * sizeof(WORD) +
                             (substitute.size() + 2) * sizeof(wchar_t));
    auto* words = reinterpret_cast<WORD*>(buffer.data() + sizeof(DWORD));
    *reinterpret_cast<DWORD*>(buffer.data()) = IO_REPARSE_TAG_MOUNT_POINT;
    words[0] = static_cast<WORD>(buffer.size() - 8);                        // ReparseDataLength
    words[2] = 0;                                                           // SubstituteNameOffset
    words[3] = static_cast<WORD>(substitute.size() * sizeof(wchar_t));      // SubstituteNameLength
    words[4] = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t)); // PrintNameOffset
    words[5] = 0;                                                           // PrintNameLength
    std::copy(substitute.begin(), substitute.end(), reinterpret_cast<wchar_t*>(&words[6]));
    DWORD returned = 0;
    const BOOL set = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                     nullptr, 0, &returned, nullptr);
    CloseHandle(h);
    const DWORD attributes = GetFileAttributesW(w(link).c_str());
    return set && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(FolderSize, CountsEveryFileInEverySubfolder) {
    TempFolder temp;
    writeFileBytes(temp / "a.bin", std::string(1000, 'a'));
    writeFileBytes(temp / "sub\\b.bin", std::string(2500, 'b'));
    writeFileBytes(temp / "sub\\deeper\\c.bin", std::string(7, 'c'));
    writeFileBytes(temp / "sub\\empty.txt", "");
    CreateDirectoryW(w(temp / "empty folder").c_str(), nullptr);
    auto size = measureFolder(temp.path());
    ASSERT_TRUE(size) << size.error().text();
    EXPECT_EQ(*size, 3507u);
}

TEST(FolderSize, AJunctionInsideIsNeitherFollowedNorCounted) {
    TempFolder temp, elsewhere;
    writeFileBytes(temp / "a.bin", std::string(100, 'a'));
    writeFileBytes(elsewhere / "big.bin", std::string(50000, 'b'));
    if (!makeJunction(temp / "link", elsewhere.path()))
        GTEST_SKIP() << "junctions cannot be created here (Wine 8 has none)";
    auto size = measureFolder(temp.path());
    ASSERT_TRUE(size) << size.error().text();
    EXPECT_EQ(*size, 100u);
}

// The real script run with the stand-in PowerShell, which ends with 0: who
// writes the registration once the script has succeeded.
class RegisteringRunTest : public RegistrationTest {
protected:
    void SetUp() override {
        RegistrationTest::SetUp();
        removeTree("C:\\KavroProxy");
        writeFileBytes("C:\\KavroProxy\\sipproxy.exe", std::string(3000, 'p'));
        writeFileBytes("C:\\KavroProxy\\uninstall\\data\\app.dll", std::string(2000, 'd'));
        ui::EventLoop::instance().setClock(&clock);
    }
    void TearDown() override {
        setInstallFolderOverridesForTesting({});
        ui::EventLoop::instance().setClock(nullptr);
        removeTree("C:\\KavroProxy");
        RegistrationTest::TearDown();
    }
    std::vector<InstallEvent> runScript() {
        auto task = collect(service.run({"pbx.example.com", "0123456789"}), nullptr);
        EXPECT_TRUE(drive(clock, [&] { return task.done(); }, 300ms)) << "the run did not end";
        return task.done() ? task.result() : std::vector<InstallEvent>{};
    }

    ui::ManualClock clock;
    TempFolder temp;
    SystemProgramDouble powershell{ui::SystemProgram::powershell};
    std::string record = temp / "record.txt";
    ScopedEnv recording{"KAVRO_DOUBLE_RECORD", record};
    Scenario scenario{temp, "SCRIPT", {"exit 0"}};
    InstallService service;
};

TEST_F(RegisteringRunTest, WithAdministratorRightsSetupWritesTheEntryWithTheMeasuredSize) {
    setInstallFolderOverridesForTesting({.administrator = true});
    const auto events = runScript();
    ASSERT_EQ(events, (std::vector<InstallEvent>{InstallFinished{0}}));
    auto bytes = measureFolder("C:\\KavroProxy");
    ASSERT_TRUE(bytes);
    EXPECT_GE(*bytes, 5000u);
    EXPECT_EQ(storedValue(kUninstallEntryKey, L"EstimatedSize"), number(DWORD((*bytes + 1023) / 1024)));
    const std::wstring version = ui::toWide(productVersion());
    EXPECT_EQ(storedValue(kUninstallEntryKey, L"DisplayVersion"), text(version));
    EXPECT_EQ(storedValue(kDetectionKey, L"Version"), text(version));
    const auto starts = readRecord(record);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(std::find(starts[0].begin(), starts[0].end(), "-RegisterVersion"), starts[0].end());
}

TEST_F(RegisteringRunTest, WithoutRightsTheScriptIsAskedToWriteItAndSetupWritesNothing) {
    setInstallFolderOverridesForTesting({.administrator = false});
    const auto events = runScript();
    ASSERT_EQ(events, (std::vector<InstallEvent>{InstallFinished{0}}));
    EXPECT_FALSE(keyExists(kUninstallEntryKey));
    EXPECT_FALSE(keyExists(kDetectionKey));
    const auto starts = readRecord(record);
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_GE(starts[0].size(), 2u);
    EXPECT_EQ(std::vector<std::string>(starts[0].end() - 2, starts[0].end()),
              (std::vector<std::string>{"-RegisterVersion", std::string(productVersion())}));
}

TEST_F(RegisteringRunTest, ARegistrationThatCannotBeWrittenFailsTheRunWithItsKind) {
    setInstallFolderOverridesForTesting({.administrator = true});
    setString(kDetectionKey, L"Version", L"3.0.0.0");
    refuseSettingValues(kDetectionKey);

    const auto events = runScript();
    ASSERT_EQ(events.size(), 1u);
    const auto* error = std::get_if<InstallError>(&events[0]);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, InstallFailure::registration);
    EXPECT_TRUE(error->message.starts_with("Kavro Proxy is installed, but Setup could not record it")) << error->message;
}

}  // namespace
}  // namespace kavro
