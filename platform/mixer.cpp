// The clock's own mixer: each sound decoded whole into 16-bit samples at the
// device's rate, kept with its own channels (the clock's sounds are mono,
// and take half the memory so), and mixed by SDL's audio thread into one
// stereo stream. WAV comes through SDL's own decoder, MP3 through libmpg123,
// which honours a LAME tag's delay and padding, so that a loop has no gap.
// Only these two kinds: the libraries of every other kind a general mixer
// brings cost memory and start-up time and would never be used.
#include <string.h>

#include <atomic>
#include <vector>

#include <SDL.h>
#include <mpg123.h>

#include "platform/internal.h"
#include "platform/platform.h"

static const int MIX_CHANNELS = 2;
static const int MIX_FRAMES = 512; // a buffer: 11.6 ms
static const size_t MAX_FRAMES = static_cast<size_t>(SOUND_MAX_SECONDS) * MIX_RATE;

struct Voice {
    const Pcm *pcm; // null: silent
    size_t at;      // the next frame
    bool loop;
};

// SDL's audio thread mixes the voices, so they change only under the
// device's lock, which every function below takes.
struct Mixer {
    SDL_AudioDeviceID id;
    std::vector<Voice> voices;
    std::atomic<uint32_t> mixed_at; // SDL_GetTicks() of the last buffer mixed
};

static int16_t Clip(int32_t sample)
{
    return static_cast<int16_t>(sample > INT16_MAX ? INT16_MAX : sample < INT16_MIN ? INT16_MIN : sample);
}

static void MixVoice(Voice &v, int16_t *out, int frames)
{
    const Pcm &pcm = *v.pcm;
    size_t length = pcm.samples.size() / pcm.channels;
    for (int i = 0; i < frames; i++) {
        if (v.at >= length) {
            if (!v.loop || length == 0) {
                v.pcm = nullptr;
                return;
            }
            v.at = 0;
        }
        const int16_t *frame = &pcm.samples[v.at++ * pcm.channels];
        out[2 * i] = Clip(out[2 * i] + frame[0]);
        out[2 * i + 1] = Clip(out[2 * i + 1] + frame[pcm.channels - 1]);
    }
}

static void Mix(void *data, Uint8 *stream, int bytes)
{
    Mixer *m = static_cast<Mixer *>(data);
    memset(stream, 0, bytes);
    for (Voice &v : m->voices)
        if (v.pcm)
            MixVoice(v, reinterpret_cast<int16_t *>(stream), bytes / (MIX_CHANNELS * 2));
    m->mixed_at.store(SDL_GetTicks());
}

// The format is fixed (SDL converts for a device that wants another), so
// sounds decoded once play unchanged on every device.
Mixer *MixerOpen(int voices)
{
    Mixer *m = new Mixer();
    m->voices.resize(voices, Voice{nullptr, 0, false});
    m->mixed_at.store(SDL_GetTicks());
    SDL_AudioSpec want = {};
    want.freq = MIX_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = MIX_CHANNELS;
    want.samples = MIX_FRAMES;
    want.callback = Mix;
    want.userdata = m;
    m->id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (m->id == 0) {
        delete m;
        return nullptr;
    }
    SDL_PauseAudioDevice(m->id, 0);
    return m;
}

void MixerClose(Mixer *m)
{
    SDL_CloseAudioDevice(m->id);
    delete m;
}

void MixerSetVoices(Mixer *m, int voices)
{
    SDL_LockAudioDevice(m->id);
    m->voices.resize(voices, Voice{nullptr, 0, false});
    SDL_UnlockAudioDevice(m->id);
}

void MixerPlay(Mixer *m, int voice, const Pcm *pcm, bool loop)
{
    SDL_LockAudioDevice(m->id);
    m->voices[voice] = Voice{pcm, 0, loop};
    SDL_UnlockAudioDevice(m->id);
}

void MixerHalt(Mixer *m, int voice)
{
    MixerPlay(m, voice, nullptr, false);
}

bool MixerPlaying(Mixer *m, int voice)
{
    SDL_LockAudioDevice(m->id);
    bool playing = m->voices[voice].pcm != nullptr;
    SDL_UnlockAudioDevice(m->id);
    return playing;
}

bool MixerAnyPlaying(Mixer *m)
{
    bool playing = false;
    SDL_LockAudioDevice(m->id);
    for (const Voice &v : m->voices)
        playing = playing || v.pcm;
    SDL_UnlockAudioDevice(m->id);
    return playing;
}

// A device whose server went away: SDL says so for most drivers, but its
// PipeWire driver keeps the device playing, and then only the mixing stops.
bool MixerGone(const Mixer *m, uint32_t stalled_ms)
{
    return SDL_GetAudioDeviceStatus(m->id) != SDL_AUDIO_PLAYING || SDL_GetTicks() - m->mixed_at.load() >= stalled_ms;
}

// ---- decoding

static bool Refuse(const char *reason, char *why, size_t why_size)
{
    snprintf(why, why_size, "%s", reason);
    return false;
}

static bool TooLong(char *why, size_t why_size)
{
    snprintf(why, why_size, "it plays longer than %d minutes", SOUND_MAX_SECONDS / 60);
    return false;
}

