/*
 * Reads a growing result file in steps: the offset moves past all bytes fetched, and an unfinished
 * line waits in the buffer for the next call.
 */
#include "DirectoryScanWorkerState.h"

#include <QFile>

void DirectoryScanWorkerState::setPath(const QString& path)
{
    m_path = path;
    m_offset = 0;
    m_partial.clear();
}

DirectoryScanWorkerState::ReadResult DirectoryScanWorkerState::readNewLines(QByteArrayList* lines)
{
    if (m_path.isEmpty())
        return ReadResult::NoFile;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::OpenFailed;
    if (!file.seek(m_offset))
        return ReadResult::Read;
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.isEmpty())
        return ReadResult::Read;
    // Unfinished bytes count too, since the buffer holds them: "a\nbc" moves the offset by 4,
    // yields "a" and keeps "bc".
    m_offset += bytes.size();
    m_partial.append(bytes);
    QByteArray line;
    while (m_partial.takeLine(&line)) {
        if (!line.isEmpty())
            lines->append(line);
    }
    return ReadResult::Read;
}
