// The form grid of the detail record: months of the first and last year, the years between.
//
// The grid is filled from the period rows (cdsPeriodiTFR) and, in computation mode, from the
// unpaid absences of the walk's copy (cdsAss). Both are read through private cursors ordered by
// ANNO;IMESID;DTFRPDAL, so a month or a year is one run found by binary search and the rows of a
// month are met in calendar order; the module's own cursors, filters and indexes stay untouched.
//
// Choices where the form leaves room:
//  * The yearly part-time fields of the middle years (ITFROREA_s, ITFRORESUA_s, ITFRGGSERVA_s)
//    are not derived: a year has no single "hours out of hours" figure (the reference hours and
//    the days may change from month to month), so the operator completes them in the editor
//    when the printed form needs them.
//  * The full-time and part-time marks describe the whole useful period: the months of the
//    middle years set them with the same rule as the months of the first and last year (a
//    full-time row sets LTFRINTERO, part-time days set LTFRPARTTIME). Marks are only ever set.
//  * Years beyond the 25 middle-year rows are missing from the printed grid, but their unpaid
//    absences still enter the absence intervals (computation mode), which describe the period
//    for the telematic file as well.
#include "VorMCalcolaTfr.h"

#include "DateHelpers.h"
#include "EmExceptions.h"
#include "EmUserPort.h"
#include "PesUCalcoli.h"
#include "PesUUtil.h"

#include <numeric>
#include <vector>

