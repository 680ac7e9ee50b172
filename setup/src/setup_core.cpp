/*
 * Unpacks a cabinet held in memory into a freshly made folder, checks each file against a list of
 * hashes, and clears such folders away again. A caller picks a root with unpackRoot, makes one
 * folder there with createUnpackFolder, and passes its path and the map from parseHashList to
 * unpackAndVerify. There FDI drives the callbacks on the calling thread while a Verifier hashes
 * finished files on a second one. FDI's callbacks reach the running Extraction through a global
 * pointer, so only one extraction may run at a time in the process. The remaining functions
 * prepare the command line and environment for starting another program.
 */
#include "setup_core.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <fdi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstring>
#include <cwctype>
#include <set>

#include "kavro/windowed_run.h"

namespace setup {
namespace {

// Malformed UTF-8 gives an empty string, just as empty input does. isPlainRelativePath refuses an
// empty name, so callers that check with it refuse malformed names too.
std::wstring fromUtf8(std::string_view text) {
    if (text.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// System messages usually end in a full stop and a line break; these are stripped so that the text
// can finish a longer sentence. A code without a message, say 1234, becomes "error 1234".
std::wstring lastErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : L"error " + std::to_wstring(code);
    // FormatMessageW allocated this buffer itself, so it has to go back through LocalFree.
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.')) text.pop_back();
    return text;
}

// Used only to compare paths and names without regard to case; the lowered text is never written
// anywhere.
std::wstring lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// bcrypt.dll and cabinet.dll are not among the libraries Windows always
// takes from its own folder, so they are loaded here, from System32 only,
// rather than imported: an import would be looked up next to Setup first.
template <class F>
F systemFunction(const wchar_t* library, const char* name) {
    // The module is never freed, so function pointers that callers keep in static variables stay
    // valid. A missing library or function gives null, which callers test before the first call.
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The name of the file a handle has open, without the \\?\ prefix.
std::wstring finalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        // On success the length leaves out the terminating null and is smaller than the buffer.
        // When the buffer is too small, the length is the size needed, and the loop tries again
        // with it.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(length + 1);
    }
    // The UNC form is tested first because it also starts with the shorter prefix. Position 7 is
    // the backslash before the server name, so \\?\UNC\server\share becomes \\server\share.
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
    if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

std::wstring withoutTrailingSlash(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// Opens a folder itself, never a link's target, and refuses a reparse point.
Handle openFolderNoFollow(const std::wstring& path, DWORD access, DWORD share) {
    Handle folder(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    // The attributes are read from the open handle rather than by path, so they describe the very
    // object that is returned, even if the name has come to mean something else meanwhile.
    if (!GetFileInformationByHandle(folder.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return folder;
}

// Gives two digits for each byte, so 16 bytes make the 32 digits that isUnpackFolderName expects.
// Without random data the result is empty, and the caller must not build a name from it.
std::wstring randomHex(std::size_t bytes) {
    using GenRandom = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);
    static auto genRandom = systemFunction<GenRandom>(L"bcrypt.dll", "BCryptGenRandom");
    std::vector<unsigned char> random(bytes);
    if (!genRandom || genRandom(nullptr, random.data(), static_cast<ULONG>(random.size()),
                                BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        return {};
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring text;
    for (unsigned char b : random) text += digits[b >> 4], text += digits[b & 15];
    return text;
}

// --- The cabinet, read with the system's FDI from memory ---------------------

struct Stream {
    // Decides which of the other fields count: data and position for the cabinet, file for a file
    // being unpacked. fdiRead refuses the second kind and fdiWrite the first.
    bool memory = false;
    std::span<const std::uint8_t> data;
    std::size_t position = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
};

// Hashes each unpacked file on a thread of its own while the cabinet goes
// on unpacking the next one. Each file is opened again with read sharing
// only as soon as it is written and closed, and that handle is the one
// hashed and kept.
class Verifier {
public:
    struct Result {
        Handle file;
        // Empty when the file could not be opened again or could not be read to its end;
        // unpackAndVerify treats that like a wrong hash.
        std::optional<std::string> hash;
    };
    Verifier()
        : _worker([this] {
              for (;;) {
                  std::unique_lock lock(_mutex);
                  // The condition is checked under the lock, so a file added or a finish called
                  // before the thread gets here is not missed.
                  _ready.wait(lock, [this] { return _done || !_queue.empty(); });
                  // The queue is tested rather than _done, so files still waiting when finish is
                  // called are hashed before the thread ends.
                  if (_queue.empty()) return;
                  auto [name, file] = std::move(_queue.front());
                  _queue.pop_front();
                  // Hashing runs without the lock; otherwise add would hold up the unpacking for
                  // as long as a file takes to read.
                  lock.unlock();
                  std::optional<std::string> hash = file ? sha256OfHandle(file.get()) : std::nullopt;
                  lock.lock();
                  _results[name] = Result{std::move(file), std::move(hash)};
              }
          }) {}
    // Covers the early returns of unpackAndVerify: destroying a std::thread that is still joinable
    // would end the process.
    ~Verifier() { finish(); }
    // Takes over the handle. It must not be called after finish, when no thread is left to empty
    // the queue.
    void add(const std::wstring& name, Handle file) {
        {
            std::lock_guard lock(_mutex);
            _queue.emplace_back(name, std::move(file));
        }
        _ready.notify_one();
    }
    // Waits for every file added so far; the results are then this thread's.
    std::map<std::wstring, Result>& finish() {
        {
            std::lock_guard lock(_mutex);
            _done = true;
        }
        _ready.notify_one();
        // A second call, such as the destructor's after unpackAndVerify's own, finds the thread
        // joined already and just returns the results.
        if (_worker.joinable()) _worker.join();
        return _results;
    }

private:
    std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<std::pair<std::wstring, Handle>> _queue;
    std::map<std::wstring, Result> _results;
    bool _done = false;
    // Declared last because the thread starts in the constructor's initialiser and uses the
    // members above at once; members are initialised in the order of their declaration.
    std::thread _worker;
};

struct Extraction {
    std::span<const std::uint8_t> cabinet;
    // Borrowed from the caller. The callbacks use only its names, to turn away unlisted files; the
    // hashes are compared once unpacking is over.
    const std::map<std::wstring, std::string>* hashes = nullptr;
    std::wstring folder;
    // Stops a name from being unpacked twice, and later shows which listed files never came.
    std::set<std::wstring> unpacked;
    // Set by a callback that fails, since FDI itself only sees a return value. Text in here means
    // failure whatever FDICopy returns.
    std::wstring error;
    Verifier* verifier = nullptr;
    std::wstring current;  // the file being written
};
// Points to a local of unpackAndVerify and is set only around FDICopy; while it is null, fdiOpen
// refuses every name.
Extraction* g_extraction = nullptr;  // FDI's file callbacks carry no context of their own
// fdiOpen compares with this, so the name that unpackAndVerify gives FDICopy has to be spelled the
// same.
constexpr char kCabinetName[] = "setup.cab";

FNALLOC(fdiAlloc) { return std::malloc(cb); }
FNFREE(fdiFree) { std::free(pv); }

FNOPEN(fdiOpen) {
    (void)oflag, (void)pmode;
    // FDI opens the cabinet by name and nothing else; it is the buffer.
    if (!g_extraction || std::strcmp(pszFile, kCabinetName) != 0) return -1;
    // Each open gets its own position, so the cabinet can be open more than once without one
    // reader moving another. fdiClose deletes the stream.
    auto* stream = new Stream{.memory = true, .data = g_extraction->cabinet};
    return reinterpret_cast<INT_PTR>(stream);
}

FNREAD(fdiRead) {
    auto* stream = reinterpret_cast<Stream*>(hf);
    if (!stream->memory) return static_cast<UINT>(-1);
    // Clips the read to what is left: with 100 bytes of data and position 90, a request for 32
    // yields 10, and at the end 0. The inner minimum keeps the unsigned subtraction from wrapping.
    std::size_t n = std::min<std::size_t>(cb, stream->data.size() - std::min(stream->position, stream->data.size()));
    std::memcpy(pv, stream->data.data() + stream->position, n);
    stream->position += n;
    return static_cast<UINT>(n);
}

FNWRITE(fdiWrite) {
    auto* stream = reinterpret_cast<Stream*>(hf);
    if (stream->memory) return static_cast<UINT>(-1);
    DWORD written = 0;
    // A short write counts as a failure too, since a file missing its tail is of no use.
    if (!WriteFile(stream->file, pv, cb, &written, nullptr) || written != cb) {
        if (g_extraction) g_extraction->error = L"A file could not be written: " + lastErrorText(GetLastError());
        return static_cast<UINT>(-1);
    }
    return cb;
}

// The stream is deleted whether or not the file closes without error, so the handle must not be
// used again after either result. fdiNotify also calls this directly for each finished file.
FNCLOSE(fdiClose) {
    auto* stream = reinterpret_cast<Stream*>(hf);
    bool ok = true;
    if (!stream->memory && stream->file != INVALID_HANDLE_VALUE) ok = CloseHandle(stream->file) != 0;
    delete stream;
    return ok ? 0 : -1;
}

FNSEEK(fdiSeek) {
    auto* stream = reinterpret_cast<Stream*>(hf);
    if (!stream->memory) {
        LARGE_INTEGER to{}, at{};
        to.QuadPart = dist;
        DWORD method = seektype == SEEK_CUR ? FILE_CURRENT : seektype == SEEK_END ? FILE_END : FILE_BEGIN;
        if (!SetFilePointerEx(stream->file, to, &at, method)) return -1;
        return static_cast<__LONG32>(at.QuadPart);
    }
    long long base = seektype == SEEK_CUR   ? static_cast<long long>(stream->position)
                     : seektype == SEEK_END ? static_cast<long long>(stream->data.size())
                                            : 0;
    long long to = base + dist;
    // A target outside the buffer is refused and the position stays as it was; the end itself is
    // allowed. In 100 bytes, SEEK_END with -10 leads to 90, while SEEK_SET with 101 fails.
    if (to < 0 || to > static_cast<long long>(stream->data.size())) return -1;
    stream->position = static_cast<std::size_t>(to);
    return static_cast<__LONG32>(to);
}

// Creates each folder of a relative path under the unpack folder, new.
bool createParents(const std::wstring& root, const std::wstring& relative) {
    std::size_t at = 0;
    // For "data\img\a.png" this makes "data", then "data\img"; the part after the last backslash
    // is the file's own name and is left to the caller.
    while ((at = relative.find(L'\\', at)) != std::wstring::npos) {
        std::wstring folder = root + L"\\" + relative.substr(0, at);
        // A folder that exists already is accepted, because several files can share one.
        if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        ++at;
    }
    return true;
}

// For a file about to be unpacked, the return value is a stream to write to, or -1 to abort the
// whole cabinet. Zero would make FDI skip the file, so it is not used there: one unexpected name
// ends the unpacking.
FNFDINOTIFY(fdiNotify) {
    Extraction& x = *static_cast<Extraction*>(pfdin->pv);
    switch (fdint) {
    case fdintCOPY_FILE: {
        std::string raw = pfdin->psz1 ? pfdin->psz1 : "";
        bool utf8 = (pfdin->attribs & _A_NAME_IS_UTF) != 0;
        bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // A name not marked as UTF-8 is in a code page that the cabinet does not state. Only ASCII
        // reads the same in either case; any other such name is left empty and so refused below.
        std::wstring name = (utf8 || ascii) ? fromUtf8(raw) : std::wstring();
        // parseHashList turns the slashes the same way, so both sides use the same spelling as
        // key.
        std::replace(name.begin(), name.end(), L'/', L'\\');
        // All of this is checked before anything touches the disk, so a refused name leaves
        // neither a folder nor a file behind.
        if (name.empty() || !isPlainRelativePath(name) || !x.hashes->contains(name) || x.unpacked.contains(name)) {
            x.error = L"The file \"" + (name.empty() ? fromUtf8(raw) : name) +
                      L"\" inside Setup is not one of the files Setup was built with.";
            return -1;
        }
        if (!createParents(x.folder, name)) {
            x.error = L"A folder could not be created: " + lastErrorText(GetLastError());
            return -1;
        }
        std::wstring path = x.folder + L"\\" + name;
        // CREATE_NEW fails where the name is taken, so nothing existing is overwritten, and share
        // mode 0 keeps others out while the file is written.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            x.error = L"The file \"" + name + L"\" could not be created: " + lastErrorText(GetLastError());
            return -1;
        }
        x.unpacked.insert(name);
        // The close notification takes the name from here, which works because FDI finishes one
        // file before it starts the next.
        x.current = name;
        return reinterpret_cast<INT_PTR>(new Stream{.memory = false, .file = file});
    }
    case fdintCLOSE_FILE_INFO: {
        // The writing handle has to be closed first: an open that shares only reading fails while
        // any handle with write access is still there.
        if (fdiClose(pfdin->hf) != 0) return FALSE;
        // Read sharing only: from here until the handle closes, nobody can
        // write the file that is checked.
        std::wstring path = x.folder + L"\\" + x.current;
        x.verifier->add(x.current, Handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)));
        return TRUE;
    }
    case fdintNEXT_CABINET:
        x.error = L"Setup is incomplete: its files continue in another cabinet.";
        return -1;
    // The other notifications only inform; zero lets FDI carry on.
    default:
        return 0;
    }
}

}  // namespace

// Accepts a path only if joining it to a folder stays inside that folder and names one file in one
// spelling. "data\a.dll" passes; "..\a.dll", "\a.dll", "data\\a.dll" and "data\" do not, the last
// two because of an empty part.
bool isPlainRelativePath(const std::wstring& path) {
    if (path.empty() || path.front() == L'\\') return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find(L'\\', start);
        std::wstring part = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // Windows drops dots and spaces at the end of a name, so "a." and "a" would be two keys
        // for the same file.
        if (part.empty() || part == L"." || part == L".." || part.back() == L'.' || part.back() == L' ') return false;
        // The colon rules out drive letters and alternate data streams. A forward slash is refused
        // as well, so callers convert slashes beforehand.
        for (wchar_t c : part)
            if (c < 0x20 || std::wcschr(L":*?\"<>|/", c)) return false;
        if (end == std::wstring::npos) return true;
        start = end + 1;
    }
}

// Each line holds 64 hex digits, two spaces and a name. One line that does not fit refuses the
// whole list instead of being skipped, since a dropped line would leave its file unchecked.
std::optional<std::map<std::wstring, std::string>> parseHashList(std::string_view text) {
    std::map<std::wstring, std::string> hashes;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // 67 is 64 digits, two spaces and at least one character of name.
        if (line.size() < 67 || line.substr(64, 2) != "  ") return std::nullopt;
        std::string hex(line.substr(0, 64));
        // Only lower case is taken, because the hash is later compared as text with the lower-case
        // output of sha256OfHandle.
        if (!std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
            return std::nullopt;
        std::string_view name = line.substr(66);
        // "./bin/a.dll" is thus stored as "bin\a.dll".
        if (name.starts_with("./")) name.remove_prefix(2);
        std::wstring path = fromUtf8(name);
        std::replace(path.begin(), path.end(), L'/', L'\\');
        if (!isPlainRelativePath(path) || !hashes.emplace(path, hex).second) return std::nullopt;
    }
    // An empty list is refused; with nothing to compare, unpackAndVerify would otherwise succeed
    // without having checked a file.
    if (hashes.empty()) return std::nullopt;
    return hashes;
}

std::optional<std::string> sha256OfHandle(HANDLE file) {
    using Open = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
    using Close = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);
    using Create = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
    using Data = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
    using Finish = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
    using Destroy = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
    static auto open = systemFunction<Open>(L"bcrypt.dll", "BCryptOpenAlgorithmProvider");
    static auto close = systemFunction<Close>(L"bcrypt.dll", "BCryptCloseAlgorithmProvider");
    static auto create = systemFunction<Create>(L"bcrypt.dll", "BCryptCreateHash");
    static auto data = systemFunction<Data>(L"bcrypt.dll", "BCryptHashData");
    static auto finish = systemFunction<Finish>(L"bcrypt.dll", "BCryptFinishHash");
    static auto destroy = systemFunction<Destroy>(L"bcrypt.dll", "BCryptDestroyHash");
    if (!open || !close || !create || !data || !finish || !destroy) return std::nullopt;

    LARGE_INTEGER start{};
    // Reads from the start wherever the handle's position was, and leaves it at the end. The
    // handle needs read access.
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return std::nullopt;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return std::nullopt;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::optional<std::string> result;
    if (create(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
        std::vector<unsigned char> buffer(1 << 20);
        bool ok = true;
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
                ok = false;
                break;
            }
            // A successful read of no bytes marks the end of the file, so an empty file gets the
            // hash of empty input rather than a failure.
            if (got == 0) break;
            if (data(hash, buffer.data(), got, 0) != 0) {
                ok = false;
                break;
            }
        }
        unsigned char digest[32];
        if (ok && finish(hash, digest, sizeof digest, 0) == 0) {
            static const char digits[] = "0123456789abcdef";
            std::string hex;
            for (unsigned char b : digest) hex += digits[b >> 4], hex += digits[b & 15];
            result = hex;
        }
        destroy(hash);
    }
    close(algorithm, 0);
    return result;
}

bool runsElevated() {
    HANDLE raw = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        Handle token(raw);
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        if (GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
            elevation.TokenIsElevated)
            return true;
    }
    // Reached when the token is not marked elevated or could not be queried. Membership of
    // Administrators then counts only if it is enabled in the token; in the filtered token of an
    // administrator under UAC it is not.
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidSize) &&
           CheckTokenMembership(nullptr, sid, &member) && member;
}

