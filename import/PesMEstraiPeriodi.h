#pragma once
// The period extraction: turns an employee's service rows into the monthly period table that the
// TFR computation takes (cdsVard), chooses the employee's principal qualification and keeps the
// start/end record of the relationship (cdsInizioFine).
//
// The class is a base: the imports derive from it, open their own services query (whose delivered
// rows pass through FilterDeliveredServices), and plug into the virtual operations, declared
// below in their slot order. For one employee: SetParameters; open the services; ExtractPeriods;
// PrincipalQualification (ask = true); FillStartEnd; hand cdsVard and cdsInizioFine over.
//
// Period table. Every row lies inside one calendar month (ANNO/IMESID are those of DAL) and holds
// one salary qualification. Services are numbered 1.. in ascending INIZIORETR order; ElabServ
// keeps the number of the last service reconciled with a row. A service overlapping rows already
// in the month splits them at its edges: with the same qualification (IQARID and full-post hours)
// the weekly minutes add up, capped at full time; with another qualification the overlap gets one
// more row for the service. Pieces split off a row lose their absence code and percentage.
//
// Service columns read: INIZIORETR, FINERETR (the days that count), INIZIO, FINE (for messages),
// IQARID, IQARZERANCODE, SQARLDESC, ORECOMPLESS (weekly minutes), ORE, ORECATTEDRA, and the
// optional PERCENTUALE, COD_ASSENZA, ITNOID, IDCTID; MESE_FINALE and ANNO_FINALE for the
// final-month check. Numbers read from them round to the nearest integer, halves to even.
#include "EmClientDataSet.h"
#include "EmEnumValues.h"
#include "EmQueryCollection.h"
#include "EmSQLQuery.h"

#include <QDate>
#include <QHash>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QString>

class TdmPesEstraiPeriodi : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kUnit = "PesMEstraiPeriodi";
    static constexpr const char* kMissingQualification = "Qualifica non specificata per servizio dal %1 al %2";

    // Creates the members; the query and the query collection are bound to the main connection.
    explicit TdmPesEstraiPeriodi(QObject* parent = nullptr);
    ~TdmPesEstraiPeriodi() override;

    // --- Members ---------------------------------------------------------------------------
    TEmSQLQuery qquAppoggio;         // scratch query of the descendants
    TEmClientDataSet cdsAppoggio;    // second cursor over the delivered services (final-month check)
    TEmClientDataSet cdsVard;        // the period table, the module's output
    TEmClientDataSet cdsAppoVard;    // pieces split off existing rows, same fields as cdsVard
    TEmClientDataSet cdsAppoQar;     // qualification counts of the principal qualification
    TEmQueryCollection xqcAssenze;   // absence rows, opened by the descendants
    TEmClientDataSet cdsInizioFine;  // start and end of the relationship with the appointment acts

    // The fields of cdsVard, in their order (descendants may append more before CreateDataSet).
    static TEmFieldDefs PeriodFields();
    static TEmFieldDefs StartEndFields();

    // --- Non-virtual operations ------------------------------------------------------------
    // The computation's parameter record (MESE_FINALE, ANNO_FINALE, DIPENDENTE are read).
    void SetParameters(TEmClientDataSet* parameters);
    TEmClientDataSet* Parameters() const { return m_parameters.data(); }
    // The qualification of the declaration: with one qualification in the table, that of its
    // current row; with more, the one of most rows (on a tie the one that first appeared last),
    // which the operator confirms or changes in the dialog when `ask` is set. 0 for an empty table.
    qint64 PrincipalQualification(TEmClientDataSet& periods, bool ask);

    // --- Virtual operations, in slot order --------------------------------------------------
    // An existing row (in edit state) overlaps the service's part of the month; before splitting.
    virtual void BeforeReconcile(TEmClientDataSet& period, TEmClientDataSet& service);
    // Empties cdsInizioFine and starts its record; the descendant fills and posts it.
    virtual void FillStartEnd(TEmClientDataSet& staff);
    // Each month has been built (cdsVard still restricted to it).
    virtual void AfterMonth();
    // Final-month check on the delivered rows (latest first): a service or contiguous chain ending
    // in the chosen month that is too short for the month to count, and separated by a gap from
    // an older service ending in the same month, is dropped. Leaves the rows restricted to the
    // chosen month; the caller removes the restriction.
    virtual void TrimShortFinalServices(TEmClientDataSet& rows);
    // Data-delivery handler of a services query: the final-month check, then only the latest
    // chain of services without a gap of a day or more stays.
    virtual void FilterDeliveredServices(TEmClientDataSet& source, TEmClientDataSet& rows);
    // A service overlaps the month being built.
    virtual void OnServiceInMonth(TEmClientDataSet& service);
    // Builds one month: `services` ordered by INIZIORETR, cdsVard restricted to the month.
    virtual void ExtractMonth(TEmClientDataSet& services, const QDate& monthStart, const QDate& monthEnd);
    // Rebuilds cdsVard from the service rows (which stay ordered by INIZIORETR). cdsVard stays
    // ordered by DAL and unrestricted.
    virtual void ExtractPeriods(TEmClientDataSet& services);

    // --- Rules -----------------------------------------------------------------------------
    // The overlap [lo, hi] of two inclusive day intervals; false when they do not overlap.
    static bool Intersect(const QDate& s1, const QDate& e1, const QDate& s2, const QDate& e2, QDate& lo,
                          QDate& hi);
    // Whether a service row's minutes count for the CIA (staff category other than 1) or the RPD
    // (category 1) allowance in a period starting on `periodStart`: the row must deliver ITNOID
    // and IDCTID, ITNOID below 8 (empty = 0), and the period must start in 2006 or later.
    static bool CiaRuleHolds(const TEmClientDataSet& service, const QDate& periodStart);
    static bool RpdRuleHolds(const TEmClientDataSet& service, const QDate& periodStart);
    // An integer of a row where NULL and an empty text count as 0.
    static qint64 IntegerOrZero(const TEmField& field);
    // A date as the messages show it; empty for the zero date.
    static QString DisplayDate(const QDate& date);
    // Texts longer than the field are cut, as the classic string fields do on assignment.
    static void SetText(TEmField& field, const QString& text);

    // The restriction of cdsVard to the month being built; empty outside a month.
    const QString& MonthRestriction() const;

