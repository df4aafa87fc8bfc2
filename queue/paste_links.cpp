#include "queue/paste_links.h"

#include "base/formatting.h"
#include "settings/translations.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

// Characters that end a sentence or close a bracket or quote rather than end a link.
bool is_trailing_punctuation(QChar c) {
    return QStringView(u",.;:!?)]>\"'").contains(c);
}

// Opening brackets and quotes that may stand before a link.
bool is_leading_punctuation(QChar c) {
    return QStringView(u"([<\"'").contains(c);
}

// A closing character stays when the link holds its partner, e.g. the ")" of "…/Foo_(bar)".
bool closes_something_inside(const QString& link, QChar last) {
    const QString body = link.chopped(1);
    switch (last.unicode()) {
    case u')':
        return body.count(u'(') > body.count(u')');
    case u']':
        return body.count(u'[') > body.count(u']');
    case u'>':
        return body.count(u'<') > body.count(u'>');
    case u'"':
    case u'\'':
        // A quote pairs with an earlier one inside the link.
        return body.count(last) % 2 == 1;
    default:
        return false;
    }
}

QString trimmed_piece(QString piece) {
    qsizetype start = 0;
    while (start < piece.size() && is_leading_punctuation(piece.at(start))) {
        ++start;
    }
    piece = piece.mid(start);
    while (!piece.isEmpty() && is_trailing_punctuation(piece.back()) && !closes_something_inside(piece, piece.back())) {
        piece.chop(1);
    }
    return piece;
}

bool has_scheme(const QString& text) {
    return is_url(text);
}

// "example.com/…" or "www.example.com…": a host of dot-separated labels with a top-level domain
// of letters, then (for a bare host) a path.
bool is_bare_host_link(const QString& text) {
    static const QRegularExpression www(uR"(^www\.[a-z0-9-]+(\.[a-z0-9-]+)*\.[a-z]{2,}([/?#:].*)?$)"_s,
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bare(uR"(^[a-z0-9-]+(\.[a-z0-9-]+)*\.[a-z]{2,}(:\d+)?/.+$)"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    return www.match(text).hasMatch() || bare.match(text).hasMatch();
}

} // namespace

QString link_from_piece(const QString& piece) {
    const QString text = trimmed_piece(piece.trimmed());
    if (has_scheme(text)) {
        // Something must follow the scheme.
        const qsizetype rest = text.indexOf(u"://"_s) + 3;
        return rest < text.size() ? text : QString();
    }
    if (is_bare_host_link(text)) {
        return u"https://"_s + text;
    }
    return {};
}

PastedLinks parse_pasted_links(const QString& text) {
    PastedLinks out;
    for (const QString& piece : text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts)) {
        const QString link = link_from_piece(piece);
        if (link.isEmpty()) {
            out.refused.append(piece);
        } else {
            out.links.append(link);
        }
    }
    return out;
}

QString paste_status_text(const PasteOutcome& outcome, const QString& language) {
    QStringList parts;
    const auto part = [&](int count, const char* one, const char* many) {
        if (count == 1) {
            parts.append(translate(language, QString::fromLatin1(one)));
        } else if (count > 1) {
            parts.append(translate(language, QString::fromLatin1(many), {{u"n"_s, count}}));
        }
    };
    part(outcome.added, "paste_one_added", "paste_many_added");
    part(outcome.duplicates, "paste_one_duplicate", "paste_many_duplicates");
    part(outcome.refused, "paste_one_refused", "paste_many_refused");
    return parts.join(u", "_s);
}
