// libPortwire's dynamic symbols against its public headers: everything it
// exports is declared public (or protected, or a signal) in a class or a
// function the headers mark for export, and everything those declare (unless
// defined inline or pure) is exported. Private members, template copies of
// other libraries and the HID simulation stay inside.
#include "TestMain.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

namespace {

// Names are stored fully qualified and without arguments, so overloads of one function share a
// single entry. A name may be allowed without being required, for instance when its body is
// inline.
struct Interface
{
    QSet<QString> allowed;  // names that may be exported
    QSet<QString> required; // names that must be exported
    QSet<QString> hidden;   // names declared private or PORTWIRE_LOCAL
};

// Comments and preprocessor lines go first, because a commented-out declaration or a macro
// definition that mentions PORTWIRE_EXPORT would otherwise be read as part of the interface.
QString stripComments(QString text)
{
    text.remove(QRegularExpression(QStringLiteral(R"(/\*.*?\*/)"),
                                   QRegularExpression::DotMatchesEverythingOption));
    text.remove(QRegularExpression(QStringLiteral(R"(//[^\n]*)")));
    text.remove(QRegularExpression(QStringLiteral(R"(^\s*#[^\n]*)"), QRegularExpression::MultilineOption));
    return text;
}

// The text between the brace at open and its partner, with every nested
// block replaced by "{};" so that inline bodies and nested types end their
// statement and show no statements of their own.
QString flatBody(const QString& text, int open, int* close)
{
    QString body;
    int depth = 0;
    for (int i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('{')) {
            // Only the step from depth 1 to 2 writes the marker, deeper braces add nothing. So
            // "int f() { if (a) { b(); } } int g();" comes out as "int f() {}; int g();".
            if (++depth == 2)
                body += QStringLiteral("{};");
            continue;
        }
        if (c == QLatin1Char('}')) {
            if (--depth == 0) {
                *close = i;
                return body;
            }
            continue;
        }
        if (depth == 1)
            body += c;
    }
    *close = int(text.size());
    // Without a matching brace the rest of the text counts as the body, and close points past the
    // end, so the caller finds nothing behind it.
    return body;
}

// The declared name of a function statement ("name" of "int name(...)",
// "~Class" of a destructor, "operator==" of an operator), or empty.
QString functionName(const QString& statement)
{
    // The first word directly followed by a parenthesis wins, so return types and specifiers are
    // passed over: "virtual ~Foo()" gives "~Foo", and "bool operator ==(" gives "operator==" once
    // the space is removed.
    static const QRegularExpression name(QStringLiteral(R"((~?\w+|operator\s*\S+?)\s*\()"));
    const QRegularExpressionMatch m = name.match(statement);
    if (!m.hasMatch())
        return QString();
    QString found = m.captured(1);
    found.remove(QLatin1Char(' '));
    // Macros such as Q_PROPERTY(...) look like function declarations but name no symbol.
    if (found.startsWith(QLatin1String("Q_")) || found == QLatin1String("PORTWIRE_EXPORT"))
        return QString();
    return found;
}

