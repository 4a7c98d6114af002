#pragma once
// The month grids of the fee wizard: one row per fee type, one column per month of the current
// financial year, a coloured cell where the month has a value.
//
//  TfrDazQuadroBase  the read-only grid grQuadro over xqcMain ("Compenso" and GEN ... DIC), the
//                    legend paLegenda, and the month marking: the rows of xqcMain pass through
//                    FillMonths, which marks every month found in xqcValori and drops the rows
//                    left without any month. Inserting and deleting rows is refused silently.
//  TfrDazQuadroRep   the grid of one fee class (OpenForFeeClass) that enables a wizard button
//                    while the selected cell holds a value; a double click on such a cell presses
//                    the button and freezes the frame.
//  TfrDazQuadroRiep  the grid of the fee registrations: QRY_RIEP_QUADRO for the rows,
//                    QRY_RIEP_QUADRO_VAL for the months, the registration in IREGSIDmm.
//
// Row columns: ICOTID, SCOTSDESC, SCOTLDESC, ICOSID and, for mm = 01 ... 12, IMESIDmm (the month's
// mark, 0 for none) and IREGSIDmm (the value found, NULL for none). Cell colours follow the mark
// modulo 4: 2 green (lime when selected), 1 red (orange when selected), otherwise the window colour
// (yellow when selected); the text is white on a marked cell.
#include "DazRDBES.h"

#include <QColor>
#include <QPointer>
#include <QPushButton>
#include <QString>

class QLabel;
class QTableView;
class TEmDataSetModel;
class TEmSQLQuery;

class TfrDazQuadroBase : public TfrDazDBES {
    Q_OBJECT
public:
    static constexpr const char* kUnit = "dazRQuadroBase";
    static constexpr int kMonthCount = 12;

    explicit TfrDazQuadroBase(QWidget* parent = nullptr);
    ~TfrDazQuadroBase() override;

    QTableView* grQuadro() const { return m_grQuadro; }
    TEmDataSetModel* Model() const { return m_model; }
    QWidget* paLegenda() const { return m_paLegenda; }
    QLabel* laRegistrazioni() const { return m_laRegistrazioni; }
    QLabel* laVariazioni() const { return m_laVariazioni; }
    // What the operator is told about the selected cell or an empty grid; hidden when empty.
    QLabel* laAvviso() const { return m_laAvviso; }
    TEmQueryCollection* xqcValori() const { return m_xqcValori; }
    TEmSQLQuery* qquAppoggio() const { return m_qquAppoggio; }

    int Months() const { return m_months; }
    int SelectedMonth() const { return m_selectedMonth; }
    qint64 SelectedFee() const { return m_selectedFee; }
    // The mark of the selected cell (IMESIDmm of the current row); 0 without a month or a row.
    qint64 SelectedCellValue() const;

    // The values query and the column of its rows copied into the month cells (descendants name them).
    const QString& ValuesQueryName() const { return m_valuesQuery; }
    const QString& ValueColumnName() const { return m_valueColumn; }

    // --- Virtual operations -------------------------------------------------------------------
    // Whether xqcValori has a row of the month for the fee type of the current row of `rows`.
    virtual bool MonthHasValue(int month, TEmClientDataSet& rows);
    // The mark given to a month with a value.
    virtual int CellValue() { return 1; }
    // Puts the select of the rows into xqcMain.
    virtual void BuildSql() = 0;
    // IANFID of xqcMain: the current financial year.
    virtual void SetMainParams();
    // Loads the values query into xqcValori with IANFID (current financial year) and IDWGID
    // (current school).
    virtual void SetValueParams();
    // Marks the months of the current row of `rows` that have a value.
    virtual void MarkRow(TEmClientDataSet& rows);
    // MarkRow on every row, then drops the rows without any marked month.
    virtual void MarkRows(TEmClientDataSet& rows);
    virtual bool HasAnyMonth(TEmClientDataSet& rows);
    // The selected month or fee changed; the base does nothing.
    virtual void SelectionChanged() {}

