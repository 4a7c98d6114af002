/*
 * Shows the records of a TEmClientDataSet in Qt views and writes edits back, with conversions
 * between field values and text. The data set's signals reach the On... slots, which turn them
 * into row notifications; ModelRow and DataSetRowOf translate between the two row numberings
 * through m_phantom, the extra row shown while a record is being inserted, and m_pending, a change
 * not yet announced to the views. An edit goes from setData through SetCurrentRow to
 * EmSetFieldFromEditor. Two helper objects attach to a view: one turns header clicks into sorts,
 * the other keeps the view's current row and the data set's cursor together.
 */
#include "EmDataSetModel.h"

#include <QFontMetrics>
#include <QWidget>
#include "DateHelpers.h"
#include "EmExceptions.h"
#include "EmUserPort.h"
#include <QAbstractItemView>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableView>
#include <QLocale>
#include <QMetaObject>

namespace {

// ValueFor returns a reference, so "no value" needs an object that outlives the call.
const QVariant kNull;

// A counter rather than a flag, because scopes nest: OnRowInserted can call RemovePhantom, and
// OnRowMoved can call Rebuild. The destructor also restores the count on early returns and
// exceptions.
struct ChangingScope {
    explicit ChangingScope(int& counter) : c(counter) { ++c; }
    ~ChangingScope() { --c; }
    int& c;
};

const QLocale& Italian() {
    static const QLocale locale(QLocale::Italian, QLocale::Italy);
    return locale;
}

bool IsNumeric(TEmFieldType type) {
    return type == TEmFieldType::Integer || type == TEmFieldType::Amount || type == TEmFieldType::Float;
}

// "1.234,56" -> "1234.56"; a text without ',' is left to the plain parser ("1234.56", "12").
QString NormalizeNumberText(const QString& text) {
    QString t = text.trimmed();
    if (t.contains(QLatin1Char(','))) {
        // The grouping dots must go first; once the comma has become a dot, this removal would
        // delete the decimal point as well.
        t.remove(QLatin1Char('.'));
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    return t;
}

}  // namespace

QString EmDisplayText(TEmFieldType type, const QVariant& value) {
    // Tested before the switch because the conversions below turn an invalid value into a default:
    // a null integer would show as 0 and a null boolean as No.
    if (!value.isValid())
        return QString();
    switch (type) {
    case TEmFieldType::Integer:
        return QString::number(value.toLongLong());
    case TEmFieldType::String:
        return value.toString();
    case TEmFieldType::Memo: {
        // A grid cell shows the first line of a memo.
        const QString text = value.toString();
        // "abc\ndef" shows as "abc …", while a text without a line break is shown whole. Trimming
        // also drops a '\r' left before the break.
        const qsizetype nl = text.indexOf(QLatin1Char('\n'));
        return nl < 0 ? text : text.left(nl).trimmed() + QStringLiteral(" …");
    }
    case TEmFieldType::Date: {
        const QDate d = value.toDate();
        return EmDate::IsZeroDate(d) ? QString() : EmDate::FormatItalian(d);
    }
    case TEmFieldType::DateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid() || EmDate::IsZeroDate(dt.date()))
            return QString();
        return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    case TEmFieldType::Amount:
        return value.value<Amount>().ToDisplay(2);
    case TEmFieldType::Float:
        return Italian().toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case TEmFieldType::Boolean:
        return value.toBool() ? QStringLiteral("Sì") : QStringLiteral("No");
    case TEmFieldType::Blob:
        return QStringLiteral("(BLOB)");
    }
    return QString();
}

// Unlike EmDisplayText this keeps the typed value and the whole memo text. setData compares an
// editor's result with this same conversion to detect an unchanged cell, so a change here also
// affects that test.
QVariant EmEditValue(TEmFieldType type, const QVariant& value) {
    switch (type) {
    case TEmFieldType::Integer:
        return value.isValid() ? QVariant(value.toLongLong()) : QVariant();
    case TEmFieldType::String:
    case TEmFieldType::Memo:
        return value.isValid() ? value.toString() : QString();
    case TEmFieldType::Date: {
        const QDate d = value.toDate();
        // A null or zero date becomes an invalid QDate inside a valid QVariant, so the value still
        // carries its type; EmSetFieldFromEditor recognises it by that type and clears the field.
        return value.isValid() && !EmDate::IsZeroDate(d) ? QVariant(d) : QVariant(QDate());
    }
    case TEmFieldType::DateTime:
        return value.isValid() ? QVariant(value.toDateTime()) : QVariant(QDateTime());
    case TEmFieldType::Amount: {
        if (!value.isValid())
            return QString();
        // Amounts are edited as text with a decimal comma, "1234.56" becoming "1234,56";
        // NormalizeNumberText reverses this when the text comes back.
        QString t = value.value<Amount>().ToString();
        return t.replace(QLatin1Char('.'), QLatin1Char(','));
    }
    case TEmFieldType::Float:
        return value.isValid() ? QVariant(value.toDouble()) : QVariant();
    case TEmFieldType::Boolean:
        return value.isValid() ? QVariant(value.toBool()) : QVariant();
    case TEmFieldType::Blob:
        return QVariant();
    }
    return QVariant();
}

