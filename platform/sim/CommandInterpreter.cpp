/*
 * Carries out one command, given as a list of words, on the simulated world and answers with a
 * success flag and a text. The first word picks the branch in run; plug, signal and app take
 * several forms and go to methods of their own. What a branch checks itself, it checks before the
 * call that changes the world. When the world refuses, the text it left in err becomes the reply.
 */
#include "CommandInterpreter.h"

#include "SimWorld.h"

#include <QRegularExpression>

namespace simworld {

namespace {

CommandInterpreter::Reply ok(const QString& text = QString())
{
    return {true, text};
}

CommandInterpreter::Reply error(const QString& text)
{
    return {false, text};
}

} // namespace

// Serves both as the answer to help and as the text of many errors. Nothing ties it to the
// branches in run, so a new command needs a line here as well.
QString CommandInterpreter::usage()
{
    return QStringLiteral(
        "usage: tbsim COMMAND\n"
        "  list                                   devices, interfaces and applications\n"
        "  plug MODEL [no-pc] [no-otg] [update-mode]   MODEL: kt40-live-r2, kt40-live-r1, kt40-lite-r2, kt40-lite-r1;\n"
        "                                         a model plugged again keeps the HID ports it had when unplugged\n"
        "  unplug MODEL\n"
        "  hid MODEL pc|otg on|off|update        one HID device of a plugged interface comes or goes\n"
        "  firmware PID VERSION                   the HID device with product id PID (hex) took firmware VERSION\n"
        "                                         (1.2.3): its side reports it, and a PC port in update mode\n"
        "                                         comes back in normal mode, then the audio device, as after a plug\n"
        "  rate DEVICE HZ                         a rate change made outside the program (DEVICE: MODEL or UID)\n"
        "  size DEVICE FRAMES                     a buffer size change made outside the program\n"
        "  signal DEVICE CHANNEL SIGNAL           CHANNEL from 1; SIGNAL: silence | dc L [R] | ramp N | sine HZ [AMP]\n"
        "  app start NAME|PID|BUNDLE [SIGNAL]     a known application again, or a new one playing SIGNAL\n"
        "  app stop NAME|PID|BUNDLE\n"
        "  driver install|remove\n");
}

// The first matching branch returns. A known command with the wrong number of words matches none
// and ends at the last line: unplug without a model is answered as an unknown command, followed by
// the usage. The branches for plug, signal and app test only the first word, because those methods
// judge the word count themselves. Command words are case sensitive.
CommandInterpreter::Reply CommandInterpreter::run(const QStringList& args)
{
    // The empty test must stay in front, since first() needs a list with at least one word.
    if (args.isEmpty() || args.first() == QLatin1String("help"))
        return ok(usage());
    const QString cmd = args.first();
    QString err;
    if (cmd == QLatin1String("list") && args.size() == 1)
        return ok(m_world.list());
    if (cmd == QLatin1String("plug"))
        return plug(args);
    if (cmd == QLatin1String("unplug") && args.size() == 2)
        return m_world.unplug(args[1], &err) ? ok(QStringLiteral("unplugged %1\n").arg(args[1])) : error(err);
    if (cmd == QLatin1String("rate") && args.size() == 3) {
        bool isNumber = false;
        const double rate = args[2].toDouble(&isNumber);
        // Only the form of the number is judged here; the device word and the value go to the
        // world as they are.
        if (!isNumber)
            return error(QStringLiteral("bad rate: %1").arg(args[2]));
        return m_world.setRate(args[1], rate, &err) ? ok(QStringLiteral("%1 -> %2 Hz\n").arg(args[1]).arg(rate))
                                                    : error(err);
    }
    if (cmd == QLatin1String("size") && args.size() == 3) {
        bool isNumber = false;
        // An unsigned conversion refuses "-1" and "1.5" as well as plain text, so no separate sign
        // test is needed.
        const uint frames = args[2].toUInt(&isNumber);
        if (!isNumber)
            return error(QStringLiteral("bad size: %1").arg(args[2]));
        return m_world.setBufferSize(args[1], frames, &err)
            ? ok(QStringLiteral("%1 -> %2 frames\n").arg(args[1]).arg(frames))
            : error(err);
    }
    if (cmd == QLatin1String("signal"))
        return signal(args);
    if (cmd == QLatin1String("hid") && args.size() == 4) {
        const bool pc = args[2] == QLatin1String("pc");
        const QString& state = args[3];
        // update is a state of the PC port alone, so "otg update" gets the usage.
        if ((!pc && args[2] != QLatin1String("otg"))
            || (state != QLatin1String("on") && state != QLatin1String("off") && !(pc && state == QLatin1String("update"))))
            return error(usage());
        // A port in update mode is still present: on passes present true and update false, off
        // passes false and false, update passes true and true.
        const bool present = state != QLatin1String("off");
        if (!m_world.setHidPort(args[1], pc ? HidSide::Port::Pc : HidSide::Port::Otg, present,
                                state == QLatin1String("update"), &err))
            return error(err);
        return ok(QStringLiteral("%1 %2 %3\n").arg(args[1], args[2], state));
    }
    if (cmd == QLatin1String("firmware") && args.size() == 3) {
        // The whole word has to match, so "1F" passes and "0x1F" does not. Four hex digits at most
        // also means that the conversion below cannot fail and that its result fits 16 bits.
        static const QRegularExpression pidRule(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{1,4}")));
        if (!pidRule.match(args[1]).hasMatch())
            return error(QStringLiteral("bad product id: %1").arg(args[1]));
        const uint16_t pid = uint16_t(args[1].toUInt(nullptr, 16));
        if (!m_world.takeFirmware(pid, args[2], &err))
            return error(err);
        return ok(QStringLiteral("product id %1 runs firmware %2\n").arg(args[1], args[2]));
    }
    if (cmd == QLatin1String("app"))
        return app(args);
    // The second word is tested here too, so any other word after driver ends as an unknown
    // command.
    if (cmd == QLatin1String("driver") && args.size() == 2
        && (args[1] == QLatin1String("install") || args[1] == QLatin1String("remove"))) {
        m_world.setDriverInstalled(args[1] == QLatin1String("install"));
        return ok(QStringLiteral("driver %1\n").arg(args[1] == QLatin1String("install") ? "installed" : "removed"));
    }
    return error(QStringLiteral("unknown command: %1\n%2").arg(args.join(' '), usage()));
}

// Starts from the setup the world gives for this model and lets the option words alter it. The
// options can only take a port away or turn update mode on; whatever else replugSetup returned
// stays as it is.
CommandInterpreter::Reply CommandInterpreter::plug(const QStringList& args)
{
    if (args.size() < 2)
        return error(usage());
    const auto model = InterfaceModel::fromKey(args[1]);
    if (!model)
        return error(QStringLiteral("unknown model: %1").arg(args[1]));
    InterfaceSetup setup = m_world.replugSetup(*model);
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("no-pc"))
            setup.pcPort = false;
        else if (args[i] == QLatin1String("no-otg"))
            setup.otgPort = false;
        else if (args[i] == QLatin1String("update-mode"))
            setup.updateMode = true;
        else
            return error(QStringLiteral("unknown option: %1").arg(args[i]));
    }
    QString err;
    if (!m_world.plug(setup, &err))
        return error(err);
    // Names the full key, not the word typed: "plug kt40-live" answers "plugged kt40-live-r2".
    return ok(QStringLiteral("plugged %1\n").arg(model->key()));
}

