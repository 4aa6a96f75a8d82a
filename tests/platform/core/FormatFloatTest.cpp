#include "platform/core/FormatSettings.h"

#include <gtest/gtest.h>

using namespace brisel;

namespace {

struct FloatCase {
    const char *format;
    double value;
    const char *expected;
};

const FloatCase kFloatCases[] = {
    // halves away from zero, on the decimal the user sees
    {"0", 0.5, "1"}, {"0", 1.5, "2"}, {"0", 2.5, "3"}, {"0", -0.5, "-1"}, {"0", -2.5, "-3"},
    {"0.00", 2.675, "2.68"}, {"0.00", -2.675, "-2.68"}, {"0.00", 1.005, "1.01"}, {"#,##0.00", 0.005, "0.01"},
    {"0.00", 9.999, "10.00"},
    // placeholders and thousands
    {"#,##0.00", 1234567.891, "1,234,567.89"}, {"#,###", 1234, "1,234"}, {"#,##0", -1234.5, "-1,235"},
    {"#,###", 0, ""}, {"#,###", 0.4, ""}, {"#,##0", 0, "0"}, {"000", 7, "007"}, {"0", 123456, "123456"},
    {"0.###", 1.5, "1.5"}, {"0.###", 2, "2"}, {"#.##", 0.5, ".5"}, {"0.0#", 3, "3.0"},
    {"0", 1e15, "1000000000000000"},
    // literals
    {"\"$\"#,##0.00", 1234.5, "$1,234.50"}, {"'#'0", 5, "#5"}, {"000-00", 12345, "123-45"}, {"0 %", 12, "12 %"},
    // sections: positive;negative;zero, an empty one falls back to the first
    {"0.00;(0.00)", -5, "(5.00)"}, {"0.00;(0.00)", 5, "5.00"}, {"0.00;(0.00);\"cero\"", 0, "cero"},
    {"0.00;;\"cero\"", -5, "-5.00"}, {"0.00;(0.00);", 0, "0.00"}, {"\"a;b\"0", 1, "a;b1"},
    // a value that rounds to nothing is zero, never "-0"
    {"0.00", -0.001, "0.00"}, {"0;(0);\"cero\"", -0.2, "cero"},
    // exponents
    {"0.00E+00", 12345, "1.23E+04"}, {"0.00E+00", 0.00012345, "1.23E-04"}, {"0.0E-0", 1234, "1.2E3"},
    {"0.00e+00", 0, "0.00e+00"}, {"00.0E+0", 12345, "12.3E+3"},
    // no format: general
    {"", 1.5, "1.5"}, {"", 0, "0"}, {"", -0.25, "-0.25"}, {"", 1e20, "1E20"}, {"", 0.00001, "1E-5"},
    // fifteen significant digits, rounded as the decimal they print
    {"", 0.1 + 0.2, "0.3"}, {"", 123456789012345678.0, "1.23456789012346E17"}, {"", 999999999999999.9, "1E15"},
    {"", 5e-324, "4.94065645841247E-324"}, {"", -1.7976931348623157e308, "-1.79769313486232E308"}, {"", 0.0001, "0.0001"},
};

} // namespace

TEST(FormatFloat, TableOfCases)
{
    const FormatSettings fs = FormatSettings::invariant();
    for (const FloatCase &c : kFloatCases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.format), c.value, fs), QString::fromUtf8(c.expected))
            << "format " << c.format << " value " << c.value;
}

TEST(FormatFloat, UsesTheSettingsSeparators)
{
    FormatSettings fs = FormatSettings::invariant();
    fs.decimalSeparator = QLatin1Char(',');
    fs.thousandSeparator = QLatin1Char('.');
    EXPECT_EQ(FormatFloat("#,##0.00", 1234567.5, fs), "1.234.567,50");
    EXPECT_EQ(FormatFloat("0.00E+00", 1500, fs), "1,50E+03");
}

TEST(FormatFloat, SpecialValues)
{
    const FormatSettings fs = FormatSettings::invariant();
    EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN(), fs), "NAN");
    EXPECT_EQ(FormatFloat("0.00", -std::numeric_limits<double>::infinity(), fs), "-INF");
}
