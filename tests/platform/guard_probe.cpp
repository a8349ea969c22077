// Starts the platform under the title given, as a second program would:
// exits 0 when it started, 1 when it was refused. With "hold" it reports
// "up" and stays until it is killed.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/platform.h"

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    SetWindowTitle(argv[1]);
    if (PlatformInit() != 0)
        return 1;
    if (argc > 2 && strcmp(argv[2], "hold") == 0) {
        printf("up\n");
        fflush(stdout);
        for (;;)
            pause();
    }
    PlatformEnd();
    return 0;
}
