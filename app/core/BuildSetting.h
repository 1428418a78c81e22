#pragma once

#include <QString>

// A setting fixed when the program is built that an environment variable may
// replace at run time (server addresses, stand-in programs' places). Blank
// values count as unset. Any thread.
namespace BuildSetting {

QString value(const char* environmentVariable, const char* buildDefault);

} // namespace BuildSetting