void EmSetFieldFromEditor(TEmField& field, const QVariant& value) {
    const TEmFieldType type = field.DataType();
    if (type == TEmFieldType::String || type == TEmFieldType::Memo) {
        // Text fields take the text as typed, untrimmed, and an invalid value sets a text here
        // instead of clearing the field as it does for the other types.
        field.SetValue(value.isValid() ? value.toString() : QString(QLatin1String("")));
        return;
    }
    if (!value.isValid()) {
        field.Clear();
        return;
    }
    const int typeId = value.metaType().id();
    // An editor left without a date returns an invalid QDate in a QVariant that is itself valid,
    // so the isValid() test above lets it through and the date must be checked here.
    if (typeId == QMetaType::QDate) {
        const QDate d = value.toDate();
        if (!d.isValid())
            field.Clear();
        else
            field.SetValue(d);
        return;
    }
    if (typeId == QMetaType::QDateTime && !value.toDateTime().isValid()) {
        field.Clear();
        return;
    }
    // Text for a non-text field is parsed first. Success with an invalid result means the text was
    // blank, so the field is cleared; a text that cannot be parsed goes on to SetValue below.
    if (typeId == QMetaType::QString) {
        QVariant converted;
        if (EmTryEditorValue(type, value.toString(), &converted)) {
            if (converted.isValid())
                field.SetValue(converted);
            else
                field.Clear();
            return;
        }
        field.SetValue(value.toString().trimmed());  // throws the data set's message quoting the text
        return;
    }
    field.SetValue(value);
}