namespace {

constexpr int kMiddleYearSlots = 25;
constexpr int kAbsenceIntervals = 9;

// Calls `visit` for every row of `rows` (indexed by ANNO;IMESID;DTFRPDAL) in the year, or in
// the month of the year when `month` is above 0; `starts` tells where each one begins.
template <typename Visit>
void ForEachRow(TEmClientDataSet& rows, const TdmVorCalcolaTfr::TMonthStarts& starts, int year, int month,
                Visit visit) {
    const int first = starts.Find(year, month);
    if (first == 0)
        return;
    rows.SetRecNo(first);
    const TEmField* yearField = rows.FieldByName(QStringLiteral("ANNO"));
    const TEmField* monthField = rows.FieldByName(QStringLiteral("IMESID"));
    for (; !rows.Eof(); rows.Next()) {
        if (yearField->AsInteger() != year || (month > 0 && monthField->AsInteger() != month))
            break;
        visit(rows);
    }
}

// Pay columns of one month or year.
struct TPaySums {
    Amount stipendio, iis, altreInd, tredicesima;
    Amount Total() const { return stipendio + iis + tredicesima + altreInd; }
};

TPaySums SumPay(TEmClientDataSet& rows, const TdmVorCalcolaTfr::TMonthStarts& starts, int year, int month) {
    TPaySums sums;
    const TEmField* stipendio = rows.FieldByName(QStringLiteral("FTFRPSTIPENDIO"));
    const TEmField* iis = rows.FieldByName(QStringLiteral("FTFRPIIS"));
    const TEmField* altre = rows.FieldByName(QStringLiteral("FTFRPALTREIND"));
    const TEmField* rpdCia = rows.FieldByName(QStringLiteral("FTFRPRPDCIA"));
    const TEmField* tredicesima = rows.FieldByName(QStringLiteral("FTFRP13MA"));
    ForEachRow(rows, starts, year, month, [&](TEmClientDataSet&) {
        sums.stipendio += stipendio->AsAmount();
        sums.iis += iis->AsAmount();
        sums.altreInd += altre->AsAmount() + rpdCia->AsAmount();
        sums.tredicesima += tredicesima->AsAmount();
    });
    return sums;
}

// An exact fraction with a positive denominator: the weighted hours are summed without rounding
// so that the final half-to-even rounding sees true halves.
struct TFraction {
    qint64 num = 0;
    qint64 den = 1;
    void Add(qint64 n, qint64 d) {
        num = num * d + n * den;
        den *= d;
        const qint64 g = std::gcd(num, den);
        if (g > 1) {
            num /= g;
            den /= g;
        }
    }
};

// n / d rounded to the nearest whole number, halves to the even neighbour (d > 0).
qint64 DivideHalfEven(qint64 n, qint64 d) {
    const bool negative = n < 0;
    const qint64 a = negative ? -n : n;
    qint64 q = a / d;
    const qint64 twice = 2 * (a % d);
    if (twice > d || (twice == d && (q & 1)))
        ++q;
    return negative ? -q : q;
}

// The part-time picture of one month over all its period rows, paid and unpaid.
struct TMonthHours {
    bool fullTime = false;  // some row is not part-time
    qint64 days = 0;        // days of the part-time rows
    qint64 reference = 0;   // the reference hours, 100 when they differ between rows
    qint64 hours = 0;       // the day-weighted weekly hours out of the reference
    QDate lastDay;          // the latest DTFRPAL of the part-time rows
};

TMonthHours MonthHours(TEmClientDataSet& rows, const TdmVorCalcolaTfr::TMonthStarts& starts, int year, int month) {
    TMonthHours result;
    const TEmField* minutesField = rows.FieldByName(QStringLiteral("ITFRPORE"));
    const TEmField* referenceField = rows.FieldByName(QStringLiteral("ITFRPSUORE"));
    const TEmField* daysField = rows.FieldByName(QStringLiteral("GIORNI"));
    const TEmField* toField = rows.FieldByName(QStringLiteral("DTFRPAL"));
    qint64 firstReference = 0;
    bool mixed = false;
    TFraction weighted;  // sum of days x (minutes / 60) / reference hours
    ForEachRow(rows, starts, year, month, [&](TEmClientDataSet&) {
        const qint64 minutes = minutesField->AsInteger();
        const qint64 reference = referenceField->AsInteger();
        if (reference <= 0 || minutes >= reference * 60) {
            result.fullTime = true;
            return;
        }
        const qint64 days = daysField->AsInteger();
        result.days += days;
        const QDate to = toField->AsDate();
        if (!EmDate::IsZeroDate(to) && (!result.lastDay.isValid() || to > result.lastDay))
            result.lastDay = to;
        if (firstReference == 0)
            firstReference = reference;
        else if (reference != firstReference)
            mixed = true;
        weighted.Add(days * minutes, 60 * reference);
    });
    if (result.days == 0)
        return result;
    result.reference = mixed ? 100 : firstReference;
    result.hours = DivideHalfEven(result.reference * weighted.num, weighted.den * result.days);
    return result;
}

void SetMark(TEmClientDataSet& detail, const QString& name) {
    detail.FieldByName(name)->SetAsString(QStringLiteral("X"));
}

// Days of unpaid absence: a number, or empty when there are none.
void SetDays(TEmClientDataSet& detail, const QString& name, int days) {
    TEmField* field = detail.FieldByName(name);
    if (days == 0)
        field->Clear();
    else
        field->SetAsInteger(days);
}

void SetCode(TEmClientDataSet& detail, const QString& name, const QString& code) {
    TEmField* field = detail.FieldByName(name);
    if (code.isEmpty())
        field->Clear();
    else
        field->SetAsString(code);
}

// The grid's field names, built once per process: the totals look up each of them for every
// month and year of every declaration, and building the text cost as much as the lookup.
struct TMonthSlotNames {
    QString stipendio, iis, altreInd, tredicesima, totale, ore, oreSu, ggAss, codAss, ggServ;
};
struct TYearSlotNames {
    QString anno, stipendio, iis, altreInd, tredicesima, totale, ggAss, codAss;
};

// Months 1..12 and the total column 13, of the first year or of the last ("B").
const TMonthSlotNames& MonthSlotNames(bool lastYear, int month) {
    static const std::vector<TMonthSlotNames> names = [] {
        std::vector<TMonthSlotNames> out;
        for (const QString& prefix : {QString(), QStringLiteral("B")}) {
            for (int m = 1; m <= 13; ++m) {
                const QString slot = prefix + QString::number(m);
                out.push_back({QStringLiteral("FTFRSTIPENDIO_") + slot, QStringLiteral("FTFRIIS_") + slot,
                               QStringLiteral("FTFRALINDENN_") + slot, QStringLiteral("FTFR13MA_") + slot,
                               QStringLiteral("FTFRTOTALE_") + slot, QStringLiteral("ITFRORE_") + slot,
                               QStringLiteral("ITFRORESU_") + slot, QStringLiteral("ITFRGGASS_") + slot,
                               QStringLiteral("STFRCODASS_") + slot, QStringLiteral("ITFRGGSERV_") + slot});
            }
        }
        return out;
    }();
    if (month < 1 || month > 13)
        throw EEmError(QStringLiteral("Mese %1 fuori dalla griglia del modello").arg(month));
    return names[size_t((lastYear ? 13 : 0) + month - 1)];
}

// The middle-year rows 1..kMiddleYearSlots.
const TYearSlotNames& YearSlotNames(int slot) {
    static const std::vector<TYearSlotNames> names = [] {
        std::vector<TYearSlotNames> out;
        for (int n = 1; n <= kMiddleYearSlots; ++n) {
            const QString s = QString::number(n);
            out.push_back({QStringLiteral("STFRANNO_") + s, QStringLiteral("FTFRSTIPA_") + s,
                           QStringLiteral("FTFRIISA_") + s, QStringLiteral("FTFRALINDENNA_") + s,
                           QStringLiteral("FTFR13MAA_") + s, QStringLiteral("FTFRTOTA_") + s,
                           QStringLiteral("ITFRGGASSA_") + s, QStringLiteral("STFRCODASSA_") + s});
        }
        return out;
    }();
    if (slot < 1 || slot > kMiddleYearSlots)
        throw EEmError(QStringLiteral("Anno %1 fuori dalla griglia del modello").arg(slot));
    return names[size_t(slot - 1)];
}

QString DateText(const QDate& date) {
    return EmDate::IsZeroDate(date) ? QString() : date.toString(QStringLiteral("dd/MM/yyyy"));
}

// Closes the cursors of one run, also when the run stops with an error.
struct TCursorsGuard {
    TEmClientDataSet& rows;
    TEmClientDataSet& unpaid;
    ~TCursorsGuard() {
        rows.Close();
        unpaid.Close();
    }
};

}  // namespace

