#include "HalListenerContext.h"

#include <QMetaObject>

#include <memory>
#include <vector>

namespace {

struct ContextList {
    std::mutex mutex;
    std::vector<std::unique_ptr<HalListenerContext>> contexts;
};

ContextList& contextList()
{
    static ContextList list;
    return list;
}

} // namespace

HalListenerContext::HalListenerContext(QObject* target, ahal::AudioHal& hal)
    : m_target(target)
    , m_hal(hal)
{
}

HalListenerContext* HalListenerContext::create(QObject* target, ahal::AudioHal& hal)
{
    ContextList& list = contextList();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.contexts.push_back(std::unique_ptr<HalListenerContext>(new HalListenerContext(target, hal)));
    return list.contexts.back().get();
}

bool HalListenerContext::isAttached() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_target.isNull();
}

bool HalListenerContext::post(std::function<void(QObject* target)> call) const
{
    // Held while posting: detach() cannot complete, and so the target's
    // destruction cannot begin, between the check and the post.
    std::lock_guard<std::mutex> lock(m_mutex);
    QObject* target = m_target.data();
    if (!target)
        return false;
    // The target is the call's context object: Qt drops the call with it.
    return QMetaObject::invokeMethod(
        target, [target, call = std::move(call)] { call(target); }, Qt::QueuedConnection);
}

void HalListenerContext::detach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_target.clear();
}
