// Sounds: each handle with mixer channels of its own, one per copy that may
// play at once, and its sound decoded whole on the sound thread. A handle is
// given as soon as the file's own look passes (soundfile.cpp), so that the
// first frame waits for no decoding; a sound started before its decoding
// is done plays once it is, since the thread takes commands in turn.
//
// One thread owns the sound device and makes every SDL audio and mixer call,
// so that the frame loop never waits on a sound server that hangs. It opens
// the device when a sound starts or is about to, closes it after some
// seconds of silence (an open stream keeps the sound server busy), and when
// the device is lost it opens one again while a loop is wanted. Sounds are
// decoded on SDL's dummy driver, which asks no sound server, so that start-up
// never waits on one: the first device is tried once the loads are done,
// to say at once when there is none. Each open
// tries the drivers afresh in their order, so that a sound server that was
// away when an earlier open fell back to another driver is found again.
//
// The two threads share only the mailbox. The frame loop's thread keeps the
// handles and whose turn it is, so every result it gives is known at once;
// the sound thread keeps the device in a Device of its own, which nothing
// else can reach, and answers a question with a Reply that carries the
// result.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>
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
static const uint32_t STALLED_MS = 1000;     // without a buffer mixed: the device is gone
static const uint32_t TRY_AFTER_MS = 50;     // without a command after a load: the loads, queued at once, are done
static const time_t PREPARE_LEAD_S = 10;
// A sound server that hangs (stopped, or its session manager gone) keeps
// SDL's device from closing for good: the end waits this long for the
// thread, and then leaves it and its device to the process's end.
static const uint32_t END_WAIT_MS = 250;

enum CommandKind { LOAD, PLAY, HALT, PREPARE, QUERY_PLAYING, QUERY_OPEN, LOSE, QUIT };

struct Command {
    CommandKind kind;
    int channel; // PLAY: its channel; HALT, QUERY_PLAYING: the first of `count`
    int count;   // LOAD: the copies, which have their channels from now on
    int sound;   // PLAY
    bool loop;   // PLAY; QUERY_PLAYING: loops only
    time_t when; // PREPARE
    std::string path;
    FILE *file = nullptr; // LOAD: the sound file, open at its start; the sound thread's once posted
};

struct Reply {
    int value; // QUERY_*: the answer
};

// The frame loop's side of a handle.
struct Sound {
    int first_channel;
    int copies;
    int next_copy;
};

// The sound thread's side of a mixer channel: what it plays, and whether it
// is a loop that must play again on a new device.
struct Channel {
    int sound;
    bool loop;
};

// Everything the sound thread works with; made before the thread starts and
// then reached from that thread only.
struct Device {
    std::vector<std::string> drivers; // to try, in order, at each open
    bool users_drivers;               // named by the user, not SDL's own order
    bool start_afresh;                // the last open failed or the device was lost
    std::vector<Mix_Chunk *> chunks; // by handle; null where the decoding failed
    std::vector<Channel> channels;
    bool open;     // the mixer is open
    bool decoding; // on SDL's dummy driver, only to decode: nothing is heard
    SDL_AudioDeviceID id;
    std::atomic<uint32_t> mixed_at; // SDL_GetTicks() of the last buffer mixed, set by SDL's audio thread
    uint32_t sounded_at; // last moment something played or was about to
    uint32_t retry_at;
    uint32_t loaded_at; // of the last load
    bool tried;         // a device was tried
    time_t prepare_when;
    bool told_dropped, told_loop; // said once until a device opens
};

// The frame loop's thread only.
static struct {
    SDL_Thread *thread;
    std::vector<Sound> sounds;
    int channels_used;
    time_t prepared;
} caller;

// Between the two threads, under `lock`.
static struct {
    SDL_mutex *lock;
    SDL_cond *wake;     // a command is waiting
    SDL_cond *answered; // `reply` is ready, or the thread ended
    std::deque<Command> queue;
    Reply reply;
    bool replied;
    bool ended; // the thread let go of the device and is about to return
    bool left;  // SndEnd gave up waiting: the thread must touch nothing more
} mailbox;

