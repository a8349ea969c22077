// Starts a program on an Xvfb display whose screen is a file (Xvfb -fbdir)
// and times its first frame from outside: the moment the screen first
// holds two or more colours that it did not hold before, something drawn
// rather than a window cleared to one colour. The screen is read in place.
//
// Usage: first_frame SCREEN_FILE EMPTY_FILE SETTLE_SECONDS COMMAND [ARG...]
// The screen as it stands before the first start is kept in EMPTY_FILE;
// each later start waits until the screen is that again, as a window of an
// earlier start may be on it still. Prints one line: the milliseconds from the start to the first frame, the
// CPU milliseconds the program had spent then, the CPU milliseconds after
// SETTLE_SECONDS (its whole start, what it does after its first frame
// included), and its resident and proportional memory then in KiB.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

static const double GIVE_UP_S = 20;

struct Screen {
    const uint32_t *pixels; // 32 bits a pixel, `pitch` of them a row
    int width, height, pitch;
};

static uint32_t BigEndian(const unsigned char *p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The XWD file: a header of big-endian words (its length first, the number
// of colour entries 20th), the colour entries of 12 bytes each, the pixels.
static int MapScreen(const char *path, Screen *screen)
{
    int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return -1;
    void *map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return -1;
    const unsigned char *file = static_cast<const unsigned char *>(map);
    uint32_t header = BigEndian(file), bits = BigEndian(file + 11 * 4), colours = BigEndian(file + 19 * 4);
    if (bits != 32)
        return -1;
    screen->width = static_cast<int>(BigEndian(file + 4 * 4));
    screen->height = static_cast<int>(BigEndian(file + 5 * 4));
    screen->pitch = static_cast<int>(BigEndian(file + 12 * 4) / 4);
    screen->pixels = reinterpret_cast<const uint32_t *>(file + header + colours * 12);
    return 0;
}

static std::vector<uint32_t> Copy(const Screen &s)
{
    return std::vector<uint32_t>(s.pixels, s.pixels + static_cast<size_t>(s.pitch) * s.height);
}

// Two colours new to the screen's places: a frame drawn.
static bool Drawn(const Screen &s, const std::vector<uint32_t> &before)
{
    uint32_t first = 0;
    bool have_first = false;
    size_t count = static_cast<size_t>(s.pitch) * s.height;
    for (size_t i = 0; i < count; i++) {
        uint32_t p = s.pixels[i] & 0xFFFFFF;
        if (p == (before[i] & 0xFFFFFF))
            continue;
        if (have_first && p != first)
            return true;
        first = p;
        have_first = true;
    }
    return false;
}

static double Now(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

static void Sleep(double seconds)
{
    timespec t = {static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    nanosleep(&t, nullptr);
}

// The empty screen of the file, or, the first time, the screen as it
// stands, kept in the file. Empty when the screen does not become it.
static std::vector<uint32_t> EmptyScreen(const Screen &s, const char *path)
{
    std::vector<uint32_t> empty = Copy(s);
    FILE *f = fopen(path, "rb");
    if (!f) {
        f = fopen(path, "wb");
        if (f)
            fwrite(empty.data(), sizeof empty[0], empty.size(), f);
    } else if (fread(empty.data(), sizeof empty[0], empty.size(), f) == empty.size()) {
        for (double start = Now(); Copy(s) != empty; Sleep(0.01))
            if (Now() - start > GIVE_UP_S)
                empty.clear();
    }
    if (f)
        fclose(f);
    return empty;
}

// CPU time of the threads alive now, in milliseconds, to the nanosecond.
static double ThreadsCpuMs(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", pid);
    DIR *dir = opendir(path);
    double ms = 0;
    for (dirent *e; dir && (e = readdir(dir));) {
        if (e->d_name[0] == '.')
            continue;
        char stat_path[320];
        snprintf(stat_path, sizeof stat_path, "/proc/%d/task/%s/schedstat", pid, e->d_name);
        FILE *f = fopen(stat_path, "r");
        unsigned long long ns = 0;
        if (f && fscanf(f, "%llu", &ns) == 1)
            ms += static_cast<double>(ns) / 1e6;
        if (f)
            fclose(f);
    }
    if (dir)
        closedir(dir);
    return ms;
}

static long RollupKib(pid_t pid, const char *field)
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
    FILE *f = fopen(path, "r");
    long kib = -1;
    size_t length = strlen(field);
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, field, length) == 0 && line[length] == ':')
            kib = atol(line + length + 1);
    if (f)
        fclose(f);
    return kib;
}

int main(int argc, char **argv)
{
    Screen screen;
    if (argc < 5 || MapScreen(argv[1], &screen) != 0) {
        fprintf(stderr, "usage: first_frame SCREEN_FILE EMPTY_FILE SETTLE_SECONDS COMMAND [ARG...]\n"
                        "(SCREEN_FILE: Xvfb_screen0 of an Xvfb -fbdir at depth 24)\n");
        return 2;
    }
    double settle = atof(argv[3]);
    std::vector<uint32_t> before = EmptyScreen(screen, argv[2]);
    if (before.empty()) {
        fprintf(stderr, "first_frame: the screen did not become empty\n");
        return 1;
    }
    double start = Now();
    pid_t pid = fork();
    if (pid == 0) {
        // The line printed here stands alone on standard output.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    double first_ms = -1, cpu_first_ms = -1;
    while (Now() - start < GIVE_UP_S && waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Drawn(screen, before)) {
            first_ms = (Now() - start) * 1000;
            cpu_first_ms = ThreadsCpuMs(pid);
            break;
        }
        Sleep(0.0005);
    }
    if (first_ms >= 0)
        Sleep(settle - (Now() - start) > 0 ? settle - (Now() - start) : 0);
    long rss = RollupKib(pid, "Rss"), pss = RollupKib(pid, "Pss");
    kill(pid, SIGTERM);
    int status;
    rusage usage;
    wait4(pid, &status, 0, &usage);
    if (first_ms < 0) {
        fprintf(stderr, "first_frame: %s showed no frame\n", argv[4]);
        return 1;
    }
    double cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    printf("%.1f %.1f %.1f %ld %ld\n", first_ms, cpu_first_ms, cpu_ms, rss, pss);
    return 0;
}
