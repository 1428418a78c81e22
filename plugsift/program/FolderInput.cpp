/*
 * Collects folder lines from the shared reader; an end or a wake midway still yields true if a
 * folder has arrived.
 */
#include "FolderInput.h"

#include "StdinReader.h"

bool readDirectoriesFromStdin(QStringList& folders, StdinReader& input)
{
    QByteArray raw;
    while (input.readLine(&raw) == StdinReader::Status::Line) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        if (line == QLatin1String("END_INPUT"))
            return true;
        folders.append(line);
    }
    return !folders.isEmpty();
}
