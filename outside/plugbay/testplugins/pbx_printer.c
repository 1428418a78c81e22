/* A pass-through plug-in that prints protocol lines of the scan worker on
 * its standard output: through the C library when it is loaded, and straight
 * to file descriptor 1 when its entry point is asked. None of them may reach
 * the worker's reader as a line. */
#include "pbx_stateless.h"
#include <stdio.h>
#include <unistd.h>

__attribute__((constructor)) static void print_on_load(void)
{
    printf("{\"type\":\"finished\"}\n");
    fflush(stdout);
}

static const pbx_descriptor desc = PBX_STATELESS_DESCRIPTOR("Printer", "ToneBench Test");

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index)
{
    static const char forged[] = "{\"type\":\"stopped\"}\n{\"type\":\"finished\"}\n";
    if (index == 0)
        (void)!write(1, forged, sizeof forged - 1);
    return index == 0 ? &desc : 0;
}
