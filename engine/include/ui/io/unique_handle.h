#pragma once

// Owners for what Win32 hands out and expects back: a kernel handle, closed
// with CloseHandle; an open registry key, closed with RegCloseKey; memory
// from LocalAlloc (or from a function that allocates with it, such as
// ConvertSidToStringSidW or CommandLineToArgvW), freed with LocalFree; and
// memory from the COM task allocator (SHGetKnownFolderPath), freed with
// CoTaskMemFree. Header-only, so any module can use them; a module that uses
// the registry or task-memory owner links advapi32 or ole32.

#include <windows.h>
#include <objbase.h>

#include <utility>

namespace ui {

// Sole owner of one value of `Traits::Type`, given back with Traits::free
// when the owner goes or is reset. Null means "nothing held"; Traits::held
// turns what a function returned into that form.
template <class Traits>
class UniqueOwner {
public:
    using Type = typename Traits::Type;

    UniqueOwner() = default;
    explicit UniqueOwner(Type value) noexcept : _value(Traits::held(value)) {}
    UniqueOwner(UniqueOwner&& o) noexcept : _value(std::exchange(o._value, nullptr)) {}
    UniqueOwner& operator=(UniqueOwner&& o) noexcept {
        if (this != &o) reset(std::exchange(o._value, nullptr));
        return *this;
    }
    UniqueOwner(const UniqueOwner&) = delete;
    UniqueOwner& operator=(const UniqueOwner&) = delete;
    ~UniqueOwner() { reset(); }

    Type get() const noexcept { return _value; }
    explicit operator bool() const noexcept { return _value != nullptr; }
    Type release() noexcept { return std::exchange(_value, nullptr); }
    void reset(Type value = nullptr) noexcept {
        if (_value) Traits::free(_value);
        _value = Traits::held(value);
    }
    // For a function that allocates into an out parameter: gives back what
    // is held and gives the place the new value goes. Only where every value
    // such a function can leave there is null or held.
    Type* put() noexcept
        requires Traits::outParameter
    {
        reset();
        return &_value;
    }

private:
    Type _value = nullptr;
};

struct KernelHandleTraits {
    using Type = HANDLE;
    // Win32 reports a failed open as null or as INVALID_HANDLE_VALUE,
    // depending on the function; both mean "no handle".
    static HANDLE held(HANDLE h) noexcept { return h == INVALID_HANDLE_VALUE ? nullptr : h; }
    static void free(HANDLE h) noexcept { CloseHandle(h); }
    static constexpr bool outParameter = false;
};

// A key opened or created below a predefined root (HKEY_LOCAL_MACHINE...);
// the roots themselves are never owned.
struct RegistryKeyTraits {
    using Type = HKEY;
    static HKEY held(HKEY key) noexcept { return key; }
    static void free(HKEY key) noexcept { RegCloseKey(key); }
    static constexpr bool outParameter = true;
};

// `P` is the pointer type the allocating function gives (LPWSTR,
// PSECURITY_DESCRIPTOR, LPWSTR*...).
template <class P>
struct LocalMemoryTraits {
    using Type = P;
    static P held(P p) noexcept { return p; }
    static void free(P p) noexcept { LocalFree(reinterpret_cast<HLOCAL>(p)); }
    static constexpr bool outParameter = true;
};

template <class P>
struct TaskMemoryTraits {
    using Type = P;
    static P held(P p) noexcept { return p; }
    static void free(P p) noexcept { CoTaskMemFree(p); }
    static constexpr bool outParameter = true;
};

// Sole owner of a kernel handle.
using UniqueHandle = UniqueOwner<KernelHandleTraits>;

// Sole owner of one block of local memory.
template <class P>
using UniqueLocal = UniqueOwner<LocalMemoryTraits<P>>;

// Sole owner of an open registry key.
using UniqueRegistryKey = UniqueOwner<RegistryKeyTraits>;

// Sole owner of one block of COM task memory.
template <class P>
using UniqueTaskMemory = UniqueOwner<TaskMemoryTraits<P>>;

}  // namespace ui
