#pragma once

#include "soundpad/PadButton.h"

#include "AudioFileDecoder.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <array>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace Panelkit {

class LevelMeter;
class PresetDialog;

// The content of the sound pad. Pads are numbered from 0 for the PCM back
// end. A pad goes Empty -> Decoding -> Ready, or Failed with the reason shown
// on the pad (a folder dropped on it included); a click plays it (from the
// start), pauses it and resumes it; "Stop all" stops and rewinds every pad.
// A clip holds at most AudioFileDecoder::LimitMinutes of audio.
// Setters show what the host reports and never emit. GUI thread only.
class SoundPadView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PadCount = 8;

    explicit SoundPadView(QWidget* parent);
    ~SoundPadView() override;

    void setLeftLevel(double level);
    void setRightLevel(double level);
    void setStreamVolume(int volume);
    void setChatVolume(int volume);
    void setStreamMuted(bool muted);
    void setChatMuted(bool muted);
    void setPadMuted(bool muted);
    void setVolumeLinked(bool linked);
    void setMasked(bool masked);
    void endInteraction();
    void closePresetDialog();

    // Drag and drop at a point of this view. dropAt is true when it took at
    // least one local file.
    void dragAt(const QPoint& point);
    void endDrag();
    bool dropAt(const QPoint& point, const QList<QUrl>& urls);

signals:
    void streamVolumeChanged(int volume);
    void chatVolumeChanged(int volume);
    void streamStatusChanged(bool muted);
    void chatStatusChanged(bool muted);
    void muteStatusChanged(bool muted);
    void presetDialogOpening();
    void presetDialogClosed();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Pad
    {
        PadButton* button = nullptr;
        QString path;
        bool loop = false;
        QPointer<AudioFileDecoder> decoder;
    };

    void retranslate();
    int padAt(const QPoint& point) const;
    int nextEmptyPad(int after) const;
    void onPadClicked(int pad);
    void loadFile(int pad, const QString& path);
    void onDecoded(int pad, AudioFileDecoder* decoder);
    void clearPad(int pad);
    void setLoop(int pad, bool loop);
    void dropDecoder(int pad);
    void openPreset(int pad);
    void stopAll();
    void poll();
    void onUserVolume(bool stream, int volume);
    void saveVolumes();

    std::array<Pad, PadCount> m_pads;
    QWidget* m_content = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_stopAll = nullptr;
    QLabel* m_streamCaption = nullptr;
    QLabel* m_chatCaption = nullptr;
    QLabel* m_levelCaption = nullptr;
    QSlider* m_streamVolume = nullptr;
    QSlider* m_chatVolume = nullptr;
    QLabel* m_streamValue = nullptr;
    QLabel* m_chatValue = nullptr;
    QPushButton* m_streamMute = nullptr;
    QPushButton* m_chatMute = nullptr;
    QPushButton* m_padMute = nullptr;
    QLabel* m_linked = nullptr;
    LevelMeter* m_left = nullptr;
    LevelMeter* m_right = nullptr;
    QLabel* m_mask = nullptr;
    QTimer* m_poll = nullptr;
    // Owned here: a window without a parent widget (see PresetDialog).
    PresetDialog* m_dialog = nullptr;
    bool m_link = false;
    // The volumes shown before the user's last move, for the linked step.
    int m_streamLast = 0;
    int m_chatLast = 0;
};

}  // namespace Panelkit
