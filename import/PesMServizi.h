#pragma once
// The services module: feeds the period extraction with an employee's services (staff register
// and data integration), shows them for confirmation, refuses an employee whose service goes on
// after the chosen month, and lays the absences over the monthly periods.
//
// Queries, all texts of the query store (kind "EXECUTE"); the staff-register statements (PER) are
// used only when the import includes the staff register, the integration ones (INT) always:
//  * services (xqcServizi): ended (FINERETR) on or before DATA_FINE and after DATA_ULTIMO_TFR;
//    latest first (the first column, descending). Delivered rows pass through
//    FilterDeliveredServices, so only the latest chain without a gap stays.
//  * absences (xqcAssenze): DINIZIO, DFINE, PERCENTUALE, COD_ASSENZA, ITAGID of an employee's
//    absences touching [DINIZIO, DFINE], in order of start.
//  * following services: DINIZIO, DFINE of a service continuing the chain after the chosen month.
//
// Absences. After each month is built, every absence of the month's range splits the rows it
// covers in part (the pieces outside keep no absence) and marks the covered part: a paid absence
// (percentage above 0) leaves "0" as code with its percentage, an unpaid one gives its own code.
#include "PesMEstraiPeriodi.h"

#include <QDate>
#include <QString>
#include <memory>

class TfmPesMostraSer;

class TdmPesServizi : public TdmPesEstraiPeriodi {
    Q_OBJECT
public:
    static constexpr const char* kUnit = "PesMServizi";
    static constexpr const char* kNoQualification = "Qualifica stipendiale non specificata nel servizio dal %1 %2";
    static constexpr const char* kCancelled = "Operazione annullata dall'utente.";
    static constexpr const char* kFollowingService = "Esiste un'altro servizio continuativo: ";
    static constexpr const char* kFollowingPeriod = "Periodo dal %1 al %2.";

    explicit TdmPesServizi(QObject* parent = nullptr);
    ~TdmPesServizi() override;

    // The employee's services; every row fetched at once, in the server's order.
    TEmQueryCollection xqcServizi;

    // The services, absence and following-services texts, with the staff-register statements
    // when `withStaff`; the parameters follow the texts.
    void PrepareServiceQueries(bool withStaff);
    void SetFollowingServicesSql(const QString& sql);
    const QString& FollowingServicesSql() const { return m_followingSql; }

    // INIZIO from the earliest INIZIORETR; FINE is the recorded end (FINE) of the service with the
    // latest FINERETR; the appointment acts of both when the services deliver SSERPROTNOM.
    void FillStartEnd(TEmClientDataSet& staff) override;
    // Applies the month's absences.
    void AfterMonth() override;

    // The absences over the month cdsVard is restricted to; the restriction is put back also
    // after an error.
    void ApplyAbsences();
    // Opens xqcAssenze on [from, to] for the employee of the parameter record.
    void OpenAbsences(const QDate& from, const QDate& to);
    // Lays the absence over the current cdsVard row (in edit state) for [first, last]: the parts
    // outside are staged as pieces without absence, the rest is marked.
    void ApplyAbsence(const TEmClientDataSet& absence, const QDate& first, const QDate& last);
    // Marks the current cdsVard row (in edit state) with the absence.
    void MarkAbsence(const TEmClientDataSet& absence);
    // EPesWarning when a service continues the chain after the chosen month.
    void CheckFollowingService();

    // Gives the period row the absence's own code when the row's percentage is 0 (unpaid).
    virtual void CopyAbsenceCode(TEmClientDataSet& period, const TEmClientDataSet& absence);
    // Opens the services of the employee of the parameter record, checks their qualifications,
    // shows them for confirmation and checks there is no following service (EPesWarning for each).
    virtual void LoadServices();

    // The last day of the chosen month of the parameter record.
    QDate ChosenMonthEnd() const;

private:
    // The parameter record, which must be set and open.
    TEmClientDataSet& ActiveParameters() const;
    // The employee's absences are read once, over the days of all his services, and each month
    // looks at those touching its days (the same rows, in the same order, as a query per month).
    bool AbsencesCover(qint64 person, const QDate& from, const QDate& to) const;
    void RestrictAbsences(const QDate& from, const QDate& to);

    // The services shown for confirmation: the dialog is built once and shown again for each
    // employee of a batch.
    bool ConfirmServices(const QString& employee);
    std::unique_ptr<TfmPesMostraSer> m_servicesDialog;

    QString m_followingSql;
    qint64 m_absencePerson = 0;
    QDate m_absenceFrom;
    QDate m_absenceTo;
};
