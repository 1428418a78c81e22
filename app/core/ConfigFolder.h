#pragma once

#include <QString>

// Where ToneBench keeps its files: the home folder plus
// "/AppData/Roaming/KelvoToneBench2x2", formed anew at each call so that a
// changed HOME (tests) is followed.
class ConfigFolder
{
public:
    ConfigFolder() = delete;

    static QString root();

    // A device name reported by the device becomes one folder name under the
    // root. Separators, ":" and control characters turn into "_", and "." or
    // ".." become "_", so no name can leave the configuration folder.
    // Ordinary names ("KT40 Live") stay unchanged so existing folders are found.
    static QString deviceFolderName(const QString& deviceName);

    // The device's folder (root, "/", the cleaned name); not created here.
    static QString deviceFolder(const QString& deviceName);

    // The longest file name, in bytes, the file system under the root takes
    // (NAME_MAX where it cannot tell).
    static int maxNameBytes();

    // Whether the device's folder name fits the file system; why gets a
    // sentence for the log otherwise.
    static bool deviceFolderNameFits(const QString& deviceName, QString* why = nullptr);
};
