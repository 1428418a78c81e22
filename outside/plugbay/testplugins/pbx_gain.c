/* Gain: out = in * 2p (p = 0.5 leaves the signal unchanged, the default unless
 * the build gives PBX_GAIN_DEFAULT). */
#include "pbx_plugin.h"
#include <stdlib.h>

#ifndef PBX_GAIN_DEFAULT
/* Both the parameter table and create use this value, so a build that overrides it keeps the
   reported default and a new instance's gain in step. */
#define PBX_GAIN_DEFAULT 0.5f
#endif

typedef struct { float gain; } Gain;

static const pbx_param params[] = {{"Gain", PBX_GAIN_DEFAULT}};

/* A failed calloc is passed on as NULL, the format's sign for failure. */
static void* create(const pbx_host* host) { (void)host; Gain* g = calloc(1, sizeof *g); if (g) g->gain = PBX_GAIN_DEFAULT; return g; }
static void destroy(void* self) { free(self); }
static void prepare(void* self, double rate, uint32_t max_frames) { (void)self; (void)rate; (void)max_frames; }
static void set_param(void* self, uint32_t index, float v) { if (index == 0) ((Gain*)self)->gain = v; }
static int process(void* self, const float* in, float* out, uint32_t frames)
{
    /* A value of 0 gives silence and 1 doubles the signal. The factor is read once, so the whole
       block gets the same gain. */
    const float f = 2.0f * ((Gain*)self)->gain;
    for (uint32_t i = 0; i < frames * 2; ++i) out[i] = in[i] * f;
    return 1;
}

static const pbx_descriptor desc = {PBX_ABI_VERSION, "Gain", "ToneBench Test", 1, params, 0, 0,
                                    create, destroy, prepare, set_param, process};

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
