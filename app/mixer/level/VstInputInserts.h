#pragma once

#include "InputInserts.h"

class VstInsertEngine;

// The inputs' insert chains of the in-process plug-in engine.
class VstInputInserts : public InputInserts
{
public:
    // The process-wide one, over the process-wide engine.
    static VstInputInserts& shared();

    void process(int physicalInput, float* samples, unsigned frames, double sampleRate) override;
    void processStereo(int physicalInput, float* left, float* right, unsigned frames, double sampleRate) override;
    void suspend() override;
    void resume(double sampleRate) override;

private:
    VstInputInserts();

    VstInsertEngine* m_engine;
};