// Returns false when the text does not fit the type, and then leaves *out untouched. Blank text is
// a success with a null value, except for String and Memo, which return earlier and keep their
// text exactly, spaces included.
bool EmTryEditorValue(TEmFieldType type, const QString& text, QVariant* out) {
    if (type == TEmFieldType::String || type == TEmFieldType::Memo) {
        *out = text;
        return true;
    }
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        *out = QVariant();
        return true;
    }
    switch (type) {
    case TEmFieldType::Integer: {
        bool ok = false;
        // Plain digits are expected here: "1.234" is refused rather than read as a grouped number,
        // and a value beyond 64 bits also fails through ok.
        const qlonglong v = t.toLongLong(&ok);
        if (ok)
            *out = v;
        return ok;
    }
    case TEmFieldType::Amount: {
        Amount a;
        if (!Amount::TryParse(NormalizeNumberText(t), &a))
            return false;
        *out = QVariant::fromValue(a);
        return true;
    }
    case TEmFieldType::Float: {
        bool ok = false;
        const double v = NormalizeNumberText(t).toDouble(&ok);
        if (ok)
            *out = v;
        return ok;
    }
    case TEmFieldType::Date: {
        // The Italian form is tried first and the ISO form serves as the fallback.
        QDate d = EmDate::ParseItalianDate(t);
        if (!d.isValid())
            d = EmDate::ParseIsoDate(t);
        if (!d.isValid())
            return false;
        *out = d;
        return true;
    }
    case TEmFieldType::DateTime:
        // A format must match the whole text, so each accepted length needs its own entry:
        // "05/03/2024 14:30" fails the first and matches the second. A date without a time becomes
        // midnight.
        for (const char* format : {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy"}) {
            const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(format));
            if (dt.isValid()) {
                *out = dt;
                return true;
            }
        }
        return false;
    case TEmFieldType::Boolean: {
        const QString l = t.toLower();
        // The accented word needs QStringLiteral because ì is outside ASCII; QLatin1String would
        // take its UTF-8 bytes as separate characters and the comparison would fail.
        if (l == QStringLiteral("sì") || l == QLatin1String("si") || l == QLatin1String("1") ||
            l == QLatin1String("true") || l == QLatin1String("x")) {
            *out = true;
            return true;
        }
        if (l == QLatin1String("no") || l == QLatin1String("0") || l == QLatin1String("false")) {
            *out = false;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// The cap applies just to the width the field works out for itself: a displayWidth of 60 set in
// the definition gives 60, while a DisplayWidth() of 60 without one gives 40.
int EmDefaultDisplayWidth(const TEmField& field) {
    // The field's own display width; long texts are capped so that one column never fills a grid.
    return field.Def().displayWidth > 0 ? field.Def().displayWidth : std::min(field.DisplayWidth(), 40);
}

// ------------------------------------------------------------------------------------------------
// TEmDataSetModel

TEmDataSetModel::TEmDataSetModel(TEmClientDataSet* dataSet, QObject* parent)
    : QAbstractTableModel(parent) {
    SetDataSet(dataSet);
}

TEmDataSetModel::~TEmDataSetModel() {
    // Ends the connections while the members used by the slots still exist; QObject's own
    // destructor would do so after they are gone.
    Disconnect();
}

void TEmDataSetModel::Connect() {
    TEmClientDataSet* ds = m_dataSet.data();
    if (!ds)
        return;
    // The handles are stored so that Disconnect can end exactly these connections, including the
    // lambda, which has no slot name to disconnect by.
    m_connections << connect(ds, &TEmClientDataSet::rowsReset, this, &TEmDataSetModel::OnRowsReset)
                  << connect(ds, &TEmClientDataSet::rowInserted, this, &TEmDataSetModel::OnRowInserted)
                  << connect(ds, &TEmClientDataSet::rowRemoved, this, &TEmDataSetModel::OnRowRemoved)
                  << connect(ds, &TEmClientDataSet::rowChanged, this, &TEmDataSetModel::OnRowChanged)
                  << connect(ds, &TEmClientDataSet::rowMoved, this, &TEmDataSetModel::OnRowMoved)
                  << connect(ds, &TEmClientDataSet::currentChanged, this, &TEmDataSetModel::OnCurrentChanged)
                  << connect(ds, &TEmClientDataSet::stateChanged, this, &TEmDataSetModel::OnStateChanged)
                  << connect(ds, &TEmClientDataSet::fieldChanged, this, &TEmDataSetModel::OnFieldChanged)
                  << connect(ds, &QObject::destroyed, this, [this] {
                         // When destroyed arrives, the TEmClientDataSet part of the object no
                         // longer exists. The pointer must therefore be null before Rebuild, which
                         // then takes the closed path and leaves the model without rows instead of
                         // calling into the data set.
                         m_connections.clear();
                         m_dataSet = nullptr;
                         Rebuild();
                     });
}

void TEmDataSetModel::Disconnect() {
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
}

// The old data set is disconnected before the pointer changes, so its later signals cannot alter
// rows that belong to the new one. A null data set is accepted and gives a model without rows.
void TEmDataSetModel::SetDataSet(TEmClientDataSet* dataSet) {
    Disconnect();
    m_dataSet = dataSet;
    Connect();
    Rebuild();
}

// --- Columns ----------------------------------------------------------------------------------------

void TEmDataSetModel::SetColumns(const QVector<TEmGridColumn>& columns) {
    TEmClientDataSet* ds = m_dataSet.data();
    // Names can be checked only against an open data set; with a closed one they are accepted and
    // resolved at a later Rebuild. The check comes before the assignments, so a throw leaves the
    // previous columns in place.
    if (ds && ds->Active()) {
        for (const TEmGridColumn& c : columns) {
            if (ds->FieldIndex(c.fieldName) < 0)
                throw EEmAssertion(QStringLiteral("Campo '%1' non trovato").arg(c.fieldName),
                                   QStringLiteral("EmDataSetModel"));
        }
    }
    m_columnList = columns;
    // Set even for an empty list: the model then has no columns until ClearColumns brings back the
    // automatic ones.
    m_customColumns = true;
    Rebuild();
}

void TEmDataSetModel::ClearColumns() {
    m_columnList.clear();
    m_customColumns = false;
    Rebuild();
}

// Changes the column count, so it must run inside a model reset, as in Rebuild. Custom columns
// outlive a closed data set with field -1, which keeps their headers; automatic columns exist only
// while it is open.
void TEmDataSetModel::ResolveColumns() {
    m_cols.clear();
    TEmClientDataSet* ds = m_dataSet.data();
    const bool open = ds && ds->Active();
    if (m_customColumns) {
        for (const TEmGridColumn& c : std::as_const(m_columnList))
            m_cols.push_back(Col{c, open ? ds->FieldIndex(c.fieldName) : -1});
        return;
    }
    if (!open)
        return;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        const TEmField* f = ds->Field(i);
        if (!f->Visible())
            continue;
        TEmGridColumn c;
        c.fieldName = f->FieldName();
        m_cols.push_back(Col{c, i});
    }
}

TEmGridColumn TEmDataSetModel::Column(int column) const {
    if (column < 0 || column >= m_cols.size())
        return TEmGridColumn();
    // Works on a copy: the stored definition keeps its unset parts, so caption, width and
    // alignment are taken from the field again at every call.
    TEmGridColumn c = m_cols[column].def;
    if (const TEmField* f = FieldOfColumn(column)) {
        if (c.caption.isEmpty())
            c.caption = f->DisplayLabel();
        if (c.width <= 0)
            c.width = EmDefaultDisplayWidth(*f);
        if (!c.alignment) {
            if (IsNumeric(f->DataType()))
                c.alignment = Qt::AlignRight;
            else if (f->DataType() == TEmFieldType::Boolean)
                c.alignment = Qt::AlignHCenter;
            else
                c.alignment = Qt::AlignLeft;
        }
    } else {
        // Without a field, as when the data set is closed, the header still needs something to
        // show, so the field name and fixed defaults stand in.
        if (c.caption.isEmpty())
            c.caption = c.fieldName;
        if (c.width <= 0)
            c.width = 10;
        if (!c.alignment)
            c.alignment = Qt::AlignLeft;
    }
    return c;
}

QVector<TEmGridColumn> TEmDataSetModel::Columns() const {
    QVector<TEmGridColumn> out;
    for (int i = 0; i < m_cols.size(); ++i)
        out.push_back(Column(i));
    return out;
}

// A non-null result also implies an open data set, which data, setData, flags and SortByColumn
// rely on. The index is checked against FieldCount() again because it was resolved at the last
// Rebuild.
TEmField* TEmDataSetModel::FieldOfColumn(int column) const {
    TEmClientDataSet* ds = m_dataSet.data();
    if (!ds || !ds->Active() || column < 0 || column >= m_cols.size())
        return nullptr;
    const int f = m_cols[column].field;
    return f >= 0 && f < ds->FieldCount() ? ds->Field(f) : nullptr;
}

int TEmDataSetModel::ColumnOfField(const QString& fieldName) const {
    for (int i = 0; i < m_cols.size(); ++i) {
        if (m_cols[i].def.fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// --- Rows -------------------------------------------------------------------------------------------

int TEmDataSetModel::DataSetRowOf(int modelRow, bool* isInsertRow) const {
    *isInsertRow = false;
    if (modelRow < 0 || modelRow >= m_rowCount)
        return -1;
    // The phantom is taken out first because m_pending is expressed in data-set rows, which do not
    // count it. With m_phantom 2, model row 1 stays 1, row 2 is the insert row and row 3 becomes
    // 2.
    int r = modelRow;
    if (m_phantom >= 0) {
        if (r == m_phantom) {
            *isInsertRow = true;
            return -1;
        }
        if (r > m_phantom)
            --r;
    }
    // Between a data-set change and its end... signal the views still see the old numbering.
    switch (m_pending.kind) {
    case Pending::None:
        break;
    // With a row inserted at 1, the views' old row 1 is already row 2 in the data set.
    case Pending::Inserted:
        if (r >= m_pending.row)
            ++r;
        break;
    // The removed row has no data left, so it maps to -1 and reads as null; later rows have moved
    // up by one.
    case Pending::Removed:
        if (r == m_pending.row)
            return -1;
        if (r > m_pending.row)
            --r;
        break;
    case Pending::Moved: {
        // For a move from 1 to 3, old row 1 is now 3, old row 2 is 1 and old row 3 is 2. A move
        // the other way shifts the rows between by one in the opposite direction.
        const int from = m_pending.row, to = m_pending.to;
        if (r == from)
            r = to;
        else if (from < to && r > from && r <= to)
            --r;
        else if (to < from && r >= to && r < from)
            ++r;
        break;
    }
    }
    return r;
}

int TEmDataSetModel::DataSetRow(int modelRow) const {
    bool ins = false;
    return DataSetRowOf(modelRow, &ins);
}

// The inverse of DataSetRowOf for the phantom, but without the m_pending correction. With
// m_phantom 2, data-set row 2 is model row 3; a result past the last row gives -1.
int TEmDataSetModel::ModelRow(int dataSetRow) const {
    if (dataSetRow < 0)
        return -1;
    const int m = m_phantom >= 0 && dataSetRow >= m_phantom ? dataSetRow + 1 : dataSetRow;
    return m < m_rowCount ? m : -1;
}

int TEmDataSetModel::CurrentRow() const {
    TEmClientDataSet* ds = m_dataSet.data();
    if (!ds || !ds->Active())
        return -1;
    // While inserting, the cursor stands on the phantom, which has no record number. Otherwise
    // RecNo counts from 1, so 0 ends up as -1, no current row.
    if (ds->State() == TEmDataSetState::Insert)
        return m_phantom;
    return ModelRow(ds->RecNo() - 1);
}

// Asking for the phantom row or a row that cannot be mapped does nothing. Nor does asking for the
// row the cursor is already on outside an insert, so an edit in progress there stays open.
void TEmDataSetModel::SetCurrentRow(int modelRow) {
    TEmClientDataSet* ds = m_dataSet.data();
    if (!ds || !ds->Active())
        return;
    bool ins = false;
    const int r = DataSetRowOf(modelRow, &ins);
    if (ins || r < 0)
        return;
    if (ds->State() == TEmDataSetState::Insert || ds->RecNo() != r + 1) {
        // Leaving the inserted row posts it (or drops it when untouched); its post may move rows,
        // so aim at the row by its bookmark.
        const TEmBookmark target = ds->BookmarkAt(r);
        ds->CheckBrowseMode();
        const int now = ds->RowOfBookmark(target);
        // A negative row means the target is no longer present after the post; the cursor then
        // stays where CheckBrowseMode left it.
        if (now >= 0 && ds->RecNo() != now + 1)
            ds->SetRecNo(now + 1);
    }
}

TEmBookmark TEmDataSetModel::BookmarkAt(int modelRow) const {
    TEmClientDataSet* ds = m_dataSet.data();
    bool ins = false;
    const int r = DataSetRowOf(modelRow, &ins);
    return ds && !ins && r >= 0 ? ds->BookmarkAt(r) : 0;
}

const QVariant& TEmDataSetModel::ValueFor(int modelRow, int field) const {
    TEmClientDataSet* ds = m_dataSet.data();
    if (!ds || !ds->Active() || field < 0 || field >= ds->FieldCount())
        return kNull;
    bool ins = false;
    const int r = DataSetRowOf(modelRow, &ins);
    // The phantom has no data-set row to read, so its values come from the record being entered.
    // If Insert has ended but the phantom is not yet removed, it reads as null.
    if (ins)
        return ds->State() == TEmDataSetState::Insert ? ds->CurrentValue(field) : kNull;
    return r >= 0 ? ds->ValueAt(r, field) : kNull;
}

// --- Following the data set ---------------------------------------------------------------------------

void TEmDataSetModel::Rebuild() {
    {
        // The inner block ends this scope before the signals below are emitted, so listeners react
        // to a finished change.
        ChangingScope changing(m_changing);
        beginResetModel();
        ResolveColumns();
        m_pending = Pending();
        TEmClientDataSet* ds = m_dataSet.data();
        const bool open = ds && ds->Active();
        // A reset during an insert must recreate the phantom, since no new state change will
        // announce it. With 5 records and an insert in progress the model has 6 rows.
        m_phantom = open && ds->State() == TEmDataSetState::Insert ? ds->InsertPosition() : -1;
        m_rowCount = open ? ds->RecordCount() + (m_phantom >= 0 ? 1 : 0) : 0;
        endResetModel();
    }
    // A reset may come from a changed index, so the sort is compared again. The current row is
    // announced even if its number is the same, because views lose their current index on a model
    // reset.
    CheckSortChange();
    Q_EMIT currentRowChanged(CurrentRow());
}

void TEmDataSetModel::InsertPhantom() {
    ChangingScope changing(m_changing);
    TEmClientDataSet* ds = m_dataSet.data();
    // The upper bound is m_rowCount itself, not one less, so that the phantom can stand after the
    // last row.
    const int p = std::clamp(ds->InsertPosition(), 0, m_rowCount);
    beginInsertRows(QModelIndex(), p, p);
    m_phantom = p;
    ++m_rowCount;
    endInsertRows();
}

// Requires an existing phantom; both callers test m_phantom first. The members change between the
// begin and end calls, as Qt demands, so the row count matches what the views have been told.
void TEmDataSetModel::RemovePhantom() {
    ChangingScope changing(m_changing);
    const int p = m_phantom;
    beginRemoveRows(QModelIndex(), p, p);
    m_phantom = -1;
    --m_rowCount;
    endRemoveRows();
}

// Row signals can arrive before the state change is reported. A phantom whose insert has ended
// must go before the row is mapped, or the numbering would be off by one; one whose insert is
// still running stays.
void TEmDataSetModel::RemoveStalePhantom() {
    TEmClientDataSet* ds = m_dataSet.data();
    if (m_phantom >= 0 && (!ds || ds->State() != TEmDataSetState::Insert))
        RemovePhantom();
}

void TEmDataSetModel::OnRowsReset() {
    Rebuild();
}

void TEmDataSetModel::OnRowInserted(int row) {
    ChangingScope changing(m_changing);
    // Set before the phantom is removed: that removal makes views read cells while the data set
    // already contains the new row, and DataSetRowOf needs this to find the right values.
    m_pending = Pending{Pending::Inserted, row, -1};
    RemoveStalePhantom();  // a posted insert: the real row replaces the one shown while inserting
    const int m = m_phantom >= 0 && row >= m_phantom ? row + 1 : row;
    beginInsertRows(QModelIndex(), m, m);
    ++m_rowCount;
    // With the phantom at 3, a row inserted at 1 pushes it to 4. A row inserted at 3 goes to model
    // row 4, below the phantom, which stays at 3.
    if (m_phantom >= m)
        ++m_phantom;
    // Dropped before the end call, because the signal sent from there makes views read with the
    // new numbering.
    m_pending = Pending();
    endInsertRows();
}

void TEmDataSetModel::OnRowRemoved(int row) {
    ChangingScope changing(m_changing);
    m_pending = Pending{Pending::Removed, row, -1};
    RemoveStalePhantom();
    // The phantom shifts the position: with it at 1, removing data-set row 3 removes model row 4.
    const int m = m_phantom >= 0 && row >= m_phantom ? row + 1 : row;
    beginRemoveRows(QModelIndex(), m, m);
    --m_rowCount;
    // A phantom below the removed row moves up with the other rows.
    if (m_phantom > m)
        --m_phantom;
    m_pending = Pending();
    endRemoveRows();
}

void TEmDataSetModel::OnRowChanged(int row) {
    // Goes first so that ModelRow does not count a phantom whose insert has already ended.
    RemoveStalePhantom();
    const int m = ModelRow(row);
    if (m >= 0 && !m_cols.isEmpty())
        Q_EMIT dataChanged(index(m, 0), index(m, int(m_cols.size()) - 1));
}

void TEmDataSetModel::OnRowMoved(int from, int to) {
    ChangingScope changing(m_changing);
    if (from == to)
        return;
    m_pending = Pending{Pending::Moved, from, to};
    RemoveStalePhantom();
    // RemoveStalePhantom has already run, so a phantom still here belongs to a running insert.
    // Past this point there is none, and data-set rows equal model rows for the move below.
    // Rebuild also clears m_pending.
    if (m_phantom >= 0) {
        // Another cursor moved a row while this one inserts: rare enough to reset.
        Rebuild();
        return;
    }
    // Qt wants the destination as the row to insert before, in the old numbering: moving 1 to 3
    // passes 4, moving 3 to 1 passes 1. If Qt rejects the move, a full reset replaces it.
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to)) {
        Rebuild();
        return;
    }
    m_pending = Pending();
    endMoveRows();
}

void TEmDataSetModel::OnCurrentChanged(int) {
    Q_EMIT currentRowChanged(CurrentRow());
}

void TEmDataSetModel::OnStateChanged(TEmDataSetState state) {
    if (state == TEmDataSetState::Insert) {
        // A Rebuild during the insert may already have created the phantom, and a second one must
        // not be added.
        if (m_phantom < 0)
            InsertPhantom();
        Q_EMIT currentRowChanged(m_phantom);
        return;
    }
    // Still set here if no row signal has removed it, for instance when an insert ends without
    // adding a row.
    if (m_phantom >= 0) {
        RemovePhantom();
        Q_EMIT currentRowChanged(CurrentRow());
    }
}

void TEmDataSetModel::OnFieldChanged(int field) {
    const int m = CurrentRow();
    if (m < 0)
        return;
    // Several columns may show the same field. One signal covers the span from the first to the
    // last of them, at the cost of repainting the columns between.
    int first = -1, last = -1;
    for (int i = 0; i < m_cols.size(); ++i) {
        if (m_cols[i].field == field) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first >= 0)
        Q_EMIT dataChanged(index(m, first), index(m, last));
}

// --- QAbstractItemModel -------------------------------------------------------------------------------

int TEmDataSetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rowCount;
}

int TEmDataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_cols.size());
}

