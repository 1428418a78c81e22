#pragma once

// What the simulated world starts with, read from a JSON file:
//
// {
//   "pacing": "realtime" | "lockstep",
//   "rateApplyDelayMs": 10,
//   "driverInstalled": true,
//   "unrelatedDevice": true,
//   "interfaces": [ { "model": "kt40-live-r2", "audioName": "", "plugged": true, "pcPort": true, "otgPort": true,
//                     "updateMode": false, "pcVersion": "1.2.3", "otgVersion": "1.0.5",
//                     "sampleRate": 48000, "bufferSize": 512,
//                     "inputs": [ { "channel": 0, "signal": { "type": "sine", "frequency": 440, "amplitude": 0.5 } } ] } ],
//   "applications": [ { "pid": 4242, "bundleId": "com.example.toneplayer", "name": "Tone Player",
//                       "output": "BuiltInSpeakerDevice", "playing": true,
//                       "signal": { "type": "sine", "frequency": 440, "amplitude": 0.5 } } ],
//   "languages": [ "en-US" ]
// }

#include "InterfaceModel.h"
#include "SignalConfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace simworld {

// A firmware version as the interface reports it: "1.2.3".
bool isFirmwareVersion(const QString& version);

struct InterfaceSetup {
    InterfaceModel model;
    QString audioName;  // empty: the model's own ("ToneBench 2x2 Live"); e.g. "R2 Studio"
    bool plugged = true;
    bool pcPort = true;
    bool otgPort = true;
    bool updateMode = false;
    QString pcVersion = QStringLiteral("1.2.3");
    QString otgVersion = QStringLiteral("1.0.5");
    double sampleRate = 48000;
    uint32_t bufferSize = 512;
    std::vector<std::pair<uint32_t, SignalConfig>> inputs;
};

struct ApplicationSetup {
    qint64 pid = 0;
    QString bundleId;
    QString name;
    QString output;  // device UID; empty: the unrelated device
    bool playing = true;
    SignalConfig signal;
};

struct Scenario {
    bool realTime = true;
    int rateApplyDelayMs = 10;  // how long a device takes to switch its rate
    bool driverInstalled = true;
    bool unrelatedDevice = true;
    std::vector<InterfaceSetup> interfaces;
    std::vector<ApplicationSetup> applications;
    QStringList languages;  // empty: the system's

    // A KT40 Live (R2) plugged in, the driver installed, two applications
    // playing tones on the built-in output.
    static Scenario defaultScenario();
    static std::optional<Scenario> fromJson(const QByteArray& json, QString* error);
    static std::optional<Scenario> fromFile(const QString& path, QString* error);
};

} // namespace simworld
