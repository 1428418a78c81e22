#pragma once

// What the WAV and AIFF readers' tests check of a layout: the first frame of
// the samples it describes, read back as the mixer gets it.

#include "WavCodec.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

namespace layoutcheck {

inline WavCodec::FilePtr open(const QString& path)
{
    return WavCodec::FilePtr(std::fopen(QFile::encodeName(path).constData(), "rb"));
}

// Every file of these tests starts with a frame of left -0.5 and right 0.25
// (mono: -0.5).
inline void firstFrame(const WavCodec::Layout& layout, const QByteArray& file)
{
    const QByteArray raw = file.mid(int(layout.dataOffset), int(layout.frameBytes()));
    QCOMPARE(raw.size(), int(layout.frameBytes()));
    float lr[2];
    WavCodec::toStereo(layout, reinterpret_cast<const uint8_t*>(raw.constData()), 1, lr);
    QCOMPARE(lr[0], -0.5f);
    QCOMPARE(lr[1], layout.channels == 1 ? -0.5f : 0.25f);
}

} // namespace layoutcheck
