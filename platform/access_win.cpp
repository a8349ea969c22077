// What a screen reader reads in the window, through Microsoft Active
// Accessibility: the window's client area answers WM_GETOBJECT with an
// IAccessible whose simple children (ids 1..count) are the items, and each
// change is told with NotifyWinEvent, which costs nothing while no reader
// hooks the events. All of it runs on the window's thread, where the
// system delivers WM_GETOBJECT and the frame loop tells the changes.
#include <stdio.h>
#include <string.h>

#include <windows.h>
#include <oleacc.h>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "platform/win.h"

// Keeps a copy of the items last handed to ShowAccessible and serves it to screen readers.
// AccessInit puts ClientProc in front of the window's own procedure, and from then on a request
// for the client object is answered with the one Client, whose methods read the shared reader
// state. ShowAccessible and AccessWindowActive replace that state and then raise events for what
// differs from the copy before. Indexes count from 0 in the state, with focus -1 for the client
// area itself, while the ids given to readers count from 1. AccessInit comes first and AccessEnd
// last.
struct Screen {
    AccessItem items[ACCESS_MAX_ITEMS];
    int count;
    int focus;
    bool active;
};

static BSTR Text(const char *utf8)
{
    // The length -1 below makes the conversion include the terminator. Text that cannot be
    // converted or does not fit becomes an empty string. The returned BSTR belongs to whoever
    // asked.
    wchar_t wide[ACCESS_TEXT_SIZE * 2];
    if (MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, ACCESS_TEXT_SIZE * 2) == 0)
        wide[0] = 0;
    return SysAllocString(wide);
}

class Client;

static struct {
    HWND hwnd;
    WNDPROC old_proc;
    Client *client;
    // True only when CoInitializeEx succeeded, so that AccessEnd calls CoUninitialize exactly when
    // there is something to balance.
    bool com;
    int told; // calls of ShowAccessible
    char title[256];
    Screen shown;
} reader;

