// Controlling a running world: the commands, the per-user socket and tbsim.

#include "CommandInterpreter.h"
#include "ControlClient.h"
#include "ControlServer.h"
#include "RuntimeFolder.h"
#include "SimWorld.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>

#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef TB_TEST_WITH_HID
#include "hid/SimHid.h"
#endif

using namespace simworld;

namespace {

// Checks that a simulated world can be steered by text commands, given straight to
// CommandInterpreter, sent over ControlServer's local socket, or passed through the tbsim program.
// Each test starts with a new world in its default scenario, built in init() on a simulated audio
// HAL and application catalog. On the socket a request is one line holding a JSON array of words,
// and the reply is one line holding a JSON object with "ok" and "output". This helper sends such a
// line and gives an empty object when no complete reply comes. RawPeer plays the other end from a
// forked child, if need be as another user.
QJsonObject request(const QString& path, const QByteArray& line)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(3000))
        return {};
    socket.write(line);
    QByteArray reply;
    // A reply may arrive in pieces, so reading goes on until its newline. The 3 seconds apply to
    // each wait, not to the whole reply.
    while (!reply.contains('\n') && socket.waitForReadyRead(3000))
        reply += socket.readAll();
    return QJsonDocument::fromJson(reply).object();
}

#ifdef TBSIM_PATH
// A run of tbsim, most of which is its start under the sanitizers: on a busy
// machine that takes many seconds.
constexpr int kTbsimRunMs = 60000;
#endif

// {"list"} becomes ["list"] and a newline. JSON escapes line breaks inside strings, so the one raw
// newline is the end of the request.
QByteArray words(const QStringList& args)
{
    return QJsonDocument(QJsonArray::fromStringList(args)).toJson(QJsonDocument::Compact) + '\n';
}

// Plain numbers, so the child needs no look-up of user names after the fork, where such calls are
// not allowed.
constexpr uid_t kOtherUid = 65534; // nobody
constexpr gid_t kOtherGid = 65534;

// Whether another user may pass through dir and every folder above it.
bool othersMayPass(const QString& dir)
{
    // Climbs one folder at a time and stops at "/", so dir must be an absolute path.
    for (QString d = dir;; d = QFileInfo(d).path()) {
        struct stat st {};
        // 0001 is the search permission for others, which is all that passing through takes;
        // listing is not needed. One folder with mode 0700 on the way makes the answer false, and
        // so does one that cannot be read.
        if (::stat(QFile::encodeName(d).constData(), &st) != 0 || (st.st_mode & 0001) == 0)
            return false;
        if (d == QLatin1String("/"))
            return true;
    }
}

// A folder every user may enter and write, as /tmp is: sticky and open to
// all, below folders every user may pass. Only folders this test made have
// their permissions changed: the temporary folder inside its own home
// (tests/support/TestMain.h) is used when the folders above that home let
// others pass; otherwise (TMPDIR inside a private home folder) a folder of
// its own in /tmp, removed at exit. Empty when neither can be had.
QString sharedFolder()
{
    const QString home = QDir::homePath();
    const QString temp = QDir::tempPath();
    QString base;
    // The slash matters: without it /tmp/ab would count as lying inside /tmp/a. It also ensures
    // that the climb below meets home and ends there.
    if (temp.startsWith(home + QLatin1Char('/')) && othersMayPass(QFileInfo(home).path())) {
        for (QString dir = temp;; dir = QFileInfo(dir).path()) {
            struct stat st {};
            // Adds bits and takes none away: 0700 becomes 0711, so others may pass through but not
            // list the folder.
            if (::stat(QFile::encodeName(dir).constData(), &st) == 0)
                ::chmod(QFile::encodeName(dir).constData(), (st.st_mode & 07777) | 0711);
            if (dir == home)
                break;
        }
        base = temp;
    } else {
        // Static, so a second call gets the same folder and it lasts until the process exits.
        // QTemporaryDir opens it to its owner alone, hence the chmod that follows.
        static QTemporaryDir own(QStringLiteral("/tmp/tst_simcontrol-XXXXXX"));
        if (!own.isValid() || !othersMayPass(QStringLiteral("/tmp")))
            return {};
        ::chmod(QFile::encodeName(own.path()).constData(), 0711);
        base = own.path();
    }
    const QString shared = base + QStringLiteral("/shared");
    // mkpath is subject to the umask, so the mode is set separately. In 01777 the sticky bit keeps
    // users from removing or renaming each other's files.
    QDir().mkpath(shared);
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    return shared;
}

