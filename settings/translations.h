#pragma once

#include <QString>

#include <span>
#include <vector>

// One key of the bilingual text table with its Spanish and English texts (UTF-8).
struct TranslationEntry {
    const char* key;
    const char* es;
    const char* en;
};

// The fixed table: every key in both languages.
std::span<const TranslationEntry> TRANSLATIONS();

// A named value for a placeholder such as {n} or {url}.
struct TextArg {
    QString name;
    QString value;
    TextArg(QString n, QString v) : name(std::move(n)), value(std::move(v)) {}
    TextArg(QString n, const char* v) : name(std::move(n)), value(QString::fromUtf8(v)) {}
    TextArg(QString n, int v) : name(std::move(n)), value(QString::number(v)) {}
    TextArg(QString n, qint64 v) : name(std::move(n)), value(QString::number(v)) {}
};
using TextArgs = std::vector<TextArg>;

// The text of `key` in `language` ("es" or "en"), falling back to Spanish, then to the key.
// With arguments, each {name} they name is replaced; without, the text comes back as written.
QString translate(const QString& language, const QString& key, const TextArgs& args = {});

// The Spanish text, the language used when nothing else decides.
inline QString translate_es(const QString& key) { return translate(QStringLiteral("es"), key); }
