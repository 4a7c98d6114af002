#pragma once
// A Qt table model over one cursor of a TEmClientDataSet, and the link that keeps a view's current
// row and the data set's cursor together.
//
// Rules:
//  * The model never copies rows: every value is read from the data set when asked (ValueAt), so a
//    grid over ten thousand rows costs nothing more than the data set itself.
//  * It follows the data set's signals one row at a time (rowInserted/rowRemoved/rowChanged/
//    rowMoved become the matching Qt row signals); only rowsReset (open, close, filter, index,
//    EnableControls after a batch) resets the model.
//  * Columns are the visible fields of the data set in field order, unless a column list is set
//    (field name, caption, width, alignment, read-only, optional display function). A column list
//    that names a field the open data set does not have is a programming error (EEmAssertion).
//  * While the data set is inserting, the model shows the row being inserted at the position the
//    data set will put it before Post (TEmClientDataSet::InsertPosition), filled from the edit
//    buffer; Post replaces it with the real row (wherever the index puts it), Cancel removes it.
//  * Editing (setData with Qt::EditRole) writes through the data set: the cursor moves to the row
//    when it is not there (posting a pending edit of another row, as any move does), the data set
//    enters Edit (or stays in Insert) and the field takes the value. The row is NOT posted by
//    setData: it is posted when the cursor leaves the row (the data set's CheckBrowseMode), by an
//    explicit Post, or at once when AutoPost is set. Errors (a value that does not fit, a refused
//    Edit) are reported through the user port (EmShowError) and setData returns false; an EEmAbort
//    from an event handler is silent.
//  * Display texts are Italian: amounts "1.234,56", dates "dd/MM/yyyy" (the zero date and NULL
//    show empty), booleans "Sì"/"No", floats with ',' as decimal separator, integers as they are.
//  * Sorting: SortByColumn / sort() order the data set through a named index "EmGridSort<n>" (never
//    by copying rows; the current record stays current): by the column's field, or by the sort
//    fields given for that field (SetSortFields, e.g. surname and name for a name column), every
//    field descending for the descending order, text fields case-insensitive. The sort column is
//    read back from the data set, so an index set elsewhere shows as well when its fields are those
//    of a column of the grid.
#include "EmClientDataSet.h"
#include <QAbstractTableModel>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>
#include <functional>

class QAbstractItemView;
class QTableView;
class QWidget;

// One grid column over a field of the data set.
struct TEmGridColumn {
    TEmGridColumn() = default;
    TEmGridColumn(const QString& field, const QString& columnCaption = QString(), int columnWidth = 0,
                  Qt::Alignment columnAlignment = {}, bool columnReadOnly = false)
        : fieldName(field), caption(columnCaption), width(columnWidth), alignment(columnAlignment),
          readOnly(columnReadOnly) {}

    QString fieldName;
    QString caption;              // empty = the field's display label
    int width = 0;                // characters; 0 = the field's display width (or derived from its type)
    Qt::Alignment alignment = {}; // empty = by type: numbers right, booleans centred, the rest left
    bool readOnly = false;
    // Optional display text of a value (NULL is an invalid QVariant); empty = EmDisplayText.
    std::function<QString(const QVariant&)> displayText;
};

// The Italian display form of a value of a field of the given type (see the rules above).
QString EmDisplayText(TEmFieldType type, const QVariant& value);
// The value an editor works on: Integer qlonglong, texts QString, Date QDate (null for NULL and the
// zero date), DateTime QDateTime, Amount its text with ',' and no grouping ("1234,5"), Float double,
// Boolean bool; invalid for NULL and Blob.
QVariant EmEditValue(TEmFieldType type, const QVariant& value);
// Sets the field from what an editor produced: a null QDate or an empty text clears a non-text
// field; amount and float texts accept the Italian form with grouping ("1.234,56") as well as
// "1234.56". Throws EEmError (the data set's message) when the value does not fit.
void EmSetFieldFromEditor(TEmField& field, const QVariant& value);
// Converts what the user typed into the value of a field of the given type, as
// EmSetFieldFromEditor does: false when the text does not convert (yet). An empty text is NULL for
// every type but the texts.
bool EmTryEditorValue(TEmFieldType type, const QString& text, QVariant* out);
// Width in characters used when neither the column nor the field gives one.
int EmDefaultDisplayWidth(const TEmField& field);
// Pixels of a grid column `characters` wide in the view's font, margin included. A character counts
// as wide as a digit when that is wider than the font's average: dates, amounts and codes are
// digits and capitals, and must not be cut.
int EmGridColumnPixels(const QWidget& view, int characters);

class TEmDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Extra roles: the field's value in its data-set representation, and (in headerData) the
    // field name of a column.
    enum Roles { FieldValueRole = Qt::UserRole + 1, FieldNameRole };

    explicit TEmDataSetModel(TEmClientDataSet* dataSet = nullptr, QObject* parent = nullptr);
    ~TEmDataSetModel() override;

    TEmClientDataSet* DataSet() const { return m_dataSet.data(); }
    void SetDataSet(TEmClientDataSet* dataSet);

    // --- Columns ----------------------------------------------------------------------------
    void SetColumns(const QVector<TEmGridColumn>& columns);
    void ClearColumns();  // back to the visible fields
    bool HasColumnList() const { return m_customColumns; }
    // The effective columns (captions and widths filled in from the fields).
    QVector<TEmGridColumn> Columns() const;
    TEmGridColumn Column(int column) const;
    TEmField* FieldOfColumn(int column) const;            // nullptr when out of range or unresolved
    int ColumnOfField(const QString& fieldName) const;    // -1 when no column shows it

    // --- Rows and the cursor ----------------------------------------------------------------
    // Data-set view position of a model row (-1 for the row being inserted or out of range), and back.
    int DataSetRow(int modelRow) const;
    int ModelRow(int dataSetRow) const;
    int InsertRow() const { return m_phantom; }  // model row of the row being inserted, -1 when none
    // Model row of the data set's cursor (the inserted row while inserting), -1 when none.
    int CurrentRow() const;
    // Moves the data set's cursor to the model row (nothing for the row being inserted). Throws what
    // the move throws (a BeforeScroll handler, a refused post).
    void SetCurrentRow(int modelRow);
    // True while the model announces a structural change: a view moving its current index because
    // rows went away must not move the data set's cursor.
    bool Changing() const { return m_changing > 0; }
    // Bookmark of the row shown at a model row (0 for the row being inserted).
    TEmBookmark BookmarkAt(int modelRow) const;

    // --- Editing ----------------------------------------------------------------------------
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);
    bool AutoPost() const { return m_autoPost; }
    void SetAutoPost(bool autoPost) { m_autoPost = autoPost; }

    // --- Sorting ----------------------------------------------------------------------------
    // The index fields (';'-separated) a column showing `fieldName` sorts by; empty = the field itself.
    void SetSortFields(const QString& fieldName, const QString& indexFields);
    void ClearSortFields() { m_sortFields.clear(); }
    QString SortFields(int column) const;  // the fields the column sorts by; empty out of range
    void SortByColumn(int column, Qt::SortOrder order);  // EEmAssertion for a column out of range
    // Ascending on a new column, the other direction on the sort column; returns the new order.
    Qt::SortOrder ToggleSort(int column);
    int SortColumn() const;  // -1 when the data set is not ordered by one grid column
    Qt::SortOrder SortOrder() const;

    // --- QAbstractItemModel -----------------------------------------------------------------
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // --- Drawing ----------------------------------------------------------------------------
    // The value of a field of the data set (any field, shown or not) at a model row; invalid for
    // NULL, an unknown field or a row out of range.
    QVariant RowValue(int modelRow, const QString& fieldName) const;
    // Optional styling of cells: asked for every role the model does not answer itself (images,
    // background and text colours, fonts); an invalid result leaves the view's default.
    std::function<QVariant(const TEmDataSetModel& model, const QModelIndex& index, int role)> CellStyle;

Q_SIGNALS:
    // The data set's cursor stands on another model row (-1 when none).
    void currentRowChanged(int row);
    // The sort column or direction changed.
    void sortChanged(int column, Qt::SortOrder order);

private:
    struct Col {
        TEmGridColumn def;
        int field = -1;
    };
    // A data-set change that the model has not announced yet (between begin... and end...).
    struct Pending {
        enum Kind { None, Inserted, Removed, Moved } kind = None;
        int row = -1;
        int to = -1;
    };

    void Connect();
    void Disconnect();
    void ResolveColumns();
    void Rebuild();           // reset from the data set
    int DataSetRowOf(int modelRow, bool* isInsertRow) const;
    void InsertPhantom();
    void RemovePhantom();
    void RemoveStalePhantom();
    void CheckSortChange();
    const QVariant& ValueFor(int modelRow, int field) const;

    void OnRowsReset();
    void OnRowInserted(int row);
    void OnRowRemoved(int row);
    void OnRowChanged(int row);
    void OnRowMoved(int from, int to);
    void OnCurrentChanged(int row);
    void OnStateChanged(TEmDataSetState state);
    void OnFieldChanged(int field);

    QPointer<TEmClientDataSet> m_dataSet;
    QList<QMetaObject::Connection> m_connections;
    QVector<TEmGridColumn> m_columnList;
    bool m_customColumns = false;
    QVector<Col> m_cols;
    int m_rowCount = 0;  // rows announced to the views (the inserted row included)
    int m_phantom = -1;
    Pending m_pending;
    int m_changing = 0;
    bool m_readOnly = false;
    bool m_autoPost = false;
    int m_sortSerial = 0;
    QHash<QString, QString> m_sortFields;  // by field name in upper case
    int m_sortedColumn = -1;               // the column last sorted here (columns may share fields)
    int m_lastSortColumn = -1;
    Qt::SortOrder m_lastSortOrder = Qt::AscendingOrder;
};

// Sorting on the column titles of a table view over the model: a click on a title sorts by that
// column, a second click on it reverses the order; the title's arrow always shows the data set's
// real order (the header's own flip of the arrow never stands alone). Errors of the sort go to the
// user port. The object is a child of the view.
class TEmGridTitleSort : public QObject {
    Q_OBJECT
public:
    TEmGridTitleSort(QTableView* view, TEmDataSetModel* model);

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // Which columns sort; empty = every column.
    std::function<bool(int column)> CanSort;
    // Shows the arrow on the sort column of the model, or none.
    void SyncIndicator();

private:
    void OnTitleClicked(int section);

    QPointer<QTableView> m_view;
    QPointer<TEmDataSetModel> m_model;
    bool m_enabled = true;
};

// Keeps a view's current row and the data set's cursor together: clicking a row moves the cursor
// (a refused move is reported through the user port and the view goes back to the cursor's row);
// moving the cursor in code moves the view's current index. With single selection the current row
// is also selected; with multi-selection the selection is left alone. The link is a child of the view.
class TEmGridCursorLink : public QObject {
    Q_OBJECT
public:
    TEmGridCursorLink(QAbstractItemView* view, TEmDataSetModel* model);

    // Puts the view's current index on the cursor's row (keeping the current column).
    void SyncViewToCursor();

private:
    void OnViewCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    void OnModelCurrentChanged(int row);
    QItemSelectionModel::SelectionFlags Flags() const;

    QPointer<QAbstractItemView> m_view;
    QPointer<TEmDataSetModel> m_model;
    bool m_syncing = false;
};
