#pragma once

#include "ScanLineBuffer.h"

#include <QByteArrayList>
#include <QString>

// How far one worker's result file has been read. The worker appends to the
// file and announces each flushed stretch with a "sync" line; the reader
// takes everything from its own offset to the current end, so bytes past the
// last sync may be an incomplete line, which waits here for its rest.
class DirectoryScanWorkerState
{
public:
    enum class ReadResult { NoFile, OpenFailed, Read };

    // A new file: reading starts at its beginning.
    void setPath(const QString& path);
    QString path() const { return m_path; }
    qint64 offset() const { return m_offset; }

    // Main thread. Reads what was added since the last read and returns the
    // whole lines it completes, trimmed, empty ones left out.
    ReadResult readNewLines(QByteArrayList* lines);

private:
    QString m_path;
    qint64 m_offset = 0;
    ScanLineBuffer m_partial;
};
