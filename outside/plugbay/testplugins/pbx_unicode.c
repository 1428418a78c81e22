/* A pass-through plug-in whose name and maker are not ASCII. */
#include "pbx_stateless.h"

static const pbx_descriptor desc = PBX_STATELESS_DESCRIPTOR("Hall \xE6\xB7\xB7\xE5\x93\x8D Gr\xC3\xB6\xC3\x9F" "e",
                                                           "Klangwerkst\xC3\xA4tte");

PBX_EXPORT const pbx_descriptor* pbx_entry(uint32_t index) { return index == 0 ? &desc : 0; }
