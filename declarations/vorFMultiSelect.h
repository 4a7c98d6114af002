#pragma once
// TfmvorMultiSelect: the modal dialog in which the operator picks stored declarations and runs one
// operation over all of them in a single transaction (the telematic file, batch printing). Derived
// dialogs say which declarations are listed (OpenList) and what is done with each one
// (ProcessDeclaration); the run is all or nothing: the first failure rolls everything back.
//
//  * The list is xqcMultiSelect (QRY_TTFR_ANA, its %s completed by the derived dialog); the
//    "Stato" column is painted from the status frame's images (free, in a file, in a sent file).
//  * OK runs (RunSelection) and then closes the dialog as "Annulla" does; with nothing selected,
//    or when the operator answers No, the dialog stays open and nothing happens.
//  * A run that cannot start its transaction because another unit of work holds the connection
//    says so (EEmTransactionBusy) and changes nothing; the dialog stays open for a retry.
//  * A trial run (SetTrialRun) processes every picked declaration, keeps every refusal (Problems)
//    instead of stopping at the first, and always rolls back.
#include "EmMultiSelect.h"
#include "EmQueryCollection.h"
#include "EmSQLQuery.h"

#include <QList>
#include <QString>
#include <memory>

class QPushButton;
class QWidget;
class TfrVorStatoTFR;

class TfmvorMultiSelect : public TfmEmMultiSelect {
    Q_OBJECT
public:
    static constexpr const char* kNothingFound = "Nessuna dato trovato!";
    static constexpr const char* kNothingSelected =
        "Nessun dipendente selezionato. Impossibile creare il file telematico!";
    static constexpr const char* kEndMessage = "Fine operazione";
    static constexpr const char* kFailurePrefix = "Impossibile creare il file: ";

    explicit TfmvorMultiSelect(QWidget* parent = nullptr);
    ~TfmvorMultiSelect() override;

    // --- Components -------------------------------------------------------------------------
    TEmQueryCollection xqcMultiSelect;  // the declarations listed
    TEmSQLQuery qquSos;                 // the school's data row (QRY_SED)
    TfrVorStatoTFR* frVorStatoTFR() const { return m_stato; }
    QWidget* Panel2() const { return m_panel2; }
    QPushButton* buTutti() const { return m_tutti; }
    QPushButton* buNessuno() const { return m_nessuno; }

    // Creates a dialog of class T, applies the kind, opens the list and shows it modally unless
    // the list is empty ("Nessuna dato trovato!"). The dialog is released afterwards in every case.
    // Returns the dialog's result (0 when it was not shown).
    template <class T>
    static int ExecuteSelection(int kind, QWidget* parent = nullptr) {
        std::unique_ptr<T> dialog(new T(parent));
        return ExecuteSelection(*dialog, kind);
    }
    static int ExecuteSelection(TfmvorMultiSelect& dialog, int kind);

    // 0 both forms, 1 TFR1 only, 2 TFR2 only. The "TFR 1-2" column shows only for 0; another
    // kind is appended to the caption.
    void SetKind(int kind);
    int Kind() const { return m_kind; }
    // Opens the school data of the current school when they are not open.
    void OpenSchoolData();

    // --- Slots of the derived dialogs --------------------------------------------------------
    // Loads QRY_TTFR_ANA into the list, without opening it.
    virtual void OpenList();
    // The dialog's work for the declaration the list stands on.
    virtual void ProcessDeclaration() = 0;
    // Once before the keys are collected, outside the run's transaction.
    virtual void BeforeRun() {}
    // Once after the last declaration, inside the transaction: here the school data are closed.
    virtual void AfterRun();
    virtual void ShowEndMessage();
    // Called by ExecuteSelection before the dialog is shown (the list is open).
    virtual void BeforeShow() {}
    // After the run's commit, outside any transaction: what must wait for the data to be final
    // (announcing a result, opening a folder). An error here is shown and undoes nothing.
    virtual void AfterCommit() {}
    // After the run was rolled back: removes what the run left outside the database.
    virtual void AfterRollback() {}

    // --- The run ----------------------------------------------------------------------------
    // What the OK button does. False when the run did not take place (nothing selected, the
    // operator said No, the transaction could not start, BeforeRun refused): the dialog is then
    // still open.
    bool RunSelection();

    enum class TOutcome { NotRun, Committed, Failed, Busy };
    TOutcome Outcome() const { return m_outcome; }
    // The failure of the last run: its message and the display name shown with it.
    const QString& FailureMessage() const { return m_failureMessage; }
    const QString& FailureEmployee() const { return m_failureEmployee; }
    // The keys of the run, in the order they are processed (empty outside a run).
    const QList<qint64>& PickedKeys() const { return m_keys; }
    // The display name of the declaration being processed (empty in AfterRun).
    const QString& CurrentEmployee() const { return m_current; }

    // Trial run: every declaration is processed, every refusal kept, nothing committed.
    void SetTrialRun(bool trial) { m_trial = trial; }
    bool TrialRun() const { return m_trial; }
    struct TProblem {
        qint64 declarationId = 0;  // 0 for a refusal after the last declaration
        QString employee;
        QString message;
    };
    const QList<TProblem>& Problems() const { return m_problems; }
    // Records a problem of a trial run found outside ProcessDeclaration (the finish's checks).
    void AddProblem(qint64 declarationId, const QString& employee, const QString& message) {
        m_problems.append({declarationId, employee, message});
    }

    QString StatusText() const override;

protected:
    bool CanClose(int result) override;

private:
    QVariant CellStyle(const TEmDataSetModel& model, const QModelIndex& index, int role) const;
    void SetInformation(const QString& text);
    void Fail(const QString& employee, const QString& message);

    TfrVorStatoTFR* m_stato;
    QWidget* m_panel2;
    QPushButton* m_tutti;
    QPushButton* m_nessuno;
    QString m_baseCaption;
    int m_kind = 0;
    int m_kindColumn = -1;
    bool m_running = false;
    bool m_trial = false;
    QList<qint64> m_keys;
    QString m_current;
    QString m_information;
    TOutcome m_outcome = TOutcome::NotRun;
    QString m_failureMessage;
    QString m_failureEmployee;
    QList<TProblem> m_problems;
};
