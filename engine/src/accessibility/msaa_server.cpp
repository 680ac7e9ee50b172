/*
 * Answers MSAA clients for one window from its accessibility tree and tells them of changes
 * through WinEvents. A request for the client area gets a COM object that is made once and kept;
 * from it clients obtain further objects for lists, each holding only a node id and a shared
 * connection to the server. A call that needs a node first reads the tree anew, which may itself
 * raise events, and then looks the node up, so node pointers last no longer than one call. The
 * server's destructor clears the pointer in the connection, which is how objects that clients
 * still hold learn that it is gone.
 */
#include "accessibility/msaa_server.h"

#include <oleacc.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/system_library.h"
#include "ui/async/event_loop.h"
#include "ui/text/utf8.h"

namespace ui::accessibility {

// Shared by the server and its COM objects, which may outlive it. The pointer is null once the
// server is destroyed, so it has to be tested at the start of each COM call and again in posted
// work.
struct MsaaServer::Connection {
    MsaaServer* server;
};

namespace {

// Role::none leaves the switch and is reported as a plain client area. Role::list is also the role
// that isContainer() tests, so a new role whose nodes have children needs a change in both places.
LONG roleOf(Role role) {
    switch (role) {
        case Role::pushButton: return ROLE_SYSTEM_PUSHBUTTON;
        case Role::editableText: return ROLE_SYSTEM_TEXT;
        case Role::staticText: return ROLE_SYSTEM_STATICTEXT;
        case Role::progressBar: return ROLE_SYSTEM_PROGRESSBAR;
        case Role::list: return ROLE_SYSTEM_LIST;
        case Role::listItem: return ROLE_SYSTEM_LISTITEM;
        case Role::graphic: return ROLE_SYSTEM_GRAPHIC;
        case Role::alert: return ROLE_SYSTEM_ALERT;
        case Role::none: break;
    }
    return ROLE_SYSTEM_CLIENT;
}

// Each state adds its own bit, so they combine freely: focusable and focused together give
// 0x100000 | 0x4 = 0x100004.
LONG statesOf(States states) {
    LONG s = 0;
    if (has(states, States::focusable)) s |= STATE_SYSTEM_FOCUSABLE;
    if (has(states, States::focused)) s |= STATE_SYSTEM_FOCUSED;
    if (has(states, States::unavailable)) s |= STATE_SYSTEM_UNAVAILABLE;
    if (has(states, States::protectedText)) s |= STATE_SYSTEM_PROTECTED;
    if (has(states, States::readOnly)) s |= STATE_SYSTEM_READONLY;
    if (has(states, States::selectable)) s |= STATE_SYSTEM_SELECTABLE;
    return s;
}

// A node with items is an object of its own; the rest are simple elements
// of their parent, addressed by child id.
bool isContainer(const Node& node) { return node.semantics.role == Role::list; }

// The string, or S_FALSE and no string when there is none to give.
HRESULT giveString(const std::string& text, BSTR* out) {
    // The callers resolve the child before they come here, so a bad child id is reported in
    // preference to a null out pointer.
    if (!out) return E_POINTER;
    *out = nullptr;
    if (text.empty()) return S_FALSE;
    *out = SysAllocString(toWide(text).c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// The IAccessible of the view's client area (node 0) or of a node with
// items (a list). It reads the server's tree on every call, so it answers
// for the page as it is now; once the view is gone every call fails.
class MsaaObject final : public IAccessible, public IEnumVARIANT {
public:
    MsaaObject(std::shared_ptr<MsaaServer::Connection> connection, int nodeId)
        : _connection(std::move(connection)), _nodeId(nodeId) {}

    // --- IUnknown ---
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // Both base interfaces derive from IUnknown, so a cast straight to it would be ambiguous.
        // Going through IAccessible also gives the same IUnknown pointer each time, which COM
        // clients compare to tell whether two interfaces belong to one object.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
        } else if (riid == __uuidof(IEnumVARIANT)) {
            *out = static_cast<IEnumVARIANT*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&_refs)); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the object, and _refs with it, may be gone by the
        // time the value is returned. The destructor is private, so outside code can end an object
        // only through here.
        LONG left = InterlockedDecrement(&_refs);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // --- IDispatch: not offered beyond the IAccessible methods ---
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        // A count of zero says that there is no type information, in keeping with the E_NOTIMPL of
        // the next three methods. Clients have to call through the IAccessible interface itself,
        // not by name through Invoke.
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // --- IAccessible: tree ---
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        MsaaServer* server = live();
        if (!server) return CO_E_OBJNOTCONNECTED;
        // Any object other than the client area's has the client area as its parent. The parent is
        // a new object for node 0, not the server's _root, and its first reference goes to the
        // caller.
        if (_nodeId != 0) {
            *parent = new MsaaObject(_connection, 0);
            return S_OK;
        }
        // The client area's parent is the window, as the system describes it.
        using FromWindow = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
        auto fromWindow =
            reinterpret_cast<FromWindow>(detail::systemFunction(L"oleacc.dll", "AccessibleObjectFromWindow"));
        // The function is looked up at run time, so without it the object just has no parent to
        // give. OBJID_WINDOW asks for the system's object for the same window, one level above the
        // client area served here.
        if (!fromWindow) return S_FALSE;
        HRESULT hr = fromWindow(server->hwnd(), static_cast<DWORD>(OBJID_WINDOW), __uuidof(IDispatch),
                                reinterpret_cast<void**>(parent));
        return SUCCEEDED(hr) ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        // The read comes before children(), which uses the server without a test for null. A list
        // counts as one child here; its items are counted by the list's own object.
        if (!serverWithTreeReadAnew()) return CO_E_OBJNOTCONNECTED;
        *count = static_cast<LONG>(children().size());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        Target t;
        if (HRESULT hr = resolve(child, t); FAILED(hr)) return hr;
        // The caller already holds the object for CHILDID_SELF. For a child that is a simple
        // element, S_FALSE with a null pointer is the MSAA way to say that it has no object and is
        // to be asked about through this one with its child id.
        if (t.self) return E_INVALIDARG;
        if (!isContainer(*t.node)) return S_FALSE;
        *out = new MsaaObject(_connection, t.node->id);
        return S_OK;
    }

