#include "ProgressFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace Flashkit::detail {

QString ProgressFile::folder()
{
    return QDir::homePath() + QStringLiteral("/AppData/Roaming/KelvoToneBench2x2");
}

QString ProgressFile::path()
{
    return folder() + QStringLiteral("/Firmware_bin.txt");
}

ProgressFile::State ProgressFile::lastLine(const QString& path, QString* line)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return State::Missing;
    const qint64 size = file.size();
    const qint64 start = size > kTailBytes ? size - kTailBytes : 0;
    if (start > 0 && !file.seek(start))
        return State::Missing;
    QByteArray tail = file.read(kTailBytes);
    if (start > 0) {
        // The window may begin inside a line: that piece is no line of its own.
        const qsizetype firstBreak = tail.indexOf('\n');
        tail = firstBreak < 0 ? QByteArray() : tail.mid(firstBreak + 1);
    }
    if (tail.isEmpty()) {
        // A last line longer than the window is no line the tool writes.
        line->clear();
        return start > 0 ? State::HasLine : State::Empty;
    }
    // A final line break ends the last line; it does not start an empty one.
    if (tail.endsWith('\n'))
        tail.chop(1);
    const qsizetype lastBreak = tail.lastIndexOf('\n');
    *line = QString::fromUtf8(lastBreak < 0 ? tail : tail.mid(lastBreak + 1)).trimmed();
    return State::HasLine;
}

ProgressFile::Line ProgressFile::parse(const QString& s)
{
    Line line;
    const QString success = QStringLiteral("success");
    if (s.endsWith(QLatin1Char('%')) && !s.startsWith(success)) {
        bool ok = false;
        const int n = s.chopped(1).toInt(&ok, 10);
        if (ok) {
            line.kind = Line::Progress;
            line.percent = n;
        }
    } else if (s.startsWith(success)) {
        line.kind = Line::Finished;
        const QStringList parts = s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        line.status = parts.size() > 1 ? parts.at(1).toInt(nullptr, 10) : 0;
    }
    return line;
}

} // namespace Flashkit::detail
