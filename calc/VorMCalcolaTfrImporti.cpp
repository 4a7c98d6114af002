// Contract pay of the period rows: the monthly base salary, IIS, RPD and CIA of a row, taken from
// the CCNL tables of its month and seniority, scaled to its days and weekly hours.
//
// Amounts are exact fixed-point values: every product or quotient is computed exactly
// (Amount::MulDiv) and kept at four decimals with ties to even; cents come only from RoundHalfUp.
//
// The contract amounts (cdsCCNL) come from QRY_TTFR_IMPORTI for the table and version TDazCCNL
// finds for the month. With a forced table the version id is 0, and the statement then returns
// the amounts of the table's latest version (the one starting last; for a table without versions,
// its amounts without version): forcing a table means computing every month on its final rates.
#include "VorMCalcolaTfr.h"

#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmSQLQuery.h"
#include "PesUCalcoli.h"
#include "PesUExceptions.h"
#include "PesUUtil.h"
#include "VorMCalcolaTfrFields.h"
#include "dazMCalcola.h"

namespace {

// Pay component codes of the contract tables.
constexpr int kBaseSalary = 10001;  // yearly
constexpr int kIis = 10002;         // yearly
constexpr int kCia = 10016;         // monthly
constexpr int kRpd = 10018;         // monthly
constexpr int kIvc = 10049;         // vacancy allowance, percentage
constexpr int kIvc118 = 10071;      // vacancy allowance 118, percentage

// A biennial increment is 2.5 per cent of the seniority-0 amount.
const Amount kBiennialPercent = Amount::FromRaw(25000);

bool IsYearly(int code) {
    return code == kBaseSalary || code == kIis;
}

// Moves the contract amounts to the row of (qualification, component); false when there is none.
bool FindAmountRow(TEmClientDataSet& amounts, qint64 qualification, int code) {
    if (!amounts.Active())
        return false;
    return amounts.Locate(QStringLiteral("IQARID;ICOMRID"), QVariantList{qualification, code});
}

Amount FieldAmount(const TEmClientDataSet& amounts, const char* name) {
    return amounts.FieldByName(QLatin1String(name))->AsAmount();
}

// RoundHalfUp(2, amount * numerator / denominator), the exact quotient first kept at four decimals.
Amount CentsOf(const Amount& amount, qint64 numerator, qint64 denominator) {
    return TPesCalcola::RoundHalfUp(2, amount.MulDiv(numerator, denominator, Rounding::HalfEven));
}

// The yearly vacancy allowance `allowanceCode` that the amounts give the base salary of the
// qualification: its percentage of the monthly base salary plus IIS (rounded to cents), as the
// year pays it, times 12. 0 for any other component. The amounts end on the row (q, code).
Amount VacancyAllowanceOf(TEmClientDataSet& amounts, int year, qint64 qualification, int code, int allowanceCode) {
    if (code != kBaseSalary)
        return Amount();
    if (!FindAmountRow(amounts, qualification, allowanceCode))
        return Amount();
    const Amount percent = FieldAmount(amounts, "FCCNAPERC");
    Amount result;
    if (!percent.IsZero()) {
        Amount yearly;
        if (FindAmountRow(amounts, qualification, kBaseSalary))
            yearly += FieldAmount(amounts, "FCCNLIMPORTO");
        if (FindAmountRow(amounts, qualification, kIis))
            yearly += FieldAmount(amounts, "FCCNLIMPORTO");
        if (!yearly.IsZero()) {
            TPesCalcolaAnno& rule = TPesCalcola::CreateYearRule(year);
            Amount monthly = TPesCalcola::ApplyPercent(2, percent, CentsOf(yearly, 1, 12));
            if (allowanceCode == kIvc118)
                monthly = rule.AdjustIvc118(monthly);
            TPesCalcola::FreeYearRule();
            result = monthly * 12;
        }
    }
    FindAmountRow(amounts, qualification, code);
    return result;
}

}  // namespace