QVariant TEmDataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rowCount || index.column() >= m_cols.size())
        return QVariant();
    const TEmField* f = FieldOfColumn(index.column());
    if (!f)
        return QVariant();
    const Col& c = m_cols[index.column()];
    switch (role) {
    case Qt::DisplayRole: {
        const QVariant& v = ValueFor(index.row(), c.field);
        // A column's own displayText function takes precedence over the standard formatting and
        // receives the raw value, which may be null.
        return c.def.displayText ? c.def.displayText(v) : EmDisplayText(f->DataType(), v);
    }
    case Qt::EditRole:
        return EmEditValue(f->DataType(), ValueFor(index.row(), c.field));
    case FieldValueRole:
        return ValueFor(index.row(), c.field);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Column(index.column()).alignment | Qt::AlignVCenter);
    default:
        // CellStyle answers just the roles not handled above, so it cannot override text or
        // alignment. It receives the model and can read other fields of the row through RowValue.
        return CellStyle ? CellStyle(*this, index, role) : QVariant();
    }
}

// Looks the field up in the data set rather than among the columns, so fields that are not
// displayed can be read too.
QVariant TEmDataSetModel::RowValue(int modelRow, const QString& fieldName) const {
    const TEmClientDataSet* ds = m_dataSet.data();
    if (!ds || modelRow < 0 || modelRow >= m_rowCount)
        return QVariant();
    const TEmField* field = ds->FindField(fieldName);
    if (!field)
        return QVariant();
    return ValueFor(modelRow, field->Index());
}

