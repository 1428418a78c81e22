// The application list's platform and router in the running program: the
// installed audio layer and application catalogue, and the shared mixer.

#include "AudioSessionPlatform.h"
#include "AudioSessionRouter.h"
#include "AudioSessionSystemPlatform.h"
#include "AudioSessionTapRouter.h"

std::shared_ptr<AudioSessionPlatform> AudioSessionPlatform::createDefault()
{
    return std::make_shared<AudioSessionSystemPlatform>();
}

std::shared_ptr<AudioSessionRouter> AudioSessionRouter::createDefault()
{
    return std::make_shared<AudioSessionTapRouter>();
}
