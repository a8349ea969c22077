#ifndef APP_APP_H
#define APP_APP_H

#include "platform/platform.h"

// The whole life of the program without arguments: returns 0 after the
// window is closed and -1 when the platform cannot start.
int WinMain(void);

// Makes every window whose caption holds the title count as active again,
// so the display keeps refreshing while another window has the focus.
void Sweep(void);
int ActivateTitledWindow(WindowHandle window, const void *key);

#endif
