/*
 * Supplies in-place cell editors that grid columns opt into by field name, a guard that keeps a
 * start and end date in order, and a prompt about overlapping periods. A frame registers its
 * columns first; when a cell is edited, the delegate builds a widget, loads it from the current
 * row and writes the result back to the dataset. Field names are stored and compared in upper
 * case. The date guard puts back remembered values, so a snapshot must be taken before the edits
 * it may have to undo.
 */
#include "VorRIntegraEditors.h"

#include "DazFCalendario.h"
#include "EmClientDataSet.h"
#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "EmSQLConnection.h"
#include "EmSQLQuery.h"
#include "EmUserPort.h"
#include "PesCQueryText.h"
#include "PesUUtil.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

TVorIntegraDelegate::TVorIntegraDelegate(QTableView* grid, TEmDataSetModel* model)
    : QStyledItemDelegate(grid), m_grid(grid), m_model(model) {}

void TVorIntegraDelegate::AddDateColumn(const QString& field) { m_dateFields << field.toUpper(); }

void TVorIntegraDelegate::AddLookupColumn(const QString& textField, const QString& keyField,
                                          std::function<QList<Choice>()> choices, int rows) {
    // The callable is stored, not run: createEditor calls it each time a cell opens, so the list
    // follows the data of that moment.
    m_lookups.insert(textField.toUpper(), Lookup{keyField, std::move(choices), rows});
}

void TVorIntegraDelegate::AddPickListColumn(const QString& field, std::function<QStringList()> values) {
    m_pickLists.insert(field.toUpper(), std::move(values));
}

// A column without a field gives an empty name, which matches no registered column and so falls
// through to the standard editor.
QString TVorIntegraDelegate::FieldOf(const QModelIndex& index) const {
    TEmField* field = m_model->FieldOfColumn(index.column());
    return field ? field->FieldName().toUpper() : QString();
}

