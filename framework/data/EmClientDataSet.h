#pragma once
// The in-memory client data set: typed fields, a cursor, edit states, filters, indexes, a change log
// and cloned cursors over shared rows.
//
// Rules the rest of the system relies on (each is implemented in EmClientDataSet.cpp):
//  * Rows live in a shared store (TEmDataStore). A data set is a cursor with its own view of the
//    store: its own position, filter and index. CloneCursor gives another cursor on the same rows;
//    a change posted through one cursor is seen at once by every other.
//  * Field definitions (type, size, flags, labels) belong to the store: every cursor sees the same.
//    Each cursor has its own TEmField objects, which read the values of its current row.
//  * A filtered view shows only the rows that match both the text filter and the predicate. A row
//    posted (by any cursor) that stops matching leaves the view; the cursor that posted it then
//    stands on the row that took its place (or the last row).
//  * An index orders the view by its fields (each ascending or descending, optionally
//    case-insensitive); rows with equal keys keep their physical order. Without an index the view
//    follows the physical order: Append adds at the end, Insert before the current row.
//  * A posted row that stays in the view keeps the cursor on it, wherever the index moves it.
//  * Edit and Insert work on a buffer: the row in the store changes only at Post. Cancel drops it.
//  * NULL is an invalid QVariant. Text fields distinguish NULL from the empty text.
//  * Every Post (of an edit or an insert) and every Delete is one entry of the change log.
//    ChangeCount is the number of entries; SavePoint is a position in the log, and setting it back
//    undoes the entries after it. MergeChangeLog accepts every change (deleted rows are gone for
//    good); CancelUpdates undoes them all. With LogChanges false changes are merged as they are made.
//  * Handlers in the Before... events throw EEmAbort to cancel the operation silently: the data set
//    stays as it was (an aborted BeforePost keeps the edit buffer). An exception thrown by an
//    After... handler reaches the caller, but the operation it follows stays done (the row is
//    posted, deleted, ...).
//  * Classic orders: Insert/Append fire BeforeInsert, BeforeScroll, OnNewRecord, AfterInsert,
//    AfterScroll; Post fires BeforePost, checks required fields and sizes, then AfterPost; Delete
//    fires BeforeDelete, BeforeScroll, AfterDelete, AfterScroll. Every move (First, Next, Locate,
//    GotoBookmark, ...) first posts or cancels a pending edit (CheckBrowseMode).
//  * The row being inserted is not part of the view until Post (RecNo and GetBookmark are 0).
#include "Amount.h"
#include "EmFieldDefs.h"
#include "EmDataPacket.h"
#include <QObject>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TEmClientDataSet;
class TEmDataStore;
struct TEmRecord;

enum class TEmDataSetState { Inactive, Browse, Edit, Insert };
enum class TEmUpdateStatus { Unmodified, Modified, Inserted, Deleted };

// A stable reference to a row, valid as long as the row exists (0 = none).
using TEmBookmark = quint64;

struct TEmLocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;  // text values match when the field starts with the given text
};

struct TEmFilterOptions {
    bool caseInsensitive = false;
};

// A named index: fields separated by ';', the subset of them sorted descending and compared
// case-insensitively.
struct TEmIndexDef {
    QString name;
    QString fields;
    QString descFields;
    QString caseInsFields;
};

// One field of one cursor: reads and writes the value of the cursor's current row (the edit
// buffer in Edit and Insert). Conversions follow the classic rules: AsString of NULL is "",
// AsInteger/AsFloat/AsAmount of NULL are 0, AsDate of NULL is the zero date.
// AsString formats without the locale except dates, which are "dd/MM/yyyy" (date-times
// "dd/MM/yyyy HH:mm:ss"); amounts and floats use ',' as decimal separator ("1234,5"), booleans
// "True"/"False". DisplayText is the Italian display form ("1.234,56" for amounts, "Sì"/"No" for
// booleans). AsInteger rounds amounts and floats half away from zero; dates read as numbers are
// serial days from the zero date (and the other way round). A value that does not convert throws
// EEmError "Valore non valido per il campo '<label>': '<value>'".
class TEmField {
public:
    TEmField(TEmClientDataSet* dataSet, int index) : m_dataSet(dataSet), m_index(index) {}

