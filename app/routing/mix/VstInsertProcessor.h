#pragma once

#include "InsertProcessor.h"

class VstInsertEngine;

// The mixer's insert chains run by the in-process plug-in engine.
class VstInsertProcessor : public InsertProcessor
{
public:
    // Takes the engine now, on the control thread: it is created on first use
    // and lives until the process ends.
    VstInsertProcessor();

    void process(int physicalInput, float* samples, unsigned frames, double sampleRate) override;
    void processStereo(int physicalInput, float* left, float* right, unsigned frames, double sampleRate) override;

private:
    VstInsertEngine* m_engine;
};
