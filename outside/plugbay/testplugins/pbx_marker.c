/* A plug-in whose constructor leaves a mark: the file named by
 * PBX_MARKER_FILE gets a line when the object is loaded, so a test can tell
 * whether the file's code ran. The byte-patched copies of it that a test
 * makes must never get that far. */
#include "pbx_stateless.h"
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

static const pbx_descriptor desc = PBX_STATELESS_DESCRIPTOR("Marker", "ToneBench Test");

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
