// The program's one call: the scenario of TONEBENCH_SIM_SCENARIO becomes the
// installed audio layer and application tables, with the control socket.

#include "AppCatalog.h"
#include "AudioHal.h"
#include "SimWorld.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

using namespace simworld;

// Writes a scenario file, names it and a socket path in the environment, and has SimWorld install
// itself from there as the process-wide audio layer and application tables. The install call takes
// no arguments, so both variables have to be set before it. The checks then go through the
// AudioHal and AppCatalog singletons, the way application code reaches them, and a last round trip
// over the local socket shows the same world answering a command.
class TestSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void installsTheScenarioOfTheEnvironment()
    {
        const QString scenario = QDir::tempPath() + "/scenario.json";
        QFile file(scenario);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"pacing": "lockstep", "driverInstalled": false,
                       "interfaces": [{"model": "kt40-lite-r1"}],
                       "applications": [{"pid": 700, "bundleId": "com.example.organ", "name": "Organ",
                                         "signal": {"type": "sine", "frequency": 220, "amplitude": 0.25}}],
                       "languages": ["de-DE"]})");
        file.close();
        const QString socket = QDir::tempPath() + "/world.sock";
        qputenv("TONEBENCH_SIM_SCENARIO", scenario.toUtf8());
        qputenv("TONEBENCH_SIM_SOCKET", socket.toUtf8());

        SimWorld::installForProgram();
        SimWorld* world = SimWorld::programWorld();
        QVERIFY(world);
        SimWorld::installForProgram();
        QCOMPARE(SimWorld::programWorld(), world);

        ahal::AudioHal& hal = ahal::AudioHal::instance();
        QVERIFY(hal.translateUidToDevice("KelvoAudio:kt40-lite-r1") != 0);
        // "driverInstalled": false leaves the virtual devices out, while the interface's UID above
        // still resolves.
        QCOMPARE(hal.translateUidToDevice("ToneBenchStream_UID"), ahal::kUnknownObject);
        std::vector<ahal::ObjectId> processes;
        hal.processObjects(processes);
        QCOMPARE(processes.size(), size_t(1));
        QCOMPARE(appcat::AppCatalog::instance().preferredLanguages(), QStringList{"de-DE"});
        QCOMPARE(appcat::AppCatalog::instance().executablePath(700).value(),
                 QString("/Applications/Organ.app/Contents/MacOS/Organ"));

        QLocalSocket client;
        client.connectToServer(socket);
        QVERIFY(client.waitForConnected(3000));
        // A command is a JSON array of words ended by a newline; the compact form keeps line
        // breaks out of the array itself.
        client.write(QJsonDocument(QJsonArray{"list"}).toJson(QJsonDocument::Compact) + '\n');
        QByteArray reply;
        // The reply may come in pieces, so reading goes on up to its newline. Three seconds
        // without data end the loop too.
        while (!reply.contains('\n') && client.waitForReadyRead(3000))
            reply += client.readAll();
        const QString listing = QJsonDocument::fromJson(reply).object().value("output").toString();
        QVERIFY(listing.contains("\"ToneBench 2x2\""));
        QVERIFY(listing.contains("\"Organ\""));
    }
};

TB_TEST_GUILESS_MAIN(TestSimProgram)
#include "tst_simprogram.moc"
