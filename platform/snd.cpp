// Sounds: decoded whole at load, each handle with mixer channels of its own,
// one per copy that may play at once.
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

static const int MAX_BUFFERS = 10;

struct Sound {
    Mix_Chunk *chunk;
    int first_channel;
    int copies;
    int next_copy;
    unsigned looping; // bit i: copy i was last started as a loop
};

static int audio_open;
static int channels_used;
static std::vector<Sound> sounds;

void SndInit(void)
{
    Mix_Init(MIX_INIT_MP3);
    // 512 frames (12 ms) of buffer: the alarm is heard within a frame or two
    // of its minute, and a held key's ticks keep their pace.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 512) != 0) {
        LogMessage("no sound device (%s): running silent", SDL_GetError());
        return;
    }
    Mix_AllocateChannels(0);
    audio_open = 1;
}

void SndEnd(void)
{
    if (audio_open) {
        Mix_HaltChannel(-1);
        for (Sound &s : sounds)
            Mix_FreeChunk(s.chunk);
        Mix_CloseAudio();
    }
    sounds.clear();
    channels_used = 0;
    audio_open = 0;
    Mix_Quit();
}

// Without a sound device nothing loads: every sound is then -1, silent.
// `joined` matters only for sounds that are streamed, and none is.
int LoadSoundFile(const char *path, int buffers, int)
{
    if (!audio_open || !path)
        return LoadFailed("no sound device");
    int copies = buffers < 1 ? 1 : buffers > MAX_BUFFERS ? MAX_BUFFERS : buffers;
    SDL_RWops *file = SysOpenRegularRW(path);
    if (!file)
        return LoadFailed("%s", SysOpenError());
    Mix_Chunk *chunk = Mix_LoadWAV_RW(file, 1);
    if (!chunk)
        return LoadFailed("%s", Mix_GetError());
    if (Mix_AllocateChannels(channels_used + copies) != channels_used + copies) {
        Mix_FreeChunk(chunk);
        Mix_AllocateChannels(channels_used);
        return LoadFailed("no mixer channel left");
    }
    sounds.push_back(Sound{chunk, channels_used, copies, 0, 0});
    channels_used += copies;
    return static_cast<int>(sounds.size()) - 1;
}

static Sound *FindSound(int sound)
{
    if (sound < 0 || static_cast<size_t>(sound) >= sounds.size())
        return nullptr;
    return &sounds[sound];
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
    int channel = s->first_channel + copy;
    Mix_HaltChannel(channel);
    int loop = play_type == PLAY_LOOP;
    s->looping = (s->looping & ~(1u << copy)) | (loop ? 1u << copy : 0);
    return Mix_PlayChannel(channel, s->chunk, loop ? -1 : 0) == channel ? 0 : -1;
}

int HaltSound(int sound)
{
    Sound *s = FindSound(sound);
    if (!s)
        return -1;
    for (int i = 0; i < s->copies; i++)
        Mix_HaltChannel(s->first_channel + i);
    s->looping = 0;
    return 0;
}

int TestSoundPlaying(int sound)
{
    Sound *s = FindSound(sound);
    int playing = 0;
    for (int i = 0; s && i < s->copies; i++)
        if (Mix_Playing(s->first_channel + i))
            playing |= 1 << i;
    return playing;
}

int TestSoundLooping(int sound)
{
    Sound *s = FindSound(sound);
    return s ? TestSoundPlaying(sound) & static_cast<int>(s->looping) : 0;
}
