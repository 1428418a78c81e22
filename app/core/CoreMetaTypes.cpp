/*
 * Puts the shared record types into Qt's process-wide type registry under the exact names spelled
 * here.
 */
#include "CoreMetaTypes.h"

#include "AudioChannelInfo.h"
#include "VstInfo.h"

#include <QMetaType>

void registerCoreMetaTypes()
{
    qRegisterMetaType<VstInfo>("VstInfo");
    qRegisterMetaType<QList<VstInfo>>("QList<VstInfo>");
    qRegisterMetaType<QList<AudioChannelInfo>>("QList<AudioChannelInfo>");
}
