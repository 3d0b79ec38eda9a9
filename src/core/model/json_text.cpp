// The JSON text form of project files. The reader follows the rules the
// files were always read with (standard JSON plus NaN/Infinity tokens, last
// duplicate key wins at the first key's position, lone \u surrogates kept),
// the writer produces the indented ASCII form byte for byte.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "core/common/errors.h"
#include "core/common/pyfloat.h"
#include "core/model/project_file.h"

namespace corvale {

namespace {

#ifdef _WIN32
// The writer puts these bytes into the text itself, so the result has to be saved in binary mode
// on Windows; text mode would expand each "\n" once more. The reader's skip_ws accepts both
// endings.
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

// Appends code point `cp` as UTF-8; surrogate code points get the plain
// three-byte pattern so a lone surrogate read from a \u escape survives.
void append_utf8(std::string& out, std::uint32_t cp) {
    // U+00E9 becomes C3 A9. Nothing here checks the upper end; parse_string is the caller and its
    // surrogate pairs reach at most U+10FFFF.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, 0 when invalid.
// `allow_surrogates` accepts the three-byte forms of U+D800..U+DFFF.
std::size_t decode_utf8(std::string_view text, std::size_t i, std::uint32_t& cp, bool allow_surrogates) {
    // The caller must keep i below text.size(); both callers do so through their loop conditions.
    // cp may be overwritten even when 0 is returned, so it is meaningful only after checking the
    // length.
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len;
    // The smallest code point that needs this length, used below to refuse overlong forms.
    std::uint32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 AF, for example, decodes to 0x2F, which is below 0x80 and therefore overlong.
    if (cp < min || cp > 0x10FFFF) return 0;
    if (!allow_surrogates && cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return len;
}

// Recursive descent over one text with a single cursor, pos_. Each parse function for a value is
// entered with pos_ on the value's first character and leaves it just past the last one. Errors
// end the parse by exception, so no function has to restore the cursor for its caller. The parser
// holds only a view, so the text must outlive it.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Value parse_document() {
        // This mark is valid UTF-8 and would otherwise surface as a puzzling "expecting a value".
        // It and the UTF-16 test come before the UTF-8 scan so that the user gets the more
        // specific message.
        if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF")
            throw InvalidValueError("The file begins with a byte-order mark; project files are UTF-8 without one.");
        if (looks_utf16())
            throw InvalidValueError("The file is UTF-16 text; project files are UTF-8. Save it again as UTF-8 "
                                    "(without a byte-order mark).");
        for (std::size_t i = 0; i < text_.size();) {
            std::uint32_t cp;
            const std::size_t n = decode_utf8(text_, i, cp, false);
            if (n == 0) {
                // fail() reports the place pos_ points to, so the cursor is moved to the bad byte
                // first.
                pos_ = i;
                fail("the text is not valid UTF-8");
            }
            i += n;
        }
        skip_ws();
        if (pos_ >= text_.size()) fail("expecting a value, but the text is empty");
        Value v = parse_value(0);
        skip_ws();
        // Also catches the rest of a token that was only read in part, such as the "x" of "truex".
        if (pos_ != text_.size()) fail("extra data after the JSON value");
        return v;
    }

private:
    // A UTF-16 byte-order mark, or JSON text whose first character comes
    // with a zero byte before or after it.
    bool looks_utf16() const {
        if (text_.size() < 2) return false;
        const auto b0 = static_cast<unsigned char>(text_[0]), b1 = static_cast<unsigned char>(text_[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) return true;
        const auto json_start = [](unsigned char c) {
            return c == '{' || c == '[' || c == ' ' || c == '\n' || c == '\r' || c == '\t';
        };
        // An ASCII character in UTF-16 has a zero byte beside it: before it in big-endian order,
        // after it in little-endian order. This recognises such text without a mark.
        return (b0 == 0 && json_start(b1)) || (b1 == 0 && json_start(b0));
    }

    // Callers must leave pos_ on the offending character. Line and column are counted from the
    // start of the text only now, so successful parsing does not have to track them.
    [[noreturn]] void fail(const std::string& what) const {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                // Columns start at 1 again after each line feed. Continuation bytes are skipped
                // below, so a column counts characters, not bytes.
                column = 1;
            } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        throw InvalidValueError("Invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(column) +
                                ": " + what + ".");
    }

    void skip_ws() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // pos_ must not exceed the text size, or substr throws. A word cut off by the end of the text
    // gives a shorter view and compares unequal.
    bool starts_with(std::string_view word) const { return text_.substr(pos_, word.size()) == word; }

    // depth is the number of containers around the value: 0 for the document, so an outermost
    // object or array is checked as level 1.
    Value parse_value(int depth) {
        if (pos_ >= text_.size()) fail("expecting a value");
        const char c = text_[pos_];
        switch (c) {
            case '{': return parse_object(depth + 1);
            case '[': return parse_array(depth + 1);
            case '"': return Value(parse_string());
            case 't':
                // Matches a prefix only; whatever follows the word is judged by the caller, which
                // expects a separator, a closing bracket or the end of the text.
                if (starts_with("true")) return pos_ += 4, Value(true);
                break;
            case 'f':
                if (starts_with("false")) return pos_ += 5, Value(false);
                break;
            case 'n':
                if (starts_with("null")) return pos_ += 4, Value(nullptr);
                break;
            case 'N':
                if (starts_with("NaN")) return pos_ += 3, Value(std::numeric_limits<double>::quiet_NaN());
                break;
            case 'I':
                if (starts_with("Infinity")) return pos_ += 8, Value(std::numeric_limits<double>::infinity());
                break;
            case '-':
                // Tested before the number path because both begin with a minus sign.
                if (starts_with("-Infinity")) return pos_ += 9, Value(-std::numeric_limits<double>::infinity());
                return parse_number();
            default:
                if (c >= '0' && c <= '9') return parse_number();
        }
        fail("expecting a value");
    }

    void check_depth(int depth) {
        // Bounds the recursion through parse_value, and with it the stack a nested text can use.
        // Exactly MAX_JSON_DEPTH levels are still accepted. Callers check before stepping over the
        // bracket, so the message points at it.
        if (depth > MAX_JSON_DEPTH)
            fail("nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels is not accepted");
    }

    Value parse_object(int depth) {
        check_depth(depth);
        ++pos_;
        Value obj = Value::object();
        // Members are appended straight to the underlying container, and index remembers the
        // position of each key, so finding a duplicate needs no search through the members.
        // Nothing else may add to or remove from obj in this loop, or the positions would go
        // stale.
        auto& members = static_cast<Value::object_t::Container&>(obj.get_ref<Value::object_t&>());
        std::unordered_map<std::string, std::size_t> index;
        skip_ws();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return obj;
        }
        while (true) {
            skip_ws();
            // After a comma the loop comes back here, so a trailing comma as in {"a":1,} fails at
            // the closing brace.
            if (pos_ >= text_.size() || text_[pos_] != '"') fail("expecting a property name in double quotes");
            std::string key = parse_string();
            skip_ws();
            if (pos_ >= text_.size() || text_[pos_] != ':') fail("expecting ':' after a property name");
            ++pos_;
            skip_ws();
            Value value = parse_value(depth);
            if (auto it = index.find(key); it != index.end()) {
                // {"a":1,"b":2,"a":3} ends as a = 3 followed by b = 2.
                members[it->second].second = std::move(value);
            } else {
                // Has to run before the next line: the size is the position the new member will
                // take, and the key is moved away afterwards.
                index.emplace(key, members.size());
                members.emplace_back(std::move(key), std::move(value));
            }
            skip_ws();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return obj;
            }
            fail("expecting ',' or '}' in an object");
        }
    }

