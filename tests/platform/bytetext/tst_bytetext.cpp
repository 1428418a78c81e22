// Bytes read as text: valid UTF-8 as itself, stray bytes and the backslashes
// that could pass for their escapes written out, so no two byte texts read the
// same; and where a fixed field may cut a text.
#include "TestMain.h"

#include "ByteText.h"


#include <optional>

namespace {

// The reading back, as the header describes it: what makes the reading
// lossless is that this gives every text its bytes again.
std::optional<QByteArray> bytesOf(const QString& text)
{
    const auto hexDigit = [](QChar c) { return QStringLiteral("0123456789ABCDEF").indexOf(c); };
    QByteArray bytes;
    qsizetype runStart = 0; // text not taken yet
    qsizetype i = 0;
    const auto takeRun = [&] { bytes += text.mid(runStart, i - runStart).toUtf8(); };
    while (i < text.size()) {
        if (text[i] != QLatin1Char('\\') || i + 1 == text.size()) {
            ++i;
            continue;
        }
        takeRun();
        if (text[i + 1] == QLatin1Char('\\')) {
            bytes += '\\';
            i += 2;
        } else if (text[i + 1] == QLatin1Char('x')) {
            if (i + 3 >= text.size() || hexDigit(text[i + 2]) < 0 || hexDigit(text[i + 3]) < 0)
                return std::nullopt;
            bytes += char(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 4;
        } else {
            bytes += '\\';
            i += 1;
        }
        runStart = i;
    }
    takeRun();
    return bytes;
}

} // namespace

class TestByteText : public QObject
{
    Q_OBJECT

private slots:
    void read_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("valid, several scripts") << QByteArray("Hall 混响 Größe") << QStringLiteral("Hall 混响 Größe");
        QTest::newRow("valid four bytes") << QByteArray("\xF0\x9F\x8E\xB8") << QStringLiteral("\U0001F3B8");
        QTest::newRow("a stray byte") << QByteArray("Twin\xFF") << QStringLiteral("Twin\\xFF");
        QTest::newRow("the same typed out") << QByteArray("Twin\\xFF") << QStringLiteral("Twin\\\\xFF");
        QTest::newRow("a sequence cut short") << QByteArray("a\xE6\xB7") << QStringLiteral("a\\xE6\\xB7");
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << QStringLiteral("\\xC0\\xAF");
        QTest::newRow("surrogate half") << QByteArray("\xED\xA0\x80x") << QStringLiteral("\\xED\\xA0\\x80x");
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("\\xF4\\x90\\x80\\x80");
        QTest::newRow("continuation bytes only") << QByteArray("\x80\xBF") << QStringLiteral("\\x80\\xBF");
        // Backslashes that cannot pass for an escape read as they are, so
        // names and paths that read well before read the same now.
        QTest::newRow("backslash before a letter") << QByteArray("C:\\Plug\\a.dll") << QStringLiteral("C:\\Plug\\a.dll");
        QTest::newRow("backslash at the end") << QByteArray("a\\") << QStringLiteral("a\\");
        QTest::newRow("two backslashes") << QByteArray("a\\\\b") << QStringLiteral("a\\\\\\b");
        QTest::newRow("backslash before a stray byte") << QByteArray("a\\\xFF") << QStringLiteral("a\\\\\\xFF");
        QTest::newRow("backslash before a valid sequence") << QByteArray("a\\ä") << QStringLiteral("a\\ä");
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void read()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(ByteText::read(bytes), text);
        QCOMPARE(bytesOf(text), std::optional<QByteArray>(bytes));
    }

