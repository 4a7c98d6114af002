#pragma once
// The seniority steps of one employee ("Anzianità" of the data integration tool), written to
// TTFRZ_ANZIANITA as soon as a row is posted; the computation reads them for the contract amounts.
//
//  * The seniority is chosen from the classes of the contract tables ("da-a", for example "9-14");
//    its number before the hyphen is stored as the class.
//  * A step is valid from the first day of the month of its date.
#include "DazRDBES.h"
#include "EmSQLQuery.h"

#include <QPointer>
#include <QStringList>

class TfrDazAcomGrid;
class TVorIntegraDelegate;

class TfrVorAnzianita : public TfrDazDBRWGridES {
    Q_OBJECT
public:
    static constexpr const char* kDateRequired = "La data è obbligatoria.";
    static constexpr const char* kNothingGiven = "Devono essere specificati l'anzianità e/o gli aumenti biennali.";
    static constexpr const char* kUnknownSeniority = "Anzianità non corretta. Selezionarla dall'elenco";
    static constexpr qint64 kBaseSalary = 10001;

    explicit TfrVorAnzianita(QWidget* parent = nullptr);
    ~TfrVorAnzianita() override;

    void SetStaffGrid(TfrDazAcomGrid* staff) { m_staff = staff; }
    TfrDazAcomGrid* StaffGrid() const { return m_staff; }

    void OpenForKey(const QString& paramName, qint64 value, bool force) override;
    void CloseData() override;

    TEmSQLQuery xqcProgressione;  // ANZIANITA
    // The values offered in the "Anzianità" column, in order.
    const QStringList& PickList() const { return m_pickList; }

private:
    void MainOpened();
    void BeforePostRow();

    QPointer<TfrDazAcomGrid> m_staff;
    TVorIntegraDelegate* m_delegate;
    QStringList m_pickList;
};