    // --- IAccessible: description ---
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (name) *name = nullptr;
        Target t;
        if (HRESULT hr = resolve(child, t); FAILED(hr)) return hr;
        if (!t.node) {
            // The client area is called what its top-level window is called.
            wchar_t title[256] = {};
            // The view's window may be a child window, so GA_ROOT climbs to the top-level one. The
            // buffer holds 255 characters and the terminator; a longer title is cut.
            GetWindowTextW(GetAncestor(live()->hwnd(), GA_ROOT), title, 256);
            return giveString(fromWide(title), name);
        }
        return giveString(t.node->semantics.name, name);
    }

    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        if (value) *value = nullptr;
        Target t;
        if (HRESULT hr = resolve(child, t); FAILED(hr)) return hr;
        if (!value) return E_POINTER;
        if (!t.node) return S_FALSE;
        // This test comes before the one for a missing value, so protected text is refused in the
        // same way whether or not there is a value, and its content never reaches the string
        // below.
        if (has(t.node->semantics.states, States::protectedText)) return E_ACCESSDENIED;
        if (!t.node->semantics.value) return S_FALSE;
        // An empty field has a value: the empty text.
        *value = SysAllocString(toWide(*t.node->semantics.value).c_str());
        return *value ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
        if (description) *description = nullptr;
        Target t;
        if (HRESULT hr = resolve(child, t); FAILED(hr)) return hr;
        return giveString(t.node ? t.node->semantics.description : std::string{}, description);
    }

    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return giveNumber(child, role, [](const Node& n) { return roleOf(n.semantics.role); },
                          [] { return static_cast<LONG>(ROLE_SYSTEM_CLIENT); });
    }

    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return giveNumber(child, state, [](const Node& n) { return statesOf(n.semantics.states); },
                          [this]() -> LONG {
                              HWND hwnd = live()->hwnd();
                              // The client area has no node, so its states come from the window.
                              // GetFocus knows only the focus of the calling thread's own input
                              // queue, so the answer holds on the thread that owns the window.
                              return STATE_SYSTEM_FOCUSABLE | (GetFocus() == hwnd ? STATE_SYSTEM_FOCUSED : 0) |
                                     (IsWindowVisible(hwnd) ? 0 : STATE_SYSTEM_INVISIBLE);
                          });
    }

    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override {
        if (help) *help = nullptr;
        // The answer is the same for any child, so the child id is not checked and the tree is not
        // read; only the connection matters. The next two methods work alike.
        return live() ? S_FALSE : CO_E_OBJNOTCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
        if (file) *file = nullptr;
        if (topic) *topic = 0;
        return live() ? S_FALSE : CO_E_OBJNOTCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* shortcut) override {
        if (shortcut) *shortcut = nullptr;
        return live() ? S_FALSE : CO_E_OBJNOTCONNECTED;
    }

    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        if (!focus) return E_POINTER;
        VariantInit(focus);
        MsaaServer* server = serverWithTreeReadAnew();
        if (!server) return CO_E_OBJNOTCONNECTED;
        // Only direct children are looked at. A focused list is returned as an object, which the
        // client can then ask for the focused item; other nodes come back as a child id. The
        // window's own focus counts only if no child has it, and only for the client area.
        const auto& kids = children();
        for (std::size_t i = 0; i < kids.size(); ++i) {
            if (has(kids[i].semantics.states, States::focused)) return childVariant(kids[i], i, focus);
        }
        if (_nodeId == 0 && GetFocus() == server->hwnd()) {
            focus->vt = VT_I4;
            focus->lVal = CHILDID_SELF;
            return S_OK;
        }
        return S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        if (!selection) return E_POINTER;
        VariantInit(selection);
        return live() ? S_FALSE : CO_E_OBJNOTCONNECTED;
    }

    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        if (action) *action = nullptr;
        Target t;
        if (HRESULT hr = resolve(child, t); FAILED(hr)) return hr;
        return giveString(t.node ? t.node->semantics.defaultAction : std::string{}, action);
    }

    // --- IAccessible: actions ---
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        Target t;
        if (HRESULT hr = resolve(child, t); FAILED(hr)) return hr;
        // The flag must stand alone: SELFLAG_TAKEFOCUS is 1, so 3, which also asks for the
        // selection, is refused. The client area and list items cannot be given the focus this
        // way.
        if (flags != SELFLAG_TAKEFOCUS || !t.node || t.node->isItem) return DISP_E_MEMBERNOTFOUND;
        // The window takes the keyboard focus too, as a control does when
        // clicked; that reads the tree anew, so the node is known by id.
        int id = t.node->id;
        MsaaServer* server = live();
        if (GetFocus() != server->hwnd()) SetFocus(server->hwnd());
        return server->tree().focus(id) ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
        if (!left || !top || !width || !height) return E_POINTER;
        *left = *top = *width = *height = 0;
        Target t;
        if (HRESULT hr = resolve(child, t); FAILED(hr)) return hr;
        RECT r;
        if (t.node) {
            r = live()->toScreen(t.node->semantics.bounds);
        } else {
            HWND hwnd = live()->hwnd();
            GetClientRect(hwnd, &r);
            // The rectangle is mapped as two points, its corners. A client area of 0,0 to 800,600
            // whose origin is at 100,50 on screen becomes 100,50 to 900,650, from which the width
            // of 800 and the height of 600 follow.
            MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
        }
        *left = r.left;
        *top = r.top;
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        if (!end) return E_POINTER;
        VariantInit(end);
        Target t;
        if (HRESULT hr = resolve(start, t); FAILED(hr)) return hr;
        const auto& kids = children();
        // kids.size() stands for "not among the children". It stays so for CHILDID_SELF and for a
        // negative id that names a node elsewhere in the tree, and both sibling directions then
        // end in S_FALSE.
        std::size_t at = kids.size();
        if (!t.self) {
            for (std::size_t i = 0; i < kids.size(); ++i) {
                if (&kids[i] == t.node) at = i;
            }
        }
        switch (direction) {
            case NAVDIR_FIRSTCHILD:
                if (!t.self || kids.empty()) return S_FALSE;
                return childVariant(kids.front(), 0, end);
            case NAVDIR_LASTCHILD:
                if (!t.self || kids.empty()) return S_FALSE;
                return childVariant(kids.back(), kids.size() - 1, end);
            case NAVDIR_NEXT:
                // With three children, index 2 gives 3 >= 3 and has no next sibling; the "not
                // found" value 3 gives 4 >= 3 and is caught by the same test.
                if (at + 1 >= kids.size()) return S_FALSE;
                return childVariant(kids[at + 1], at + 1, end);
            case NAVDIR_PREVIOUS:
                if (at == 0 || at >= kids.size()) return S_FALSE;
                return childVariant(kids[at - 1], at - 1, end);
            default: return S_FALSE;
        }
    }

    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* hit) override {
        if (!hit) return E_POINTER;
        VariantInit(hit);
        MsaaServer* server = serverWithTreeReadAnew();
        if (!server) return CO_E_OBJNOTCONNECTED;
        POINT screen{x, y};
        Point at = server->fromScreen(screen);
        // Looked up after the tree was read, since the list may have gone since the client got
        // this object. E_FAIL then keeps a vanished list apart from a point that merely misses.
        const Node* self = _nodeId != 0 ? server->tree().find(_nodeId) : nullptr;
        if (_nodeId != 0 && !self) return E_FAIL;
        const auto& kids = children();
        // Goes from the last child to the first, so where two overlap the later one is hit. The
        // index is tested before it is lowered: with two children the body sees 1, then 0, and the
        // unsigned value is not used after it wraps.
        for (std::size_t i = kids.size(); i-- > 0;) {
            if (kids[i].semantics.bounds.contains(at)) return childVariant(kids[i], i, hit);
        }
        bool inside;
        if (self) {
            inside = self->semantics.bounds.contains(at);
        } else {
            RECT client;
            GetClientRect(server->hwnd(), &client);
            // Two coordinate systems are in use: node bounds are logical, while the client
            // rectangle is in physical pixels. The point is therefore converted a second time,
            // without the DPI scale, on a copy because ScreenToClient overwrites its argument.
            POINT p = screen;
            ScreenToClient(server->hwnd(), &p);
            inside = PtInRect(&client, p) != FALSE;
        }
        if (!inside) return S_FALSE;
        hit->vt = VT_I4;
        hit->lVal = CHILDID_SELF;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        Target t;
        if (HRESULT hr = resolve(child, t); FAILED(hr)) return hr;
        if (!t.node || t.node->isItem || t.node->semantics.defaultAction.empty()) return DISP_E_MEMBERNOTFOUND;
        if (has(t.node->semantics.states, States::unavailable)) return E_ACCESSDENIED;
        // S_OK means that the action is queued, not that it has run. The id is passed on, not the
        // node, because the tree will have been read again by then.
        live()->postDefaultAction(t.node->id);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        Target t;
        if (HRESULT hr = resolve(child, t); FAILED(hr)) return hr;
        if (!t.node || t.node->semantics.role != Role::editableText) return DISP_E_MEMBERNOTFOUND;
        // The length comes from the BSTR itself, so text with embedded null characters is taken
        // whole. A null BSTR is a valid empty string and sets the field to empty text.
        std::string text = value ? fromWide(std::wstring_view(value, SysStringLen(value))) : std::string{};
        return live()->tree().setValue(t.node->id, text) ? S_OK : E_ACCESSDENIED;
    }

    // --- IEnumVARIANT: the children, as AccessibleChildren reads them ---
    HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (!out) return E_POINTER;
        if (!serverWithTreeReadAnew()) return CO_E_OBJNOTCONNECTED;
        const auto& kids = children();
        ULONG n = 0;
        // The cursor is a position, not a node, and counts in the tree as it is at this call.
        // Position 2 yields child id 3 for a simple element. If five are asked for and three are
        // left, three are filled in and the result is S_FALSE. The caller's array may be
        // uninitialised, hence VariantInit for each entry.
        for (; n < count && _cursor < kids.size(); ++n, ++_cursor) {
            VariantInit(&out[n]);
            childVariant(kids[_cursor], _cursor, &out[n]);
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        if (!serverWithTreeReadAnew()) return CO_E_OBJNOTCONNECTED;
        std::size_t size = children().size();
        // Moving past the end stops at the end: with three children and the cursor at 2, Skip(5)
        // reaches 7, is set back to 3 and returns S_FALSE. Landing exactly on 3 is still S_OK.
        _cursor += count;
        if (_cursor > size) {
            _cursor = size;
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        // Uses nothing but this object's own field, so unlike Next and Skip it also succeeds after
        // the server is gone. The same goes for Clone, whose copy then moves its cursor
        // independently.
        _cursor = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
        if (!out) return E_POINTER;
        auto* copy = new MsaaObject(_connection, _nodeId);
        copy->_cursor = _cursor;
        *out = copy;
        return S_OK;
    }

private:
    ~MsaaObject() = default;

    // What a child id in a call stands for. After resolve() succeeds, a null node means the client
    // area and nothing else; a list asked about itself has both `self` and its node set. The node
    // is valid until the tree is next read.
    struct Target {
        // Nullptr for the client area itself.
        const Node* node = nullptr;
        bool self = false;
    };

    // Null once the server is destroyed. children() and the code after a successful resolve() use
    // the result untested, so they rely on the check made at the start of the same call.
    MsaaServer* live() const { return _connection->server; }
    // The server, with its tree read anew, at the start of a call: the
    // nodes a call looks at stay put until it returns.
    MsaaServer* serverWithTreeReadAnew() const {
        MsaaServer* server = live();
        if (server) server->refresh();
        return server;
    }

    // The nodes under this object: the page's nodes under the client area,
    // the items under a list.
    const std::vector<Node>& children() const {
        // The function returns a reference, so a list that has left the tree needs an empty vector
        // that outlives the call. Such a list then appears to have no children.
        static const std::vector<Node> none;
        AccessibilityTree& tree = live()->tree();
        if (_nodeId == 0) return tree.nodes();
        const Node* self = tree.find(_nodeId);
        return self ? self->children : none;
    }

    HRESULT resolve(const VARIANT& child, Target& t) const {
        // Turns a child id into a node, in the tree as just read. 0 is this object; 3 is the third
        // child, kids[2]; -12 is the node with id 12, wherever it is in the tree and not only
        // below this object. That is what lets the client area's object answer for the negative
        // ids that WinEvents carry.
        MsaaServer* server = serverWithTreeReadAnew();
        if (!server) return CO_E_OBJNOTCONNECTED;
        if (child.vt != VT_I4) return E_INVALIDARG;
        AccessibilityTree& tree = server->tree();
        LONG id = child.lVal;
        if (id == CHILDID_SELF) {
            t.self = true;
            if (_nodeId == 0) return S_OK;
            t.node = tree.find(_nodeId);
            return t.node ? S_OK : E_FAIL;
        }
        if (id > 0) {
            const auto& kids = children();
            if (static_cast<std::size_t>(id) > kids.size()) return E_INVALIDARG;
            t.node = &kids[static_cast<std::size_t>(id) - 1];
            return S_OK;
        }
        t.node = tree.find(-id);
        return t.node ? S_OK : E_INVALIDARG;
    }

    // A number about a child (`ofNode`) or about this client area itself
    // (`ofClient`), as a VT_I4.
    template <class OfNode, class OfClient>
    HRESULT giveNumber(const VARIANT& child, VARIANT* out, OfNode ofNode, OfClient ofClient) const {
        // Cleared before anything can fail, so a client that gets an error finds an empty VARIANT
        // and not leftover data.
        if (out) VariantInit(out);
        Target t;
        if (HRESULT hr = resolve(child, t); FAILED(hr)) return hr;
        if (!out) return E_POINTER;
        out->vt = VT_I4;
        out->lVal = t.node ? ofNode(*t.node) : ofClient();
        return S_OK;
    }

    HRESULT childVariant(const Node& node, std::size_t index, VARIANT* out) const {
        // A list is handed out as a new object whose first reference the caller must release.
        // Other nodes become a number counted from 1, so `index` has to be the node's position in
        // children(): index 2 gives child id 3.
        if (isContainer(node)) {
            out->vt = VT_DISPATCH;
            out->pdispVal = new MsaaObject(_connection, node.id);
        } else {
            out->vt = VT_I4;
            out->lVal = static_cast<LONG>(index + 1);
        }
        return S_OK;
    }

    // An object starts with the reference of whoever creates it. Code that hands a new one to a
    // client gives that reference away and so makes no AddRef call; an extra one would leak the
    // object.
    LONG _refs = 1;
    std::shared_ptr<MsaaServer::Connection> _connection;
    // 0 is the client area. An id is kept instead of a pointer because a tree read discards the
    // nodes, while the object may live through many reads.
    int _nodeId;
    std::size_t _cursor = 0;
};

