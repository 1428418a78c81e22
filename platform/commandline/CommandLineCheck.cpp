#include "CommandLineCheck.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {

struct QtOption
{
    CommandLineCheck::Application from;
    const char* name;
    bool takesValue;
};

// The options Qt 6 takes out of the command line in the constructors of
// QCoreApplication, QGuiApplication (and its X11 platform) and QApplication.
const QtOption kQtOptions[] = {
    {CommandLineCheck::Application::Core, "qmljsdebugger", true},
    {CommandLineCheck::Application::Gui, "platform", true},
    {CommandLineCheck::Application::Gui, "platformpluginpath", true},
    {CommandLineCheck::Application::Gui, "platformtheme", true},
    {CommandLineCheck::Application::Gui, "plugin", true},
    {CommandLineCheck::Application::Gui, "qwindowgeometry", true},
    {CommandLineCheck::Application::Gui, "qwindowicon", true},
    {CommandLineCheck::Application::Gui, "qwindowtitle", true},
    {CommandLineCheck::Application::Gui, "reverse", false},
    {CommandLineCheck::Application::Gui, "session", true},
    {CommandLineCheck::Application::Gui, "display", true},
    {CommandLineCheck::Application::Gui, "geometry", true},
    {CommandLineCheck::Application::Gui, "icon", true},
    {CommandLineCheck::Application::Gui, "title", true},
    {CommandLineCheck::Application::Widgets, "style", true},
    {CommandLineCheck::Application::Widgets, "stylesheet", true},
    {CommandLineCheck::Application::Widgets, "widgetcount", false},
};

// The parser's help with the program's name in its first line, "Usage: NAME
// [options] ...": without an application object Qt has none to put there.
QString usageOf(const QCommandLineParser& parser, const QString& program)
{
    QString text = parser.helpText();
    const qsizetype name = text.indexOf(QLatin1String(": ")) + 2;
    const qsizetype options = text.indexOf(QLatin1String(" [options]"));
    if (name >= 2 && options >= name)
        text.replace(name, options - name, program);
    return text;
}

} // namespace

CommandLineCheck::Answer CommandLineCheck::read(QCommandLineParser& parser, const QStringList& arguments,
                                                Application application)
{
    // Qt's options are single-dash words (-platform xcb); so -h is too.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Not Qt's help option: its --help-all would promise Qt's options too.
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help.")});
    for (const QtOption& qt : kQtOptions) {
        if (qt.from > application)
            continue;
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    const QString program = QFileInfo(arguments.value(0)).fileName();
    const bool parsed = parser.parse(arguments);
    // As the scripts do: a help option anywhere is answered, whatever else
    // the line holds.
    const QStringList given = arguments.mid(1);
    if (given.contains(QStringLiteral("-h")) || given.contains(QStringLiteral("--help"))
        || (parsed && parser.isSet(QStringLiteral("help"))))
        return {Answer::Kind::Help, usageOf(parser, program)};
    QString wrong;
    if (!parsed)
        wrong = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        wrong = QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().at(0));
    if (!wrong.isEmpty())
        return {Answer::Kind::Refuse, QStringLiteral("%1: %2\n%3").arg(program, wrong, usageOf(parser, program))};
    return {};
}

void CommandLineCheck::answer(QCommandLineParser& parser, int argc, const char* const* argv, Application application)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Answer answer = read(parser, arguments, application);
    if (answer.kind == Answer::Kind::Run)
        return;
    const bool help = answer.kind == Answer::Kind::Help;
    std::fputs(answer.text.toLocal8Bit().constData(), help ? stdout : stderr);
    std::exit(help ? 0 : 2);
}
