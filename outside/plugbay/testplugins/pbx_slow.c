/* Slow: create takes 800 ms; process sleeps p * 10 ms per block and passes audio through. */
#include "pbx_plugin.h"
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* p starts at zero because create uses calloc, matching the default in params, so process does not
   sleep until set_param raises it. */
typedef struct { float p; } Slow;

static const pbx_param params[] = {{"Sleep", 0.0f}};

static void sleep_ms(double ms)
{
    /* nanosleep rejects a tv_nsec of a full second or more, so whole seconds are split off first:
       1500 ms becomes 1 s and 500000000 ns. */
    struct timespec ts;
    ts.tv_sec = (time_t)(ms / 1000.0);
    ts.tv_nsec = (long)((ms - (double)ts.tv_sec * 1000.0) * 1e6);
    nanosleep(&ts, 0);
}

static void* create(const pbx_host* host) { (void)host; sleep_ms(800); return calloc(1, sizeof(Slow)); }
static void destroy(void* self) { free(self); }
static void prepare(void* self, double rate, uint32_t max_frames) { (void)self; (void)rate; (void)max_frames; }
static void set_param(void* self, uint32_t index, float v) { if (index == 0) ((Slow*)self)->p = v; }
static int process(void* self, const float* in, float* out, uint32_t frames)
{
    const float p = ((Slow*)self)->p;
    /* The sleep blocks the thread that calls process: p = 0.5 holds each block for 5 ms, while
       zero or less skips it. */
    if (p > 0) sleep_ms(p * 10.0);
    /* Each frame is two floats, and memcpy requires that in and out do not overlap. */
    memcpy(out, in, (size_t)frames * 2u * sizeof(float));
    return 1;
}

static const pbx_descriptor desc = {PBX_ABI_VERSION, "Slow", "ToneBench Test", 1, params, 0, 0,
                                    create, destroy, prepare, set_param, process};

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
