/* The do-nothing half that most test plug-ins share: an instance with no
 * state, no parameters and a body that copies its input. A plug-in that
 * needs another body defines PBX_STATELESS_CUSTOM_PROCESS and its own
 * `process` before including this. */
#ifndef PBX_STATELESS_H
#define PBX_STATELESS_H

#include "pbx_plugin.h"
#include <stdlib.h>
#include <string.h>

static void* create(const pbx_host* host) { (void)host; return calloc(1, 1); }
static void destroy(void* self) { free(self); }
static void prepare(void* self, double rate, uint32_t max_frames) { (void)self; (void)rate; (void)max_frames; }
static void set_param(void* self, uint32_t index, float v) { (void)self; (void)index; (void)v; }

#ifndef PBX_STATELESS_CUSTOM_PROCESS
static int process(void* self, const float* in, float* out, uint32_t frames)
{
    (void)self;
    memcpy(out, in, (size_t)frames * 2u * sizeof(float));
    return 1;
}
#endif

/* A descriptor of the current ABI with no parameters. */
#define PBX_STATELESS_DESCRIPTOR(name, maker) \
    {PBX_ABI_VERSION, name, maker, 0, 0, 0, 0, create, destroy, prepare, set_param, process}

#endif
