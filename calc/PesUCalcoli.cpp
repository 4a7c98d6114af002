/*
 * Does payroll-style arithmetic on fixed-point amounts and dates, and holds the rule object for
 * one year at a time. Percentages are rounded twice: first to the four decimals an Amount stores,
 * with ties to even, then half up to the decimals requested. The date tests swap invalid dates for
 * a fixed one before comparing. The year rule sits in a single process-wide slot, so creating a
 * rule replaces the one other callers may be using.
 */
#include "PesUCalcoli.h"

#include "DateHelpers.h"
#include "EmClientDataSet.h"
#include "EmExceptions.h"
#include "EmFieldDefs.h"
#include "PesUUtil.h"

#include <cmath>

namespace {

// QDate::daysTo returns 0 if either date is invalid, so callers normalise both ends before
// comparing or counting.
QDate OrZero(const QDate& date) {
    return date.isValid() ? date : EmDate::ZeroDate();
}

std::unique_ptr<TPesCalcolaAnno>& YearRuleSlot() {
    static std::unique_ptr<TPesCalcolaAnno> slot;
    return slot;
}

}  // namespace

Amount TPesCalcola::RoundHalfUp(int decimals, const Amount& amount) {
    if (decimals < 0 || decimals > 4)
        throw EEmError(QStringLiteral("Numero di decimali non valido per l'arrotondamento: %1").arg(decimals));
    return amount.RoundTo(decimals, Rounding::HalfUp);
}

// The 100 % case skips the scaling, so the amount is rounded only once.
Amount TPesCalcola::ApplyPercent(int decimals, long double percent, const Amount& amount) {
    if (percent == 100.0L)
        return RoundHalfUp(decimals, amount);
    // Work in ten-thousandths: the raw count is exact in a long double, so a product that falls
    // on a half of the last decimal (e.g. 2.5 % of an odd count) stays a tie and goes to even.
    const long double raw = static_cast<long double>(amount.Raw()) * percent / 100.0L;
    // Rejects NaN and infinity as well as size; the bound sits just under the signed 64-bit
    // maximum, about 9.223e18.
    if (!std::isfinite(raw) || std::fabs(raw) > 9.2e18L)
        throw EEmError(QStringLiteral("Importo fuori dai limiti consentiti"));
    const Amount intermediate = Amount::FromRaw(RoundToInteger(raw, Rounding::HalfEven));
    return RoundHalfUp(decimals, intermediate);
}

// With 22 % of 10.25 the raw values give 102500 * 220000 / 1000000 = 22550, that is 2.2550, which
// becomes 2.26 at two decimals.
Amount TPesCalcola::ApplyPercent(int decimals, const Amount& percent, const Amount& amount) {
    if (percent == Amount::FromUnits(100))
        return RoundHalfUp(decimals, amount);
    // amount * (percent.Raw / 10000) / 100, exact in 128 bits before the four-decimal rounding.
    const Amount intermediate = amount.MulDiv(percent.Raw(), 100 * Amount::Scale, Rounding::HalfEven);
    return RoundHalfUp(decimals, intermediate);
}

// Judges only the month of endDate: 20 January to 14 March is measured as 1 to 14 March, 14 days,
// and does not count.
bool TPesCalcola::MonthCounts(const QDate& startDate, const QDate& endDate) {
    const QDate start = OrZero(startDate);
    const QDate end = OrZero(endDate);
    if (start > end)
        return false;
    QDate first = TPesDate::FirstDayOfMonth(end.year(), end.month());
    if (start > first)
        first = start;
    if (first.daysTo(end) + 1 >= 15)
        return true;
    // February is shorter than two fortnights: from the 16th to its end is enough.
    return end.month() == 2 && TPesDate::IsLastDayOfMonth(end) && first.day() <= 16;
}

// Passing 0 for days means count them from the dates, both ends included. A complete calendar
// month becomes 30, so 1 to 28 February 2023 gives 30, while an explicit 20 for the same dates
// stays 20.
int TPesCalcola::WholeMonthDays(int days, const QDate& fromDate, const QDate& toDate) {
    const QDate from = OrZero(fromDate);
    const QDate to = OrZero(toDate);
    if (days == 0)
        days = static_cast<int>(from.daysTo(to)) + 1;
    if (from.day() == 1 && to == TPesDate::LastDayOfMonth(from.year(), from.month()) &&
        days == from.daysInMonth())
        return 30;
    return days;
}

Amount TPesCalcola::SumField(const TEmClientDataSet& dataSet, const QString& fieldName) {
    const TEmField* field = dataSet.FieldByName(fieldName);
    const int index = field->Index();
    const TEmFieldType type = field->DataType();
    Amount total;
    const int rows = dataSet.RecordCount();
    for (int row = 0; row < rows; ++row) {
        const QVariant& value = dataSet.ValueAt(row, index);
        if (!value.isValid())
            continue;
        switch (type) {
        case TEmFieldType::Integer:
            total += Amount::FromUnits(value.toLongLong());
            continue;
        case TEmFieldType::Amount:
            total += value.value<Amount>();
            continue;
        case TEmFieldType::String:
        case TEmFieldType::Memo:
            // Blank text adds nothing, whereas other text must convert to an Amount or the whole
            // sum fails.
            if (value.toString().trimmed().isEmpty())
                continue;
            break;
        default:
            break;
        }
        QVariant converted;
        if (!CoerceValue(value, TEmFieldType::Amount, &converted) || !converted.isValid())
            throw EEmError(QStringLiteral("Valore non valido per il campo '%1': '%2'")
                               .arg(field->Def().Label(), value.toString()));
        total += converted.value<Amount>();
    }
    return total;
}

qint64 TPesCalcola::SumIntegerField(const TEmClientDataSet& dataSet, const QString& fieldName) {
    const Amount total = SumField(dataSet, fieldName);
    // Only the total is tested, so rows of 0.5 and 0.5 pass as 1.
    if (total.RoundTo(0, Rounding::Truncate) != total)
        throw EEmError(QStringLiteral("Il totale del campo '%1' non è un numero intero: %2")
                           .arg(dataSet.FieldByName(fieldName)->Def().Label(), total.ToString()));
    return total.Units();
}

// The returned reference dies at the next CreateYearRule or FreeYearRule call. Years after 2024
// also get the 2024 class, with their own year passed in.
TPesCalcolaAnno& TPesCalcola::CreateYearRule(int year) {
    std::unique_ptr<TPesCalcolaAnno>& slot = YearRuleSlot();
    slot.reset();  // the previous rule goes first: one at a time
    if (year > 2023)
        slot = std::make_unique<TPesCalcolaAnno2024>(year);
    else if (year == 2023)
        slot = std::make_unique<TPesCalcolaAnno2023>(year);
    else
        slot = std::make_unique<TPesCalcolaAnno>(year);
    return *slot;
}

void TPesCalcola::FreeYearRule() {
    YearRuleSlot().reset();
}

// Returns null before the first creation and after FreeYearRule.
TPesCalcolaAnno* TPesCalcola::YearRule() {
    return YearRuleSlot().get();
}

// For 10.05 the product is 67.3350, which rounds to 67.34.
Amount TPesCalcolaAnno2024::AdjustIvc118(const Amount& amount) const {
    // 6.7 = 67 / 10, exact; the product keeps four decimals before the cent rounding.
    return TPesCalcola::RoundHalfUp(2, amount.MulDiv(67, 10, Rounding::HalfEven));
}
