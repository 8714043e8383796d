// A C program that plays a tone as a game plays its effects, built with
// Emscripten (build-fixtures.sh): half a second of 441 Hz at 44.1 kHz, loud
// 0.8, through OpenAL (a mono source off to the listener's right, gain 0.5)
// or SDL's audio callback. It prints what it gets at each step, and
// "stopped" once the sound has played out.
#include <emscripten.h>
#include <math.h>
#include <stdio.h>

#define RATE 44100
#define FRAMES (RATE / 2)
#define PI 3.14159265358979

static float tone(int i) {
    return (float)(0.8 * sin(2 * PI * 441.0 * i / RATE));
}

#ifdef TONE_SDL
#include <SDL/SDL.h>

static int played;

// SDL asks for float samples here (AUDIO_F32) and plays what is written.
static void fill(void* user, Uint8* stream, int bytes) {
    (void)user;
    float* out = (float*)stream;
    for (int i = 0; i < bytes / (int)sizeof(float); i++, played++)
        out[i] = played < FRAMES ? tone(played) * 0.5f : 0;
}

static void step(void) {
    if (played >= FRAMES + RATE / 4) {
        SDL_CloseAudio();
        printf("stopped\n");
        emscripten_cancel_main_loop();
    }
}

int main(void) {
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        printf("no audio: %s\n", SDL_GetError());
        return 1;
    }
    SDL_AudioSpec want = {0}, got;
    want.freq = RATE;
    want.format = AUDIO_F32;
    want.channels = 1;
    want.samples = 1024;
    want.callback = fill;
    if (SDL_OpenAudio(&want, &got) != 0) {
        printf("no device: %s\n", SDL_GetError());
        return 1;
    }
    printf("device %d Hz %d channels\n", got.freq, got.channels);
    SDL_PauseAudio(0);
    emscripten_set_main_loop(step, 0, 0);
    return 0;
}

#else
#include <AL/al.h>
#include <AL/alc.h>

static ALuint source;

static void step(void) {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
        printf("stopped\n");
        emscripten_cancel_main_loop();
    }
}

int main(void) {
    ALCdevice* device = alcOpenDevice(NULL);
    if (!device) {
        printf("no device\n");
        return 1;
    }
    ALCcontext* context = alcCreateContext(device, NULL);
    if (!context || !alcMakeContextCurrent(context)) {
        printf("no context\n");
        return 1;
    }
    printf("device %s\n", alcGetString(device, ALC_DEVICE_SPECIFIER));
    static short samples[FRAMES];
    for (int i = 0; i < FRAMES; i++)
        samples[i] = (short)lrintf(tone(i) * 32767);
    ALuint buffer;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples, sizeof samples, RATE);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, (ALint)buffer);
    alSourcef(source, AL_GAIN, 0.5f);
    alSource3f(source, AL_POSITION, 1, 0, 0);
    alSourcePlay(source);
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    printf("playing %d, error %d\n", state == AL_PLAYING, alGetError());
    emscripten_set_main_loop(step, 0, 0);
    return 0;
}
#endif
