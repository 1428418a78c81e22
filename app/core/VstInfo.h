#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One audio plug-in as the store, the plug-in lists and the insert chains know it.
struct VstInfo
{
    qint64 vstId = 0;
    QString vstName;
    QString vstFilePath;
    QString fileName;
    QString vendor;
    QString format;
    int bitsType = 0;  // 1 = 32-bit, 2 = 64-bit, 3 = both, 0 = not reported
    int vstIndex = -1; // position in its list or chain; -1 when none
    int vstState = 0;  // 0 off, 1 switched on in its chain, -1 failed or crashed
    bool vstView = false;
};

Q_DECLARE_METATYPE(VstInfo)
