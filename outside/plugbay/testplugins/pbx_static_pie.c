/* A program, not a plug-in: a static position-independent executable that
 * still exports pbx_entry. Its ELF type is that of a shared object and it
 * names no interpreter; only its dynamic flags tell it apart. Linked without
 * the C library (nothing here may be loaded, so nothing here needs it). */
#include "pbx_plugin.h"

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index)
{
    (void)index;
    return 0;
}
