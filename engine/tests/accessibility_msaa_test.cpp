#include <gtest/gtest.h>
#include <oleacc.h>
#include <windows.h>
#include <wrl/client.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "accessibility_sample.h"
#include "ui/accessibility/accessibility_tree.h"
#include "ui/async/event_loop.h"
#include "ui/io/process.h"
#include "ui/testing/widget_tester.h"
#include "ui/text/utf8.h"
#include "ui/view.h"

// The accessibility tree served through MSAA, read the way a screen reader
// reads it: from this process through a real view's window, and from
// another process that shows the sample page.

namespace {

using Microsoft::WRL::ComPtr;
using namespace ui;
using namespace std::chrono_literals;

// A VT_I4 variant owns no memory, so callers can pass the result on without clearing it.
VARIANT childId(LONG id) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

// Takes over the string and frees it, so the caller must not use it afterwards. The length comes
// from the BSTR itself, and null gives an empty string.
std::string fromBstr(BSTR text) {
    std::string s = text ? fromWide(std::wstring_view(text, SysStringLen(text))) : std::string{};
    SysFreeString(text);
    return s;
}

// What a client reads about one child of an IAccessible.
struct Read {
    LONG role = 0;
    std::string name;
    std::optional<std::string> value;
    // Kept beside the value so that a test can tell a refused read from a child that has no value.
    HRESULT valueResult = S_OK;
    std::string description;
    std::string defaultAction;
    LONG states = 0;
    RECT location{};
};

// Fields whose call fails keep their defaults, so a missing name reads as empty and a missing
// location as all zeros. Only the value's result code is passed on to the caller.
Read readChild(IAccessible* parent, LONG id) {
    Read r;
    VARIANT child = childId(id);
    BSTR text = nullptr;
    if (parent->get_accName(child, &text) == S_OK) r.name = fromBstr(text);
    // fromBstr has freed the last string, so the pointer is cleared before each call that may
    // leave it unset.
    text = nullptr;
    r.valueResult = parent->get_accValue(child, &text);
    if (r.valueResult == S_OK) r.value = fromBstr(text);
    text = nullptr;
    if (parent->get_accDescription(child, &text) == S_OK) r.description = fromBstr(text);
    text = nullptr;
    if (parent->get_accDefaultAction(child, &text) == S_OK) r.defaultAction = fromBstr(text);
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(parent->get_accRole(child, &v)) && v.vt == VT_I4) r.role = v.lVal;
    VariantInit(&v);
    if (SUCCEEDED(parent->get_accState(child, &v)) && v.vt == VT_I4) r.states = v.lVal;
    LONG x = 0, y = 0, w = 0, h = 0;
    // MSAA gives a width and a height, while RECT holds edges: x 10 with width 30 becomes left 10
    // and right 40.
    if (SUCCEEDED(parent->accLocation(&x, &y, &w, &h, child))) r.location = {x, y, x + w, y + h};
    return r;
}

// The children as AccessibleChildren gives them: simple elements by child
// id, objects (the list) as an IAccessible of their own.
struct Child {
    LONG id = 0;
    ComPtr<IAccessible> object;
};

// Keeps the order in which the server lists its children, which the tests rely on when they index
// the result. A parent with no children, or a failed listing, gives an empty vector.
std::vector<Child> childrenOf(IAccessible* parent) {
    LONG count = 0;
    EXPECT_EQ(parent->get_accChildCount(&count), S_OK);
    std::vector<VARIANT> vars(static_cast<std::size_t>(count));
    LONG got = 0;
    std::vector<Child> out;
    if (count == 0 || FAILED(AccessibleChildren(parent, 0, count, vars.data(), &got))) return out;
    for (LONG i = 0; i < got; ++i) {
        VARIANT& v = vars[static_cast<std::size_t>(i)];
        Child c;
        if (v.vt == VT_I4) {
            c.id = v.lVal;
        } else if (v.vt == VT_DISPATCH && v.pdispVal) {
            // The query takes a reference of its own, so the object survives the VariantClear
            // below, which drops the one held by the variant.
            v.pdispVal->QueryInterface(IID_PPV_ARGS(c.object.GetAddressOf()));
        }
        VariantClear(&v);
        out.push_back(std::move(c));
    }
    return out;
}