std::wstring unpackRoot(bool elevated) {
    if (!elevated) {
        std::wstring temp(MAX_PATH + 1, L'\0');
        DWORD length = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
        // A length beyond the buffer is the size that would have been needed, not a path. The
        // empty result makes createUnpackFolder report that there is no folder to use.
        if (length == 0 || length > temp.size()) return {};
        temp.resize(length);
        return withoutTrailingSlash(temp);
    }
    // From the system, not from %SystemRoot%: the environment is the
    // caller's to set.
    std::wstring windows(MAX_PATH + 1, L'\0');
    UINT length = GetSystemWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
    if (length == 0 || length > windows.size()) return {};
    windows.resize(length);
    windows = withoutTrailingSlash(windows);
    // Tried in this order, and the first that opens as a real folder wins; not every Windows
    // version has SystemTemp. The handle is closed again at once, as it serves only as the test.
    for (const wchar_t* name : {L"\\SystemTemp", L"\\Temp"}) {
        std::wstring candidate = windows + name;
        if (openFolderNoFollow(candidate, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
            return candidate;
    }
    return {};
}

// D:P shuts out entries inherited from the parent folder, and OICI passes these entries on to the
// files and folders made inside. Full access goes to SYSTEM and Administrators and, in an
// unelevated run only, to the user.
std::wstring unpackFolderSddl(bool elevated, const std::wstring& userSid) {
    // Elevated, the folder is owned by Administrators rather than by the
    // person: their unelevated programs hold no owner's rights over it.
    std::wstring sddl = elevated ? L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" : L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    if (!elevated) sddl += L"(A;OICI;FA;;;" + userSid + L")";
    return sddl;
}

std::wstring currentUserSid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    Handle token(raw);
    std::vector<std::uint8_t> buffer(256);
    DWORD size = 0;
    // 256 bytes are normally enough; if not, the failed call leaves the size needed and the second
    // call uses it.
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
        buffer.resize(size);
        if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    }
    wchar_t* text = nullptr;
    // The SID lies inside the buffer, so it is turned into text while the buffer still exists.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

// Matches what createUnpackFolder makes: the prefix and 32 hex digits from 16 random bytes. Only
// the name is lowered before the comparison, so kFolderPrefix itself has to be in lower case.
bool isUnpackFolderName(const std::wstring& name) {
    std::wstring prefix = kFolderPrefix;
    if (name.size() != prefix.size() + 32 || lower(name.substr(0, prefix.size())) != prefix) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](wchar_t c) { return std::iswxdigit(c); });
}