sockaddr_un socketAddress(const QByteArray& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than sun_path holds. The structure starts zeroed, so the path
    // stays terminated even when it is cut.
    std::memcpy(address.sun_path, path.constData(), std::min(size_t(path.size()), sizeof address.sun_path - 1));
    return address;
}

// What a killed world leaves at path: a socket file nothing listens on.
bool leaveStaleSocket(const QString& path)
{
    // bind() creates the file and close() does not remove it. As listen() is not called, a later
    // connect finds the name but is refused. False also when the path is already taken, because
    // bind() then fails.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = socketAddress(QFile::encodeName(path));
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// Both ends of a control connection written with plain system calls, so they
// check nothing themselves; run in a child process, as this user or as
// another one (the test must then be root). Only async-signal-safe calls
// after the fork: the test process runs threads.
class RawPeer
{
public:
    // CutOff: connected, but the other end had closed before the request
    // went out, which is as unanswered as Silent (which one a refused peer
    // sees depends on which end the machine runs first).
    enum Outcome { Answered = 0, Silent = 1, NoConnection = 2, NoSetup = 3, NotAsked = 4, Asked = 5, CutOff = 6 };

    // The path is encoded here, before the fork, so that the child has no conversion or allocation
    // left to do.
    explicit RawPeer(const QString& path) : m_path(QFile::encodeName(path)) {}

    // Connects, sends the request line and waits for any answer.
    pid_t startClient(const QByteArray& request, bool otherUser)
    {
        return start(otherUser, [this, request] {
            const int fd = connectedSocket();
            if (fd < 0)
                return int(NoConnection);
            // MSG_NOSIGNAL turns a closed peer into an error return. Without it SIGPIPE would kill
            // the child, and exitCode() would give -1 instead of CutOff.
            if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
                return int(CutOff);
            // Silent covers both a peer that hangs up without a word and one that says nothing for
            // 5 seconds.
            return readsAnything(fd, 5000) ? int(Answered) : int(Silent);
        });
    }

    // Listens, answers the first connection with the reply line at once and
    // tells whether that peer then sent a request. The socket appears under
    // its name only once it listens.
    pid_t startServer(const QByteArray& reply, bool otherUser)
    {
        // Listening starts under a staged name and rename() then puts the socket in place, so a
        // test that sees the path can connect at once. The name is joined before the fork because
        // that allocates memory.
        const QByteArray staged = m_path + ".new";
        return start(otherUser, [this, reply, staged] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = socketAddress(staged);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
                || ::listen(fd, 1) != 0 || ::rename(staged.constData(), m_path.constData()) != 0)
                return int(NoSetup);
            pollfd waiting{fd, POLLIN, 0};
            // Bounded, so a listener that nobody visits still exits and exitCode() does not wait
            // for it forever.
            if (::poll(&waiting, 1, 10000) != 1)
                return int(NoConnection);
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer < 0)
                return int(NoConnection);
            // A peer that hung up at once makes this fail, which is fine.
            ::send(peer, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
            // The reply is already out, so whatever arrives now is a request sent to this
            // listener. A hang-up or 2 quiet seconds mean the peer kept its command to itself.
            return readsAnything(peer, 2000) ? int(Asked) : int(NotAsked);
        });
    }

    // Waits for the child to end and returns its Outcome. -1 stands for a failed fork, a failed
    // wait or death by a signal, and equals no Outcome. The check of pid matters because waitpid()
    // with 0 or -1 would pick up some other child.
    static int exitCode(pid_t pid)
    {
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    template <typename Body>
    pid_t start(bool otherUser, Body body)
    {
        const pid_t pid = ::fork();
        // The child leaves through _exit(), so it runs no static destructors. Otherwise it could
        // delete the temporary folder sharedFolder() keeps while the parent still uses it.
        if (pid == 0) {
            // Groups first, the user last: once the process has given up root it may no longer
            // change its groups. A failure ends in NoSetup, so the body does not run as root by
            // mistake.
            if (otherUser && (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGid) != 0 || ::setuid(kOtherUid) != 0))
                ::_exit(NoSetup);
            ::_exit(body());
        }
        return pid;
    }

    int connectedSocket() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = socketAddress(m_path);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return -1;
        return fd;
    }

    // poll() also reports a closed connection as readable; read() then returns 0, so a hang-up is
    // not taken for an answer.
    static bool readsAnything(int fd, int timeoutMs)
    {
        pollfd waiting{fd, POLLIN, 0};
        char byte = 0;
        return ::poll(&waiting, 1, timeoutMs) == 1 && ::read(fd, &byte, 1) == 1;
    }

    QByteArray m_path;
};

} // namespace

