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
// its other popups. GUI thread only.
class PresetDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PresetDialog(QWidget* parent);

    // Shows the dialog for a pad (0-based), or moves it to that pad.
    void showFor(int pad, const QString& clipName, bool loop);
    int pad() const { return m_pad; }
    void setClipName(const QString& clipName);
    void retranslate();

signals:
    void fileChosen(int pad, const QString& path);
    void loopChanged(int pad, bool loop);
    void clearRequested(int pad);

private:
    void chooseFile();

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
