/*
 * Looks up translations by source text alone, ignoring context and plural count, in a borrowed
 * table that must outlive the translator.
 */
#include "JsonTranslator.h"

JsonTranslator::JsonTranslator(const QHash<QString, QString>* sourceMap, QObject* parent)
    : QTranslator(parent)
    , m_sourceMap(sourceMap)
{
}

JsonTranslator::~JsonTranslator() = default;

QString JsonTranslator::translate(const char* context, const char* sourceText, const char* disambiguation,
                                  int n) const
{
    Q_UNUSED(context)
    Q_UNUSED(disambiguation)
    Q_UNUSED(n)
    if (!m_sourceMap || !sourceText)
        return QString();
    const QString text = m_sourceMap->value(QString::fromUtf8(sourceText));
    // An entry with empty text is also turned into a null string.
    return text.isEmpty() ? QString() : text;
}