class TestSimControl : public QObject
{
    Q_OBJECT

private:
    // The world is built on the HAL and the catalog, so init() creates it last and cleanup()
    // destroys it first.
    std::unique_ptr<ahal::SimAudioHal> m_hal;
    std::unique_ptr<appcat::SimAppCatalog> m_apps;
    std::unique_ptr<SimWorld> m_world;

private slots:
    void init()
    {
#ifdef TB_TEST_WITH_HID
        // SimHid is one instance for the whole process; without the reset, devices plugged by one
        // test would still be there in the next.
        tbhid::SimHid::instance().reset();
#endif
        m_hal = std::make_unique<ahal::SimAudioHal>();
        m_apps = std::make_unique<appcat::SimAppCatalog>();
        m_world = std::make_unique<SimWorld>(*m_hal, *m_apps);
        QVERIFY(m_world->apply(Scenario::defaultScenario()));
        // Rate changes are to take effect without the simulated delay, so tests need not wait it
        // out.
        m_hal->setRateApplyDelay(std::chrono::milliseconds(0));
    }
    void cleanup()
    {
        m_world.reset();
        m_apps.reset();
        m_hal.reset();
    }

    // Rows are judged against the default scenario, where kt40-live-r2 is plugged in with both HID
    // ports and kt40-lite-r1 is absent. init() runs before each row, so one row's changes do not
    // reach the next.
    void commands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::newRow("help") << QStringList{"help"} << true;
        QTest::newRow("list") << QStringList{"list"} << true;
        QTest::newRow("unplug") << QStringList{"unplug", "kt40-live-r2"} << true;
        QTest::newRow("unplug absent") << QStringList{"unplug", "kt40-lite-r1"} << false;
        QTest::newRow("plug second model") << QStringList{"plug", "kt40-lite-r1", "no-pc"} << true;
        // The scenario has already plugged this model, so a single plug is the second one.
        QTest::newRow("plug twice") << QStringList{"plug", "kt40-live-r2"} << false;
        QTest::newRow("plug unknown") << QStringList{"plug", "kt50"} << false;
        QTest::newRow("plug bad option") << QStringList{"plug", "kt40-lite-r1", "--exec=/bin/sh"} << false;
        QTest::newRow("rate") << QStringList{"rate", "kt40-live-r2", "96000"} << true;
        QTest::newRow("rate unsupported") << QStringList{"rate", "kt40-live-r2", "1000"} << false;
        QTest::newRow("rate not a number") << QStringList{"rate", "ToneBenchStream_UID", "fast"} << false;
        QTest::newRow("size") << QStringList{"size", "ToneBenchStream_UID", "256"} << true;
        QTest::newRow("size too large") << QStringList{"size", "kt40-live-r2", "9000"} << false;
        QTest::newRow("size not a number") << QStringList{"size", "kt40-live-r2", "-1"} << false;
        QTest::newRow("signal") << QStringList{"signal", "kt40-live-r2", "1", "sine", "1000", "0.5"} << true;
        // Channels count from 1, so 0 is refused like a number past the last one.
        QTest::newRow("signal channel 0") << QStringList{"signal", "kt40-live-r2", "0", "silence"} << false;
        QTest::newRow("signal channel 5") << QStringList{"signal", "kt40-live-r2", "5", "silence"} << false;
        QTest::newRow("signal bad") << QStringList{"signal", "kt40-live-r2", "1", "dc", "7"} << false;
 QTest::newRow("hid pc off") << QStringList{"hid", "kt40-live-r2", "pc", "off"} << true;
        // The port is on from the start, and switching it to the state it is in counts as a
        // failure.
        QTest::newRow("hid otg on twice") << QStringList{"hid", "kt40-live-r2", "otg", "on"} << false;
        QTest::newRow("hid pc update") << QStringList{"hid", "kt40-live-r2", "pc", "update"} << true;
        // Update mode belongs to the PC port; the same word is refused for the OTG port.
        QTest::newRow("hid otg update") << QStringList{"hid", "kt40-live-r2", "otg", "update"} << false;
        QTest::newRow("hid absent model") << QStringList{"hid", "kt40-lite-r1", "pc", "on"} << false;
#ifdef TB_TEST_WITH_HID
        // The device is found by its USB product id in hex, in either letter case as the next row
        // shows. This takes simulated HID devices, so both rows depend on the HID build.
        QTest::newRow("firmware of the PC port") << QStringList{"firmware", "000e", "1.3.0"} << true;
        QTest::newRow("firmware of the OTG port") << QStringList{"firmware", "001F", "1.1.2"} << true;
#endif
        // Well formed, but no device has this id: 00ff is what a PC port shows in update mode, and
        // none is in it here.
        QTest::newRow("firmware of an absent device") << QStringList{"firmware", "00ff", "1.3.0"} << false;
        QTest::newRow("firmware, id not hex") << QStringList{"firmware", "zz", "1.3.0"} << false;
        // Five digits must not be cut down to 16 bits: 0x1000E would become 0x000E, the id of the
        // PC port that is present.
        QTest::newRow("firmware, id too long") << QStringList{"firmware", "1000e", "1.3.0"} << false;
        QTest::newRow("firmware, short version") << QStringList{"firmware", "000e", "1.3"} << false;
        // The version itself is good; the line break after it must be refused, not trimmed.
        QTest::newRow("firmware, version with a line break") << QStringList{"firmware", "000e", "1.3.0\n"} << false;
        QTest::newRow("app stop") << QStringList{"app", "stop", "Radio Tuner"} << true;
        QTest::newRow("app start running") << QStringList{"app", "start", "Tone Player"} << false;
        QTest::newRow("app start new") << QStringList{"app", "start", "Beeper", "sine", "880"} << true;
        // A name that looks like a path is refused, though the signal after it is the one accepted
        // above.
        QTest::newRow("app start bad name") << QStringList{"app", "start", "../x", "sine", "880"} << false;
        QTest::newRow("driver remove") << QStringList{"driver", "remove"} << true;
        QTest::newRow("unknown") << QStringList{"format", "disk"} << false;
    }
    void commands()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        CommandInterpreter interpreter(*m_world);
        const auto reply = interpreter.run(args);
        QCOMPARE(reply.ok, ok);
        // A refusal has to say something too, since this text is what the user of the command gets
        // to see.
        QVERIFY(!reply.output.isEmpty());
    }

    void commandsChangeTheWorld()
    {
        CommandInterpreter interpreter(*m_world);
        QVERIFY(interpreter.run({"unplug", "kt40-live-r2"}).ok);
        QVERIFY(!interpreter.run({"list"}).output.contains("ToneBench 2x2 Live"));
        QVERIFY(interpreter.run({"plug", "kt40-live-r2"}).ok);
        QVERIFY(interpreter.run({"list"}).output.contains("ToneBench 2x2 Live"));
        QVERIFY(interpreter.run({"driver", "remove"}).ok);
        QVERIFY(!interpreter.run({"list"}).output.contains("ToneBenchStream_UID"));
        QVERIFY(interpreter.run({"rate", "kt40-live-r2", "88200"}).ok);
        // The rate change is announced asynchronously, so the list is read after the notifications
        // have run out.
        m_hal->waitNotificationsIdle();
        QVERIFY(interpreter.run({"list"}).output.contains("88200 Hz"));
        QVERIFY(interpreter.run({"size", "kt40-live-r2", "128"}).ok);
        // Both values on one line show that setting the buffer size left the rate at 88200.
        QVERIFY(interpreter.run({"list"}).output.contains("88200 Hz  128 frames"));
        const auto events = m_hal->events();
        // The HAL's event log must hold the size change flagged as coming from outside.
        QVERIFY(std::any_of(events.begin(), events.end(),
                            [](const auto& e) { return e.call == "setBufferFrameSize" && e.outside; }));
    }