void TdmVorCalcolaTfr::ComputePeriodAmounts(int monthTotal) {
    // Every paid row of every month comes here: its fields are found by name once per data set.
    enum { fQualifica, fAnno, fMese, fGiorni, fAssenze, fId, fSuOre, fOre, fOreRpd, fOreCia, fStipendio, fIis,
           fRpdCia, f13ma, kFields };
    static thread_local VelmoraCalc::TFieldCache<kFields> f(
        {"IQARID", "ANNO", "IMESID", "GIORNI", "ASSENZE", "ITFRPID", "ITFRPSUORE", "ITFRPORE", "ITFRPORERPD",
         "ITFRPORECIA", "FTFRPSTIPENDIO", "FTFRPIIS", "FTFRPRPDCIA", "FTFRP13MA"});
    f.Bind(cdsPeriodiTFR);
    auto integer = [](int field) { return f[field].AsInteger(); };
    const qint64 qualification = integer(fQualifica);
    const int year = static_cast<int>(integer(fAnno));
    const int month = static_cast<int>(integer(fMese));
    const int days = static_cast<int>(integer(fGiorni));
    const int absence = static_cast<int>(integer(fAssenze));
    const qint64 periodId = integer(fId);

    // Full-time hours of 0 cannot scale a row that has service minutes: the data must be fixed.
    auto share = [&](qint64 minutes, qint64 fullTimeHours, const Amount& amount) {
        if (fullTimeHours == 0 && minutes != 0)
            throw EPesWarning(QStringLiteral("%1. Ore settimanali a tempo pieno pari a 0 nel mese %2/%3: "
                                             "impossibile rapportare gli importi alle ore di servizio.")
                                  .arg(Employee())
                                  .arg(month)
                                  .arg(year));
        return HoursShare(minutes, fullTimeHours, amount);
    };
    auto prorate = [&](int code, qint64 q) {
        return ProrateMonthly(code, q, year, month, monthTotal, absence, days);
    };

    const Amount fullSalary = prorate(kBaseSalary, qualification);
    const Amount fullIis = prorate(kIis, qualification);
    const Amount fullCia = prorate(kCia, qualification);
    const Amount fullRpd = prorate(kRpd, qualification);

    const qint64 fullTime = integer(fSuOre);
    Amount salary = share(integer(fOre), fullTime, fullSalary);
    Amount iis = share(integer(fOre), fullTime, fullIis);
    Amount rpd = share(integer(fOreRpd), fullTime, fullRpd);
    Amount cia = share(integer(fOreCia), fullTime, fullCia);

    // Further qualifications held on the same days add their share; a clone keeps the cursor,
    // filter and state of cdsAltreQual as the month walk left them.
    bool furtherQualifications = false;
    const bool noQualificationRows = !cdsAltreQual.Active() || (!cdsAltreQual.Filtered() && cdsAltreQual.IsEmpty());
    if (!noQualificationRows) {
        TEmClientDataSet others;
        others.CloneCursor(cdsAltreQual);
        others.SetFilter(QStringLiteral("ITFRPID=%1").arg(periodId));
        others.SetFiltered(true);
        for (others.First(); !others.Eof(); others.Next()) {
            furtherQualifications = true;
            auto value = [&others](const char* name) {
                return others.FieldByName(QLatin1String(name))->AsInteger();
            };
            const qint64 q = value("IQARID");
            const qint64 qFullTime = value("ITFRQSUORE");
            salary += share(value("ITFRQORE"), qFullTime, prorate(kBaseSalary, q));
            iis += share(value("ITFRQORE"), qFullTime, prorate(kIis, q));
            rpd += share(value("ITFRQORERPD"), qFullTime, prorate(kRpd, q));
            cia += share(value("ITFRQORECIA"), qFullTime, prorate(kCia, q));
        }
    }
    // Several qualifications never pay more than the row's own qualification in full.
    if (furtherQualifications) {
        salary = std::min(fullSalary, salary);
        iis = std::min(fullIis, iis);
        if (fullRpd > Amount())
            rpd = std::min(fullRpd, rpd);
        if (fullCia > Amount())
            cia = std::min(fullCia, cia);
    }

    f[fStipendio].SetAsAmount(salary);
    f[fIis].SetAsAmount(iis);
    f[fRpdCia].SetAsAmount(rpd + cia);
    f[f13ma].SetAsAmount(CentsOf(salary + iis, 1, 12));
}

