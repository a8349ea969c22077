// Windows: the taskbar's flashing (RequestAttention) is how the ringing
// clock calls; there is no notification with a button.
#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

void NotifyInit(void)
{
}

void NotifyEnd(void)
{
}

int ShowNotification(const char *, const char *)
{
    return -1;
}

int WithdrawNotification(void)
{
    return -1;
}

int NotifyStopWaiting(void)
{
    return 0;
}

int NotificationStopped(void)
{
    return 0;
}

int TestPressStop(void)
{
    return -1;
}
