#include "LevelEngine.h"

#include <QtGlobal>

void LevelEngine::start(AudioChannelManage* owner, ahal::ObjectId device, int inputChannels, const QStringList& names,
                        const std::vector<int>& leftIds, const std::vector<int>& rightIds)
{
    Q_UNUSED(owner)
    Q_UNUSED(leftIds)
    Q_UNUSED(rightIds)
    qInfo("[LevelEngine] start() called: dev=%u inChannels=%d names=%lld", unsigned(device), inputChannels,
          static_cast<long long>(names.size()));
    stop();
    if (device == 0 || inputChannels <= 0) {
        qWarning("[LevelEngine] start aborted: dev=%u inChannels=%d", unsigned(device), inputChannels);
        return;
    }
    qInfo("[LevelEngine] capture not available yet: dev=%u inCh=%d rows=%s", unsigned(device), inputChannels,
          qUtf8Printable(names.join(QLatin1Char(','))));
}

void LevelEngine::stop()
{
    qInfo("[LevelEngine] stop()");
}

void LevelEngine::setBound(bool bound)
{
    qInfo("[LevelEngine] stereo In 1/2 = %d", int(bound));
}
