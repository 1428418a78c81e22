#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>

// Process ids and error codes of the outside session service's interface.
using DWORD = uint32_t;

// Records of the outside session service. Only the inert parts of the
// interface carry them on this platform.
namespace AudioSessionProtocol {

struct ActiveSessionIconInfo {
    QString channelName;
    QString iconUrl;
};

struct Message;
enum class CommandType : int;

} // namespace AudioSessionProtocol

Q_DECLARE_METATYPE(AudioSessionProtocol::ActiveSessionIconInfo)
