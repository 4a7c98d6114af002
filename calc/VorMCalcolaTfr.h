#pragma once
// The TFR computation module: turns the monthly service periods of one employee into a stored
// TFR1/TFR2 declaration (useful period, period rows with contract pay, detail record with the
// form's grid), checks declarations that already cover the same months, and offers the
// operations on stored declarations (load/store the detail record, recompute totals, mark as sent
// on paper, register telematic files).
//
// One process-wide instance (Instance()). Every operation runs on the caller's thread and opens
// no transaction: importers wrap each employee's ComputeDeclaration in one transaction, so a stop
// (always an exception) leaves nothing behind once the caller rolls back.
//
// The class is written in several files, one per concern:
//   VorMCalcolaTfr.cpp           module, parameter record, driver (SetEmployee, ComputeDeclaration,
//                                CheckExistingDeclarations, SaveDeclaration), PeriodsCongruent
//   VorMCalcolaTfrPeriodi.cpp    the month walk (BuildUsefulPeriod and its steps)
//   VorMCalcolaTfrImporti.cpp    contract pay of the period rows (ComputePeriodAmounts and helpers)
//   VorMCalcolaTfrDettaglio.cpp  the detail record (FillDeclarationDetail, personal data, payment)
//   VorMCalcolaTfrTotali.cpp     the form's monthly and yearly grid (FillFormTotals)
//   VorMCalcolaTfrArchivio.cpp   stored declarations (load/save detail, recalculation, files)
#include "Amount.h"
#include "EmClientDataSet.h"
#include "EmQueryCollection.h"
#include "EmSQLQuery.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <tuple>

