#pragma once

#include <QJsonObject>
#include <QString>

// Reading and writing the configuration's JSON files. Writes go through a
// temporary file that replaces the old one only when complete, so a crash
// mid-write leaves the previous file whole.
class JsonFile
{
public:
    JsonFile() = delete;

    enum class Status { Ok, Missing, Unreadable, Invalid };

    struct ReadResult
    {
        Status status = Status::Missing;
        QJsonObject object; // empty unless status is Ok
    };

    // Invalid covers both text that does not parse and a root that is not an object.
    static ReadResult readObject(const QString& path);

    // Indented JSON; false when the file cannot be created or committed
    // (a missing folder is not created here), with the reason in error.
    static bool writeObject(const QString& path, const QJsonObject& object, QString* error = nullptr);

    // Moves a file that cannot be used out of the way, renamed with the suffix
    // ".bad-" and the time, and logs where it went. Returns the new path, or
    // an empty string when the file could not be moved.
    static QString setAside(const QString& path, const char* logPrefix);
};