QVariant TEmDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_cols.size())
            return QVariant();
        if (role == Qt::DisplayRole)
            return Column(section).caption;
        if (role == FieldNameRole)
            return m_cols[section].def.fieldName;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Column(section).alignment | Qt::AlignVCenter);
        return QVariant();
    }
    // Marks the phantom row. Without one m_phantom is -1, which matches no section, and the other
    // rows get Qt's default header.
    if (role == Qt::DisplayRole && section == m_phantom)
        return QStringLiteral("*");
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TEmDataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    const TEmField* f = FieldOfColumn(index.column());
    TEmClientDataSet* ds = m_dataSet.data();
    // The model, the data set, the field and the column can each forbid editing. Blobs are
    // excluded because EmEditValue has no value to offer for them. setData tests these flags as
    // well, so the same rule covers programmatic writes.
    if (f && ds && !m_readOnly && !ds->ReadOnly() && !f->ReadOnly() && !m_cols[index.column()].def.readOnly &&
        f->DataType() != TEmFieldType::Blob)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Errors are shown and reported as false, because an exception must not travel through the view
// that called this. The flags test also guarantees that ds and f are not null below.
bool TEmDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    TEmClientDataSet* ds = m_dataSet.data();
    TEmField* f = FieldOfColumn(index.column());
    try {
        // On the phantom the cursor is already in place, and SetCurrentRow would ignore the row
        // anyway. The value is accepted only while the insert is still running.
        if (index.row() == m_phantom) {
            if (ds->State() != TEmDataSetState::Insert)
                return false;
        } else {
            // EmSetFieldFromEditor writes to the current record, so the cursor must be on the
            // edited row first. Leaving another row may post it, and a failure there ends in the
            // catch below.
            SetCurrentRow(index.row());
            if (ds->State() == TEmDataSetState::Browse) {
                // Editors commit when they close, changed or not: an unchanged value must not put
                // the data set in Edit.
                if (EmEditValue(f->DataType(), ds->CurrentValue(f->Index())) == value)
                    return true;
                ds->Edit();
            }
        }
        EmSetFieldFromEditor(*f, value);
        // With auto-post a record is posted after each changed cell; otherwise it stays in Edit or
        // Insert, and more cells can follow.
        if (m_autoPost)
            ds->Post();
        return true;
    } catch (const std::exception& e) {
        EmShowError(e);
        return false;
    }
}

