// Prints where Windows has the clock's window, frame and title bar
// included, and the work area of its monitor, in pixels:
// "window LEFT TOP RIGHT BOTTOM work LEFT TOP RIGHT BOTTOM client WIDTH HEIGHT",
// or nothing when no such window is. The clock's window class is its title.
#include <stdio.h>

#include <windows.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    // Unaware of densities, this program would be told scaled rectangles.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    HWND window = FindWindowA(argv[1], nullptr);
    RECT outer, client;
    MONITORINFO monitor = {sizeof monitor, {}, {}, 0};
    if (!window || !GetWindowRect(window, &outer) || !GetClientRect(window, &client) ||
        !GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        return 1;
    const RECT &work = monitor.rcWork;
    printf("window %ld %ld %ld %ld work %ld %ld %ld %ld client %ld %ld\n", outer.left, outer.top, outer.right,
           outer.bottom, work.left, work.top, work.right, work.bottom, client.right, client.bottom);
    return 0;
}
