/*
 * Reads a window's MSAA objects into plain snapshots and records the WinEvents the window raises.
 * A read goes from the window's client object through readChildren(), which calls readOne() for
 * each child and itself for children that are objects of their own. The event hook fills in its
 * entries through the same readOne(), so both sides report roles and texts alike. The recorder and
 * its static callback meet in one file-wide pointer, so only one EventRecorder may exist at a
 * time.
 */
#include "screen_reader.h"

#include <wrl/client.h>

#include <sstream>

namespace e2e {

using Microsoft::WRL::ComPtr;

namespace {

// Takes over the BSTR and frees it, so the caller must not use the pointer again. The first
// conversion only measures, the second fills the string; with the length from SysStringLen() no
// terminator is counted and a null character inside the text survives.
std::string utf8(BSTR text) {
    if (!text) return {};
    int length = static_cast<int>(SysStringLen(text));
    int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, s.data(), n, nullptr, nullptr);
    SysFreeString(text);
    return s;
}

VARIANT childId(LONG id) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

AccessibleItem readOne(IAccessible* parent, LONG id) {
    AccessibleItem item;
    VARIANT child = childId(id);
    BSTR text = nullptr;
    // Compared with S_OK because a property without a text answers S_FALSE, which SUCCEEDED()
    // would accept. The pointer is reset before each further call, since utf8() has freed the
    // string it held.
    if (parent->get_accName(child, &text) == S_OK) item.name = utf8(text);
    text = nullptr;
    // The result is kept beside the text, so that a refused read can be told from an empty value.
    item.valueResult = parent->get_accValue(child, &text);
    if (item.valueResult == S_OK) item.value = utf8(text);
    text = nullptr;
    if (parent->get_accDescription(child, &text) == S_OK) item.description = utf8(text);
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(parent->get_accRole(child, &v)) && v.vt == VT_I4) item.role = v.lVal;
    VariantInit(&v);
    if (SUCCEEDED(parent->get_accState(child, &v)) && v.vt == VT_I4) item.states = v.lVal;
    LONG x = 0, y = 0, w = 0, h = 0;
    // accLocation() gives a size while a RECT holds edges: x 10, y 20, width 100, height 30 become
    // {10, 20, 110, 50}.
    if (SUCCEEDED(parent->accLocation(&x, &y, &w, &h, child))) item.rect = {x, y, x + w, y + h};
    return item;
}

std::vector<AccessibleItem> readChildren(IAccessible* parent) {
    std::vector<AccessibleItem> items;
    LONG count = 0;
    if (FAILED(parent->get_accChildCount(&count)) || count <= 0) return items;
    std::vector<VARIANT> children(static_cast<std::size_t>(count));
    LONG got = 0;
    if (FAILED(AccessibleChildren(parent, 0, count, children.data(), &got))) return items;
    // `got` may be smaller than `count`, so only the filled entries are visited. A VT_I4 entry has
    // no object and is read through its parent by number; a VT_DISPATCH entry is read as
    // CHILDID_SELF of its own object and then searched for children.
    for (LONG i = 0; i < got; ++i) {
        VARIANT& v = children[static_cast<std::size_t>(i)];
        if (v.vt == VT_I4) {
            items.push_back(readOne(parent, v.lVal));
        } else if (v.vt == VT_DISPATCH && v.pdispVal) {
            ComPtr<IAccessible> object;
            if (SUCCEEDED(v.pdispVal->QueryInterface(IID_PPV_ARGS(object.GetAddressOf())))) {
                AccessibleItem item = readOne(object.Get(), CHILDID_SELF);
                item.items = readChildren(object.Get());
                items.push_back(std::move(item));
            }
        }
        // Releases the reference that came with an object entry.
        VariantClear(&v);
    }
    return items;
}

ComPtr<IAccessible> clientOf(HWND view) {
    ComPtr<IAccessible> client;
    if (!view || FAILED(AccessibleObjectFromWindow(view, static_cast<DWORD>(OBJID_CLIENT),
                                                   IID_PPV_ARGS(client.GetAddressOf())))) {
        return nullptr;
    }
    return client;
}

std::string roleName(long role) {
    switch (role) {
        case ROLE_SYSTEM_PUSHBUTTON: return "button";
        case ROLE_SYSTEM_TEXT: return "field";
        case ROLE_SYSTEM_STATICTEXT: return "text";
        case ROLE_SYSTEM_PROGRESSBAR: return "progress";
        case ROLE_SYSTEM_LIST: return "list";
        case ROLE_SYSTEM_LISTITEM: return "item";
        case ROLE_SYSTEM_GRAPHIC: return "graphic";
        case ROLE_SYSTEM_ALERT: return "alert";
        default: return "role " + std::to_string(role);
    }
}

}  // namespace

