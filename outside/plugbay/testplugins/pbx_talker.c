/* Talker: passes audio through and changes its own "Level" parameter from the
 * processing thread every 100 blocks, as automation would. */
#include "pbx_plugin.h"
#include <stdlib.h>
#include <string.h>

typedef struct { pbx_host host; float level; unsigned blocks; } Talker;

static const pbx_param params[] = {{"Level", 0.0f}};

static void* create(const pbx_host* host)
{
    Talker* t = calloc(1, sizeof *t);
    /* The host struct is copied because process calls back through it long after create has
       returned. */
    if (t) t->host = *host;
    return t;
}
static void destroy(void* self) { free(self); }
static void prepare(void* self, double rate, uint32_t max_frames) { (void)self; (void)rate; (void)max_frames; }
static void set_param(void* self, uint32_t index, float v) { if (index == 0) ((Talker*)self)->level = v; }
static int process(void* self, const float* in, float* out, uint32_t frames)
{
    Talker* t = self;
    memcpy(out, in, (size_t)frames * 2u * sizeof(float));
    /* The counter is raised before the test, so the first change comes on call 100, not on the
       first call. */
    if (++t->blocks % 100u == 0) {
        /* Starting from 0, nine changes climb in steps of 0.1 to about 0.9, and the tenth returns
           to 0. */
        t->level = t->level >= 0.9f ? 0.0f : t->level + 0.1f;
        /* The new level is stored before the host is told, and a host without the callback is
           skipped. */
        if (t->host.param_changed) t->host.param_changed(t->host.host_data, 0, t->level);
    }
    return 1;
}

static const pbx_descriptor desc = {PBX_ABI_VERSION, "Talker", "ToneBench Test", 1, params, 0, 0,
                                    create, destroy, prepare, set_param, process};

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
