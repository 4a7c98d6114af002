#pragma once
// The fee module of the TFR import from fees: feeds the period extraction with an employee's paid
// periods of fundamental pay instead of his services.
//
// Year walk (LoadFeePeriods). The current financial year is read up to the chosen payment month;
// as long as the earliest paid period of the year read starts on 1 January, the year before is read
// too (months 1-12, with that year's employment record found by fiscal code), never before the
// first financial year of the database. An earlier year counts only when its latest paid period
// ends on 31 December: the relationship must reach the next year. Each year's rows pass through
// FilterDeliveredServices, so only the latest run without a gap stays; a month already declared
// (the month of DATA_ULTIMO_TFR) and the months before it are not read.
//
// Queries (query store, kind "EXECUTE"):
//  * QRY_TTFR_COMPENSI (IACOMID, IMESID_DA exclusive, IMESID_A): the paid periods of an employment
//    record, latest first, with the columns of a service row plus IVAPEID and the writable
//    PERCENTUALE and COD_ASSENZA;
//  * QRY_TTFR_COMP_ASSENZE (IVAPEID, TACO_CALCOLO_SCIOP_HH): the absences of one paid period;
//  * QRY_TTFR_COMPENSI_SUCC (IANAID, DATA_FINE_PREC): a paid period continuing the run;
//  * QRY_TTFR_ANF_PRIMO: the first financial year of the database.
//
// Absences. A paid period carries at most one absence over the whole of it: its percentage and
// code go into the paid-period row before the extraction builds the months, so the period rows
// take them. Absences over part of a period only matter when unpaid, and then cannot be told
// apart from service: "Assenze non congruenti nel periodo: dal %1 al %2".
#include "PesMEstraiPeriodi.h"

#include <QDate>
#include <QString>
#include <memory>

class TfmPesMostraSer;

class TdmVorCompensi : public TdmPesEstraiPeriodi {
    Q_OBJECT
public:
    static constexpr const char* kUnit = "VorMCompensi";
    static constexpr const char* kCancelled = "Operazione annullata dall'utente.";
    static constexpr const char* kFollowingPeriod = "Esiste un'altro periodo continuativo: ";
    static constexpr const char* kPeriod = "Periodo dal %1 al %2.";
    static constexpr const char* kAbsenceMismatch = "Assenze non congruenti nel periodo: dal %1 al %2";
    // The calculation type of the absences counted in hours (strikes), which a paid period of days
    // does not carry.
    static constexpr int kHourlyStrike = 2;

    explicit TdmVorCompensi(QObject* parent = nullptr);
    ~TdmVorCompensi() override;

    // --- Members ---------------------------------------------------------------------------
    TEmClientDataSet cdsCompensi;        // the paid periods of all the years read
    TEmQueryCollection xqcCompensiAnno;  // the paid periods of one financial year
    int YearBeingRead() const { return m_year; }

    // --- Operations ------------------------------------------------------------------------
    // Gathers the employee's paid periods into cdsCompensi (see the year walk above), shows them
    // for confirmation and refuses a run that goes on after them.
    void LoadFeePeriods();
    // Reads the paid periods of the year being read into xqcCompensiAnno; true when the earliest
    // one starts on 1 January of that year.
    bool LoadYear();
    // Folds the source's changes into it and appends its rows to the target (a copy of the source
    // when the target is closed).
    static void AppendRows(TEmClientDataSet& source, TEmClientDataSet& target);
    // Refuses the employee when a paid period continues the run after its last day.
    void CheckFollowingPeriod();
    // Attaches the absence of a paid period (the current row of `period`) to it.
    void LoadFeeAbsences(TEmClientDataSet& period);
    void ApplyFeeAbsence(TEmClientDataSet& period);

    // The first financial year (calendar year) of the database; `fallback` when it has none.
    int FirstFinancialYear(int fallback);
    // The calendar year of the current financial year.
    static int CurrentYear();

    // --- Overrides of the extraction --------------------------------------------------------
    void BeforeReconcile(TEmClientDataSet& period, TEmClientDataSet& service) override;
    // INIZIO and FINE of the relationship from the staff record; where the record has no start,
    // no end, or a start after the first paid period, the first and last paid days stand in.
    void FillStartEnd(TEmClientDataSet& staff) override;
    void TrimShortFinalServices(TEmClientDataSet& rows) override;
    void OnServiceInMonth(TEmClientDataSet& service) override;

private:
    TEmClientDataSet& ActiveParameters() const;
    [[noreturn]] void AbsenceMismatch(const TEmClientDataSet& period) const;
    bool ConfirmPeriods(const QString& employee);

    std::unique_ptr<TfmPesMostraSer> m_periodsDialog;
    int m_year = 0;
    int m_currentYear = 0;
    qint64 m_absencesOf = 0;  // IVAPEID whose absences xqcAssenze holds; 0 when none
};