    TEmClientDataSet* DataSet() const { return m_dataSet; }
    int Index() const { return m_index; }
    const TEmFieldDef& Def() const;
    const QString& FieldName() const;
    TEmFieldType DataType() const;
    int Size() const;

    // Attributes are stored in the shared field definitions (all cursors see them).
    bool Required() const;
    void SetRequired(bool value);
    int ProviderFlags() const;
    void SetProviderFlags(int flags);
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    QString DisplayLabel() const;
    void SetDisplayLabel(const QString& label);
    int Tag() const;
    void SetTag(int tag);
    bool Visible() const;
    void SetVisible(bool visible);
    int DisplayWidth() const;
    void SetDisplayWidth(int width);

    bool IsNull() const;
    QVariant Value() const;        // field representation, invalid for NULL
    // The stored value itself, without a copy: valid until the data set moves, edits or closes.
    const QVariant& ValueRef() const;
    QString AsString() const;
    qint64 AsInteger() const;
    double AsFloat() const;
    Amount AsAmount() const;
    QDate AsDate() const;
    QDateTime AsDateTime() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;
    QString DisplayText() const;

    // Setters need Edit or Insert state and a writable field; the value is converted to the field's
    // type (EEmError naming the field when it does not fit, or when a text exceeds the size).
    // SetAsString reads what AsString writes; an empty text sets NULL on fields that are not texts.
    void SetValue(const QVariant& value);
    void SetAsString(const QString& value);
    void SetAsInteger(qint64 value);
    void SetAsFloat(double value);
    void SetAsAmount(const Amount& value);
    void SetAsDate(const QDate& value);
    void SetAsDateTime(const QDateTime& value);
    void SetAsBoolean(bool value);
    void SetAsBytes(const QByteArray& value);
    void Clear();  // sets NULL

    // Called after the value of this field changed in the edit buffer.
    std::function<void(TEmField&)> OnChange;

private:
    TEmClientDataSet* m_dataSet;
    int m_index;
};

class TEmClientDataSet : public QObject {
    Q_OBJECT
public:
    using Event = std::function<void(TEmClientDataSet&)>;
    using Predicate = std::function<bool(TEmClientDataSet&)>;

    explicit TEmClientDataSet(QObject* parent = nullptr);
    ~TEmClientDataSet() override;

    // --- Structure --------------------------------------------------------------------------
    // Definitions used by CreateDataSet; editable only while inactive. While open they are the
    // store's definitions: attributes may change, names and types must not.
    TEmFieldDefs& FieldDefs();
    const TEmFieldDefs& FieldDefs() const;
    void AddFieldDef(const QString& name, TEmFieldType type, int size = 0, bool required = false);
    // Creates an empty store from FieldDefs and opens the data set (EEmError without definitions
    // or with a duplicate name).
    void CreateDataSet();
    // Opens on the given rows; used by the packet loaders and by the SQL layer. Rows must already be
    // in field representation; the change log starts empty. Called from an override of DoOpen it
    // only installs the rows (no events, the rows are not kept for a later Open).
    void OpenOnPacket(TEmPacket packet);

    // --- Open and close ---------------------------------------------------------------------
    bool Active() const;
    // Reopens the rows it was created or loaded with (a plain data set closed after CreateDataSet
    // opens empty again). Data sets fed by SQL override DoOpen.
    void Open();
    void Close();  // drops this cursor's rows; clones keep them. A clone reopens on its source's rows.
    void SetActive(bool active);

    // --- Fields -----------------------------------------------------------------------------
    // Field objects live as long as the data set: a pointer stays valid across Close/Open and
    // reloads (it reads the field of that index).
    int FieldCount() const;
    TEmField* Field(int index) const;
    TEmField* FindField(const QString& name) const;   // case-insensitive; nullptr when absent
    TEmField* FieldByName(const QString& name) const;  // EEmError "Campo '%1' non trovato"
    int FieldIndex(const QString& name) const;         // -1 when absent
    // The same for names given as Latin-1 literals (QLatin1String("ANNO")), without a QString.
    TEmField* FindField(QLatin1StringView name) const;
    TEmField* FieldByName(QLatin1StringView name) const;
    int FieldIndex(QLatin1StringView name) const;
    QStringList FieldNames() const;

