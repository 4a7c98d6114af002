// The month walk: the useful period and the period rows of a computation.
//
// The walk goes back month by month from the last day the source rows cover (or the day before
// the TFR passes to a supplementary pension fund) while each month's service links to the month
// after it and makes the month count. Each accepted month becomes period rows (one per start day)
// with qualification rows for further qualifications held on the same days; unpaid absence days
// are recorded on the paid rows around them, a month of exactly its calendar length is brought to
// 30 days, and every paid row gets its contract pay.
#include "VorMCalcolaTfr.h"

#include "DazUUtil.h"
#include "DateHelpers.h"
#include "EmExceptions.h"
#include "EmParamManager.h"
#include "PesCAnno.h"
#include "PesUCalcoli.h"
#include "VorMCalcolaTfrFields.h"
#include "dazMFpcCalcola.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

using VelmoraCalc::TFieldCache;

const QString kPeriodTable = QStringLiteral("TTFRP_PERIODI");
const QString kQualificationTable = QStringLiteral("TTFRQ_QUALPER");

// The month views of the walk are key filters on ANNO and IMESID, the same rows as the text
// "ANNO=<y> AND IMESID=<m>": the walk moves to another month hundreds of times, and a text would
// be compiled again at every move. The data set's key filter tells which month a view shows.
const QString kMonthKeyFields = QStringLiteral("ANNO;IMESID");

bool ShowsMonthView(const TEmClientDataSet& dataSet) {
    return dataSet.FilterKeyFields() == kMonthKeyFields;
}

// Drops a month view, leaving the data set filtered (or not) by its text alone.
void DropMonthView(TEmClientDataSet& dataSet) {
    if (ShowsMonthView(dataSet))
        dataSet.SetFilterKey(QString(), {});
}

// Sets a text filter, activates it and goes to the first row of the view. A view already on
// that filter is kept as it is (posted rows leave or enter it by themselves), which spares
// compiling the text and scanning every row again.
void ApplyFilter(TEmClientDataSet& dataSet, const QString& filter) {
    DropMonthView(dataSet);
    if (!dataSet.Filtered() || dataSet.Filter() != filter) {
        dataSet.SetFilter(filter);
        dataSet.SetFiltered(true);
    }
    dataSet.First();
}

// Filters to the rows of one month (ANNO=year AND IMESID=month; a row without a year or month
// never matches) and goes to the first row; a view already on that month is kept as it is.
void ApplyMonthFilter(TEmClientDataSet& dataSet, int year, int month) {
    if (dataSet.Filtered() && dataSet.Filter().isEmpty() && ShowsMonthView(dataSet)) {
        const QVariantList shown = dataSet.FilterKeyValues();
        if (shown.size() == 2 && shown[0].toInt() == year && shown[1].toInt() == month) {
            dataSet.First();
            return;
        }
    }
    if (!dataSet.Filter().isEmpty())
        dataSet.SetFilter(QString());
    dataSet.SetFilterKey(kMonthKeyFields, {year, month});
    dataSet.SetFiltered(true);
    dataSet.First();
}

// The walk's source rows are ordered by month first (index BY_MONTH), so the rows of a month
// are one run of the index: found by binary search instead of a filter over every row.
const QString kSourceIndex = QStringLiteral("BY_MONTH");

// Goes to the first source row of the month; false when the month has none.
bool FirstOfMonth(TEmClientDataSet& source, const TdmVorCalcolaTfr::TMonthStarts& starts, int year, int month) {
    const int first = starts.Find(year, month);
    if (first == 0)
        return false;
    source.SetRecNo(first);
    return true;
}

// Goes to the next source row; false once the month's rows are over.
bool NextOfMonth(TEmClientDataSet& source, int year, int month) {
    source.Next();
    if (source.Eof())
        return false;
    const TEmField& rowYear = *source.FieldByName(QStringLiteral("ANNO"));
    const TEmField& rowMonth = *source.FieldByName(QStringLiteral("IMESID"));
    return !rowYear.IsNull() && !rowMonth.IsNull() && rowYear.AsInteger() == year && rowMonth.AsInteger() == month;
}

