// Prints the caption of the window that Windows has in the foreground, or
// nothing when none is: the window a user's keys go to.
#include <stdio.h>

#include <windows.h>

int main()
{
    char caption[256] = "";
    HWND window = GetForegroundWindow();
    if (window)
        GetWindowTextA(window, caption, sizeof caption);
    printf("%s\n", caption);
    return 0;
}