#ifdef TB_TEST_WITH_HID
    // A replugged interface comes back with the HID ports it had; options
    // given with the plug still apply.
    void replugKeepsTheHidPorts()
    {
        CommandInterpreter interpreter(*m_world);
        QCOMPARE(m_world->hidPaths("kt40-live-r2").size(), size_t(2));
        QVERIFY(interpreter.run({"hid", "kt40-live-r2", "pc", "off"}).ok);
        QVERIFY(interpreter.run({"unplug", "kt40-live-r2"}).ok);
        QVERIFY(interpreter.run({"plug", "kt40-live-r2"}).ok);
        // Product ids of the plugged devices, in SimHid's own order. The checks here expect a
        // single port at a time, so no sorting is needed.
        auto pids = [] {
            std::vector<int> out;
            for (const auto& d : tbhid::SimHid::instance().pluggedDevices())
                out.push_back(d.productId);
            return out;
        };
        QCOMPARE(pids(), std::vector<int>{0x001F});  // the OTG port only
        QVERIFY(interpreter.run({"hid", "kt40-live-r2", "pc", "on"}).ok);
        QCOMPARE(m_world->hidPaths("kt40-live-r2").size(), size_t(2));
        // Both ports are on at this point, so the missing OTG port after the replug comes from the
        // no-otg option and not from what was remembered.
        QVERIFY(interpreter.run({"unplug", "kt40-live-r2"}).ok);
        QVERIFY(interpreter.run({"plug", "kt40-live-r2", "no-otg"}).ok);
        QCOMPARE(pids(), std::vector<int>{0x000E});
        // A model never unplugged starts with both ports.
        QVERIFY(interpreter.run({"plug", "kt40-live-r1"}).ok);
        QCOMPARE(m_world->hidPaths("kt40-live-r1").size(), size_t(2));
    }

    // What a flashing tool leaves behind: the side reports the new version,
    // and a PC port in update mode comes back under its normal id.
    void takenFirmwareIsReportedOverHid()
    {
        CommandInterpreter interpreter(*m_world);
        QVERIFY(interpreter.run({"unplug", "kt40-live-r2"}).ok);
        // In update mode the PC port shows up as 0x00FF instead of 0x000E, and that is the id the
        // firmware command must name.
        QVERIFY(interpreter.run({"plug", "kt40-live-r2", "update-mode"}).ok);
        auto pids = [] {
            std::vector<int> out;
            for (const auto& d : tbhid::SimHid::instance().pluggedDevices())
                out.push_back(d.productId);
            // A port that comes back may take another place in the list, so the ids are sorted
            // before they are compared.
            std::sort(out.begin(), out.end());
            return out;
        };
        QCOMPARE(pids(), (std::vector<int>{0x001F, 0x00FF}));
        // hidPaths() lists the PC port first and the OTG port last. The OTG side is watched
        // because it stays connected while the PC port changes its id.
        const std::string otgPath = m_world->hidPaths("kt40-live-r2").back();
        auto registers = tbhid::SimHid::instance().registers(otgPath);
        QVERIFY(registers);

        QVERIFY(interpreter.run({"firmware", "00ff", "1.3.0"}).ok);
        QCOMPARE(pids(), (std::vector<int>{0x000E, 0x001F}));
        // Registers 11 to 13 hold the PC side's version, one number each: 1.3.0 reads as {1, 3,
        // 0}. It is read through the OTG port, so each side reports the other's version as well.
        QCOMPARE(registers->values(11, 3), (std::vector<uint16_t>{1, 3, 0}));
        QVERIFY(!interpreter.run({"firmware", "00ff", "1.3.0"}).ok); // no longer in update mode
        QVERIFY(interpreter.run({"firmware", "001f", "1.1.2"}).ok);
        // Registers 16 to 18 hold the OTG side's version in the same form.
        QCOMPARE(registers->values(16, 3), (std::vector<uint16_t>{1, 1, 2}));
        // Asked for again, because the PC port left update mode and came back after the first
        // look.
        const std::string pcPath = m_world->hidPaths("kt40-live-r2").front();
        QCOMPARE(tbhid::SimHid::instance().registers(pcPath)->values(16, 3), (std::vector<uint16_t>{1, 1, 2}));

        // A replug starts from the versions it took.
        QVERIFY(interpreter.run({"unplug", "kt40-live-r2"}).ok);
        QVERIFY(interpreter.run({"plug", "kt40-live-r2"}).ok);
        const auto fresh = tbhid::SimHid::instance().registers(m_world->hidPaths("kt40-live-r2").front());
        QCOMPARE(fresh->values(11, 3), (std::vector<uint16_t>{1, 3, 0}));
        QCOMPARE(fresh->values(16, 3), (std::vector<uint16_t>{1, 1, 2}));
    }
