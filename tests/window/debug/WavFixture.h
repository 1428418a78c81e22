#pragma once

#include <QDataStream>
#include <QFile>
#include <QString>

#include <cmath>

namespace wavfixture {

// A 16-bit PCM WAV file of `frames` frames holding constant levels (left,
// right); channels 1 writes the left level only. Returns the path, empty on
// failure.
inline QString write(const QString& path, quint32 frames, quint32 rate, quint16 channels, float left,
                     float right = 0.0f)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    const quint32 bytes = frames * channels * 2;
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << channels << rate << quint32(rate * channels * 2) << quint16(channels * 2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    const qint16 l = qint16(std::lround(left * 32768.0f));
    const qint16 r = qint16(std::lround(right * 32768.0f));
    for (quint32 i = 0; i < frames; ++i) {
        out << l;
        if (channels > 1)
            out << r;
    }
    return f.error() == QFile::NoError ? path : QString();
}

} // namespace wavfixture
