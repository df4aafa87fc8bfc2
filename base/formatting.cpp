#include "base/formatting.h"

#include <QMetaType>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype SANITIZED_MAX_CODE_POINTS = 120;
constexpr qsizetype SHORT_URL_MIN_ELIDED = 85;
constexpr qsizetype SHORT_URL_HEAD = 48;
constexpr qsizetype SHORT_URL_TAIL = 36;

// Offsets (in UTF-16 units) where each code point starts, plus the text's length at the end, so that
// lengths and cuts count characters the way users see them rather than UTF-16 units. A lone surrogate
// counts as one character of its own.
std::vector<qsizetype> code_point_starts(const QString& text) {
    std::vector<qsizetype> starts;
    starts.reserve(static_cast<std::size_t>(text.size()) + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        starts.push_back(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
    }
    starts.push_back(text.size());
    return starts;
}

bool is_forbidden_in_file_name(QChar c) {
    switch (c.unicode()) {
    case u'\\':
    case u'/':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    default:
        return false;
    }
}

bool is_edge_trimmed(QChar c) { return c == u' ' || c == u'.' || c == u'_' || c == u'-'; }

// Unicode white space (QChar::isSpace follows the White_Space property), whatever the UTF-16 shape of the character.
bool is_white_space_at(const QString& text, qsizetype i, qsizetype* width) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *width = 2;
        return QChar::isSpace(QChar::surrogateToUcs4(c, text.at(i + 1)));
    }
    *width = 1;
    return c.isSpace();
}

std::optional<qint64> parse_whole_number(const QString& raw) {
    const QString text = raw.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c.unicode() - u'0';
        // Accumulate negatively so that the most negative value still fits.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min()) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

bool is_null_like(const QVariant& value) {
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

bool is_text(const QVariant& value) {
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray ||
           value.typeId() == QMetaType::QChar;
}

bool is_integer(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool is_real(const QVariant& value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

QString two_digits(qint64 value) { return QString::number(value).rightJustified(2, u'0'); }

// One decimal, correctly rounded from the exact binary value, an exact half going to the even
// neighbour (the rule printf-style fixed formatting follows).
QString one_decimal(double value) {
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

enum class Shown { AsItself, AsSpace, AsLineBreak, AsReplacement };

Shown shown_as(QChar c) {
    const char16_t u = c.unicode();
    switch (u) {
    case u'\t':
        return Shown::AsSpace;
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return Shown::AsLineBreak;
    case 0x061C: // Arabic letter mark
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
        return Shown::AsReplacement;
    default:
        break;
    }
    const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
    const bool embedding_or_override = u >= 0x202A && u <= 0x202E;
    const bool isolate = u >= 0x2066 && u <= 0x2069;
    return control || embedding_or_override || isolate ? Shown::AsReplacement : Shown::AsItself;
}

} // namespace

bool is_url(const QString& text) {
    const QString lowered = text.trimmed().toLower();
    return lowered.startsWith(u"http://"_s) || lowered.startsWith(u"https://"_s);
}

QString sanitize_filename(const QString& raw) {
    if (raw.isEmpty()) {
        return u"archivo"_s;
    }

    // Control characters (C0, DEL, C1) have no place in a file name: they are dropped, except the
    // white-space ones, which become a blank below.
    QString text;
    text.reserve(raw.size());
    for (const QChar c : raw) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        if (!control || c.isSpace()) {
            text.append(c);
        }
    }

    QString forbidden_collapsed;
    forbidden_collapsed.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (is_forbidden_in_file_name(text.at(i))) {
            const bool run_continues = i > 0 && is_forbidden_in_file_name(text.at(i - 1));
            if (!run_continues) {
                forbidden_collapsed.append(u'_');
            }
        } else {
            forbidden_collapsed.append(text.at(i));
        }
    }

    QString spaced;
    spaced.reserve(forbidden_collapsed.size());
    bool in_white_run = false;
    for (qsizetype i = 0; i < forbidden_collapsed.size();) {
        qsizetype width = 1;
        if (is_white_space_at(forbidden_collapsed, i, &width)) {
            if (!in_white_run) {
                spaced.append(u' ');
            }
            in_white_run = true;
        } else {
            spaced.append(QStringView(forbidden_collapsed).mid(i, width));
            in_white_run = false;
        }
        i += width;
    }

    qsizetype begin = 0;
    qsizetype end = spaced.size();
    while (begin < end && is_edge_trimmed(spaced.at(begin))) {
        ++begin;
    }
    while (end > begin && is_edge_trimmed(spaced.at(end - 1))) {
        --end;
    }
    QString result = spaced.mid(begin, end - begin);

    const std::vector<qsizetype> starts = code_point_starts(result);
    const auto length = static_cast<qsizetype>(starts.size()) - 1;
    if (length > SANITIZED_MAX_CODE_POINTS) {
        result.truncate(starts[static_cast<std::size_t>(SANITIZED_MAX_CODE_POINTS)]);
    }
    if (result.isEmpty()) {
        return u"archivo"_s;
    }
    return result;
}

QString displayable_text(const QString& text, QStringView line_break) {
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return shown_as(c) != Shown::AsItself; })) {
        return text; // the common case: nothing to copy
    }
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (shown_as(c)) {
        case Shown::AsItself:
            shown.append(c);
            break;
        case Shown::AsSpace:
            shown.append(u' ');
            break;
        case Shown::AsLineBreak:
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
                ++i; // CR LF is one break
            }
            shown.append(line_break);
            break;
        case Shown::AsReplacement:
            shown.append(QChar::ReplacementCharacter);
            break;
        }
    }
    return shown;
}

