#include "ProtocolOutput.h"

#include <fcntl.h>
#include <unistd.h>

int ProtocolOutput::takeStandardOutput()
{
    // Above 2, so no later open() of a closed standard descriptor lands on it.
    const int own = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            if (null == STDOUT_FILENO) {
                ::fcntl(STDOUT_FILENO, F_SETFD, 0);
            } else {
                ::dup2(null, STDOUT_FILENO); // the copy is not close-on-exec
                ::close(null);
            }
        }
    }
    return own;
}
