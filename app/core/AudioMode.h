#pragma once

// The audio mode kept by the configuration: 0 the standard mode, 1 the DAW
// exclusive mode, 3 the mobile mode. No other value is ever stored.
class AudioMode
{
public:
    AudioMode() = delete;

    enum : int { Standard = 0, DawExclusive = 1, Mobile = 3 };

    // 1 and 3 are kept; every other value (2 included) becomes 0.
    static int fromValue(int mode) { return (mode == DawExclusive || mode == Mobile) ? mode : Standard; }
};
