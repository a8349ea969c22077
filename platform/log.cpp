// The program's messages: one line each on stderr, and the reason of the
// last failed load.
#include <stdarg.h>
#include <stdio.h>

#include "platform/internal.h"
#include "platform/platform.h"

// Formats messages into fixed buffers, cutting off longer text: LogLine prints at once, while
// LoadFailed keeps a reason that LoadError hands out, uncopied, until the next failure overwrites
// it.
static struct {
    char load_error[512];
} log_state;

void LogLine(const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fprintf(stderr, "%s: %s\n", PROGRAM_NAME, line);
}

int LoadFailed(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(log_state.load_error, sizeof log_state.load_error, format, args);
    va_end(args);
    // Constant, so that a caller can record the reason and fail in one return statement.
    return -1;
}

void LogDisplayLost(int armed, int ringing)
{
    // Ringing is tested first, so it wins when both flags are set.
    const char *alarm = ringing ? ", and the ringing alarm with it" : armed ? ", and the armed alarm with it" : "";
    LogLine("the display went away: the clock ends%s", alarm);
}

const char *LoadError(void)
{
    return log_state.load_error;
}