QString short_url(const QString& url, int max_len) {
    const std::vector<qsizetype> starts = code_point_starts(url);
    const auto length = static_cast<qsizetype>(starts.size()) - 1;
    if (length <= max_len) {
        return url;
    }
    const auto head_of = [&](qsizetype count) { return url.left(starts[static_cast<std::size_t>(count)]); };
    const auto tail_of = [&](qsizetype count) {
        return url.mid(starts[static_cast<std::size_t>(length - count)]);
    };
    if (length >= SHORT_URL_MIN_ELIDED) {
        return head_of(SHORT_URL_HEAD) % u"..."_s % tail_of(SHORT_URL_TAIL);
    }
    // Below 85 characters the fixed 48 + 36 split would elide nothing and repeat the middle. Such a
    // URL is shortened to exactly max_len characters instead: head, "...", tail, with the room
    // shared 4 : 3 like the fixed form, so the row still shows where the link goes and how it ends.
    if (max_len <= 3) {
        return head_of(std::max(max_len, 0));
    }
    const qsizetype room = max_len - 3;
    const qsizetype tail = room * 3 / 7;
    const qsizetype head = room - tail;
    return head_of(head) % u"..."_s % tail_of(tail);
}

QString format_duration(const QVariant& seconds) {
    if (is_null_like(seconds)) {
        return NOT_AVAILABLE_MARKER;
    }
    std::optional<qint64> whole;
    if (is_text(seconds)) {
        whole = parse_whole_number(seconds.toString());
    } else if (is_integer(seconds)) {
        if (seconds.typeId() == QMetaType::ULongLong || seconds.typeId() == QMetaType::ULong) {
            const qulonglong value = seconds.toULongLong();
            if (value <= static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
                whole = static_cast<qint64>(value);
            }
        } else {
            whole = seconds.toLongLong();
        }
    } else if (is_real(seconds)) {
        const double value = std::trunc(seconds.toDouble());
        // 2^63 is exactly representable; anything from there on does not fit.
        if (std::isfinite(value) && value > -9223372036854775808.0 && value < 9223372036854775808.0) {
            whole = static_cast<qint64>(value);
        }
    }
    // A negative count of seconds is no duration: floor division would print -61 s as "-1:58:59".
    if (!whole || *whole < 0) {
        return NOT_AVAILABLE_MARKER;
    }
    const qint64 total = *whole;
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 secs = total % 60;
    if (hours != 0) {
        return two_digits(hours) % u':' % two_digits(minutes) % u':' % two_digits(secs);
    }
    return two_digits(minutes) % u':' % two_digits(secs);
}

QString human_size(const QVariant& bytes) {
    if (is_null_like(bytes)) {
        return NOT_AVAILABLE_MARKER;
    }
    double value = 0.0;
    if (is_text(bytes)) {
        const QString text = bytes.toString();
        if (text.isEmpty()) {
            return NOT_AVAILABLE_MARKER;
        }
        bool ok = false;
        value = text.trimmed().toDouble(&ok);
        if (!ok) {
            return NOT_AVAILABLE_MARKER;
        }
    } else if (is_integer(bytes) || is_real(bytes)) {
        value = bytes.toDouble();
        if (value == 0.0) {
            return NOT_AVAILABLE_MARKER;
        }
    } else {
        return NOT_AVAILABLE_MARKER;
    }
    // "inf TB" and "nan TB" show nothing a person can use.
    if (!std::isfinite(value)) {
        return NOT_AVAILABLE_MARKER;
    }
    for (const auto& unit : {u"B"_s, u"KB"_s, u"MB"_s, u"GB"_s}) {
        if (value < 1024.0) {
            return one_decimal(value) % u' ' % unit;
        }
        value /= 1024.0;
    }
    return one_decimal(value) % u" TB"_s;
}
