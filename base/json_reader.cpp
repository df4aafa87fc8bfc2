#include "base/json_reader.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a value from the parser's events with an explicit stack. Nesting beyond the limit stops
// the parse at the opening bracket; keys are found through a hash index while their object is
// open, so a record of many keys loads in linear time.
template <typename Json>
class BoundedBuilder {
public:
    using number_integer_t = typename Json::number_integer_t;
    using number_unsigned_t = typename Json::number_unsigned_t;
    using number_float_t = typename Json::number_float_t;
    using string_t = typename Json::string_t;
    using binary_t = typename Json::binary_t;

    explicit BoundedBuilder(int max_depth) : _max_depth(max_depth) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t& /*text*/) { return put(Json(value)); }
    bool string(string_t& value) { return put(Json(std::move(value))); }
    // Binary values exist only in binary formats, never in JSON text.
    bool binary(binary_t& /*value*/) { return put(Json(nullptr)); }

    bool start_object(std::size_t /*size*/) { return open(Json::object(), true); }
    bool key(string_t& name) {
        _frames.back().key = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*size*/) { return open(Json::array(), false); }
    bool end_array() { return close(); }

    template <typename Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/, const Exception& error) {
        _error = QString::fromUtf8(error.what());
        return false;
    }

    [[nodiscard]] bool done() const { return _done; }
    [[nodiscard]] const QString& error() const { return _error; }
    Json take() { return std::move(_result); }

private:
    struct Frame {
        Json value;
        bool is_object = false;
        string_t key;
        std::unordered_map<string_t, std::size_t> index; // ordered records only
    };

    bool open(Json value, bool is_object) {
        if (static_cast<int>(_frames.size()) >= _max_depth) {
            _error = u"nesting deeper than %1 levels"_s.arg(_max_depth);
            return false;
        }
        _frames.push_back(Frame{std::move(value), is_object, {}, {}});
        return true;
    }

    bool close() {
        Json value = std::move(_frames.back().value);
        _frames.pop_back();
        return put(std::move(value));
    }

    bool put(Json value) {
        if (_frames.empty()) {
            _result = std::move(value);
            _done = true;
            return true;
        }
        Frame& frame = _frames.back();
        if (!frame.is_object) {
            frame.value.template get_ref<typename Json::array_t&>().push_back(std::move(value));
            return true;
        }
        auto& object = frame.value.template get_ref<typename Json::object_t&>();
        if constexpr (std::is_same_v<Json, nlohmann::ordered_json>) {
            // A key given twice keeps its first place and takes the last value.
            const auto [it, fresh] = frame.index.try_emplace(frame.key, object.size());
            if (fresh) {
                object.emplace_back(std::move(frame.key), std::move(value));
            } else {
                std::next(object.begin(), static_cast<std::ptrdiff_t>(it->second))->second = std::move(value);
            }
        } else {
            object.insert_or_assign(std::move(frame.key), std::move(value));
        }
        return true;
    }

    int _max_depth;
    std::vector<Frame> _frames;
    Json _result;
    bool _done = false;
    QString _error;
};

template <typename Json>
std::optional<Json> parse_bounded(QByteArrayView text, int max_depth, QString& error) {
    BoundedBuilder<Json> builder(max_depth);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true,
                                 false);
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
        return std::nullopt;
    }
    if (!parsed || !builder.done()) {
        error = builder.error().isEmpty() ? u"not a JSON document"_s : builder.error();
        return std::nullopt;
    }
    return builder.take();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return 10 + c - 'a';
    }
    if (c >= 'A' && c <= 'F') {
        return 10 + c - 'A';
    }
    return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escape_unit(QByteArrayView text, qsizetype at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
        return -1;
    }
    int unit = 0;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        const int digit = hex_value(text[i]);
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

// Length of the valid UTF-8 sequence starting at `at`, or 0 when it is not one.
qsizetype utf8_length(QByteArrayView text, qsizetype at) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (qsizetype i = at + 2; i < at + length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr QByteArrayView REPLACEMENT_ESCAPE = "\\ufffd";

// Copies the text starting at the opening quote `start` into `out` (repairing what JSON does not
// allow) and returns the position after its closing quote, or text.size() when it never closes.
// `bad` is set when a part had to be replaced.
qsizetype copy_string(QByteArrayView text, qsizetype start, QByteArray& out, bool& bad) {
    out.append('"');
    qsizetype i = start + 1;
    while (i < text.size()) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            out.append('"');
            return i + 1;
        }
        if (c == '\\') {
            const int unit = escape_unit(text, i);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int next = escape_unit(text, i + 6);
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    out.append(text.sliced(i, 12));
                    i += 12;
                } else {
                    bad = true;
                    out.append(REPLACEMENT_ESCAPE);
                    i += 6;
                }
                continue;
            }
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                bad = true;
                out.append(REPLACEMENT_ESCAPE);
                i += 6;
                continue;
            }
            // Any other escape is the parser's business; copy the backslash and what it escapes.
            out.append(text.sliced(i, std::min<qsizetype>(2, text.size() - i)));
            i += 2;
            continue;
        }
        if (byte < 0x20) {
            // A raw control character: written as the escape JSON wants.
            out.append("\\u00");
            out.append(HEX_DIGITS[byte >> 4]);
            out.append(HEX_DIGITS[byte & 0x0F]);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out.append(c);
            ++i;
            continue;
        }
        const qsizetype length = utf8_length(text, i);
        if (length == 0) {
            bad = true;
            out.append(REPLACEMENT_ESCAPE);
            ++i;
            continue;
        }
        out.append(text.sliced(i, length));
        i += length;
    }
    return i;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

OrderedJsonRead read_ordered_json(QByteArrayView text, int max_depth) {
    OrderedJsonRead result;
    result.value = parse_bounded<nlohmann::ordered_json>(text, max_depth, result.error);
    return result;
}

QByteArray tolerate_python_json(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            const qsizetype value_start = out.size();
            bool bad = false;
            const qsizetype end = copy_string(text, i, out, bad);
            if (bad) {
                qsizetype after = end;
                while (after < text.size() && is_json_space(text[after])) {
                    ++after;
                }
                const bool is_key = after < text.size() && text[after] == ':';
                if (!is_key) {
                    out.truncate(value_start);
                    out.append("null");
                }
            }
            i = end;
            continue;
        }
        // These spellings never occur outside texts in JSON, so no context is needed.
        const QByteArrayView rest = text.sliced(i);
        if (rest.startsWith("NaN")) {
            out.append("null");
            i += 3;
        } else if (rest.startsWith("Infinity")) {
            out.append("null");
            i += 8;
        } else if (rest.startsWith("-Infinity")) {
            out.append("null");
            i += 9;
        } else {
            out.append(c);
            ++i;
        }
    }
    return out;
}

nlohmann::json read_engine_json(QByteArrayView text, int max_depth) {
    QString error;
    const QByteArray tolerated = tolerate_python_json(text);
    std::optional<nlohmann::json> value = parse_bounded<nlohmann::json>(tolerated, max_depth, error);
    if (!value) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return std::move(*value);
}
