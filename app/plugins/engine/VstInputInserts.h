#pragma once

#include "level/InputInserts.h"

class VstInsertEngine;

// The in-process plug-in engine as the inputs' insert chains: what the
// capture runs on every input cycle, what the mixer's output cycle runs on a
// preview that replaces an input, and what a sample-rate switch suspends.
// The start-up wiring hands it to both.
//
// Threads: process and processStereo on audio threads (they never wait, see
// VstInsertEngine); suspend, resume, useSampleRate and logUnpreparedRates on
// the main thread.
class VstInputInserts : public InputInserts
{
public:
    // The process-wide one, over the process-wide engine.
    static VstInputInserts& shared();

    void process(int physicalInput, float* samples, unsigned frames, double sampleRate) override;
    void processStereo(int physicalInput, float* left, float* right, unsigned frames, double sampleRate) override;
    void suspend() override;
    void resume(double sampleRate) override;
    void useSampleRate(double sampleRate) override;
    void logUnpreparedRates() override;

private:
    VstInputInserts();

    VstInsertEngine* m_engine;
};
