// The committed sounds as the clock hears them: decoded by the clock's own
// decoder into the mixer's format (44.1 kHz, 16-bit), so that an MP3 whose
// LAME tag is lost or ignored shows up here as a loop with a gap.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace {

const int RATE = MIX_RATE;
const double MAX_PEAK = 29204; // -1 dBFS

struct Decoded {
    std::vector<double> left; // the files are mono; one channel is enough
    bool ok = false;
    std::string why;
};

class SoundTest : public ::testing::Test {
protected:
    static Decoded Decode(const std::string &path)
    {
        Decoded d;
        Pcm pcm;
        char why[256] = "";
        SDL_RWops *file = SDL_RWFromFile(path.c_str(), "rb");
        if (!file) {
            d.why = SDL_GetError();
            return d;
        }
        d.ok = DecodeSound(file, &pcm, why, sizeof why);
        d.why = why;
        for (size_t i = 0; d.ok && i < pcm.samples.size(); i += pcm.channels)
            d.left.push_back(pcm.samples[i]);
        return d;
    }
};

double Peak(const std::vector<double> &x)
{
    double peak = 0;
    for (double v : x)
        peak = fmax(peak, fabs(v));
    return peak;
}

double Rms(const std::vector<double> &x, size_t from, size_t count)
{
    double sum = 0;
    for (size_t i = from; i < from + count; i++)
        sum += x[i] * x[i];
    return sqrt(sum / count);
}

// The loudest 50 ms of a sound, as a listener would judge its level.
double LoudestWindow(const std::vector<double> &x)
{
    size_t window = RATE / 20;
    double loudest = 0;
    for (size_t i = 0; i + window <= x.size(); i += window / 2)
        loudest = fmax(loudest, Rms(x, i, window));
    return loudest;
}

struct OneShot {
    const char *path;
    double min_s, max_s;
};

const OneShot ONE_SHOTS[] = {
    {"SOUND/CURSOR_SOUND.wav", 0.010, 0.080},
    {"SOUND/COMMIT.wav", 0.30, 0.50},
    {"SOUND/CANCEL.wav", 0.20, 0.40},
};

struct Loop {
    const char *path;
    double seconds;      // exact: a gapless decoder gives back every frame
    double period_s;     // the pattern repeats this often inside the loop
};

const Loop LOOPS[] = {
    {"SOUND/calling.mp3", 6.0, 2.0},
    {"SOUND/emargency_calling.mp3", 4.0, 0.5},
    {"SOUND/factory_siren1.mp3", 8.0, 4.0},
};

TEST_F(SoundTest, FeedbackSoundsAreShortSoftAndStartAndEndSilent)
{
    for (const OneShot &s : ONE_SHOTS) {
        SCOPED_TRACE(s.path);
        Decoded d = Decode(s.path);
        ASSERT_TRUE(d.ok) << d.why;
        double seconds = (double)d.left.size() / RATE;
        EXPECT_GE(seconds, s.min_s);
        EXPECT_LE(seconds, s.max_s);
        EXPECT_LE(Peak(d.left), MAX_PEAK);
        EXPECT_GT(Peak(d.left), 1000) << "inaudible";
        // Faded in and out: no step from or to silence.
        EXPECT_LT(fabs(d.left.front()), 330);
        EXPECT_LT(fabs(d.left.back()), 330);
    }
}

TEST_F(SoundTest, AlarmSoundsDecodeToTheirExactLengthUnderTheCeiling)
{
    for (const Loop &l : LOOPS) {
        SCOPED_TRACE(l.path);
        Decoded d = Decode(l.path);
        ASSERT_TRUE(d.ok) << d.why;
        EXPECT_EQ(d.left.size(), (size_t)lround(l.seconds * RATE));
        EXPECT_LE(Peak(d.left), MAX_PEAK);
    }
}

TEST_F(SoundTest, AlarmSoundsAreClearlyLouderThanFeedback)
{
    double feedback = 0;
    for (const OneShot &s : ONE_SHOTS)
        feedback = fmax(feedback, LoudestWindow(Decode(s.path).left));
    for (const Loop &l : LOOPS) {
        SCOPED_TRACE(l.path);
        EXPECT_GE(LoudestWindow(Decode(l.path).left), 2 * feedback); // 6 dB
    }
}

// Played in a loop, the end runs into the start. That join must sound like
// any other repeat of the pattern inside the file: compare the 40 ms around
// it with the 40 ms around the period boundary one period earlier. A gap,
// a click or a pattern cut short makes the two differ.
TEST_F(SoundTest, AlarmSoundsLoopWithoutGapOrClick)
{
    const size_t half = RATE / 50;
    for (const Loop &l : LOOPS) {
        SCOPED_TRACE(l.path);
        Decoded d = Decode(l.path);
        ASSERT_TRUE(d.ok);
        const std::vector<double> &x = d.left;
        size_t n = x.size(), period = (size_t)lround(l.period_s * RATE);
        ASSERT_GT(n, period + half);

        std::vector<double> join, inner;
        for (size_t i = 0; i < 2 * half; i++) {
            join.push_back(i < half ? x[n - half + i] : x[i - half]);
            inner.push_back(x[n - period - half + i]);
        }
        std::vector<double> diff(2 * half);
        for (size_t i = 0; i < 2 * half; i++)
            diff[i] = join[i] - inner[i];
        double reference = Rms(inner, 0, 2 * half);
        ASSERT_GT(reference, 300) << "the pattern is silent where it repeats";
        EXPECT_LT(Rms(diff, 0, 2 * half), 0.1 * reference);

        // No sample-to-sample step at the join larger than inside the file.
        double steepest = 0;
        for (size_t i = 1; i < n; i++)
            steepest = fmax(steepest, fabs(x[i] - x[i - 1]));
        EXPECT_LE(fabs(x[0] - x[n - 1]), steepest);
    }
}

} // namespace