// Expects the device, the channel and at least one signal word; everything from the fourth word on
// goes to SignalConfig::fromWords.
CommandInterpreter::Reply CommandInterpreter::signal(const QStringList& args)
{
    if (args.size() < 4)
        return error(usage());
    bool isNumber = false;
    const int channel = args[2].toInt(&isNumber);
    // The lower bound protects the subtraction below: channel 0 would turn into 4294967295 as an
    // unsigned number.
    if (!isNumber || channel < 1 || channel > 64)
        return error(QStringLiteral("bad channel: %1").arg(args[2]));
    QString err;
    const auto profile = SignalConfig::fromWords(args.mid(3), &err);
    if (!profile)
        return error(err);
    // Commands count channels from 1 and the world from 0, so channel 1 is passed as 0, while the
    // reply repeats the number the user gave.
    if (!m_world.setInputSignal(args[1], uint32_t(channel - 1), *profile, &err))
        return error(err);
    return ok(QStringLiteral("%1 input %2: %3\n").arg(args[1]).arg(channel).arg(profile->describe()));
}

// Without signal words, start refers to an application the world already knows; with them, it
// builds a new one. A stop with extra words fails its own test and then gets the usage, because it
// is not a start.
CommandInterpreter::Reply CommandInterpreter::app(const QStringList& args)
{
    if (args.size() < 3)
        return error(usage());
    QString err;
    const QString& ref = args[2];
    if (args[1] == QLatin1String("stop") && args.size() == 3)
        return m_world.stopApplication(ref, &err) ? ok(QStringLiteral("stopped %1\n").arg(ref)) : error(err);
    if (args[1] != QLatin1String("start"))
        return error(usage());
    if (args.size() == 3)
        return m_world.startApplication(ref, &err) ? ok(QStringLiteral("started %1\n").arg(ref)) : error(err);
    // A new application with its own signal.
    const auto profile = SignalConfig::fromWords(args.mid(3), &err);
    if (!profile)
        return error(err);
    // Applies to new names only, since in the other forms the word may also be a pid or a bundle
    // id. Like readApplication in the scenario reader, it lets no '/' through.
    static const QRegularExpression nameRule(QStringLiteral("^[A-Za-z0-9 ._-]{1,64}$"));
    if (!nameRule.match(ref).hasMatch())
        return error(QStringLiteral("an application name has 1 to 64 letters, digits, spaces, '.', '_' or '-'"));
    // output stays empty, which stands for the unrelated device, and playing stays true.
    ApplicationSetup setup;
    setup.name = ref;
    // Lower-cases the name and drops everything but letters and digits: "Tone Player 2" becomes
    // com.example.toneplayer2.
    setup.bundleId = QStringLiteral("com.example.") + ref.toLower().remove(QRegularExpression("[^a-z0-9]"));
    // The pid is derived from the name and lies within 5000..24999, above the two pids of the
    // default scenario; a remainder of 123 gives 5123.
    setup.pid = 5000 + qHash(ref) % 20000;
    setup.signal = *profile;
    if (!m_world.startApplication(setup, &err))
        return error(err);
    return ok(QStringLiteral("started %1 (pid %2) playing %3\n").arg(ref).arg(setup.pid).arg(profile->describe()));
}

} // namespace simworld
