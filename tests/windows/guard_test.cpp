// The one-copy guard on Windows: a copy that cannot make it does not start.
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/support.h"

namespace {

const char TITLE[] = "varnello guard test";

TEST(WindowsGuard, NoGuardNoStart)
{
    // An object of another kind under the guard's name keeps the mutex from
    // being made.
    HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, L"Local\\varnello guard test");
    ASSERT_NE(squatter, nullptr);
    int started = 0;
    std::string said = CaptureStderr([&] { started = StartPlatform(TITLE); });
    EXPECT_EQ(started, -1);
    EXPECT_EQ(said.rfind("varnello: cannot make the guard against a second copy: error ", 0), 0u) << said;
    CloseHandle(squatter);

    ASSERT_EQ(StartPlatform(TITLE), 0);
    EXPECT_EQ(PlatformEnd(), 0);
}

} // namespace
