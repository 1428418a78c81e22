/*
 * Prepares and inspects the files under the configuration root, so a test can lay down what a
 * store will find and check what it left behind. The readers do not fail a test: a missing file
 * gives empty bytes, and those, like unparsable text, give an empty object.
 */
#pragma once

#include "ConfigFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

// Small helpers shared by the configuration tests.
namespace cfgtest {

inline void resetConfigFolder()
{
    QDir(ConfigFolder::root()).removeRecursively();
}

inline void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // QVERIFY2 returns from this helper only; the calling test runs on with the failure recorded.
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(text);
}

inline void writeJson(const QString& path, const QJsonObject& o)
{
    writeText(path, QJsonDocument(o).toJson());
}

inline QByteArray readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

inline QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(readText(path)).object();
}

inline QJsonObject parse(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// Files in the folder of PATH whose names start with PATH's name and ".bad-".
inline QStringList setAsideCopies(const QString& path)
{
    const QFileInfo fi(path);
    return QDir(fi.absolutePath()).entryList({fi.fileName() + QStringLiteral(".bad-*")}, QDir::Files);
}

} // namespace cfgtest