    // --- Display rules ---------------------------------------------------------------------
    // Text of an integer cell: nothing below 5, "M" 5 to 8, "T" 9 to 16, "C" above 16.
    static QString MarkText(qint64 value);
    // Background of a cell of the value; `window` is the colour of an unmarked cell.
    static QColor CellColor(qint64 value, bool selected, const QColor& window);
    // Text colour of a cell: white on a marked cell, invalid (the view's default) otherwise.
    static QColor TextColor(qint64 value);
    // The month of a column's field name from its last two characters (IMESID03 -> 3); 0 for a
    // field that does not end with a month.
    static int MonthOfField(const QString& fieldName);
    static QString MonthSuffix(int month);  // 3 -> "03"

protected:
    void SetValuesQuery(const QString& queryName, const QString& valueColumn);
    // Data-delivery handler of xqcMain.
    void FillMonths(TEmClientDataSet& rows);
    // A cell was clicked or the current cell moved (model row and column of grQuadro).
    virtual void CellSelected(int row, int column);
    virtual void CellDoubleClicked(int row, int column);
    // Deleting rows from the grid is refused without a message.
    void xqcMainBeforeDelete() override;
    // Legend placement and column layout once xqcMain is open.
    void LayoutAfterOpen();

    // The selected fee from the current row of xqcMain, then SelectionChanged.
    void FollowCurrentRow();

    int m_months = kMonthCount;
    int m_selectedMonth = 0;
    qint64 m_selectedFee = 0;

private:
    void SetupColumns();
    QVariant CellStyle(const QModelIndex& index, int role) const;

    QTableView* m_grQuadro;
    TEmDataSetModel* m_model;
    QWidget* m_paLegenda;
    QLabel* m_laRegistrazioni;
    QLabel* m_laVariazioni;
    QLabel* m_laAvviso;
    TEmQueryCollection* m_xqcValori;
    TEmSQLQuery* m_qquAppoggio;
    QString m_valuesQuery;
    QString m_valueColumn;
};

class TfrDazQuadroRep : public TfrDazQuadroBase {
    Q_OBJECT
public:
    explicit TfrDazQuadroRep(QWidget* parent = nullptr);
    ~TfrDazQuadroRep() override;

    int CellValue() override { return 2; }
    // ICOTFONDAMENTALE as well.
    void SetMainParams() override;

    // The fee class shown (ICOTFONDAMENTALE: 1, 2 or 3).
    int FeeClass() const { return m_feeClass; }
    // UpdateConfirm after every change of the selection.
    void SelectionChanged() override;
    // The button the frame enables while the selected cell holds a value (not owned).
    QPushButton* ConfirmButton() const { return m_confirmButton; }
    void SetConfirmButton(QPushButton* button);
    // Set by a double click that pressed the button: the button is left alone from then on.
    bool Frozen() const { return m_frozen; }

    // Enables the button exactly when the selected month and fee are above 0 and the selected cell
    // holds a value; nothing when frozen or without a button.
    virtual void UpdateConfirm();
    // Opens the grid for the fee class: BuildSql, SetMainParams, open (rows through FillMonths).
    virtual void OpenForFeeClass(int feeClass);

protected:
    void CellDoubleClicked(int row, int column) override;

private:
    void UpdateNotice();

    int m_feeClass = 0;
    QPointer<QPushButton> m_confirmButton;
    bool m_frozen = false;
};

class TfrDazQuadroRiep : public TfrDazQuadroRep {
    Q_OBJECT
public:
    static constexpr const char* kMainQuery = "QRY_RIEP_QUADRO";
    static constexpr const char* kValuesQuery = "QRY_RIEP_QUADRO_VAL";
    static constexpr const char* kValueColumn = "IREGSID";

    explicit TfrDazQuadroRiep(QWidget* parent = nullptr);
    ~TfrDazQuadroRiep() override;

    // QRY_RIEP_QUADRO with the month columns in its place holder.
    void BuildSql() override;
    // The month columns: ",CAST(0 As  INTEGER) As IMESIDmm,CAST(NULL As  INTEGER) As IREGSIDmm" for
    // mm = 01 ... 12.
    static QString MonthColumns(int months = kMonthCount);
};