#endif

    void socketRoundTrip()
    {
        const QString path = QDir::tempPath() + "/tbsim-test.sock";
        ControlServer server(*m_world);
        QString error;
        QVERIFY2(server.start(path, &error), qPrintable(error));
        // Others get neither read nor write permission on the socket file.
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther), QFileDevice::Permissions());

        QJsonObject reply = request(path, words({"list"}));
        QVERIFY(reply.value("ok").toBool());
        QVERIFY(reply.value("output").toString().contains("ToneBench 2x2 Live"));
        reply = request(path, words({"unplug", "kt40-live-r2"}));
        QVERIFY(reply.value("ok").toBool());
        // Each request is a connection of its own, so this shows that the change stays in the
        // world and not in the connection.
        QVERIFY(!request(path, words({"list"})).value("output").toString().contains("ToneBench 2x2 Live"));

        reply = request(path, "not json\n");
        // The default is true on purpose: a lost or empty reply would otherwise look just like a
        // refusal.
        QVERIFY(!reply.value("ok").toBool(true));
        QCOMPARE(reply.value("output").toString(), QString("malformed request"));
        // No newline ends this request, so the server has to refuse it by its length instead of
        // waiting for the end of the line.
        reply = request(path, QByteArray(ControlServer::kMaxRequestBytes + 10, 'x'));
        QVERIFY(!reply.value("ok").toBool(true));

        // A second world does not take over a live socket.
        ControlServer other(*m_world);
        // The first server is still listening on this path; the second must fail and leave it
        // alone.
        QVERIFY(!other.start(path, &error));
        QVERIFY(error.contains("in use"));
    }

    // The socket lies in this user's private runtime folder, the single-
    // instance guard's, unless one is named: never in a folder others may
    // write, where another user could listen on its name first.
    void socketInThePrivateFolder_data()
    {
        QTest::addColumn<QString>("runtime"); // "private", "open" (0755) or "" (unset)
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("fallbackTaken");
        QTest::addColumn<QString>("expected"); // "runtime", "fallback", "named" or "" (none)
        QTest::newRow("private runtime folder") << "private" << QString() << false << "runtime";
        QTest::newRow("runtime folder others may enter") << "open" << QString() << false << "fallback";
        QTest::newRow("no runtime folder") << QString() << QString() << false << "fallback";
        QTest::newRow("fallback taken by a link") << QString() << QString() << true << QString();
        // A socket named outright wins even when the fallback folder could not be used.
        QTest::newRow("socket named") << QString() << "/somewhere/world.sock" << true << "named";
    }
    void socketInThePrivateFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, named);
        QFETCH(bool, fallbackTaken);
        QFETCH(QString, expected);
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTemp = qgetenv("TMPDIR");
        // A failing check returns from the test at once, so the environment is put back by a guard
        // and not by the last lines.
        auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            qputenv("TMPDIR", savedTemp);
            qunsetenv("TONEBENCH_SIM_SOCKET");
        });
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString runtimeFolder = dir.filePath("run");
        QVERIFY(QDir().mkpath(runtimeFolder));
        // 0755 lets others enter, which is enough for the folder to be passed over although the
        // user owns it.
        QVERIFY(::chmod(QFile::encodeName(runtimeFolder).constData(), runtime == "open" ? 0755 : 0700) == 0);
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder));
        const QString temp = dir.filePath("tmp");
        QVERIFY(QDir().mkpath(temp));
        // Moves the temporary folder into this test's own, so the fallback path below is new for
        // each row.
        qputenv("TMPDIR", QFile::encodeName(temp));
        const QString fallback = RuntimeFolder::fallbackPath(temp);
        // Puts a symbolic link to a target that does not exist where the fallback folder belongs.
        // The look-up must report the link instead of following it.
        if (fallbackTaken)
            QVERIFY(QFile::link(dir.filePath("elsewhere"), fallback));
        if (!named.isEmpty())
            qputenv("TONEBENCH_SIM_SOCKET", named.toUtf8());

        QString problem;
        const QString path = ControlClient::defaultSocketPath(&problem);
        // Server and client work out the path separately and must agree, or tbsim would look where
        // no world listens.
        QCOMPARE(ControlServer::defaultSocketPath(), path);
        if (expected == "runtime")
            QCOMPARE(path, runtimeFolder + "/tonebench-sim.sock");
        else if (expected == "fallback")
            QCOMPARE(path, fallback + "/tonebench-sim.sock");
        else if (expected == "named")
            QCOMPARE(path, named);
        else
            QVERIFY2(path.isEmpty() && problem.contains("symbolic link"), qPrintable(path + " " + problem));
        // The test itself does not create this folder, so isPrivate() checks what the look-up left
        // behind.
        if (expected == "fallback")
            QVERIFY(RuntimeFolder::isPrivate(fallback));
        if (expected.isEmpty()) {
            // An empty path must end as "not reached", with no attempt at some other place.
            const auto reply = ControlClient::send(path, {"list"});
            QVERIFY(!reply.reached);
        }
    }

    // With no world at the socket of this runtime folder, the reason says
    // what to do about it: start ToneBench, or it was killed and left the
    // socket behind.
    void noWorldSaysWhy_data()
    {
        QTest::addColumn<bool>("staleSocket");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no socket") << false << "no socket there: no ToneBench of this user is running";
        QTest::newRow("stale socket") << true << "stale socket: nothing listens on it";
    }
    void noWorldSaysWhy()
    {
        QFETCH(bool, staleSocket);
        QFETCH(QString, reason);
        QTemporaryDir runtime; // private, as a runtime folder must be
        QVERIFY(runtime.isValid());
        // The file name is the default one, so tbsim, given just the runtime folder, comes to the
        // same path.
        const QString path = runtime.filePath("tonebench-sim.sock");
        if (staleSocket)
            QVERIFY(leaveStaleSocket(path));
        const QString said = QStringLiteral("no simulated world at %1 (").arg(path);

        const auto reply = ControlClient::send(path, {"list"});
        QVERIFY(!reply.reached);
        // Start and closing bracket are fixed; further advice may stand between the reason and the
        // bracket.
        QVERIFY2(reply.output.startsWith(said + reason) && reply.output.endsWith(')'), qPrintable(reply.output));
#ifdef TBSIM_PATH
        QProcess tbsim;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        // A socket named in the environment would win over the runtime folder, and the test would
        // look at the wrong place.
        env.remove("TONEBENCH_SIM_SOCKET");
        tbsim.setProcessEnvironment(env);
        tbsim.start(TBSIM_PATH, {"list"});
        QVERIFY(tbsim.waitForFinished(kTbsimRunMs));
        const QString err = QString::fromUtf8(tbsim.readAllStandardError());
        // tbsim exits with 2 when it reached no world, with 1 when the world refused the command,
        // and with 0 on success.
        QCOMPARE(tbsim.exitCode(), 2);
        QCOMPARE(err, "tbsim: " + reply.output + '\n');
#endif
    }

    // The world answers only its own user: a peer of another user that gets
    // through to the socket is cut off unanswered and changes nothing.
    void otherUsersClientIsRefused_data()
    {
        QTest::addColumn<bool>("otherUser");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("unplugged");
        QTest::newRow("this user") << false << int(RawPeer::Answered) << true;
        QTest::newRow("another user") << true << int(RawPeer::Silent) << false;
    }
    void otherUsersClientIsRefused()
    {
        // The child needs root to become another user. Without it the case is skipped, not passed.
        if (::geteuid() != 0)
            QSKIP("not run as root: a peer of another user needs root (CI runs this as root)");
        QFETCH(bool, otherUser);
        QFETCH(int, outcome);
        QFETCH(bool, unplugged);
        const QString shared = sharedFolder();
        if (shared.isEmpty())
            QSKIP("no folder here that another user can reach");
        const QString path = shared + "/world.sock";
        ControlServer server(*m_world);
        QString error;
        QVERIFY2(server.start(path, &error), qPrintable(error));
        // Let the other user reach the socket, so only the peer check stands
        // in the way.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);

        RawPeer peer(path);
        // exitCode() blocks this thread until the client is done, so the server must answer
        // without this thread's event loop.
        int reached = RawPeer::exitCode(peer.startClient(words({"unplug", "kt40-live-r2"}), otherUser));
        // A refused client may find the connection closed before it has sent its line. That is as
        // good a refusal as silence, so both count as one.
        if (outcome == RawPeer::Silent && reached == RawPeer::CutOff)
            reached = RawPeer::Silent;
        QCOMPARE(reached, outcome);
        CommandInterpreter interpreter(*m_world);
        // Asked inside the process and not over the socket, so it shows the world itself: the
        // unplug of another user must have had no effect.
        QCOMPARE(!interpreter.run({"list"}).output.contains("ToneBench 2x2 Live"), unplugged);
    }

    // tbsim believes only a world of its own user: another user's listener
    // on the socket's name is not sent the command, and its forged answer is
    // neither printed nor taken for success.
    void otherUsersWorldIsRefused_data()
    {
        QTest::addColumn<bool>("otherUser");
        QTest::newRow("this user") << false;
        QTest::newRow("another user") << true;
    }
    void otherUsersWorldIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("not run as root: a peer of another user needs root (CI runs this as root)");
        QFETCH(bool, otherUser);
        const QString shared = sharedFolder();
        if (shared.isEmpty())
            QSKIP("no folder here that another user can reach");
        const QString path = shared + "/squatted.sock";
        // The newline is a second literal because escapes do not work inside a raw string. The
        // line is a well-formed success, so nothing but its sender gives it away.
        const QByteArray forged = R"({"ok":true,"output":"forged"})" "\n";
        // For another user's listener the output must name the reason and hold nothing of the
        // forged text; for this user's it is the plain answer. A failing check in here leaves just
        // the lambda, while QTest still records the failure.
        auto expectRefusal = [&](const QString& output, bool reached) {
            if (otherUser) {
                QVERIFY(!reached);
                QVERIFY2(output.contains("not this user's simulated world") && !output.contains("forged"),
                         qPrintable(output));
            } else {
                QVERIFY(reached);
                QCOMPARE(output, QString("forged"));
            }
        };
        auto serve = [&] {
            // The socket file outlives its listener. Left in place, it would satisfy the wait for
            // the path below before the new listener is ready.
            QFile::remove(path);
            return RawPeer(path).startServer(forged, otherUser);
        };

        pid_t listener = serve();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 10000);
        const auto reply = ControlClient::send(path, {"unplug", "kt40-live-r2"});
        expectRefusal(reply.output, reply.reached);
        // The reply alone cannot show whether the command was given away. The listener's exit code
        // does: NotAsked means the client hung up without sending it.
        QCOMPARE(RawPeer::exitCode(listener), int(otherUser ? RawPeer::NotAsked : RawPeer::Asked));

