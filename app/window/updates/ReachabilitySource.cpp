/*
 * Answers reachability questions from Qt's process-wide QNetworkInformation and passes its change
 * signal on as its own.
 */
#include "ReachabilitySource.h"

bool ReachabilitySource::isAvailable(QNetworkInformation::Reachability reachability)
{
    return reachability == QNetworkInformation::Reachability::Online
        || reachability == QNetworkInformation::Reachability::Site;
}

SystemReachability::SystemReachability(QObject* parent)
    : ReachabilitySource(parent)
{
    // Loading can fail, so the instance is fetched again afterwards and may still be null;
    // reachability() then returns Unknown, which isAvailable() counts as not available.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    m_information = QNetworkInformation::instance();
    if (m_information) {
        connect(m_information, &QNetworkInformation::reachabilityChanged, this,
                &ReachabilitySource::reachabilityChanged);
    }
}

bool SystemReachability::hasBackend() const
{
    return m_information != nullptr;
}

QNetworkInformation::Reachability SystemReachability::reachability() const
{
    return m_information ? m_information->reachability() : QNetworkInformation::Reachability::Unknown;
}
