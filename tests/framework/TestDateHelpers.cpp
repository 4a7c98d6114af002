// Calendar-day helpers: the zero date's arithmetic, serial numbers, month ends and leap years,
// and the fixed text forms.
#include "DateHelpers.h"

#include <gtest/gtest.h>

namespace {

using namespace EmDate;

// Checks the EmDate functions against tables of fixed dates and texts, with no state shared
// between tests. Dates go through serial numbers, month limits, three parsers and four formatters,
// and where two functions are inverses both directions are compared. An invalid QDate or QDateTime
// is the common sign of refusal: parsers return it for bad text, month functions pass it on, and
// formatters turn it into an empty string. The last test takes its expected texts from Qt instead
// of a table.
TEST(DateHelpers, ZeroDateAndSerials) {
    EXPECT_EQ(ZeroDate(), QDate(1899, 12, 30));
    EXPECT_TRUE(IsZeroDate(ZeroDate()));
    // An invalid date counts as the zero date too, so IsZeroDate alone cannot tell the two apart.
    EXPECT_TRUE(IsZeroDate(QDate()));
    EXPECT_FALSE(IsZeroDate(QDate(1899, 12, 31)));
    // Month arithmetic on the zero date stays exact.
    EXPECT_EQ(LastDayOfMonth(ZeroDate()), QDate(1899, 12, 31));
    EXPECT_EQ(FirstDayOfMonth(ZeroDate()), QDate(1899, 12, 1));
    // The zero date falls on the 30th of a month with 31 days.
    EXPECT_FALSE(IsLastDayOfMonth(ZeroDate()));

    // A serial is the number of days after the zero date, negative before it. 1 March 1900 is 61:
    // 2 for 1 January, plus 31 and 28 days, as 1900 has no 29 February.
    const struct {
        QDate date;
        qint64 serial;
    } serials[] = {
        {QDate(1899, 12, 30), 0},     {QDate(1899, 12, 31), 1},     {QDate(1900, 1, 1), 2},
        {QDate(1900, 3, 1), 61},      {QDate(2000, 2, 29), 36585},  {QDate(2024, 3, 15), 45366},
        {QDate(1899, 12, 29), -1},    {QDate(1, 1, 1), -693593},
    };
    for (const auto& s : serials) {
        EXPECT_EQ(ToSerial(s.date), s.serial) << s.date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(FromSerial(s.serial), s.date) << s.serial;
    }
}

// Century years are leap only when divisible by 400, hence 29 days for 2000 but 28 for 1900 and
// 2100.
TEST(DateHelpers, MonthEndsAndLeapYears) {
    const struct {
        int year, month, lastDay;
    } cases[] = {
        {2024, 2, 29}, {2023, 2, 28}, {1900, 2, 28}, {2000, 2, 29}, {2100, 2, 28},
        {2024, 4, 30}, {2024, 12, 31}, {2024, 1, 31},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LastDayOfMonth(c.year, c.month), QDate(c.year, c.month, c.lastDay)) << c.year << "-" << c.month;
        // Day 10 lies inside every month, so the result must come from year and month alone.
        EXPECT_EQ(LastDayOfMonth(QDate(c.year, c.month, 10)), QDate(c.year, c.month, c.lastDay));
        EXPECT_EQ(FirstDayOfMonth(QDate(c.year, c.month, 10)), QDate(c.year, c.month, 1));
        EXPECT_TRUE(IsLastDayOfMonth(QDate(c.year, c.month, c.lastDay)));
        // The day before the end must be refused; in leap years this is 28 February, which a fixed
        // table of month lengths would accept.
        EXPECT_FALSE(IsLastDayOfMonth(QDate(c.year, c.month, c.lastDay - 1)));
    }
    // Month 13 does not roll over into January of the next year.
    EXPECT_FALSE(LastDayOfMonth(2024, 13).isValid());
    // Unlike IsZeroDate, the month functions do not take an invalid date for the zero date: they
    // return an invalid date, or false.
    EXPECT_FALSE(LastDayOfMonth(QDate()).isValid());
    EXPECT_FALSE(FirstDayOfMonth(QDate()).isValid());
    EXPECT_FALSE(IsLastDayOfMonth(QDate()));
}