// ---- the sound thread

static bool DeviceOpen(const Device &d)
{
    return d.open && !d.decoding;
}

static void CloseMixer(Device &d)
{
    // The mixer keeps its hook after closing and calls it as soon as it opens
    // again, when this device may be gone.
    Mix_SetPostMix(nullptr, nullptr);
    while (Mix_QuerySpec(nullptr, nullptr, nullptr))
        Mix_CloseAudio();
    d.open = false;
}

static void CloseDevice(Device &d)
{
    CloseMixer(d);
    d.decoding = false;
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

static bool LoopWanted(const Device &d)
{
    for (const Channel &c : d.channels)
        if (c.loop)
            return true;
    return false;
}

static bool PrepareNear(const Device &d)
{
    time_t now = time(nullptr);
    return d.prepare_when != 0 && now >= d.prepare_when - PREPARE_LEAD_S && now <= d.prepare_when;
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

static void Mixed(void *mixed_at, Uint8 *, int)
{
    static_cast<std::atomic<uint32_t> *>(mixed_at)->store(SDL_GetTicks());
}

// A device whose server went away: SDL says so for most drivers, but its
// PipeWire driver keeps the device playing, and then only the mixing stops.
static bool DeviceGone(Device &d)
{
    if (SDL_GetAudioDeviceStatus(d.id) != SDL_AUDIO_PLAYING)
        return true;
    return SDL_GetTicks() - d.mixed_at.load() >= STALLED_MS;
}

// The format is fixed (no changes allowed), so sounds decoded on one device
// play unchanged on the next.
static int OpenMixer(void)
{
    return Mix_OpenAudioDevice(44100, AUDIO_S16LSB, 2, 512, nullptr, 0);
}

// A driver that opens its default device, tried afresh: after a failed open
// or a lost device each driver is started anew, in order, so that a server
// that was away is found again and a fallback does not keep its place. The
// user's own list is tried to its end; SDL's own order, as SDL tries it,
// only up to the first driver that starts. A device closed after a silence
// opens again on the driver running, which is quicker.
static int OpenDriver(Device &d)
{
    const char *running = SDL_GetCurrentAudioDriver();
    if (!d.start_afresh && running && !d.drivers.empty() && d.drivers[0] == running && OpenMixer() == 0)
        return 0;
    d.start_afresh = true;
    for (const std::string &driver : d.drivers) {
        if (SDL_AudioInit(driver.c_str()) != 0)
            continue;
        if (OpenMixer() == 0) {
            d.start_afresh = false;
            return 0;
        }
        if (!d.users_drivers)
            break;
    }
    return -1;
}

// Opens a device and plays the wanted loops again: 0, or -1 while none can
// be opened.
static int OpenDevice(Device &d)
{
    d.tried = true;
    if (d.decoding) {
        CloseDevice(d);
        d.start_afresh = true;
    }
    if (OpenDriver(d) != 0)
        return -1;
    d.open = true;
    d.id = FindDevice();
    d.sounded_at = SDL_GetTicks();
    d.mixed_at.store(d.sounded_at);
    Mix_SetPostMix(Mixed, &d.mixed_at);
    d.told_dropped = d.told_loop = false;
    Mix_AllocateChannels(static_cast<int>(d.channels.size()));
    for (size_t i = 0; i < d.channels.size(); i++)
        if (d.channels[i].loop && d.chunks[d.channels[i].sound])
            Mix_PlayChannel(static_cast<int>(i), d.chunks[d.channels[i].sound], -1);
    return 0;
}

// Without any device at start-up the sounds are decoded all the same, on
// SDL's dummy driver, so that their handles work once a device comes.
static int StartDecoder(Device &d)
{
    if (SDL_AudioInit("dummy") != 0 || OpenMixer() != 0) {
        CloseDevice(d);
        return -1;
    }
    d.decoding = true;
    d.open = true;
    d.sounded_at = SDL_GetTicks();
    return 0;
}

struct Why {
    char text[256];
};

static Mix_Chunk *Refuse(Why *why, const char *format, const char *detail)
{
    snprintf(why->text, sizeof why->text, format, detail);
    return nullptr;
}

// SDL reads the FILE that the load opened, so that what is decoded is the
// file that was looked at, whatever takes its name later.
static SDL_RWops *SoundStream(FILE *file, Why *why)
{
    SDL_RWops *rw = SDL_RWFromFP(file, SDL_TRUE);
    if (!rw) {
        fclose(file);
        Refuse(why, "%s", SDL_GetError());
    }
    return rw;
}

// Measured before decoding: the file's size, then how long it plays as the
// music decoder reads it from the file's header (a sound whose length it
// cannot tell is decoded as it is).
static bool WithinBudget(SDL_RWops *file, Why *why)
{
    if (SDL_RWsize(file) > SOUND_MAX_FILE_BYTES) {
        snprintf(why->text, sizeof why->text, "the file is larger than %d MiB", SOUND_MAX_FILE_BYTES >> 20);
        return false;
    }
    Mix_Music *music = Mix_LoadMUS_RW(file, 0);
    double seconds = music ? Mix_MusicDuration(music) : 0;
    Mix_FreeMusic(music);
    if (seconds > SOUND_MAX_SECONDS) {
        snprintf(why->text, sizeof why->text, "it plays longer than %d minutes", SOUND_MAX_SECONDS / 60);
        return false;
    }
    if (SDL_RWseek(file, 0, RW_SEEK_SET) != 0) {
        Refuse(why, "%s", SDL_GetError());
        return false;
    }
    return true;
}

static Mix_Chunk *Decode(Device &d, const Command &c, Why *why)
{
    d.loaded_at = SDL_GetTicks();
    if (!d.open && StartDecoder(d) != 0) {
        fclose(c.file);
        return Refuse(why, "no sound device to decode with: %s", SDL_GetError());
    }
    SDL_RWops *file = SoundStream(c.file, why);
    if (!file)
        return nullptr;
    if (!WithinBudget(file, why)) {
        SDL_RWclose(file);
        return nullptr;
    }
    Mix_Chunk *chunk = Mix_LoadWAV_RW(file, 1);
    if (!chunk) {
        // Some decoders refuse a file without saying why.
        const char *error = Mix_GetError();
        return Refuse(why, "%s", *error ? error : "not a sound the decoders know");
    }
    return chunk;
}

// The handle and its channels are the caller's already: a sound that does
// not decode after all stays silent, and is named on stderr as at start-up.
static void Load(Device &d, const Command &c)
{
    Why why;
    Mix_Chunk *chunk = Decode(d, c, &why);
    if (!chunk) {
        char shown[4096];
        NativePath(c.path.c_str(), shown, sizeof shown);
        LogLine("cannot load %s: %s", shown, why.text);
    }
    d.chunks.push_back(chunk);
    d.channels.resize(d.channels.size() + c.count, Channel{static_cast<int>(d.chunks.size()) - 1, false});
    if (d.open)
        Mix_AllocateChannels(static_cast<int>(d.channels.size()));
}

// A sound that cannot be heard now is dropped (a late click would be
// wrong), but a loop waits for a device.
static void Play(Device &d, const Command &c)
{
    if (!DeviceOpen(d) && OpenDevice(d) != 0) {
        d.retry_at = SDL_GetTicks() + RETRY_MS;
        if (c.loop)
            Tell(&d.told_loop, "a looping sound waits for one");
        else
            Tell(&d.told_dropped, "sounds are not heard until one opens");
    }
    d.channels[c.channel] = Channel{c.sound, c.loop};
    if (!DeviceOpen(d) || !d.chunks[c.sound])
        return;
    Mix_HaltChannel(c.channel);
    Mix_PlayChannel(c.channel, d.chunks[c.sound], c.loop ? -1 : 0);
    d.sounded_at = SDL_GetTicks();
}

static void Halt(Device &d, const Command &c)
{
    for (int i = c.channel; i < c.channel + c.count; i++) {
        d.channels[i].loop = false;
        if (DeviceOpen(d))
            Mix_HaltChannel(i);
    }
}

static int Playing(const Device &d, const Command &c)
{
    int playing = 0;
    for (int i = 0; DeviceOpen(d) && i < c.count; i++)
        if (Mix_Playing(c.channel + i) && (!c.loop || d.channels[c.channel + i].loop))
            playing |= 1 << i;
    return playing;
}

// The device is gone (the sound server ended, the card was pulled): what
// played into it was not heard. Loops play again on the next device.
static void Lose(Device &d)
{
    CloseMixer(d);
    d.start_afresh = true;
    d.retry_at = SDL_GetTicks();
}

static Reply Handle(Device &d, const Command &c)
{
    Reply reply = {0};
    switch (c.kind) {
    case LOAD:
        Load(d, c);
        break;
    case PLAY:
        Play(d, c);
        break;
    case HALT:
        Halt(d, c);
        break;
    case PREPARE:
        d.prepare_when = c.when;
        break;
    case QUERY_PLAYING:
        reply.value = Playing(d, c);
        break;
    case QUERY_OPEN:
        reply.value = DeviceOpen(d);
        break;
    case LOSE:
        Lose(d);
        break;
    case QUIT:
        break;
    }
    return reply;
}

// After every command and wake-up: notices a lost device, opens one while
// sound is wanted, and closes it after a silence.
static void Tend(Device &d)
{
    if (DeviceOpen(d) && DeviceGone(d))
        Lose(d);
    uint32_t now = SDL_GetTicks();
    if (!d.tried && d.loaded_at != 0 && now - d.loaded_at >= TRY_AFTER_MS && OpenDevice(d) != 0)
        Tell(&d.told_dropped, "sounds are not heard until one opens");
    bool prepare = PrepareNear(d);
    if (!DeviceOpen(d) && (LoopWanted(d) || prepare) && static_cast<int32_t>(now - d.retry_at) >= 0 &&
        OpenDevice(d) != 0) {
        d.retry_at = now + RETRY_MS;
        if (LoopWanted(d))
            Tell(&d.told_loop, "a looping sound waits for one");
    }
    if (prepare || (DeviceOpen(d) && Mix_Playing(-1) > 0))
        d.sounded_at = now;
    if (d.open && now - d.sounded_at >= CLOSE_AFTER_MS)
        CloseDevice(d);
}

// How long the thread may sleep when no command comes: until a preparation
// (a day at most, so that the milliseconds fit), which SndClockSet brings
// nearer when the wall clock is set meanwhile.
static uint32_t IdleMs(const Device &d)
{
    if (!d.tried && d.loaded_at != 0)
        return TRY_AFTER_MS;
    if (d.open)
        return WATCH_MS;
    if (LoopWanted(d) || PrepareNear(d))
        return RETRY_MS;
    time_t until = d.prepare_when - PREPARE_LEAD_S - time(nullptr);
    if (d.prepare_when != 0 && until > 0)
        return static_cast<uint32_t>(until < 86400 ? until : 86400) * 1000;
    return SDL_MUTEX_MAXWAIT;
}

// 1 with a command, 0 without, -1 once the thread has been left.
static int NextCommand(const Device &d, Command *c)
{
    uint32_t ms = IdleMs(d);
    SDL_LockMutex(mailbox.lock);
    if (mailbox.left) {
        SDL_UnlockMutex(mailbox.lock);
        return -1;
    }
    if (mailbox.queue.empty()) {
        if (ms == SDL_MUTEX_MAXWAIT)
            SDL_CondWait(mailbox.wake, mailbox.lock);
        else
            SDL_CondWaitTimeout(mailbox.wake, mailbox.lock, ms);
    }
    int got = !mailbox.queue.empty();
    if (got) {
        *c = mailbox.queue.front();
        mailbox.queue.pop_front();
    }
    SDL_UnlockMutex(mailbox.lock);
    return got;
}

static bool Answers(CommandKind kind)
{
    return kind == QUERY_PLAYING || kind == QUERY_OPEN || kind == LOSE;
}

// A thread that was left returns at once: the device it could not close, and
// everything else it holds, go with the process.
static int RunSoundThread(void *data)
{
    Device &d = *static_cast<Device *>(data);
    for (;;) {
        Command c;
        int got = NextCommand(d, &c);
        if (got < 0)
            return 0;
        if (got) {
            if (c.kind == QUIT)
                break;
            Reply reply = Handle(d, c);
            if (Answers(c.kind)) {
                SDL_LockMutex(mailbox.lock);
                mailbox.reply = reply;
                mailbox.replied = true;
                SDL_CondSignal(mailbox.answered);
                SDL_UnlockMutex(mailbox.lock);
            }
        }
        Tend(d);
    }
    CloseDevice(d);
    for (Mix_Chunk *chunk : d.chunks)
        Mix_FreeChunk(chunk);
    Mix_Quit();
    delete &d;
    SDL_LockMutex(mailbox.lock);
    mailbox.ended = true;
    SDL_CondSignal(mailbox.answered);
    SDL_UnlockMutex(mailbox.lock);
    return 0;
}

// ---- the frame loop's side

static void Post(const Command &c)
{
    SDL_LockMutex(mailbox.lock);
    mailbox.queue.push_back(c);
    SDL_CondSignal(mailbox.wake);
    SDL_UnlockMutex(mailbox.lock);
}

// Waits for the thread's answer; only start-up and the tests ask.
static Reply Ask(const Command &c)
{
    SDL_LockMutex(mailbox.lock);
    mailbox.replied = false;
    mailbox.queue.push_back(c);
    SDL_CondSignal(mailbox.wake);
    while (!mailbox.replied)
        SDL_CondWait(mailbox.answered, mailbox.lock);
    Reply reply = mailbox.reply;
    SDL_UnlockMutex(mailbox.lock);
    return reply;
}

// The drivers the user named in SDL_AUDIODRIVER, else every driver SDL
// tries by itself (the sound servers first), in SDL's order.
static std::vector<std::string> DriverOrder(void)
{
    std::vector<std::string> drivers;
    const char *named = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    if (named && *named) {
        std::string list = named;
        for (size_t at = 0; at <= list.size();) {
            size_t end = list.find(',', at);
            end = end == std::string::npos ? list.size() : end;
            if (end > at)
                drivers.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return drivers;
    }
    for (int i = 0; i < SDL_GetNumAudioDrivers(); i++) {
        const char *driver = SDL_GetAudioDriver(i);
        if (strcmp(driver, "dummy") != 0 && strcmp(driver, "disk") != 0)
            drivers.push_back(driver);
    }
    return drivers;
}

// Audio is started here, on this thread, and stays started until SndEnd:
// the mixer then never starts it itself with the hints' driver, and the
// sound thread switches drivers by name without touching a hint. It starts
// on the dummy driver, as a sound server that hangs would hang the start.
static int StartAudio(void)
{
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    int started = SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    return started;
}

// What a desktop's volume mixer shows for the clock's sound. Set before
// audio starts (the sound servers take the names when SDL connects), and at
// normal priority, so that a user's own SDL_APP_NAME and the like in the
// environment win.
static void NameSoundStream(void)
{
    SDL_SetHint(SDL_HINT_APP_NAME, DISPLAY_NAME);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, DISPLAY_NAME);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, DISPLAY_NAME);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, STREAM_ROLE);
    SysNameSoundStream();
}

