#pragma once

#include <QString>

namespace simworld {

// Says why a request of the simulated world was refused, where the caller
// asked to know (error may be null), and refuses it.
inline bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace simworld