// The kinds are tested in the order lookup, pick list, date. setEditorData and setModelData must
// keep the same order, because they cast the widget to the type built here.
QWidget* TVorIntegraDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    const QString field = FieldOf(index);
    if (m_lookups.contains(field)) {
        // In a const method QHash's operator[] returns a copy; binding it to a const reference
        // keeps that copy alive for the rest of the block.
        const Lookup& lookup = m_lookups[field];
        auto* box = new QComboBox(parent);
        box->setMaxVisibleItems(lookup.rows);
        // The blank first entry carries an invalid key, which setModelData reads as "clear the
        // field".
        box->addItem(QString(), QVariant());
        for (const Choice& choice : lookup.choices())
            box->addItem(choice.text, choice.key);
        return box;
    }
    if (m_pickLists.contains(field)) {
        auto* box = new QComboBox(parent);
        box->addItem(QString());
        box->addItems(m_pickLists[field]());
        return box;
    }
    if (m_dateFields.contains(field)) {
        auto* editor = new QWidget(parent);
        editor->setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(editor);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* date = new QDateEdit(editor);
        // setEditorData and setModelData find the date box by this name, since the editor they
        // receive is the surrounding container.
        date->setObjectName(QStringLiteral("deData"));
        date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        layout->addWidget(date, 1);
        editor->setFocusProxy(date);
        auto* button = new QToolButton(editor);
        button->setObjectName(QStringLiteral("btCalendario"));
        button->setText(QStringLiteral("..."));
        layout->addWidget(button);
        // A plain QModelIndex may go stale while the editor is open; the persistent one follows
        // its row and turns invalid if the row is removed.
        const QPersistentModelIndex at(index);
        auto* self = const_cast<TVorIntegraDelegate*>(this);
        connect(button, &QToolButton::clicked, self, [self, editor, at] {
            // The in-place editor goes first, keeping what was typed; then the picker edits the field.
            Q_EMIT self->commitData(editor);
            Q_EMIT self->closeEditor(editor, QAbstractItemDelegate::NoHint);
            // The zero timer lets the click handler return before the picker opens, so the picker
            // does not run inside a signal of the widget being closed. With the delegate as
            // context, the call is dropped if the delegate is destroyed first.
            QTimer::singleShot(0, self, [self, at] {
                if (at.isValid())
                    self->OpenPicker(at);
            });
        });
        return editor;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

// PickDate receives the grid and no index, so the cell has to be made current first. Exceptions
// are shown here because this runs from a timer and must not escape into Qt's event loop.
void TVorIntegraDelegate::OpenPicker(const QModelIndex& index) const {
    m_grid->setCurrentIndex(index);
    try {
        PickDate(m_grid, QDate::currentDate());
    } catch (const std::exception& e) {
        EmShowError(e);
    }
}

void TVorIntegraDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QString field = FieldOf(index);
    TEmClientDataSet* ds = m_model->DataSet();
    if (m_lookups.contains(field) && ds) {
        auto* box = static_cast<QComboBox*>(editor);
        const TEmField* key = ds->FindField(m_lookups[field].keyField);
        // The entry is found by key, not by the text in the cell. A null key, or one absent from
        // the list (findData gives -1), selects the blank entry at 0.
        const int at = key && !key->IsNull() ? box->findData(key->Value()) : 0;
        box->setCurrentIndex(at < 0 ? 0 : at);
        return;
    }
    if (m_pickLists.contains(field)) {
        auto* box = static_cast<QComboBox*>(editor);
        const int at = box->findText(index.data(Qt::EditRole).toString());
        box->setCurrentIndex(at < 0 ? 0 : at);
        return;
    }
    if (m_dateFields.contains(field)) {
        auto* date = editor->findChild<QDateEdit*>(QStringLiteral("deData"));
        const QDate value = index.data(Qt::EditRole).toDate();
        // QDateEdit cannot show an empty date, so an empty cell opens on today.
        date->setDate(value.isValid() ? value : QDate::currentDate());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void TVorIntegraDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    const QString field = FieldOf(index);
    TEmClientDataSet* ds = m_model->DataSet();
    if (m_lookups.contains(field) && ds) {
        auto* box = static_cast<QComboBox*>(editor);
        try {
            // The key is written straight to the dataset rather than through the model, so the row
            // must be put into edit state here first.
            TPesUtil::EditIfBrowsing(ds);
            TEmField* key = ds->FieldByName(m_lookups[field].keyField);
            const QVariant chosen = box->currentData();
            if (chosen.isValid())
                key->SetValue(chosen);
            else
                key->Clear();
        } catch (const std::exception& e) {
            EmShowError(e);
        }
        return;
    }
    if (m_pickLists.contains(field)) {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
        return;
    }
    if (m_dateFields.contains(field)) {
        model->setData(index, editor->findChild<QDateEdit*>(QStringLiteral("deData"))->date(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

// Call it when a row enters edit or insert state; otherwise Check would put back values left from
// another row.
void TVorDatePair::Snapshot(const TEmClientDataSet& ds) {
    Accept(*ds.FieldByName(m_startField));
    Accept(*ds.FieldByName(m_endField));
}

void TVorDatePair::Accept(const TEmField& field) { m_accepted.insert(field.FieldName().toUpper(), field.Value()); }

// Runs after the field already holds the new value. With 01/03 to 31/03 accepted, typing 05/04 as
// the start puts 01/03 back and returns false. Equal days pass, and so does a pair with either
// date still empty.
bool TVorDatePair::Check(TEmField& field, const TEmClientDataSet& ds) {
    const TEmField* start = ds.FieldByName(m_startField);
    const TEmField* end = ds.FieldByName(m_endField);
    if (!field.IsNull() && !start->IsNull() && !end->IsNull() && start->AsDate() > end->AsDate()) {
        // SetValue fires the field's change handler again; the flag makes that nested call return
        // at once. The catch below ensures the flag is lowered even when the write fails.
        m_reverting = true;
        try {
            field.SetValue(m_accepted.value(field.FieldName().toUpper()));
        } catch (...) {
            // The refusal stands whether or not the old value could be put back.
        }
        m_reverting = false;
        return false;
    }
    Accept(field);
    return true;
}

namespace VorIntegra {

QString DateText(const QDate& date) {
    return date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("(in corso)");
}

// Returning normally means the post may go on; refusal is signalled by the exception alone. Call
// it from a before-post handler, while the row is not yet stored.
void ConfirmOverlaps(const QString& queryName, const QString& idParam, qint64 person, qint64 id, const QDate& start,
                     const QDate& end, const QString& subject) {
    TEmSQLQuery query;
    query.SetConnection(EmMainConnection());
    QueryStore().LoadCommand(queryName, query, QStringLiteral("EXECUTE"));
    query.SetFieldType(QStringLiteral("DINIZIO"), TEmFieldType::Date);
    query.SetFieldType(QStringLiteral("DFINE"), TEmFieldType::Date);
    query.SetFieldType(QStringLiteral("ORIGINE"), TEmFieldType::Integer);
    query.ParamByName(QStringLiteral("IANAID")).SetAsInteger(person);
    query.ParamByName(idParam).SetAsInteger(id);
    query.ParamByName(QStringLiteral("DINIZIO")).SetAsDate(start);
    query.ParamByName(QStringLiteral("DFINE")).SetAsDate(end);
    query.Open();
    QStringList others;
    for (query.First(); !query.Eof(); query.Next()) {
        // An overlapping period with no end is listed as "(in corso)", through the null date given
        // to DateText.
        const TEmField* to = query.FieldByName(QStringLiteral("DFINE"));
        const QString source = query.FieldByName(QStringLiteral("ORIGINE"))->AsInteger() == 1
                                   ? QStringLiteral("registro del personale")
                                   : QStringLiteral("inserito con l'integrazione dati");
        others << QStringLiteral("- dal %1 al %2 (%3)")
                      .arg(DateText(query.FieldByName(QStringLiteral("DINIZIO"))->AsDate()),
                           DateText(to->IsNull() ? QDate() : to->AsDate()), source);
    }
    query.Close();
    if (others.isEmpty())
        return;
    const QString text = QStringLiteral("%1 dal %2 al %3 si sovrappone a:\r\n%4\r\n\r\nSalvare comunque?")
                             .arg(subject, DateText(start), DateText(end), others.join(QStringLiteral("\r\n")));
    // No is the default button, so pressing Enter by habit does not store the overlap.
    if (EmMessageDlg(text, TEmMsgDlgType::mtWarning, mbYes | mbNo, mbNo) != mrYes)
        throw EEmAbort();
}

}  // namespace VorIntegra