// An object child is asked about itself, while a simple child is asked about through its parent.
Read readAny(IAccessible* parent, const Child& c) {
    return c.object ? readChild(c.object.Get(), CHILDID_SELF) : readChild(parent, c.id);
}

// The child id (under `parent`) of the simple child with this name.
std::optional<LONG> childNamed(IAccessible* parent, const std::string& name) {
    // Objects are passed over, and the first match wins. On the sample page "PBX Domain" therefore
    // finds the label, which comes before the field of the same name.
    for (const Child& c : childrenOf(parent)) {
        if (!c.object && readChild(parent, c.id).name == name) return c.id;
    }
    return std::nullopt;
}

// Where a logical rectangle of the view lands on the screen, rounded the
// way the server rounds.
RECT onScreen(Rect r, POINT clientOrigin, float scale) {
    // Each edge is rounded by itself, not the width. At scale 1.5, x 11 and width 21 give edges 17
    // and 48, so 31 pixels, where rounding the width alone would give 32. The client origin is in
    // pixels already and is not scaled.
    auto px = [&](float v) { return static_cast<LONG>(std::lround(v * scale)); };
    return {clientOrigin.x + px(r.x), clientOrigin.y + px(r.y), clientOrigin.x + px(r.right()),
            clientOrigin.y + px(r.bottom())};
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string show(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

POINT clientOrigin(HWND hwnd) {
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    return origin;
}

// Searches depth first, the element itself before its children, and gives null when the key is
// absent.
Element* findKey(Element& element, const std::string& key) {
    if (element.widget().key() == key) return &element;
    Element* found = nullptr;
    element.visitChildren([&](Element& child) {
        // The visit goes on after a match, so this test keeps the first match from being
        // overwritten.
        if (!found) found = findKey(child, key);
    });
    return found;
}

ComPtr<IAccessible> clientOf(HWND hwnd) {
    ComPtr<IAccessible> client;
    // Asks for the client area's object through the system, as an outside client would, and not
    // through the view's own classes.
    HRESULT hr = AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_PPV_ARGS(client.GetAddressOf()));
    EXPECT_EQ(hr, S_OK);
    return client;
}

// Runs the event loop while it waits, so frames are drawn and hook callbacks arrive on this
// thread. A plain sleep would hold both back.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    return EventLoop::instance().runUntil(done, timeout);
}

class MsaaView : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        view = View::create(760, 540);
        ASSERT_NE(view, nullptr);
        view->setRoot(accessibility_sample::page());
        // Waits for a first frame, so that the page has been laid out before a test asks for
        // locations.
        ASSERT_TRUE(waitFor([&] { return view->pipeline().frameCount() > 0; }));
        hwnd = view->hwnd();
    }

    // The result is in logical units relative to the view; onScreen turns it into screen pixels. A
    // missing key fails the test and gives an empty rectangle.
    Rect rectOf(const std::string& key) {
        Element* e = findKey(*view->pipeline().root(), key);
        EXPECT_NE(e, nullptr) << key;
        return e ? e->globalRect() : Rect{};
    }
    void nextFrame() {
        // The count is taken before the redraw is asked for, so a frame drawn at once still counts
        // as the next one.
        long frames = view->pipeline().frameCount();
        view->forceRedraw();
        waitFor([&] { return view->pipeline().frameCount() > frames; }, 2s);
    }

    std::unique_ptr<View> view;
    HWND hwnd = nullptr;
};

