#pragma once
// TfmdazFiscImpMultiSelect: the staff selection of a batch import. The operator filters and picks
// the employees; OK imports them one by one, each in a database transaction of its own, reports
// every failure with the employee's name and goes on with the next one.
//
// Batch (RunBatch, the OK button): wait cursor (restored also after an error); BeforeBatch;
// ImportSubstitutes when the parameter record's SOSTITUTO is true; the keys (CollectKey) of every
// visible row in list order when none is selected, else of the selected rows in list order;
// AfterCollect; for each key: locate its row, show SANACOGNOMENOME and the progress ("3 di 25")
// in the caption area, ImportOne, EmployeeDone, repaint; ShowEndMessage; close as "Annulla".
//
// ImportOne: a TEmTransaction on the main connection; LoadEmployeeData, ImportEmployee, commit.
// On an error the transaction is rolled back, then the edit of cdsImport is cancelled,
// OnImportError, and (unless the error is an abort) the message box with the error icon shows
// "Controllare i dati del dipendente:" + surname + " " + name + "\n\n" + message + the query
// store's last-operation note. A transaction that cannot start is reported the same way (the busy
// text of EEmTransactionBusy, a warning: no last-operation note).
#include "EmClientDataSet.h"
#include "EmSQLQuery.h"
#include "EmUserPort.h"
#include "dazFAnaMultiSelect.h"

#include <QVariantList>
#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QProgressBar;
class QRadioButton;

class TfmdazFiscImpMultiSelect : public TfmdazAnaMultiSelect {
    Q_OBJECT
public:
    static constexpr const char* kMessageHead = "Controllare i dati del dipendente:";
    static constexpr const char* kEndMessage = "Fine operazione";
    static constexpr const char* kNothingToImport = "Nessuna dato da importare!";
    static constexpr const char* kNoFiscalCode = "ATTENZIONE!!! Dipendente senza codice fiscale : ";

    explicit TfmdazFiscImpMultiSelect(QWidget* parent = nullptr);
    ~TfmdazFiscImpMultiSelect() override;

    TEmClientDataSet cdsImport;
    TEmSQLQuery qquAcom, qquAnaAbt, qquAppoggio;

    // The computation's parameter record (not owned).
    void SetParameters(TEmClientDataSet* parameters) { m_parameters = parameters; }
    TEmClientDataSet* Parameters() const { return m_parameters; }
    // The parameter record; EEmError when none was given.
    TEmClientDataSet& RequireParameters() const;
    // True, after telling the operator, when the staff record (qquAcom) has no fiscal code: the
    // employee is skipped and nothing of him is written.
    bool SkippedWithoutFiscalCode();

    QGroupBox* rgSovraScrivi() const { return m_overwrite; }
    // 0 "Sovrascrivi sempre", 1 "Non sovrascrivere", 2 "Chiedi conferma".
    int OverwriteIndex() const;
    // The caption area: the employee being imported and the progress of the batch.
    QLabel* laDipendente() const { return CaptionLabel(); }
    QProgressBar* pbAvanzamento() const { return m_progress; }

    // --- Virtual operations, in slot order ----------------------------------------------------
    virtual void BeforeBatch() {}
    virtual void LoadStaffRecord();
    virtual void LoadEmployeeData();
    virtual QString KeyFieldName() const { return QStringLiteral("IACOMID"); }
    virtual void ImportSubstitutes() = 0;
    // After each post of cdsImport; the base does nothing.
    virtual void OnImportChange(TEmClientDataSet&) {}
    virtual void ImportEmployee() = 0;
    virtual QString EmployeeSurname() const;
    virtual QString EmployeeName() const;
    virtual void OpenStaffList();
    virtual void OnImportError(const std::exception&) {}
    // "Fine operazione", with how many employees of the batch were imported and how many refused.
    virtual void ShowEndMessage();
    virtual void AfterCollect(QVariantList&) {}
    virtual void CollectKey(QVariantList& keys);

    // What the OK button does.
    void RunBatch();
    // Imports the employee of the list's current row (see ImportOne above); true when committed.
    bool ImportOne();

    // Whether the employee just committed got a declaration stored (a skipped one commits nothing);
    // the end message counts him as imported only then.
    virtual bool DeclarationStored() const { return true; }
    int ImportedCount() const { return m_imported; }
    int RefusedCount() const { return m_refused; }
    // The end message's text for the counts.
    static QString EndMessage(int imported, int refused);

    // Called after each employee of a batch: committed = his transaction was committed;
    // message = the text shown to the operator for him (empty when none).
    std::function<void(bool committed, const QString& message)> EmployeeDone;

    void BeforeShow() override;

protected:
    bool CanClose(int result) override;

private:
    QString EmployeeCaption() const;
    void Report(bool committed, const QString& message);

    TEmClientDataSet* m_parameters = nullptr;
    QGroupBox* m_overwrite;
    QRadioButton* m_overwriteChoices[3];
    QProgressBar* m_progress;
    bool m_running = false;
    int m_imported = 0;
    int m_refused = 0;
};

// Creates the dialog, gives it the parameter record, opens its staff list and shows it modally,
// or tells the operator "Nessuna dato da importare!" when the list is empty.
template <class TDialog>
void ExecuteImport(TEmClientDataSet& parameters) {
    auto dialog = std::make_unique<TDialog>();
    dialog->SetAutoDestroy(false);
    dialog->SetParameters(&parameters);
    dialog->OpenStaffList();
    if (dialog->xqcMultiSelect.IsEmpty())
        EmMessageDlg(QString::fromUtf8(TfmdazFiscImpMultiSelect::kNothingToImport), TEmMsgDlgType::mtWarning,
                     mbOK);
    else
        dialog->Execute();
}
