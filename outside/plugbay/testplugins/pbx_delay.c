/* Delay: a feedback delay line. Parameters: time (0..1 s), feedback, mix.
 * The line is sized for two seconds at 192 kHz in create, so prepare never allocates. */
#include "pbx_plugin.h"
#include <stdlib.h>
#include <string.h>

/* 384000 frames, about 3 MB of stereo floats. */
#define MAX_FRAMES (192000u * 2u)

typedef struct {
    float time, feedback, mix;
    double rate;
    uint32_t pos;
    /* A high-water mark that lets prepare clear only what was written instead of the whole line. */
    uint32_t used; /* frames of the line written since the last clear */
    float* line; /* stereo interleaved, MAX_FRAMES frames */
} Delay;

static const pbx_param params[] = {{"Time", 0.25f}, {"Feedback", 0.3f}, {"Mix", 0.5f}};

static void* create(const pbx_host* host)
{
    (void)host;
    Delay* d = calloc(1, sizeof *d);
    if (!d) return 0;
    d->line = calloc((size_t)MAX_FRAMES * 2u, sizeof(float));
    /* Frees the half-built object, as a NULL result leaves the host nothing to destroy. */
    if (!d->line) { free(d); return 0; }
    d->time = 0.25f; d->feedback = 0.3f; d->mix = 0.5f; d->rate = 48000.0;
    return d;
}
static void destroy(void* self) { Delay* d = self; free(d->line); free(d); }
static void prepare(void* self, double rate, uint32_t max_frames)
{
    Delay* d = self;
    (void)max_frames;
    /* Old audio would play back at the wrong speed after a rate change. Preparing again at the
       same rate keeps the echoes. */
    if (rate != d->rate) {
        memset(d->line, 0, (size_t)d->used * 2u * sizeof(float));
        d->pos = 0;
        d->used = 0;
    }
    d->rate = rate > 0 ? rate : 48000.0;
}
static void set_param(void* self, uint32_t index, float v)
{
    Delay* d = self;
    if (index == 0) d->time = v; else if (index == 1) d->feedback = v; else if (index == 2) d->mix = v;
}
static int process(void* self, const float* in, float* out, uint32_t frames)
{
    Delay* d = self;
    /* A time of 0.25 at 48000 Hz gives 12000 frames. */
    uint32_t len = (uint32_t)(d->time * d->rate);
    if (len < 1) len = 1;
    if (len > MAX_FRAMES) len = MAX_FRAMES;
    /* The 0.95 factor keeps the loop gain below 1 even at full feedback, so echoes die away. */
    const float fb = d->feedback * 0.95f, mix = d->mix;
    for (uint32_t i = 0; i < frames; ++i) {
        /* Adding MAX_FRAMES first avoids unsigned wrap-around: position 100 with length 12000
           reads frame 372100. */
        uint32_t rd = (d->pos + MAX_FRAMES - len) % MAX_FRAMES;
        for (int c = 0; c < 2; ++c) {
            const float x = in[2 * i + c];
            /* Read before the write below: at the full length both use the same frame. */
            const float y = d->line[2 * rd + c];
            d->line[2 * d->pos + c] = x + y * fb;
            out[2 * i + c] = x * (1.0f - mix) + y * mix;
        }
        d->pos = (d->pos + 1) % MAX_FRAMES;
        /* Position 0 here means the line has just wrapped, so every frame has been written. */
        if (d->used < MAX_FRAMES) d->used = d->pos == 0 ? MAX_FRAMES : (d->pos > d->used ? d->pos : d->used);
    }
    return 1;
}

static const pbx_descriptor desc = {PBX_ABI_VERSION, "Delay", "ToneBench Test", 3, params, 320, 180,
                                    create, destroy, prepare, set_param, process};

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
