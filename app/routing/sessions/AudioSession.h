#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>

// One application that plays audio, as the application list publishes it and
// every session popup's model shows it. Passed by value in lists and queued
// signals; sessionName (the bundle identifier) is the key.
struct AudioSession {
    quint64 sessionId = 0;          // process id
    QString sessionName;            // bundle identifier
    QString sessionAliasName;       // display name; comes from other programs, never markup
    QString deviceName;             // channel it is being routed to (set by the model)
    QString curDeviceName;          // channel it is confirmed on
    bool deviceType = false;
    bool isCheck = false;
    bool isFailed = false;
    bool isPending = false;
    qint32 audioSessionState = 0;
    QString appIcon;                // "data:image/png;base64,..." or empty
    QString firstIconChannelName;
};

Q_DECLARE_METATYPE(AudioSession)

// Registers AudioSession, its list and the session service's records for
// queued connections and QML. Safe to call more than once.
void registerAudioSessionMetaTypes();