class TdmVorCalcolaTfr : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kUnit = "VorMCalcolaTfr";

    // Creates the components (DataModuleCreate): xqcTFR gets QRY_TTFR_DIC and qquCCNL
    // QRY_TTFR_IMPORTI from the query store, which must be loaded. The newest module alive is the
    // process-wide one.
    explicit TdmVorCalcolaTfr(QObject* parent = nullptr);
    ~TdmVorCalcolaTfr() override;
    static TdmVorCalcolaTfr* Instance();  // nullptr when none exists
    // The instance; EEmError "Modulo di calcolo TFR non disponibile" when none exists.
    static TdmVorCalcolaTfr& Required();

    // --- Components ------------------------------------------------------------------------
    TEmQueryCollection xqcTFR;       // header of the declaration being built (TTFR_DIC)
    TEmSQLQuery qquAppoggio;         // work query; every field made optional after each open
    TEmClientDataSet cdsParametri;   // parameter record of an import run; tag 1
    TEmClientDataSet cdsPeriodiTFR;  // period rows (TTFRP_PERIODI); ORE set before every post
    TEmClientDataSet cdsAltreQual;   // qualification rows (TTFRQ_QUALPER)
    TEmClientDataSet cdsAss;         // copy of the period rows, filtered to unpaid absences
    TEmSQLQuery qquCCNL;             // QRY_TTFR_IMPORTI
    TEmClientDataSet cdsCCNL;        // contract amounts, rows of qquCCNL
    TEmClientDataSet cdsAnzianita;   // seniority history of the employee, index DTFRZDA
    TEmClientDataSet cdsAppoggio;    // scratch copy of a stored detail record

    // --- Parameter record ------------------------------------------------------------------
    // Recreates cdsParametri empty with its fields, inserts and posts one record with TFR1_2 set
    // (the import commands do this before showing their parameter page).
    void ResetParameters(int tfr1_2);
    // A field of the parameter record (EEmError when absent).
    TEmField& Param(const QString& name) const;
    QString Employee() const;  // DIPENDENTE, the head of every message about the employee

    // --- Driver ----------------------------------------------------------------------------
    // Copies IANAID, SANACOGNOMENOME (as DIPENDENTE) and SANACODFISCALE of the employee record
    // into the parameter record and sets DATA_ULTIMO_TFR.
    void SetEmployee(const TEmClientDataSet& employee);
    // Computes and stores one declaration. `periods`: monthly rows (ANNO, IMESID, DAL, AL,
    // IQARID, IVAPEORESERVIZIO, IVAPEOREPREVISTE, ORE_RPD, ORE_CIA, COD_ASSENZA, PERCENTUALE);
    // `relationship`: INIZIO, FINE, DPROVVINI, SPROVVINI, DPROVVFINE, SPROVVFINE; `detail`: the
    // detail record to fill; `address`/`personal`: QRY_ANAABT / QRY_DIS_ANA_PER for the employee.
    void ComputeDeclaration(TEmClientDataSet& periods, TEmClientDataSet& relationship,
                            TEmClientDataSet& detail, TEmClientDataSet& address,
                            TEmClientDataSet& personal);
    void CheckExistingDeclarations();
    void SaveDeclaration(TEmClientDataSet& relationship);
    // Stores a detail record in a blob parameter: VERSIONE raised to 3 when below, then the whole
    // data set as a binary data packet.
    static void StoreDetail(TEmParam& param, TEmClientDataSet& detail);

    // --- Month walk ------------------------------------------------------------------------
    void BuildUsefulPeriod(TEmClientDataSet& periods, TEmClientDataSet& relationship);
    // Empties cdsPeriodiTFR and cdsAltreQual with the structures of QRY_TTFR_PERIODI (ITFRID -1)
    // and QRY_TTFR_QUAL_SEL (ITFRPID -1).
    void ResetPeriodRows();
    // The days-in-month dialog: shown with the month's period rows (cdsPeriodiTFR filtered to the
    // month), the day difference D applied and its caption ("Giorni nel mese per " + D and the
    // employee). True when the operator confirmed; false undoes the month's attribution and
    // adjustment. The module's own dialog when set, else the process-wide one; with neither the
    // adjusted rows stay as they are.
    using TMonthDaysDialog =
        std::function<bool(TEmClientDataSet& monthRows, int delta, const QString& caption)>;
    TMonthDaysDialog MonthDaysDialog;
    // The process-wide days dialog, installed once by each program at start: the imports refuse
    // to run while windows are open, so no window could install it, and the batch program creates
    // its own modules for each command.
    static void InstallMonthDaysDialog(TMonthDaysDialog dialog);
    static const TMonthDaysDialog& InstalledMonthDaysDialog();

    // --- Contract pay ----------------------------------------------------------------------
    // Writes FTFRPSTIPENDIO, FTFRPIIS, FTFRPRPDCIA and FTFRP13MA of the current period row of
    // cdsPeriodiTFR (in edit state) for the month total `monthTotal`.
    void ComputePeriodAmounts(int monthTotal);
    void OpenContractAmounts(int seniority, int month, int year);
    int SeniorityAt(int month, int year, const QString& field) const;
    Amount AmountFor(int code, qint64 qualification, int year, int month);
    Amount VacancyAllowance(int year, qint64 qualification, int code, int allowanceCode);
    Amount ProrateMonthly(int code, qint64 qualification, int year, int month, int monthTotal,
                          int absenceDays, int rowDays);
    static Amount HoursShare(qint64 weeklyMinutes, qint64 fullTimeHours, const Amount& amount);

    // --- Detail record ---------------------------------------------------------------------
    void FillDeclarationDetail(const TEmClientDataSet& relationship);
    void FillPersonalData(const TEmClientDataSet& personal, const TEmClientDataSet& address);
    void FillPaymentMethod(const TEmClientDataSet& personal);
    void FillPensionFundFields();
    // "Importa anag.": personal data and address again from the register; the fund fields stay.
    void RefreshPersonalData(TEmSQLQuery& personal, TEmSQLQuery& address,
                             const TEmClientDataSet& header, TEmClientDataSet& detail);
    void FillBeneficiary(TEmSQLQuery& personal, TEmSQLQuery& address, TEmClientDataSet& detail,
                         qint64 beneficiaryId, QChar slot);
    void ClearPensionFund(TEmClientDataSet& detail);
    // "<etc>/Velmora/TfrDic.xml", the structure file of the detail record.
    static QString StructureFile();

    // --- Form totals -----------------------------------------------------------------------
    enum class TFillMode { Computation, Recalculation };
    // Fills the grid of the detail record (edit or insert state) from cdsPeriodiTFR for the
    // useful period from `start` to `end`; in computation mode also the absences from cdsAss.
    void FillFormTotals(TFillMode mode, const QDate& end, const QDate& start);

    // --- Stored declarations ---------------------------------------------------------------
    void LoadDeclarationDetail(const TEmClientDataSet& header, TEmClientDataSet& target);
    void SaveDeclarationDetail(TEmClientDataSet& detail, const TEmClientDataSet& header);
    void RecalculateTotals(const TEmClientDataSet& header, const TEmClientDataSet& periods);
    bool MarkSentOnPaper(qint64 declarationId);
    void OpenRedemptions(const TEmClientDataSet& header, TEmQueryCollection& redemptions);
    // Registers and writes a telematic file; `fileName` receives the full path written. `today`
    // names the file (prefix "IS" + year digit + month); an invalid date means the system date.
    void RegisterTelematicFile(const QStringList& lines, const QList<qint64>& declarationIds,
                               QString& fileName, const QString& layoutVersion,
                               const QDate& today = QDate());
    static QString TelematicFolder();  // <root>/usr/Velmora/

    // --- State read by later operations and by tests ----------------------------------------
    int AcceptedMonths() const { return m_acceptedMonths; }
    const QDate& FundDate() const { return m_fundDate; }  // invalid/zero = no fund
    const QDate& FundRelationshipStart() const { return m_fundRelationshipStart; }
    const QString& FundDescription() const { return m_fundDescription; }
    TEmClientDataSet* Detail() const { return m_detail; }

    // The detail record the current operation fills; set by ComputeDeclaration and the editor
    // operations that take one.
    void SetDetail(TEmClientDataSet* detail) { m_detail = detail; }
    // The personal-data and address queries of the employee (QRY_DIS_ANA_PER, QRY_ANAABT) the
    // current operation reads; set by ComputeDeclaration.
    void SetPersonalData(TEmClientDataSet* personal, TEmClientDataSet* address) {
        m_personal = personal;
        m_address = address;
    }

    // Where each year and each month (ANNO, IMESID) starts in a cursor ordered by them: the RecNo
    // of its first row. Built once while the rows stay as they are (the month walk's source, the
    // form totals' cursors), so that the hundreds of month lookups need no search.
    struct TMonthStarts {
        std::map<qint64, int> years;
        std::map<std::pair<qint64, qint64>, int> months;
        void Build(TEmClientDataSet& rows);
        int Find(qint64 year, int month) const;  // month 0: the year; 0 when there is none
    };