std::vector<AccessibleItem> ScreenReader::read() const {
    ComPtr<IAccessible> client = clientOf(_view);
    return client ? readChildren(client.Get()) : std::vector<AccessibleItem>{};
}

// Looks at the window's direct children, not at the lines inside a list, and wants the whole name
// to match. The result is a copy from a fresh read and does not follow later changes.
std::optional<AccessibleItem> ScreenReader::find(long role, const std::string& name) const {
    for (auto& item : read())
        if (item.role == role && item.name == name) return item;
    return std::nullopt;
}

std::optional<AccessibleItem> ScreenReader::focused() const {
    for (auto& item : read())
        if (item.focused()) return item;
    return std::nullopt;
}

namespace {
// The callback is given no user data, so it finds its recorder here.
EventRecorder* recording = nullptr;

std::string eventName(DWORD event) {
    switch (event) {
        case EVENT_SYSTEM_ALERT: return "alert";
        case EVENT_OBJECT_FOCUS: return "focus";
        case EVENT_OBJECT_NAMECHANGE: return "name";
        case EVENT_OBJECT_VALUECHANGE: return "value";
        case EVENT_OBJECT_LIVEREGIONCHANGED: return "live";
        default: return "event " + std::to_string(event);
    }
}
}  // namespace

EventRecorder::EventRecorder() {
    recording = this;
    // One hook for the whole range: events of two hooks may arrive in
    // another order than they were raised.
    _hook = SetWinEventHook(EVENT_SYSTEM_ALERT, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr, &EventRecorder::hook, 0, 0,
                            WINEVENT_OUTOFCONTEXT);
}

EventRecorder::~EventRecorder() {
    if (_hook) UnhookWinEvent(_hook);
    recording = nullptr;
}

void CALLBACK EventRecorder::hook(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
    if (!recording || object != OBJID_CLIENT) return;
    if (event != EVENT_SYSTEM_ALERT && event != EVENT_OBJECT_FOCUS && event != EVENT_OBJECT_NAMECHANGE &&
        event != EVENT_OBJECT_VALUECHANGE && event != EVENT_OBJECT_LIVEREGIONCHANGED) {
        return;
    }
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    if (std::wstring(name) != L"KavroWidgetView") return;
    // The system's own focus events for the window as a whole say nothing
    // about the page.
    if (child == CHILDID_SELF) return;
    // Noted before the object is read: reading it calls into the program,
    // and this thread receives the next events while it waits.
    std::size_t at = recording->_heard.size();
    recording->_heard.push_back({.event = event});
    ComPtr<IAccessible> accessible;
    VARIANT id;
    VariantInit(&id);
    // On failure the entry stays with role 0 and no texts, so the event still keeps its place in
    // the order.
    if (AccessibleObjectFromEvent(hwnd, static_cast<DWORD>(object), child, accessible.GetAddressOf(), &id) != S_OK ||
        id.vt != VT_I4) {
        return;
    }
    AccessibleItem item = readOne(accessible.Get(), id.lVal);
    // Reading may have let in further events or a clear(), hence the second check. The entry is
    // reached by index because a nested push_back() can move the vector's storage: while entry 3
    // is being read, entry 4 may be added.
    if (!recording || at >= recording->_heard.size()) return;
    HeardEvent& heard = recording->_heard[at];
    heard.role = item.role;
    heard.name = item.name;
    heard.description = item.description;
    heard.value = item.value;
}

std::string describe(const std::vector<HeardEvent>& events) {
    std::ostringstream out;
    for (const auto& e : events) {
        out << eventName(e.event) << " " << roleName(e.role) << " \"" << e.name << "\"";
        if (!e.value.empty()) out << " = \"" << e.value << "\"";
        if (!e.description.empty()) out << " (" << e.description << ")";
        out << "\n";
    }
    return out.str();
}

// A disabled button reads as: button "Next" [unavailable]. A list is summed up by its number of
// lines and the name of the last one.
std::string describe(const std::vector<AccessibleItem>& items) {
    std::ostringstream out;
    for (const auto& item : items) {
        out << roleName(item.role) << " \"" << item.name << "\"";
        if (!item.value.empty()) out << " = \"" << item.value << "\"";
        if (!item.description.empty()) out << " (" << item.description << ")";
        if (item.focused()) out << " [focused]";
        if (item.unavailable()) out << " [unavailable]";
        if (!item.items.empty()) out << " with " << item.items.size() << " items, last \"" << item.items.back().name << "\"";
        out << "\n";
    }
    return out.str();
}

}  // namespace e2e
