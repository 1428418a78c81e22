// Runs one libPlugbay job in a process of its own, for the tests of plug-ins
// that crash: "scan DIR" scans and prints the record count, "process FILE NAME"
// loads a plug-in and processes one silent block.
#include "outside/plugbay.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "scan") == 0) {
        initGUI();
        scanVstDirectory(argv[2]);
        while (getScanProgress() < 1.0f)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::printf("%d\n", getScannedPluginCount());
        stopScan();
        unInitGUI();
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "process") == 0) {
        const int64_t h = loadPluginByName(argv[2], argv[3]);
        if (h <= 0)
            return 2;
        std::vector<float> in(1024, 0.0f), out(1024, 0.0f);
        return processAudio(h, in.data(), out.data(), 512, 2) ? 0 : 3;
    }
    std::fprintf(stderr, "usage: plugbay_child scan DIR | process FILE NAME\n");
    return 64;
}