    Value parse_array(int depth) {
        check_depth(depth);
        ++pos_;
        Value arr = Value::array();
        skip_ws();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return arr;
        }
        while (true) {
            skip_ws();
            // A trailing comma as in [1,] fails inside this call, which finds the bracket where a
            // value must start.
            arr.push_back(parse_value(depth));
            skip_ws();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return arr;
            }
            fail("expecting ',' or ']' in an array");
        }
    }

    // Entered with pos_ on the first of the four digits. The cursor advances only after all four
    // are valid, so an error is reported at the start of the digits.
    std::uint32_t parse_hex4() {
        if (pos_ + 4 > text_.size()) fail("incomplete \\u escape");
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = text_[pos_ + k];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= h - '0';
            else if (h >= 'a' && h <= 'f') v |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') v |= h - 'A' + 10;
            else fail("invalid \\u escape");
        }
        pos_ += 4;
        return v;
    }

    std::string parse_string() {
        ++pos_;  // opening quote
        std::string out;
        while (true) {
            if (pos_ >= text_.size()) fail("unterminated string");
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) fail("invalid control character in a string");
            if (c != '\\') {
                out.push_back(c);
                ++pos_;
                continue;
            }
            ++pos_;
            if (pos_ >= text_.size()) fail("unterminated string");
            const char e = text_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t cp = parse_hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF && starts_with("\\u")) {
                        const std::size_t save = pos_;
                        pos_ += 2;
                        const std::uint32_t low = parse_hex4();
                        if (low >= 0xDC00 && low <= 0xDFFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        else pos_ = save;
                    }
                    append_utf8(out, cp);
                    break;
                }
                // pos_ has already moved past the escape letter; stepping back makes the error
                // point at it.
                default: --pos_, fail("invalid escape in a string");
            }
        }
    }

    Value parse_number() {
        const std::size_t start = pos_;
        if (text_[pos_] == '-') ++pos_;
        if (pos_ >= text_.size() || !(text_[pos_] >= '0' && text_[pos_] <= '9')) fail("expecting a value");
        // A leading zero ends the integer part. "012" is read as 0 and the caller then refuses the
        // remaining "12".
        if (text_[pos_] == '0') {
            ++pos_;
        } else {
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        }
        bool is_real = false;
        // The point is consumed only when a digit follows. "1." yields 1 and leaves the point for
        // the caller to refuse.
        if (pos_ + 1 < text_.size() && text_[pos_] == '.' && text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '9') {
            is_real = true;
            ++pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            // Looks ahead with p and moves pos_ only once an exponent digit is found, so in "1e+"
            // the "e" is left behind and refused by the caller.
            std::size_t p = pos_ + 1;
            if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
            if (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') {
                is_real = true;
                while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') ++p;
                pos_ = p;
            }
        }
        const std::string_view token = text_.substr(start, pos_ - start);
        // Numbers without fraction or exponent stay integers: 9223372036854775807 fits, while
        // 9223372036854775808 goes on to parse_real.
        if (!is_real) {
            std::int64_t n = 0;
            auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), n);
            if (ec == std::errc() && ptr == token.data() + token.size()) return Value(n);
            // Integers beyond 64 bits are kept as the nearest real.
        }
        return Value(parse_real(token));
    }

