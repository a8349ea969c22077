/*
 * Handles the command line before any window exists. The two known options print to standard
 * output and return 0; anything else is logged, followed by the usage text on standard error, and
 * returns 2. Without arguments, WinMain's result becomes the exit status.
 */
#include <stdio.h>
#include <string.h>

#include "app/app.h"

static const char USAGE[] = "Usage: varnello [--help | --version]\n"
                            "A keyboard-driven desktop alarm clock.\n"
                            "  arrow keys  move over the settings; change the alarm time and sound\n"
                            "  Enter       arm the alarm and save the settings\n"
                            "  Escape      disarm the alarm, and stop it when it rings\n"
                            "Installed, the clock keeps its settings in $XDG_STATE_HOME/varnello\n"
                            "(by default ~/.local/state/varnello); any other copy keeps its\n"
                            "pictures, sounds and settings in the working directory.\n"
                            "  --help      print this and exit\n"
                            "  --version   print the version and exit\n";

int main(int argc, char **argv)
{
    // The first argument decides, since each path through the body returns: "--version --help"
    // prints only the version.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(USAGE, stdout);
            return 0;
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf("varnello %s\n", VARNELLO_VERSION);
            return 0;
        }
        LogLine("unknown option '%s'", argv[i]);
        fputs(USAGE, stderr);
        return 2;
    }
    return WinMain();
}
