#include "PluginItem.h"

#include "VstProtocol.h"

#include <QByteArray>
#include <QtGlobal>

namespace {

// The length of the valid UTF-8 sequence at text[0], or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF included).
qsizetype sequenceLength(const uchar* text, qsizetype left)
{
    const uchar lead = text[0];
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    uchar low = 0x80;
    uchar high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || text[1] < low || text[1] > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

} // namespace

QString PluginItem::decodeText(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString text;
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < size) {
        const qsizetype n = sequenceLength(data + i, size - i);
        if (n > 0) {
            i += n;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + runStart, i - runStart);
        text += QStringLiteral("\\x") + QString::number(data[i], 16).toUpper().rightJustified(2, QLatin1Char('0'));
        runStart = ++i;
    }
    text += QString::fromUtf8(bytes.constData() + runStart, size - runStart);
    return text;
}

QString PluginItem::fieldText(const char* field, std::size_t size)
{
    return decodeText(QByteArray::fromRawData(field, qsizetype(qstrnlen(field, uint(size)))));
}

int PluginItem::archToBitsType(const QString& arch)
{
    const QString a = arch.trimmed().toLower();
    const bool has32 = a.contains(QLatin1String("32"));
    const bool has64 = a.contains(QLatin1String("64"));
    if (has32 && has64)
        return 3;
    if (has64 || a == QLatin1String("x64"))
        return 2;
    if (has32 || a == QLatin1String("x86"))
        return 1;
    return 0;
}

QJsonObject PluginItem::toJson(const VstPluginInfo& record)
{
    const QString arch = text(record.arch);
    QJsonObject item;
    item.insert(QStringLiteral("name"), text(record.name));
    item.insert(QStringLiteral("format"), text(record.format));
    item.insert(QStringLiteral("arch"), arch);
    item.insert(QStringLiteral("vendor"), text(record.vendor));
    item.insert(QStringLiteral("fileName"), text(record.fileName));
    item.insert(QStringLiteral("filePath"), text(record.filePath));
    item.insert(QStringLiteral("bitsType"), archToBitsType(arch));
    return item;
}

QString PluginItem::reportKey(const VstPluginInfo& record)
{
    return VstProtocol::plugbayPluginKey(text(record.filePath), text(record.name));
}
