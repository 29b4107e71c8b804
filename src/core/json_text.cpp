/*
 * Decodes a flat JSON record of text members, with failure texts that give the line and column
 * where reading stopped, and also quotes strings and writes doubles as text. decode_record moves
 * one Reader, a forward cursor, through members_of_object and close_object; text_member reads the
 * wanted members and skip_value checks the others. Failures travel as Results with their position
 * already in the text, except duplicate and missing fields, which wait in a Deferred until closing
 * the object has been tried.
 */
#include "core/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/utf8.hpp"

namespace vantorel::json {
namespace {

// These texts carry no position; Reader::at appends the line and column.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kUnexpectedEndOfHex = "unexpected end of hex escape";

std::string expected_struct(std::string_view record) { return "struct " + std::string(record); }

std::string describe_string(std::string_view s) { return "string " + debug_quote(s); }

// A scalar met where another type was expected, described for the failure.
struct Unexpected {
    std::string text;
};

std::string invalid_type_text(std::string_view unexpected, std::string_view expected) {
    return "invalid type: " + std::string(unexpected) + ", expected " + std::string(expected);
}

// A cursor over the text, with the position rules of the failure texts:
// "position" counts the bytes consumed on the current line, "peek position"
// also counts the byte under the cursor.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    // error suits a byte that next() has already consumed, peek_error one still under the cursor,
    // so both count the offending byte. In {x with the cursor on x, i_ is 1 and peek_error gives
    // column 2.
    Failure error(std::string_view code) const { return at(code, i_); }
    // At the end there is no byte under the cursor to count, and min keeps at() from reading past
    // the text.
    Failure peek_error(std::string_view code) const { return at(code, std::min(s_.size(), i_ + 1)); }
    Failure positioned(std::string_view text) const { return at(text, i_); }

    std::optional<unsigned char> peek() const {
        if (i_ >= s_.size()) return std::nullopt;
        return static_cast<unsigned char>(s_[i_]);
    }
    // Does not test for the end, so call it only after peek() or skip_white_space() has returned a
    // byte.
    void eat() { ++i_; }
    std::optional<unsigned char> next() {
        auto c = peek();
        if (c) ++i_;
        return c;
    }

    std::optional<unsigned char> skip_white_space() {
        while (auto c = peek()) {
            if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r') return c;
            ++i_;
        }
        return std::nullopt;
    }

    // Expects the first letter to be consumed already: "ull" after n. It does not look at what
    // follows, so in nullx the x is left for the caller's next test to refuse.
    Result<void> ident(std::string_view rest) {
        for (const char expected : rest) {
            const auto c = next();
            if (!c) return error(kEofValue);
            if (*c != static_cast<unsigned char>(expected)) return error(kExpectedIdent);
        }
        return {};
    }

    // After the opening quotation mark. `validate` also rejects invalid
    // UTF-8 and lone surrogates, as decoding into a text must; skipped
    // strings only have to be well-formed.
    Result<std::string> string(bool validate) {
        std::string out;
        while (true) {
            const auto c = next();
            if (!c) return error(kEofString);
            if (*c == '"') break;
            if (*c < 0x20) return error(kControlCharacter);
            if (*c != '\\') {
                // Bytes above ASCII are copied one by one; whether they form valid UTF-8 is
                // checked once for the whole string.
                out += static_cast<char>(*c);
                continue;
            }
            const auto e = next();
            if (!e) return error(kEofString);
            switch (*e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto code = unicode_escape(validate);
                    if (!code) return code.failure();
                    append_code_point(out, *code);
                    break;
                }
                default: return error(kInvalidEscape);
            }
        }
        // The closing quotation mark is consumed by now, so the failure gives the position after
        // the string, not that of the bad byte.
        if (validate && !utf8::is_valid(out)) return error(kInvalidCodePoint);
        return out;
    }