// The DPI is taken as a function and asked at every conversion, so coordinates follow a window
// whose scale changes.
MsaaServer::MsaaServer(HWND hwnd, Pipeline& pipeline, std::function<float()> dpi)
    : _hwnd(hwnd), _tree(pipeline), _dpi(std::move(dpi)), _connection(std::make_shared<Connection>(Connection{this})) {}

MsaaServer::~MsaaServer() {
    // Clients may hold the objects for longer; from now on they fail.
    _connection->server = nullptr;
    // Gives up only the server's own reference. If a client still holds the root, it lives on with
    // a cleared connection.
    if (_root) _root->Release();
}

std::optional<LRESULT> MsaaServer::handleGetObject(WPARAM wParam, LPARAM lParam) {
    // Only the low 32 bits count: OBJID_CLIENT is -4 as a LONG, but in a 64-bit LPARAM it may
    // arrive as 0xFFFFFFFC without the sign extended, and comparing the full width would then miss
    // it.
    if (static_cast<LONG>(lParam) != OBJID_CLIENT) return std::nullopt;
    using FromObject = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
    static auto fromObject =
        reinterpret_cast<FromObject>(detail::systemFunction(L"oleacc.dll", "LresultFromObject"));
    if (!fromObject) return std::nullopt;
    // Made at the first request and kept for later ones, so windows that no client asks about
    // never create it. The server's reference stays with _root until the destructor.
    if (!_root) _root = new MsaaObject(_connection, 0);
    return fromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(_root));
}

