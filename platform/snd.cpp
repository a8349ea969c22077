// Sounds: decoded whole at load, each handle with mixer channels of its own,
// one per copy that may play at once.
//
// One thread owns the sound device and makes every SDL audio and mixer call,
// so that the frame loop never waits on a sound server that hangs. It opens
// the device when a sound starts or is about to, closes it after some
// seconds of silence (an open stream keeps the sound server busy), and when
// the device is lost it opens the default one again while a loop is wanted.
// The handles and whose turn it is stay with the caller, so every result is
// known at once; the thread takes the commands in the order they were given.
#include <stdio.h>
#include <time.h>

#include <deque>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

static const int MAX_BUFFERS = 10;
static const uint32_t CLOSE_AFTER_MS = 5000; // of silence
static const uint32_t WATCH_MS = 250;        // how often an open device is checked
static const uint32_t RETRY_MS = 500;        // between opens while none works
static const time_t PREPARE_LEAD_S = 10;

enum CommandKind { LOAD, PLAY, HALT, PREPARE, QUERY_PLAYING, QUERY_OPEN, LOSE, QUIT };

struct Command {
    CommandKind kind;
    int channel; // PLAY: its channel; HALT, QUERY_PLAYING: the first of `count`
    int count;   // LOAD: the copies
    int sound;   // PLAY
    bool loop;   // PLAY; QUERY_PLAYING: loops only
    time_t when; // PREPARE
    std::string path;
};

// The caller's side of a handle.
struct Sound {
    int first_channel;
    int copies;
    int next_copy;
};

// The thread's side of a mixer channel: what it plays, and whether it is a
// loop that must play again on a new device.
struct Channel {
    int sound;
    bool loop;
};

struct SndState {
    // the caller's thread
    std::vector<Sound> sounds;
    int channels_used;
    time_t prepared;
    // shared, under `lock`
    SDL_Thread *thread;
    SDL_mutex *lock;
    SDL_cond *wake;     // a command is waiting
    SDL_cond *answered; // `reply` is ready
    std::deque<Command> queue;
    int reply;
    bool replied;
    // the sound thread
    std::vector<Mix_Chunk *> chunks;
    std::vector<Channel> channels;
    bool open;     // the mixer is open
    bool decoding; // on SDL's dummy driver, only to decode: nothing is heard
    SDL_AudioDeviceID device;
    uint32_t sounded_at; // last moment something played or was about to
    uint32_t retry_at;
    time_t prepare_when;
    bool told_dropped, told_loop; // said once until a device opens
};

static SndState snd;

// ---- the sound thread

static bool DeviceOpen(void)
{
    return snd.open && !snd.decoding;
}

static void CloseMixer(void)
{
    while (Mix_QuerySpec(nullptr, nullptr, nullptr))
        Mix_CloseAudio();
    snd.open = false;
}

// Quitting the audio part of SDL also lets go of its events, so only once.
static void QuitAudio(void)
{
    if (SDL_WasInit(SDL_INIT_AUDIO))
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Closes the mixer and leaves the dummy driver for the default one.
static void CloseDevice(void)
{
    CloseMixer();
    if (snd.decoding) {
        QuitAudio();
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    }
    snd.decoding = false;
    // The device's buffers and what decoding left were freed in this
    // thread's own memory pool, which keeps its pages otherwise.
    SysReturnFreeMemory();
}

static void Tell(bool *told, const char *what)
{
    if (!*told)
        LogLine("no sound device (%s): %s", SDL_GetError(), what);
    *told = true;
}

static bool LoopWanted(void)
{
    for (const Channel &c : snd.channels)
        if (c.loop)
            return true;
    return false;
}

static bool PrepareNear(void)
{
    time_t now = time(nullptr);
    return snd.prepare_when != 0 && now >= snd.prepare_when - PREPARE_LEAD_S && now <= snd.prepare_when;
}

// The mixer does not tell which device it opened; being the only one open,
// it is the one that plays. SDL numbers opened devices from 2 to 16.
static SDL_AudioDeviceID FindDevice(void)
{
    for (SDL_AudioDeviceID id = 2; id <= 16; id++)
        if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING)
            return id;
    return 0;
}