void SndInit(void)
{
    SysQuietSoundLibrary();
    NameSoundStream();
    Device *device = new Device();
    device->drivers = DriverOrder();
    const char *named = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    device->users_drivers = named && *named;
    if (mailbox.left) {
        LogLine("cannot start the sound: the last sound device never closed");
        delete device;
        return;
    }
    mailbox.lock = SDL_CreateMutex();
    mailbox.wake = SDL_CreateCond();
    mailbox.answered = SDL_CreateCond();
    if (mailbox.lock && mailbox.wake && mailbox.answered && StartAudio() == 0)
        caller.thread = SDL_CreateThread(RunSoundThread, "sound", device);
    if (!caller.thread) {
        LogLine("cannot start the sound: %s", SDL_GetError());
        delete device;
    }
}

// 1 when the thread ended within END_WAIT_MS, or there was none.
static bool ThreadEnded(void)
{
    uint32_t start = SDL_GetTicks();
    SDL_LockMutex(mailbox.lock);
    mailbox.queue.push_back(Command{QUIT, 0, 0, 0, false, 0, ""});
    SDL_CondSignal(mailbox.wake);
    for (uint32_t waited = 0; !mailbox.ended && waited < END_WAIT_MS; waited = SDL_GetTicks() - start)
        SDL_CondWaitTimeout(mailbox.answered, mailbox.lock, END_WAIT_MS - waited);
    mailbox.left = !mailbox.ended;
    bool ended = mailbox.ended;
    SDL_UnlockMutex(mailbox.lock);
    return ended;
}

