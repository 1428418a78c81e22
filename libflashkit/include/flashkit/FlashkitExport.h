#pragma once

#include <QtCore/qglobal.h>

// libFlashkit is built with hidden symbols: only what carries this mark (the
// dialog and the two language functions) is visible to the program. Its
// helper classes stay private, so they never bind to a class of the same
// name in another library of the process.
#if defined(FLASHKIT_BUILDING)
#define FLASHKIT_EXPORT Q_DECL_EXPORT
#else
#define FLASHKIT_EXPORT Q_DECL_IMPORT
#endif