// The format is fixed (no changes allowed), so sounds decoded on one device
// play unchanged on the next.
static int OpenMixer(void)
{
    return Mix_OpenAudioDevice(44100, AUDIO_S16LSB, 2, 512, nullptr, 0);
}

// Opens the default device and plays the wanted loops again: 0, or -1
// while none can be opened. The driver stays initialised between tries, so
// a sound server that comes back is found again.
static int OpenDevice(void)
{
    if (snd.decoding)
        CloseDevice();
    if (OpenMixer() != 0)
        return -1;
    snd.open = true;
    snd.device = FindDevice();
    snd.sounded_at = SDL_GetTicks();
    snd.told_dropped = snd.told_loop = false;
    Mix_AllocateChannels(static_cast<int>(snd.channels.size()));
    for (size_t i = 0; i < snd.channels.size(); i++)
        if (snd.channels[i].loop)
            Mix_PlayChannel(static_cast<int>(i), snd.chunks[snd.channels[i].sound], -1);
    return 0;
}

// Without any device at start-up the sounds are decoded all the same, on
// SDL's dummy driver, so that their handles work once a device comes.
static int StartDecoder(void)
{
    QuitAudio();
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    snd.decoding = true;
    if (OpenMixer() != 0) {
        CloseDevice();
        return -1;
    }
    snd.open = true;
    snd.sounded_at = SDL_GetTicks();
    return 0;
}

// SDL reads the FILE that OpenRegularFile opened, so that a pipe or a device
// in the file's place is refused before the decoder would wait on it.
static SDL_RWops *OpenSoundFile(const char *path)
{
    FILE *file = OpenRegularFile(path, "rb");
    if (!file) {
        LoadFailed("%s", SysOpenError());
        return nullptr;
    }
    SDL_RWops *rw = SDL_RWFromFP(file, SDL_TRUE);
    if (!rw) {
        fclose(file);
        LoadFailed("%s", SDL_GetError());
    }
    return rw;
}

static int Load(const Command &c)
{
    if (!snd.open && OpenDevice() != 0) {
        Tell(&snd.told_dropped, "sounds are not heard until one opens");
        if (StartDecoder() != 0)
            return LoadFailed("no sound device to decode with: %s", SDL_GetError());
    }
    SDL_RWops *file = OpenSoundFile(c.path.c_str());
    if (!file)
        return -1;
    Mix_Chunk *chunk = Mix_LoadWAV_RW(file, 1);
    if (!chunk) {
        // Some decoders refuse a file without saying why.
        const char *why = Mix_GetError();
        return LoadFailed("%s", *why ? why : "not a sound the decoders know");
    }
    int channels = static_cast<int>(snd.channels.size()) + c.count;
    if (Mix_AllocateChannels(channels) != channels) {
        Mix_FreeChunk(chunk);
        Mix_AllocateChannels(static_cast<int>(snd.channels.size()));
        return LoadFailed("no mixer channel left");
    }
    snd.chunks.push_back(chunk);
    snd.channels.resize(channels, Channel{static_cast<int>(snd.chunks.size()) - 1, false});
    return static_cast<int>(snd.chunks.size()) - 1;
}

// A sound that cannot be heard now is dropped (a late click would be
// wrong), but a loop waits for a device.
static void Play(const Command &c)
{
    if (!DeviceOpen() && OpenDevice() != 0) {
        snd.retry_at = SDL_GetTicks() + RETRY_MS;
        if (c.loop)
            Tell(&snd.told_loop, "a looping sound waits for one");
        else
            Tell(&snd.told_dropped, "sounds are not heard until one opens");
    }
    snd.channels[c.channel] = Channel{c.sound, c.loop};
    if (!DeviceOpen())
        return;
    Mix_HaltChannel(c.channel);
    Mix_PlayChannel(c.channel, snd.chunks[c.sound], c.loop ? -1 : 0);
    snd.sounded_at = SDL_GetTicks();
}

static void Halt(const Command &c)
{
    for (int i = c.channel; i < c.channel + c.count; i++) {
        snd.channels[i].loop = false;
        if (DeviceOpen())
            Mix_HaltChannel(i);
    }
}

