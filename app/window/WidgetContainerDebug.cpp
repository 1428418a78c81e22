// The container's debug tools: the "In 1" music replacement, the output
// recordings, the folders, log collection and driver versions. Each lives in
// its own class under debug/; the container holds them and speaks for them
// to QML.
#include "WidgetContainer.h"

#include "ConfigFolder.h"
#include "DebugRecordings.h"
#include "DebugToolPaths.h"
#include "DesktopOpener.h"
#include "DriverVersions.h"
#include "FileChooser.h"
#include "In1MusicReplacer.h"
#include "In1Voice.h"
#include "LogCollector.h"
#include "MacAudioRecorder.h"
#include "TapMixer.h"

#include <QDebug>
#include <QDir>

// Keeps the debug tools together for as long as m_debug holds them. chooser and opener are what
// the methods use: they point at the struct's own objects until a setter swaps in another, which
// stays the caller's and isn't deleted here.
struct WidgetContainer::DebugTools {
    FileChooser ownChooser;
    DesktopOpener ownOpener;
    FileChooser* chooser = &ownChooser;
    DesktopOpener* opener = &ownOpener;
    DebugToolPaths paths = DebugToolPaths::fromBuildAndEnvironment();
    In1Voice voice;
    // A raw pointer, so the struct's destructor leaves it alone; DebugToolsDeleter deletes it.
    In1MusicReplacer* in1 = nullptr;
    // The rate comes through a callable, so it can be asked for when needed instead of being fixed
    // at construction.
    DebugRecordings recordings{MacAudioRecorder::shared(), [] { return TapMixer::shared().sampleRate(); }};
};

void WidgetContainer::DebugToolsDeleter::operator()(DebugTools* tools) const
{
    // The replacement plays through the voice held here.
    if (tools)
        delete tools->in1;
    delete tools;
}

// Must run before the other methods here, since they use m_debug without a null check.
void WidgetContainer::initDebugTools()
{
    m_debug.reset(new DebugTools);
    m_debug->in1 = new In1MusicReplacer(m_debug->voice, m_debug->chooser, this);
    connect(m_debug->in1, &In1MusicReplacer::statusChanged, this, &WidgetContainer::in1MusicStatusChanged);
    connect(m_debug->in1, &In1MusicReplacer::fileChanged, this, &WidgetContainer::in1MusicFileChanged);
    // Comes after the connections, so a status or file change signalled while restoring is passed
    // on as well.
    m_debug->in1->restoreSettings();
}

void WidgetContainer::setFileChooser(FileChooser* chooser)
{
    // Null brings back the built-in chooser, so the pointer is never null.
    m_debug->chooser = chooser ? chooser : &m_debug->ownChooser;
    // The replacer was given its own chooser pointer in initDebugTools and has to be told of the
    // new one.
    m_debug->in1->setFileChooser(m_debug->chooser);
}

// Nothing to pass on here: the opener is looked up in m_debug at each use. Null brings back the
// built-in one.
void WidgetContainer::setDesktopOpener(DesktopOpener* opener)
{
    m_debug->opener = opener ? opener : &m_debug->ownOpener;
}

void WidgetContainer::setDebugToolPaths(const DebugToolPaths& paths)
{
    m_debug->paths = paths;
}

bool WidgetContainer::debugIn1Replace(bool on)
{
    return m_debug->in1->replace(on);
}

QString WidgetContainer::debugIn1PickFile()
{
    return m_debug->in1->pickFile();
}

bool WidgetContainer::debugIn1ReplaceActive() const
{
    return m_debug->in1->isActive();
}

QString WidgetContainer::debugIn1MusicPath() const
{
    return m_debug->in1->musicPath();
}

QString WidgetContainer::debugIn1MusicName() const
{
    return m_debug->in1->musicName();
}

QString WidgetContainer::debugIn1DecodingStatus() const
{
    return m_debug->in1->decodingStatus();
}

// True when start() gives back a non-empty result; the three starters below follow the same rule.
bool WidgetContainer::startDebugRecordHp()
{
    return !m_debug->recordings.start(DebugRecordings::Headphone).isEmpty();
}

bool WidgetContainer::startDebugRecordOtg()
{
    return !m_debug->recordings.start(DebugRecordings::Otg).isEmpty();
}

bool WidgetContainer::startDebugRecordStream()
{
    return !m_debug->recordings.start(DebugRecordings::Stream).isEmpty();
}

bool WidgetContainer::startDebugRecordChat()
{
    return !m_debug->recordings.start(DebugRecordings::Chat).isEmpty();
}

void WidgetContainer::stopDebugRecord()
{
    m_debug->recordings.stopAll();
}

void WidgetContainer::openDebugRecordDir()
{
    const QString folder = m_debug->recordings.folder();
    m_debug->opener->openFolder(folder);
    qDebug().noquote() << QStringLiteral("[DebugRecord] 打开录制目录:") << folder;
}

void WidgetContainer::openDebugLogDir()
{
    const QString folder = ConfigFolder::root() + QStringLiteral("/Log");
    // Creates the folder with any missing parents, and changes nothing if it is already there, so
    // a first use has something to open.
    QDir().mkpath(folder);
    m_debug->opener->openFolder(folder);
    qDebug().noquote() << QStringLiteral("[DebugLog] 打开日志目录:") << folder;
}

// The collector is built anew for each call, so it works with the chooser, opener and archiver
// path set at that moment. logsCollected is emitted on failure too, with ok false.
void WidgetContainer::collectLogs()
{
    LogCollector collector(LogCollector::programSources(m_debug->paths.archiver), *m_debug->chooser,
                           *m_debug->opener);
    const LogCollector::Result result = collector.collect();
    emit logsCollected(result.ok, result.path);
}

QStringList WidgetContainer::virtualDriverVersion() const
{
    return DriverVersions::read(m_debug->paths.driverRoot);
}