void TdmVorCalcolaTfr::TMonthStarts::Build(TEmClientDataSet& rows) {
    years.clear();
    months.clear();
    if (!rows.Active())
        return;
    const TEmField* yearField = rows.FieldByName(QStringLiteral("ANNO"));
    const TEmField* monthField = rows.FieldByName(QStringLiteral("IMESID"));
    // The first row met of a key is the one a search in the cursor's order finds; a row without a
    // year or month never matches a number.
    for (rows.First(); !rows.Eof(); rows.Next()) {
        if (yearField->IsNull())
            continue;
        const qint64 year = yearField->AsInteger();
        years.try_emplace(year, rows.RecNo());
        if (!monthField->IsNull())
            months.try_emplace({year, monthField->AsInteger()}, rows.RecNo());
    }
}

int TdmVorCalcolaTfr::TMonthStarts::Find(qint64 year, int month) const {
    if (month > 0) {
        const auto it = months.find({year, month});
        return it == months.end() ? 0 : it->second;
    }
    const auto it = years.find(year);
    return it == years.end() ? 0 : it->second;
}

void TdmVorCalcolaTfr::FillFormTotals(TFillMode mode, const QDate& end, const QDate& start) {
    if (!m_detail)
        throw EEmError(QStringLiteral("Record di dettaglio della dichiarazione non impostato"));
    if (EmDate::IsZeroDate(start) || EmDate::IsZeroDate(end) || start > end)
        throw EEmError(QStringLiteral("Periodo utile non valido per i totali del modello: dal %1 al %2")
                           .arg(DateText(start), DateText(end)));
    if (!cdsPeriodiTFR.Active())
        throw EEmError(QStringLiteral("Periodi della dichiarazione non disponibili per i totali del modello"));
    if (mode == TFillMode::Computation && !cdsAss.Active())
        throw EEmError(QStringLiteral("Assenze del calcolo non disponibili per i totali del modello"));

    TCursorsGuard guard{m_totalsRows, m_totalsUnpaid};
    const QString order = QStringLiteral("ANNO;IMESID;DTFRPDAL");
    m_totalsRows.CloneCursor(cdsPeriodiTFR);
    m_totalsRows.SetFiltered(false);
    m_totalsRows.SetIndexFieldNames(order);
    if (mode == TFillMode::Computation) {
        m_totalsUnpaid.CloneCursor(cdsAss);
        m_totalsUnpaid.SetIndexFieldNames(order);
        m_totalsUnpaid.SetFilter(QStringLiteral("STFRPRETRIBUITO='N'"));
        m_totalsUnpaid.SetFiltered(true);
    }
    m_totalsRowsStarts.Build(m_totalsRows);
    m_totalsUnpaidStarts.Build(m_totalsUnpaid);

    TEmClientDataSet& detail = *m_detail;
    const int firstYear = start.year();
    const int lastYear = end.year();
    for (int year = firstYear; year <= lastYear; ++year) {
        if (year == firstYear) {
            detail.FieldByName(QStringLiteral("STFRANNO"))->SetAsString(QString::number(year));
            FillMonthColumns(mode, false, start.month(), year == lastYear ? end.month() : 12, year);
        } else if (year == lastYear) {
            detail.FieldByName(QStringLiteral("STFRANNO_B"))->SetAsString(QString::number(year));
            FillMonthColumns(mode, true, 1, end.month(), year);
        } else {
            FillYearColumns(mode, year - firstYear, year);
        }
    }
}

