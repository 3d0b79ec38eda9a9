// Sweep records without a solver: value lists, series, default outputs and the
// exact CSV text.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/analysis/sweep.h"
#include "core/common/errors.h"

namespace corvale {
namespace {

// Serves two roles here: a count that linspace must refuse, and a recorded value that the CSV
// writes as "inf".
constexpr double kInf = std::numeric_limits<double>::infinity();

struct LinspaceCase {
    const char* name;
    // The count is a double, not an integer, so the cases can pass fractions and negative numbers.
    double start, stop, num;
    std::vector<double> expected;
};

class LinspaceTest : public ::testing::TestWithParam<LinspaceCase> {};

TEST_P(LinspaceTest, GivesExactValues) {
    const auto& c = GetParam();
    const auto values = linspace(c.start, c.stop, c.num);
    // Stops the test on a length mismatch, because the loop below indexes both vectors by the same
    // position.
    ASSERT_EQ(values.size(), c.expected.size());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_DOUBLE_EQ(values[i], c.expected[i]) << "index " << i;
}

// With a whole count above one, the step is (stop - start) / (count - 1): 0 to 1 with 5 values
// gives (1 - 0) / 4 = 0.25. A fractional count is cut, not rounded, so 2.9 gives two values and
// 0.9 gives none. The lambda turns each case name into part of the test name, so names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinspaceTest,
    ::testing::Values(LinspaceCase{"Quarters", 0, 1, 5, {0.0, 0.25, 0.5, 0.75, 1.0}},
                      LinspaceCase{"SingleGivesStart", 3, 9, 1, {3.0}},
                      LinspaceCase{"ZeroGivesNothing", 0, 1, 0, {}},
                      LinspaceCase{"NegativeGivesNothing", 0, 1, -3, {}},
                      LinspaceCase{"FractionBelowOneGivesNothing", 0, 1, 0.9, {}},
                      LinspaceCase{"CountTruncated", 0, 1, 2.9, {0.0, 1.0}},
                      LinspaceCase{"Downwards", 5, 1, 3, {5.0, 3.0, 1.0}},
                      LinspaceCase{"EqualBounds", 2, 2, 3, {2.0, 2.0, 2.0}},
                      LinspaceCase{"NegativeRange", -10, -6, 3, {-10.0, -8.0, -6.0}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(Linspace, LastValueIsComputedNotCopied) {
    // -3.66 + 26 * (3.47 + 3.66) / 26 rounds to 3.4700000000000006, not 3.47:
    // the last value is the computed one, like every other value.
    const auto values = linspace(-3.66, 3.47, 27);
    ASSERT_EQ(values.size(), 27u);
    // Exact comparison is needed: EXPECT_DOUBLE_EQ tolerates four units in the last place, and the
    // two candidates are closer than that, so it would accept either.
    EXPECT_EQ(values.back(), 3.4700000000000006);
    EXPECT_NE(values.back(), 3.47);
}

// Zero and negative counts give an empty list, but NaN and infinity have no integer value to
// truncate to, so they must throw instead.
TEST(Linspace, NonFiniteCountIsRefused) {
    EXPECT_THROW(linspace(0, 1, std::nan("")), InvalidValueError);
    EXPECT_THROW(linspace(0, 1, kInf), InvalidValueError);
}

// An empty reference still keeps its separator, which is why the summary key has two colons in a
// row. The parentheses around the braces stop the macro from splitting its arguments at the
// commas.
TEST(SweepOutputKey, JoinsSourceRefAndField) {
    EXPECT_EQ((SweepOutput{"summary", "", "net_work_kW", "Net work", "kW"}).key(), "summary::net_work_kW");
    EXPECT_EQ((SweepOutput{"state", "st_0123456789", "T_C", "T", "°C"}).key(), "state:st_0123456789:T_C");
}

// The order is part of the contract: the solver sweeps pick net work as element 0 and thermal
// efficiency as element 1.
TEST(DefaultOutputs, AreTheSevenSummaryFiguresInOrder) {
    const auto outputs = default_outputs();
    const std::vector<std::vector<std::string>> expected{
        {"net_work_kW", "Net work", "kW"},
        {"thermal_efficiency", "Thermal efficiency", ""},
        {"refrigeration_COP", "Refrigeration COP", ""},
        {"heat_input_kW", "Heat input", "kW"},
        {"heat_rejected_kW", "Heat rejected", "kW"},
        {"gross_work_kW", "Gross work", "kW"},
        {"parasitic_work_kW", "Parasitic work", "kW"}};
    ASSERT_EQ(outputs.size(), expected.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(outputs[i].source, "summary");
        EXPECT_EQ(outputs[i].ref_id, "");
        EXPECT_EQ(outputs[i].field, expected[i][0]);
        EXPECT_EQ(outputs[i].label, expected[i][1]);
        EXPECT_EQ(outputs[i].unit, expected[i][2]);
    }
}

// A small hand-made result: one summary output, one output with a unit that
// needs quoting, points that succeed, fail, and carry inf / nan / missing.
class SweepResultFixture : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so a test may change the result freely
    // without affecting the others.
    void SetUp() override {
        result.parameter = {"loop", "loop_0123456789", "mass_flow_kg_s", "Loop 1: mass flow", "kg/s"};
        result.outputs = {net, eff};
        // One more than the number of points below, so the cancellation record has to say "4 of
        // 5".
        result.requested_count = 5;
        // The value maps are filled through key(), the same text that looks a value up later. The
        // last point leaves out the second output altogether, unlike the NAN entries, to cover
        // both ways a value can be absent.
        result.points = {
            {1.0, true, "Fully constrained", {{net.key(), 980.0}, {eff.key(), 0.32666666666666666}}, ""},
            {2.0, false, "Solver error", {{net.key(), SWEEP_NAN}, {eff.key(), SWEEP_NAN}}, "boom"},
            {2.5, true, "Fully constrained", {{net.key(), kInf}, {eff.key(), SWEEP_NAN}}, ""},
            {3e-05, true, "Overconstrained / inconsistent", {{net.key(), -1.5e16}}, ""},
        };
    }
    SweepOutput net{"summary", "", "net_work_kW", "Net work", "kW"};
    // The label, not the unit, holds the comma and the quotes. The empty unit means that the
    // header gets no brackets.
    SweepOutput eff{"state", "st_1", "x", "Quality, \"outlet\"", ""};
    SweepResult result;
};

// NAN and a missing entry both become an empty cell, while infinity is written out. Numbers take
// the Python text form, so 980 appears as "980.0" and -1.5e16 as "-1.5e+16". The message "boom" of
// the failed point has no column.
TEST_F(SweepResultFixture, CompleteCsvText) {
    EXPECT_EQ(sweep_to_csv(result),
              "Loop 1: mass flow [kg/s],success,status,Net work [kW],\"Quality, \"\"outlet\"\"\"\r\n"
              "1.0,True,Fully constrained,980.0,0.32666666666666666\r\n"
              "2.0,False,Solver error,,\r\n"
              "2.5,True,Fully constrained,inf,\r\n"
              "3e-05,True,Overconstrained / inconsistent,-1.5e+16,\r\n");
}

TEST_F(SweepResultFixture, CancelledCsvStartsWithCancellationRecord) {
    result.cancelled = true;
    const std::string csv = sweep_to_csv(result);
    // Adding 2 takes the line ending into the compared text, so the record must end with CR LF as
    // well.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n") + 2), "# Sweep cancelled: 4 of 5 requested points completed\r\n");
    result.cancelled = false;
    // Apart from the extra first record, a cancelled sweep must give the same bytes as a finished
    // one.
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), sweep_to_csv(result));

