/*
 * Builds the starting state of the simulated world, from JSON or from fixed defaults. fromFile
 * limits the size and hands the bytes to fromJson, which reads the general settings and passes
 * each array entry to readInterface or readApplication. A missing key, or a value of the wrong
 * JSON type, takes its default, and the range checks then apply to the result. The first problem
 * ends the reading with a message, and no partly filled scenario is returned.
 */
#include "Scenario.h"

#include "SimError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace simworld {

namespace {

constexpr qint64 kMaxScenarioBytes = 1 << 20;

// Works on a local setup and copies it to out only at the end, so a refused entry leaves the
// caller's object as it was.
bool readInterface(const QJsonObject& o, InterfaceSetup* out, QString* error)
{
    const auto model = InterfaceModel::fromKey(o.value("model").toString("kt40-live-r2"));
    if (!model)
        return fail(error, QStringLiteral("unknown interface model: %1").arg(o.value("model").toString()));
    InterfaceSetup s;
    s.model = *model;
    s.audioName = o.value("audioName").toString();
    // An empty name passes and stands for the model's own.
    if (s.audioName.size() > 127 || s.audioName.contains(QLatin1Char('\n')))
        return fail(error, QStringLiteral("an audio name has at most 127 characters on one line"));
    s.plugged = o.value("plugged").toBool(true);
    s.pcPort = o.value("pcPort").toBool(true);
    s.otgPort = o.value("otgPort").toBool(true);
    s.updateMode = o.value("updateMode").toBool(false);
    // The default is the value the struct already holds, so a missing version stays "1.2.3" here
    // and "1.0.5" below.
    s.pcVersion = o.value("pcVersion").toString(s.pcVersion);
    s.otgVersion = o.value("otgVersion").toString(s.otgVersion);
    if (!isFirmwareVersion(s.pcVersion) || !isFirmwareVersion(s.otgVersion))
        return fail(error, QStringLiteral("versions are written as 1.2.3"));
    s.sampleRate = o.value("sampleRate").toDouble(48000);
    if (!ahal::DeviceProfile::rateSupported(ahal::DeviceProfile::commonRates(), s.sampleRate))
        return fail(error, QStringLiteral("unsupported sample rate: %1").arg(s.sampleRate));
    // Tested as a signed number before the cast, so -1 is refused and does not wrap to a huge
    // size. The bounds are the ones InterfaceModel::audioDevice gives the device.
    const int size = o.value("bufferSize").toInt(512);
    if (size < 8 || size > 8192)
        return fail(error, QStringLiteral("buffer size lies within 8..8192: %1").arg(size));
    s.bufferSize = uint32_t(size);
    for (const QJsonValue& v : o.value("inputs").toArray()) {
        const QJsonObject in = v.toObject();
        // A channel has no default: a missing one reads as -1 and fails the range test. Channels
        // count from 0 here, so 0..3 are the four inputs, while the signal command counts from 1.
        const int channel = in.value("channel").toInt(-1);
        if (channel < 0 || channel > 3)
            return fail(error, QStringLiteral("input channel lies within 0..3"));
        const auto signal = SignalConfig::fromJson(in.value("signal").toObject(), error);
        if (!signal)
            return false;
        s.inputs.emplace_back(uint32_t(channel), *signal);
    }
    *out = s;
    return true;
}

bool readApplication(const QJsonObject& o, ApplicationSetup* out, QString* error)
{
    ApplicationSetup a;
    a.pid = o.value("pid").toInteger(0);
    a.bundleId = o.value("bundleId").toString();
    a.name = o.value("name").toString();
    a.output = o.value("output").toString();
    a.playing = o.value("playing").toBool(true);
    // A missing pid reads as 0 and is refused by the same test. The bundle id and the output may
    // stay empty.
    if (a.pid <= 1 || a.name.isEmpty() || a.name.contains(QLatin1Char('/')))
        return fail(error, QStringLiteral("an application needs a pid above 1 and a name without '/'"));
    // The signal is required: a missing one reads as an object without a type, which fromWords
    // refuses and does not take for silence.
    const auto signal = SignalConfig::fromJson(o.value("signal").toObject(), error);
    if (!signal)
        return false;
    a.signal = *signal;
    *out = a;
    return true;
}

} // namespace

