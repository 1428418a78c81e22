// What the person reads when a file gives no clip: a text of its own for each
// way the decoder can fail, in both languages, and none for a decoded file.
#include "AudioFileOutcomeText.h"
#include "TestMain.h"

#include <QSet>

using Outcome = AudioFileDecoder::Outcome;
using Language = AudioFileOutcomeText::Language;

Q_DECLARE_METATYPE(Language)

class TestAudioFileOutcomeText : public QObject
{
    Q_OBJECT

private slots:
    void eachFailureHasItsOwnText_data()
    {
        QTest::addColumn<Language>("language");
        QTest::newRow("English") << Language::English;
        QTest::newRow("Chinese") << Language::Chinese;
    }
    void eachFailureHasItsOwnText()
    {
        QFETCH(Language, language);
        const Outcome failures[] = {Outcome::Folder,  Outcome::CannotOpen, Outcome::NotAudio, Outcome::Unsupported,
                                    Outcome::NoAudio, Outcome::TooLong,    Outcome::Failed};
        QSet<QString> seen;
        for (const Outcome outcome : failures) {
            const QString text = AudioFileOutcomeText::text(outcome, language);
            QVERIFY2(!text.isEmpty() && !seen.contains(text), qPrintable(text));
            seen.insert(text);
        }
        QVERIFY(AudioFileOutcomeText::text(Outcome::TooLong, language)
                    .contains(QString::number(AudioFileDecoder::LimitMinutes)));
        QVERIFY(AudioFileOutcomeText::text(Outcome::Decoded, language).isEmpty());
        QVERIFY(AudioFileOutcomeText::text(Outcome::Pending, language).isEmpty());
    }
};

TB_TEST_MAIN(TestAudioFileOutcomeText)
#include "tst_audiofileoutcometext.moc"
