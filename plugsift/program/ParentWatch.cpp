/*
 * Polls a process from a thread of its own and, once it is gone, runs two callbacks in turn, the
 * second after a grace wait. Both waits use a condition variable that the destructor signals, so
 * destruction does not sit out a wait.
 */
#include "ParentWatch.h"

#include <QDebug>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <unistd.h>

ParentWatch::ParentWatch(pid_t parentPid, std::function<void()> onParentGone, std::function<void()> forceExit)
    : ParentWatch(parentPid, std::move(onParentGone), std::move(forceExit), Timings())
{
}

// Parenthood is sampled once, here; a process that is not the parent now is later only checked for
// existence.
ParentWatch::ParentWatch(pid_t parentPid, std::function<void()> onParentGone, std::function<void()> forceExit,
                         Timings timings)
    : m_parentPid(parentPid),
      m_wasOurParent(::getppid() == parentPid),
      m_onParentGone(std::move(onParentGone)),
      m_forceExit(std::move(forceExit)),
      m_timings(timings)
{
}

ParentWatch::~ParentWatch()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ParentWatch::start()
{
    if (!m_thread.joinable() && m_parentPid > 0)
        m_thread = std::thread(&ParentWatch::run, this);
}

bool ParentWatch::parentAlive(pid_t parentPid, bool wasOurParent)
{
    // A dead parent may linger as a zombie or its number be reused, and kill would then succeed; a
    // changed getppid settles it.
    if (wasOurParent && ::getppid() != parentPid)
        return false;
    // EPERM means it exists under another user: alive.
    return ::kill(parentPid, 0) == 0 || errno != ESRCH;
}

bool ParentWatch::sleepFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_quit; });
}

void ParentWatch::run()
{
    while (parentAlive(m_parentPid, m_wasOurParent)) {
        if (!sleepFor(m_timings.pollMs))
            return;
    }
    qWarning().noquote() << QStringLiteral("[Plugsift] Parent process %1 is gone, stopping the scan").arg(m_parentPid);
    m_onParentGone();
    if (!sleepFor(m_timings.graceMs))
        return;
    qWarning().noquote() << "[Plugsift] Scan did not stop after the parent process ended, exiting";
    m_forceExit();
}