public:
    // Parses a decimal real token; out-of-range values become ±inf or ±0.
    static double parse_real(std::string_view token) {
        double v = 0.0;
        auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
        if (ec == std::errc()) return v;
        // from_chars reports overflow and underflow with the same code and leaves v unchanged, so
        // the rest of the function tells the two apart from the digits. The token must already
        // have the form parse_number accepts.
        const bool negative = !token.empty() && token.front() == '-';
        // Decimal magnitude: digits before the point (ignoring leading zeros) plus the exponent.
        long magnitude = 0;
        bool seen_nonzero = false, after_point = false;
        std::size_t i = negative ? 1 : 0;
        // 1e400 counts one digit before the point and adds 400, giving 401 and thus infinity.
        // 0.001e-400 counts -2 for the zeros after the point and adds -400, giving -402 and thus
        // zero.
        for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
            if (token[i] == '.') {
                after_point = true;
                continue;
            }
            if (!seen_nonzero && token[i] == '0') {
                if (after_point) --magnitude;
                continue;
            }
            if (!seen_nonzero) seen_nonzero = true;
            if (!after_point) ++magnitude;
        }
        if (i < token.size()) {
            long exp = 0;
            const char* b = token.data() + i + 1;
            // from_chars takes a minus sign but no plus. Reading *b is in range because
            // parse_number includes an exponent mark in the token only with a digit after it.
            if (*b == '+') ++b;
            std::from_chars(b, token.data() + token.size(), exp);
            if (exp > 100000) exp = 100000;
            if (exp < -100000) exp = -100000;
            magnitude += exp;
        }
        const double huge = std::numeric_limits<double>::infinity();
        const double out = seen_nonzero && magnitude > 0 ? huge : 0.0;
        // Keeps the sign on zero too: -1e-400 becomes -0.0.
        return negative ? -out : out;
    }