void TdmVorCalcolaTfr::FillMonthColumns(TFillMode mode, bool lastYear, int firstMonth, int lastMonth, int year) {
    TEmClientDataSet& detail = *m_detail;
    TPaySums totals;
    for (int month = firstMonth; month <= lastMonth; ++month) {
        const TMonthSlotNames& names = MonthSlotNames(lastYear, month);
        const TPaySums sums = SumPay(m_totalsRows, m_totalsRowsStarts, year, month);
        detail.FieldByName(names.stipendio)->SetAsAmount(sums.stipendio);
        detail.FieldByName(names.iis)->SetAsAmount(sums.iis);
        detail.FieldByName(names.altreInd)->SetAsAmount(sums.altreInd);
        detail.FieldByName(names.tredicesima)->SetAsAmount(sums.tredicesima);
        detail.FieldByName(names.totale)->SetAsAmount(sums.Total());
        totals.stipendio += sums.stipendio;
        totals.iis += sums.iis;
        totals.altreInd += sums.altreInd;
        totals.tredicesima += sums.tredicesima;

        int partTimeDays = 0;
        if (FillMonthHours(lastYear, year, month, partTimeDays))
            SetMark(detail, QStringLiteral("LTFRINTERO"));
        if (partTimeDays != 0)
            SetMark(detail, QStringLiteral("LTFRPARTTIME"));

        if (mode == TFillMode::Computation) {
            QString code;
            const int days = CountUnpaidAbsence(year, month, code);
            SetDays(detail, names.ggAss, days);
            SetCode(detail, names.codAss, code);
        }
        if (partTimeDays != 0)
            detail.FieldByName(names.ggServ)->SetAsInteger(partTimeDays);
    }
    const TMonthSlotNames& total = MonthSlotNames(lastYear, 13);
    detail.FieldByName(total.stipendio)->SetAsAmount(totals.stipendio);
    detail.FieldByName(total.iis)->SetAsAmount(totals.iis);
    detail.FieldByName(total.altreInd)->SetAsAmount(totals.altreInd);
    detail.FieldByName(total.tredicesima)->SetAsAmount(totals.tredicesima);
    detail.FieldByName(total.totale)->SetAsAmount(totals.Total());
}

bool TdmVorCalcolaTfr::FillMonthHours(bool lastYear, int year, int month, int& partTimeDays) {
    const TMonthHours hours = MonthHours(m_totalsRows, m_totalsRowsStarts, year, month);
    partTimeDays = 0;
    if (hours.days == 0)
        return hours.fullTime;
    const TMonthSlotNames& names = MonthSlotNames(lastYear, month);
    m_detail->FieldByName(names.ore)->SetAsInteger(hours.hours);
    m_detail->FieldByName(names.oreSu)->SetAsInteger(hours.reference);
    partTimeDays = TPesCalcola::WholeMonthDays(static_cast<int>(hours.days),
                                               TPesDate::FirstDayOfMonth(year, month),
                                               hours.lastDay.isValid() ? hours.lastDay : EmDate::ZeroDate());
    return hours.fullTime;
}