static int Playing(const Command &c)
{
    int playing = 0;
    for (int i = 0; DeviceOpen() && i < c.count; i++)
        if (Mix_Playing(c.channel + i) && (!c.loop || snd.channels[c.channel + i].loop))
            playing |= 1 << i;
    return playing;
}

// The device is gone (the sound server ended, the card was pulled): what
// played into it was not heard. Loops play again on the next device.
static void Lose(void)
{
    CloseMixer();
    snd.retry_at = SDL_GetTicks();
}

static int Handle(const Command &c)
{
    switch (c.kind) {
    case LOAD:
        return Load(c);
    case PLAY:
        Play(c);
        break;
    case HALT:
        Halt(c);
        break;
    case PREPARE:
        snd.prepare_when = c.when;
        break;
    case QUERY_PLAYING:
        return Playing(c);
    case QUERY_OPEN:
        return DeviceOpen();
    case LOSE:
        Lose();
        break;
    case QUIT:
        break;
    }
    return 0;
}

// After every command and wake-up: notices a lost device, opens one while
// sound is wanted, and closes it after a silence.
static void Tend(void)
{
    if (DeviceOpen() && SDL_GetAudioDeviceStatus(snd.device) != SDL_AUDIO_PLAYING)
        Lose();
    uint32_t now = SDL_GetTicks();
    bool prepare = PrepareNear();
    if (!DeviceOpen() && (LoopWanted() || prepare) && static_cast<int32_t>(now - snd.retry_at) >= 0 &&
        OpenDevice() != 0) {
        snd.retry_at = now + RETRY_MS;
        if (LoopWanted())
            Tell(&snd.told_loop, "a looping sound waits for one");
    }
    if (prepare || (DeviceOpen() && Mix_Playing(-1) > 0))
        snd.sounded_at = now;
    if (snd.open && now - snd.sounded_at >= CLOSE_AFTER_MS)
        CloseDevice();
}

// How long the thread may sleep when no command comes; an hour at most
// before a preparation, as the wall clock may be set meanwhile.
static uint32_t IdleMs(void)
{
    if (snd.open)
        return WATCH_MS;
    if (LoopWanted() || PrepareNear())
        return RETRY_MS;
    time_t until = snd.prepare_when - PREPARE_LEAD_S - time(nullptr);
    if (snd.prepare_when != 0 && until > 0)
        return static_cast<uint32_t>(until < 3600 ? until : 3600) * 1000;
    return SDL_MUTEX_MAXWAIT;
}

static bool NextCommand(Command *c)
{
    SDL_LockMutex(snd.lock);
    if (snd.queue.empty()) {
        uint32_t ms = IdleMs();
        if (ms == SDL_MUTEX_MAXWAIT)
            SDL_CondWait(snd.wake, snd.lock);
        else
            SDL_CondWaitTimeout(snd.wake, snd.lock, ms);
    }
    bool got = !snd.queue.empty();
    if (got) {
        *c = snd.queue.front();
        snd.queue.pop_front();
    }
    SDL_UnlockMutex(snd.lock);
    return got;
}

static bool Answers(CommandKind kind)
{
    return kind == LOAD || kind == QUERY_PLAYING || kind == QUERY_OPEN || kind == LOSE;
}

static int RunSoundThread(void *)
{
    for (;;) {
        Command c;
        if (NextCommand(&c)) {
            if (c.kind == QUIT)
                break;
            int reply = Handle(c);
            if (Answers(c.kind)) {
                SDL_LockMutex(snd.lock);
                snd.reply = reply;
                snd.replied = true;
                SDL_CondSignal(snd.answered);
                SDL_UnlockMutex(snd.lock);
            }
        }
        Tend();
    }
    CloseDevice();
    for (Mix_Chunk *chunk : snd.chunks)
        Mix_FreeChunk(chunk);
    Mix_Quit();
    QuitAudio();
    return 0;
}

// ---- the caller's side

static void Post(const Command &c)
{
    SDL_LockMutex(snd.lock);
    snd.queue.push_back(c);
    SDL_CondSignal(snd.wake);
    SDL_UnlockMutex(snd.lock);
}