// A thread that does not end in time is left as it is, with the mailbox it
// may still lock and SDL's audio, whose end would wait on the same device:
// -1 then, and SDL must not be ended either.
int SndEnd(void)
{
    if (caller.thread && !ThreadEnded()) {
        SDL_DetachThread(caller.thread);
        caller.thread = nullptr;
        return -1;
    }
    if (caller.thread)
        SDL_WaitThread(caller.thread, nullptr);
    if (SDL_WasInit(SDL_INIT_AUDIO))
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_DestroyCond(mailbox.answered);
    SDL_DestroyCond(mailbox.wake);
    SDL_DestroyMutex(mailbox.lock);
    mailbox.lock = nullptr;
    mailbox.wake = mailbox.answered = nullptr;
    mailbox.queue.clear();
    mailbox.ended = false;
    caller.thread = nullptr;
    caller.sounds.clear();
    caller.channels_used = 0;
    caller.prepared = 0;
    return 0;
}

// Without a sound thread nothing loads: every sound is then -1, silent.
// `joined` matters only for sounds that are streamed, and none is.
int LoadSoundFile(const char *path, int buffers, int)
{
    if (!path)
        return LoadFailed("no file named");
    if (!caller.thread)
        return LoadFailed("no sound thread");
    FILE *file = OpenSoundFile(path);
    if (!file)
        return -1;
    int copies = buffers < 1 ? 1 : buffers > MAX_BUFFERS ? MAX_BUFFERS : buffers;
    Post(Command{LOAD, 0, copies, 0, false, 0, path, file});
    caller.sounds.push_back(Sound{caller.channels_used, copies, 0});
    caller.channels_used += copies;
    return static_cast<int>(caller.sounds.size()) - 1;
}