    // Reads the scalar under the cursor to name it in a type failure, or
    // returns the failure met while reading it. Lists and objects are not
    // consumed.
    Result<Unexpected> unexpected_here() {
        // The end of the text reads as a zero byte and so ends in the default case as "expected
        // value".
        const auto c = peek().value_or('\0');
        switch (c) {
            case 'n': {
                eat();
                if (auto r = ident("ull"); !r) return r.failure();
                return Unexpected{"null"};
            }
            case 't': {
                eat();
                if (auto r = ident("rue"); !r) return r.failure();
                return Unexpected{"boolean `true`"};
            }
            case 'f': {
                eat();
                if (auto r = ident("alse"); !r) return r.failure();
                return Unexpected{"boolean `false`"};
            }
            case '"': {
                eat();
                auto text = string(true);
                if (!text) return text.failure();
                return Unexpected{describe_string(*text)};
            }
            case '[': return Unexpected{"sequence"};
            case '{': return Unexpected{"map"};
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number();
                return peek_error(kExpectedValue);
        }
    }

    // A value of any kind that is not wanted, checked for well-formedness
    // without recursion so that deep nesting cannot exhaust the stack.
    Result<void> skip_value() {
        // frames holds the opening brackets of the outer containers, and enclosing the one whose
        // element is read next. In [1,{"a":2}], meeting { moves [ from enclosing to frames;
        // closing the inner object takes [ back, and the final ] finds frames empty and returns.
        std::vector<unsigned char> frames;
        std::optional<unsigned char> enclosing;
        while (true) {
            const auto p = skip_white_space();
            if (!p) return peek_error(kEofValue);
            std::optional<unsigned char> opened;
            switch (*p) {
                case '[':
                case '{':
                    if (enclosing) frames.push_back(*enclosing);
                    enclosing.reset();
                    eat();
                    opened = *p;
                    break;
                case '"': {
                    eat();
                    if (auto r = string(false); !r) return r.failure();
                    break;
                }
                default: {
                    if (*p != 'n' && *p != 't' && *p != 'f' && *p != '-' && !(*p >= '0' && *p <= '9'))
                        return peek_error(kExpectedValue);
                    // Used here only as a check; the description is dropped. A number beyond the
                    // double range therefore fails even in a member nobody asked for. Strings have
                    // their own case above because this call would validate them.
                    if (auto r = unexpected_here(); !r) return r.failure();
                }
            }

            bool accept_comma;
            unsigned char frame;
            if (opened) {
                // Straight after an opening bracket a closing one may follow but a comma may not,
                // so [] passes and [,1] fails.
                accept_comma = false;
                frame = *opened;
            } else if (enclosing) {
                accept_comma = true;
                frame = *enclosing;
                enclosing.reset();
            } else if (!frames.empty()) {
                accept_comma = true;
                frame = frames.back();
                frames.pop_back();
            } else {
                // No container is open, so the scalar just read was the whole value.
                return {};
            }

            while (true) {
                const auto q = skip_white_space();
                if (!q) return peek_error(frame == '[' ? kEofList : kEofObject);
                if (*q == ',' && accept_comma) {
                    // A closing bracket is not looked for after a comma, so [1,] fails as
                    // "expected value" and {"a":1,} as "key must be a string".
                    eat();
                    break;
                }
                const bool closes = (*q == ']' && frame == '[') || (*q == '}' && frame == '{');
                if (!closes) {
                    if (accept_comma)
                        return peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
                    // The first element or key starts here and is left unread for the code below.
                    break;
                }
                eat();
                if (frames.empty()) return {};
                // The container just closed is itself an element of the one around it, so the loop
                // goes on there, where a comma or another closing bracket may follow.
                frame = frames.back();
                frames.pop_back();
                accept_comma = true;
            }

            // An object needs its key and colon read before the outer loop can take the value; a
            // list goes straight on.
            if (frame == '{') {
                const auto k = skip_white_space();
                if (!k) return peek_error(kEofObject);
                if (*k != '"') return peek_error(kKeyMustBeString);
                eat();
                if (auto r = string(false); !r) return r.failure();
                if (auto r = colon(); !r) return r;
            }
            enclosing = frame;
        }
    }

    Result<void> colon() {
        const auto c = skip_white_space();
        if (!c) return peek_error(kEofObject);
        if (*c != ':') return peek_error(kExpectedColon);
        eat();
        return {};
    }

