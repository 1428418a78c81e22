/* A plug-in whose constructor leaves a mark: the file named by
 * PBX_MARKER_FILE gets a line when the object is loaded, so a test can tell
 * whether the file's code ran. The byte-patched copies of it that a test
 * makes must never get that far. */
#include "pbx_plugin.h"
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void leave_mark(void)
{
    const char* path = getenv("PBX_MARKER_FILE");
    if (!path)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return;
    (void)!write(fd, "pbx_marker\n", 11);
    close(fd);
}

static void* create(const pbx_host* host) { (void)host; return calloc(1, 1); }
static void destroy(void* self) { free(self); }
static void prepare(void* self, double rate, uint32_t max_frames) { (void)self; (void)rate; (void)max_frames; }
static void set_param(void* self, uint32_t index, float v) { (void)self; (void)index; (void)v; }
static int process(void* self, const float* in, float* out, uint32_t frames)
{
    (void)self;
    memcpy(out, in, (size_t)frames * 2u * sizeof(float));
    return 1;
}

static const pbx_descriptor desc = {PBX_ABI_VERSION, "Marker", "ToneBench Test", 0, 0, 0, 0,
                                    create, destroy, prepare, set_param, process};

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
