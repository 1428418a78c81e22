#pragma once

#include <functional>

// The order in which the program shuts down. The services it reaches are
// handed in as actions, so each may be absent (an empty action, or one that
// finds its service gone) without the order changing.
class ShutdownCoordinator
{
public:
    struct Actions
    {
        // Whether the window integration object exists; the exit step waits for it.
        std::function<bool()> hasWidgetContainer;
        std::function<int()> audioMode;
        // Once-only exit step.
        std::function<void()> applyExitMobileOperations;
        std::function<void()> clearRouteForDawMode;
        std::function<void()> closeOtgMonitor;
        // Quit sequence.
        std::function<void()> stopLogHandler;
        std::function<void()> savePluginParams;
        std::function<void()> flushPendingOperations;
        std::function<void()> shutdownWidgetContainer;
        std::function<void()> cleanupLanguage;
        std::function<void()> cleanupSessions;
        std::function<void()> shutdownChannels;
        std::function<void()> saveDeviceConfig;
        std::function<void()> releaseInstanceGuard;
    };

    explicit ShutdownCoordinator(Actions actions = {});

    Actions& actions() { return m_actions; }

    // Puts the device and the panels into their state for the next start;
    // the body runs at most once per process, and not before the window
    // integration object exists.
    void performShutdownOnce();

    // The application's quit sequence.
    void onAboutToQuit();

    // "qrc:/main.qml" gave no root object.
    void onLoadFailed();

    bool exitStepDone() const { return m_exitStepDone; }

private:
    static void run(const std::function<void()>& action);
    bool hasWidgetContainer() const;

    Actions m_actions;
    bool m_exitStepDone = false;
};
