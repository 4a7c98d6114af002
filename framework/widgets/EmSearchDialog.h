#pragma once
// The search dialog used with "RICERCA" statements: a select given as text fills a grid, the
// operator picks a row (typing finds it on the sort column), and the caller gets the row's key.
//
//  * TEmSearchDialog is the component a form configures (connection, statement text, parameters,
//    columns, key field, caption). Execute() runs the statement again, shows TfmEmSearch through
//    the user port on the row of the current key (when given) and returns true when the operator
//    chose a row with "OK" (or a double click / Enter in the grid); Key() and Value() then read
//    the chosen row. Cancelling leaves the previous choice unchanged and returns false.
//  * Columns: the configured ones (each must be a column of the result, EEmAssertion otherwise);
//    none configured: "CODICE" "Codice", "DESCRIZIONE" "Descrizione" and "DESCRIZIONEESTESA"
//    "Descrizione estesa", those of them the result has. Widths are in pixels (0 = from the field).
//  * "OK" on an empty list is refused with "Nessun elemento selezionato".
#include "EmDataSetModel.h"
#include "EmDialogs.h"
#include "EmSQLQuery.h"
#include <QHash>

class QLineEdit;
class QTableView;

struct TEmSearchColumn {
    TEmSearchColumn() = default;
    TEmSearchColumn(const QString& field, const QString& columnCaption = QString(), int columnWidth = 0,
                    bool columnIndexed = true, bool columnVisible = true)
        : fieldName(field), caption(columnCaption), width(columnWidth), indexed(columnIndexed),
          visible(columnVisible) {}

    QString fieldName;
    QString caption;
    int width = 0;         // pixels
    bool indexed = true;   // the grid sorts on it when its title is clicked (and searches it then)
    bool visible = true;
};

// The dialog itself: a search box over a single-selection grid.
class TfmEmSearch : public TfmEmOkCancDlg {
    Q_OBJECT
public:
    explicit TfmEmSearch(QWidget* parent = nullptr);

    void SetDataSet(TEmClientDataSet* dataSet, const QVector<TEmSearchColumn>& columns);
    TEmClientDataSet* DataSet() const { return m_model->DataSet(); }
    TEmDataSetModel* Model() const { return m_model; }
    QTableView* Grid() const { return m_grid; }
    QLineEdit* SearchEdit() const { return m_search; }
    // Moves to the first row whose sort-column value (the first column when unsorted) starts with
    // the text, case-insensitive; false when none does.
    bool IncrementalSearch(const QString& text);

protected:
    void CheckData() override;

private:
    TEmDataSetModel* m_model;
    QTableView* m_grid;
    QLineEdit* m_search;
    QVector<bool> m_indexed;
};

class TEmSearchDialog : public QObject {
    Q_OBJECT
public:
    explicit TEmSearchDialog(QObject* parent = nullptr);
    ~TEmSearchDialog() override;

    void SetConnection(TEmSQLConnection* connection) { m_query.SetConnection(connection); }  // nullptr = main
    void SetSQL(const QString& sql) { m_query.SetSQL(sql); }
    QString SQL() const { return m_query.SQL(); }
    TEmParams& Params() { return m_query.Params(); }
    TEmSQLQuery& Query() { return m_query; }

    void SetColumns(const QVector<TEmSearchColumn>& columns) { m_columns = columns; }
    QVector<TEmSearchColumn> Columns() const { return m_columns; }
    void SetKeyField(const QString& fieldName) { m_keyField = fieldName; }
    QString KeyField() const { return m_keyField; }
    void SetCaption(const QString& caption) { m_caption = caption; }
    QString Caption() const { return m_caption; }

    // Runs the select and lets the operator choose; true when a row was chosen.
    bool Execute(const QVariant& currentKey = QVariant());
    bool HasChoice() const { return m_hasChoice; }
    QVariant Key() const { return m_key; }                  // NULL before any choice
    QVariant Value(const QString& fieldName) const;         // of the chosen row; NULL when absent

private:
    QVector<TEmSearchColumn> EffectiveColumns() const;

    TEmSQLQuery m_query;
    QVector<TEmSearchColumn> m_columns;
    QString m_keyField;
    QString m_caption = QStringLiteral("Ricerca");
    bool m_hasChoice = false;
    QVariant m_key;
    QHash<QString, QVariant> m_values;
};
