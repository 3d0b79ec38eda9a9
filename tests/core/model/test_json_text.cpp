/*
 * Pins down JSON reading and writing as a pair and at the edges. One table sends text through
 * parse_json and then dump_json and compares what is printed; a second expects parse_json to throw
 * InvalidValueError with a telling message. The plain tests at the end cover the nesting limit,
 * repeated keys in a large object, and strings the writer must refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/common/errors.h"
#include "core/model/project_file.h"

namespace corvale {
namespace {

struct RoundTripCase {
    const char* input;
    const char* written;
};

class JsonRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// `written` is what Python's json.dumps(json.loads(input), indent=2) prints.
TEST_P(JsonRoundTrip, ReadsAndWritesLikeThePythonFiles) {
    EXPECT_EQ(dump_json(parse_json(GetParam().input)), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Values, JsonRoundTrip,
    ::testing::Values(
        RoundTripCase{"1", "1"}, RoundTripCase{"-0", "0"}, RoundTripCase{"1.0", "1.0"}, RoundTripCase{"1E2", "100.0"},
        RoundTripCase{"1e400", "Infinity"}, RoundTripCase{"-1e400", "-Infinity"}, RoundTripCase{"1e-400", "0.0"},
        RoundTripCase{"5e-324", "5e-324"}, RoundTripCase{"0.1", "0.1"}, RoundTripCase{"4.5e-05", "4.5e-05"},
        RoundTripCase{"123456789012345678901234567890", "1.2345678901234568e+29"},
        RoundTripCase{"-9223372036854775808", "-9223372036854775808"}, RoundTripCase{" NaN ", "NaN"},
        RoundTripCase{"[Infinity,-Infinity]", "[\n  Infinity,\n  -Infinity\n]"},
        RoundTripCase{"\"\\u00e9\\ud83d\\ude00\"", "\"\\u00e9\\ud83d\\ude00\""},
        RoundTripCase{"\"\xC3\xA9\"", "\"\\u00e9\""}, RoundTripCase{"\"\\ud800x\"", "\"\\ud800x\""},
        RoundTripCase{"\"\\/\\b\\f\\t\\u001f\\u007f\"", "\"/\\b\\f\\t\\u001f\\u007f\""},
        RoundTripCase{"{\"a\": 1, \"b\": 2, \"a\": 3}", "{\n  \"a\": 3,\n  \"b\": 2\n}"},
        RoundTripCase{"{\"e\":{},\"l\":[],\"n\":null,\"t\":true}",
                      "{\n  \"e\": {},\n  \"l\": [],\n  \"n\": null,\n  \"t\": true\n}"},
        RoundTripCase{"[[[]]]", "[\n  [\n    []\n  ]\n]"}));

// `name` becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores.
struct BadCase {
    const char* name;
    std::string input;
    const char* message_part;
};

class JsonRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(JsonRefused, WithAMessageNamingTheProblem) {
    try {
        parse_json(GetParam().input);
        // FAIL records the failure and returns. An exception of another type passes the handler
        // below and fails the test too.
        FAIL() << "accepted";
    } catch (const InvalidValueError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message_part), std::string::npos) << e.what();
    }
}

// "01" and "1." report extra data because 0 and 1 are already complete values when the next
// character arrives. Columns count from 1: in "[1,]" the bracket that should have been a value is
// column 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRefused,
    ::testing::Values(BadCase{"Empty", "", "empty"}, BadCase{"TrailingComma", "[1,]", "line 1, column 4"},
                      BadCase{"ExtraData", "{} {}", "extra data"}, BadCase{"LeadingZero", "01", "extra data"},
                      BadCase{"PlusSign", "+1", "expecting a value"}, BadCase{"BarePoint", "1.", "extra data"},
                      BadCase{"SingleQuotes", "{'a': 1}", "property name"},
                      BadCase{"NegativeNaN", "-NaN", "expecting a value"},
                      BadCase{"LowercaseNan", "nan", "expecting a value"},
                      BadCase{"RawControl", "\"a\nb\"", "control character"},
                      BadCase{"BadEscape", "\"\\x\"", "invalid escape"}, BadCase{"ShortUnicode", "\"\\u12\"", "\\u"},
                      BadCase{"Unterminated", "\"abc", "unterminated"},
                      BadCase{"InvalidUtf8", "\"\xff\"", "not valid UTF-8"},
                      BadCase{"RawSurrogate", "\"\xED\xA0\x80\"", "not valid UTF-8"},
                      BadCase{"Overlong", "\"\xC0\xAF\"", "not valid UTF-8"},
                      BadCase{"Bom", "\xEF\xBB\xBF{}", "byte-order mark"},
                      BadCase{"TooDeep", std::string(MAX_JSON_DEPTH + 1, '[') + std::string(MAX_JSON_DEPTH + 1, ']'),
                              "nesting deeper"},
                      BadCase{"LineAndColumn", "{\n  \"a\": 1\n  \"b\": 2\n}", "line 3, column 3"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(JsonText, DeepButAllowedNestingAndLargeObjectsParse) {
    const std::string deep = std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']');
    EXPECT_NO_THROW(parse_json(deep));
    std::string big = "{";
    // Writes 100000 members under 50000 keys, so each key comes twice: k0 is first 0 and then, at
    // i = 50000, 50000.
    for (int i = 0; i < 100000; ++i) big += (i ? ",\"k" : "\"k") + std::to_string(i % 50000) + "\":" + std::to_string(i);
    big += "}";
    const Value v = parse_json(big);
    EXPECT_EQ(v.size(), 50000u);
    EXPECT_EQ(v.at("k0"), 50000) << "the last duplicate wins";
    EXPECT_EQ(v.begin().key(), "k0") << "at the first one's position";
}

TEST(JsonText, WriterRefusesBrokenUtf8) {
    // \xC3 opens a two-byte sequence that never ends, and \xFF cannot occur in UTF-8 at all. The
    // second check puts the bad byte in a key, not a value.
    EXPECT_THROW(dump_json(Value(std::string("a\xC3"))), InvalidValueError);
    EXPECT_THROW(dump_json(Value{{std::string("\xFF"), 1}}), InvalidValueError);
}

}  // namespace
}  // namespace corvale
