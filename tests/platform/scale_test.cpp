// The scale of a dense screen from the desktop's dots per inch: whole
// numbers, rounded down, and never a window larger than the work area.
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/support.h"

namespace {

TEST(Scale, FromTheDesktopsDotsPerInch)
{
    const struct {
        const char *resources;
        int area_width, area_height;
        int scale;
    } cases[] = {
        {"Xft.dpi:\t96\n", 3840, 2160, 1},
        {"Xft.dpi:\t120\n", 3840, 2160, 1},
        {"Xft.dpi:\t144\n", 3840, 2160, 1},
        {"Xft.dpi:\t191\n", 3840, 2160, 1},
        {"Xft.dpi:\t192\n", 3840, 2160, 2},
        {"Xft.dpi:\t288\n", 3840, 2160, 3},
        {"Xft.dpi:\t384\n", 3840, 2160, 4},
        // Among the other resources, in the forms desktops and xrdb write.
        {"Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 3840, 2160, 2},
        {"Xft.dpi : 192", 3840, 2160, 2},
        {"Xft.dpi:\t192.0\n", 3840, 2160, 2},
        {"Xft.dpi:\t287.9\n", 3840, 2160, 2},
        // Unset, or not a number: the window keeps its own pixels.
        {nullptr, 3840, 2160, 1},
        {"", 3840, 2160, 1},
        {"Xft.antialias:\t1\n", 3840, 2160, 1},
        {"Xft.dpi:\n192\n", 3840, 2160, 1},
        {"Xft.dpi:\tlarge\n", 3840, 2160, 1},
        {"Xft.dpi:\t192dpi\n", 3840, 2160, 1},
        {"Xft.dpi:\t-192\n", 3840, 2160, 1},
        {"Xft.dpi:\t\n", 3840, 2160, 1},
        {"Xft.dpix:\t192\n", 3840, 2160, 1},
        {"Xft.dpi:\t99999999999999999999\n", 3840, 2160, 1},
        {"MyXft.dpi:\t192\n", 3840, 2160, 1},
        // A work area too small for the scale lowers it until the window fits.
        {"Xft.dpi:\t192\n", 1280, 960, 2},
        {"Xft.dpi:\t192\n", 1279, 1200, 1},
        {"Xft.dpi:\t192\n", 1600, 959, 1},
        {"Xft.dpi:\t192\n", 1024, 768, 1},
        {"Xft.dpi:\t288\n", 1920, 1400, 2},
        {"Xft.dpi:\t288\n", 1920, 1440, 3},
        {"Xft.dpi:\t96000\n", 3840, 2160, 4},
        {"Xft.dpi:\t96\n", 320, 200, 1},
        {"Xft.dpi:\t192\n", 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.resources ? c.resources : "(none)") << " on " << c.area_width
                                        << "x" << c.area_height);
        EXPECT_EQ(TestScaleFor(c.resources, c.area_width, c.area_height), c.scale);
    }
}

} // namespace
