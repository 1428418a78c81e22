#pragma once

#include <QString>

// The base address of the maker's firmware server, which answers the version
// pages of the interface's firmware ("/upinfo_test.aspx?proj_name=R2MCU").
// It is the same setting the firmware dialog uses: the build's
// TB_FIRMWARE_SERVER_URL, replaced at run time by the environment variable
// TONEBENCH_FIRMWARE_SERVER_URL. Read at each call, so a test can point it at
// its own server. Any thread.
class FirmwareServerAddress
{
public:
    FirmwareServerAddress() = delete;

    // Without a trailing "/", so a path can follow it; empty when unset.
    static QString base();
};