    // --- Cursor -----------------------------------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);  // returns how far it moved
    bool Eof() const;          // true after Next past the last row, or when empty
    bool Bof() const;          // true after Prior past the first row, or after First, or when empty
    bool IsEmpty() const;
    int RecordCount() const;   // rows in the view
    int RecNo() const;         // 1-based position in the view; 0 when empty or inserting
    void SetRecNo(int recNo);

    TEmBookmark GetBookmark() const;  // 0 when empty or inserting
    bool BookmarkValid(TEmBookmark bookmark) const;  // the row exists and is in the view
    void GotoBookmark(TEmBookmark bookmark);         // EEmError "Record non trovato" otherwise
    int CompareBookmarks(TEmBookmark a, TEmBookmark b) const;  // by view position

    // Moves to the first row of the view whose fields (';'-separated) equal the values (a single
    // value or a QVariantList). Uses the index when its leading fields are the located fields.
    // Values are converted to the fields' types (EEmError when one does not fit); NULL finds NULL.
    // Not found: false, the cursor stays (BeforeScroll has fired, AfterScroll has not).
    bool Locate(const QString& fields, const QVariant& values, TEmLocateOptions options = {});
    // Same search without moving; returns the requested fields of the row found ('Lookup').
    QVariant Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields);

    // Suspends view signals for a batch of changes (events still fire); the last EnableControls
    // emits rowsReset once, then currentChanged and stateChanged, when anything happened.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const;

    // --- Editing ----------------------------------------------------------------------------
    TEmDataSetState State() const;
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    void Edit();     // on an empty view, as the classic data sets do, Insert
    void Insert();   // new row before the current one (physical order)
    void Append();   // new row at the end
    void Post();
    void Cancel();
    // Deletes the current row; the cursor goes to the row that takes its place (the new last row
    // when it was the last). In Insert state it cancels the new row instead.
    void Delete();
    // Posts a pending edit or insert when a field was set since Edit/Insert, cancels it otherwise.
    void CheckBrowseMode();
    // A field was set since Edit/Insert (values set by OnNewRecord do not count).
    bool Modified() const;
    // Appends and posts one row with the given values, in field order (fields after the last value
    // keep their OnNewRecord defaults, NULL otherwise). Values are converted as SetValue does; on
    // any error the new row is dropped and the data set is back in Browse.
    void AppendRecord(const QVariantList& values);
    // Clones a cursor on the rows of `source`. With keepSettings the clone takes the source's
    // filter, predicate and indexes; otherwise it keeps its own. The clone stands on the source's
    // current row (the first when its view hides it).
    void CloneCursor(TEmClientDataSet& source, bool keepSettings = false);
    // Deletes every row of the store, also those the filter hides (logged like Delete).
    void EmptyDataSet();

    // --- Filters and indexes ----------------------------------------------------------------
    QString Filter() const;
    // Text filter over field names: = <> < > <= >=, AND OR NOT, parentheses, 'quoted texts'
    // ('' for a quote), numbers, dates as 'dd/mm/yyyy' or 'yyyy-mm-dd' texts, IS [NOT] NULL.
    // Throws EEmError quoting the text when it does not parse or names an unknown field.
    void SetFilter(const QString& filter);
    bool Filtered() const;
    void SetFiltered(bool filtered);
    TEmFilterOptions FilterOptions() const;
    void SetFilterOptions(TEmFilterOptions options);
    // A C++ predicate, tested with the data set's fields reading the candidate row. As the classic
    // OnFilterRecord it applies only while Filtered, together with the text filter (a row must
    // pass both). It must not move the cursor; when the store reports a change, a predicate that
    // throws counts as "no match". Changing the filter moves to the first row.
    void SetFilterPredicate(Predicate predicate);
    // A key filter: only the rows whose fields (';'-separated) equal the values (converted to the
    // fields' types; a NULL value matches NULL only). Like the predicate it applies while Filtered,
    // together with the other filters, and changing it moves to the first row. It is compiled
    // once and tested without going through the fields, so a view moved from key to key (a month
    // of rows after another) costs little. Empty fields: no key filter. EEmError for an unknown
    // field, a value that does not fit or a count of values that differs.
    void SetFilterKey(const QString& fields, const QVariantList& values);
    QString FilterKeyFields() const;
    QVariantList FilterKeyValues() const;  // as given to SetFilterKey

    // Changing the index keeps the current row.
    QString IndexFieldNames() const;
    void SetIndexFieldNames(const QString& fields);  // ascending; empty = physical order
    void AddIndex(const TEmIndexDef& index);
    void DeleteIndex(const QString& name);
    QString IndexName() const;
    void SetIndexName(const QString& name);  // empty = none; EEmError for an unknown name
    QVector<TEmIndexDef> Indexes() const;

    // --- Change log -------------------------------------------------------------------------
    int ChangeCount() const;
    void MergeChangeLog();
    void CancelUpdates();
    int SavePoint() const;
    void SetSavePoint(int savePoint);  // undoes every change after it
    bool UndoLastChange(bool followChange = true);  // false when the log is empty
    void RevertRecord();               // undoes every logged change of the current row
    TEmUpdateStatus UpdateStatus() const;  // of the current row
    // The change log belongs to the store: clones share it and this switch. Set while closed, it
    // applies to the rows opened next.
    bool LogChanges() const;
    void SetLogChanges(bool log);

    // --- Packets ----------------------------------------------------------------------------
    TEmPacket ToPacket() const;  // field definitions and the rows of the store, physical order
    void SaveToFile(const QString& fileName, TEmPacketFormat format = TEmPacketFormat::Binary) const;
    // Loads into a new store (clones keep the old rows). On any error the data set stays as it was.
    void LoadFromFile(const QString& fileName);
    QByteArray DataPacket(TEmPacketFormat format = TEmPacketFormat::Binary) const;
    void SetDataPacket(const QByteArray& packet, const QString& sourceName = QString());

    // --- Events -----------------------------------------------------------------------------
    Event BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    Event BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    Event BeforePost, AfterPost, BeforeCancel, AfterCancel;
    Event BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    Event OnNewRecord;  // after Insert/Append has prepared the buffer: default values go here

    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // --- For the SQL layer and for views ----------------------------------------------------
    std::shared_ptr<TEmDataStore> Store() const;
    // Rows of the store that carry unapplied changes, in log order of their first change.
    std::vector<TEmRecord*> PendingRecords() const;
    // The value of field `index` of the current row (the buffer in Edit/Insert).
    const QVariant& CurrentValue(int index) const;
    // The value of the row at view position `row` (0-based), for table models; for the row being
    // edited, the edit buffer (fieldChanged tells when it changes).
    const QVariant& ValueAt(int row, int field) const;
    // In Insert state, the view position at which a grid shows the row being inserted: before the
    // current row for Insert, after the last row for Append. -1 in any other state.
    int InsertPosition() const;
    // The bookmark of the row at view position `row` (0-based; 0 out of range), and the view
    // position of a bookmark (-1 when the row is not in the view): selections in grids keep
    // bookmarks without moving the cursor.
    TEmBookmark BookmarkAt(int row) const;
    int RowOfBookmark(TEmBookmark bookmark) const;

Q_SIGNALS:
    // Views over this cursor follow these. Rows are 0-based view positions.
    void rowsReset();
    void rowInserted(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void rowMoved(int from, int to);  // `to` is its position after the move; rowChanged(to) follows
    void currentChanged(int row);
    void stateChanged(TEmDataSetState state);
    void fieldChanged(int field);  // a value of the edit buffer changed

protected:
    // Opening data sets fed by SQL: fill the store. The default reopens the last rows.
    virtual void DoOpen();
    virtual void DoClose();

private:
    friend class TEmField;
    friend class TEmDataStore;
    struct Impl;
    std::unique_ptr<Impl> d;
    int m_tag = 0;
};