private:
    // Month walk steps (VorMCalcolaTfrPeriodi.cpp).
    void ProcessMonth(TEmClientDataSet& source, int year, int month, const QDate& cursor);
    void AddPeriodRow(const TEmClientDataSet& source);
    void AttributeUnpaidAbsence();
    void NormaliseMonthDays(int year, int month, int monthTotal);
    // Change log position of cdsPeriodiTFR once the month's rows are built: the days dialog's
    // cancellation goes back to it.
    int m_monthSavePoint = 0;
    // Where each month's rows start in the walk's source.
    TMonthStarts m_sourceMonthStart;
    // Keys of the period and qualification rows: one block per table, reserved the first time the
    // walk needs a key and sized by the source rows (each adds at most one row of each table).
    // The walk drops them when it ends, so a block never outlives the caller's transaction.
    struct TKeyBlock {
        qint64 next = 0;
        qint64 end = 0;  // one past the last key of the block
    };
    TKeyBlock m_periodKeys;
    TKeyBlock m_qualificationKeys;
    int m_keyBlockSize = 0;
    qint64 DrawKey(TKeyBlock& block, const QString& table);
    // IACOMID of the employee for the pension-fund lookup: the personal data's when above 0,
    // otherwise the employment record of the fiscal code in the current financial year.
    qint64 PaymentRecordId();

    // Form totals steps (VorMCalcolaTfrTotali.cpp).
    // The months of the first year of the period, or of its last one (the "B" columns).
    void FillMonthColumns(TFillMode mode, bool lastYear, int firstMonth, int lastMonth, int year);
    void FillYearColumns(TFillMode mode, int slot, int year);
    int CountUnpaidAbsence(int year, int month, QString& code);
    void AddAbsenceInterval(const TEmClientDataSet& row);
    // Part-time hours of one month slot; returns whether the month has a full-time row and
    // sets `partTimeDays` (0 = no part-time service).
    bool FillMonthHours(bool lastYear, int year, int month, int& partTimeDays);
    // Cursors of one FillFormTotals run: all period rows, and the unpaid rows of cdsAss, both
    // ordered by ANNO;IMESID;DTFRPDAL.
    TEmClientDataSet m_totalsRows;
    TEmClientDataSet m_totalsUnpaid;
    TMonthStarts m_totalsRowsStarts;
    TMonthStarts m_totalsUnpaidStarts;

    void PeriodRowBeforePost(TEmClientDataSet& rows);

    // Contract cache: the table, version and seniority class cdsCCNL was last opened with.
    qint64 m_cacheTable = 0;
    qint64 m_cacheVersion = 0;
    int m_cacheSeniority = 0;
    // The key the rows of cdsCCNL were fetched for: the driver may reset the cached class while
    // the rows stay open, and rows of another key are never reused.
    qint64 m_openTable = -1;
    qint64 m_openVersion = -1;
    int m_openSeniority = -1;
    // The seniority-0 amounts of the cached table and version, on which biennial increments are
    // computed; dropped whenever cdsCCNL is fetched again.
    TEmClientDataSet m_classZeroAmounts;
    void FetchContractAmounts(TEmClientDataSet& target, int seniority, qint64 rpdSeniority);
    TEmClientDataSet& ClassZeroAmounts();
    // AmountFor's results for the rows of cdsCCNL now open, by table, version, seniority class,
    // component, qualification, year and biennial increments (everything the amount depends on).
    // Emptied whenever cdsCCNL is fetched and at the start of every computation. With each amount
    // the position (RecNo) of its row in cdsCCNL, 0 when there is none: the rows do not change
    // while open, so a reused amount moves there without searching again.
    struct TKnownAmount {
        Amount amount;
        int recNo = 0;
    };
    std::map<std::tuple<qint64, qint64, int, int, qint64, int, int>, TKnownAmount> m_amountCache;
    Amount ComputeAmountFor(int code, qint64 qualification, int year, int month, int increments);

    int m_absenceIntervals = 0;
    int m_acceptedMonths = 0;
    QDate m_fundDate;                // zero/invalid = no fund
    QDate m_fundRelationshipStart;   // DAFPINIZIORAPP
    QString m_fundDescription;       // SFPCDESC
    bool m_yearLimitShown = false;

    // References held for one operation (not owned).
    TEmClientDataSet* m_detail = nullptr;
    TEmClientDataSet* m_personal = nullptr;
    TEmClientDataSet* m_address = nullptr;
};

// Whether the later date B lies in the month of the earlier date A, allowing one step across a
// month boundary (31/01 and 05/02 are congruent; 15/01 and 05/02 are not).
bool PeriodsCongruent(const QDate& a, const QDate& b);