// Waits for the thread's answer; only start-up and the tests ask.
static int Ask(const Command &c)
{
    SDL_LockMutex(snd.lock);
    snd.replied = false;
    snd.queue.push_back(c);
    SDL_CondSignal(snd.wake);
    while (!snd.replied)
        SDL_CondWait(snd.answered, snd.lock);
    int reply = snd.reply;
    SDL_UnlockMutex(snd.lock);
    return reply;
}

void SndInit(void)
{
    SysQuietSoundLibrary();
    snd.lock = SDL_CreateMutex();
    snd.wake = SDL_CreateCond();
    snd.answered = SDL_CreateCond();
    if (snd.lock && snd.wake && snd.answered)
        snd.thread = SDL_CreateThread(RunSoundThread, "sound", nullptr);
    if (!snd.thread)
        LogLine("cannot start the sound: %s", SDL_GetError());
}

void SndEnd(void)
{
    if (snd.thread) {
        Post(Command{QUIT, 0, 0, 0, false, 0, ""});
        SDL_WaitThread(snd.thread, nullptr);
    }
    SDL_DestroyCond(snd.answered);
    SDL_DestroyCond(snd.wake);
    SDL_DestroyMutex(snd.lock);
    snd = SndState();
}

// Without a sound thread nothing loads: every sound is then -1, silent.
// `joined` matters only for sounds that are streamed, and none is. The
// thread records why a load failed while this one waits for its answer.
int LoadSoundFile(const char *path, int buffers, int)
{
    if (!path)
        return LoadFailed("no file named");
    if (!snd.thread)
        return LoadFailed("no sound thread");
    int copies = buffers < 1 ? 1 : buffers > MAX_BUFFERS ? MAX_BUFFERS : buffers;
    if (Ask(Command{LOAD, 0, copies, 0, false, 0, path}) < 0)
        return -1;
    snd.sounds.push_back(Sound{snd.channels_used, copies, 0});
    snd.channels_used += copies;
    return static_cast<int>(snd.sounds.size()) - 1;
}

static Sound *FindSound(int sound)
{
    if (sound < 0 || static_cast<size_t>(sound) >= snd.sounds.size())
        return nullptr;
    return &snd.sounds[sound];
}

// Every start plays from the beginning, on the handle's next copy in turn;
// a copy still playing is cut off.
int StartSound(int sound, int play_type, int)
{
    Sound *s = FindSound(sound);
    if (!s || (play_type != PLAY_ONCE && play_type != PLAY_LOOP))
        return -1;
    int copy = s->next_copy;
    s->next_copy = (copy + 1) % s->copies;
    Post(Command{PLAY, s->first_channel + copy, 1, sound, play_type == PLAY_LOOP, 0, ""});
    return 0;
}

int HaltSound(int sound)
{
    Sound *s = FindSound(sound);
    if (!s)
        return -1;
    Post(Command{HALT, s->first_channel, s->copies, sound, false, 0, ""});
    return 0;
}

int PrepareSound(time_t when)
{
    if (!snd.thread)
        return -1;
    if (when != snd.prepared)
        Post(Command{PREPARE, 0, 0, 0, false, when, ""});
    snd.prepared = when;
    return 0;
}

time_t TestPreparedSound(void)
{
    return snd.prepared;
}

int TestSoundPlaying(int sound)
{
    Sound *s = FindSound(sound);
    return s ? Ask(Command{QUERY_PLAYING, s->first_channel, s->copies, sound, false, 0, ""}) : 0;
}

int TestSoundLooping(int sound)
{
    Sound *s = FindSound(sound);
    return s ? Ask(Command{QUERY_PLAYING, s->first_channel, s->copies, sound, true, 0, ""}) : 0;
}

int TestSoundDeviceOpen(void)
{
    return snd.thread ? Ask(Command{QUERY_OPEN, 0, 0, 0, false, 0, ""}) : 0;
}

void TestLoseSoundDevice(void)
{
    if (snd.thread)
        Ask(Command{LOSE, 0, 0, 0, false, 0, ""});
}
