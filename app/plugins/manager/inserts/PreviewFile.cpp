/*
 * Builds the path of a channel's preview take from the configuration folder and a cleaned channel
 * name.
 */
#include "PreviewFile.h"

#include "ConfigFolder.h"

QString PreviewFile::folder()
{
    return ConfigFolder::root() + QStringLiteral("/RecordingFile");
}

QString PreviewFile::pathFor(const QString& channelName)
{
    return folder() + QLatin1Char('/') + sanitizeRecordingName(channelName) + QStringLiteral(".wav");
}

QString PreviewFile::sanitizeRecordingName(const QString& name)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString out = name;
    for (QChar& c : out) {
        if (forbidden.contains(c))
            c = QLatin1Char('_');
    }
    // Repeats until neither is last, so "Mic. ." becomes "Mic"; a name of blanks and dots alone
    // ends empty.
    while (!out.isEmpty() && (out.back() == QLatin1Char(' ') || out.back() == QLatin1Char('.')))
        out.chop(1);
    return out.isEmpty() ? QStringLiteral("unnamed") : out;
}
