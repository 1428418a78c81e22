#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QFileDialog;
class QLabel;
class QPushButton;

namespace Panelkit {

// The sound pad's preset dialog for one pad: choose its audio file, play it
// in a loop or not, clear the pad. Not modal, so the host can close it with
// its other popups.
//
// A window with no parent widget: the host may embed the sound pad as a
// native child window of its own window, and Qt makes a dialog transient for
// the window of its parent widget, which it refuses for a child window (with
// the warning "... must be a top level window." each time the dialog's
// window is made, at every opening). Without a transient parent it stands
// over the program's windows all the same (on X11 Qt makes it transient for
// the program's window group), as it did when Qt refused the pad's window.
// Each opening centres it on the widget given, as QDialog centres a dialog
// on its parent. GUI thread only.
class PresetDialog : public QDialog
{
    Q_OBJECT
public:
    // over: the widget it is centred on, which outlives it; the caller owns
    // the dialog.
    explicit PresetDialog(QWidget* over);

    // Shows the dialog for a pad (0-based), or moves it to that pad.
    void showFor(int pad, const QString& clipName, bool loop);
    int pad() const { return m_pad; }
    void setClipName(const QString& clipName);
    void retranslate();

signals:
    void fileChosen(int pad, const QString& path);
    void loopChanged(int pad, bool loop);
    void clearRequested(int pad);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void chooseFile();

    QWidget* m_over;

    int m_pad = 0;
    QString m_clipName;
    QLabel* m_title;
    QLabel* m_fileCaption;
    QLabel* m_file;
    QPushButton* m_choose;
    QCheckBox* m_loop;
    QPushButton* m_clear;
    QPushButton* m_close;
    QPointer<QFileDialog> m_chooser;
};

}  // namespace Panelkit
