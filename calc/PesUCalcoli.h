#pragma once
// Small calculation helpers shared by the computation units: cent rounding and percentages, the
// rule that makes a month count, the commercial 30-day month, sums over a data set, and the year
// rule that adjusts the vacancy allowance 118 from 2024 on.
//
// Amounts keep four decimals. A product or quotient is stored back to four decimals with ties to
// the even value; rounding to cents happens only through RoundHalfUp. Invalid QDates are read as
// the zero date (30/12/1899), whose arithmetic stays exact.
#include "Amount.h"

#include <QDate>
#include <QString>
#include <memory>

class TEmClientDataSet;
class TPesCalcolaAnno;

class TPesCalcola {
public:
    static constexpr const char* kUnit = "PesUCalcoli";

    // The amount rounded to `decimals` (0 or 2; up to 4 accepted) with halves away from zero:
    // 12.345 -> 12.35, -12.345 -> -12.35, 12.3449 -> 12.34. EEmError for decimals outside 0..4.
    static Amount RoundHalfUp(int decimals, const Amount& amount);

    // RoundHalfUp(decimals, amount * percent / 100), the product first kept at four decimals
    // (ties to even). A percentage of exactly 100 rounds the amount itself.
    static Amount ApplyPercent(int decimals, long double percent, const Amount& amount);
    // The same with a percentage held as an amount (a NUMERIC column): computed exactly.
    static Amount ApplyPercent(int decimals, const Amount& percent, const Amount& amount);

    // Whether a stretch of service from `start` to `end` (ending in the month of `end`) makes that
    // month count: 15 days or more within the month, or in February from the 16th (or earlier) to
    // the last day of the month. A start after the end is no service and never counts.
    static bool MonthCounts(const QDate& start, const QDate& end);

    // The day count (0 = to - from + 1), or 30 when from..to is exactly one whole calendar month
    // and the count equals that month's length.
    static int WholeMonthDays(int days, const QDate& from, const QDate& to);

    // Sum of the field over the rows of the data set's view (its filter applies); NULL counts 0.
    // Integer, amount and float fields and texts holding numbers (empty texts count 0), each
    // value read as the field conversions read an amount. The cursor does not move and a pending edit is not posted: the row being
    // edited counts with the values of its edit buffer. EEmError "Campo '<name>' non trovato" for
    // an unknown field, EEmError naming field and value for a value that is no number.
    static Amount SumField(const TEmClientDataSet& dataSet, const QString& fieldName);
    // The same for whole-number fields (days): the sum in units, EEmError when it is not whole.
    static qint64 SumIntegerField(const TEmClientDataSet& dataSet, const QString& fieldName);

    // The year rule for the year: TPesCalcolaAnno2024 after 2023, TPesCalcolaAnno2023 for 2023,
    // TPesCalcolaAnno otherwise. Only one year rule exists at a time: creating one frees the
    // previous one (references to it become invalid). The caller frees it with FreeYearRule when
    // done; what is left is freed at the next creation or at exit.
    static TPesCalcolaAnno& CreateYearRule(int year);
    static void FreeYearRule();
    // The living year rule; nullptr when none.
    static TPesCalcolaAnno* YearRule();
};

// Year rules: behaviour of the pay components that changes with the contract year.
class TPesCalcolaAnno {
public:
    explicit TPesCalcolaAnno(int year) : m_year(year) {}
    virtual ~TPesCalcolaAnno() = default;
    TPesCalcolaAnno(const TPesCalcolaAnno&) = delete;
    TPesCalcolaAnno& operator=(const TPesCalcolaAnno&) = delete;

    int Year() const { return m_year; }
    // The monthly vacancy allowance 118 (component 10071) as the year pays it: unchanged here.
    virtual Amount AdjustIvc118(const Amount& amount) const { return amount; }

private:
    int m_year;
};

class TPesCalcolaAnno2023 : public TPesCalcolaAnno {
public:
    using TPesCalcolaAnno::TPesCalcolaAnno;
};

class TPesCalcolaAnno2024 : public TPesCalcolaAnno2023 {
public:
    using TPesCalcolaAnno2023::TPesCalcolaAnno2023;
    // From 2024 the allowance is 6.7 times the 2023 one, rounded to cents (halves away from zero).
    Amount AdjustIvc118(const Amount& amount) const override;
};
