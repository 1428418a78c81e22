/*
 * Registers the class's pointer type with Qt's meta-type system; both slots have empty bodies and
 * instance() returns a null pointer.
 */
#include "AudioWorker.h"

#include <QMetaType>

AudioWorker::AudioWorker(QObject* parent)
    : QObject(parent)
{
}

AudioWorker::~AudioWorker() = default;

AudioWorker* AudioWorker::instance()
{
    return nullptr;
}

void AudioWorker::registerMetaType()
{
    qRegisterMetaType<AudioWorker*>("AudioWorker*");
}

void AudioWorker::onDeviceChanged(QString) {}

void AudioWorker::onLevelUpdated(QString, double, double) {}
