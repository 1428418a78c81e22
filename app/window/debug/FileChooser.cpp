/*
 * Puts both questions through Qt's static dialog functions, which return only after the user
 * answers; other events may run meanwhile.
 */
#include "FileChooser.h"

#include <QFileDialog>

QString FileChooser::chooseOpenFile(const QString& title, const QString& startFolder, const QString& filter)
{
    return QFileDialog::getOpenFileName(nullptr, title, startFolder, filter);
}

QString FileChooser::chooseFolder(const QString& title, const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(nullptr, title, startFolder, QFileDialog::ShowDirsOnly);
}
