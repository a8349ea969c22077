// Reads the clock's window as a screen reader does through Active
// Accessibility: the client area's object from the window, its items and
// the focused one ("tree" lines), then every event the window sends for
// SECONDS, with the item's name and value then ("event" lines, stamped in
// seconds since the epoch), and the tree once more.
// Usage: access_probe TITLE SECONDS
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <windows.h>
#include <oleacc.h>

static HWND window;

static double Now(void)
{
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    ULARGE_INTEGER u;
    u.LowPart = t.dwLowDateTime;
    u.HighPart = t.dwHighDateTime;
    return (u.QuadPart - 116444736000000000ULL) / 1e7;
}

static std::string Utf8(BSTR text)
{
    char utf8[512] = "";
    if (text)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    SysFreeString(text);
    return utf8;
}

static VARIANT Child(long id)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

// "ROLE|NAME|VALUE|STATE" of child `id`. Asking another process lets the
// events that came meanwhile in, so a line is made whole before it is
// printed.
static std::string Describe(IAccessible *object, long id)
{
    VARIANT child = Child(id), role, state;
    BSTR name = nullptr, value = nullptr;
    object->get_accRole(child, &role);
    object->get_accName(child, &name);
    object->get_accValue(child, &value);
    object->get_accState(child, &state);
    return std::to_string(role.vt == VT_I4 ? role.lVal : -1) + "|" + Utf8(name) + "|" + Utf8(value) + "|" +
           std::to_string(state.vt == VT_I4 ? state.lVal : -1);
}

static void PrintTree(void)
{
    IAccessible *client = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                          reinterpret_cast<void **>(&client)))) {
        printf("tree none\n");
        return;
    }
    BSTR name = nullptr;
    client->get_accName(Child(CHILDID_SELF), &name);
    std::string tree = "tree name " + Utf8(name) + "\n";
    long count = 0;
    client->get_accChildCount(&count);
    for (long i = 1; i <= count; i++)
        tree += "tree item " + std::to_string(i) + " " + Describe(client, i) + "\n";
    printf("%s", tree.c_str());
    VARIANT focus;
    client->get_accFocus(&focus);
    printf("tree focus %ld\ntree end\n", focus.vt == VT_I4 ? focus.lVal : -1);
    client->Release();
    fflush(stdout);
}

static const struct {
    DWORD event;
    const char *name;
} EVENTS[] = {
    {EVENT_SYSTEM_ALERT, "alert"},          {EVENT_OBJECT_FOCUS, "focus"},
    {EVENT_OBJECT_NAMECHANGE, "name"},      {EVENT_OBJECT_VALUECHANGE, "value"},
    {EVENT_OBJECT_STATECHANGE, "state"},    {EVENT_OBJECT_SHOW, "show"},
    {EVENT_OBJECT_HIDE, "hide"},            {EVENT_OBJECT_REORDER, "reorder"},
};

static void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD)
{
    if (hwnd != window || object != OBJID_CLIENT)
        return;
    const char *name = nullptr;
    for (const auto &e : EVENTS)
        if (e.event == event)
            name = e.name;
    if (!name)
        return;
    double when = Now();
    std::string what;
    IAccessible *source = nullptr;
    VARIANT id;
    if (event != EVENT_OBJECT_HIDE && SUCCEEDED(AccessibleObjectFromEvent(hwnd, object, child, &source, &id))) {
        what = Describe(source, id.lVal);
        source->Release();
    }
    printf("event %.3f %s %ld %s\n", when, name, static_cast<long>(child), what.c_str());
    fflush(stdout);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: access_probe TITLE SECONDS\n");
        return 2;
    }
    // Lines end in "\n" alone, as the script reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    window = FindWindowA(nullptr, argv[1]);
    if (!window) {
        fprintf(stderr, "access_probe: no window titled %s\n", argv[1]);
        return 1;
    }
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    HWINEVENTHOOK hook =
        SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, OnEvent, process, 0, WINEVENT_OUTOFCONTEXT);
    if (!hook) {
        fprintf(stderr, "access_probe: cannot hook the events\n");
        return 1;
    }
    PrintTree();
    printf("probe ready\n");
    fflush(stdout);
    UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(atoi(argv[2]) * 1000), nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.wParam == timer)
            break;
        DispatchMessageA(&message);
    }
    PrintTree();
    UnhookWinEvent(hook);
    CoUninitialize();
    return 0;
}