protected:
    // Reconciles the month's rows not yet marked with service n whose IQARID equals (or, with
    // `sameIqarid` false, differs from) the service's, lowest DAL first; `resume` becomes the day
    // after the last one the rows covered.
    void MergeService(TEmClientDataSet& services, int n, bool sameIqarid, const QDate& pStart, const QDate& pEnd,
                      QDate& resume);
    // Splits and merges the current cdsVard row (in edit state) with service n over [pStart,
    // pEnd]; returns the day after the overlap, or pStart when there is none.
    QDate ReconcileRow(TEmClientDataSet& services, int n, const QDate& pStart, const QDate& pEnd);
    // A copy of the current cdsVard row over [from, to], without absence code and percentage,
    // staged in cdsAppoVard.
    void StagePiece(const QDate& from, const QDate& to);
    // Appends the row of service n over [from, to]; EPesWarning when the service has no
    // qualification.
    void InsertPeriod(TEmClientDataSet& services, int n, const QDate& from, const QDate& to);
    // The view of cdsVard a step of a month works in, put back after it (also after an error):
    // a pending edit is cancelled and the text filter and the restriction restored.
    struct TMonthView {
        QString filter;
        bool restricted = false;
    };
    TMonthView SaveMonthView() const;
    void RestoreMonthView(const TMonthView& view);
    // Sets ElabServ to n and posts, when the current row is still being edited.
    void MarkProcessed(int n);
    // Whether a row of the month other than `except`, already reconciled with service n, covers
    // [from, to] with the qualification. Moves the cdsVard cursor.
    bool PeriodExists(int n, const QDate& from, const QDate& to, qint64 qualification, TEmBookmark except);
    // Empties cdsAppoVard; FlushStaging inserts (and posts) a copy of each staged piece into
    // cdsVard and empties it again.
    void EmptyStaging();
    void FlushStaging();

private:
    void MergeHours(TEmClientDataSet& services, int n);
    void EmptyPeriodTable();

    // A field of cdsVard, cdsAppoVard or the services, remembered while a month is built.
    TEmField& MF(const TEmClientDataSet& ds, const char* name);

    QPointer<TEmClientDataSet> m_parameters;
    // The text is written when asked for: the extraction moves through hundreds of months.
    mutable QString m_monthRestriction;
    mutable int m_restrictionYear = 0;
    mutable int m_restrictionMonth = 0;  // a month whose text is not written yet, 0 when none
    QHash<QPair<const void*, const void*>, TEmField*> m_fieldCache;
    bool m_fieldCacheOn = false;
};