void MsaaServer::refresh() {
    // Raising events may call back (an in-process hook reading the tree).
    if (_refreshing) return;
    // Set before the update and held until the events are out. A call that comes in meanwhile
    // skips the read and sees the tree already updated, so the nodes that an outer call is about
    // to use are not replaced under it.
    _refreshing = true;
    std::vector<Change> changes = _tree.update();
    raise(changes);
    _refreshing = false;
}

void MsaaServer::frameDrawn() { refresh(); }

void MsaaServer::windowFocused() {
    // The read comes first so that the event names the widget focused now, not the one from the
    // last frame. With no focused node, no extra event is raised.
    refresh();
    if (const Node* node = _tree.focused()) NotifyWinEvent(EVENT_OBJECT_FOCUS, _hwnd, OBJID_CLIENT, -node->id);
}

void MsaaServer::raise(const std::vector<Change>& changes) {
    for (const Change& change : changes) {
        DWORD event = 0;
        switch (change.kind) {
            case Change::Kind::focus: event = EVENT_OBJECT_FOCUS; break;
            case Change::Kind::name: event = EVENT_OBJECT_NAMECHANGE; break;
            case Change::Kind::value: event = EVENT_OBJECT_VALUECHANGE; break;
            case Change::Kind::state: event = EVENT_OBJECT_STATECHANGE; break;
            case Change::Kind::reorder: event = EVENT_OBJECT_REORDER; break;
            // Readers speak an alert object's name and description when it
            // is raised, wherever the focus is.
            case Change::Kind::alert: event = EVENT_SYSTEM_ALERT; break;
            // After the name change of a live node, for clients that follow
            // live regions rather than every name change.
            case Change::Kind::liveRegion: event = EVENT_OBJECT_LIVEREGIONCHANGED; break;
        }
        // The negated id is what resolve() turns back: a change to node 7 is sent as -7, and a
        // client that passes -7 to the client area's object reaches node 7 even if its position
        // has changed.
        NotifyWinEvent(event, _hwnd, OBJID_CLIENT, change.id == 0 ? CHILDID_SELF : -change.id);
    }
}