// The window's client area. It outlives the window while a reader holds
// it; once the window is gone every question is answered as disconnected.
class Client final : public IAccessible {
  public:
    // AccessEnd clears this before it drops its own reference, as a reader may keep the object and
    // go on calling it.
    bool connected = true;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **out) override
    {
        if (!out)
            return E_POINTER;
        // IAccessible derives from IDispatch, and that from IUnknown, so one pointer serves for
        // all three ids.
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch) || IsEqualIID(id, __uuidof(IAccessible))) {
            *out = static_cast<IAccessible *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local, because refs is gone once the object has deleted
        // itself.
        LONG left = InterlockedDecrement(&refs);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *,
                                     UINT *) override
    {
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch **parent) override
    {
        if (!connected)
            return CO_E_OBJNOTCONNECTED;
        return AccessibleObjectFromWindow(reader.hwnd, static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                                          reinterpret_cast<void **>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long *count) override
    {
        if (!connected)
            return CO_E_OBJNOTCONNECTED;
        *count = reader.shown.count;
        return S_OK;
    }
    // The items are simple elements, reached through their ids.
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch **out) override
    {
        *out = nullptr;
        // S_FALSE with a null pointer says that the child exists but has no object of its own; the
        // reader then asks this object with the child's id.
        return Item(child) ? S_FALSE : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR *name) override
    {
        *name = nullptr;
        if (!connected)
            return CO_E_OBJNOTCONNECTED;
        if (IsSelf(child))
            *name = Text(reader.title);
        else if (const AccessItem *item = Item(child))
            *name = Text(item->name);
        else
            return E_INVALIDARG;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR *value) override
    {
        *value = nullptr;
        const AccessItem *item = Item(child);
        if (!item && !IsSelf(child))
            return E_INVALIDARG;
        if (!item || item->role != ACCESS_SPIN)
            return DISP_E_MEMBERNOTFOUND;
        *value = Text(item->text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR *description) override
    {
        *description = nullptr;
        const AccessItem *item = Item(child);
        // An item that is no alert, and the client area itself, have no description (S_FALSE); an
        // id that names nothing is an error.
        if (!item || item->role != ACCESS_ALERT)
            return item || IsSelf(child) ? S_FALSE : E_INVALIDARG;
        *description = Text(item->text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT *role) override
    {
        // Indexed by item->role, so the order must follow the values of the ACCESS_ roles, and a
        // new role needs an entry here.
        static const long ROLES[] = {ROLE_SYSTEM_STATICTEXT, ROLE_SYSTEM_SPINBUTTON, ROLE_SYSTEM_CHECKBUTTON,
                                     ROLE_SYSTEM_ALERT};
        VariantInit(role);
        const AccessItem *item = Item(child);
        if (!item && !IsSelf(child))
            return E_INVALIDARG;
        role->vt = VT_I4;
        role->lVal = item ? ROLES[item->role] : ROLE_SYSTEM_CLIENT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT *state) override
    {
        VariantInit(state);
        const Screen &s = reader.shown;
        long bits = 0;
        if (IsSelf(child)) {
            // A focus below 0 means that no item has it, so the client area itself reports the
            // focus while the window is active.
            bits = STATE_SYSTEM_FOCUSABLE | (s.active && s.focus < 0 ? STATE_SYSTEM_FOCUSED : 0);
        } else if (const AccessItem *item = Item(child)) {
            bool focusable = item->role == ACCESS_SPIN || item->role == ACCESS_TOGGLE ||
                             (item->role == ACCESS_LABEL && item->focusable);
            bits = (focusable ? STATE_SYSTEM_FOCUSABLE : 0) | STATE_SYSTEM_READONLY;
            // Ids are one above indexes: with focus 2, the item with id 3 is the focused one.
            if (s.active && child.lVal - 1 == s.focus)
                bits |= STATE_SYSTEM_FOCUSED;
            if (item->role == ACCESS_TOGGLE && item->number)
                bits |= STATE_SYSTEM_CHECKED;
            if (item->role == ACCESS_ALERT)
                bits |= STATE_SYSTEM_ALERT_HIGH;
        } else {
            return E_INVALIDARG;
        }
        state->vt = VT_I4;
        state->lVal = bits;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR *help) override
    {
        *help = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR *file, VARIANT, long *topic) override
    {
        *file = nullptr;
        *topic = 0;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR *shortcut) override
    {
        *shortcut = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT *focus) override
    {
        VariantInit(focus);
        if (!connected)
            return CO_E_OBJNOTCONNECTED;
        const Screen &s = reader.shown;
        // An inactive window has no focus to report, whatever index is stored; the answer stays
        // VT_EMPTY.
        if (!s.active)
            return S_FALSE;
        focus->vt = VT_I4;
        focus->lVal = s.focus >= 0 ? s.focus + 1 : CHILDID_SELF;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT *selection) override
    {
        VariantInit(selection);
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT, BSTR *action) override
    {
        *action = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE accSelect(long, VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
    // The items have no place of their own to tell: each is found in the
    // client area.
    HRESULT STDMETHODCALLTYPE accLocation(long *x, long *y, long *width, long *height, VARIANT child) override
    {
        if (!connected)
            return CO_E_OBJNOTCONNECTED;
        if (!IsSelf(child) && !Item(child))
            return E_INVALIDARG;
        RECT r;
        if (!GetClientRect(reader.hwnd, &r))
            return E_FAIL;
        // The client rectangle starts at 0,0 in its own coordinates, but the interface wants
        // screen coordinates, so the origin is converted.
        POINT origin = {0, 0};
        ClientToScreen(reader.hwnd, &origin);
        *x = origin.x;
        *y = origin.y;
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT *end) override
    {
        VariantInit(end);
        int count = reader.shown.count;
        // 0 stands for nowhere to go. With three items, next from id 3 and previous from id 1 both
        // end at 0, as does the last child of an empty window or a direction not handled here.
        long to = 0;
        if (IsSelf(start) && direction == NAVDIR_FIRSTCHILD)
            to = count > 0 ? 1 : 0;
        else if (IsSelf(start) && direction == NAVDIR_LASTCHILD)
            to = count;
        else if (Item(start) && (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN))
            to = start.lVal < count ? start.lVal + 1 : 0;
        else if (Item(start) && (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP))
            to = start.lVal - 1;
        if (to == 0)
            return S_FALSE;
        end->vt = VT_I4;
        end->lVal = to;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT *at) override
    {
        VariantInit(at);
        if (!connected)
            return CO_E_OBJNOTCONNECTED;
        POINT p = {x, y};
        RECT r;
        // The point comes in screen coordinates. PtInRect leaves out the right and bottom edges.
        if (!ScreenToClient(reader.hwnd, &p) || !GetClientRect(reader.hwnd, &r) || !PtInRect(&r, p))
            return S_FALSE;
        at->vt = VT_I4;
        at->lVal = CHILDID_SELF;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return DISP_E_MEMBERNOTFOUND; }

  private:
    // Starts at 1 for the reference that reader.client holds; AccessEnd, or a failed AccessInit,
    // releases it.
    LONG refs = 1;

    static bool IsSelf(const VARIANT &child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }
    // Maps ids 1..count to items 0..count-1 and gives null for the client area, an id out of
    // range, another variant type or a disconnected object. The pointer leads into reader.shown,
    // so the next ShowAccessible changes what it points at.
    const AccessItem *Item(const VARIANT &child) const
    {
        if (!connected || child.vt != VT_I4 || child.lVal < 1 || child.lVal > reader.shown.count)
            return nullptr;
        return &reader.shown.items[child.lVal - 1];
    }
};

// The interface's id is taken from its declaration: the import library
// would hand over a jump to the DLL's copy instead of the bytes.
static LRESULT CALLBACK ClientProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The object id is a negative 32-bit number, and lparam may hold it with or without sign
    // extension on 64-bit Windows; comparing as LONG looks at the low 32 bits only.
    if (message == WM_GETOBJECT && static_cast<LONG>(lparam) == static_cast<LONG>(OBJID_CLIENT) && reader.client)
        return LresultFromObject(__uuidof(IAccessible), wparam, static_cast<IAccessible *>(reader.client));
    return CallWindowProcW(reader.old_proc, hwnd, message, wparam, lparam);
}

// Takes an index, not an id: 0 becomes child 1, and -1 becomes 0, which is CHILDID_SELF, so a
// focus of -1 is told for the client area.
static void Tell(DWORD event, int item) { NotifyWinEvent(event, reader.hwnd, OBJID_CLIENT, item + 1); }

void AccessInit(const char *title, int active)
{
    // S_FALSE, for a thread already initialised this way, counts as success and also needs its
    // CoUninitialize. A thread set to another mode fails here and must not be uninitialised by
    // AccessEnd.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    reader.com = SUCCEEDED(com);
    reader.hwnd = SysWindowHandle(OwnWindow());
    snprintf(reader.title, sizeof reader.title, "%s", title);
    // The state is set up before the window is checked, so ShowAccessible can still record items
    // when there is no window to answer for.
    reader.shown = Screen();
    reader.shown.focus = -1;
    reader.shown.active = active != 0;
    if (!reader.hwnd)
        return;
    reader.client = new Client();
    reader.old_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(reader.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ClientProc)));
    // Without the old procedure the window was not hooked. A null client then makes the other
    // functions skip their events.
    if (!reader.old_proc) {
        LogLine("no screen reader can read the window: cannot answer for it");
        reader.client->Release();
        reader.client = nullptr;
    }
}

