#include "ShutdownCoordinator.h"

#include <utility>

ShutdownCoordinator::ShutdownCoordinator(Actions actions)
    : m_actions(std::move(actions))
{
}

void ShutdownCoordinator::run(const std::function<void()>& action)
{
    if (action)
        action();
}

bool ShutdownCoordinator::hasWidgetContainer() const
{
    return m_actions.hasWidgetContainer && m_actions.hasWidgetContainer();
}

void ShutdownCoordinator::performShutdownOnce()
{
    if (m_exitStepDone || !hasWidgetContainer())
        return;
    const int mode = m_actions.audioMode ? m_actions.audioMode() : 0;
    if (mode == 0 || mode == 2) {
        run(m_actions.applyExitMobileOperations);
        run(m_actions.clearRouteForDawMode);
    } else {
        run(m_actions.closeOtgMonitor);
    }
    m_exitStepDone = true;
}

void ShutdownCoordinator::onAboutToQuit()
{
    // The log handler goes first: what the services write while closing stays
    // out of the log file.
    run(m_actions.stopLogHandler);
    run(m_actions.savePluginParams);
    if (hasWidgetContainer()) {
        run(m_actions.flushPendingOperations);
        performShutdownOnce();
        run(m_actions.shutdownWidgetContainer);
    }
    run(m_actions.cleanupLanguage);
    run(m_actions.cleanupSessions);
    run(m_actions.shutdownChannels);
    run(m_actions.saveDeviceConfig);
    // Last, so a new start cannot come up while this one still closes.
    run(m_actions.releaseInstanceGuard);
}

void ShutdownCoordinator::onLoadFailed()
{
    if (!hasWidgetContainer())
        return;
    run(m_actions.flushPendingOperations);
    performShutdownOnce();
    run(m_actions.shutdownWidgetContainer);
}
