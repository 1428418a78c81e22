/*
 * Answers one request report: parses the frame, reads or writes the registers it names, and builds
 * the reply frame with the same command. No reply is given for a malformed frame, a command not
 * handled here, or a reply that cannot be built.
 */
#include "hid/RegisterResponder.h"

#include "portwire/DeviceFrame.h"

#include <QDebug>

#include <algorithm>

using Portwire::DeviceFrame;
using Portwire::FrameContent;

namespace tbhid {

std::optional<QByteArray> RegisterResponder::answer(const QByteArray& report, RegisterMap& registers)
{
    const std::optional<FrameContent> request = DeviceFrame::parseRequest(report);
    if (!request) {
        qDebug() << "[SimHid] request not answered (malformed frame):" << report.left(16).toHex(' ');
        return std::nullopt;
    }
    FrameContent reply;
    reply.command = request->command;
    switch (request->command) {
    case DeviceFrame::RandomRead:
        // Each word is looked up under its own lock, so another thread's write may fall between
        // two of them.
        for (const auto& w : request->words)
            reply.words.append({w.address, registers.value(w.address)});
        break;
    case DeviceFrame::RandomWrite:
        // Words are written in order, so the last one wins when an address is repeated.
        for (const auto& w : request->words)
            registers.setValue(w.address, w.value);
        reply.words = request->words;
        break;
    case DeviceFrame::ContinuousRead: {
        // One reply report holds at most 26 values.
        const quint16 count = std::min<quint16>(request->count, (DeviceFrame::MaxFrameLength - 11) / 2);
        reply.start = request->start;
        // A request for 40 values from 100 gets those of 100 to 125; the rest need another
        // request.
        for (uint16_t v : registers.values(request->start, count))
            reply.values.append(v);
        break;
    }
    case DeviceFrame::ContinuousWrite: {
        std::vector<uint16_t> values(request->values.begin(), request->values.end());
        registers.setValues(request->start, values);
        reply.start = request->start;
        reply.count = request->count;
        break;
    }
    default:
        return std::nullopt;
    }
    QByteArray bytes = DeviceFrame::reply(reply);
    // Registers written above stay written even when no reply comes out.
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace tbhid
