/*
 * Defines the router interface's destructor, its one virtual with a body.
 */
#include "AudioSessionRouter.h"

AudioSessionRouter::~AudioSessionRouter() = default;
