#pragma once

#include "AudioChannelInfo.h"

// The stored fields of a channel record: the key each is kept under and what
// a reader gives when the key is missing. The JSON form and the QML map form
// both walk these lists; "recordingPath" belongs to the JSON form alone and
// is not listed.
struct ChannelFields
{
    struct Text
    {
        const char* key;
        QString AudioChannelInfo::*member;
    };
    struct Whole
    {
        const char* key;
        int AudioChannelInfo::*member;
        int missing;
    };
    struct Flag
    {
        const char* key;
        bool AudioChannelInfo::*member;
        bool missing;
    };
    struct Level
    {
        const char* key;
        double AudioChannelInfo::*member;
    };
    struct List
    {
        const char* key;
        QStringList AudioChannelInfo::*member;
    };

    static constexpr Text texts[] = {
        {"channelName", &AudioChannelInfo::channelName},
        {"bindAliasName", &AudioChannelInfo::bindAliasName},
        {"leftAliasName", &AudioChannelInfo::leftAliasName},
        {"rightAliasName", &AudioChannelInfo::rightAliasName},
    };
    // Missing gains read as 0, not as the record's default of 100.
    static constexpr Whole wholes[] = {
        {"leftChannelId", &AudioChannelInfo::leftChannelId, -1},
        {"rightChannelId", &AudioChannelInfo::rightChannelId, -1},
        {"streamGain", &AudioChannelInfo::streamGain, 0},
        {"chatGain", &AudioChannelInfo::chatGain, 0},
        {"outputGain", &AudioChannelInfo::outputGain, 0},
    };
    static constexpr Flag flags[] = {
        {"allMute", &AudioChannelInfo::allMute, false},
        {"streamMute", &AudioChannelInfo::streamMute, false},
        {"chatMute", &AudioChannelInfo::chatMute, false},
        {"isSolo", &AudioChannelInfo::isSolo, false},
        {"isVisible", &AudioChannelInfo::isVisible, true},
        {"isLink", &AudioChannelInfo::isLink, false},
        {"isBind", &AudioChannelInfo::isBind, false},
        {"isInput", &AudioChannelInfo::isInput, false},
        {"isVirtual", &AudioChannelInfo::isVirtual, false},
    };
    // Missing levels read as 0.
    static constexpr Level levels[] = {
        {"leftLevel", &AudioChannelInfo::leftLevel},
        {"rightLevel", &AudioChannelInfo::rightLevel},
    };
    static constexpr List lists[] = {
        {"processInfoList", &AudioChannelInfo::processInfoList},
        {"vstPlugsList", &AudioChannelInfo::vstPlugsList},
    };
};