TEST_F(MsaaView, AClientReadsThePageWithRolesNamesStatesAndScreenLocations) {
    ComPtr<IAccessible> client = clientOf(hwnd);
    ASSERT_TRUE(client);
    Read self = readChild(client.Get(), CHILDID_SELF);
    EXPECT_EQ(self.role, ROLE_SYSTEM_CLIENT);

    struct Expected {
        LONG role;
        std::string name;
        LONG states;
    };
    // In the order the client lists the children. Ids used below count from 1, so the field at
    // index 4 is child 5 and the list at index 9 is child 10. States are compared as a whole, so
    // an extra flag fails as well as a missing one.
    std::vector<Expected> expected{
        {ROLE_SYSTEM_STATICTEXT, "PBX Connection Details", STATE_SYSTEM_READONLY},
        {ROLE_SYSTEM_GRAPHIC, "Success", STATE_SYSTEM_READONLY},
        {ROLE_SYSTEM_STATICTEXT, "Pressed 0 times", STATE_SYSTEM_READONLY},
        {ROLE_SYSTEM_STATICTEXT, "PBX Domain", STATE_SYSTEM_READONLY},
        {ROLE_SYSTEM_TEXT, "PBX Domain", STATE_SYSTEM_FOCUSABLE},
        {ROLE_SYSTEM_STATICTEXT, "Tunnel Auth Key", STATE_SYSTEM_READONLY},
        {ROLE_SYSTEM_TEXT, "Tunnel Auth Key", STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_PROTECTED},
        {ROLE_SYSTEM_PUSHBUTTON, "Show key", STATE_SYSTEM_FOCUSABLE},
        {ROLE_SYSTEM_PROGRESSBAR, "Installation progress", STATE_SYSTEM_READONLY},
        {ROLE_SYSTEM_LIST, "Installation log", STATE_SYSTEM_READONLY | STATE_SYSTEM_FOCUSABLE},
        {ROLE_SYSTEM_STATICTEXT, "C:\\KavroProxy\\logs\\service.log",
         STATE_SYSTEM_READONLY | STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE},
        {ROLE_SYSTEM_PUSHBUTTON, "Count", STATE_SYSTEM_FOCUSABLE},
        {ROLE_SYSTEM_PUSHBUTTON, "Next", STATE_SYSTEM_UNAVAILABLE},
    };
    std::vector<Child> children = childrenOf(client.Get());
    ASSERT_EQ(children.size(), expected.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        Read r = readAny(client.Get(), children[i]);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(r.role, expected[i].role);
        EXPECT_EQ(r.name, expected[i].name);
        EXPECT_EQ(r.states, expected[i].states);
        EXPECT_EQ(children[i].object != nullptr, expected[i].role == ROLE_SYSTEM_LIST) << "only the list is an object";
    }

    Read domain = readChild(client.Get(), 5);
    // An empty field still has a value, the empty string, whereas the protected field refuses to
    // give one.
    EXPECT_EQ(domain.value, "");
    Read key = readChild(client.Get(), 7);
    EXPECT_EQ(key.valueResult, E_ACCESSDENIED);
    EXPECT_EQ(key.value, std::nullopt);
    EXPECT_EQ(readChild(client.Get(), 9).value, "25%");
    EXPECT_EQ(readChild(client.Get(), 12).defaultAction, "Press");

    // Screen pixels: the view's client origin plus the widget's rectangle
    // at the window's DPI, at 96 and after a move to a 144 DPI screen.
    for (float dpi : {96.0f, 144.0f}) {
        SCOPED_TRACE(dpi);
        if (dpi != 96.0f) {
            // The host gives the window the size the new DPI asks for.
            view->handleTopLevelMessage(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
            // The message above carries no suggested rectangle, so the size is set here: 760 by
            // 540 at a scale of 1.5 is 1140 by 810.
            SetWindowPos(hwnd, nullptr, 0, 0, 1140, 810, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            nextFrame();
            ASSERT_EQ(view->dpi(), dpi);
        }
        float scale = dpi / 96.0f;
        // The expected rectangles are worked out afresh on each pass, since the resize can move
        // widgets as well as scale them.
        for (auto [id, key] : std::vector<std::pair<LONG, std::string>>{{5, "domain"}, {12, "count"}, {13, "next"}}) {
            RECT want = onScreen(rectOf(key), clientOrigin(hwnd), scale);
            RECT got = readChild(client.Get(), id).location;
            EXPECT_TRUE(sameRect(got, want)) << key << ": " << show(got) << " instead of " << show(want);
        }
        RECT count = onScreen(rectOf("count"), clientOrigin(hwnd), scale);
        VARIANT hit;
        VariantInit(&hit);
        // The middle of the button, so that rounding at an edge cannot decide the result.
        ASSERT_EQ(client->accHitTest((count.left + count.right) / 2, (count.top + count.bottom) / 2, &hit), S_OK);
        ASSERT_EQ(hit.vt, VT_I4);
        EXPECT_EQ(readChild(client.Get(), hit.lVal).name, "Count");
    }

    // Moving through the children one by one, as a reader's review cursor
    // does: from the first to the next, the last, and past it.
    VARIANT at;
    VariantInit(&at);
    ASSERT_EQ(client->accNavigate(NAVDIR_FIRSTCHILD, childId(CHILDID_SELF), &at), S_OK);
    ASSERT_EQ(at.vt, VT_I4);
    EXPECT_EQ(readChild(client.Get(), at.lVal).name, "PBX Connection Details");
    // The start is passed by value, so the same variant can take the result. It holds a plain id
    // at each of these steps and needs no clearing.
    ASSERT_EQ(client->accNavigate(NAVDIR_NEXT, at, &at), S_OK);
    EXPECT_EQ(readChild(client.Get(), at.lVal).name, "Success");
    ASSERT_EQ(client->accNavigate(NAVDIR_PREVIOUS, at, &at), S_OK);
    EXPECT_EQ(readChild(client.Get(), at.lVal).name, "PBX Connection Details");
    ASSERT_EQ(client->accNavigate(NAVDIR_LASTCHILD, childId(CHILDID_SELF), &at), S_OK);
    EXPECT_EQ(readChild(client.Get(), at.lVal).name, "Next");
    // Past the end is not an error: the call answers S_FALSE and empties the variant.
    EXPECT_EQ(client->accNavigate(NAVDIR_NEXT, at, &at), S_FALSE);
    EXPECT_EQ(at.vt, VT_EMPTY);

    // The list is an object whose children are the lines in view.
    ComPtr<IAccessible> list = children[9].object;
    ASSERT_TRUE(list);
    std::vector<Child> items = childrenOf(list.Get());
    ASSERT_EQ(items.size(), 4u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        Read item = readChild(list.Get(), items[i].id);
        EXPECT_EQ(item.role, ROLE_SYSTEM_LISTITEM);
        EXPECT_EQ(item.name, "line " + std::to_string(i));
    }
    // A point on a line: the view hands the hit test on to the list, and
    // the list names the line. (The window is hidden here, so the system's
    // AccessibleObjectFromPoint, which does the same, cannot find it.)
    Rect log = rectOf("log");
    POINT onLine{0, 0};
    ClientToScreen(hwnd, &onLine);
    onLine.x += static_cast<LONG>(std::lround((log.x + 4) * view->dpi() / 96));
    onLine.y += static_cast<LONG>(std::lround((log.y + 1.5f * accessibility_sample::kLogRow) * view->dpi() / 96));
    VARIANT onList;
    VariantInit(&onList);
    ASSERT_EQ(client->accHitTest(onLine.x, onLine.y, &onList), S_OK);
    ASSERT_EQ(onList.vt, VT_DISPATCH);
    ComPtr<IAccessible> listAtPoint;
    ASSERT_EQ(onList.pdispVal->QueryInterface(IID_PPV_ARGS(listAtPoint.GetAddressOf())), S_OK);
    // Releases the variant's reference; listAtPoint holds its own from the query above.
    VariantClear(&onList);
    VARIANT line;
    VariantInit(&line);
    ASSERT_EQ(listAtPoint->accHitTest(onLine.x, onLine.y, &line), S_OK);
    ASSERT_EQ(line.vt, VT_I4);
    EXPECT_EQ(readChild(listAtPoint.Get(), line.lVal).name, "line 1");

    ComPtr<IDispatch> parent;
    ASSERT_EQ(list->get_accParent(parent.GetAddressOf()), S_OK);
    ComPtr<IAccessible> parentAccessible;
    ASSERT_EQ(parent.As(&parentAccessible), S_OK);
    LONG count = 0;
    parentAccessible->get_accChildCount(&count);
    // Compared by child count: a parent with as many children as the page is taken to be the
    // view's object.
    EXPECT_EQ(count, static_cast<LONG>(expected.size()));
}

TEST_F(MsaaView, DefaultActionPressesAButtonAndSettingAValueTypesIntoAField) {
    ComPtr<IAccessible> client = clientOf(hwnd);
    ASSERT_TRUE(client);

    auto count = childNamed(client.Get(), "Count");
    auto next = childNamed(client.Get(), "Next");
    ASSERT_TRUE(count && next);
    EXPECT_EQ(client->accDoDefaultAction(childId(*count)), S_OK);
    EXPECT_TRUE(FAILED(client->accDoDefaultAction(childId(*next)))) << "a disabled button cannot be pressed";
    EXPECT_TRUE(FAILED(client->accDoDefaultAction(childId(1)))) << "a text has no action";
    // The text is looked up by its new name, which also shows that the press reached the page and
    // changed it.
    EXPECT_TRUE(waitFor([&] { return childNamed(client.Get(), "Pressed 1 time").has_value(); }));

    // Typing through the tree runs the field's validation like typing on
    // the keyboard: the message shows under the field and describes it.
    VARIANT domain = childId(5);
    ASSERT_EQ(readChild(client.Get(), 5).name, "PBX Domain");
    BSTR text = SysAllocString(L"nodot");
    EXPECT_EQ(client->put_accValue(domain, text), S_OK);
    // The caller still owns the string after put_accValue, so it is freed here.
    SysFreeString(text);
    EXPECT_EQ(readChild(client.Get(), 5).value, "nodot");
    // The value is read back at once, but the message is expected only after another frame.
    nextFrame();
    EXPECT_EQ(readChild(client.Get(), 5).description, accessibility_sample::kDomainMessage);
    EXPECT_TRUE(childNamed(client.Get(), accessibility_sample::kDomainMessage).has_value());

    // A static text takes no value.
    text = SysAllocString(L"x");
    EXPECT_TRUE(FAILED(client->put_accValue(childId(1), text)));
    SysFreeString(text);

    // Giving a field the focus through the tree.
    EXPECT_EQ(client->accSelect(SELFLAG_TAKEFOCUS, domain), S_OK);
    VARIANT focus;
    VariantInit(&focus);
    ASSERT_EQ(client->get_accFocus(&focus), S_OK);
    ASSERT_EQ(focus.vt, VT_I4);
    EXPECT_EQ(readChild(client.Get(), focus.lVal).name, "PBX Domain");
    EXPECT_TRUE(readChild(client.Get(), focus.lVal).states & STATE_SYSTEM_FOCUSED);
}

// The client's COM reference keeps the accessible object alive after its view is destroyed. Calls
// on it must then answer with an error instead of reaching for the view.
TEST_F(MsaaView, ClientsCallingAfterTheViewIsGoneGetAnError) {
    ComPtr<IAccessible> client = clientOf(hwnd);
    ASSERT_TRUE(client);
    view.reset();
    LONG count = 0;
    EXPECT_TRUE(FAILED(client->get_accChildCount(&count)));
    BSTR name = nullptr;
    EXPECT_TRUE(FAILED(client->get_accName(childId(1), &name)));
}

// WinEvents raised by the view, as an out-of-context hook in this process
// receives them.
struct EventLog {
    struct Event {
        DWORD event;
        LONG object;
        LONG child;
    };
    // Static because a WinEvent callback gets no pointer from its user. There is thus one log for
    // the whole process, and only one ScopedEventLog can be in use at a time.
    static inline HWND window = nullptr;
    static inline std::vector<Event> events;
    static void CALLBACK hook(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
        // The hook covers a whole process, so events of its other windows are dropped here.
        if (hwnd == window) events.push_back({event, object, child});
    }
    // Searches from the newest event backwards. The pointer goes into the vector, so it is good
    // only until the next event arrives or the log is cleared.
    static const Event* last(DWORD event) {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->event == event) return &*it;
        }
        return nullptr;
    }
    static bool has(DWORD event) { return last(event) != nullptr; }
    // The system raises focus events of its own for the window as a whole
    // (CHILDID_SELF); the view's widgets come with their own ids.
    static bool widgetFocused() {
        const Event* e = last(EVENT_OBJECT_FOCUS);
        return e && e->child < 0;
    }
};