std::optional<UnpackFolder> createUnpackFolder(const std::wstring& root, bool elevated, Failure& failure) {
    if (root.empty()) {
        failure.message = L"Setup found no temporary folder to unpack into.";
        return std::nullopt;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring sddl = unpackFolderSddl(elevated, currentUserSid());
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        failure.message = L"Setup could not build the access list of its folder: " + lastErrorText(GetLastError());
        return std::nullopt;
    }
    // The access list is given at creation, so there is no moment at which the folder exists with
    // the rights inherited from its parent.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    std::optional<UnpackFolder> made;
    DWORD error = 0;
    // A name that exists already is never reused, whoever made it.
    for (int attempt = 0; attempt < 8 && !made; ++attempt) {
        std::wstring hex = randomHex(16);
        if (hex.empty()) {
            error = ERROR_INTERNAL_ERROR;
            break;
        }
        std::wstring path = root + L"\\" + kFolderPrefix + hex;
        if (!CreateDirectoryW(path.c_str(), &attributes)) {
            error = GetLastError();
            // Only a name collision is worth another random name; any other error would come back
            // the same.
            if (error == ERROR_ALREADY_EXISTS) continue;
            break;
        }
        UnpackFolder folder;
        // Deletion is not shared, so while this handle is open nobody can rename or remove the
        // folder and put another in its place.
        folder.folder = openFolderNoFollow(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE);
        // The folder that was opened must be the one that was made: its
        // final name is the name asked for.
        if (!folder.folder || lower(finalPath(folder.folder.get())) != lower(path)) {
            error = ERROR_CANT_ACCESS_FILE;
            break;
        }
        std::wstring lockPath = path + L"\\" + kLockName;
        // The lock can be inherited so that a child process can hold it as well. Opened with share
        // mode 0, it makes removeStaleFolders pass over the folder until the last handle to it is
        // closed.
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        folder.lock = Handle(CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inheritable, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!folder.lock) {
            error = GetLastError();
            break;
        }
        folder.path = path;
        made = std::move(folder);
    }
    LocalFree(descriptor);
    if (!made)
        failure.message = L"Setup could not create a folder to unpack into in \"" + root + L"\": " + lastErrorText(error);
    return made;
}

