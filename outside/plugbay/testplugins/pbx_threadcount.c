/* Thread Count: a gain (out = in * 2p) that counts the threads inside each
 * instance. prepare, set_param and process each raise the instance's count
 * on entry and lower it on exit; a call that finds another thread already
 * inside, or sees one come in while it lingers, is an overlap, which the
 * host must never cause. prepare lingers 300 us, as a real plug-in's buffer
 * set-up would, and process 100 us, as real work on a block would, so that
 * a call from another thread at that moment finds them inside.
 *
 * The counts are process-wide, over every instance, and read by tests
 * through pbx_threadcount_counts (dlopen the file with RTLD_NOLOAD). */
#include "pbx_plugin.h"
#include <stdatomic.h>
#include <stdlib.h>
#include <time.h>

enum { kPrepare, kSetParam, kProcess, kOverlap, kCountKinds };

static atomic_ullong counts[kCountKinds];

typedef struct {
    atomic_int inside;
    float gain;
} ThreadCount;

static const pbx_param params[] = {{"Gain", 0.5f}};

static void enter(ThreadCount* t, int kind)
{
    atomic_fetch_add(&counts[kind], 1);
    if (atomic_fetch_add(&t->inside, 1) != 0)
        atomic_fetch_add(&counts[kOverlap], 1);
}

static void leave(ThreadCount* t) { atomic_fetch_sub(&t->inside, 1); }

static void* create(const pbx_host* host)
{
    (void)host;
    ThreadCount* t = calloc(1, sizeof *t);
    if (t) {
        atomic_init(&t->inside, 0);
        t->gain = 0.5f;
    }
    return t;
}

static void destroy(void* self) { free(self); }

static long long nowNs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* Stays inside for about that many microseconds, as a plug-in doing real
 * work would, watching for another thread to come in. */
static void linger(ThreadCount* t, int micros)
{
    const long long end = nowNs() + 1000LL * micros;
    while (nowNs() < end) {
        if (atomic_load(&t->inside) > 1) {
            atomic_fetch_add(&counts[kOverlap], 1);
            return;
        }
    }
}

static void prepare(void* self, double rate, uint32_t max_frames)
{
    ThreadCount* t = self;
    (void)rate;
    (void)max_frames;
    enter(t, kPrepare);
    linger(t, 300);
    leave(t);
}

static void set_param(void* self, uint32_t index, float v)
{
    ThreadCount* t = self;
    enter(t, kSetParam);
    if (index == 0)
        t->gain = v;
    leave(t);
}

static int process(void* self, const float* in, float* out, uint32_t frames)
{
    ThreadCount* t = self;
    enter(t, kProcess);
    const float f = 2.0f * t->gain;
    for (uint32_t i = 0; i < frames * 2; ++i)
        out[i] = in[i] * f;
    linger(t, 100);
    leave(t);
    return 1;
}

static const pbx_descriptor desc = {PBX_ABI_VERSION, "Thread Count", "ToneBench Test", 1, params, 0, 0,
                                    create, destroy, prepare, set_param, process};

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }

/* prepare, set_param and process calls so far, then the overlaps seen. */
PBX_EXPORT void pbx_threadcount_counts(unsigned long long out[4])
{
    for (int k = 0; k < kCountKinds; ++k)
        out[k] = atomic_load(&counts[k]);
}