    bool at_end() const { return i_ >= s_.size(); }

private:
    Failure at(std::string_view code, std::size_t index) const {
        std::size_t line = 1, column = 0;
        for (std::size_t k = 0; k < index; ++k) {
            if (s_[k] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        return Failure{std::string(code) + " at line " + std::to_string(line) + " column " + std::to_string(column)};
    }

    // Writes the code point as UTF-8. U+20AC takes the three-byte branch and gives E2 82 AC.
    // Surrogates are not tested for here; unicode_escape returns none.
    static void append_code_point(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    Result<char32_t> hex4() {
        // The cursor is at most at the end here, so the unsigned subtraction cannot wrap. Fewer
        // than four bytes left counts as an unfinished string, whatever those bytes are, and the
        // failure is placed at the end of the text.
        if (s_.size() - i_ < 4) {
            i_ = s_.size();
            return error(kEofString);
        }
        char32_t n = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_ + k];
            int v;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            else {
                i_ += k;
                return error(kInvalidEscape);
            }
            n = n * 16 + static_cast<char32_t>(v);
        }
        i_ += 4;
        return n;
    }

    // Unpaired surrogates are only an error when the text is kept; a skipped
    // string stands for nothing, so its escapes just have to be complete.
    Result<char32_t> unicode_escape(bool validate) {
        auto first = hex4();
        if (!first) return first;
        const char32_t n = *first;
        // A surrogate is swapped for U+FFFD because append_code_point would otherwise write bytes
        // that are not UTF-8. A skipped pair becomes two of them, which does no harm as the text
        // is dropped.
        if (!validate) return n >= 0xD800 && n <= 0xDFFF ? char32_t{0xFFFD} : n;
        // A trailing surrogate cannot come first, so it is refused before a partner is looked for.
        if (n >= 0xDC00 && n <= 0xDFFF) return error(kLoneSurrogate);
        if (n < 0xD800 || n > 0xDBFF) return n;
        for (const char expected : {'\\', 'u'}) {
            const auto c = peek();
            if (!c) return error(kEofString);
            // Consumed before the comparison so that the failure position counts the wrong byte.
            eat();
            if (*c != static_cast<unsigned char>(expected)) return error(kUnexpectedEndOfHex);
        }
        auto second = hex4();
        if (!second) return second;
        if (*second < 0xDC00 || *second > 0xDFFF) return error(kLoneSurrogate);
        return ((n - 0xD800) << 10 | (*second - 0xDC00)) + 0x10000;
    }

    static bool is_digit(std::optional<unsigned char> c) { return c && *c >= '0' && *c <= '9'; }

    // Integers that fit 64 bits stay integers; anything else is a float, and
    // a float beyond the double range is "number out of range".
    Result<Unexpected> number() {
        const std::size_t start = i_;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            eat();
        }
        const auto first = next();
        if (!first) return error(kEofValue);
        if (*first == '0') {
            // A zero may not be followed by another digit: 01 fails with the position of the 1,
            // while 0, 0.5 and 0e1 go on.
            if (is_digit(peek())) return peek_error(kInvalidNumber);
        } else if (!(*first >= '1' && *first <= '9')) {
            return error(kInvalidNumber);
        }
        while (is_digit(peek())) eat();
        bool is_float = false;
        if (peek() == '.') {
            is_float = true;
            eat();
            // "1." at the end of the text is an unfinished value, but "1.x" is an invalid number.
            if (!is_digit(peek())) return peek() ? peek_error(kInvalidNumber) : peek_error(kEofValue);
            while (is_digit(peek())) eat();
        }
        if (peek() == 'e' || peek() == 'E') {
            is_float = true;
            eat();
            if (peek() == '+' || peek() == '-') eat();
            const auto d = next();
            if (!d) return error(kEofValue);
            if (!(*d >= '0' && *d <= '9')) return error(kInvalidNumber);
            while (is_digit(peek())) eat();
        }
        const std::string lexeme(s_.substr(start, i_ - start));
        if (!is_float) {
            // from_chars does not take a minus sign for an unsigned type, so the magnitude is read
            // without it.
            const std::string_view digits = std::string_view(lexeme).substr(negative ? 1 : 0);
            std::uint64_t magnitude = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
            if (ec == std::errc{} && end == digits.data() + digits.size()) {
                if (!negative) return Unexpected{"integer `" + std::to_string(magnitude) + "`"};
                // 2^63 is the magnitude of the lowest signed 64-bit integer, so
                // -9223372036854775808 is still named as an integer and the next one down as a
                // float. Zero is left out so that -0 is described as the float -0.0, which keeps
                // its sign.
                if (magnitude != 0 && magnitude <= std::uint64_t{1} << 63)
                    return Unexpected{"integer `" + lexeme + "`"};
            }
        }
        const double value = std::strtod(lexeme.c_str(), nullptr);
        // strtod returns infinity on overflow, so 1e999 is refused here and float_text gets a
        // finite value.
        if (std::isinf(value)) return error(kNumberOutOfRange);
        return Unexpected{"floating point `" + float_text(value) + "`"};
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// A member decoded as a text; `nullable` also accepts null.
Result<std::optional<std::string>> text_member(Reader& r, bool nullable) {
    // The colon is already consumed, so the end of the text here means a missing value.
    const auto p = r.skip_white_space();
    if (!p) return r.peek_error(kEofValue);
    if (nullable && *p == 'n') {
        r.eat();
        if (auto ok = r.ident("ull"); !ok) return ok.failure();
        // An explicit null gives the same empty optional that an absent member has.
        return std::optional<std::string>{};
    }
    if (*p == '"') {
        r.eat();
        auto text = r.string(true);
        if (!text) return text.failure();
        return std::optional<std::string>{std::move(*text)};
    }
    // null for a required member also comes here, and fails as "invalid type: null, expected a
    // string". The failure is placed after a scalar but before a list or object, which stay
    // unread.
    auto unexpected = r.unexpected_here();
    if (!unexpected) return unexpected.failure();
    return r.positioned(invalid_type_text(unexpected->text, "a string"));
}

// Failures raised after the members are read carry no position of their
// own; like all decoder texts they get the position where decoding stopped.
struct Deferred {
    std::string text;
};

Result<TextMembers> members_of_object(Reader& r, std::span<const TextMember> members,
                                      std::optional<Deferred>& deferred) {
    TextMembers values(members.size());
    // Kept apart from values because null leaves its slot empty: without it, {"a":null,"a":"x"}
    // would pass as if a had been given once.
    std::vector<bool> seen(members.size(), false);
    bool first = true;
    while (true) {
        auto p = r.skip_white_space();
        if (!p) return r.peek_error(kEofObject);
        // The brace is left for close_object to consume.
        if (*p == '}') break;
        if (!first) {
            if (*p != ',') return r.peek_error(kExpectedObjectCommaOrEnd);
            r.eat();
            p = r.skip_white_space();
            if (!p) return r.peek_error(kEofValue);
            // Tested here so that {"a":"x",} is reported as a trailing comma and not as a key that
            // is not a string.
            if (*p == '}') return r.peek_error(kTrailingComma);
        }
        first = false;
        if (*p != '"') return r.peek_error(kKeyMustBeString);
        r.eat();
        auto key = r.string(true);
        if (!key) return key.failure();
        const auto member = std::find_if(members.begin(), members.end(),
                                         [&](const TextMember& m) { return m.name == *key; });
        if (member != members.end()) {
            const auto index = static_cast<std::size_t>(member - members.begin());
            if (seen[index]) {
                deferred = Deferred{"duplicate field `" + *key + "`"};
                // The empty result only stands in for a value, as decode_record looks at deferred
                // before using it. The cursor stays before the colon, where close_object cannot
                // move on: {"a":"1","a":"2"} fails at column 12, right after the second key.
                return TextMembers{};
            }
            seen[index] = true;
            if (auto ok = r.colon(); !ok) return ok.failure();
            auto value = text_member(r, !member->required);
            if (!value) return value.failure();
            values[index] = std::move(*value);
        } else {
            if (auto ok = r.colon(); !ok) return ok.failure();
            // Unknown members may have a value of any type and may repeat, but it must be
            // well-formed.
            if (auto ok = r.skip_value(); !ok) return ok.failure();
        }
    }
    // Runs in the order of members, so the first one missing in that order is named. For {} the
    // closing brace is consumed before the position is taken, which gives column 2.
    for (std::size_t k = 0; k < members.size(); ++k) {
        if (members[k].required && !seen[k]) {
            deferred = Deferred{"missing field `" + std::string(members[k].name) + "`"};
            return TextMembers{};
        }
    }
    return values;
}

// Closes the object whatever happened inside it, as the position of a
// deferred failure is taken after the closing brace.
Result<void> close_object(Reader& r) {
    const auto p = r.skip_white_space();
    if (!p) return r.peek_error(kEofObject);
    if (*p == '}') {
        r.eat();
        return {};
    }
    return r.peek_error(*p == ',' ? kTrailingComma : kTrailingCharacters);
}

}  // namespace

std::string float_text(double value) {
    // The shortest digits that read back as the same value, written out in
    // full without an exponent and always with a decimal point: 1e3 reads
    // "1000.0", 2^64 reads "18446744073709552000.0", -0 reads "-0.0".
    char buffer[64];
    // Without a precision, to_chars writes the shortest digits that round-trip, with one digit
    // before the point: 1234.5 gives "1.2345e+03".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc{}) return std::to_string(value);
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    // The split relies on an exponent being there, which holds for finite values.
    const auto e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    std::string sign;
    if (mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    // With the point removed, the digits and the exponent alone decide where the new point goes.
    std::string digits;
    for (const char c : mantissa)
        if (c != '.') digits += c;
    std::string text;
    if (exponent >= 0) {
        // For 1234.5 the digits are 12345 and the exponent is 3, so four digits stand before the
        // point. For 1000 the single digit 1 is padded with three zeros and given ".0".
        const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= integer_digits) {
            text = digits + std::string(integer_digits - digits.size(), '0') + ".0";
        } else {
            text = digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
        }
    } else {
        // For 0.05 the digit is 5 and the exponent -2, so one zero goes between the point and the
        // digit.
        text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return sign + text;
}

// Strings are shown the way a debug print quotes them: escapes for the
// quotation mark, reverse solidus and control characters, the rest as is.
std::string debug_quote(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        // char may be signed, and bytes from 0x80 up would then be negative and count as control
        // characters below.
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    out += "\\u{";
                    if (b >= 0x10) out += kHex[b >> 4];
                    out += kHex[b & 0xF];
                    out += "}";
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}


Result<TextMembers> decode_record(std::string_view text, std::string_view record,
                                  std::span<const TextMember> members) {
    Reader r(text);
    const auto p = r.skip_white_space();
    if (!p) return r.peek_error(kEofValue);
    if (*p != '{') {
        auto unexpected = r.unexpected_here();
        if (!unexpected) return unexpected.failure();
        // The scalar has been read by now, so for the text 5 the position is column 1.
        return r.positioned(invalid_type_text(unexpected->text, expected_struct(record)));
    }
    r.eat();
    std::optional<Deferred> deferred;
    auto values = members_of_object(r, members, deferred);
    // Runs even after a failure. That cannot change a failure from the members, whose text already
    // holds its position, but it can move the cursor that a deferred one is placed by.
    const auto closed = close_object(r);
    // The order of these tests decides what is reported: a failure among the members first, then a
    // deferred one, and a failure to close the object last.
    if (!values) return values;
    if (deferred) return r.positioned(deferred->text);
    if (!closed) return closed.failure();
    // White space may follow the object; another byte fails, as in {} x.
    if (r.skip_white_space()) return r.peek_error(kTrailingCharacters);
    return values;
}

std::string quote(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Bytes that are not UTF-8 have to be replaced first, because the loop below copies bytes from
    // 0x80 up as they are and JSON text must be valid Unicode.
    const std::string valid = utf8::is_valid(text) ? std::string(text) : utf8::lossy(text);
    std::string out;
    // Room for the text and its two quotation marks; escapes may still make it grow.
    out.reserve(valid.size() + 2);
    out += '"';
    for (const char c : valid) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (b < 0x20) {
                    out += "\\u00";
                    out += kHex[b >> 4];
                    out += kHex[b & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace vantorel::json
