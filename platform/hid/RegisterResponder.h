#pragma once

#include "hid/HidExport.h"
#include "hid/RegisterMap.h"

#include <QByteArray>

#include <optional>

namespace tbhid {

// Answers the interface's request frames from a register map: random and
// continuous reads return the stored values, writes store them and are
// echoed. A frame that is malformed, fails its checksum or carries an unknown
// command gets no answer.
class TBHID_API RegisterResponder
{
public:
    // report: a request as written to the device (report id 0x51 first, or
    // the frame start). Returns the 64-byte reply, if any.
    static std::optional<QByteArray> answer(const QByteArray& report, RegisterMap& registers);
};

} // namespace tbhid
