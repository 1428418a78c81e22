/*
 * Forwards each insert call unchanged to the shared engine, whose pointer is fetched once at
 * construction so that neither processing call has to look it up.
 */
#include "VstInsertProcessor.h"

#include "VstInsertEngine.h"

VstInsertProcessor::VstInsertProcessor()
    : m_engine(VstInsertEngine::shared())
{
}

void VstInsertProcessor::process(int physicalInput, float* samples, unsigned frames, double sampleRate)
{
    m_engine->process(physicalInput, samples, frames, sampleRate);
}

void VstInsertProcessor::processStereo(int physicalInput, float* left, float* right, unsigned frames, double sampleRate)
{
    m_engine->processStereo(physicalInput, left, right, frames, sampleRate);
}