// --- Sorting --------------------------------------------------------------------------------------------

namespace {

// "a; B ;c" -> {"A", "B", "C"}: index field lists compared as names.
QStringList FieldList(const QString& fields) {
    // Case, blanks and empty parts are ignored, but the order of the names counts: "A;B" and "B;A"
    // are different sorts.
    QStringList names;
    for (const QString& part : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            names << part.trimmed().toUpper();
    return names;
}

}  // namespace

void TEmDataSetModel::SetSortFields(const QString& fieldName, const QString& indexFields) {
    // An empty list removes the entry, and SortFields then falls back to the column's own field.
    if (FieldList(indexFields).isEmpty())
        m_sortFields.remove(fieldName.toUpper());
    else
        m_sortFields.insert(fieldName.toUpper(), indexFields);
    // The active index has not changed, but the column it corresponds to may have.
    CheckSortChange();
}

QString TEmDataSetModel::SortFields(int column) const {
    if (column < 0 || column >= m_cols.size())
        return QString();
    const QString field = m_cols[column].def.fieldName;
    return m_sortFields.value(field.toUpper(), field);
}

void TEmDataSetModel::SortByColumn(int column, Qt::SortOrder order) {
    // Throws on a column without a field. sort() and OnTitleClicked check for this beforehand and
    // catch what else may be thrown here.
    if (!FieldOfColumn(column))
        throw EEmAssertion(QStringLiteral("Colonna %1 non valida per l'ordinamento").arg(column),
                           QStringLiteral("EmDataSetModel"));
    TEmClientDataSet* ds = m_dataSet.data();
    QStringList names;
    QStringList texts;
    for (const QString& name : FieldList(SortFields(column))) {
        TEmField* f = ds->FieldByName(name);  // an unknown sort field is an error of the program
        names << f->FieldName();
        if (f->DataType() == TEmFieldType::String || f->DataType() == TEmFieldType::Memo)
            texts << f->FieldName();
    }
    // A fresh named index each time: the one in use cannot be redefined in place.
    const QString previous = ds->IndexName();
    TEmIndexDef def;
    def.name = QStringLiteral("EmGridSort%1").arg(++m_sortSerial);
    def.fields = names.join(QLatin1Char(';'));
    // A descending sort names every field here: "A;B" gives descFields "A;B". SortOrder recognises
    // the direction by this equality. Text fields are also listed as case-insensitive below.
    def.descFields = order == Qt::DescendingOrder ? def.fields : QString();
    def.caseInsFields = texts.join(QLatin1Char(';'));
    ds->AddIndex(def);
    // Must be set before the index is activated: a reset raised by that runs CheckSortChange, and
    // SortColumn already consults this member.
    m_sortedColumn = column;
    ds->SetIndexName(def.name);
    // The previous index can go only now that it is no longer the active one. The name prefix
    // spares indexes that were not created by this method.
    if (previous.startsWith(QLatin1String("EmGridSort")))
        ds->DeleteIndex(previous);
    // Reports the new sort if no reset has done so yet; a repeated call emits nothing.
    CheckSortChange();
}

// A newly chosen column starts ascending, and repeated calls on the same one alternate between
// descending and ascending.
Qt::SortOrder TEmDataSetModel::ToggleSort(int column) {
    const Qt::SortOrder order = SortColumn() == column && SortOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    SortByColumn(column, order);
    return order;
}

// Worked out from the data set's active index, so a sort set elsewhere is recognised too. A named
// index takes precedence over IndexFieldNames; -1 means no sort, or one that matches no column.
int TEmDataSetModel::SortColumn() const {
    TEmClientDataSet* ds = m_dataSet.data();
    if (!ds)
        return -1;
    QString fields = ds->IndexFieldNames();
    if (!ds->IndexName().isEmpty()) {
        fields.clear();
        for (const TEmIndexDef& x : ds->Indexes()) {
            if (x.name.compare(ds->IndexName(), Qt::CaseInsensitive) == 0)
                fields = x.fields;
        }
    }
    const QStringList active = FieldList(fields);
    if (active.isEmpty())
        return -1;
    // Columns can share the same sort fields, so the one last sorted wins over the first match. It
    // is compared with the active index again because the sort may have changed since.
    if (m_sortedColumn >= 0 && m_sortedColumn < m_cols.size() && FieldList(SortFields(m_sortedColumn)) == active)
        return m_sortedColumn;
    for (int c = 0; c < m_cols.size(); ++c)
        if (FieldList(SortFields(c)) == active)
            return c;
    return -1;
}

Qt::SortOrder TEmDataSetModel::SortOrder() const {
    TEmClientDataSet* ds = m_dataSet.data();
    if (!ds || ds->IndexName().isEmpty())
        return Qt::AscendingOrder;
    for (const TEmIndexDef& x : ds->Indexes()) {
        // Descending requires all fields to be descending; an index on "A;B" with only B
        // descending counts as ascending. The emptiness test keeps two empty lists from comparing
        // as equal and so as descending.
        if (x.name.compare(ds->IndexName(), Qt::CaseInsensitive) == 0)
            return !FieldList(x.fields).isEmpty() && FieldList(x.descFields) == FieldList(x.fields)
                       ? Qt::DescendingOrder
                       : Qt::AscendingOrder;
    }
    return Qt::AscendingOrder;
}

void TEmDataSetModel::CheckSortChange() {
    const int column = SortColumn();
    const Qt::SortOrder order = SortOrder();
    if (column == m_lastSortColumn && order == m_lastSortOrder)
        return;
    // Stored before the signal, so a listener that triggers another check does not cause the same
    // change to be emitted again.
    m_lastSortColumn = column;
    m_lastSortOrder = order;
    Q_EMIT sortChanged(column, order);
}

void TEmDataSetModel::sort(int column, Qt::SortOrder order) {
    // Called by views from their event handlers: report, never throw into Qt.
    if (!FieldOfColumn(column))
        return;
    try {
        SortByColumn(column, order);
    } catch (const std::exception& e) {
        EmShowError(e);
    }
}

void TEmDataSetModel::SetReadOnly(bool readOnly) {
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    // Qt has no signal for changed flags, so dataChanged over the whole table makes the views look
    // at the cells again.
    if (m_rowCount > 0 && !m_cols.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(m_rowCount - 1, int(m_cols.size()) - 1), {});
}

// ------------------------------------------------------------------------------------------------
// TEmGridTitleSort

TEmGridTitleSort::TEmGridTitleSort(QTableView* view, TEmDataSetModel* model)
    : QObject(view), m_view(view), m_model(model) {
    QHeaderView* header = view->horizontalHeader();
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sectionClicked, this, &TEmGridTitleSort::OnTitleClicked);
    connect(model, &TEmDataSetModel::sortChanged, this, &TEmGridTitleSort::SyncIndicator);
    // A reset can alter the header while column and order stay equal, in which case sortChanged is
    // not emitted; the arrow is therefore set again here as well.
    connect(model, &QAbstractItemModel::modelReset, this, &TEmGridTitleSort::SyncIndicator);
    SyncIndicator();
}

