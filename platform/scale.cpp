// The whole-number scale of a dense screen: the window and everything in it
// are drawn at that many pixels to each unit of the program's coordinates.
#include <stdlib.h>
#include <string.h>

#include "platform/internal.h"

// The density at which one pixel is one unit.
static const int BASE_DPI = 96;

// Whole multiples only, rounded down: at 144 dpi the window keeps its own
// pixels rather than be stretched by one and a half.
int ScaleForDpi(int dpi)
{
    return dpi < BASE_DPI ? 1 : dpi / BASE_DPI;
}

static const char *SkipBlanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

// The line "Xft.dpi:" then a number, blanks allowed around the colon; some
// desktops write a fraction after the whole number.
static int DpiOfLine(const char *line)
{
    static const char NAME[] = "Xft.dpi";
    if (strncmp(line, NAME, sizeof NAME - 1) != 0)
        return 0;
    const char *p = SkipBlanks(line + sizeof NAME - 1);
    if (*p != ':')
        return 0;
    p = SkipBlanks(p + 1);
    if (*p < '0' || *p > '9')
        return 0;
    char *end;
    long dpi = strtol(p, &end, 10);
    if (dpi > 100000)
        return 0;
    if (*end == '.')
        end += strspn(end + 1, "0123456789") + 1;
    end = const_cast<char *>(SkipBlanks(end));
    return *end == '\n' || *end == '\0' ? static_cast<int>(dpi) : 0;
}

int XftDpi(const char *resources)
{
    for (const char *line = resources; line && *line;) {
        int dpi = DpiOfLine(line);
        if (dpi > 0)
            return dpi;
        line = strchr(line, '\n');
        if (line)
            line++;
    }
    return 0;
}

int FitScale(int scale, int width, int height, int area_width, int area_height)
{
    int fits = area_width / width < area_height / height ? area_width / width : area_height / height;
    scale = scale < fits ? scale : fits;
    return scale > 1 ? scale : 1;
}