void RemoveFilter(TEmClientDataSet& dataSet) {
    DropMonthView(dataSet);
    dataSet.SetFiltered(false);
    dataSet.SetFilter(QString());
}

QString MonthFilter(int year, int month) {
    return QStringLiteral("ANNO=%1 AND IMESID=%2").arg(year).arg(month);
}

QString PaidMonthFilter(QChar paid, int year, int month) {
    return QStringLiteral("STFRPRETRIBUITO='%1' AND ANNO=%2 AND IMESID=%3").arg(paid).arg(year).arg(month);
}

// "FIELD=value", or "FIELD IS NULL" for a field without a value (a NULL never equals a number).
QString IntegerCondition(const TEmField& field) {
    return field.IsNull() ? QStringLiteral("%1 IS NULL").arg(field.FieldName())
                          : QStringLiteral("%1=%2").arg(field.FieldName()).arg(field.AsInteger());
}

TEmField& F(const TEmClientDataSet& dataSet, const char* name) {
    return *dataSet.FieldByName(QLatin1String(name));
}

QDate DateOf(const TEmClientDataSet& dataSet, const char* name) {
    return F(dataSet, name).AsDate();
}

// A source row's absence code read as a whole number: 0 when empty or not a number.
int AbsenceCodeNumber(const TEmClientDataSet& source) {
    bool ok = false;
    const int number = F(source, "COD_ASSENZA").AsString().trimmed().toInt(&ok);
    return ok ? number : 0;
}

bool IsPaid(const TEmClientDataSet& rows) {
    return F(rows, "STFRPRETRIBUITO").AsString() == QLatin1String("S");
}

enum PeriodField { pDal, pAl, pAnno, pMese, pGiorni, pQualifica, pOre, pOreRpd, pOreCia, pSuOre, pAssPres, pRetribuito,
                   pPercentuale, pCodAss, kPeriodFields };
enum SourceField { sDal, sAl, sAnno, sMese, sQualifica, sOre, sOreRpd, sOreCia, sOrePreviste, sCodAssenza,
                   sPercentuale, kSourceFields };

// Fills the period row being edited or inserted from source row `source`.
void FillPeriodRow(TEmClientDataSet& rows, const TEmClientDataSet& source) {
    static thread_local TFieldCache<kPeriodFields> r({"DTFRPDAL", "DTFRPAL", "ANNO", "IMESID", "GIORNI", "IQARID",
                                                      "ITFRPORE", "ITFRPORERPD", "ITFRPORECIA", "ITFRPSUORE",
                                                      "STFRPASSPRES", "STFRPRETRIBUITO", "FTFRPPERCSTIPENDIO",
                                                      "STFRPCODASS"});
    static thread_local TFieldCache<kSourceFields> src({"DAL", "AL", "ANNO", "IMESID", "IQARID", "IVAPEORESERVIZIO",
                                                        "ORE_RPD", "ORE_CIA", "IVAPEOREPREVISTE", "COD_ASSENZA",
                                                        "PERCENTUALE"});
    r.Bind(rows);
    src.Bind(source);
    const QDate from = src[sDal].AsDate();
    const QDate to = src[sAl].AsDate();
    r[pDal].SetValue(src[sDal].Value());
    r[pAl].SetValue(src[sAl].Value());
    r[pAnno].SetValue(src[sAnno].Value());
    r[pMese].SetValue(src[sMese].Value());
    r[pGiorni].SetAsInteger(from.daysTo(to) + 1);
    r[pQualifica].SetValue(src[sQualifica].Value());
    r[pOre].SetValue(src[sOre].Value());
    r[pOreRpd].SetValue(src[sOreRpd].Value());
    r[pOreCia].SetValue(src[sOreCia].Value());
    r[pSuOre].SetValue(src[sOrePreviste].Value());
    const QString code = src[sCodAssenza].AsString();
    // A row may be filled again from another source row: values of the kind it had before go.
    if (code.trimmed().isEmpty()) {
        r[pAssPres].SetAsString(QStringLiteral("P"));
        r[pRetribuito].SetAsString(QStringLiteral("S"));
        r[pPercentuale].Clear();
        r[pCodAss].Clear();
        return;
    }
    const Amount percent = src[sPercentuale].AsAmount();
    r[pPercentuale].SetAsAmount(percent);
    r[pAssPres].SetAsString(QStringLiteral("A"));
    if (percent.IsZero()) {
        r[pRetribuito].SetAsString(QStringLiteral("N"));
        r[pCodAss].SetAsString(code);
    } else {
        r[pRetribuito].SetAsString(QStringLiteral("S"));
        r[pCodAss].Clear();
    }
}

