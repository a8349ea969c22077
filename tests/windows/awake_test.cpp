// The ringing alarm holds the screen and the machine awake through the
// thread's execution state, and lets go when it stops; idle, it holds
// nothing. Windows tells the state a call replaces; a call without
// ES_CONTINUOUS leaves a held state as it is.
#include <windows.h>

#include "platform/platform.h"
#include "tests/support/support.h"

namespace {

const EXECUTION_STATE KINDS = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;

EXECUTION_STATE Held(void)
{
    return SetThreadExecutionState(0) & KINDS;
}

TEST(WindowsAwake, HeldWhileTheAlarmRings)
{
    ASSERT_EQ(StartPlatform("varnello awake test"), 0);
    RequestAttention(1);
    EXPECT_EQ(Held(), KINDS);
    RequestAttention(0);
    EXPECT_EQ(Held(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
    RequestAttention(1);
    EXPECT_EQ(PlatformEnd(), 0);
    EXPECT_EQ(Held(), static_cast<EXECUTION_STATE>(ES_CONTINUOUS)) << "the clock's end kept the machine awake";
}

} // namespace