std::optional<std::vector<Handle>> unpackAndVerify(std::span<const std::uint8_t> cabinet,
                                                   const std::map<std::wstring, std::string>& hashes,
                                                   const std::wstring& folder, Failure& failure) {
    using Create = HFDI(DIAMONDAPI*)(PFNALLOC, PFNFREE, PFNOPEN, PFNREAD, PFNWRITE, PFNCLOSE, PFNSEEK, int, PERF);
    using Copy = BOOL(DIAMONDAPI*)(HFDI, char*, char*, int, PFNFDINOTIFY, PFNFDIDECRYPT, void*);
    using Destroy = BOOL(DIAMONDAPI*)(HFDI);
    auto create = systemFunction<Create>(L"cabinet.dll", "FDICreate");
    auto copy = systemFunction<Copy>(L"cabinet.dll", "FDICopy");
    auto destroy = systemFunction<Destroy>(L"cabinet.dll", "FDIDestroy");
    if (!create || !copy || !destroy) {
        failure.message = L"Setup could not load the system's cabinet library.";
        return std::nullopt;
    }
    // Lives outside the extraction so that every return from here on joins the thread; handles it
    // still owns are closed with it, which lets the caller delete the folder.
    Verifier verifier;
    Extraction extraction{.cabinet = cabinet, .hashes = &hashes, .folder = folder, .verifier = &verifier};
    ERF erf{};
    HFDI fdi = create(fdiAlloc, fdiFree, fdiOpen, fdiRead, fdiWrite, fdiClose, fdiSeek, cpuUNKNOWN, &erf);
    if (!fdi) {
        failure.message = L"Setup could not start unpacking.";
        return std::nullopt;
    }
    g_extraction = &extraction;
    char name[] = "setup.cab";
    char path[] = "";
    BOOL copied = copy(fdi, name, path, 0, fdiNotify, nullptr, &extraction);
    g_extraction = nullptr;
    destroy(fdi);
    // An error text left by a callback says more than FDI's number, so it is preferred for the
    // message.
    if (!copied || !extraction.error.empty()) {
        failure.message = extraction.error.empty()
                              ? L"The files inside Setup are damaged (cabinet error " + std::to_wstring(erf.erfOper) + L")."
                              : extraction.error;
        return std::nullopt;
    }

    // Hashing may still be going on when unpacking ends; this waits for it, and the results can
    // then be read without a lock.
    auto& results = verifier.finish();
    std::vector<Handle> pinned;
    // Goes by the list rather than by what was unpacked, so that a missing file is noticed;
    // unlisted ones were already turned away in fdiNotify.
    for (const auto& [relative, expected] : hashes) {
        auto result = results.find(relative);
        if (!extraction.unpacked.contains(relative) || result == results.end()) {
            failure.message = L"The file \"" + relative + L"\" is missing from Setup.";
            return std::nullopt;
        }
        if (!result->second.hash || *result->second.hash != expected) {
            failure.message = L"Setup is damaged: the file \"" + relative +
                              L"\" inside it is not the one it was built with. Download Setup again.";
            return std::nullopt;
        }
        // Moved out of the Verifier, so the handle outlives it. As long as the caller keeps it,
        // the file that was hashed cannot be opened for writing.
        pinned.push_back(std::move(result->second.file));
    }
    return pinned;
}