void TdmVorCalcolaTfr::OpenContractAmounts(int seniority, int month, int year) {
    TDazCCNL& ccnl = TDazCCNL::Instance();
    const qint64 table = ccnl.TableAt(month, year);
    const qint64 version = ccnl.VersionId();
    if (table != m_cacheTable || version != m_cacheVersion || seniority != m_cacheSeniority) {
        m_cacheTable = table;
        m_cacheVersion = version;
        m_cacheSeniority = seniority;
        cdsCCNL.Close();
    }
    // The driver resets the cached class at each computation without closing the amounts: rows
    // opened for another key are never reused.
    if (m_openTable != m_cacheTable || m_openVersion != m_cacheVersion || m_openSeniority != m_cacheSeniority)
        cdsCCNL.Close();
    if (cdsCCNL.Active())
        return;

    // The RPD has bands of its own: the class used for it is the start of the RPD band that holds
    // the seniority class (the class itself when no RPD band does).
    qint64 rpdSeniority = m_cacheSeniority;
    {
        TEmSQLQuery rpdBand;
        TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_ANZ_RPD"), rpdBand, QStringLiteral("EXECUTE"));
        rpdBand.ParamByName(QStringLiteral("ICCNTID")).SetAsInteger(m_cacheTable);
        rpdBand.ParamByName(QStringLiteral("ANZIANITA")).SetAsInteger(m_cacheSeniority);
        rpdBand.ParamByName(QStringLiteral("COMR_RPD")).SetAsInteger(kRpd);
        rpdBand.Open();
        if (!rpdBand.IsEmpty())
            rpdSeniority = rpdBand.FieldByName(QStringLiteral("ICCNAANZIANITADA"))->AsInteger();
        rpdBand.Close();
    }

    m_amountCache.clear();
    FetchContractAmounts(cdsCCNL, m_cacheSeniority, rpdSeniority);
    m_openTable = m_cacheTable;
    m_openVersion = m_cacheVersion;
    m_openSeniority = m_cacheSeniority;
    m_classZeroAmounts.Close();
}

void TdmVorCalcolaTfr::FetchContractAmounts(TEmClientDataSet& target, int seniority, qint64 rpdSeniority) {
    qquCCNL.Close();
    qquCCNL.ParamByName(QStringLiteral("ICCNTID")).SetAsInteger(m_cacheTable);
    qquCCNL.ParamByName(QStringLiteral("ICCNVID")).SetAsInteger(m_cacheVersion);
    qquCCNL.ParamByName(QStringLiteral("ANZIANITA")).SetAsInteger(seniority);
    qquCCNL.ParamByName(QStringLiteral("ANZIANITA_RPD")).SetAsInteger(rpdSeniority);
    qquCCNL.ParamByName(QStringLiteral("COMR_STIPENDIO")).SetAsInteger(kBaseSalary);
    qquCCNL.ParamByName(QStringLiteral("COMR_IIS")).SetAsInteger(kIis);
    qquCCNL.ParamByName(QStringLiteral("COMR_RPD")).SetAsInteger(kRpd);
    qquCCNL.ParamByName(QStringLiteral("COMR_CIA")).SetAsInteger(kCia);
    qquCCNL.ParamByName(QStringLiteral("COMR_IVC_118")).SetAsInteger(kIvc118);
    qquCCNL.ParamByName(QStringLiteral("COMR_IVC")).SetAsInteger(kIvc);
    TEmPacket packet = qquCCNL.FetchPacket();
    target.Close();
    target.OpenOnPacket(std::move(packet));
    target.SetIndexFieldNames(QStringLiteral("IQARID;ICOMRID"));
}

// The seniority-0 amounts of the table and version cdsCCNL holds. Kept apart, so that the rows
// of the employee's class stay open: the amounts read are those of class 0 either way.
TEmClientDataSet& TdmVorCalcolaTfr::ClassZeroAmounts() {
    if (!m_classZeroAmounts.Active())
        FetchContractAmounts(m_classZeroAmounts, 0, 0);  // only yearly components are read from it
    return m_classZeroAmounts;
}

int TdmVorCalcolaTfr::SeniorityAt(int month, int year, const QString& field) const {
    if (!cdsAnzianita.Active())
        return 0;
    const int dateIndex = cdsAnzianita.FieldIndex(QStringLiteral("DTFRZDA"));
    const int valueIndex = cdsAnzianita.FieldByName(field)->Index();
    if (dateIndex < 0)
        throw EEmError(QStringLiteral("Campo 'DTFRZDA' non trovato"));
    const QDate lastDay = TPesDate::LastDayOfMonth(year, month);
    // The step in force is the latest one starting on or before the month's last day; the scan
    // does not move the cursor and does not rely on the view's order (a later row wins a tie).
    int best = -1;
    QDate bestDate;
    for (int r = 0; r < cdsAnzianita.RecordCount(); ++r) {
        const QVariant from = cdsAnzianita.ValueAt(r, dateIndex);
        if (!from.isValid())
            continue;
        const QDate date = from.toDate();
        if (date > lastDay)
            continue;
        if (best < 0 || date >= bestDate) {
            best = r;
            bestDate = date;
        }
    }
    if (best < 0)
        return 0;
    const QVariant value = cdsAnzianita.ValueAt(best, valueIndex);
    return value.isValid() ? static_cast<int>(value.toLongLong()) : 0;
}