// Records the WinEvents of `window`, raised in `process`, while it exists.
class ScopedEventLog {
public:
    ScopedEventLog(HWND window, DWORD process) {
        EventLog::window = window;
        EventLog::events.clear();
        _hook = SetWinEventHook(EVENT_OBJECT_REORDER, EVENT_OBJECT_VALUECHANGE, nullptr, &EventLog::hook, process, 0,
                                WINEVENT_OUTOFCONTEXT);
    }
    ~ScopedEventLog() {
        if (_hook) UnhookWinEvent(_hook);
    }
    ScopedEventLog(const ScopedEventLog&) = delete;
    ScopedEventLog& operator=(const ScopedEventLog&) = delete;
    bool listening() const { return _hook != nullptr; }

private:
    HWINEVENTHOOK _hook = nullptr;
};

TEST_F(MsaaView, WinEventsTellFocusMovesChangesAndNewPages) {
    ScopedEventLog log(hwnd, GetCurrentProcessId());
    ASSERT_TRUE(log.listening());

    ComPtr<IAccessible> client = clientOf(hwnd);
    ASSERT_TRUE(client);
    // Sent straight to the window procedure, so the test does not depend on the window having the
    // keyboard focus.
    SendMessageW(hwnd, WM_KEYDOWN, VK_TAB, 0);
    ASSERT_TRUE(waitFor([] { return EventLog::widgetFocused(); }, 3s));
    // The focus event names the field by its own id, which the client
    // resolves to the same widget.
    EventLog::Event focus = *EventLog::last(EVENT_OBJECT_FOCUS);
    EXPECT_EQ(focus.object, OBJID_CLIENT);
    EXPECT_LT(focus.child, 0);
    EXPECT_EQ(readChild(client.Get(), focus.child).name, "PBX Domain");
    ComPtr<IAccessible> fromEvent;
    VARIANT child;
    VariantInit(&child);
    // Goes from event to object the way a listener does, with nothing but the numbers the event
    // carried.
    ASSERT_EQ(AccessibleObjectFromEvent(hwnd, static_cast<DWORD>(focus.object), focus.child, fromEvent.GetAddressOf(),
                                        &child),
              S_OK);
    EXPECT_EQ(readChild(fromEvent.Get(), child.lVal).name, "PBX Domain");

    // When the window gets the focus back, the focused field is told again.
    EventLog::events.clear();
    SendMessageW(hwnd, WM_SETFOCUS, 0, 0);
    ASSERT_TRUE(waitFor([] { return EventLog::widgetFocused(); }, 3s));
    EXPECT_EQ(EventLog::last(EVENT_OBJECT_FOCUS)->child, focus.child);

    // Typing through the tree changes the field's value; pressing a button
    // changes a text's name; another page reorders the view's children.
    EventLog::events.clear();
    BSTR typed = SysAllocString(L"pbx.example.kavro.cloud");
    ASSERT_EQ(client->put_accValue(childId(focus.child), typed), S_OK);
    SysFreeString(typed);
    ASSERT_TRUE(waitFor([] { return EventLog::has(EVENT_OBJECT_VALUECHANGE); }, 3s));
    EXPECT_EQ(EventLog::last(EVENT_OBJECT_VALUECHANGE)->child, focus.child);
    EventLog::events.clear();
    ASSERT_EQ(client->accDoDefaultAction(childId(*childNamed(client.Get(), "Count"))), S_OK);
    EXPECT_TRUE(waitFor([] { return EventLog::has(EVENT_OBJECT_NAMECHANGE); }, 3s));
    EventLog::events.clear();
    view->setRoot(test_theme::themed(Center{FilledButton{"Finish", [] {}}}));
    EXPECT_TRUE(waitFor([] { return EventLog::has(EVENT_OBJECT_REORDER); }, 3s));
    for (const auto& e : EventLog::events) {
        if (e.event == EVENT_OBJECT_REORDER) {
            // A new page is reported on the view as a whole, not on one of its widgets.
            EXPECT_EQ(e.child, CHILDID_SELF);
        }
    }
}