#ifdef TBSIM_PATH
        // A listener serves one connection and exits, so tbsim gets a new one.
        listener = serve();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 10000);
        QProcess tbsim;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TONEBENCH_SIM_SOCKET", path);
        tbsim.setProcessEnvironment(env);
        tbsim.start(TBSIM_PATH, {"unplug", "kt40-live-r2"});
        QVERIFY(tbsim.waitForFinished(kTbsimRunMs));
        const QString out = QString::fromUtf8(tbsim.readAllStandardOutput());
        const QString err = QString::fromUtf8(tbsim.readAllStandardError());
        QCOMPARE(tbsim.exitCode(), otherUser ? 2 : 0);
        // Output and errors are checked together, so the forged text may appear in neither.
        // Trimming removes the line break tbsim adds.
        expectRefusal((out + err).trimmed(), !otherUser);
        QCOMPARE(RawPeer::exitCode(listener), int(otherUser ? RawPeer::NotAsked : RawPeer::Asked));
#endif
    }

#ifdef TBSIM_PATH
    void tbsimTool()
    {
        const QString path = QDir::tempPath() + "/tbsim-tool.sock";
        ControlServer server(*m_world);
        QVERIFY(server.start(path));
        // Runs tbsim once against this server, named through the environment, and returns its
        // output followed by its errors, so a check on the text need not know which stream was
        // used.
        auto run = [&](const QStringList& args, int* code) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("TONEBENCH_SIM_SOCKET", path);
            p.setProcessEnvironment(env);
            p.start(TBSIM_PATH, args);
            p.waitForFinished(kTbsimRunMs);
            *code = p.exitCode();
            return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        };
        int code = -1;
        QString out = run({"list"}, &code);
        QCOMPARE(code, 0);
        QVERIFY(out.contains("ToneBench 2x2 Live"));
        QVERIFY(out.contains("Tone Player"));
        run({"unplug", "kt40-live-r2"}, &code);
        QCOMPARE(code, 0);
        QVERIFY(!run({"list"}, &code).contains("ToneBench 2x2 Live"));
        run({"plug", "kt40-live-r2"}, &code);
        QCOMPARE(code, 0);
        QVERIFY(run({"list"}, &code).contains("ToneBench 2x2 Live"));
        out = run({"plug", "nothing"}, &code);
        // The world was reached and refused the command, which is a different exit code from
        // finding no world.
        QCOMPARE(code, 1);
        QVERIFY(out.contains("unknown model"));