// The hours of a qualification row: IQARID, weekly minutes, RPD and CIA minutes, full-time hours.
struct QualificationHours {
    QVariant qualification, minutes, rpdMinutes, ciaMinutes, fullHours;
};

QualificationHours HoursOfSource(const TEmClientDataSet& source) {
    return {F(source, "IQARID").Value(), F(source, "IVAPEORESERVIZIO").Value(), F(source, "ORE_RPD").Value(),
            F(source, "ORE_CIA").Value(), F(source, "IVAPEOREPREVISTE").Value()};
}

QualificationHours HoursOfPeriodRow(const TEmClientDataSet& rows) {
    return {F(rows, "IQARID").Value(), F(rows, "ITFRPORE").Value(), F(rows, "ITFRPORERPD").Value(),
            F(rows, "ITFRPORECIA").Value(), F(rows, "ITFRPSUORE").Value()};
}

// Adds `days` to ASSENZE of the current period row (empty counts as 0).
void AddAbsenceDays(TEmClientDataSet& rows, qint64 days) {
    rows.Edit();
    TEmField& absences = F(rows, "ASSENZE");
    absences.SetAsInteger(absences.AsInteger() + days);
    rows.Post();
}

// A source row reduced to the dates the chain looks at.
struct Stretch {
    QDate from, to;
};

}  // namespace

qint64 TdmVorCalcolaTfr::DrawKey(TKeyBlock& block, const QString& table) {
    if (block.next >= block.end) {
        const int count = std::max(m_keyBlockSize, 1);
        block.next = TDazUtil::ReserveIds(qquAppoggio, table, count);
        block.end = block.next + count;
    }
    return block.next++;
}

