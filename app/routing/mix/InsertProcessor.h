#pragma once

// The insert chains of the physical inputs (1 "In 1" or "In 1/2", 2 "In 2",
// 3 the OTG pair) as the output cycle runs them on rec-play audio. Both calls
// are made on the output IO thread, process in place and must never block;
// they pass the audio through when the chain is busy, suspended or empty.
class InsertProcessor
{
public:
    virtual ~InsertProcessor() = default;
    virtual void process(int physicalInput, float* samples, unsigned frames, double sampleRate) = 0;
    virtual void processStereo(int physicalInput, float* left, float* right, unsigned frames, double sampleRate) = 0;
};
