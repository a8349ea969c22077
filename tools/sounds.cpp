#include "tools/sounds.h"

#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const int RATE = 44100;

typedef std::vector<double> Wave;

int Frames(double seconds)
{
    return (int)lround(seconds * RATE);
}

// An alarm sound is a pattern repeated a whole number of times. Rounding
// every partial to a whole number of cycles per pattern makes each repeat
// the same samples, so the end of the file runs into its start like one
// repeat into the next.
double PatternFrequency(double hz, double period)
{
    return round(hz * period) / period;
}

// Gentle saturation: a fuller, louder tone at the same peak.
void Drive(Wave &w, double amount)
{
    double peak = 0;
    for (double v : w)
        peak = fmax(peak, fabs(v));
    for (double &v : w)
        v = tanh(amount * v / peak);
}

void Normalise(Wave &w, double peak_db)
{
    double peak = 0;
    for (double v : w)
        peak = fmax(peak, fabs(v));
    double gain = pow(10, peak_db / 20) / peak;
    for (double &v : w)
        v *= gain;
}

// Linear fades against clicks where a one-shot sound starts and stops.
void Fade(Wave &w, double in_s, double out_s)
{
    int in = Frames(in_s), out = Frames(out_s), n = (int)w.size();
    for (int i = 0; i < in && i < n; i++)
        w[i] *= (double)i / in;
    for (int i = 0; i < out && i < n; i++)
        w[n - 1 - i] *= (double)i / out;
}

std::vector<int16_t> Pcm16(const Wave &w)
{
    std::vector<int16_t> pcm(w.size());
    for (size_t i = 0; i < w.size(); i++) {
        double v = floor(w[i] * 32767 + 0.5);
        pcm[i] = (int16_t)fmin(32767, fmax(-32768, v));
    }
    return pcm;
}

FILE *OpenOut(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "make_assets: cannot write %s\n", path.c_str());
        exit(1);
    }
    return f;
}

void Put32(FILE *f, uint32_t v)
{
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    fwrite(b, 1, 4, f);
}

void Put16(FILE *f, uint16_t v)
{
    unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
    fwrite(b, 1, 2, f);
}

// Mono 16-bit PCM in the plain 44-byte RIFF layout.
void WriteWav(const Wave &w, const std::string &path)
{
    std::vector<int16_t> pcm = Pcm16(w);
    uint32_t bytes = (uint32_t)pcm.size() * 2;
    FILE *f = OpenOut(path);
    fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + bytes);
    fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);
    Put16(f, 1);
    Put32(f, RATE);
    Put32(f, RATE * 2);
    Put16(f, 2);
    Put16(f, 16);
    fwrite("data", 1, 4, f);
    Put32(f, bytes);
    for (int16_t s : pcm)
        Put16(f, (uint16_t)s);
    fclose(f);
}

// 44.1 kHz MPEG-1 with the LAME tag: the tag records the encoder delay and
// padding, and the decoder trims them, so that a loop joins without a gap.
void WriteMp3(const Wave &w, const std::string &path)
{
    std::vector<int16_t> pcm = Pcm16(w);
    lame_global_flags *gf = lame_init();
    lame_set_in_samplerate(gf, RATE);
    lame_set_out_samplerate(gf, RATE);
    lame_set_num_channels(gf, 1);
    lame_set_mode(gf, MONO);
    lame_set_brate(gf, 128);
    lame_set_quality(gf, 2);
    lame_set_bWriteVbrTag(gf, 1);
    if (lame_init_params(gf) < 0) {
        fprintf(stderr, "make_assets: LAME refuses its settings\n");
        exit(1);
    }
    std::vector<unsigned char> mp3(pcm.size() * 5 / 4 + 7200 + 8192);
    int n = lame_encode_buffer(gf, pcm.data(), pcm.data(), (int)pcm.size(), mp3.data(), (int)mp3.size());
    int m = n < 0 ? n : lame_encode_flush(gf, mp3.data() + n, (int)mp3.size() - n);
    if (n < 0 || m < 0) {
        fprintf(stderr, "make_assets: LAME failed on %s\n", path.c_str());
        exit(1);
    }
    unsigned char tag[2880];
    size_t tag_size = lame_get_lametag_frame(gf, tag, sizeof tag);
    if (tag_size == 0 || tag_size > sizeof tag) {
        fprintf(stderr, "make_assets: no LAME tag for %s\n", path.c_str());
        exit(1);
    }
    // The encoder leaves room for the tag in its first frame.
    for (size_t i = 0; i < tag_size; i++)
        mp3[i] = tag[i];
    FILE *f = OpenOut(path);
    fwrite(mp3.data(), 1, n + m, f);
    fclose(f);
    lame_close(gf);
}

