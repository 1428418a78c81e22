/* Refuser: declines to process (returns 0) while its parameter is above 0.5. */
#include "pbx_plugin.h"
#include <stdlib.h>

typedef struct { float p; } Refuser;

static const pbx_param params[] = {{"Refuse", 1.0f}};

/* Starts at 1.0 like the table's default, so a new instance refuses blocks until set_param lowers
   the value. */
static void* create(const pbx_host* host) { (void)host; Refuser* r = calloc(1, sizeof *r); if (r) r->p = 1.0f; return r; }
static void destroy(void* self) { free(self); }
static void prepare(void* self, double rate, uint32_t max_frames) { (void)self; (void)rate; (void)max_frames; }
static void set_param(void* self, uint32_t index, float v) { if (index == 0) ((Refuser*)self)->p = v; }
static int process(void* self, const float* in, float* out, uint32_t frames)
{
    /* The comparison is strict: exactly 0.5 still processes. */
    if (((Refuser*)self)->p > 0.5f) {
        /* Scribble on out to show that a refused block's output is ignored. */
        for (uint32_t i = 0; i < frames * 2; ++i) out[i] = 99.0f;
        return 0;
    }
    /* Halving makes an accepted block recognisable: 0.8 comes out as 0.4, unlike both an untouched
       input and the 99 written on refusal. */
    for (uint32_t i = 0; i < frames * 2; ++i) out[i] = in[i] * 0.5f;
    return 1;
}

static const pbx_descriptor desc = {PBX_ABI_VERSION, "Refuser", "ToneBench Test", 1, params, 0, 0,
                                    create, destroy, prepare, set_param, process};

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
