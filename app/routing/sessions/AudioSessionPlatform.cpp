/*
 * Defines the platform interface's destructor, the one virtual here with a body.
 */
#include "AudioSessionPlatform.h"

AudioSessionPlatform::~AudioSessionPlatform() = default;
