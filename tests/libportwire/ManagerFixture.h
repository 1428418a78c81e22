/*
 * Gives tests a manager of their own, a simulated device profile with a matching register map, and
 * a recorder for signals that arrive on other threads.
 */
#pragma once

#include "hid/RegisterMap.h"
#include "hid/SimHid.h"
#include "portwire/KelvoHIDManager.h"
#include "portwire/MakerVendorId.h"

#include <QMutex>
#include <QThread>

#include <memory>

// A manager of its own for each test (the process-wide one lives forever).
class TestManager : public Portwire::KelvoHIDManager
{
public:
    TestManager()
        : KelvoHIDManager(nullptr)
    {
    }
};

inline tbhid::SimDeviceProfile kt40Profile(uint16_t pid)
{
    tbhid::SimDeviceProfile s;
    s.vendorId = Portwire::makerVendorId();
    s.productId = pid;
    s.manufacturer = L"Kelvo";
    s.product = L"KT40 Live";
    return s;
}

// Each call makes a new map, so a version changed in one test does not show up in another.
inline std::shared_ptr<tbhid::RegisterMap> kt40Registers()
{
    auto regs = std::make_shared<tbhid::RegisterMap>();
    regs->setPcVersion(1, 2, 3);
    regs->setOtgVersion(1, 0, 5);
    return regs;
}

// Records a signal's values from whatever thread emits it.
template <typename T>
class Recorder
{
public:
    // One lock covers both appends, so an index refers to the same emission in both lists. Readers
    // get copies taken under that lock.
    void add(T v, bool onMainThread)
    {
        QMutexLocker l(&m_mutex);
        m_values.append(v);
        m_mainThread.append(onMainThread);
    }
    QList<T> values() const
    {
        QMutexLocker l(&m_mutex);
        return m_values;
    }
    QList<bool> onMainThread() const
    {
        QMutexLocker l(&m_mutex);
        return m_mainThread;
    }
    int count() const { return static_cast<int>(values().size()); }

private:
    // Mutable because the const getters lock it too.
    mutable QMutex m_mutex;
    QList<T> m_values;
    QList<bool> m_mainThread;
};
