/*
 * Loads a JSON object with a status that tells why it failed, saves one by atomic replacement, and
 * renames an unusable file so that a new one can take its place. The functions share no state, and
 * deciding when to set a file aside is left to the caller.
 */
#include "JsonFile.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

JsonFile::ReadResult JsonFile::readObject(const QString& path)
{
    ReadResult result;
    QFile file(path);
    // Checked before opening, so that a file not yet created is told apart from one that exists
    // but cannot be read.
    if (!file.exists()) {
        result.status = Status::Missing;
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = Status::Unreadable;
        return result;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Both tests are needed: [1, 2] parses without error but is not an object.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        result.status = Status::Invalid;
        return result;
    }
    result.status = Status::Ok;
    result.object = doc.object();
    return result;
}

bool JsonFile::writeObject(const QString& path, const QJsonObject& object, QString* error)
{
    QSaveFile file(path);
    // Copies the error text at the moment of the call, so it has to run before anything that might
    // change the file's error.
    auto fail = [&file, error] {
        if (error)
            *error = file.errorString();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    // A short write (a full disk) must count as a failure too, or the
    // truncated text would replace the good file.
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (file.write(text) != text.size()) {
        fail();
        // Discards the temporary file and leaves the existing one as it was.
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return fail();
    return true;
}

QString JsonFile::setAside(const QString& path, const char* logPrefix)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    QString target = path + QStringLiteral(".bad-") + stamp;
    // The stamp is only exact to the second, so further files within it get -1, -2 and so on;
    // rename does not overwrite an existing target.
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target)) {
        qWarning().noquote() << logPrefix << "cannot set aside unusable file" << path;
        return QString();
    }
    qWarning().noquote() << logPrefix << "unusable file" << path << "set aside as" << target;
    return target;
}