// --- another process ---

struct ChildProcess {
    PROCESS_INFORMATION info{};
    // Ends the program if a test stopped before closing it. A wait of zero only asks whether it is
    // still running, and without a process handle there is nothing to do.
    ~ChildProcess() {
        if (!info.hProcess) return;
        if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 9);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
};

// Gives null while the process has no visible view window, so callers can poll it until one
// appears.
HWND viewOf(DWORD process) {
    struct Search {
        DWORD process;
        HWND found;
    } search{process, nullptr};
    // The lambda must capture nothing to serve as a Windows callback, so the search travels in the
    // LPARAM. EnumWindows returns only when it is done, which keeps the pointer to this local
    // valid.
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t name[64] = {};
            GetClassNameW(hwnd, name, 64);
            if (owner == s->process && std::wstring(name) == L"KavroWidgetView" && IsWindowVisible(hwnd)) {
                s->found = hwnd;
                // FALSE ends the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// sample_window.exe running, and its view's window once shown.
class MsaaAcrossProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        std::wstring program = toWide(executableFolder()) + L"\\sample_window.exe";
        // The path is quoted because it may contain spaces. The string is not const because
        // CreateProcessW may write to the command line.
        std::wstring commandLine = L"\"" + program + L"\" 60 50";
        STARTUPINFOW startup{sizeof startup};
        ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &child.info))
            << "cannot start " << fromWide(program);
        // The condition also stores the handle, so hwnd is set once the wait succeeds.
        ASSERT_TRUE(waitFor([&] { return (hwnd = viewOf(child.info.dwProcessId)) != nullptr; }, 30s));
    }

    // Closes the window, which ends the program.
    void close() {
        // Posted, not sent, so this thread does not wait inside the other program's handler; the
        // wait below is limited to ten seconds.
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        ASSERT_EQ(WaitForSingleObject(child.info.hProcess, 10000), WAIT_OBJECT_0);
        // Starts at 1 so that a failed query does not pass for a clean exit.
        DWORD exitCode = 1;
        GetExitCodeProcess(child.info.hProcess, &exitCode);
        EXPECT_EQ(exitCode, 0u);
    }

    ChildProcess child;
    HWND hwnd = nullptr;
};

