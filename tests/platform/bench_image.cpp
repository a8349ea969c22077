// What a picture file can cost the clock: peak memory growth and time of
// loading it and drawing it once at the size of the window, for small files
// that declare huge pictures and for valid pictures of noise (the costliest
// to decode) at the sides given on the command line. Each file is measured
// in a fresh process. Run by hand:
//   SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy build/bench_image [WIDTH HEIGHT]...
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/support.h"

namespace {

double CpuMs(void)
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

int Measure(const char *path, const char *name)
{
    if (StartPlatform("VARNELLO IMAGE BENCH") != 0)
        return 1;
    struct stat st;
    stat(path, &st);
    PeakMemory peak;
    double cpu = CpuMs();
    auto start = std::chrono::steady_clock::now();
    int image = LoadImageFile(path, 0);
    if (image != -1) {
        ClearScreen(nullptr);
        DrawImageStretched(0, 0, 640, 480, image, 1);
        TestReadPixel(0, 0);
    }
    double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    cpu = CpuMs() - cpu;
    printf("%-48s %9lld B  %-7s  peak +%7.1f MB  %6.0f ms (CPU %6.0f ms)\n", name,
           static_cast<long long>(st.st_size), image == -1 ? "refused" : "loaded", peak.GrowthMb(), wall, cpu);
    PlatformEnd();
    return 0;
}

std::vector<unsigned char> Noise(int width, int height)
{
    std::mt19937 random(1);
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    for (unsigned char &byte : rgb)
        byte = static_cast<unsigned char>(random());
    return rgb;
}

void Run(const std::string &self, const std::string &path, const std::string &name)
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        execl(self.c_str(), self.c_str(), "--measure", path.c_str(), name.c_str(), nullptr);
        _exit(127);
    }
    waitpid(pid, nullptr, 0);
    remove(path.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--measure")
        return Measure(argv[2], argv[3]);
    std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    TempDir dir;
    std::string path = dir.File("picture");
    for (int side : {30000, 20000, 8192}) {
        std::string declaring = " declaring " + std::to_string(side) + " x " + std::to_string(side);
        WriteJpeg(path, 8, 8, Noise(8, 8), true);
        SetDeclaredSize(path, side, side);
        Run(self, path, "progressive JPEG 8 x 8" + declaring);
        WriteJpeg(path, 8, 8, Noise(8, 8));
        SetDeclaredSize(path, side, side);
        Run(self, path, "baseline JPEG 8 x 8" + declaring);
        WriteSolidPng(path, 8, 8, 0x336699);
        SetDeclaredSize(path, side, side);
        Run(self, path, "PNG 8 x 8" + declaring);
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        int width = atoi(argv[i]), height = atoi(argv[i + 1]);
        std::string size = " " + std::to_string(width) + " x " + std::to_string(height);
        WritePng(path, width, height, Noise(width, height), false);
        Run(self, path, "PNG of noise" + size);
        WriteJpeg(path, width, height, Noise(width, height));
        Run(self, path, "baseline JPEG of noise" + size);
        WriteJpeg(path, width, height, Noise(width, height), true);
        Run(self, path, "progressive JPEG of noise" + size);
    }
    return 0;
}