void AccessEnd(void)
{
    if (reader.client) {
        // The old procedure goes back first, so no new request reaches the client while it is
        // being let go.
        SetWindowLongPtrW(reader.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(reader.old_proc));
        reader.client->connected = false;
        reader.client->Release();
    }
    if (reader.com)
        CoUninitialize();
    reader.client = nullptr;
    reader.old_proc = nullptr;
    reader.hwnd = nullptr;
    reader.com = false;
}

static void TellFocus(const Screen &old)
{
    const Screen &s = reader.shown;
    // -2 stands for an inactive window, distinct from -1, the client area. Becoming active with
    // focus -1 goes from -2 to -1 and is told; becoming inactive is a change too, but raises no
    // event.
    int was = old.active ? old.focus : -2;
    int now = s.active ? s.focus : -2;
    if (was != now && s.active)
        Tell(EVENT_OBJECT_FOCUS, s.focus);
}

void AccessWindowActive(int active)
{
    if (!reader.client)
        return;
    Screen old = reader.shown;
    reader.shown.active = active != 0;
    TellFocus(old);
}

int ShowAccessible(const AccessItem *items, int count, int focus)
{
    // Bad input is refused before anything changes. An empty list is valid, but only with focus
    // -1.
    if (!items || count < 0 || count > ACCESS_MAX_ITEMS || focus < -1 || focus >= count)
        return -1;
    reader.told++;
    // The copy must be taken before the new items overwrite the state, as every event below comes
    // from comparing the two.
    Screen old = reader.shown;
    Screen &s = reader.shown;
    // The new state is complete before the first event goes out, so a reader that asks back on an
    // event gets the new answers.
    memcpy(s.items, items, sizeof *items * count);
    s.count = count;
    s.focus = focus;
    if (!reader.client)
        return 0;
    // Items are compared by index, not identity. Going from 3 items to 5 tells a show for ids 4
    // and 5; going from 5 to 3 tells a hide for the same ids. Both end with a reorder of the
    // client area.
    for (int i = 0; i < count; i++) {
        const AccessItem &item = s.items[i], &before = old.items[i];
        if (i >= old.count) {
            Tell(EVENT_OBJECT_SHOW, i);
            if (item.role == ACCESS_ALERT)
                Tell(EVENT_SYSTEM_ALERT, i);
            continue;
        }
        if (strcmp(item.name, before.name) != 0)
            Tell(EVENT_OBJECT_NAMECHANGE, i);
        if (item.role == ACCESS_SPIN && (item.number != before.number || strcmp(item.text, before.text) != 0))
            Tell(EVENT_OBJECT_VALUECHANGE, i);
        if (item.role == ACCESS_TOGGLE && item.number != before.number)
            Tell(EVENT_OBJECT_STATECHANGE, i);
    }
    for (int i = count; i < old.count; i++)
        Tell(EVENT_OBJECT_HIDE, i);
    if (count != old.count)
        NotifyWinEvent(EVENT_OBJECT_REORDER, reader.hwnd, OBJID_CLIENT, CHILDID_SELF);
    // Told last, so that a focus on a new item follows the event that showed it.
    TellFocus(old);
    return 0;
}

int TestAccessibleTold(AccessItem *items, int *count, int *focus)
{
    // Copies the whole array, whatever the count, so the caller's buffer needs room for
    // ACCESS_MAX_ITEMS items.
    memcpy(items, reader.shown.items, sizeof reader.shown.items);
    *count = reader.shown.count;
    *focus = reader.shown.focus;
    return reader.told;
}
