#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "support/Support.h"

#include <gtest/gtest.h>

using namespace brisel;

namespace {

struct DateParseCase {
    const char *shortDateFormat;
    const char *text;
    QDate expected; // null: not a date
};

const DateParseCase kDateParseCases[] = {
    {"dd/mm/yyyy", "05/03/2024", QDate(2024, 3, 5)},
    {"dd/mm/yyyy", "5/3/2024", QDate(2024, 3, 5)},
    {"dd/mm/yyyy", " 05/03/2024 ", QDate(2024, 3, 5)},
    {"dd/mm/yyyy", "5/3/24", QDate(2024, 3, 5)},
    {"dd/mm/yyyy", "5/3/49", QDate(2049, 3, 5)},
    {"dd/mm/yyyy", "5/3/50", QDate(1950, 3, 5)},
    {"dd/mm/yyyy", "5/3/99", QDate(1999, 3, 5)},
    {"dd/mm/yyyy", "5/3/0024", QDate(24, 3, 5)},
    {"dd/mm/yyyy", "29/02/2024", QDate(2024, 2, 29)},
    {"dd/mm/yyyy", "05/03", QDate(2030, 3, 5)}, // the clock's year
    {"mm/dd/yyyy", "03/05/2024", QDate(2024, 3, 5)},
    {"yyyy/mm/dd", "2024/03/05", QDate(2024, 3, 5)},
    {"dd-mm-yyyy", "05-03-2024", QDate(2024, 3, 5)},
    {"dd/mm/yyyy", "29/02/2023", QDate()},
    {"dd/mm/yyyy", "31/04/2024", QDate()},
    {"dd/mm/yyyy", "13/13/2024", QDate()},
    {"dd/mm/yyyy", "2024-03-05", QDate()},
    {"dd/mm/yyyy", "05/03/2024 10:00", QDate()},
    {"dd/mm/yyyy", "05/03/20245", QDate()},
    {"dd/mm/yyyy", "", QDate()},
    {"dd/mm/yyyy", "hoy", QDate()},
};

} // namespace

class Parsing : public ::testing::Test {
protected:
    void SetUp() override { setClock([] { return QDateTime(QDate(2030, 6, 1), QTime(12, 0)); }); }
    void TearDown() override { setClock({}); }
    test::FormatSettingsGuard guard;
};

TEST_F(Parsing, StrToDateInTheShortDateFormat)
{
    for (const DateParseCase &c : kDateParseCases) {
        formatSettings().shortDateFormat = QString::fromUtf8(c.shortDateFormat);
        const QString text = QString::fromUtf8(c.text);
        QDate out;
        EXPECT_EQ(TryStrToDate(text, out), c.expected.isValid()) << c.shortDateFormat << " " << c.text;
        if (c.expected.isValid()) {
            EXPECT_EQ(out, c.expected) << c.text;
            EXPECT_EQ(StrToDate(text), c.expected);
        } else {
            try {
                StrToDate(text);
                ADD_FAILURE() << "no error for " << c.text;
            } catch (const ConvertError &e) {
                EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid date").arg(text));
            }
        }
    }
}

TEST_F(Parsing, WhatWePrintReadsBack)
{
    for (const char *format : {"dd/mm/yyyy", "mm/dd/yy", "yyyy-mm-dd", "d.m.yyyy"}) {
        formatSettings().shortDateFormat = QString::fromUtf8(format);
        const QDate d(1987, 11, 23);
        EXPECT_EQ(StrToDate(DateToStr(d)), d) << format;
    }
}

TEST_F(Parsing, StrToDateTimeAndStrToTime)
{
    EXPECT_EQ(StrToDateTime("05/03/2024 14:07:09"), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    EXPECT_EQ(StrToDateTime("05/03/2024"), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    EXPECT_EQ(StrToTime("2:05 PM"), QTime(14, 5));
    EXPECT_EQ(StrToTime("12:00 am"), QTime(0, 0));
    EXPECT_EQ(StrToTime("23:59:59"), QTime(23, 59, 59));
    EXPECT_THROW(StrToTime("24:00"), ConvertError);
    EXPECT_THROW(StrToDateTime("05/03/2024 25:00"), ConvertError);
}

namespace {

struct FloatParseCase {
    QChar decimal;
    const char *text;
    bool valid;
    double expected;
};

const FloatParseCase kFloatParseCases[] = {
    {'.', "1.5", true, 1.5}, {'.', " -2.25 ", true, -2.25}, {'.', "+3", true, 3}, {'.', "1e3", true, 1000},
    {'.', "2.5E-2", true, 0.025}, {'.', ".5", true, 0.5}, {'.', "5.", true, 5},
    {'.', "1,5", false, 0}, {'.', "1,234.5", false, 0}, {'.', "", false, 0}, {'.', "abc", false, 0},
    {'.', "1e", false, 0}, {'.', "1.5x", false, 0}, {'.', ".", false, 0}, {'.', "1e999", false, 0},
    {',', "1,5", true, 1.5}, {',', "-1234,75", true, -1234.75}, {',', "1.5", false, 0},
};

struct IntParseCase {
    const char *text;
    bool valid;
    int expected;
};

const IntParseCase kIntParseCases[] = {
    {"42", true, 42}, {" 42", true, 42}, {"-7", true, -7}, {"+7", true, 7}, {"$1F", true, 31}, {"0x10", true, 16},
    {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483647 - 1},
    {"42 ", false, 0}, {"4.2", false, 0}, {"", false, 0}, {"-", false, 0}, {"2147483648", false, 0}, {"1O", false, 0},
};

} // namespace

TEST_F(Parsing, StrToFloatInTheDecimalSeparator)
{
    for (const FloatParseCase &c : kFloatParseCases) {
        formatSettings().decimalSeparator = c.decimal;
        const QString text = QString::fromUtf8(c.text);
        double out = -1;
        ASSERT_EQ(TryStrToFloat(text, out), c.valid) << c.text;
        if (c.valid) {
            EXPECT_DOUBLE_EQ(StrToFloat(text), c.expected) << c.text;
        } else {
            try {
                StrToFloat(text);
                ADD_FAILURE() << "no error for " << c.text;
            } catch (const ConvertError &e) {
                EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid floating point value").arg(text));
            }
        }
    }
}

TEST_F(Parsing, StrToInt)
{
    for (const IntParseCase &c : kIntParseCases) {
        const QString text = QString::fromUtf8(c.text);
        int out = -1;
        ASSERT_EQ(TryStrToInt(text, out), c.valid) << c.text;
        EXPECT_EQ(StrToIntDef(text, -99), c.valid ? c.expected : -99) << c.text;
        if (!c.valid) {
            try {
                StrToInt(text);
                ADD_FAILURE() << "no error for " << c.text;
            } catch (const ConvertError &e) {
                EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
            }
        }
    }
}
