#include "FontStandIns.h"

#include <QDebug>
#include <QFont>
#include <QFontDatabase>

namespace tbfonts {

namespace {

const QString kLatinStandIn = QStringLiteral("Liberation Sans");
const QString kChineseStandIn = QStringLiteral("Noto Sans CJK SC");

} // namespace

QStringList FontStandIns::standInsFor(const QString& family)
{
    // Both families take the same pair: the Latin letters of the Chinese
    // family have the widths of the Latin one, and without a named Chinese
    // family the matcher may draw Chinese texts in the Japanese glyph forms.
    if (family == QLatin1String("Segoe UI") || family == QLatin1String("Microsoft YaHei"))
        return {kLatinStandIn, kChineseStandIn};
    return {};
}

void FontStandIns::install()
{
    for (const QString& family : {QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei")}) {
        // Qt tries the family itself first, so an installed one still wins.
        const QStringList standIns = standInsFor(family);
        QFont::insertSubstitutions(family, standIns);
    }
    for (const QString& standIn : {kLatinStandIn, kChineseStandIn}) {
        if (!QFontDatabase::hasFamily(standIn))
            qWarning().noquote() << "[Fonts] the stand-in family" << standIn
                                 << "is not installed: texts placed for the maker's fonts may be cut"
                                 << "(scripts/install-deps.sh installs it)";
    }
}

} // namespace tbfonts
