/*
 * Checks that doubles are written in Python's text form, that the JSON variant differs from it for
 * non-finite values, and that the version has three numeric parts and comes from a file named
 * VERSION.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "core/common/pyfloat.h"
#include "core/common/version.h"

namespace corvale {
namespace {

struct RealCase {
    double value;
    const char* text;
};

class FormatRealTest : public ::testing::TestWithParam<RealCase> {};

// The cases surround the points where the form changes: 0.0001 stays plain but 4.5e-05 takes an
// exponent, and 1e15 stays plain but 1e16 does not. The sign of negative zero must survive.
TEST_P(FormatRealTest, MatchesPythonRepr) {
    EXPECT_EQ(format_real(GetParam().value), GetParam().text);
}

// Expected texts are what CPython's repr() prints for the same doubles.
INSTANTIATE_TEST_SUITE_P(
    PythonForms, FormatRealTest,
    ::testing::Values(RealCase{100.0, "100.0"}, RealCase{4.5e-05, "4.5e-05"}, RealCase{0.0001, "0.0001"},
                      RealCase{-0.0, "-0.0"}, RealCase{0.0, "0.0"}, RealCase{1e16, "1e+16"},
                      RealCase{1e15, "1000000000000000.0"}, RealCase{123456789012345680.0, "1.2345678901234568e+17"},
                      RealCase{0.1, "0.1"}, RealCase{-273.15, "-273.15"}, RealCase{1.0 / 3.0, "0.3333333333333333"},
                      RealCase{2.5e-300, "2.5e-300"}, RealCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                      RealCase{5e-324, "5e-324"}, RealCase{12345.678, "12345.678"}, RealCase{-1e-05, "-1e-05"},
                      RealCase{std::numeric_limits<double>::infinity(), "inf"},
                      RealCase{-std::numeric_limits<double>::infinity(), "-inf"},
                      RealCase{std::nan(""), "nan"}));

TEST(FormatRealJson, UsesJsonTokensForNonFinite) {
    EXPECT_EQ(format_real_json(std::nan("")), "NaN");
    EXPECT_EQ(format_real_json(std::numeric_limits<double>::infinity()), "Infinity");
    EXPECT_EQ(format_real_json(-std::numeric_limits<double>::infinity()), "-Infinity");
    // Finite numbers keep the ordinary form, including the ".0".
    EXPECT_EQ(format_real_json(8000.0), "8000.0");
}

TEST(Version, ReadsTheRepositoryVersionFile) {
    const std::string version = get_version();
    // regex_match must cover the whole text, so a line ending left over from reading the file
    // would fail here.
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+)"))) << version;
    EXPECT_EQ(version_file_path().filename(), "VERSION");
}

}  // namespace
}  // namespace corvale