// ---- feedback sounds ------------------------------------------------------

struct Partial {
    double ratio, amp;
};

// A struck tone: fast attack, exponential decay, a few harmonics.
void AddNote(Wave &w, double start, double hz, double decay, const Partial *partials, int count)
{
    int first = Frames(start);
    for (int i = first; i < (int)w.size(); i++) {
        double t = (double)(i - first) / RATE;
        double env = (1 - exp(-t / 0.002)) * exp(-t / decay);
        double v = 0;
        for (int p = 0; p < count; p++)
            v += partials[p].amp * sin(2 * M_PI * hz * partials[p].ratio * t);
        w[i] += env * v;
    }
}

Wave CursorTick(void)
{
    Wave w(Frames(0.045));
    const Partial wood[] = {{1, 1}, {1.72, 0.5}, {2.9, 0.25}};
    for (size_t i = 0; i < w.size(); i++) {
        double t = (double)i / RATE;
        double env = (1 - exp(-t / 0.0006)) * exp(-t / 0.006);
        double v = 0;
        for (const Partial &p : wood)
            v += p.amp * sin(2 * M_PI * 1500 * p.ratio * t);
        w[i] = env * v;
    }
    Fade(w, 0, 0.008);
    Normalise(w, -17);
    return w;
}

Wave Commit(void)
{
    Wave w(Frames(0.44));
    const Partial bright[] = {{1, 1}, {2, 0.3}, {3, 0.12}, {4, 0.05}};
    AddNote(w, 0.0, 1046.5, 0.10, bright, 4);
    AddNote(w, 0.11, 1568.0, 0.14, bright, 4);
    Fade(w, 0.002, 0.04);
    Normalise(w, -13);
    return w;
}

Wave Cancel(void)
{
    Wave w(Frames(0.30));
    const Partial soft[] = {{1, 1}, {2, 0.2}, {3, 0.05}};
    AddNote(w, 0.0, 784.0, 0.08, soft, 3);
    AddNote(w, 0.10, 523.25, 0.09, soft, 3);
    Fade(w, 0.002, 0.04);
    Normalise(w, -14);
    return w;
}

// ---- alarm sounds ---------------------------------------------------------

const double ALARM_PEAK_DB = -2; // MP3 coding adds a little overshoot

// An old telephone: a hammer strikes two small bells 25 times a second,
// "ring ring" and a pause, three times.
Wave Calling(void)
{
    const double period = 2.0, loop = 3 * period;
    const double bursts[2][2] = {{0.0, 0.4}, {0.6, 1.0}};
    Wave w(Frames(loop));
    const double gong_hz[2] = {1180, 1420};
    const Partial bell[] = {{1, 1}, {2.32, 0.45}, {4.25, 0.2}};
    for (int gong = 0; gong < 2; gong++) {
        double level = 0;
        for (size_t i = 0; i < w.size(); i++) {
            double t = (double)i / RATE;
            double in_period = fmod(t, period);
            bool struck = false;
            for (const auto &b : bursts) {
                double into = in_period - b[0];
                if (into < 0 || in_period >= b[1])
                    continue;
                int k = (int)(into / 0.02);
                struck = k % 2 == gong && into - k * 0.02 < 0.005;
            }
            // Each strike drives the bell up within 5 ms; it rings down slowly.
            level = struck ? level + (1 - level) * 0.008 : level * exp(-1.0 / (0.05 * RATE));
            double v = 0;
            for (const Partial &p : bell)
                v += p.amp * sin(2 * M_PI * PatternFrequency(gong_hz[gong] * p.ratio, period) * t);
            w[i] += level * v;
        }
    }
    Drive(w, 1.6);
    Normalise(w, ALARM_PEAK_DB);
    return w;
}

