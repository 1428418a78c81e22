/*
 * Turns the peaks of a Source into one Reading per poll. poll() reads the application channels,
 * the two outputs and the sound pad, and passes each pair through smooth(), whose held values stay
 * in the object until the next poll. MixerSource forwards to the mixer, and SilencedSource wraps
 * another source and zeroes what it has read. m_previous carries the channel names over, so that a
 * channel that drops out can be noticed.
 */
#include "MeterPoll.h"

#include "TapMixer.h"

#include <cmath>

std::vector<std::string> MeterPoll::MixerSource::activeChannels()
{
    return m_mixer.activeChannels();
}

void MeterPoll::MixerSource::readPeak(const std::string& channel, float& left, float& right)
{
    m_mixer.readPeak(channel, left, right);
}

void MeterPoll::MixerSource::readOutputPeak(float& streamLeft, float& streamRight, float& chatLeft, float& chatRight)
{
    m_mixer.readOutputPeak(streamLeft, streamRight, chatLeft, chatRight);
}

void MeterPoll::MixerSource::readSoundPadPeak(float& left, float& right)
{
    m_mixer.readSoundPadPeak(left, right);
}

void MeterPoll::SilencedSource::readPeak(const std::string& channel, float& left, float& right)
{
    // The read is needed although its result is overwritten: it resets the peak in the wrapped
    // source, so sound from the silenced time does not show up later.
    m_source.readPeak(channel, left, right);
    left = right = 0;
}

void MeterPoll::SilencedSource::readOutputPeak(float& streamLeft, float& streamRight, float& chatLeft,
                                               float& chatRight)
{
    m_source.readOutputPeak(streamLeft, streamRight, chatLeft, chatRight);
    streamLeft = streamRight = chatLeft = chatRight = 0;
}

void MeterPoll::SilencedSource::readSoundPadPeak(float& left, float& right)
{
    m_source.readSoundPadPeak(left, right);
    left = right = 0;
}

void MeterPoll::reset()
{
    // The entries are set to 0 but kept: poll() gives a vanished channel its closing zero row when
    // it still finds an entry here.
    for (QPair<double, double>& held : m_channelLevels)
        held = {0, 0};
    m_streamLeft = m_streamRight = m_chatLeft = m_chatRight = 0;
    m_padLeft = m_padRight = 0;
}

void MeterPoll::smooth(double& left, double& right, double peakLeft, double peakRight)
{
    // exp(-0.03 / 0.6) is about 0.951, so a held 100 falls to about 95.1 on the next quiet poll.
    // The factor assumes the nominal period; polling at another pace changes how fast the meters
    // fall.
    static const double decay = std::exp(-kPeriodSeconds / kDecaySeconds);
    // A peak as high as the held level holds it, so a steady signal reads
    // steady.
    auto one = [](double& held, double peak) {
        if (held <= peak)
            held = peak;
        else
            held *= decay;
        // This check follows both branches, so a fresh peak of 0.04 also reads 0.
        if (held < kFloor)
            held = 0;
    };
    one(left, peakLeft);
    one(right, peakRight);
}

MeterPoll::Reading MeterPoll::poll(Source& source)
{
    Reading reading;
    QSet<QString> current;
    for (const std::string& name : source.activeChannels()) {
        const QString channel = QString::fromStdString(name);
        float left = 0, right = 0;
        source.readPeak(name, left, right);
        // A channel seen for the first time gets an entry at 0 here, so it takes its first peak
        // without any decay.
        QPair<double, double>& held = m_channelLevels[channel];
        smooth(held.first, held.second, left, right);
        reading.applications.append({channel, held.first, held.second});
        current.insert(channel);
    }
    // A channel of the last poll that is no longer active loses its entry and gets one row of
    // zeros. As it is not in current, the next poll does not report it again.
    for (const QString& channel : std::as_const(m_previous)) {
        if (current.contains(channel) || !m_channelLevels.contains(channel))
            continue;
        m_channelLevels.remove(channel);
        reading.applications.append({channel, 0, 0});
    }
    m_previous = current;

    float streamLeft = 0, streamRight = 0, chatLeft = 0, chatRight = 0;
    source.readOutputPeak(streamLeft, streamRight, chatLeft, chatRight);
    smooth(m_streamLeft, m_streamRight, streamLeft, streamRight);
    smooth(m_chatLeft, m_chatRight, chatLeft, chatRight);
    reading.stream = {QStringLiteral("Stream Input"), m_streamLeft, m_streamRight};
    reading.chat = {QStringLiteral("Chat Input"), m_chatLeft, m_chatRight};

    float padLeft = 0, padRight = 0;
    source.readSoundPadPeak(padLeft, padRight);
    smooth(m_padLeft, m_padRight, padLeft, padRight);
    reading.soundPadLeft = m_padLeft;
    reading.soundPadRight = m_padRight;
    return reading;
}

// Comparing with exactly 0 works because smooth() sets levels under the floor to 0 instead of
// letting them shrink on. A reading without application rows can still be silent.
bool MeterPoll::isSilent(const Reading& reading)
{
    for (const Level& level : reading.applications) {
        if (level.left != 0 || level.right != 0)
            return false;
    }
    return reading.stream.left == 0 && reading.stream.right == 0 && reading.chat.left == 0
        && reading.chat.right == 0 && reading.soundPadLeft == 0 && reading.soundPadRight == 0;
}