RECT MsaaServer::toScreen(Rect logical) const {
    float scale = _dpi() / 96.0f;
    // The edges are rounded, not the width, so rectangles that touch still touch on screen. At 144
    // DPI the scale is 1.5: edges 0, 1 and 2 become 0, 2 and 3, giving widths of 2 and 1 pixels
    // with no gap or overlap.
    POINT a{static_cast<LONG>(std::lround(logical.x * scale)), static_cast<LONG>(std::lround(logical.y * scale))};
    POINT b{static_cast<LONG>(std::lround(logical.right() * scale)),
            static_cast<LONG>(std::lround(logical.bottom() * scale))};
    ClientToScreen(_hwnd, &a);
    ClientToScreen(_hwnd, &b);
    return {a.x, a.y, b.x, b.y};
}

Point MsaaServer::fromScreen(POINT screen) const {
    // The parameter is a copy, so the caller's point stays in screen coordinates, which
    // accHitTest() relies on. At 144 DPI, client pixel 3 becomes 3.5 / 1.5, about 2.33 logical
    // pixels.
    ScreenToClient(_hwnd, &screen);
    float scale = _dpi() / 96.0f;
    // The centre of the physical pixel, in logical pixels.
    return {(static_cast<float>(screen.x) + 0.5f) / scale, (static_cast<float>(screen.y) + 0.5f) / scale};
}

void MsaaServer::postDefaultAction(int id) {
    // The queued work must not assume that the server still exists when its turn comes. The
    // connection may have expired, or a client's object may keep it alive with its server pointer
    // cleared, so both are tested before the tree is read and the action run.
    std::weak_ptr<Connection> connection = _connection;
    EventLoop::instance().post([connection, id] {
        auto alive = connection.lock();
        if (!alive || !alive->server) return;
        alive->server->refresh();
        alive->server->tree().performDefaultAction(id);
    });
}

}  // namespace ui::accessibility
