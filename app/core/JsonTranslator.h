#pragma once

#include <QHash>
#include <QString>
#include <QTranslator>

// Answers Qt's translation requests from the language manager's table of
// source text to text of the current language.
class JsonTranslator : public QTranslator
{
public:
    explicit JsonTranslator(const QHash<QString, QString>* sourceMap, QObject* parent = nullptr);
    ~JsonTranslator() override;

    // A null string when the table has no entry, so Qt shows the source text;
    // an empty but non-null answer would blank the text instead.
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;

private:
    const QHash<QString, QString>* m_sourceMap;
};