static Sound *FindSound(int sound)
{
    if (sound < 0 || static_cast<size_t>(sound) >= caller.sounds.size())
        return nullptr;
    return &caller.sounds[sound];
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
    if (!caller.thread)
        return -1;
    if (when != caller.prepared)
        Post(Command{PREPARE, 0, 0, 0, false, when, ""});
    caller.prepared = when;
    return 0;
}

void SndClockSet(void)
{
    if (caller.thread)
        Post(Command{PREPARE, 0, 0, 0, false, caller.prepared, ""});
}

int SndPrepared(void)
{
    return caller.prepared != 0;
}

time_t TestPreparedSound(void)
{
    return caller.prepared;
}

int TestSoundPlaying(int sound)
{
    Sound *s = FindSound(sound);
    return s ? Ask(Command{QUERY_PLAYING, s->first_channel, s->copies, sound, false, 0, ""}).value : 0;
}

int TestSoundLooping(int sound)
{
    Sound *s = FindSound(sound);
    return s ? Ask(Command{QUERY_PLAYING, s->first_channel, s->copies, sound, true, 0, ""}).value : 0;
}

int TestSoundDeviceOpen(void)
{
    return caller.thread ? Ask(Command{QUERY_OPEN, 0, 0, 0, false, 0, ""}).value : 0;
}

void TestLoseSoundDevice(void)
{
    if (caller.thread)
        Ask(Command{LOSE, 0, 0, 0, false, 0, ""});
}