void TdmVorCalcolaTfr::BuildUsefulPeriod(TEmClientDataSet& periods, TEmClientDataSet& relationship) {
    m_absenceIntervals = 0;
    m_acceptedMonths = 0;
    xqcTFR.Close();

    // Reserved keys live as long as this walk, however it ends.
    struct DropKeys {
        TdmVorCalcolaTfr& module;
        void Drop() {
            module.m_periodKeys = {};
            module.m_qualificationKeys = {};
            module.m_keyBlockSize = 0;
        }
        ~DropKeys() { Drop(); }
    } dropKeys{*this};
    dropKeys.Drop();

    // The walk works on a copy: the pension-fund cut shortens rows, the caller's stay as given.
    TEmClientDataSet source;
    if (periods.Active()) {
        source.OpenOnPacket(periods.ToPacket());
        source.SetReadOnly(false);
    }

    bool anyRow = false;
    QDate start, end;
    if (source.Active()) {
        for (source.First(); !source.Eof(); source.Next()) {
            const QDate from = DateOf(source, "DAL");
            const QDate to = DateOf(source, "AL");
            if (!anyRow || from < start)
                start = from;
            if (!anyRow || to > end)
                end = to;
            anyRow = true;
        }
    }
    if (!anyRow) {
        ResetPeriodRows();
        return;
    }
    m_keyBlockSize = source.RecordCount();

    // Pension-fund cut: from the fund's start the TFR is the fund's, so the walk ends the day before.
    m_fundDate = EmDate::ZeroDate();
    if (TdmDazFpcCalcola::OpenMembership(qquAppoggio, PaymentRecordId())) {
        const bool inFundAtStart = TdmDazFpcCalcola::InPensionFundAt(&qquAppoggio, start);
        const QDate fundStart = TdmDazFpcCalcola::FundStartDate(&qquAppoggio);
        const bool startsWithin = !EmDate::IsZeroDate(fundStart) && fundStart >= start && fundStart <= end;
        if (inFundAtStart || startsWithin) {
            m_fundDate = fundStart;
            m_fundRelationshipStart = DateOf(qquAppoggio, "DAFPINIZIORAPP");
            m_fundDescription = F(qquAppoggio, "SFPCDESC").AsString();
            end = fundStart.addDays(-1);
        }
        qquAppoggio.Close();
        if (inFundAtStart) {
            ResetPeriodRows();
            return;
        }
    } else {
        qquAppoggio.Close();
    }

    if (!EmDate::IsZeroDate(m_fundDate)) {
        // Rows of the month of End reaching past it end on End; a row that starts after End lies
        // wholly in the fund's time and is dropped (kept, it would break the month's chain).
        ApplyMonthFilter(source, end.year(), end.month());
        while (!source.Eof()) {
            if (DateOf(source, "DAL") > end) {
                source.Delete();
                continue;
            }
            if (DateOf(source, "AL") > end) {
                source.Edit();
                F(source, "AL").SetAsDate(end);
                source.Post();
            }
            source.Next();
        }
    }

    ResetPeriodRows();

    // Source rows by month and, within a month, by end day; among rows ending the same day the
    // earliest start comes last, so that the chain, read from the end, meets the longest stretch
    // first.
    RemoveFilter(source);
    source.AddIndex({kSourceIndex, QStringLiteral("ANNO;IMESID;AL;DAL"), QStringLiteral("DAL"), QString()});
    source.SetIndexName(kSourceIndex);
    // The walk goes to a month's rows twice for each of hundreds of months; the source stays as it is.
    m_sourceMonthStart.Build(source);

    QDate cursor = end.addDays(1);
    const int endMonth = end.year() * 12 + end.month() - 1;
    const int startMonth = start.year() * 12 + start.month() - 1;
    for (int index = endMonth; index >= startMonth; --index) {
        const int year = index / 12;
        const int month = index % 12 + 1;
        ApplyMonthFilter(cdsPeriodiTFR, year, month);

        std::vector<Stretch> stretches;
        for (bool more = FirstOfMonth(source, m_sourceMonthStart, year, month); more; more = NextOfMonth(source, year, month))
            stretches.push_back({DateOf(source, "DAL"), DateOf(source, "AL")});

        // Chain the month from its latest row back: a row ending the day before the cursor links.
        QDate chainEnd, chainStart;
        for (auto it = stretches.rbegin(); it != stretches.rend(); ++it) {
            if (it->to != cursor.addDays(-1))
                continue;
            if (chainEnd.isNull())
                chainEnd = it->to;
            cursor = it->from;
            chainStart = it->from;
        }

        if (!chainEnd.isNull() && TPesCalcola::MonthCounts(chainStart, chainEnd)) {
            // The month's first row: the earliest end, and among rows ending then the earliest start.
            const Stretch& first = *std::min_element(stretches.begin(), stretches.end(),
                                                     [](const Stretch& a, const Stretch& b) {
                                                         return a.to != b.to ? a.to < b.to : a.from < b.from;
                                                     });
            if (!xqcTFR.Active()) {
                xqcTFR.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(-1);
                xqcTFR.Open();
                xqcTFR.Append();
                F(xqcTFR, "ITFRID").SetAsInteger(TDazUtil::NextId(qquAppoggio, QStringLiteral("TTFR_DIC")));
                F(xqcTFR, "IANAID").SetValue(Param(QStringLiteral("IANAID")).Value());
                F(xqcTFR, "DTFRDAL").SetValue(F(relationship, "INIZIO").Value());
                F(xqcTFR, "DTFRAL").SetValue(F(relationship, "FINE").Value());
                F(xqcTFR, "ITFR1_2").SetValue(Param(QStringLiteral("TFR1_2")).Value());
                F(xqcTFR, "DTFRUTILEAL").SetAsDate(stretches.back().to);
                QString origin = QStringLiteral("I");
                if (Param(QStringLiteral("PERSONALE")).AsBoolean())
                    origin = QStringLiteral("P");
                else if (Param(QStringLiteral("COMPENSI")).AsBoolean())
                    origin = QStringLiteral("C");
                F(xqcTFR, "STFRORIGINE").SetAsString(origin);
            }
            F(xqcTFR, "DTFRUTILEDAL").SetAsDate(first.from);
            ProcessMonth(source, year, month, cursor);
            ++m_acceptedMonths;
        } else if (index == endMonth) {
            // A last month of too few days is left out; the cursor keeps its move so that the
            // month before must still reach it.
            continue;
        } else {
            break;
        }
    }

    RemoveFilter(cdsPeriodiTFR);
    cdsPeriodiTFR.First();
    // The copy of every period row, filtered to the unpaid absences the form's absence columns read.
    if (xqcTFR.Active()) {
        cdsAss.Close();
        cdsAss.OpenOnPacket(cdsPeriodiTFR.ToPacket());
        ApplyFilter(cdsAss, QStringLiteral("STFRPRETRIBUITO='N'"));
    }
}