void TdmVorCalcolaTfr::FillYearColumns(TFillMode mode, int slot, int year) {
    TEmClientDataSet& detail = *m_detail;

    // The marks, for every year of the period (see the top of the file).
    for (int month = 1; month <= 12; ++month) {
        const TMonthHours hours = MonthHours(m_totalsRows, m_totalsRowsStarts, year, month);
        if (hours.fullTime)
            SetMark(detail, QStringLiteral("LTFRINTERO"));
        if (hours.days != 0)
            SetMark(detail, QStringLiteral("LTFRPARTTIME"));
    }

    if (slot > kMiddleYearSlots) {
        if (!m_yearLimitShown) {
            EmMessageBox(Employee() + QStringLiteral(". ") + QStringLiteral("\r\n") +
                             QStringLiteral("Il periodo utile al TFR ha superato il numero massimo di anni "
                                            "per la stampa. E' comunque possibile produrre il file telematico."),
                         mbIconWarning);
            m_yearLimitShown = true;
        }
        if (mode == TFillMode::Computation) {
            QString code;
            for (int month = 1; month <= 12; ++month)
                CountUnpaidAbsence(year, month, code);
        }
        return;
    }

    const TYearSlotNames& names = YearSlotNames(slot);
    const TPaySums sums = SumPay(m_totalsRows, m_totalsRowsStarts, year, 0);
    detail.FieldByName(names.anno)->SetAsString(QString::number(year));
    detail.FieldByName(names.stipendio)->SetAsAmount(sums.stipendio);
    detail.FieldByName(names.iis)->SetAsAmount(sums.iis);
    detail.FieldByName(names.altreInd)->SetAsAmount(sums.altreInd);
    detail.FieldByName(names.tredicesima)->SetAsAmount(sums.tredicesima);
    detail.FieldByName(names.totale)->SetAsAmount(sums.Total());
    if (mode == TFillMode::Computation) {
        int days = 0;
        QString yearCode;
        for (int month = 1; month <= 12; ++month) {
            QString code;
            days += CountUnpaidAbsence(year, month, code);
            if (yearCode.isEmpty())
                yearCode = code;
        }
        SetDays(detail, names.ggAss, days);
        SetCode(detail, names.codAss, yearCode);
    }
}

int TdmVorCalcolaTfr::CountUnpaidAbsence(int year, int month, QString& code) {
    code.clear();
    int days = 0;
    bool first = true;
    const TEmField* codeField = m_totalsUnpaid.FieldByName(QStringLiteral("STFRPCODASS"));
    const TEmField* daysField = m_totalsUnpaid.FieldByName(QStringLiteral("GIORNI"));
    ForEachRow(m_totalsUnpaid, m_totalsUnpaidStarts, year, month, [&](TEmClientDataSet& rows) {
        if (first) {
            code = codeField->AsString();
            first = false;
        }
        AddAbsenceInterval(rows);
        days += static_cast<int>(daysField->AsInteger());
    });
    return days;
}

void TdmVorCalcolaTfr::AddAbsenceInterval(const TEmClientDataSet& row) {
    if (m_absenceIntervals > kAbsenceIntervals)
        return;
    TEmClientDataSet& detail = *m_detail;
    const QString code = row.FieldByName(QStringLiteral("STFRPCODASS"))->AsString();
    const QDate from = row.FieldByName(QStringLiteral("DTFRPDAL"))->AsDate();
    const QDate to = row.FieldByName(QStringLiteral("DTFRPAL"))->AsDate();
    if (m_absenceIntervals > 0) {
        const QString n = QString::number(m_absenceIntervals);
        TEmField* until = detail.FieldByName(QStringLiteral("DTFRASSAL") + n);
        if (detail.FieldByName(QStringLiteral("STFRCODASS_A_") + n)->AsString() == code &&
            from == until->AsDate().addDays(1)) {
            until->SetAsDate(to);
            return;
        }
    }
    ++m_absenceIntervals;
    if (m_absenceIntervals > kAbsenceIntervals)
        return;
    const QString n = QString::number(m_absenceIntervals);
    detail.FieldByName(QStringLiteral("DTFRASSDAL") + n)->SetAsDate(from);
    detail.FieldByName(QStringLiteral("DTFRASSAL") + n)->SetAsDate(to);
    detail.FieldByName(QStringLiteral("STFRCODASS_A_") + n)->SetAsString(code);
}