TEST_F(MsaaAcrossProcesses, AnotherProcessReadsAndUsesTheTreeOfAWindow) {
    // What the page should read as, laid out here the same way.
    ui::testing::WidgetTester t;
    // The same page is laid out in this process, so its tree gives the expected names and bounds
    // without a second fixed list.
    t.mount(accessibility_sample::page());
    accessibility::AccessibilityTree expected(t.pipeline());
    expected.update();

    ComPtr<IAccessible> client = clientOf(hwnd);
    ASSERT_TRUE(client);
    std::vector<Child> children;
    // The window is shown once its first frame is drawn.
    ASSERT_TRUE(waitFor([&] { return (children = childrenOf(client.Get())).size() == expected.nodes().size(); }));
    POINT origin = clientOrigin(hwnd);
    for (std::size_t i = 0; i < children.size(); ++i) {
        const accessibility::Node& node = expected.nodes()[i];
        Read r = readAny(client.Get(), children[i]);
        SCOPED_TRACE(node.semantics.name);
        EXPECT_EQ(r.name, node.semantics.name);
        // A scale of 1 fits a window at 96 DPI, where a logical unit is one pixel.
        RECT want = onScreen(node.semantics.bounds, origin, 1);
        EXPECT_TRUE(sameRect(r.location, want)) << show(r.location) << " instead of " << show(want);
    }
    EXPECT_EQ(readChild(client.Get(), 7).valueResult, E_ACCESSDENIED);
    EXPECT_EQ(readChild(client.Get(), 9).value, "25%");

    // The list's lines, through the list's own object.
    ASSERT_TRUE(children[9].object);
    std::vector<Child> items = childrenOf(children[9].object.Get());
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(readChild(children[9].object.Get(), items[3].id).name, "line 3");

    // The object under a point of the screen.
    RECT count = onScreen(t.rectOf(ui::testing::byKey("count")), origin, 1);
    POINT centre{(count.left + count.right) / 2, (count.top + count.bottom) / 2};
    ComPtr<IAccessible> atPoint;
    VARIANT hit;
    VariantInit(&hit);
    // Unlike the hidden view of the other fixture, this window is visible, so the system can find
    // it by a screen point.
    ASSERT_EQ(AccessibleObjectFromPoint(centre, atPoint.GetAddressOf(), &hit), S_OK);
    ASSERT_EQ(hit.vt, VT_I4);
    EXPECT_EQ(readChild(atPoint.Get(), hit.lVal).name, "Count");

    // Pressing and typing from outside.
    ASSERT_EQ(client->accDoDefaultAction(hit), S_OK);
    EXPECT_TRUE(waitFor([&] { return childNamed(client.Get(), "Pressed 1 time").has_value(); }));
    BSTR text = SysAllocString(L"nodot");
    EXPECT_EQ(client->put_accValue(childId(5), text), S_OK);
    SysFreeString(text);
    EXPECT_EQ(readChild(client.Get(), 5).value, "nodot");
    // A frame of the other process cannot be forced from here, so the message is polled for.
    EXPECT_TRUE(waitFor([&] { return readChild(client.Get(), 5).description == accessibility_sample::kDomainMessage; }));

    close();
}

TEST_F(MsaaAcrossProcesses, WinEventsReachAHookInAnotherProcess) {
    // (A hook that skips its own process hears nothing under Wine; one for
    // the other process's id does.)
    ScopedEventLog log(hwnd, child.info.dwProcessId);
    ASSERT_TRUE(log.listening());

    ComPtr<IAccessible> client = clientOf(hwnd);
    ASSERT_TRUE(client);
    // Waits until the page can be read before the focus is moved to one of its fields.
    ASSERT_TRUE(waitFor([&] { return childNamed(client.Get(), "PBX Domain").has_value(); }));
    EXPECT_EQ(client->accSelect(SELFLAG_TAKEFOCUS, childId(5)), S_OK);
    ASSERT_TRUE(waitFor([] { return EventLog::widgetFocused(); }, 3s));
    // The id in the event is resolved through the client object, which shows that it has the same
    // meaning across processes.
    EXPECT_EQ(readChild(client.Get(), EventLog::last(EVENT_OBJECT_FOCUS)->child).name, "PBX Domain");
    close();
}

}  // namespace
