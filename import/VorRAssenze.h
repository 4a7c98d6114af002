#pragma once
// The absences of one employee entered by hand ("Assenze" of the data integration tool), written
// to TTFRA_ASSENZE as soon as a row is posted.
//
//  * The start copies itself into an empty end; a start after the end is refused.
//  * Start, end and employee are required; the percentage must be 0 to 100; both days must fall
//    within a service of the employee (entered here or in the staff register).
//  * An unpaid absence (percentage below 1) without a type gets type 13; a paid one has no type.
//  * An absence overlapping another one of the employee is stored only when the operator confirms.
#include "DazRDBES.h"
#include "EmSQLQuery.h"
#include "VorRIntegraEditors.h"

#include <QHash>

class TVorIntegraDelegate;

class TfrVorAssenze : public TfrDazDBRWGridES {
    Q_OBJECT
public:
    static constexpr const char* kDateOrder = "Data inizio superiore a quella di fine.";
    static constexpr const char* kRequired = "Campo obbligatorio: ";
    static constexpr qint64 kUnpaidType = 13;

    explicit TfrVorAssenze(QWidget* parent = nullptr);
    ~TfrVorAssenze() override;

    void OpenForKey(const QString& paramName, qint64 value, bool force) override;
    void CloseData() override;

    TEmSQLQuery xqcTipoAss;  // ITATFID, CODICE, DESCRIZIONE

private:
    void MainOpened();
    void Snapshot();
    void StartChanged(TEmField& field);
    void DateChanged(TEmField& field);
    void TypeChanged();
    void BeforePostRow();
    void RequireWithinServices(qint64 person, const QString& label, const QDate& day);

    TVorIntegraDelegate* m_delegate;
    TVorDatePair m_dates;  // the start and end as typed
    bool m_periodChanged = false;
};
