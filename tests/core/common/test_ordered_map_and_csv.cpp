// The ordered map keeps insertion order through replacement and erasure; CSV
// records quote only where needed and defuse texts a spreadsheet would run.
#include <gtest/gtest.h>

#include "core/common/csv.h"
#include "core/common/ordered_map.h"

namespace corvale {
namespace {

TEST(OrderedMap, ReplacingKeepsThePositionAndErasingKeepsTheOthersInOrder) {
    OrderedMap<int> m{{"c", 1}, {"a", 2}, {"b", 3}};
    m.set("a", 20);
    m.set("d", 4);
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"c", "a", "b", "d"}));
    EXPECT_EQ(m.at("a"), 20);
    m.erase("c");
    m.erase("missing");
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(m.find("c"), nullptr);
    EXPECT_THROW(m.at("c"), std::out_of_range);
    m.clear();
    EXPECT_TRUE(m.empty());
}

TEST(Csv, FieldsAreQuotedOnlyWhenNeededAndFormulasAreDefused) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"-5.0", "-5.0"},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1+A1", "'+1+A1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
    EXPECT_EQ(csv_record({"a", "b,c", ""}), "a,\"b,c\",\r\n");
    EXPECT_EQ(csv_record({}), "\r\n");
}

}  // namespace
}  // namespace corvale