// Disabling stops clicks from sorting, but the arrow still shows the sort that is active.
void TEmGridTitleSort::SetEnabled(bool enabled) {
    m_enabled = enabled;
    SyncIndicator();
}

void TEmGridTitleSort::SyncIndicator() {
    if (!m_view || !m_model)
        return;
    QHeaderView* header = m_view->horizontalHeader();
    const int column = m_model->SortColumn();
    // Without this the header would announce the new indicator, and a view with sorting enabled
    // would answer by sorting again.
    const QSignalBlocker blocker(header);
    header->setSortIndicatorShown(column >= 0);
    // Without an arrow the header must not flip one of its own on the next click.
    header->setSortIndicator(column, m_model->SortOrder());
}

void TEmGridTitleSort::OnTitleClicked(int section) {
    if (!m_view || !m_model)
        return;
    TEmClientDataSet* ds = m_model->DataSet();
    // The section is Qt's logical index, which equals the model column even after the user has
    // dragged columns around. CanSort, when set, can refuse individual columns.
    if (m_enabled && ds && ds->Active() && m_model->FieldOfColumn(section) && (!CanSort || CanSort(section))) {
        try {
            m_model->ToggleSort(section);
        } catch (const std::exception& e) {
            EmShowError(e);
        }
    }
    // The header has already moved its arrow: it shows the real order again.
    SyncIndicator();
}

