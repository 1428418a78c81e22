#pragma once

#include "ScanLibrary.h"
#include "ScanListFile.h"

#include <QFile>
#include <QJsonArray>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QJsonObject;
class QTextStream;

// Scans the given folders one after another through the library, polls it
// every 120 ms for progress and new plug-ins, and writes what it learns as
// JSON lines (see plugsift/README.md for the whole protocol):
//  - control lines on the output stream: "scanFile", "sync", "probing" and
//    "probed" around each plug-in file the library loads (stdin mode), and
//    exactly one terminal line, "finished" or "stopped";
//  - data lines ("progress", "plugins" or "plugin", "directoryDone") into the
//    result file in stdin mode, announced by "sync" lines, or on the output
//    stream in standalone mode.
// After its terminal line the session closes the result file and calls its
// end handler (by default a queued quit of the application).
//
// Lives on the main thread; every call, the library's included, is made
// there. requestStop arrives from other threads only as a queued call. The
// library's file hook runs on its scan thread: it writes its lines to the
// output stream under the same lock as every other writer of that stream.
class DirectoryScanSession : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 120;
    static constexpr int kBatchSize = 32;
    static constexpr int kMaxPluginCount = 100000;

    // library: null uses libPlugbay. out is not owned and must outlive the session.
    DirectoryScanSession(QTextStream* out, bool stdinMode, QObject* parent, ScanLibrary* library = nullptr);
    ~DirectoryScanSession() override;

    void setEndHandler(std::function<void()> handler) { m_endHandler = std::move(handler); }
    // Plug-in files the library must not load (each as the file hook names
    // it): they took an earlier worker down. Set before start.
    void setSkippedFiles(const QStringList& files);

    void start(const QStringList& folders);

    // The result file of stdin mode ("/" separators); empty before start.
    QString resultFilePath() const;
    bool terminalLineWritten() const { return m_terminalWritten; }

public slots:
    void requestStop();
    void pollScan();

private:
    bool openDataFile();
    void closeDataFile();
    void scanNextDirectory();
    void reportNewPlugins();
    void appendPluginToBatch(const VstPluginInfo& record);
    void flushPluginBatch();
    void emitPluginJson(const VstPluginInfo& record);
    void notifySync();
    void syncIfPending();
    void writeControlLine(const QJsonObject& line);
    // The library's file hook (scan thread).
    bool onLibraryFile(const QByteArray& utf8Path, bool loading);
    void writeDataLine(const QJsonObject& line);
    // Writes "finished" or "stopped" once, closes the file and ends.
    void finish(const QString& type);

    QTextStream* const m_out;
    const bool m_stdinMode;
    std::unique_ptr<ScanLibrary> m_ownedLibrary;
    ScanLibrary& m_library;
    ScanListFile m_scanList;
    QFile m_resultFile;
    std::unique_ptr<QTextStream> m_resultStream;
    bool m_syncPending = false;
    QTimer m_pollTimer;
    QStringList m_folders;
    QString m_currentFolder;
    int m_nextFolderIndex = 0;
    QSet<QString> m_reportedKeys;
    std::vector<VstPluginInfo> m_records;
    QJsonArray m_batch;
    float m_lastProgress = -1.0f;
    bool m_stopped = false;
    bool m_terminalWritten = false;
    std::function<void()> m_endHandler;
    QSet<QString> m_skippedFiles;
    // Guards every write to m_out and m_outClosed (set with the terminal line).
    std::mutex m_outMutex;
    bool m_outClosed = false;
};