// Walks the flattened body from one access label to the next and sorts the functions in between
// into the allowed, required and hidden names.
void addClass(Interface& api, const QString& qualified, const QString& className, const QString& body, bool isStruct)
{
    const bool qobject = body.contains(QLatin1String("Q_OBJECT"));
    // Allowed but not required, as a class without virtual functions has none of these. The
    // wording follows the demangled form that nm -C prints.
    api.allowed << QStringLiteral("vtable for ") + qualified << QStringLiteral("typeinfo for ") + qualified
                << QStringLiteral("typeinfo name for ") + qualified;
    // The compiler's own constructors and destructor of the class.
    api.allowed << qualified + QStringLiteral("::") + className << qualified + QStringLiteral("::~") + className;
    if (qobject) {
        // The Q_OBJECT macro declares these and moc defines them, so they never show up as
        // statements in the header text and have to be added by hand.
        for (const char* member : {"staticMetaObject", "metaObject", "qt_metacast", "qt_metacall"}) {
            api.allowed << qualified + QStringLiteral("::") + QLatin1String(member);
            api.required << qualified + QStringLiteral("::") + QLatin1String(member);
        }
    }

    // The optional group takes in "public slots:", and the lookahead keeps a "::" after one of
    // these words from passing for a label.
    static const QRegularExpression label(QStringLiteral(R"(\b(public|protected|private|signals|Q_SIGNALS)\s*(slots)?\s*:(?!:))"));
    // Members before the first label get the language's default access, public in a struct and
    // private in a class.
    QString access = isStruct ? QStringLiteral("public") : QStringLiteral("private");
    int pos = 0;
    while (pos < body.size()) {
        const QRegularExpressionMatch next = label.match(body, pos);
        const int end = next.hasMatch() ? int(next.capturedStart()) : int(body.size());
        // Splitting at semicolons works because flatBody() ended each nested block with one.
        // Fields yield no name and fall out below.
        for (QString statement : body.mid(pos, end - pos).split(QLatin1Char(';'))) {
            statement = statement.simplified();
            const QString name = functionName(statement);
            if (name.isEmpty())
                continue;
            const QString full = qualified + QStringLiteral("::") + name;
            // The marker hides a function even in a public section, so it is weighed together with
            // private access.
            const bool local = statement.contains(QLatin1String("PORTWIRE_LOCAL"));
            if (access == QLatin1String("private") || local) {
                api.hidden << full;
                continue;
            }
            api.allowed << full;
            const bool inlineBody = statement.contains(QLatin1String("{}"));
            // Pure, defaulted and deleted functions need no symbol in the library, so like inline
            // ones and templates they may be exported but are not demanded.
            const bool noBody = statement.contains(QRegularExpression(QStringLiteral(R"(=\s*(0|default|delete)\s*$)")));
            if (!inlineBody && !noBody && !statement.startsWith(QLatin1String("template")))
                api.required << full;
        }
        if (!next.hasMatch())
            break;
        // Protected members and signals are folded into public, since callers outside the library
        // can reach both and need their symbols.
        access = next.captured(1) == QLatin1String("private") ? QStringLiteral("private") : QStringLiteral("public");
        pos = int(next.capturedEnd());
    }
    // The Q_OBJECT macro declares its private static helpers; they are hidden by Qt.
}

Interface readInterface(const QString& folder)
{
    Interface api;
    // No semicolon or brace may stand between the name and the opening brace, so a forward
    // declaration does not match while a base class list does.
    static const QRegularExpression exportedType(
        QStringLiteral(R"(\b(class|struct)\s+PORTWIRE_EXPORT\s+(\w+)[^;{]*\{)"));
    static const QRegularExpression exportedFunction(QStringLiteral(R"(PORTWIRE_EXPORT\s+[^;{}()]*?\b(\w+)\s*\()"));
    for (const QFileInfo& header : QDir(folder).entryInfoList({QStringLiteral("*.h")}, QDir::Files)) {
        QFile file(header.filePath());
        // An unreadable header is passed over quietly here; initTestCase() checks for a known name
        // to notice when nothing was read.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QString text = stripComments(QString::fromUtf8(file.readAll()));
        // Class bodies first; what is left is namespace scope.
        QString outside;
        int pos = 0;
        QRegularExpressionMatchIterator it = exportedType.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Skips an exported type nested in a class whose body has already been consumed.
            if (m.capturedStart() < pos)
                continue;
            outside += text.mid(pos, m.capturedStart() - pos);
            int close = 0;
            // The match ends just behind the opening brace, so one less is the brace itself, where
            // flatBody() must start to count.
            const QString body = flatBody(text, int(m.capturedEnd()) - 1, &close);
            const QString name = m.captured(2);
            addClass(api, QStringLiteral("Portwire::") + name, name, body, m.captured(1) == QLatin1String("struct"));
            pos = close + 1;
        }
        outside += text.mid(pos);
        // Searched only in the text outside the class bodies, so a marked member is not mistaken
        // for a free function.
        QRegularExpressionMatchIterator fn = exportedFunction.globalMatch(outside);
        while (fn.hasNext()) {
            const QString full = QStringLiteral("Portwire::") + fn.next().captured(1);
            api.allowed << full;
            api.required << full;
        }
    }
    return api;
}

