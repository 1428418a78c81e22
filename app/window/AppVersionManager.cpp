/*
 * Holds the interface language flag and announces its changes; an update check only writes a log
 * line and emits no signal.
 */
#include "AppVersionManager.h"

#include <QDebug>

AppVersionManager::AppVersionManager(QObject* parent)
    : QObject(parent)
{
}

AppVersionManager::~AppVersionManager() = default;

void AppVersionManager::checkForUpdates()
{
    qDebug() << "[AppVersionManager] checkForUpdates: no update server configured";
}

void AppVersionManager::setIsLanguageEnglish(bool english)
{
    // Repeating the current value emits nothing, so listeners run only on real changes.
    if (m_isLanguageEnglish == english)
        return;
    m_isLanguageEnglish = english;
    qDebug() << "[AppVersionManager] isLanguageEnglish:" << english;
    emit isLanguageEnglishChanged();
}
