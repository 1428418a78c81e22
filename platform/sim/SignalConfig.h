#pragma once

// A signal as a scenario or a control command names it: "silence",
// "dc 0.5 0.5", "ramp 1024", "sine 440 0.5".

#include "SignalSource.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace simworld {

struct SignalConfig {
    enum class Type { Silence, Dc, Ramp, Sine };
    Type type = Type::Silence;
    double a = 0;  // dc: left, ramp: period, sine: frequency
    double b = 0;  // dc: right, sine: amplitude

    ahal::SignalSourcePtr makeSource() const;
    QString describe() const;
    QJsonObject toJson() const;

    static std::optional<SignalConfig> fromWords(const QStringList& words, QString* error);
    static std::optional<SignalConfig> fromJson(const QJsonObject& object, QString* error);
    static SignalConfig sine(double frequency, double amplitude);
};

} // namespace simworld
