// Frame cost of the clock face with the real images, in the worst countdown
// (the alarm one minute behind now: 1,439 steps) and a zone with daylight
// saving. Run from the repository root; it needs no display:
//   SDL_VIDEODRIVER=dummy build/bench_display
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include "core/assets.h"
#include "core/state.h"
#include "core/minute.h"
#include "display/display.h"
#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/support.h"

namespace {

time_t now;

void Setup(void)
{
    now = time(nullptr);
    struct tm local;
    LocalTime(now, &local);
    int minute_of_day = (local.tm_hour * 60 + local.tm_min + 1439) % 1440;
    alarm_hour = static_cast<int8_t>(minute_of_day / 60);
    alarm_minutes = static_cast<int8_t>(minute_of_day % 60);
    alarm_on = 0;
    cursor = CURSOR_HOUR;
}

// What a frame costs when it reaches the pixels, at the scale of the
// argument (2 for a screen of 192 dpi). The platform skips the rasterising
// of a picture equal to the one on the surface, so the cursor moves between
// two fields to make every frame a new picture.
void BM_FrameRasterised(benchmark::State &state)
{
    TestSetScale(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        cursor = cursor == CURSOR_HOUR ? CURSOR_MINUTES : CURSOR_HOUR;
        ClearScreen(nullptr);
        DrawScreen(now);
        benchmark::DoNotOptimize(TestReadPixel(0, 0));
    }
    TestSetScale(1);
}
BENCHMARK(BM_FrameRasterised)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(10);

// What the frame loop pays each pass while the picture stands still: the
// drawing is recorded, found equal to the surface and not rasterised.
void BM_FrameUnchanged(benchmark::State &state)
{
    for (auto _ : state) {
        ClearScreen(nullptr);
        DrawScreen(now);
        benchmark::DoNotOptimize(TestReadPixel(0, 0));
    }
}
BENCHMARK(BM_FrameUnchanged)->Unit(benchmark::kMillisecond)->Repetitions(10);

// Recording alone, without anything that reads the surface.
void BM_DrawScreenOnly(benchmark::State &state)
{
    for (auto _ : state) {
        ClearScreen(nullptr);
        DrawScreen(now);
    }
    TestReadPixel(0, 0);
}
BENCHMARK(BM_DrawScreenOnly)->Unit(benchmark::kMillisecond)->Repetitions(10);

void BM_CountdownWorstCase(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CountdownSteps(now, alarm_hour, alarm_minutes));
}
BENCHMARK(BM_CountdownWorstCase)->Unit(benchmark::kMillisecond)->Repetitions(10);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    ScopedTimeZone zone("Europe/Berlin");
    if (StartPlatform("VARNELLO DISPLAY BENCHMARK") != 0) {
        fprintf(stderr, "bench_display: the platform did not start\n");
        return 1;
    }
    LoadImages("");
    Setup();
    if (CountdownSteps(now, alarm_hour, alarm_minutes) != 1439) {
        fprintf(stderr, "bench_display: not the worst countdown\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PlatformEnd();
    return 0;
}
