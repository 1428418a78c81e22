#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <string>
#include <vector>

class TapMixer;

// The meters the mixer itself measures: the application channels, the
// stream and chat outputs and the sound pad. Each poll takes the peaks the
// mixer collected since the last one (on the meter scale 0..100), holds
// them with a decay of a 0.6 s time constant at the nominal poll period, and
// returns the levels to emit. An application channel keeps its level only
// while applications are routed to it: when the last one goes, it reads 0
// once and is forgotten. Main thread.
class MeterPoll
{
public:
    // Where the peaks come from; each read takes the peak and resets it.
    class Source
    {
    public:
        virtual ~Source() = default;
        virtual std::vector<std::string> activeChannels() = 0;
        virtual void readPeak(const std::string& channel, float& left, float& right) = 0;
        virtual void readOutputPeak(float& streamLeft, float& streamRight, float& chatLeft, float& chatRight) = 0;
        virtual void readSoundPadPeak(float& left, float& right) = 0;
    };
    // The real-time mixer as a source.
    class MixerSource : public Source
    {
    public:
        explicit MixerSource(TapMixer& mixer) : m_mixer(mixer) {}
        std::vector<std::string> activeChannels() override;
        void readPeak(const std::string& channel, float& left, float& right) override;
        void readOutputPeak(float& streamLeft, float& streamRight, float& chatLeft, float& chatRight) override;
        void readSoundPadPeak(float& left, float& right) override;

    private:
        TapMixer& m_mixer;
    };

    // Another source's peaks taken (and so reset) but reported as silence:
    // the meters while no interface is connected.
    class SilencedSource : public Source
    {
    public:
        explicit SilencedSource(Source& source) : m_source(source) {}
        std::vector<std::string> activeChannels() override { return m_source.activeChannels(); }
        void readPeak(const std::string& channel, float& left, float& right) override;
        void readOutputPeak(float& streamLeft, float& streamRight, float& chatLeft, float& chatRight) override;
        void readSoundPadPeak(float& left, float& right) override;

    private:
        Source& m_source;
    };

    struct Level {
        QString channel;
        double left = 0;
        double right = 0;
    };
    struct Reading {
        // In the mixer's routing order, then the channels that went silent.
        QList<Level> applications;
        Level stream;  // "Stream Input"
        Level chat;    // "Chat Input"
        double soundPadLeft = 0;
        double soundPadRight = 0;
    };

    // The nominal poll period the decay is computed for, in seconds.
    static constexpr double kPeriodSeconds = 0.03;
    static constexpr double kDecaySeconds = 0.6;
    // A held level below this reads 0.
    static constexpr double kFloor = 0.05;

    Reading poll(Source& source);
    // Forgets every held level: the next poll starts from silence.
    void reset();

    // Whether every level of a reading is zero.
    static bool isSilent(const Reading& reading);

    // One held (left, right) pair meeting new peaks: it takes a peak at
    // least as high at once, otherwise decays by one period; below the floor
    // it becomes 0.
    static void smooth(double& left, double& right, double peakLeft, double peakRight);

private:
    QHash<QString, QPair<double, double>> m_channelLevels;
    QSet<QString> m_previous;
    double m_streamLeft = 0, m_streamRight = 0;
    double m_chatLeft = 0, m_chatRight = 0;
    double m_padLeft = 0, m_padRight = 0;
};