    void noTwoTextsReadTheSame()
    {
        // Short texts over the bytes that make escapes and their look-alikes:
        // every one of them, and any two of them read apart.
        const QByteArray alphabet("\\xF0A\xFF\xC3\xA4");
        QHash<QString, QByteArray> seen;
        QList<QByteArray> texts {QByteArray()};
        for (int length = 1; length <= 5; ++length) {
            QList<QByteArray> longer;
            for (const QByteArray& text : std::as_const(texts)) {
                if (text.size() == length - 1) {
                    for (const char c : alphabet)
                        longer << text + c;
                }
            }
            texts += longer;
        }
        for (const QByteArray& bytes : std::as_const(texts)) {
            const QString text = ByteText::read(bytes);
            QVERIFY2(!seen.contains(text), qPrintable(QStringLiteral("%1 and %2 both read %3")
                                                          .arg(QString::fromLatin1(bytes.toHex()),
                                                               QString::fromLatin1(seen.value(text).toHex()), text)));
            seen.insert(text, bytes);
            QCOMPARE(bytesOf(text), std::optional<QByteArray>(bytes));
        }
    }

    void readFieldStopsAtItsEnd()
    {
        char field[4] = {'a', 'b', 'c', 'd'}; // no NUL
        QCOMPARE(ByteText::readField(field, sizeof field), QStringLiteral("abcd"));
        QCOMPARE(ByteText::readPathField(field, sizeof field), QStringLiteral("abcd"));
        field[2] = '\0';
        QCOMPARE(ByteText::readField(field, sizeof field), QStringLiteral("ab"));
        QCOMPARE(ByteText::readPathField(field, sizeof field), QStringLiteral("ab"));
    }

    // A path opens a file: valid UTF-8 reads as the file system spells it,
    // whatever backslashes it holds; one that is not valid UTF-8 has no such
    // spelling and reads the lossless way, as a whole.
    void readPath_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("backslash before x") << QByteArray("/p/VST\\x64/g.pbx") << QStringLiteral("/p/VST\\x64/g.pbx");
        QTest::newRow("two backslashes") << QByteArray("/p/a\\\\b/g.pbx") << QStringLiteral("/p/a\\\\b/g.pbx");
        QTest::newRow("backslash ending a folder") << QByteArray("/p/tail\\/g.pbx") << QStringLiteral("/p/tail\\/g.pbx");
        QTest::newRow("several scripts") << QByteArray("/p/插件 Größe/g.pbx") << QStringLiteral("/p/插件 Größe/g.pbx");
        QTest::newRow("a stray byte") << QByteArray("/p/\xFF/g.pbx") << QStringLiteral("/p/\\xFF/g.pbx");
        QTest::newRow("a stray byte beside an x escape typed out")
            << QByteArray("/p/VST\\x64/\xFF.pbx") << QStringLiteral("/p/VST\\\\x64/\\xFF.pbx");
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void readPath()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(ByteText::readPath(bytes), text);
    }

    void boundedLength_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("length");
        QTest::newRow("fits") << QByteArray("abc") << 5 << 3;
        QTest::newRow("ascii cut") << QByteArray("abc") << 2 << 2;
        QTest::newRow("before a two-byte sequence") << QByteArray("a\xC3\xA4") << 2 << 1;
        QTest::newRow("after it") << QByteArray("a\xC3\xA4z") << 3 << 3;
        QTest::newRow("before a four-byte sequence") << QByteArray("ab\xF0\x9F\x8E\xB8") << 5 << 2;
        // Stray bytes are characters of their own: nothing is lost to them.
        QTest::newRow("continuation bytes") << QByteArray(2048, '\x80') << 255 << 255;
        QTest::newRow("a sequence cut short") << QByteArray("a\xE6\xB7") << 2 << 2;
        QTest::newRow("nothing allowed") << QByteArray("abc") << 0 << 0;
    }
    void boundedLength()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, max);
        QFETCH(int, length);
        QCOMPARE(int(ByteText::boundedLength(bytes.constData(), std::size_t(bytes.size()), std::size_t(max))), length);
    }
};

TB_TEST_GUILESS_MAIN(TestByteText)
#include "tst_bytetext.moc"