bool removeTree(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder that is already gone counts as removed, so repeated calls after a success do no
    // harm.
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    // A link is removed as itself; its target is never entered.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..") continue;
                std::wstring child = path + L"\\" + name;
                if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    // Failures inside the tree are not passed up: whatever remains makes the last
                    // RemoveDirectoryW fail, and the caller can simply call again.
                    removeTree(child);
                } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    // A link to a folder is deleted without being entered, so what it points to
                    // stays.
                    RemoveDirectoryW(child.c_str());
                } else {
                    // DeleteFileW refuses read-only files, so the attribute is cleared first.
                    if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(child.c_str());
                }
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
    }
    return RemoveDirectoryW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

int removeStaleFolders(const std::wstring& root, bool elevated) {
    if (root.empty()) return 0;
    const std::wstring userSid = currentUserSid();

    int removed = 0;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileExW((root + L"\\" + kFolderPrefix + L"*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        std::wstring name = entry.cFileName;
        // The search pattern checks only the start of the name; the full form is checked here
        // before the folder is opened.
        if (!isUnpackFolderName(name) || !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        std::wstring path = root + L"\\" + name;
        Handle folder = openFolderNoFollow(path, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        if (!folder) continue;
        // Someone else's folder of the same name is not this program's to
        // remove: an elevated run touches only folders administrators own.
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &descriptor) != ERROR_SUCCESS)
            continue;
        wchar_t* ownerText = nullptr;
        // The owner's SID points into the descriptor, so it is converted and compared before the
        // descriptor is freed.
        bool ours = ConvertSidToStringSidW(owner, &ownerText) && mayRemoveFolderOwnedBy(ownerText, elevated, userSid);
        if (ownerText) LocalFree(ownerText);
        LocalFree(descriptor);
        if (!ours) continue;

        // Share mode 0 makes this open fail while another process holds the lock. Success means
        // that the run which made the folder is over.
        Handle lock(CreateFileW((path + L"\\" + kLockName).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        DWORD error = lock ? 0 : GetLastError();
        if (!lock && error != ERROR_FILE_NOT_FOUND) continue;  // held: its run goes on
        if (!lock) {
            // No lock yet: another run may be between making its folder and
            // its lock. Only a folder without one that nothing has written
            // to for a while is left over.
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            auto ticks = [](FILETIME t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
            // File times count in units of 100 nanoseconds, 10,000,000 to the second, so the limit
            // is 6,000,000,000 units or ten minutes.
            if (ticks(now) - ticks(entry.ftLastWriteTime) < 10ull * 60 * 10'000'000) continue;
        }
        // Both handles are closed before the removal; with the lock file still open here, it could
        // not be deleted and the folder would not become empty.
        lock.reset();
        folder.reset();
        if (removeTree(path)) ++removed;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return removed;
}

bool mayRemoveFolderOwnedBy(const std::wstring& ownerSid, bool elevated, const std::wstring& userSid) {
    // The two SIDs are Administrators and Local System. In an unelevated run, a user SID that
    // could not be read matches no owner, so nothing is removed.
    if (elevated) return ownerSid == L"S-1-5-32-544" || ownerSid == L"S-1-5-18";
    return !userSid.empty() && ownerSid == userSid;
}

// Skips the program name by the rule Windows uses for it: up to the next quote if it starts with
// one, otherwise up to the first blank. From "C:\My Dir\s.exe" /a "b c", with the first part
// quoted, it returns /a "b c" unchanged, quotes included.
std::wstring argumentTail(const std::wstring& commandLine) {
    std::size_t at = 0;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        std::size_t close = commandLine.find(L'"', 1);
        // A quote that is never closed takes in the whole line, which leaves no arguments.
        at = close == std::wstring::npos ? commandLine.size() : close + 1;
    } else {
        while (at < commandLine.size() && commandLine[at] != L' ' && commandLine[at] != L'\t') ++at;
    }
    while (at < commandLine.size() && (commandLine[at] == L' ' || commandLine[at] == L'\t')) ++at;
    return commandLine.substr(at);
}

bool asksForQuiet(const std::wstring& commandLine) {
    int count = 0;
    // The first word is split by the rules for a program name, so a short placeholder goes in
    // front and the loop below skips it. It also keeps the line from being empty, for which
    // CommandLineToArgvW would return the program's own path.
    std::wstring line = L"x " + argumentTail(commandLine);
    wchar_t** arguments = CommandLineToArgvW(line.c_str(), &count);
    if (!arguments) return false;
    // The wizard's own rule: a window only when every argument is one the
    // wizard's window takes.
    std::vector<std::wstring_view> views;
    // The views point into the array from CommandLineToArgvW, so it is freed only after the
    // decision is made.
    for (int i = 1; i < count; ++i) views.emplace_back(arguments[i]);
    const bool quiet = kavro::isWindowlessRun(views);
    LocalFree(arguments);
    return quiet;
}

// Builds the block CreateProcessW takes: strings that each end in a null, with one more null after
// the last.
std::vector<wchar_t> environmentWith(const std::wstring& name, const std::wstring& value) {
    std::vector<wchar_t> block;
    std::wstring prefix = lower(name) + L"=";
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
            std::wstring text = entry;
            // Names of variables ignore case, so an older value is dropped in any spelling. The
            // prefix includes the equals sign, so with the name AB an entry AB=1 goes and ABC=1
            // stays.
            if (lower(text.substr(0, prefix.size())) == prefix) continue;
            block.insert(block.end(), text.begin(), text.end());
            block.push_back(L'\0');
        }
        FreeEnvironmentStringsW(strings);
    }
    std::wstring added = name + L"=" + value;
    block.insert(block.end(), added.begin(), added.end());
    block.push_back(L'\0');
    // This second null ends the block; without it the reader would run on past the last string.
    block.push_back(L'\0');
    return block;
}

std::wstring ownPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // GetModuleFileNameW cuts a long path short and returns the buffer's size without saying
        // how much it needs, so a full buffer is doubled and the call repeated: 260, 520, 1040 and
        // so on.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace setup