// Blanks around the text are accepted, but the form inside is strict: two-digit month and day,
// dashes, nothing after the day. "+024-03-15" has the right length and dashes, so each position of
// the year has to be checked for a digit.
TEST(DateHelpers, ParsesIsoDates) {
    const struct {
        const char* text;
        QDate expected;  // invalid = refused
    } cases[] = {
        {"2024-03-15", QDate(2024, 3, 15)}, {" 2024-03-15 ", QDate(2024, 3, 15)},
        {"2024-02-29", QDate(2024, 2, 29)}, {"1899-12-30", QDate(1899, 12, 30)},
        {"2023-02-29", QDate()},            {"2024-04-31", QDate()},
        {"2024-13-01", QDate()},            {"2024-00-10", QDate()},
        {"2024-3-15", QDate()},             {"2024/03/15", QDate()},
        {"15/03/2024", QDate()},            {"2024-03-15x", QDate()},
        {"2024-03-15 00:00:00", QDate()},   {"", QDate()},
        {"+024-03-15", QDate()},
    };
    // Two invalid dates compare equal, so one comparison serves for accepted and refused texts.
    for (const auto& c : cases)
        EXPECT_EQ(ParseIsoDate(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// The separator is a T or one blank, and seconds are required. Fraction digits count by position,
// so .5 is 500 ms and .04 is 40 ms; up to six digits are accepted, with .123456 giving 123 ms,
// while a bare point, a seventh digit or a zone letter refuses the text.
TEST(DateHelpers, ParsesIsoDateTimes) {
    const struct {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"2024-03-15 00:00:00", QDateTime(QDate(2024, 3, 15), QTime(0, 0))},
        {"2024-03-15T10:20:30", QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30))},
        {"2024-03-15T10:20:30.5", QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30, 500))},
        {"2024-03-15T10:20:30.04", QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30, 40))},
        {"2024-03-15 10:20:30.123456", QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30, 123))},
        {"2024-03-15T10:20", QDateTime()},
        {"2024-03-15T25:00:00", QDateTime()},
        {"2023-02-29 10:00:00", QDateTime()},
        {"2024-03-15T10:20:30.", QDateTime()},
        {"2024-03-15T10:20:30.1234567", QDateTime()},
        {"2024-03-15T10:20:30Z", QDateTime()},
        {"2024-03-15X10:20:30", QDateTime()},
        {"2024-03-15", QDateTime()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseIsoDateTime(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// Day and month may have one digit and the separator may be a slash or a dash, but the year needs
// four digits. An ISO date also has dashes and is still refused, because its year comes first.
TEST(DateHelpers, ParsesItalianDates) {
    const struct {
        const char* text;
        QDate expected;
    } cases[] = {
        {"15/03/2024", QDate(2024, 3, 15)}, {"1/3/2024", QDate(2024, 3, 1)},
        {"15-03-2024", QDate(2024, 3, 15)}, {" 29/02/2024 ", QDate(2024, 2, 29)},
        {"15/3/24", QDate()},               {"29/02/2023", QDate()},
        {"31/04/2024", QDate()},            {"2024-03-15", QDate()},
        {"15/03/2024 10:00", QDate()},      {"", QDate()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseItalianDate(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(DateHelpers, FixedFormats) {
    // Day and month both have one digit and differ, so missing zeros or swapped parts would show.
    const QDate d(2024, 3, 5);
    EXPECT_EQ(FormatItalian(d), QStringLiteral("05/03/2024"));
    EXPECT_EQ(FormatIso(d), QStringLiteral("2024-03-05"));
    EXPECT_EQ(FormatYmd(d), QStringLiteral("20240305"));
    EXPECT_EQ(FormatItalian(ZeroDate()), QStringLiteral("30/12/1899"));
    // Milliseconds take three digits: 45 is written .045, since .45 would read back as 450.
    EXPECT_EQ(FormatIsoDateTime(QDateTime(d, QTime(7, 8, 9, 45))), QStringLiteral("2024-03-05T07:08:09.045"));
    // Invalid input gives an empty text, even though the zero date just above is written out in
    // full.
    for (const QString& s : {FormatItalian(QDate()), FormatIso(QDate()), FormatYmd(QDate()),
                             FormatIsoDateTime(QDateTime())})
        EXPECT_TRUE(s.isEmpty());
    // Each form reads back.
    EXPECT_EQ(ParseItalianDate(FormatItalian(d)), d);
    EXPECT_EQ(ParseIsoDate(FormatIso(d)), d);
    // Keeping 45 ms here needs the writer's padding and the parser's reading by position to agree.
    EXPECT_EQ(ParseIsoDateTime(FormatIsoDateTime(QDateTime(d, QTime(7, 8, 9, 45)))),
              QDateTime(d, QTime(7, 8, 9, 45)));
}

// The digit writers must render exactly what Qt's patterns give, short years and leap days included.
TEST(DateHelpers, FixedFormatsMatchQtPatterns) {
    // The years run from one to five digits and include a negative one, the places where
    // hand-written padding and signs could depart from Qt's.
    const QDate dates[] = {QDate(1, 1, 1),     QDate(7, 2, 3),      QDate(999, 12, 31), QDate(1000, 1, 1),
                           QDate(1899, 12, 30), QDate(2000, 2, 29), QDate(2024, 10, 9), QDate(9999, 12, 31),
                           QDate(10000, 1, 1),  QDate(-1, 6, 15)};
    for (const QDate& d : dates) {
        EXPECT_EQ(FormatItalian(d), d.toString(QStringLiteral("dd/MM/yyyy"))) << d.year();
        EXPECT_EQ(FormatIso(d), d.toString(QStringLiteral("yyyy-MM-dd"))) << d.year();
        EXPECT_EQ(FormatYmd(d), d.toString(QStringLiteral("yyyyMMdd"))) << d.year();
    }
}

}  // namespace