// The whole text must match, with one to three digits in each part: "1.2.3" and "10.0.125" pass,
// "1.2" and "v1.2.3" do not.
bool isFirmwareVersion(const QString& version)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}")));
    return re.match(version).hasMatch();
}

// A default InterfaceSetup is already a plugged Live R2, so only the applications need values.
// Their pids differ, as fromJson demands of a file, and their empty output stands for the
// unrelated device.
Scenario Scenario::defaultScenario()
{
    Scenario s;
    s.interfaces.push_back(InterfaceSetup{});
    ApplicationSetup player;
    player.pid = 4242;
    player.bundleId = QStringLiteral("com.example.toneplayer");
    player.name = QStringLiteral("Tone Player");
    player.signal = SignalConfig::sine(440, 0.5);
    ApplicationSetup radio;
    radio.pid = 4343;
    radio.bundleId = QStringLiteral("com.example.radiotuner");
    radio.name = QStringLiteral("Radio Tuner");
    radio.signal = SignalConfig::sine(660, 0.25);
    s.applications = {player, radio};
    return s;
}

std::optional<Scenario> Scenario::fromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    // Covers both text that does not parse and valid JSON with something else at the top, such as
    // an array.
    if (!doc.isObject()) {
        fail(error, QStringLiteral("not a JSON object: %1").arg(parse.errorString()));
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    Scenario s;
    const QString pacing = o.value("pacing").toString("realtime");
    if (pacing != QLatin1String("realtime") && pacing != QLatin1String("lockstep")) {
        fail(error, QStringLiteral("pacing is \"realtime\" or \"lockstep\""));
        return std::nullopt;
    }
    s.realTime = pacing == QLatin1String("realtime");
    s.rateApplyDelayMs = o.value("rateApplyDelayMs").toInt(10);
    if (s.rateApplyDelayMs < 0 || s.rateApplyDelayMs > 5000) {
        fail(error, QStringLiteral("rateApplyDelayMs lies within 0..5000"));
        return std::nullopt;
    }
    s.driverInstalled = o.value("driverInstalled").toBool(true);
    s.unrelatedDevice = o.value("unrelatedDevice").toBool(true);
    // A missing array reads as an empty one, so {} gives a world without interfaces or
    // applications, unlike defaultScenario.
    for (const QJsonValue& v : o.value("interfaces").toArray()) {
        InterfaceSetup i;
        if (!readInterface(v.toObject(), &i, error))
            return std::nullopt;
        // Models are compared by key because the uid of the audio device is built from it. A Live
        // R1 and a Live R2 may stand side by side, two Live R2 may not.
        for (const auto& other : s.interfaces)
            if (other.model.key() == i.model.key()) {
                fail(error, QStringLiteral("interface listed twice: %1").arg(i.model.key()));
                return std::nullopt;
            }
        s.interfaces.push_back(i);
    }
    for (const QJsonValue& v : o.value("applications").toArray()) {
        ApplicationSetup a;
        if (!readApplication(v.toObject(), &a, error))
            return std::nullopt;
        // Only the pid has to be unique; two applications may share a name.
        for (const auto& other : s.applications)
            if (other.pid == a.pid) {
                fail(error, QStringLiteral("pid listed twice: %1").arg(a.pid));
                return std::nullopt;
            }
        s.applications.push_back(a);
    }
    for (const QJsonValue& v : o.value("languages").toArray())
        s.languages << v.toString();
    return s;
}

std::optional<Scenario> Scenario::fromFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    // Checked before readAll, so a huge file is never loaded. A file of exactly 1048576 bytes
    // still passes.
    if (file.size() > kMaxScenarioBytes) {
        fail(error, QStringLiteral("%1 is larger than 1 MiB").arg(path));
        return std::nullopt;
    }
    return fromJson(file.readAll(), error);
}

} // namespace simworld
