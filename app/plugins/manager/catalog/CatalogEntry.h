#pragma once

#include "VstInfo.h"

// One plug-in of the catalogue: its record (name, path, file name, vendor,
// format and bits type are used) and the favourite check mark, which offers
// it for insertion.
struct CatalogEntry
{
    VstInfo info;
    bool isFavorite = false;
};
