/*
 * Orders dotted versions field by field as numbers and checks whether a text has that form.
 */
#include "DottedVersion.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

int DottedVersion::compare(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const qsizetype fields = std::max(left.size(), right.size());
    // A missing field counts as 0: "1.2" equals "1.2.0", and "1.10" ranks above "1.9" because 10 >
    // 9.
    for (qsizetype i = 0; i < fields; ++i) {
        // toInt gives 0 for text that is not a number.
        const int l = i < left.size() ? left.at(i).toInt() : 0;
        const int r = i < right.size() ? right.at(i).toInt() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

bool DottedVersion::isPlain(const QString& text)
{
    // One to four fields, each with an optional minus; at most five digits keeps every field
    // within toInt's range.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("-?\\d{1,5}(?:\\.-?\\d{1,5}){0,3}")));
    return pattern.match(text).hasMatch();
}
