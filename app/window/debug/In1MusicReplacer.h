#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class AudioFileDecoder;
class FileChooser;
class In1Voice;

// A debugging aid: the hardware input "In 1" replaced by a music file,
// decoded to 48000 Hz stereo and looped through the mixer's rec-play voice of
// input 1. The file and the on/off choice are kept in the settings store
// ("debug/in1MusicPath", "debug/in1MusicReplace"), so a replacement switched
// on survives a restart. A file the decoder refuses (longer than
// AudioFileDecoder::LimitMinutes, no audio, one it stalls on ...) is not
// kept: its path is cleared and the replacement switched off, so that
// neither the next start nor the next switch on decodes it again, and
// switching on asks for a file. A refusal that comes while the file dialog
// is open waits for its answer: a newly chosen file replaces the refused one
// and the switch stays as it is.
//
// Main thread only; its signals are emitted there.
class In1MusicReplacer : public QObject
{
    Q_OBJECT

public:
    In1MusicReplacer(In1Voice& voice, FileChooser* chooser, QObject* parent = nullptr);
    ~In1MusicReplacer() override;

    void setFileChooser(FileChooser* chooser) { m_chooser = chooser; }

    // Reads the settings: a stored file that still exists is decoded when the
    // replacement is on; a missing one clears both settings.
    void restoreSettings();

    // Switches the replacement; returns whether it is on afterwards. On
    // without a file asks for one first.
    bool replace(bool on);
    // Asks for a music file and starts decoding it; the voice keeps the
    // previous music until then. Returns the file's name, empty when
    // cancelled.
    QString pickFile();

    bool isActive() const { return m_replaceOn; }
    QString musicPath() const { return m_path; }
    // The path's file name; empty without a path.
    QString musicName() const;
    // The voice holds the current file's samples.
    bool isDecoded() const { return m_decoded; }
    bool isDecoding() const { return !m_decoder.isNull(); }
    // The status line while the file decodes; empty otherwise.
    QString decodingStatus() const;

signals:
    void statusChanged(const QString& message);
    void fileChanged(const QString& fileName);

private:
    void saveSettings();
    void decode();
    void dropDecoder();
    void onDecoded(AudioFileDecoder* decoder);
    void forgetRefusedFile(QString why);

    In1Voice& m_voice;
    FileChooser* m_chooser;
    QString m_path;
    QPointer<AudioFileDecoder> m_decoder;
    bool m_decoded = false;
    bool m_replaceOn = false;
    // The file dialog is open; what was refused meanwhile.
    bool m_choosing = false;
    QString m_refusalWhileChoosing;
};
