// What the platform's own work costs: rasterising a full clock-like frame
// with the real pictures, recording one that has not changed, and copying a
// new frame into the window. Run from the repository root on an X server:
//   tests/support/x11-run.sh build/bench_platform
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/platform_test.h"

namespace {

int background, pictures[10];

void LoadPictures(void)
{
    const char *names[] = {"clock", "clock", "STOP_WATCH", "PLATE_NOW", "PLATE_ALARM", "PLATE_TIME_REMAINING",
                           "ALARM_TIME_SETTING", "ALARM_SOUND_SETTING", "ALARM_OFF", "FRAME"};
    background = LoadImageFile("IMAGE\\wood1.jpg", 0);
    for (int i = 0; i < 10; i++) {
        char path[64];
        snprintf(path, sizeof path, "IMAGE\\%s.png", names[i]);
        pictures[i] = LoadImageFile(path, 0);
    }
}

// The clock's frame: background, ten stretched pictures, a box, four hands
// and six texts at three sizes. `variant` moves one text, so that two
// variants are two different pictures.
void DrawFrame(int variant)
{
    static const int RECTS[10][4] = {
        {20, 20, 180, 180},   {240, 20, 400, 180},  {460, 20, 620, 180},  {20, 200, 180, 264},  {240, 200, 400, 264},
        {460, 200, 620, 264}, {20, 300, 254, 366}, {20, 380, 254, 446}, {450, 300, 620, 460}, {10, 290, 264, 376}};
    ClearScreen(nullptr);
    DrawImage(0, 0, background, 1);
    for (int i = 0; i < 10; i++)
        DrawImageStretched(RECTS[i][0], RECTS[i][1], RECTS[i][2], RECTS[i][3], pictures[i], 1);
    FillBox(499, 99, 577, 125, MakeColor(150, 200, 150), 1);
    SetTextSize(60);
    DrawTextFormat(270, 303, MakeColor(0, 0, 0), "%02d:%02d", 7, 5 + variant);
    SetTextSize(15);
    DrawTextFormat(300, 130, MakeColor(0, 0, 255), "%02d:%02d", 7, 5);
    DrawSmoothLine(323, 103, 335.5f, 75.7f, MakeColor(255, 0, 255), 5);
    DrawSmoothLine(323, 103, 354.5f, 51.9f, MakeColor(255, 0, 0), 3);
    DrawTextFormat(80, 130, MakeColor(0, 0, 255), "%s", "13:40");
    DrawSmoothLine(103, 103, 120.1f, 127.6f, MakeColor(255, 0, 255), 5);
    DrawSmoothLine(103, 103, 43.0f, 103.0f, MakeColor(255, 0, 0), 3);
    DrawTextFormat(516, 104, MakeColor(0, 0, 255), "%s", "17:25");
    SetTextSize(30);
    DrawTextFormat(275, 400, MakeColor(0, 0, 0), "%s", "CALLING");
}

void BM_RasteriseNewFrame(benchmark::State &state)
{
    int variant = 0;
    for (auto _ : state) {
        variant ^= 1;
        DrawFrame(variant);
        benchmark::DoNotOptimize(TestReadPixel(0, 0));
    }
}
BENCHMARK(BM_RasteriseNewFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_SameFrameAgain(benchmark::State &state)
{
    for (auto _ : state) {
        DrawFrame(0);
        benchmark::DoNotOptimize(TestReadPixel(0, 0));
    }
}
BENCHMARK(BM_SameFrameAgain)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// One refresh tick that finds a new, already rasterised picture: the copy
// into the window and the X request.
void BM_PresentNewFrame(benchmark::State &state)
{
    int variant = 0;
    for (auto _ : state) {
        state.PauseTiming();
        variant ^= 1;
        DrawFrame(variant);
        TestReadPixel(0, 0);
        usleep(33 * 1000);
        state.ResumeTiming();
        PumpMessages();
    }
}
BENCHMARK(BM_PresentNewFrame)->Unit(benchmark::kMicrosecond)->Iterations(100)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    SetWindowTitle("VARNELLO PLATFORM BENCHMARK");
    if (PlatformInit() != 0)
        return 1;
    LoadPictures();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PlatformEnd();
    return 0;
}
