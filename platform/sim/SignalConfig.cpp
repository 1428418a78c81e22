/*
 * Describes a test signal by a type and two numbers, a and b, and converts it between words, JSON,
 * display text and a playable source. The type decides what the numbers mean: two levels for dc, a
 * period in a for ramp, frequency and amplitude for sine. fromWords holds the range checks, and
 * fromJson goes through it, so commands and scenario files obey the same limits. A signal built by
 * sine() skips them.
 */
#include "SignalConfig.h"

#include <cmath>

namespace simworld {

namespace {

bool number(const QString& word, double* out)
{
    bool ok = false;
    const double v = word.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

std::optional<SignalConfig> invalid(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

SignalConfig SignalConfig::sine(double frequency, double amplitude)
{
    return {Type::Sine, frequency, amplitude};
}

ahal::SignalSourcePtr SignalConfig::makeSource() const
{
    switch (type) {
    case Type::Silence:
        return ahal::SignalSource::silence();
    case Type::Dc:
        return ahal::SignalSource::dc(float(a), float(b));
    case Type::Ramp:
        // The cast loses nothing for a signal from fromWords, which lets only whole periods within
        // 1..16777216 through.
        return ahal::SignalSource::ramp(uint32_t(a));
    case Type::Sine:
        return ahal::SignalSource::sine(a, float(b));
    }
    return ahal::SignalSource::silence();
}

QString SignalConfig::describe() const
{
    switch (type) {
    case Type::Silence:
        return QStringLiteral("silence");
    case Type::Dc:
        return QStringLiteral("dc %1 %2").arg(a).arg(b);
    case Type::Ramp:
        return QStringLiteral("ramp %1").arg(a);
    case Type::Sine:
        return QStringLiteral("sine %1 Hz %2").arg(a).arg(b);
    }
    return QString();
}

// Writes the keys fromJson reads; a new type needs both, as well as makeSource, describe and
// fromWords.
QJsonObject SignalConfig::toJson() const
{
    QJsonObject o;
    switch (type) {
    case Type::Silence:
        o["type"] = "silence";
        break;
    case Type::Dc:
        o["type"] = "dc";
        o["left"] = a;
        o["right"] = b;
        break;
    case Type::Ramp:
        o["type"] = "ramp";
        o["period"] = a;
        break;
    case Type::Sine:
        o["type"] = "sine";
        o["frequency"] = a;
        o["amplitude"] = b;
        break;
    }
    return o;
}

// Each type is tested together with its word count, so "dc" without a level ends at the last line
// as an unknown signal. Only the type word ignores case.
std::optional<SignalConfig> SignalConfig::fromWords(const QStringList& words, QString* error)
{
    if (words.isEmpty())
        return invalid(error, QStringLiteral("missing signal (silence | dc L R | ramp PERIOD | sine HZ AMPLITUDE)"));
    const QString type = words.first().toLower();
    SignalConfig s;
    if (type == QLatin1String("silence") && words.size() == 1)
        return s;
    if (type == QLatin1String("dc") && (words.size() == 2 || words.size() == 3)) {
        s.type = Type::Dc;
        if (!number(words[1], &s.a))
            return invalid(error, QStringLiteral("bad level: %1").arg(words[1]));
        // One level serves both sides: "dc 0.5" gives 0.5 and 0.5, "dc 0.5 -0.5" replaces the
        // second.
        s.b = s.a;
        if (words.size() == 3 && !number(words[2], &s.b))
            return invalid(error, QStringLiteral("bad level: %1").arg(words[2]));
        if (std::abs(s.a) > 1 || std::abs(s.b) > 1)
            return invalid(error, QStringLiteral("levels lie within -1..1"));
        return s;
    }
    if (type == QLatin1String("ramp") && words.size() == 2) {
        s.type = Type::Ramp;
        // number comes first, so the later tests see a parsed value; the floor test refuses a
        // period like 1.5.
        if (!number(words[1], &s.a) || s.a < 1 || s.a > (1 << 24) || s.a != std::floor(s.a))
            return invalid(error, QStringLiteral("bad ramp period: %1").arg(words[1]));
        return s;
    }
    if (type == QLatin1String("sine") && (words.size() == 2 || words.size() == 3)) {
        s.type = Type::Sine;
        // Stands when no amplitude is given: "sine 440" plays at 0.5. A given one may be negative,
        // down to -1.
        s.b = 0.5;
        if (!number(words[1], &s.a) || s.a <= 0 || s.a > 96000)
            return invalid(error, QStringLiteral("bad frequency: %1").arg(words[1]));
        if (words.size() == 3 && (!number(words[2], &s.b) || std::abs(s.b) > 1))
            return invalid(error, QStringLiteral("bad amplitude: %1").arg(words[2]));
        return s;
    }
    return invalid(error, QStringLiteral("unknown signal: %1").arg(words.join(' ')));
}

// Rewrites the object as words and fills in defaults: {"type": "sine", "frequency": 440} becomes
// "sine 440 0.5". An unknown type goes along as a single word, so that fromWords reports it.
std::optional<SignalConfig> SignalConfig::fromJson(const QJsonObject& o, QString* error)
{
    const QString type = o.value("type").toString();
    QStringList words{type};
    if (type == QLatin1String("dc"))
        words << QString::number(o.value("left").toDouble()) << QString::number(o.value("right").toDouble());
    else if (type == QLatin1String("ramp"))
        words << QString::number(o.value("period").toDouble(1024));
    else if (type == QLatin1String("sine"))
        words << QString::number(o.value("frequency").toDouble(440), 'g', 12)
              << QString::number(o.value("amplitude").toDouble(0.5), 'g', 12);
    return fromWords(words, error);
}

} // namespace simworld