qint64 TdmVorCalcolaTfr::PaymentRecordId() {
    if (m_personal && m_personal->Active()) {
        const TEmField* record = m_personal->FindField(QStringLiteral("IACOMID"));
        if (record && record->AsInteger() > 0)
            return record->AsInteger();
    }
    QString fiscalCode;
    if (m_personal && m_personal->Active()) {
        if (const TEmField* code = m_personal->FindField(QStringLiteral("SANACODFISCALE")))
            fiscalCode = code->AsString();
    }
    if (fiscalCode.isEmpty())
        fiscalCode = Param(QStringLiteral("SANACODFISCALE")).AsString();
    const qint64 record =
        TDazUtil::StaffRecordByFiscalCode(qquAppoggio, fiscalCode, CurrentFinancialYear().Id());
    qquAppoggio.Close();
    return record;
}

void TdmVorCalcolaTfr::ProcessMonth(TEmClientDataSet& source, int year, int month, const QDate& cursor) {
    // The month's chain starts at the cursor: rows before it are not part of the useful period.
    ApplyMonthFilter(cdsPeriodiTFR, year, month);
    for (bool more = FirstOfMonth(source, m_sourceMonthStart, year, month); more; more = NextOfMonth(source, year, month)) {
        if (DateOf(source, "DAL") >= cursor)
            AddPeriodRow(source);
    }

    cdsAss.Close();
    cdsPeriodiTFR.MergeChangeLog();
    m_monthSavePoint = cdsPeriodiTFR.SavePoint();

    // The copy is taken only for a month with unpaid absences (copying every month costs more
    // than the rest of the walk); BuildUsefulPeriod leaves a full copy at the end.
    bool unpaid = false;
    for (cdsPeriodiTFR.First(); !cdsPeriodiTFR.Eof() && !unpaid; cdsPeriodiTFR.Next())
        unpaid = !IsPaid(cdsPeriodiTFR);
    if (unpaid) {
        cdsAss.OpenOnPacket(cdsPeriodiTFR.ToPacket());
        ApplyFilter(cdsAss, PaidMonthFilter(QLatin1Char('N'), year, month));
        for (; !cdsAss.Eof(); cdsAss.Next())
            AttributeUnpaidAbsence();
    }

    ApplyMonthFilter(cdsPeriodiTFR, year, month);
    NormaliseMonthDays(year, month,
                       static_cast<int>(TPesCalcola::SumIntegerField(cdsPeriodiTFR, QStringLiteral("GIORNI"))));

    ApplyMonthFilter(cdsPeriodiTFR, year, month);
    const int monthTotal = static_cast<int>(TPesCalcola::SumIntegerField(cdsPeriodiTFR, QStringLiteral("GIORNI")));

    // The paid rows of the month get their pay.
    for (; !cdsPeriodiTFR.Eof(); cdsPeriodiTFR.Next()) {
        if (!IsPaid(cdsPeriodiTFR))
            continue;
        cdsPeriodiTFR.Edit();
        try {
            ComputePeriodAmounts(monthTotal);
        } catch (...) {
            cdsPeriodiTFR.Cancel();
            throw;
        }
        cdsPeriodiTFR.Post();
    }
}

