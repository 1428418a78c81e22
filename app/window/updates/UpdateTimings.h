#pragma once

// The waits of the program updates. Tests scale them down; the program uses
// the defaults.
struct UpdateTimings
{
    // A check or a package transfer is given up when no data moves this long.
    int checkTransferTimeoutMs = 30000;
    int downloadTransferTimeoutMs = 30000;
    // Retry k (1, 2) of a package download waits k times this.
    int retryDelayStepMs = 1200;
    // After a switch between the release and the test servers.
    int releaseSwitchCheckDelayMs = 500;
};