// Samples of any format, channels and rate into the mixer's format, through
// SDL: one or two channels are kept, more are made two.
static bool Convert(const void *data, size_t bytes, SDL_AudioFormat format, int channels, int rate, Pcm *pcm,
                    char *why, size_t why_size)
{
    pcm->channels = channels == 1 ? 1 : 2;
    SDL_AudioStream *stream = SDL_NewAudioStream(format, channels, rate, AUDIO_S16SYS, pcm->channels, MIX_RATE);
    bool done = stream && SDL_AudioStreamPut(stream, data, static_cast<int>(bytes)) == 0 &&
                SDL_AudioStreamFlush(stream) == 0;
    if (done) {
        int available = SDL_AudioStreamAvailable(stream);
        pcm->samples.resize(available / 2);
        done = SDL_AudioStreamGet(stream, pcm->samples.data(), available) == available;
    }
    SDL_FreeAudioStream(stream);
    if (done && pcm->samples.size() / pcm->channels > MAX_FRAMES)
        return TooLong(why, why_size);
    return done || Refuse(SDL_GetError(), why, why_size);
}

static bool DecodeWav(SDL_RWops *file, Pcm *pcm, char *why, size_t why_size)
{
    SDL_AudioSpec wav;
    Uint8 *data;
    Uint32 bytes;
    if (!SDL_LoadWAV_RW(file, 0, &wav, &data, &bytes))
        return Refuse(SDL_GetError(), why, why_size);
    bool done = Convert(data, bytes, wav.format, wav.channels, wav.freq, pcm, why, why_size);
    SDL_FreeWAV(data);
    return done;
}

static mpg123_ssize_t ReadFile(void *file, void *buffer, size_t bytes)
{
    return static_cast<mpg123_ssize_t>(SDL_RWread(static_cast<SDL_RWops *>(file), buffer, 1, bytes));
}

static off_t SeekFile(void *file, off_t offset, int whence)
{
    return static_cast<off_t>(SDL_RWseek(static_cast<SDL_RWops *>(file), offset, whence));
}

// Every rate, one or two channels, 16-bit: the decoder then never converts.
static bool Mp3Format(mpg123_handle *mh)
{
    const long *rates;
    size_t count;
    mpg123_rates(&rates, &count);
    bool set = mpg123_format_none(mh) == MPG123_OK;
    for (size_t i = 0; set && i < count; i++)
        set = mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
    return set;
}

// The decoded length is capped too, as MP3 frames may follow whatever the
// look before decoding took for the file's end.
static bool ReadMp3(mpg123_handle *mh, SDL_RWops *file, Pcm *pcm, long *rate, char *why, size_t why_size)
{
    int channels, encoding;
    if (mpg123_open_handle(mh, file) != MPG123_OK || mpg123_getformat(mh, rate, &channels, &encoding) != MPG123_OK)
        return Refuse(mpg123_strerror(mh), why, why_size);
    pcm->channels = channels;
    unsigned char buffer[16384];
    for (;;) {
        size_t done = 0;
        int result = mpg123_read(mh, buffer, sizeof buffer, &done);
        const int16_t *samples = reinterpret_cast<const int16_t *>(buffer);
        pcm->samples.insert(pcm->samples.end(), samples, samples + done / 2);
        if (pcm->samples.size() / channels > MAX_FRAMES)
            return TooLong(why, why_size);
        if (result == MPG123_DONE)
            return !pcm->samples.empty() || Refuse("it holds no sound", why, why_size);
        if (result == MPG123_NEW_FORMAT)
            return Refuse("its format changes midway", why, why_size);
        if (result != MPG123_OK)
            return Refuse(mpg123_strerror(mh), why, why_size);
    }
}

static bool DecodeMp3(SDL_RWops *file, Pcm *pcm, char *why, size_t why_size)
{
    int error = MPG123_OK;
    mpg123_handle *mh = mpg123_new(nullptr, &error);
    if (!mh)
        return Refuse(mpg123_plain_strerror(error), why, why_size);
    long rate = MIX_RATE;
    bool done = mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK && Mp3Format(mh) &&
                mpg123_replace_reader_handle(mh, ReadFile, SeekFile, nullptr) == MPG123_OK;
    done = done ? ReadMp3(mh, file, pcm, &rate, why, why_size) : Refuse(mpg123_strerror(mh), why, why_size);
    mpg123_close(mh);
    mpg123_delete(mh);
    if (!done || rate == MIX_RATE)
        return done;
    std::vector<int16_t> decoded;
    decoded.swap(pcm->samples);
    return Convert(decoded.data(), decoded.size() * 2, AUDIO_S16SYS, pcm->channels, static_cast<int>(rate), pcm, why,
                   why_size);
}

// The kind by the first bytes, as the look before decoding told it: a WAV,
// else MP3 frames. The file is closed here.
bool DecodeSound(SDL_RWops *file, Pcm *pcm, char *why, size_t why_size)
{
    unsigned char head[12] = {};
    bool wav = SDL_RWread(file, head, 1, sizeof head) == sizeof head && IsWav(head);
    bool done;
    if (SDL_RWseek(file, 0, RW_SEEK_SET) != 0)
        done = Refuse(SDL_GetError(), why, why_size);
    else if (wav)
        done = DecodeWav(file, pcm, why, why_size);
    else
        done = DecodeMp3(file, pcm, why, why_size);
    SDL_RWclose(file);
    if (!done)
        pcm->samples = std::vector<int16_t>();
    return done;
}
