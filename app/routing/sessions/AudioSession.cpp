/*
 * Makes the session record, the icon record and a list of each known to Qt's type system, as
 * queued signal arguments require.
 */
#include "AudioSession.h"

#include "AudioSessionProtocol.h"

void registerAudioSessionMetaTypes()
{
    qRegisterMetaType<AudioSession>("AudioSession");
    qRegisterMetaType<QList<AudioSession>>("QList<AudioSession>");
    qRegisterMetaType<AudioSessionProtocol::ActiveSessionIconInfo>("AudioSessionProtocol::ActiveSessionIconInfo");
    qRegisterMetaType<QList<AudioSessionProtocol::ActiveSessionIconInfo>>(
        "QList<AudioSessionProtocol::ActiveSessionIconInfo>");
}