    result.cancelled = true;
    // With no requested count the text changes its form instead of printing a made-up total.
    result.requested_count.reset();
    const std::string unknown = sweep_to_csv(result);
    EXPECT_EQ(unknown.substr(0, unknown.find("\r\n")),
              "# Sweep cancelled: 4 points (requested count unavailable) completed");
}

TEST_F(SweepResultFixture, HeaderKeepsNonAsciiUnitsAndEmptyResultHasOnlyHeader) {
    result.parameter = {"component", "cmp_1", "T_out_C", "Boiler: Outlet temperature", "°C"};
    result.outputs = {};
    result.points.clear();
    // Without outputs or points, the three fixed columns of the header remain, and its record
    // still ends with CR LF.
    EXPECT_EQ(sweep_to_csv(result), "Boiler: Outlet temperature [°C],success,status\r\n");
}

TEST_F(SweepResultFixture, SeriesSkipsFailedAndValuelessPoints) {
    using Pairs = std::vector<std::pair<double, double>>;
    // Pairs follow the order of the points, not the size of the parameter: 3e-05 comes last. The
    // failed point 2 is dropped, but infinity counts as a value and stays.
    EXPECT_EQ(result.series(net), (Pairs{{1.0, 980.0}, {2.5, kInf}, {3e-05, -1.5e16}}));
    // Point 3 holds NAN and point 4 has no entry for this key: both are gaps.
    EXPECT_EQ(result.series(eff), (Pairs{{1.0, 0.32666666666666666}}));
    // Success depends on the point, not on its values, so points 3 and 4 count although the second
    // output has a gap there.
    EXPECT_EQ(result.success_count(), 3u);
}

TEST_F(SweepResultFixture, TextFieldsAreQuotedOnlyWhenTheyMustBe) {
    struct Case {
        std::string text, written;
    };
    const std::vector<Case> cases{
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\rhere", "\"cr\rhere\""},
        {" spaced ", " spaced "},
        {"semi;colon", "semi;colon"},
        {"Δp °C", "Δp °C"},
    };
    result.outputs = {};
    // Keeps just the first point, which succeeded at 1.0. With no outputs selected, its stored
    // values add no columns.
    result.points.resize(1);
    for (const auto& c : cases) {
        // The same text goes into the header and into a status cell, so both paths must apply the
        // same quoting rule. The unit is emptied so that the header cell is the label alone.
        result.parameter.label = c.text;
        result.parameter.unit = "";
        result.points[0].status = c.text;
        EXPECT_EQ(sweep_to_csv(result), c.written + ",success,status\r\n1.0,True," + c.written + "\r\n")
            << "text: " << c.text;
    }
}

}  // namespace
}  // namespace corvale
