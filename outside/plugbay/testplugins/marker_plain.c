/* A plain shared object, not a plug-in: it exports no pbx_entry, but its
 * constructor leaves a mark in the file named by PBX_MARKER_FILE. Loading and
 * scanning must never run it, whatever it is named or linked as. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leave_mark(void)
{
    const char* path = getenv("PBX_MARKER_FILE");
    if (!path)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return;
    (void)!write(fd, "marker_plain\n", 13);
    close(fd);
}

__attribute__((visibility("default"))) int marker_plain_value(void) { return 42; }
