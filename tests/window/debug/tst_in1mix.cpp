// "In 1" replaced by a music file, heard in the mix: the simulated interface
// in lock-step time plays constant inputs, each its own power of two, and the
// four outputs are compared sample by sample while the file loops in place
// of In 1 and after the replacement is switched off.

#include "DebugDoubles.h"
#include "In1MusicReplacer.h"
#include "In1Voice.h"
#include "MixRig.h"
#include "TestMain.h"
#include "WavFixture.h"

#include <QTemporaryDir>

using namespace mixrig;

class TestIn1Mix : public QObject
{
    Q_OBJECT

private slots:
    void musicTakesThePlaceOfIn1()
    {
        MixerWorld w;
        Rig rig(w);
        const float L = kIn1 + kIn2 + kOtgL, R = kIn1 + kIn2 + kOtgR;
        QString diff = compare(rig.record(), Levels{L, R, L, R});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));

        // Left 0.375, right 0.125: In 1 unbound takes the file's left side.
        QTemporaryDir dir;
        const QString file = wavfixture::write(dir.filePath("loop.wav"), 4800, 48000, 2, 0.375f, 0.125f);
        QVERIFY(!file.isEmpty());
        In1Voice voice(w.mixer.get());
        ScriptedChooser chooser;
        chooser.answers << file;
        In1MusicReplacer replacer(voice, &chooser);
        QVERIFY(replacer.replace(true));
        QTRY_VERIFY_WITH_TIMEOUT(replacer.isDecoded(), 15000);
        QVERIFY(w.mixer->recPlayIsPlaying(1));

        const float music = 0.375f;
        const float mL = music + kIn2 + kOtgL, mR = music + kIn2 + kOtgR;
        // A tenth of a second of music: 24 cycles play it past its end, so
        // the loop is heard too.
        diff = compare(rig.record(24 * kCycle), Levels{mL, mR, mL, mR}, kCycle);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        QVERIFY(w.mixer->recPlayIsPlaying(1));

        // Off: the real input is back from the next cycle.
        QVERIFY(!replacer.replace(false));
        QVERIFY(!w.mixer->recPlayIsPlaying(1));
        diff = compare(rig.record(), Levels{L, R, L, R}, kCycle);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
};

TB_TEST_MAIN(TestIn1Mix)
#include "tst_in1mix.moc"