void TdmVorCalcolaTfr::AddPeriodRow(const TEmClientDataSet& source) {
    if (!cdsPeriodiTFR.Locate(QStringLiteral("DTFRPDAL"), F(source, "DAL").Value())) {
        cdsPeriodiTFR.Append();
        F(cdsPeriodiTFR, "ITFRPID").SetAsInteger(DrawKey(m_periodKeys, kPeriodTable));
        F(cdsPeriodiTFR, "ITFRID").SetValue(F(xqcTFR, "ITFRID").Value());
        FillPeriodRow(cdsPeriodiTFR, source);
        cdsPeriodiTFR.Post();
        return;
    }
    // An absence starting on a day that already has a row adds nothing to it.
    if (AbsenceCodeNumber(source) >= 1)
        return;

    // Two rows start the same day: the period row keeps the main qualification when one of them
    // has it (otherwise the row met last), the other becomes a qualification row.
    const QVariant periodId = F(cdsPeriodiTFR, "ITFRPID").Value();
    const bool holdsMain =
        !F(cdsPeriodiTFR, "IQARID").IsNull() &&
        F(cdsPeriodiTFR, "IQARID").AsInteger() == Param(QStringLiteral("IQARID_PRINC")).AsInteger();
    const QualificationHours other = holdsMain ? HoursOfSource(source) : HoursOfPeriodRow(cdsPeriodiTFR);

    cdsAltreQual.Append();
    F(cdsAltreQual, "ITFRQID").SetAsInteger(DrawKey(m_qualificationKeys, kQualificationTable));
    F(cdsAltreQual, "ITFRPID").SetValue(periodId);
    F(cdsAltreQual, "IQARID").SetValue(other.qualification);
    F(cdsAltreQual, "ITFRQORE").SetValue(other.minutes);
    F(cdsAltreQual, "ITFRQORERPD").SetValue(other.rpdMinutes);
    F(cdsAltreQual, "ITFRQORECIA").SetValue(other.ciaMinutes);
    F(cdsAltreQual, "ITFRQSUORE").SetValue(other.fullHours);
    cdsAltreQual.Post();

    if (!holdsMain) {
        cdsPeriodiTFR.Edit();
        FillPeriodRow(cdsPeriodiTFR, source);
        cdsPeriodiTFR.Post();
    }
}

