/*
 * Reads each bundle's Info.plist as plain text and picks the version out with a pattern, without
 * parsing the XML.
 */
#include "DriverVersions.h"

#include <QFile>
#include <QRegularExpression>

QStringList DriverVersions::read(const QString& root)
{
    static const char* const kBundles[] = {"ToneBenchStream", "ToneBenchChat", "ToneBenchCustom", "ToneBenchMulti"};
    static const QRegularExpression kVersion(
        QStringLiteral("<key>CFBundleVersion</key>\\s*<string>([^<]*)</string>"));
    QStringList lines;
    for (const char* bundle : kBundles) {
        const QString name = QString::fromLatin1(bundle);
        // Stays empty when the file does not open, the pattern finds nothing or the value is
        // blank, so all three cases end in the same line of text and every bundle still gets one.
        QString version;
        QFile plist(QStringLiteral("%1/%2.driver/Contents/Info.plist").arg(root, name));
        if (plist.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch match = kVersion.match(QString::fromUtf8(plist.readAll()));
            if (match.hasMatch())
                version = match.captured(1).trimmed();
        }
        lines << name + QStringLiteral(".driver: ") + (version.isEmpty() ? QStringLiteral("未安装") : version);
    }
    return lines;
}
