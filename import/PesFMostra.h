#pragma once
// The row display dialogs: a grid over rows handed in by the caller, confirmed with OK or dropped
// with Annulla. The imports show the services found and the periods built (the periods dialog lets
// the operator correct the weekly hours); the computation and the period views derive their own.
//
// The grid is bound to the caller's data set itself (no copy): edits made in the periods dialog
// are in the rows once it closes with OK. The dialog keeps an integer value for descendants.
#include "EmDataSetModel.h"
#include "EmDialogs.h"

#include <QPointer>
#include <QVector>

class QTableView;
class TEmClientDataSet;

class TfmPesMostra : public TfmEmOkCancDlg {
    Q_OBJECT
public:
    explicit TfmPesMostra(QWidget* parent = nullptr);
    ~TfmPesMostra() override;

    QTableView* grMostra() const { return m_grid; }
    TEmDataSetModel* dsMostra() const { return m_model; }
    TEmClientDataSet* Rows() const { return m_rows.data(); }

    // Binds the grid to the rows with the dialog's columns: DAL "Dal", AL "Al", GIORNI "Giorni",
    // Ore, IVAPEOREPREVISTE "su Ore". Descendants replace the columns.
    virtual void SetRows(TEmClientDataSet& rows);

    // Unbinds the grid from its rows: a dialog kept for the next rows must not follow every
    // change of these meanwhile.
    void ReleaseRows();

    int Value() const { return m_value; }
    void SetValue(int value) { m_value = value; }

protected:
    // Binds the grid to `rows` with `columns` (width in characters), read-only.
    void BindRows(TEmClientDataSet& rows, const QVector<TEmGridColumn>& columns);
    // Posts or drops what the grid is editing (an open cell editor included) as the dialog closes:
    // posted on OK, cancelled otherwise.
    bool CanClose(int result) override;
    // Hands the value of an open cell editor to the rows.
    void CommitOpenEditor();

private:
    QTableView* m_grid;
    TEmDataSetModel* m_model;
    QPointer<TEmClientDataSet> m_rows;
    int m_value = 0;
};

// The services found for an employee: caption "Servizi di"; "Posizione giuridica" only when the
// rows deliver STNOLDESC.
class TfmPesMostraSer : public TfmPesMostra {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Servizi di";
    explicit TfmPesMostraSer(QWidget* parent = nullptr);
    void SetRows(TEmClientDataSet& rows) override;
};

// The period table of an employee, caption "Periodi". Only the Ore column can be edited: entering
// it switches grid editing on, entering any other column off. Posting an edited row makes its
// weekly minutes (IVAPEORESERVIZIO) Ore x 60; ORE_CIA and ORE_RPD stay as they are.
class TfmPesMostraPer : public TfmPesMostra {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Periodi";
    explicit TfmPesMostraPer(QWidget* parent = nullptr);
    ~TfmPesMostraPer() override;
    void SetRows(TEmClientDataSet& rows) override;

    // Whether grid editing is on (the current column is Ore).
    bool EditingOn() const;

private:
    void OnColumnEntered(int column);
    void Unhook();

    QPointer<TEmClientDataSet> m_hooked;
    TEmClientDataSet::Event m_previousBeforePost;
};

// Binds the dialog to the rows (SetRows), keeps the value, appends " " and the employee name to the
// caption when a name is given, shows it modally through the user port; true when confirmed (OK).
bool ShowRows(TfmPesMostra& dialog, TEmClientDataSet& rows, int value, const QString& employee);

template <class TDialog>
bool ShowRows(TEmClientDataSet& rows, int value = 0, const QString& employee = {}) {
    TDialog dialog;
    return ShowRows(dialog, rows, value, employee);
}
