#pragma once

// What the QML tests of the mixer views stand on: the simulated world with
// a KT40 Live, the real control object and mixer in lock-step time, the
// three channel models bound to it, and a way to hear what the interface
// plays. Exposed to QML as "mixerProbe"; main thread only.

#include "ChannelListModel.h"
#include "MixerWorld.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>

class LanguageManager;
class QQmlEngine;

// The window integration's side as far as the mixer views call it.
class FakeWidgetContainer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool soundPadVisible MEMBER m_soundPadVisible NOTIFY soundPadVisibleChanged)

public:
    Q_INVOKABLE void closeOtherPopups(int exceptType) { closedExcept.append(exceptType); }
    Q_INVOKABLE void setHardwareChannelName(bool isIn1, const QString& name)
    {
        hardwareNames.append(QStringLiteral("%1:%2").arg(isIn1 ? 1 : 2).arg(name));
    }

    QList<int> closedExcept;
    QStringList hardwareNames;

signals:
    void soundPadVisibleChanged();

private:
    bool m_soundPadVisible = false;
};

class MixerProbe : public QObject
{
    Q_OBJECT
    // The constant level of each hardware input channel while playing.
    Q_PROPERTY(double in1 READ in1 CONSTANT)
    Q_PROPERTY(double in2 READ in2 CONSTANT)
    Q_PROPERTY(double otgLeft READ otgLeft CONSTANT)
    Q_PROPERTY(double otgRight READ otgRight CONSTANT)

public:
    MixerProbe();
    ~MixerProbe() override;

    // Before any engine exists: the world, the models and their registration.
    void start();
    void attach(QQmlEngine* engine);
    void stop();

    double in1() const;
    double in2() const;
    double otgLeft() const;
    double otgRight() const;

    // Plays `frames` of the constant inputs, as the interface captures them, and returns the last sample of
    // each output: [headphones L, R, OTG L, R].
    Q_INVOKABLE QVariantList play(int frames = 2048);
    // Every strip back to full gain, unmuted, shown and unlinked, unbound;
    // stream on the headphones, chat on the OTG output; no application routed.
    Q_INVOKABLE void resetMixer();
    Q_INVOKABLE void emitHardwareLevel(const QString& name, double left, double right);
    Q_INVOKABLE void setStereoBind(bool bind);
    // Unplugs the interface in use and plugs the one of that model key.
    Q_INVOKABLE bool replug(const QString& modelKey);
    // The interface in use goes away, and comes back.
    Q_INVOKABLE bool unplug();
    Q_INVOKABLE bool plugBack();
    // An application playing a constant, routed to that channel.
    Q_INVOKABLE bool routeApplication(const QString& channel);
    Q_INVOKABLE void switchLanguage(const QString& displayName);
    Q_INVOKABLE QStringList closedPopupsExcept() const;
    Q_INVOKABLE QStringList hardwareNames() const { return m_container.hardwareNames; }

    ChannelListModel* hardware() { return m_hardware.get(); }
    ChannelListModel* virtualChannels() { return m_virtual.get(); }
    ChannelListModel* output() { return m_output.get(); }

private:
    void feedConstantInputs();

    std::unique_ptr<MixerWorld> m_world;
    std::unique_ptr<ChannelListModel> m_hardware;
    std::unique_ptr<ChannelListModel> m_virtual;
    std::unique_ptr<ChannelListModel> m_output;
    std::unique_ptr<LanguageManager> m_language;
    FakeWidgetContainer m_container;
    QString m_plugged;
    ahal::ObjectId m_iface = 0;
    int m_applications = 0;
    QStringList m_routed;
    QPointer<QQmlEngine> m_engine;
};
