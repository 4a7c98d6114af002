#pragma once
// The declaration editor: the whole detail record of one stored declaration on the pages of the
// paper form. What the computation filled is read-only (personal data) or disabled (dates,
// periods, years and amounts); the operator completes the rest. A declaration in a telematic file
// is shown read-only; one sent on paper is completely editable, computed values included.
//
// Every post of the record first checks the payment of the employee and of each beneficiary with
// a surname, and the fiscal codes of the beneficiaries and of the delegate; a refusal is shown and
// the record stays in edit. SaveDeclaration stores the record back into the declaration.
//
// Amounts are shown by their controls (VorRVorBase): grouped with two decimals, nothing for 0.
//
// The reasons of leaving, the two section G marks and the two section H marks work like radio
// buttons: checking one unchecks the others of its group, and a checked box cannot be unchecked
// by clicking it (the pairs disable it, the reasons make it read-only).
#include "EmSQLQuery.h"
#include "VorCModVers.h"
#include "VorRVorBase.h"

#include <QPointer>

class QAction;
class QTabWidget;
class TfrVorDicBen;
class TVorMarkBox;

class TfrVorTfrDic : public TfrVorBase {
    Q_OBJECT
public:
    explicit TfrVorTfrDic(QWidget* parent = nullptr);
    ~TfrVorTfrDic() override;

    QTabWidget* pcTfr() const { return m_pcTfr; }
    TfrVorDicBen* frVorDicBen(int n) const;  // 1 to 4
    TEmSQLQuery qquAcom;    // staff record of the employee (personal-data refresh, beneficiaries)
    TEmSQLQuery qquAnaAbt;  // residence of the employee
    QAction* acRefreshAna = nullptr;  // "Importa anag."
    QAction* acStampa = nullptr;      // "Stampa"
    TModVers& ModVers() { return m_modVers; }
    TEmClientDataSet* Header() const { return m_header.data(); }
    bool ChangeGuard() const { return m_changeGuard; }

    // Loads the declaration the header (the list positioned on it) stands on.
    void LoadDeclaration(TEmClientDataSet& header);
    // Posts a pending edit (the checks run) and stores the record when anything changed.
    void SaveDeclaration();
    // The payment and the fiscal code of every beneficiary; raises the first refusal.
    void CheckBeneficiaries();
    // The personal and residence data again from the staff register (the fund fields stay).
    void RefreshAna();
    // "Stampa": the record on its form as a PDF, opened when written; LastPrint is its path.
    void PrintForm();
    QString LastPrint() const { return m_lastPrint; }

    void cdsMainBeforePost(TEmClientDataSet& dataSet);

private:
    struct TMarkGroup {
        QList<TVorMarkBox*> boxes;
        QStringList fields;  // of the boxes, in the same order
        bool disableChecked = false;  // the pairs disable their checked box; the reasons keep it
    };
    void BuildAnagrafica(QWidget* page);
    void BuildSezioneA(QWidget* page);
    void BuildMonths(QWidget* page, const QString& yearField, const QString& suffix);
    void BuildYears(QWidget* page);
    void BuildSezioneE(QWidget* page);
    void BuildSezioneF(QWidget* page);
    void BuildSezioneGH(QWidget* page);
    void BuildDelega(QWidget* page);
    // The employee's names and birth data repeated, read-only.
    void AddEmployeeRepeat(QWidget* page, class QGridLayout* grid, const QString& prefix);
    void AddGroup(const QList<TVorMarkBox*>& boxes, bool disableChecked);
    void MarkClicked(const TMarkGroup& group, int clicked);
    void UpdateMarkGroups();
    void UpdateFundLocks();
    void CheckFiscalCodes();

    QTabWidget* m_pcTfr;
    QList<TfrVorDicBen*> m_beneficiaries;
    QList<TMarkGroup> m_groups;
    TModVers m_modVers;
    QPointer<TEmClientDataSet> m_header;
    QString m_lastPrint;
    bool m_changeGuard = false;
};
