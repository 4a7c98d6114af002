// The calculation helpers: cent rounding and percentages, the month that counts, the commercial
// 30-day month, sums over a data set, and the year rule of the vacancy allowance 118.
#include "EmClientDataSet.h"
#include "DateHelpers.h"
#include "EmExceptions.h"
#include "PesUCalcoli.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Amounts are parsed from decimal text, so the expected figures never pass through a binary
// double.
Amount A(const char* text) {
    return Amount::Parse(QString::fromLatin1(text));
}

// Takes the day first so that the tables read like dd/MM/yyyy, while QDate itself wants year,
// month, day. Swapping day and month here would compile without complaint.
QDate D(int day, int month, int year) {
    return QDate(year, month, day);
}

}  // namespace

// The sign must not change the size of the result: 12.345 gives 12.35 and -12.345 gives -12.35.
// Only the digits after the last kept decimal decide, so 2.4999 goes to 2 in one step and is not
// first lifted to 2.5.
TEST(Calcola, RoundHalfUpGoesAwayFromZeroOnHalves) {
    struct Case {
        int decimals;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {2, "12.345", "12.35"},   {2, "12.3449", "12.34"}, {2, "-12.345", "-12.35"},
        {2, "-12.3449", "-12.34"}, {2, "0.0050", "0.01"},   {2, "0.0049", "0"},
        {2, "-0.0050", "-0.01"},   {2, "-0.0049", "0"},     {2, "1234.5600", "1234.56"},
        {2, "0.0051", "0.01"},     {0, "2.5", "3"},         {0, "-2.5", "-3"},
        {0, "2.4999", "2"},        {0, "3.5", "4"},         {0, "-0.5", "-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPesCalcola::RoundHalfUp(c.decimals, A(c.in)), A(c.out))
            << c.in << " to " << c.decimals << " decimals";
    // A number of decimals outside the accepted range raises an error instead of being clamped; 5
    // and -1 are both refused, while the table uses 0 and 2.
    EXPECT_THROW(TPesCalcola::RoundHalfUp(5, A("1")), EEmError);
    EXPECT_THROW(TPesCalcola::RoundHalfUp(-1, A("1")), EEmError);
}

// Two roundings follow each other, and their order shows in the result. 25 % of 0.0198 is 0.00495;
// the four-decimal step makes it 0.0050 and the cent step 0.01, whereas rounding 0.00495 straight
// to cents would give 0.
TEST(Calcola, ApplyPercentKeepsFourDecimalsThenRoundsToCents) {
    struct Case {
        // The percentages in the table, such as 2.5 and 7.5, have an exact binary form, so the
        // cast to long double brings in no error of its own.
        double percent;
        const char* amount;
        const char* out;
    };
    const Case cases[] = {
        {100, "1234.5678", "1234.57"},  // the amount itself, rounded
        {2.5, "1000", "25"},
        {30, "1234.5678", "370.37"},    // 370.37034
        {7.5, "1580", "118.5"},         // three biennial increments of 2.5 %
        {25, "0.0198", "0.01"},         // 0.00495 is kept as 0.0050 (ties to even), then 0.01
        {25, "-0.0198", "-0.01"},
        {50, "0.0101", "0.01"},         // 0.00505 -> 0.0050 -> 0.01
        {50, "-1234.57", "-617.29"},    // -617.285 -> -617.29
        {0, "1234.56", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TPesCalcola::ApplyPercent(2, static_cast<long double>(c.percent), A(c.amount)), A(c.out))
            << c.percent << " % of " << c.amount;
        // A percentage read from a NUMERIC column gives the same figures, computed exactly.
        EXPECT_EQ(TPesCalcola::ApplyPercent(2, Amount::FromLongDouble(c.percent), A(c.amount)), A(c.out))
            << c.percent << " % of " << c.amount << " (amount percentage)";
    }
    // With 0 decimals the same half rule works on whole units: 1234.5 becomes 1235.
    EXPECT_EQ(TPesCalcola::ApplyPercent(0, 100.0L, A("1234.5")), A("1235"));
    EXPECT_EQ(TPesCalcola::ApplyPercent(0, 10.0L, A("1234.5")), A("123"));  // 123.45
    EXPECT_EQ(TPesCalcola::ApplyPercent(2, A("33.3333"), A("900")), A("300"));  // 299.99997
}

// Both ends of the period count, and a start before the month of the end is moved to the first of
// that month. So 20/01 to 15/02 has 15 days in February and counts, while 20/01 to 10/02 has 10
// and does not. In February a shorter stretch also counts if it starts by the 16th and reaches the
// last day, which is the 29th in a leap year.
TEST(Calcola, MonthCountsWithFifteenDaysOrFebruaryFromTheSixteenth) {
    struct Case {
        QDate start;
        QDate end;
        bool counts;
    };
    const Case cases[] = {
        {D(1, 3, 2023), D(15, 3, 2023), true},
        {D(1, 3, 2023), D(14, 3, 2023), false},
        {D(17, 3, 2023), D(31, 3, 2023), true},   // 15 days at the end of the month
        {D(18, 3, 2023), D(31, 3, 2023), false},
        {D(1, 4, 2023), D(30, 4, 2023), true},
        {D(16, 2, 2023), D(28, 2, 2023), true},   // 13 days, February to its end
        {D(17, 2, 2023), D(28, 2, 2023), false},
        {D(16, 2, 2023), D(27, 2, 2023), false},  // not the last day
        {D(15, 2, 2023), D(28, 2, 2023), true},   // 14 days
        {D(14, 2, 2023), D(28, 2, 2023), true},   // 15 days
        {D(16, 2, 2024), D(29, 2, 2024), true},   // 14 days of a leap February
        {D(17, 2, 2024), D(29, 2, 2024), false},  // 13 days, but from the 17th
        {D(16, 2, 2024), D(28, 2, 2024), false},  // the 28th is not the end of a leap February
        {D(16, 3, 2023), D(28, 3, 2023), false},  // the February rule is for February only
        {D(20, 1, 2023), D(10, 2, 2023), false},  // only the days within the month of the end
        {D(20, 1, 2023), D(15, 2, 2023), true},
        {D(1, 1, 2000), D(28, 2, 2023), true},
        {D(20, 3, 2023), D(10, 3, 2023), false},  // start after the end
        {D(1, 3, 2023), D(28, 2, 2023), false},   // ... also at the end of February
        {D(1, 12, 1899), D(31, 12, 1899), true},  // the month of the zero date is an ordinary one
        {EmDate::ZeroDate(), D(31, 12, 1899), false},  // 2 days
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPesCalcola::MonthCounts(c.start, c.end), c.counts)
            << c.start.toString(u"dd/MM/yyyy").toStdString() << " - " << c.end.toString(u"dd/MM/yyyy").toStdString();
}

// The count becomes 30 only when the period runs from the first to the last day of one month and
// the count equals that month's length. February 2024 gives 29 and then 30, while 1/3 to 30/4
// stays at 31 + 30 = 61.
TEST(Calcola, WholeMonthDaysGivesThirtyForOneWholeCalendarMonth) {
    struct Case {
        // Zero asks for the days to be counted from the dates, both ends included; another value
        // is taken as the count already known.
        int days;
        QDate from;
        QDate to;
        int result;
    };
    const Case cases[] = {
        {0, D(1, 2, 2024), D(29, 2, 2024), 30},   // count computed: 29
        {0, D(2, 2, 2024), D(29, 2, 2024), 28},
        {31, D(1, 3, 2024), D(31, 3, 2024), 30},
        {0, D(1, 2, 2023), D(28, 2, 2023), 30},
        {0, D(1, 1, 2024), D(31, 1, 2024), 30},
        {0, D(1, 4, 2024), D(30, 4, 2024), 30},
        {0, D(1, 3, 2024), D(30, 3, 2024), 30},   // 30 days, but not the whole month
        {0, D(1, 3, 2024), D(29, 3, 2024), 29},
        {0, D(16, 2, 2024), D(29, 2, 2024), 14},
        {20, D(1, 3, 2024), D(31, 3, 2024), 20},  // a given count other than the month's length
        {28, D(1, 2, 2024), D(29, 2, 2024), 28},
        {0, D(1, 3, 2024), D(30, 4, 2024), 61},   // two months
        {0, D(1, 12, 1899), D(31, 12, 1899), 30}, // the zero date's month ends on 31/12/1899
        {0, EmDate::ZeroDate(), D(31, 12, 1899), 2},
        {0, QDate(), D(31, 12, 1899), 2},         // an invalid date is the zero date
    };
    // An invalid QDate prints as an empty text, so a failure in the last row shows a blank start.
    for (const Case& c : cases)
        EXPECT_EQ(TPesCalcola::WholeMonthDays(c.days, c.from, c.to), c.result)
            << c.days << ": " << c.from.toString(u"dd/MM/yyyy").toStdString() << " - "
            << c.to.toString(u"dd/MM/yyyy").toStdString();
}

// GoogleTest builds a new fixture for each test, so an edit or a filter in one test does not reach
// the next.
class CalcolaSum : public ::testing::Test {
protected:
    // The fields are defined first, then the data set is created, then the rows go in. The rows
    // mix filled, null and blank values so that each column tests a different case of the sum.
    void SetUp() override {
        rows.AddFieldDef(QStringLiteral("ANNO"), TEmFieldType::Integer);
        rows.AddFieldDef(QStringLiteral("GIORNI"), TEmFieldType::Integer);
        rows.AddFieldDef(QStringLiteral("FTFRPSTIPENDIO"), TEmFieldType::Amount);
        rows.AddFieldDef(QStringLiteral("QUOTA"), TEmFieldType::Float);
        rows.AddFieldDef(QStringLiteral("NOTA"), TEmFieldType::String, 20);
        rows.CreateDataSet();
        Add(2023, 16, QVariant::fromValue(A("1234.5678")), 0.1, QStringLiteral("1,5"));
        Add(2023, QVariant(), QVariant::fromValue(A("-0.0001")), 0.2, QString());
        Add(2024, 14, QVariant(), QVariant(), QStringLiteral(" "));
        Add(2024, 30, QVariant::fromValue(A("100.01")), 0.3, QStringLiteral("2"));
    }
    // The values are matched by position, so their order must follow the AddFieldDef calls. The
    // parameters after the year are QVariant so that a row can hold a null.
    void Add(int year, const QVariant& days, const QVariant& pay, const QVariant& share, const QVariant& note) {
        rows.AppendRecord({year, days, pay, share, note});
    }
    TEmClientDataSet rows;
};

TEST_F(CalcolaSum, SumsTheVisibleRowsCountingNullAsZero) {
    // 16 + null + 14 + 30 = 60.
    EXPECT_EQ(TPesCalcola::SumIntegerField(rows, QStringLiteral("GIORNI")), 60);
    EXPECT_EQ(TPesCalcola::SumField(rows, QStringLiteral("FTFRPSTIPENDIO")), A("1334.5777"));
    EXPECT_EQ(TPesCalcola::SumField(rows, QStringLiteral("QUOTA")), A("0.6"));  // never a double sum
    // The text "1,5" is read with a decimal comma, so the total is 1.5 + 2; the null and the
    // single space add nothing.
    EXPECT_EQ(TPesCalcola::SumField(rows, QStringLiteral("NOTA")), A("3.5"));   // blank texts count 0
    // Field names are found without regard to upper or lower case.
    EXPECT_EQ(TPesCalcola::SumIntegerField(rows, QStringLiteral("giorni")), 60);

    rows.SetFilter(QStringLiteral("ANNO=2024"));
    rows.SetFiltered(true);
    // Only the two rows of 2024 are left: 14 + 30.
    EXPECT_EQ(TPesCalcola::SumIntegerField(rows, QStringLiteral("GIORNI")), 44);
    EXPECT_EQ(TPesCalcola::SumField(rows, QStringLiteral("FTFRPSTIPENDIO")), A("100.01"));
    rows.SetFilter(QStringLiteral("ANNO=2025"));
    // The new filter text takes effect while filtering is on. No row matches, and the sum of no
    // rows is 0, not an error.
    EXPECT_EQ(TPesCalcola::SumIntegerField(rows, QStringLiteral("GIORNI")), 0);
}

// Callers may ask for a total in the middle of an edit, so the sum must neither move the current
// record nor post or cancel what is being typed.
TEST_F(CalcolaSum, LeavesTheCursorAndAPendingEditAlone) {
    rows.First();
    rows.Next();
    rows.Edit();
    // The second row has a null here, so the 5 raises the total from 60 to 65.
    rows.FieldByName(QStringLiteral("GIORNI"))->SetAsInteger(5);
    EXPECT_EQ(TPesCalcola::SumIntegerField(rows, QStringLiteral("GIORNI")), 65);  // the edit buffer counts
    EXPECT_EQ(rows.State(), TEmDataSetState::Edit);
    EXPECT_EQ(rows.RecNo(), 2);
    rows.Cancel();
    // Back at 60, which shows that the sum had not posted the 5 before the Cancel.
    EXPECT_EQ(TPesCalcola::SumIntegerField(rows, QStringLiteral("GIORNI")), 60);
}

// The error texts are compared in full, so a change of wording in the calculation code must be
// made here too.
TEST_F(CalcolaSum, RefusesUnknownFieldsAndValuesThatAreNoNumber) {
    EXPECT_EQ(ErrorOf([&] { TPesCalcola::SumField(rows, QStringLiteral("ASSENZE")); }),
              QStringLiteral("Campo 'ASSENZE' non trovato"));
    rows.Last();
    rows.Edit();
    // A blank text counts as 0, but a text that is not a number must stop the sum, otherwise the
    // total would be silently too low.
    rows.FieldByName(QStringLiteral("NOTA"))->SetAsString(QStringLiteral("dieci"));
    rows.Post();
    EXPECT_EQ(ErrorOf([&] { TPesCalcola::SumField(rows, QStringLiteral("NOTA")); }),
              QStringLiteral("Valore non valido per il campo 'NOTA': 'dieci'"));
    // The total is what gets refused, because it has a fraction. The edit above touched only NOTA,
    // so the amounts still add up to 1334.5777.
    EXPECT_EQ(ErrorOf([&] { TPesCalcola::SumIntegerField(rows, QStringLiteral("FTFRPSTIPENDIO")); }),
              QStringLiteral("Il totale del campo 'FTFRPSTIPENDIO' non è un numero intero: 1334.5777"));
}

// From 2024 the amount is multiplied by 6.7 and rounded to cents, so 0.15 gives 1.005 and then
// 1.01. Earlier years return the amount as it came, with its four decimals.
TEST(CalcolaAnno, YearRuleAdjustsTheAllowance118From2024) {
    struct Case {
        int year;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {2022, "10", "10"},     {2023, "10", "10"},       {2024, "10", "67"},  {2025, "10", "67"},
        {2024, "0.15", "1.01"}, {2024, "-0.15", "-1.01"}, // 1.005: half away from zero
        {2024, "12.3457", "82.72"},                       // 82.71619
        {2023, "12.3457", "12.3457"},                     // unchanged, not even rounded
        {1990, "-3.33", "-3.33"},
    };
    for (const Case& c : cases) {
        // The reference belongs to TPesCalcola and is good only until the next CreateYearRule or
        // FreeYearRule, so it is fetched again for each case.
        const TPesCalcolaAnno& rule = TPesCalcola::CreateYearRule(c.year);
        EXPECT_EQ(rule.Year(), c.year);
        EXPECT_EQ(rule.AdjustIvc118(A(c.in)), A(c.out)) << c.year << ": " << c.in;
    }
    // The rule is shared by the whole program; freeing it leaves nothing behind for later tests.
    TPesCalcola::FreeYearRule();
}

TEST(CalcolaAnno, CreateYearRuleGivesTheClassOfTheYearAndKeepsOnlyOne) {
    // The cast gives null for another class, so this checks the class itself. The year 2031 shows
    // that the 2024 rule also serves later years.
    EXPECT_NE(dynamic_cast<TPesCalcolaAnno2024*>(&TPesCalcola::CreateYearRule(2031)), nullptr);
    EXPECT_NE(dynamic_cast<TPesCalcolaAnno2024*>(&TPesCalcola::CreateYearRule(2024)), nullptr);
    TPesCalcolaAnno* const y2023 = &TPesCalcola::CreateYearRule(2023);
    EXPECT_NE(dynamic_cast<TPesCalcolaAnno2023*>(y2023), nullptr);
    EXPECT_EQ(dynamic_cast<TPesCalcolaAnno2024*>(y2023), nullptr);
    EXPECT_EQ(TPesCalcola::YearRule(), y2023);
    // Creating this rule replaces the one for 2023, so from here on y2023 must not be
    // dereferenced.
    TPesCalcolaAnno* const y2022 = &TPesCalcola::CreateYearRule(2022);
    EXPECT_EQ(dynamic_cast<TPesCalcolaAnno2023*>(y2022), nullptr);
    EXPECT_EQ(TPesCalcola::YearRule(), y2022);  // the 2023 rule is gone
    EXPECT_EQ(TPesCalcola::YearRule()->Year(), 2022);
    TPesCalcola::FreeYearRule();
    // Without a rule YearRule returns null, so a caller must create one before using the result.
    EXPECT_EQ(TPesCalcola::YearRule(), nullptr);
}