// Demangled dynamic symbols defined by the library, without argument lists.
QSet<QString> exportedNames(const QString& library, QString* error)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral("-C"),
                                    library});
    // waitForFinished() is also false when nm cannot be started, so a missing tool ends here too
    // and the caller learns of it through error.
    if (!nm.waitForFinished(60000) || nm.exitCode() != 0) {
        *error = QStringLiteral("nm failed: ") + QString::fromLocal8Bit(nm.readAllStandardError());
        return {};
    }
    QSet<QString> names;
    // Address, one type letter, then the name; the address may be missing. A line like "00001a40 T
    // Portwire::A::b(int) const" yields "Portwire::A::b(int) const", which is cut to
    // "Portwire::A::b" below.
    static const QRegularExpression line(QStringLiteral(R"(^(?:[0-9a-f]+\s+)?\S\s+(.+)$)"));
    for (const QString& text : QString::fromUtf8(nm.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text.trimmed());
        if (!m.hasMatch())
            continue;
        QString name = m.captured(1);
        // Vtable and typeinfo entries carry no argument list, and a parenthesis inside them would
        // belong to the type's name, so they are kept whole.
        if (!name.startsWith(QLatin1String("vtable for ")) && !name.startsWith(QLatin1String("typeinfo"))) {
            const int paren = int(name.indexOf(QLatin1Char('(')));
            if (paren > 0)
                name.truncate(paren);
        }
        names.insert(name);
    }
    return names;
}

// A QSet has no fixed order; sorting keeps failure messages comparable between runs.
QString listed(QStringList names)
{
    names.sort();
    return names.join(QLatin1Char('\n'));
}

} // namespace

// initTestCase() fills both members once and the tests only read them, so they do not depend on
// each other's order. If it fails, Qt Test does not run them.
class TestPortwireExports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void onlyTheInterfaceIsExported();
    void theWholeInterfaceIsExported();
    void privatePartsStayInside();

private:
    Interface m_api;
    QSet<QString> m_exported;
};

void TestPortwireExports::initTestCase()
{
    // PORTWIRE_HEADERS and PORTWIRE_LIB must be defined when this is compiled: the folder with the
    // public headers and the library to inspect.
    m_api = readInterface(QString(PORTWIRE_HEADERS));
    // Guards against a wrong folder or a parser that matches nothing: with empty sets, the check
    // for missing names would pass without having compared anything.
    QVERIFY2(m_api.required.contains(QStringLiteral("Portwire::KelvoHIDManager::instance")),
             "the public headers were not read");
    QString error;
    m_exported = exportedNames(QString(PORTWIRE_LIB), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!m_exported.isEmpty());
}

void TestPortwireExports::onlyTheInterfaceIsExported()
{
    // All offenders are gathered before the check, so one failing run shows the complete list.
    QStringList extra;
    for (const QString& name : std::as_const(m_exported)) {
        if (!m_api.allowed.contains(name))
            extra << name;
    }
    QVERIFY2(extra.isEmpty(), qPrintable(QStringLiteral("exported but not in the public headers:\n") + listed(extra)));
}

void TestPortwireExports::theWholeInterfaceIsExported()
{
    QStringList missing;
    // The opposite direction: each declared name that needs a symbol must have one, so a function
    // declared for export but never defined is caught here.
    for (const QString& name : std::as_const(m_api.required)) {
        if (!m_exported.contains(name))
            missing << name;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("declared for export but missing:\n") + listed(missing)));
}

void TestPortwireExports::privatePartsStayInside()
{
    // Named here as well, so a parser that misses them cannot pass silently.
    QVERIFY(m_api.hidden.contains(QStringLiteral("Portwire::KelvoHIDManager::onStatus")));
    QStringList leaked;
    for (const QString& name : std::as_const(m_api.hidden)) {
        if (m_exported.contains(name))
            leaked << name;
    }
    // These names appear in no public header, so they are found by prefix: the simulation's
    // namespace, standard library template copies and the HID functions. For s_instance any
    // position in the name counts.
    for (const QString& name : std::as_const(m_exported)) {
        if (name.startsWith(QLatin1String("tbhid::")) || name.startsWith(QLatin1String("std::"))
            || name.startsWith(QLatin1String("hid_")) || name.contains(QLatin1String("s_instance")))
            leaked << name;
    }
    QVERIFY2(leaked.isEmpty(), qPrintable(listed(leaked)));
}

TB_TEST_GUILESS_MAIN(TestPortwireExports)
#include "tst_portwire_exports.moc"
