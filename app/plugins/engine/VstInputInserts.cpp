#include "VstInputInserts.h"

#include "VstInsertEngine.h"

VstInputInserts& VstInputInserts::shared()
{
    static VstInputInserts* inserts = new VstInputInserts;
    return *inserts;
}

// The engine is taken here, on the control thread that first asks: it is
// created on first use and lives until the process ends.
VstInputInserts::VstInputInserts()
    : m_engine(VstInsertEngine::shared())
{
}

void VstInputInserts::process(int physicalInput, float* samples, unsigned frames, double sampleRate)
{
    m_engine->process(physicalInput, samples, frames, sampleRate);
}

void VstInputInserts::processStereo(int physicalInput, float* left, float* right, unsigned frames, double sampleRate)
{
    m_engine->processStereo(physicalInput, left, right, frames, sampleRate);
}

void VstInputInserts::suspend()
{
    m_engine->suspend();
}

void VstInputInserts::resume(double sampleRate)
{
    m_engine->resume(sampleRate);
}

void VstInputInserts::useSampleRate(double sampleRate)
{
    m_engine->useSampleRate(sampleRate);
}

void VstInputInserts::logUnpreparedRates()
{
    m_engine->logUnpreparedRates();
}