// ------------------------------------------------------------------------------------------------
// TEmGridCursorLink

TEmGridCursorLink::TEmGridCursorLink(QAbstractItemView* view, TEmDataSetModel* model)
    : QObject(view), m_view(view), m_model(model) {
    // Must come before the connection below: setModel gives the view a new selection model, and a
    // connection made earlier would stay on the old one.
    if (view->model() != model)
        view->setModel(model);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TEmGridCursorLink::OnViewCurrentChanged);
    connect(model, &TEmDataSetModel::currentRowChanged, this, &TEmGridCursorLink::OnModelCurrentChanged);
    SyncViewToCursor();
}

// In single selection the selected row follows the cursor. In the other modes just the current
// index moves, so a selection made by the user is kept.
QItemSelectionModel::SelectionFlags TEmGridCursorLink::Flags() const {
    if (m_view->selectionMode() == QAbstractItemView::SingleSelection) {
        QItemSelectionModel::SelectionFlags f = QItemSelectionModel::ClearAndSelect;
        if (m_view->selectionBehavior() == QAbstractItemView::SelectRows)
            f |= QItemSelectionModel::Rows;
        return f;
    }
    return QItemSelectionModel::NoUpdate;
}

void TEmGridCursorLink::SyncViewToCursor() {
    if (!m_view || !m_model)
        return;
    OnModelCurrentChanged(m_model->CurrentRow());
}

void TEmGridCursorLink::OnModelCurrentChanged(int row) {
    if (!m_view || !m_model || m_syncing)
        return;
    QItemSelectionModel* sm = m_view->selectionModel();
    // Keeps the user's column while the row changes, limited to the existing columns: current
    // column 5 in a model of 3 columns becomes 2. With no current index the column is -1, and 0 is
    // used.
    const int column = std::max(sm->currentIndex().column(), 0);
    const QModelIndex target = m_model->index(row, std::min(column, std::max(m_model->columnCount() - 1, 0)));
    if (sm->currentIndex() == target)
        return;
    m_syncing = true;
    // A row of -1 gives an invalid index, so the view loses its current cell when the data set has
    // no current row.
    if (target.isValid())
        sm->setCurrentIndex(target, Flags());
    else
        sm->clearCurrentIndex();
    m_syncing = false;
}

void TEmGridCursorLink::OnViewCurrentChanged(const QModelIndex& current, const QModelIndex&) {
    // While rows are inserted or removed the view shifts its current index on its own. Following
    // that would move the data set's cursor without any user action. m_syncing likewise ignores
    // moves made by this object.
    if (!m_view || !m_model || m_syncing || m_model->Changing() || !current.isValid())
        return;
    if (current.row() == m_model->CurrentRow())
        return;
    m_syncing = true;
    try {
        m_model->SetCurrentRow(current.row());
    } catch (const std::exception& e) {
        // Reset on this path too; otherwise the queued SyncViewToCursor would return at once and
        // the view would stay on the refused row.
        m_syncing = false;
        EmShowError(e);
        // Back to the cursor's row once the view has finished handling the click.
        QMetaObject::invokeMethod(this, &TEmGridCursorLink::SyncViewToCursor, Qt::QueuedConnection);
        return;
    }
    // Reset before the call below, which does nothing while m_syncing is set.
    m_syncing = false;
    // The move may have posted an insert and shifted rows: show where the cursor really is.
    SyncViewToCursor();
}

int EmGridColumnPixels(const QWidget& view, int characters) {
    const QFontMetrics metrics = view.fontMetrics();
    // Takes the wider of the average character and '0', so that columns of digits fit in fonts
    // with wide figures. With 8 pixels per character, 10 characters give 10 * 8 + 12 = 92.
    const int character = qMax(metrics.averageCharWidth(), metrics.horizontalAdvance(QLatin1Char('0')));
    return characters * character + 12;
}
