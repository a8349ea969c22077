// Sounds: each handle with mixer voices of its own, one per copy that may
// play at once, and its sound decoded whole on the sound thread. A handle is
// given as soon as the file's own look passes (soundfile.cpp), so that the
// first frame waits for no decoding; a sound started before its decoding
// is done plays once it is, since the thread takes commands in turn.
//
// One thread owns the sound device and makes every SDL audio and mixer call,
// so that the frame loop never waits on a sound server that hangs. It opens
// the device when a sound starts or is about to, closes it after some
// seconds of silence (an open stream keeps the sound server busy), and when
// the device is lost it opens one again while a loop is wanted. Decoding
// needs no device, so that start-up never waits on a sound server: the
// first device is tried once the loads are done, to say at once when there
// is none. Each open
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

#include <memory>

#include <SDL.h>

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

// The sound thread's side of a mixer voice: what it plays, and whether it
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
    std::vector<std::unique_ptr<Pcm>> sounds; // by handle; null where the decoding failed
    std::vector<Channel> channels;
    Mixer *mixer;        // null while no device is open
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
    return d.mixer != nullptr;
}

static void CloseDevice(Device &d)
{
    if (d.mixer)
        MixerClose(d.mixer);
    d.mixer = nullptr;
    // The device's buffers were freed in this thread's own memory pool,
    // which keeps its pages otherwise.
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

// A driver that opens its default device, tried afresh: after a failed open
// or a lost device each driver is started anew, in order, so that a server
// that was away is found again and a fallback does not keep its place. The
// user's own list is tried to its end; SDL's own order, as SDL tries it,
// only up to the first driver that starts. A device closed after a silence
// opens again on the driver running, which is quicker.
static int OpenDriver(Device &d)
{
    const char *running = SDL_GetCurrentAudioDriver();
    int voices = static_cast<int>(d.channels.size());
    if (!d.start_afresh && running && !d.drivers.empty() && d.drivers[0] == running &&
        (d.mixer = MixerOpen(voices)) != nullptr)
        return 0;
    d.start_afresh = true;
    for (const std::string &driver : d.drivers) {
        if (SDL_AudioInit(driver.c_str()) != 0)
            continue;
        if ((d.mixer = MixerOpen(voices)) != nullptr) {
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
    if (OpenDriver(d) != 0)
        return -1;
    d.sounded_at = SDL_GetTicks();
    d.told_dropped = d.told_loop = false;
    for (size_t i = 0; i < d.channels.size(); i++)
        if (d.channels[i].loop && d.sounds[d.channels[i].sound])
            MixerPlay(d.mixer, static_cast<int>(i), d.sounds[d.channels[i].sound].get(), true);
    return 0;
}

// The handle and its channels are the caller's already: a sound that does
// not decode after all stays silent, and is named on stderr as at start-up.
static void Load(Device &d, const Command &c)
{
    d.loaded_at = SDL_GetTicks();
    std::unique_ptr<Pcm> pcm(new Pcm());
    char why[256];
    // SDL reads the FILE that the load opened, so that what is decoded is
    // the file that was looked at, whatever takes its name later.
    SDL_RWops *file = SDL_RWFromFP(c.file, SDL_TRUE);
    if (!file)
        fclose(c.file);
    if (!file || !DecodeSound(file, pcm.get(), why, sizeof why)) {
        char shown[4096];
        NativePath(c.path.c_str(), shown, sizeof shown);
        LogLine("cannot load %s: %s", shown, file ? why : SDL_GetError());
        pcm.reset();
    }
    d.sounds.push_back(std::move(pcm));
    d.channels.resize(d.channels.size() + c.count, Channel{static_cast<int>(d.sounds.size()) - 1, false});
    if (d.mixer)
        MixerSetVoices(d.mixer, static_cast<int>(d.channels.size()));
    SysReturnFreeMemory();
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
    if (!DeviceOpen(d) || !d.sounds[c.sound])
        return;
    MixerPlay(d.mixer, c.channel, d.sounds[c.sound].get(), c.loop);
    d.sounded_at = SDL_GetTicks();
}

static void Halt(Device &d, const Command &c)
{
    for (int i = c.channel; i < c.channel + c.count; i++) {
        d.channels[i].loop = false;
        if (DeviceOpen(d))
            MixerHalt(d.mixer, i);
    }
}

static int Playing(const Device &d, const Command &c)
{
    int playing = 0;
    for (int i = 0; DeviceOpen(d) && i < c.count; i++)
        if (MixerPlaying(d.mixer, c.channel + i) && (!c.loop || d.channels[c.channel + i].loop))
            playing |= 1 << i;
    return playing;
}

// The device is gone (the sound server ended, the card was pulled): what
// played into it was not heard. Loops play again on the next device.
static void Lose(Device &d)
{
    CloseDevice(d);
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
    if (DeviceOpen(d) && MixerGone(d.mixer, STALLED_MS))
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
    if (prepare || (DeviceOpen(d) && MixerAnyPlaying(d.mixer)))
        d.sounded_at = now;
    if (DeviceOpen(d) && now - d.sounded_at >= CLOSE_AFTER_MS)
        CloseDevice(d);
}

// How long the thread may sleep when no command comes: until a preparation
// (a day at most, so that the milliseconds fit), which SndClockSet brings
// nearer when the wall clock is set meanwhile.
static uint32_t IdleMs(const Device &d)
{
    if (!d.tried && d.loaded_at != 0)
        return TRY_AFTER_MS;
    if (DeviceOpen(d))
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

// Audio is started here, on this thread, and stays started until SndEnd;
// the sound thread switches drivers by name without touching a hint. It
// starts on the dummy driver, as a sound server that hangs would hang the
// start.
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
