#pragma once

// What the WAV and AIFF readers' tests check of a layout: the first frame of
// the samples it describes, read back as the mixer gets it.

#include "WavCodec.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <cmath>

namespace layoutcheck {

inline WavCodec::FilePtr open(const QString& path)
{
    return WavCodec::FilePtr(std::fopen(QFile::encodeName(path).constData(), "rb"));
}

// Every file of these tests starts with a frame of left -0.5 and right 0.25
// (mono: -0.5). G.711 has no code for either: its nearest codes come within
// 384/32768 of them, far closer than a code read in the wrong coding.
inline void firstFrame(const WavCodec::Layout& layout, const QByteArray& file)
{
    const QByteArray raw = file.mid(int(layout.dataOffset), int(layout.frameBytes()));
    QCOMPARE(raw.size(), int(layout.frameBytes()));
    float lr[2];
    WavCodec::toStereo(layout, reinterpret_cast<const uint8_t*>(raw.constData()), 1, lr);
    const float right = layout.channels == 1 ? -0.5f : 0.25f;
    if (layout.format == WavCodec::kFormatMulaw || layout.format == WavCodec::kFormatAlaw) {
        QVERIFY2(std::abs(lr[0] + 0.5f) <= 384 / 32768.0f, qPrintable(QString::number(lr[0])));
        QVERIFY2(std::abs(lr[1] - right) <= 384 / 32768.0f, qPrintable(QString::number(lr[1])));
        return;
    }
    QCOMPARE(lr[0], -0.5f);
    QCOMPARE(lr[1], right);
}

} // namespace layoutcheck
