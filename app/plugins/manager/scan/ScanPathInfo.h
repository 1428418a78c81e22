#pragma once

#include <QString>

// One plug-in folder of the scan folder list.
struct ScanPathInfo
{
    QString dirName;  // display name
    QString scanPath; // absolute, "/" separators
    bool isCheck = false; // takes part in the next scan
};