void TdmVorCalcolaTfr::AttributeUnpaidAbsence() {
    const int year = static_cast<int>(F(cdsAss, "ANNO").AsInteger());
    const int month = static_cast<int>(F(cdsAss, "IMESID").AsInteger());
    const QDate from = DateOf(cdsAss, "DTFRPDAL");
    const QDate to = DateOf(cdsAss, "DTFRPAL");
    const qint64 days = F(cdsAss, "GIORNI").AsInteger();
    const QString dal = QStringLiteral("DTFRPDAL");
    const QString al = QStringLiteral("DTFRPAL");

    // Rows of the same qualification and hours that touch the absence, directly or through other
    // such rows (paid or not), each get its days.
    ApplyFilter(cdsPeriodiTFR, QStringLiteral("%1 AND %2 AND %3 AND %4")
                                   .arg(MonthFilter(year, month), IntegerCondition(F(cdsAss, "IQARID")),
                                        IntegerCondition(F(cdsAss, "ITFRPORE")),
                                        IntegerCondition(F(cdsAss, "ITFRPSUORE"))));
    bool added = false;
    // Each step must move strictly away from the absence: rows with odd dates cannot make it loop.
    for (QDate day = from; cdsPeriodiTFR.Locate(al, day.addDays(-1));) {
        if (IsPaid(cdsPeriodiTFR)) {
            AddAbsenceDays(cdsPeriodiTFR, days);
            added = true;
        }
        const QDate next = DateOf(cdsPeriodiTFR, "DTFRPDAL");
        if (next >= day)
            break;
        day = next;
    }
    for (QDate day = to; cdsPeriodiTFR.Locate(dal, day.addDays(1));) {
        if (IsPaid(cdsPeriodiTFR)) {
            AddAbsenceDays(cdsPeriodiTFR, days);
            added = true;
        }
        const QDate next = DateOf(cdsPeriodiTFR, "DTFRPAL");
        if (next <= day)
            break;
        day = next;
    }
    if (added)
        return;

    // No row of the same kind around it: the paid row just before, else the one just after.
    ApplyMonthFilter(cdsPeriodiTFR, year, month);
    if (cdsPeriodiTFR.Locate(al, from.addDays(-1)) && IsPaid(cdsPeriodiTFR)) {
        AddAbsenceDays(cdsPeriodiTFR, days);
        return;
    }
    if (cdsPeriodiTFR.Locate(dal, to.addDays(1)) && IsPaid(cdsPeriodiTFR))
        AddAbsenceDays(cdsPeriodiTFR, days);
}

void TdmVorCalcolaTfr::NormaliseMonthDays(int year, int month, int monthTotal) {
    const int calendarDays = TPesDate::LastDayOfMonth(year, month).day();
    if (monthTotal == 30 || monthTotal != calendarDays)
        return;
    const int delta = 30 - monthTotal;
    ApplyMonthFilter(cdsPeriodiTFR, year, month);
    const int monthRows = cdsPeriodiTFR.RecordCount();

    // A day less goes to the row with the fewest weekly minutes, a day more to the one with the
    // most: service rows first, paid absences when no service row can take it. Rows of equal
    // minutes keep their order.
    struct Candidate {
        TEmBookmark row;
        qint64 minutes, days;
        bool service;
    };
    std::vector<Candidate> candidates;
    for (cdsPeriodiTFR.First(); !cdsPeriodiTFR.Eof(); cdsPeriodiTFR.Next()) {
        if (IsPaid(cdsPeriodiTFR))
            candidates.push_back({cdsPeriodiTFR.GetBookmark(), F(cdsPeriodiTFR, "ITFRPORE").AsInteger(),
                                  F(cdsPeriodiTFR, "GIORNI").AsInteger(),
                                  F(cdsPeriodiTFR, "STFRPASSPRES").AsString() == QLatin1String("P")});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.minutes < b.minutes; });
    if (delta > 0)
        std::reverse(candidates.begin(), candidates.end());
    for (const bool service : {true, false}) {
        const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
            return c.service == service && c.days + delta > 0;
        });
        if (found != candidates.end()) {
            cdsPeriodiTFR.GotoBookmark(found->row);
            cdsPeriodiTFR.Edit();
            F(cdsPeriodiTFR, "GIORNI").SetAsInteger(found->days + delta);
            cdsPeriodiTFR.Post();
            break;
        }
    }
    cdsPeriodiTFR.First();

    const TMonthDaysDialog& daysDialog = MonthDaysDialog ? MonthDaysDialog : InstalledMonthDaysDialog();
    if (monthRows <= 1 || !daysDialog)
        return;
    const QString caption = QStringLiteral("Giorni nel mese per %1 - %2").arg(delta).arg(Employee());
    if (daysDialog(cdsPeriodiTFR, delta, caption)) {
        cdsPeriodiTFR.CheckBrowseMode();
    } else {
        // Cancelled: the month's rows go back to how they were built, before the attribution.
        cdsPeriodiTFR.SetSavePoint(m_monthSavePoint);
    }
    ApplyMonthFilter(cdsPeriodiTFR, year, month);
}
