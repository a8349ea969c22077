// The face of all text: IPAGothic where the system's packages put it, else
// found through fontconfig, whose whole configuration and caches take
// longer to read than the rest of the clock's start.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/internal.h"

static int MatchFont(const char *family, int any, char *path, size_t size, int *index)
{
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
    if (!pattern)
        return -1;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return -1;
    int found = any;
    FcChar8 *name;
    for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; i++)
        found = strcasecmp(reinterpret_cast<const char *>(name), family) == 0;
    FcChar8 *file;
    if (found && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        snprintf(path, size, "%s", reinterpret_cast<const char *>(file));
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch)
            *index = 0;
    } else {
        found = 0;
    }
    FcPatternDestroy(match);
    return found ? 0 : -1;
}

// A file is taken only when it holds the face by that name.
static int OpenKnownFile(FT_Library library, FT_Face *face)
{
    static const char *const FILES[] = {
        "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", // Debian, Ubuntu
        "/usr/share/fonts/ipa-gothic/ipag.ttf",             // Fedora
        "/usr/share/fonts/OTF/ipag.ttf",                    // Arch
    };
    for (const char *file : FILES) {
        if (FT_New_Face(library, file, 0, face) != 0)
            continue;
        if ((*face)->family_name && strcmp((*face)->family_name, "IPAGothic") == 0)
            return 0;
        FT_Done_Face(*face);
    }
    return -1;
}

// The face stands in for "ＭＳ ゴシック": fontconfig does not alias that name
// outside a Japanese locale, so IPAGothic is asked for by its own name.
int SysOpenFontFace(FT_Library library, FT_Face *face)
{
    if (OpenKnownFile(library, face) == 0)
        return 0;
    static const struct {
        const char *family;
        int any;
    } CHOICES[] = {{"IPAGothic", 0}, {"DejaVu Sans Mono", 0}, {"monospace", 1}};
    char path[4096];
    int index = 0;
    for (const auto &choice : CHOICES)
        if (MatchFont(choice.family, choice.any, path, sizeof path, &index) == 0)
            return FT_New_Face(library, path, index, face) == 0 ? 0 : -1;
    return -1;
}
