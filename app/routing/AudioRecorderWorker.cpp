/*
 * A plain QObject whose constructor only hands on the parent.
 */
#include "AudioRecorderWorker.h"

AudioRecorderWorker::AudioRecorderWorker(QObject* parent)
    : QObject(parent)
{
}

AudioRecorderWorker::~AudioRecorderWorker() = default;