#ifdef TB_TEST_WITH_HID
        out = run({"firmware", "000e", "1.3.0"}, &code);
        QCOMPARE(code, 0);
        QVERIFY(out.contains("runs firmware 1.3.0"));
#endif
    }
#endif

    // Run with TMPDIR inside a folder closed to others, as inside a private
    // home folder, the other-user tests still run and leave that folder as
    // it was. Last, as it starts a process.
    void otherUserTestsLeaveOuterFoldersAlone()
    {
        if (::geteuid() != 0)
            QSKIP("not run as root: a peer of another user needs root (CI runs this as root)");
        QTemporaryDir outer;
        QVERIFY(outer.isValid());
        const QByteArray outerPath = QFile::encodeName(outer.path());
        // Closed to others, so a temporary folder below it is out of their reach and
        // sharedFolder() has to turn to /tmp.
        QVERIFY(::chmod(outerPath.constData(), 0700) == 0);
        const QString tmp = outer.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The same program with two test names as arguments: the child runs those two and not this
        // one, so it does not start itself again.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("otherUsersClientIsRefused"), QStringLiteral("otherUsersWorldIsRefused")});
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        // A skipped test also exits with 0, so the output is searched to make sure both really
        // ran.
        QVERIFY2(!output.contains(QLatin1String("SKIP")), qPrintable(output));

        struct stat st {};
        QVERIFY(::stat(outerPath.constData(), &st) == 0);
        // Still exactly 0700: the child must not have opened a folder it did not make, even for a
        // moment's use.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }
};

TB_TEST_GUILESS_MAIN(TestSimControl)
#include "tst_simcontrol.moc"