Amount TdmVorCalcolaTfr::AmountFor(int code, qint64 qualification, int year, int month) {
    OpenContractAmounts(SeniorityAt(month, year, QStringLiteral("ITFRZANZIANITA")), month, year);
    // Biennial increments count for yearly components only (the IIS from 2003).
    const bool withIncrements = IsYearly(code) && !(code == kIis && year < 2003);
    const int increments = withIncrements ? SeniorityAt(month, year, QStringLiteral("ITFRZAUMBIENNALI")) : 0;
    // The same amount is asked for month after month: computed once for the rows now open. A
    // reused amount leaves cdsCCNL on the row (qualification, component), as computing it does.
    const auto key = std::make_tuple(m_openTable, m_openVersion, m_openSeniority, code, qualification, year, increments);
    const auto known = m_amountCache.find(key);
    if (known != m_amountCache.end()) {
        if (known->second.recNo > 0)
            cdsCCNL.SetRecNo(known->second.recNo);
        else
            FindAmountRow(cdsCCNL, qualification, code);
        return known->second.amount;
    }
    const Amount amount = ComputeAmountFor(code, qualification, year, month, increments);
    const int recNo = FindAmountRow(cdsCCNL, qualification, code) ? cdsCCNL.RecNo() : 0;
    m_amountCache.emplace(key, TKnownAmount{amount, recNo});
    return amount;
}

Amount TdmVorCalcolaTfr::ComputeAmountFor(int code, qint64 qualification, int year, int month, int increments) {
    if (!FindAmountRow(cdsCCNL, qualification, code))
        return Amount();
    const Amount tableAmount = FieldAmount(cdsCCNL, "FCCNLIMPORTO");
    Amount result = tableAmount + VacancyAllowance(year, qualification, code, kIvc118) +
                    VacancyAllowance(year, qualification, code, kIvc);
    if (!IsYearly(code))
        return result;
    // The IIS gets biennial increments only from January 2003, when it merged into the salary.
    if (code == kIis && year < 2003)
        return result;
    if (increments == 0)
        return result;
    Amount base = result;
    if (m_cacheSeniority > 0) {
        // The increments are computed on the seniority-0 amount of the same table and version.
        TEmClientDataSet& classZero = ClassZeroAmounts();
        if (!FindAmountRow(classZero, qualification, code))
            throw EPesWarning(QStringLiteral("CCNL non impostato correttamente per il mese %1/%2").arg(month).arg(year));
        const Amount baseAmount = FieldAmount(classZero, "FCCNLIMPORTO");
        base = baseAmount + VacancyAllowanceOf(classZero, year, qualification, code, kIvc118) +
               VacancyAllowanceOf(classZero, year, qualification, code, kIvc);
    }
    const Amount percent = Amount::FromRaw(kBiennialPercent.Raw() * increments);
    return result + TPesCalcola::ApplyPercent(2, percent, base);
}

Amount TdmVorCalcolaTfr::VacancyAllowance(int year, qint64 qualification, int code, int allowanceCode) {
    return VacancyAllowanceOf(cdsCCNL, year, qualification, code, allowanceCode);
}

Amount TdmVorCalcolaTfr::ProrateMonthly(int code, qint64 qualification, int year, int month, int monthTotal,
                                        int absenceDays, int rowDays) {
    Amount monthly = AmountFor(code, qualification, year, month);
    if (IsYearly(code)) {
        if (monthly <= Amount())
            throw EPesWarning(QStringLiteral("Verificare le tabelle del CCNL."));
        monthly = CentsOf(monthly, 1, 12);
    }
    if (absenceDays <= 0)
        return rowDays == monthTotal ? monthly : CentsOf(monthly, rowDays, monthTotal);
    // Unpaid absence days take thirtieths off the month; the row keeps its share of what is left.
    const int paidThirtieths = std::max(30 - absenceDays, 1);
    const int paidDays = std::max(monthTotal - absenceDays, 1);
    if (paidThirtieths == paidDays)
        return rowDays == 30 ? monthly : CentsOf(monthly, rowDays, 30);
    const Amount reduced = CentsOf(monthly, paidThirtieths, 30);
    return rowDays == paidDays ? reduced : CentsOf(reduced, rowDays, paidDays);
}

Amount TdmVorCalcolaTfr::HoursShare(qint64 weeklyMinutes, qint64 fullTimeHours, const Amount& amount) {
    if (weeklyMinutes == fullTimeHours * 60)
        return amount;
    if (fullTimeHours == 0)
        throw EPesWarning(QStringLiteral("Ore settimanali a tempo pieno pari a 0: impossibile rapportare "
                                         "gli importi alle ore di servizio."));
    return CentsOf(amount, weeklyMinutes, 60 * fullTimeHours);
}
