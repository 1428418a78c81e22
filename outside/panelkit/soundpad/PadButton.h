#pragma once

#include "AudioFileDecoder.h"

#include <QAbstractButton>

class QToolButton;

namespace Panelkit {

// One pad: the clip's name, its state and playing progress, and a small
// button that opens the pad's preset dialog. The state name and progress
// are properties so that a test can read what the pad shows.
class PadButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QString stateName READ stateName)
    Q_PROPERTY(QString clipName READ clipName)
    Q_PROPERTY(double progress READ progress)
    Q_PROPERTY(bool dropTarget READ isDropTarget)
    Q_PROPERTY(QString statusText READ statusText)
public:
    enum class State { Empty, Decoding, Ready, Playing, Paused, Failed };

    PadButton(int index, QWidget* parent = nullptr);

    int index() const { return m_index; }
    State state() const { return m_state; }
    QString stateName() const;
    QString clipName() const { return m_clipName; }
    double progress() const { return m_progress; }
    bool isDropTarget() const { return m_dropTarget; }
    // The status line under the clip's name, in the current language; for
    // a failed pad, why it failed.
    QString statusText() const;

    void setState(State state);
    void setClipName(const QString& name);
    void setProgress(double progress);
    void setDropTarget(bool target);
    // Why the clip failed, shown in the Failed state in the current language.
    void setFailure(AudioFileDecoder::Outcome outcome);
    void retranslate();

    QToolButton* settingsButton() const { return m_settings; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void updateToolTip();

    int m_index;
    State m_state = State::Empty;
    QString m_clipName;
    double m_progress = 0;
    bool m_dropTarget = false;
    AudioFileDecoder::Outcome m_failure = AudioFileDecoder::Outcome::Failed;
    bool m_hover = false;
    QToolButton* m_settings;
};

}  // namespace Panelkit
