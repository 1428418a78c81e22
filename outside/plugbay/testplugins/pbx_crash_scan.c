/* A file whose entry point kills the process that probes it. Only ever scanned
 * in a child process. */
#include "pbx_plugin.h"
#include <signal.h>

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index)
{
    (void)index;
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
    return 0;
}