// Hi-lo two-tone alert, 0.25 s per tone, with short cross-fades.
Wave EmergencyCalling(void)
{
    const double half = 0.25, loop = 16 * half, fade = 0.006;
    const double tone_hz[2] = {988, 740};
    const Partial buzz[] = {{1, 1}, {2, 0.18}, {3, 0.35}, {5, 0.15}, {7, 0.06}};
    Wave w(Frames(loop));
    for (size_t i = 0; i < w.size(); i++) {
        double t = (double)i / RATE;
        double in_half = fmod(t, half);
        int which = (int)(t / half) % 2;
        double mix = 1;
        if (in_half < fade)
            mix = 0.5 - 0.5 * cos(M_PI * (0.5 + 0.5 * in_half / fade));
        else if (in_half > half - fade)
            mix = 0.5 + 0.5 * cos(M_PI * 0.5 * (in_half - (half - fade)) / fade);
        double gains[2];
        gains[which] = mix;
        gains[1 - which] = 1 - mix;
        double v = 0;
        for (int tone = 0; tone < 2; tone++)
            for (const Partial &p : buzz)
                v += gains[tone] * p.amp * sin(2 * M_PI * PatternFrequency(tone_hz[tone] * p.ratio, 2 * half) * t);
        w[i] = v;
    }
    Normalise(w, ALARM_PEAK_DB);
    return w;
}

// A motor siren winding up and down twice, with a second, slightly detuned
// rotor. The phase of a sweep around a whole-cycle centre frequency comes
// back to its start at the end of every sweep.
Wave FactorySiren(void)
{
    const double sweep = 4.0, loop = 2 * sweep;
    const double low = 280, high = 820;
    const double centres[2] = {PatternFrequency((low + high) / 2, sweep),
                               PatternFrequency((low + high) / 2 + 2.5, sweep)};
    const double harmonic_amp[] = {1, 0.55, 0.35, 0.22, 0.12, 0.07};
    Wave w(Frames(loop));
    for (size_t i = 0; i < w.size(); i++) {
        double t = (double)i / RATE;
        double rise = 0.5 - 0.5 * cos(2 * M_PI * t / sweep);
        double v = 0;
        for (double centre : centres) {
            double depth = (high - low) / 2 * centre / ((low + high) / 2);
            double cycles = centre * t - depth * sweep / (2 * M_PI) * sin(2 * M_PI * t / sweep);
            for (int h = 0; h < 6; h++)
                v += harmonic_amp[h] * sin(2 * M_PI * (h + 1) * cycles);
        }
        w[i] = (0.55 + 0.45 * rise) * v;
    }
    Normalise(w, ALARM_PEAK_DB);
    return w;
}

} // namespace

void MakeSounds(const std::string &dir)
{
    WriteWav(CursorTick(), dir + "/SOUND/CURSOR_SOUND.wav");
    WriteWav(Commit(), dir + "/SOUND/COMMIT.wav");
    WriteWav(Cancel(), dir + "/SOUND/CANCEL.wav");
    WriteMp3(Calling(), dir + "/SOUND/calling.mp3");
    WriteMp3(EmergencyCalling(), dir + "/SOUND/emargency_calling.mp3");
    WriteMp3(FactorySiren(), dir + "/SOUND/factory_siren1.mp3");
}