private:
    std::string_view text_;
    // Byte offset of the next unread character.
    std::size_t pos_ = 0;
};

// Decodes the text and writes printable ASCII only, so the output does not depend on how a reader
// treats other bytes. Surrogates are allowed in decoding, so a lone one kept by parse_string is
// written back as an escape of the same value.
void write_string(std::string& out, const std::string& s) {
    out.push_back('"');
    static const char* hex = "0123456789abcdef";
    auto escape = [&](std::uint32_t unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(unit >> shift) & 0xF]);
    };
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t cp;
        const std::size_t n = decode_utf8(s, i, cp, true);
        if (n == 0)
            throw InvalidValueError("A text in the project is not valid UTF-8 (byte " + std::to_string(i) + " of \"" +
                                    s.substr(0, 40) + "\").");
        // Must happen before the switch, whose continue statements go straight to the next turn of
        // the loop.
        i += n;
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            default: break;
        }
        if (cp >= 0x20 && cp < 0x7F) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x10000) {
            escape(cp);
        } else {
            const std::uint32_t v = cp - 0x10000;
            escape(0xD800 | (v >> 10));
            escape(0xDC00 | (v & 0x3FF));
        }
    }
    out.push_back('"');
}

void newline(std::string& out, int level) {
    out += kLineEnd;
    out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// `one_line` gives the single-line form: ", " between items, no line breaks.
void write_value(std::string& out, const Value& v, int level, bool one_line) {
    switch (v.type()) {
        case Value::value_t::null: out += "null"; return;
        case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        case Value::value_t::number_float: out += format_real_json(v.get<double>()); return;
        case Value::value_t::string: write_string(out, v.get_ref<const std::string&>()); return;
        case Value::value_t::array: {
            // Without this case the indented form would put a line break between the brackets of
            // an empty array. Empty objects are handled the same way.
            if (v.empty()) {
                out += "[]";
                return;
            }
            out.push_back('[');
            bool first = true;
            for (const auto& item : v) {
                // In the indented form a line break follows the comma, so a space here would be
                // left at the end of the line.
                if (!first) out += one_line ? ", " : ",";
                first = false;
                if (!one_line) newline(out, level + 1);
                write_value(out, item, level + 1, one_line);
            }
            // The closing bracket goes back to the level of the container, one step less than its
            // items.
            if (!one_line) newline(out, level);
            out.push_back(']');
            return;
        }
        case Value::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out.push_back('{');
            bool first = true;
            for (const auto& [key, item] : v.items()) {
                if (!first) out += one_line ? ", " : ",";
                first = false;
                if (!one_line) newline(out, level + 1);
                write_string(out, key);
                out += ": ";
                write_value(out, item, level + 1, one_line);
            }
            if (!one_line) newline(out, level);
            out.push_back('}');
            return;
        }
        // Reached by the remaining kinds of value, which have no JSON text form. The exception
        // passes through dump_json and dump_json_line, so no partial text is returned.
        default: throw InvalidValueError("Binary data cannot be written to a project file.");
    }
}

}  // namespace

// The result ends with the last character of the value; no line end is added after it.
std::string dump_json(const Value& value) {
    std::string out;
    write_value(out, value, 0, false);
    return out;
}

std::string dump_json_line(const Value& value) {
    std::string out;
    write_value(out, value, 0, true);
    return out;
}

Value parse_json(std::string_view text) { return Parser(text).parse_document(); }

}  // namespace corvale
