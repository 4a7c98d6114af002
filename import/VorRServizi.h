#pragma once
// The services of one employee entered by hand ("Servizi" of the data integration tool), written
// to TTFRS_SERVIZI as soon as a row is posted. The import from services reads them whether or not
// it reads the staff register.
//
//  * A new row starts with the qualification and legal position of the current service or, for an
//    employee with no service yet, of the employee in the staff list.
//  * Choosing a qualification sets "su Ore" to its weekly hours (and "Ore" too when empty).
//  * A start after the end is refused; every field is required. A service overlapping another
//    one of the employee (entered here or in the staff register) is stored only when the operator
//    confirms it.
#include "DazRDBES.h"
#include "EmSQLQuery.h"
#include "VorRIntegraEditors.h"

#include <QHash>
#include <QPointer>

class TfrDazAcomGrid;
class TVorIntegraDelegate;

class TfrVorServizi : public TfrDazDBRWGridES {
    Q_OBJECT
public:
    static constexpr const char* kDateOrder = "Data inizio superiore a quella di fine.";
    static constexpr const char* kAllRequired = "Tutti i campi sono obbligatori.";

    explicit TfrVorServizi(QWidget* parent = nullptr);
    ~TfrVorServizi() override;

    // The staff list the frame takes the employee and the first defaults from.
    void SetStaffGrid(TfrDazAcomGrid* staff) { m_staff = staff; }
    TfrDazAcomGrid* StaffGrid() const { return m_staff; }

    void OpenForKey(const QString& paramName, qint64 value, bool force) override;
    void CloseData() override;

    TEmSQLQuery xqcQualifica;  // IQARID, SQARDESC, IQARORESERVIZIO of every qualification
    TEmSQLQuery xqcPosGiu;     // ITNOID, STNODESC

private:
    void MainOpened();
    void RememberDefaults();
    void NewRecord();
    void BeforePostRow();
    void QualificationChanged();
    void PositionChanged();
    void DateChanged(TEmField& field);
    void Snapshot();

    QPointer<TfrDazAcomGrid> m_staff;
    TVorIntegraDelegate* m_delegate;
    bool m_lookupsOpen = false;
    QVariant m_defaultQualification;
    QVariant m_defaultPosition;
    TVorDatePair m_dates;  // the start and end as typed
    bool m_periodChanged = false;
};
