#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One mixer channel as the configuration store keeps it. The field names are
// also its JSON and map keys, so renaming one changes the files on disk.
struct AudioChannelInfo
{
    QString channelName;
    QString bindAliasName;
    QString leftAliasName;
    QString rightAliasName;
    QString recordingPath;
    int leftChannelId = -1;
    int rightChannelId = -1;
    int streamGain = 100;
    int chatGain = 100;
    int outputGain = 100;
    bool allMute = false;
    bool streamMute = false;
    bool chatMute = false;
    bool isSolo = false;
    bool isVisible = true;
    bool isLink = false;
    bool isBind = false;
    bool isInput = false;
    bool isVirtual = false;
    double leftLevel = 0.0;
    double rightLevel = 0.0;
    // Application channels: bundle identifiers of the applications saved for it.
    QStringList processInfoList;
    // Plug-in keys of the plug-ins switched on in this channel's insert chain.
    QStringList vstPlugsList;
};

Q_DECLARE_METATYPE(AudioChannelInfo)
