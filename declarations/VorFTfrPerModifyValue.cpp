/*
 * Corrects the amounts of a declaration's periods in a grid and writes them together in one
 * transaction. The frame opens the periods, allows editing only in amount cells of paid rows and
 * checks each row when it is posted; posted rows stay pending. On OK the dialog closes the open
 * editor, posts, and applies the pending rows together with the caller's callback. If that fails,
 * the rows are read again and the corrections put back as pending, so the operator can go on.
 * Cancelling discards everything pending.
 */
#include "VorFTfrPerModifyValue.h"

#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "EmTransaction.h"
#include "EmUserPort.h"
#include "PesCQueryText.h"
#include "VorCDichiarazioni.h"
#include "VorFMostraQual.h"
#include "VorRStatoTFR.h"
#include "VorUAzioni.h"

#include <QAbstractItemView>
#include <QAction>
#include <QColor>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <memory>

namespace {

QString Name(const char* name) {
    return QString::fromLatin1(name);
}

QString NoText(const QVariant&) {
    return QString();
}

// The grid's caption of an amount field, for the messages.
QString AmountCaption(const QString& field) {
    static const QHash<QString, QString> captions = {{Name("FTFRPSTIPENDIO"), QStringLiteral("Stipendio")},
                                                     {Name("FTFRPIIS"), QStringLiteral("IIS")},
                                                     {Name("FTFRPRPDCIA"), QStringLiteral("RPD/CIA")},
                                                     {Name("FTFRPALTREIND"), QStringLiteral("Altre indenn.")},
                                                     {Name("FTFRP13MA"), QStringLiteral("13ma")}};
    // A field without a caption is shown by its own name.
    return captions.value(field, field);
}

}  // namespace

// ---- TfrVorTfrPerModifyValue ----------------------------------------------------------------------

TfrVorTfrPerModifyValue::TfrVorTfrPerModifyValue(QWidget* parent) : TfrDazDBRWGridES(parent) {
    setObjectName(QStringLiteral("frVorTfrPerModifyValue1"));
    // Posting a row only leaves it pending; the database is written when WriteCorrections calls
    // ApplyPending. Cancelling the dialog depends on this.
    SetManualApply(true);
    xqcMain()->SetPacketRecords(-1);
    // Corrections only: no rows are added, removed or copied.
    for (QAction* action : {acInsert, acDelete, acDuplica, DuplicaSeparator()})
        if (action)
            action->setVisible(false);

    acQualifiche = VorAzioni::DisabledAction(this, "acQualifiche", QStringLiteral("Altre qualifiche"),
                                             QStringLiteral("Altre qualifiche nel periodo"));
    m_btnQualifiche = VorAzioni::ButtonFor(acQualifiche, "btnQualifiche", orFrame());
    if (auto* bar = qobject_cast<QHBoxLayout*>(orFrame()->layout()))
        bar->insertWidget(bar->indexOf(xoaCustom()) + 1, m_btnQualifiche);
    connect(acQualifiche, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            // Asked again at the click, because ShowFor needs a current row with a key.
            if (TfmVorMostraQual::HasFurther(*xqcMain()))
                TfmVorMostraQual::ShowFor(*xqcMain());
        });
    });

    QVector<TEmGridColumn> columns = {
        TEmGridColumn(Name("STFRPASSPRES"), QStringLiteral("P/A"), 5, Qt::AlignCenter, true),
        TEmGridColumn(Name("DTFRPDAL"), QStringLiteral("Dal"), 11, {}, true),
        TEmGridColumn(Name("DTFRPAL"), QStringLiteral("Al"), 11, {}, true),
        TEmGridColumn(Name("GIORNI"), QStringLiteral("Giorni"), 7, {}, true),
        TEmGridColumn(Name("SQARSDESC"), QStringLiteral("Qualifica"), 16, {}, true),
        TEmGridColumn(Name("ORE"), QStringLiteral("Ore"), 5, {}, true),
        TEmGridColumn(Name("ITFRPSUORE"), QStringLiteral("Su ore"), 7, {}, true),
        TEmGridColumn(Name("FTFRPSTIPENDIO"), QStringLiteral("Stipendio"), 11),
        TEmGridColumn(Name("FTFRPIIS"), QStringLiteral("IIS"), 10),
        TEmGridColumn(Name("FTFRPRPDCIA"), QStringLiteral("RPD/CIA"), 10),
        TEmGridColumn(Name("FTFRPALTREIND"), QStringLiteral("Altre indenn."), 13),
        TEmGridColumn(Name("FTFRP13MA"), QStringLiteral("13ma"), 10),
        TEmGridColumn(Name("STATFDESC"), QStringLiteral("Assenza non retribuita"), 24, {}, true),
    };
    // The first column shows a picture from CellStyle, so its letter is blanked while the field
    // keeps its value.
    columns[0].displayText = NoText;
    SetColumns(columns);
    // Read-only is the starting state; ApplyEditingRule lifts it while the current cell may be
    // edited.
    Model()->SetReadOnly(true);
    Model()->CellStyle = [this](const TEmDataSetModel& model, const QModelIndex& index, int role) {
        return CellStyle(model, index, role);
    };
    // Cells are selected singly, as editing depends on the column as well as on the row.
    grDati()->setSelectionBehavior(QAbstractItemView::SelectItems);

    TEmQueryCollection& ds = *xqcMain();
    // Runs at each opening, also when WriteCorrections reopens the rows after a failure, so the
    // field rules are set again.
    ds.AfterOpen = [this](TEmClientDataSet&) { PrepareFields(); };
    ds.AfterEdit = [this](TEmClientDataSet&) { RememberAmounts(); };
    ds.BeforePost = [this](TEmClientDataSet& row) { CheckCorrection(row); };
    connect(grDati()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex&, const QModelIndex&) { ApplyEditingRule(); });
    // Row changes and resets both need this: the same column can be editable in one row and locked
    // in the next, and the button depends on the row's own count.
    const auto rowChanged = [this] {
        ApplyEditingRule();
        acQualifiche->setEnabled(TfmVorMostraQual::HasFurther(*xqcMain()));
    };
    connect(&ds, &TEmClientDataSet::currentChanged, this, rowChanged);
    connect(&ds, &TEmClientDataSet::rowsReset, this, rowChanged);
}

TfrVorTfrPerModifyValue::~TfrVorTfrPerModifyValue() {
    TEmQueryCollection& ds = *xqcMain();
    // The callbacks capture this frame, and the collection is still there after this body.
    // Clearing them keeps it from calling into a frame already being destroyed.
    ds.AfterOpen = ds.AfterEdit = ds.BeforePost = nullptr;
}

// The order matters: the remembered amounts and the saved corrections are plain lists matched to
// these fields by position.
const QStringList& TfrVorTfrPerModifyValue::AmountFields() {
    static const QStringList fields = {Name("FTFRPSTIPENDIO"), Name("FTFRPIIS"), Name("FTFRPRPDCIA"),
                                       Name("FTFRPALTREIND"), Name("FTFRP13MA")};
    return fields;
}

// "P" is paid whatever the description says. Another row is paid when STATFDESC is empty and
// unpaid when it names an absence type. With no current row the answer is false, so nothing can be
// edited.
bool TfrVorTfrPerModifyValue::IsPaidRow(const TEmClientDataSet& row) {
    if (!row.Active() || row.IsEmpty())
        return false;
    if (row.FieldByName(Name("STFRPASSPRES"))->AsString() == QLatin1String("P"))
        return true;
    return row.FieldByName(Name("STATFDESC"))->AsString().isEmpty();
}

void TfrVorTfrPerModifyValue::OpenForKey(const QString& paramName, qint64 value, bool force) {
    TEmQueryCollection& ds = *xqcMain();
    // The statement is loaded once; later calls only open it for another key.
    if (ds.CommandText().isEmpty()) {
        QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_PERIODI"), ds);
        ds.SetUpdateTableName(QStringLiteral("TTFRP_PERIODI"));
        ds.SetGeneratorName(QStringLiteral("TTFRP_PERIODI"));
        // Only the derived update is ever needed; statements from the query file would write
        // what the statement joins.
        ds.SetInsertSQL({});
        ds.SetUpdateSQL({});
        ds.SetDeleteSQL({});
    }
    TfrDazDBRWGridES::OpenForKey(paramName, value, force);
}

void TfrVorTfrPerModifyValue::PrepareFields() {
    TEmQueryCollection& ds = *xqcMain();
    // The flags are cleared first, then the key and the amounts get theirs. Clearing later would
    // wipe them, and the update would have neither a key to find the row nor columns to write.
    SetUpdateFlags(ds, pfNone);
    // The key identifies the row and is never written; only the amounts are.
    ds.FieldByName(Name("ITFRPID"))->SetProviderFlags(pfInWhere);
    for (int i = 0; i < ds.FieldCount(); ++i) {
        TEmField& field = *ds.Field(i);
        const bool amount = AmountFields().contains(field.FieldName(), Qt::CaseInsensitive);
        if (amount)
            field.SetProviderFlags(pfInUpdate);
        // Fields other than the amounts are locked in the data set too, the key included, so the
        // rule does not rest on the grid alone.
        field.SetReadOnly(!amount);
    }
    ApplyEditingRule();
}

bool TfrVorTfrPerModifyValue::CellEditable(int column) const {
    const TEmDataSetModel& model = *Model();
    // Without a current cell the column is -1, which counts as not editable.
    if (column < 0 || column >= model.columnCount())
        return false;
    return AmountFields().contains(model.Column(column).fieldName, Qt::CaseInsensitive) && IsPaidRow(*xqcMain());
}

bool TfrVorTfrPerModifyValue::EditingOn() const {
    return !Model()->ReadOnly();
}

void TfrVorTfrPerModifyValue::ApplyEditingRule() {
    const bool editable = CellEditable(grDati()->currentIndex().column());
    // The model's flag covers the whole grid, so it follows the current cell and has to be set
    // again whenever cell or row changes. The triggers change with it, so a key press or double
    // click opens no editor on a locked cell.
    Model()->SetReadOnly(!editable);
    grDati()->setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                             QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                                       : QAbstractItemView::NoEditTriggers);
}

void TfrVorTfrPerModifyValue::RememberAmounts() {
    // The list is rebuilt at each edit; values of the previously edited row would make untouched
    // amounts look changed.
    m_amountsBeforeEdit.clear();
    for (const QString& name : AmountFields())
        m_amountsBeforeEdit << xqcMain()->FieldByName(name)->Value();
}

void TfrVorTfrPerModifyValue::CheckCorrection(TEmClientDataSet& row) const {
    if (row.State() != TEmDataSetState::Edit)
        return;
    const QStringList& fields = AmountFields();
    const bool paid = IsPaidRow(row);
    for (int i = 0; i < fields.size(); ++i) {
        const TEmField& field = *row.FieldByName(fields.at(i));
        const QVariant before = i < m_amountsBeforeEdit.size() ? m_amountsBeforeEdit.at(i) : QVariant();
        // Only changed amounts are checked, so a value that was already negative does not block a
        // correction to another column of the row.
        if (field.Value() == before)
            continue;
        // Guards the data itself: an amount set by code, without passing through the grid, is
        // refused as well.
        if (!paid)
            throw EEmWarning(QStringLiteral("Gli importi di un'assenza non retribuita non possono essere modificati"));
        // An emptied amount and 0 are accepted; -0.01 is refused. The exception stops the post,
        // and the row stays in edit.
        if (!field.IsNull() && field.AsAmount() < Amount())
            throw EEmWarning(QStringLiteral("Importo non valido per \"%1\": non può essere negativo")
                                 .arg(AmountCaption(fields.at(i))));
    }
}

QVariant TfrVorTfrPerModifyValue::CellStyle(const TEmDataSetModel& model, const QModelIndex& index, int role) const {
    if (role == Qt::BackgroundRole) {
        // The rows of one month share a background and the next number changes it: IMESID 3 is
        // white, 4 is green. A row without a month value keeps the grid's default.
        const QVariant month = model.RowValue(index.row(), Name("IMESID"));
        if (!month.isValid())
            return QVariant();
        return month.toLongLong() % 2 != 0 ? QColor(Qt::white) : QColor(192, 220, 192);
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        const int image = TVorDichiarazioni::PeriodImage(model.RowValue(index.row(), Name("STFRPASSPRES")).toString(),
                                                         model.RowValue(index.row(), Name("STATFDESC")).toString());
        // An index outside the image list, negative ones included, leaves the cell without a
        // picture.
        return image >= 0 && image < m_images.size() ? QVariant(m_images.at(image)) : QVariant();
    }
    return QVariant();
}

// ---- TfmVorTfrPerModifyValue ----------------------------------------------------------------------

TfmVorTfrPerModifyValue::TfmVorTfrPerModifyValue(QWidget* parent) : TfmEmOkCancDlg(parent) {
    setObjectName(QStringLiteral("fmVorTfrPerModifyValue"));
    setWindowTitle(QStringLiteral("Modifica valori"));
    resize(1000, 480);
    m_frame = new TfrVorTfrPerModifyValue(ClientArea());
    ClientLayout()->addWidget(m_frame, 1);
    // The legend only lends the grid its images.
    m_legend = new TfrVorStatoTFR(ClientArea());
    for (QLabel* label : {m_legend->laVerde(), m_legend->laGialla(), m_legend->laRossa(), m_legend->laBianca()})
        label->hide();
    m_legend->hide();
    m_frame->SetImages(m_legend->ilGrid());
}

TfmVorTfrPerModifyValue::~TfmVorTfrPerModifyValue() = default;

void TfmVorTfrPerModifyValue::CommitOpenEditor() {
    QTableView* grid = m_frame->grDati();
    // indexWidget gives the editor open on the current cell, or null when there is none.
    if (QWidget* editor = grid->indexWidget(grid->currentIndex())) {
        // These are protected slots of the view, so they are called by name. The direct connection
        // runs them at once: the typed value must be in the record before the caller posts it.
        QMetaObject::invokeMethod(grid, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
        QMetaObject::invokeMethod(grid, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
}

bool TfmVorTfrPerModifyValue::CanClose(int result) {
    TEmQueryCollection& ds = *m_frame->xqcMain();
    // Undoing goes from the inside out: first the cell editor, closed without committing, then the
    // record in edit, then the rows already posted and pending. Closing the editor last could
    // bring its text back into a cancelled record.
    if (result != QDialog::Accepted) {
        QTableView* grid = m_frame->grDati();
        if (QWidget* editor = grid->indexWidget(grid->currentIndex()))
            QMetaObject::invokeMethod(grid, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                                      Q_ARG(QAbstractItemDelegate::EndEditHint,
                                            QAbstractItemDelegate::RevertModelCache));
        if (ds.Active() && ds.State() != TEmDataSetState::Browse)
            ds.Cancel();
        m_frame->DiscardPending();
        return TfmEmOkCancDlg::CanClose(result);
    }
    try {
        // The order counts: the editor's text goes into the record, the post checks it and makes
        // it pending, and only then are the pending rows written. An exception at any step is
        // shown and keeps the dialog open.
        CommitOpenEditor();
        if (ds.Active() && ds.State() != TEmDataSetState::Browse)
            ds.Post();
        CheckData();
        WriteCorrections();
    } catch (const std::exception& e) {
        EmShowError(e);
        return false;
    }
    return true;
}

void TfmVorTfrPerModifyValue::WriteCorrections() {
    TEmQueryCollection& ds = *m_frame->xqcMain();
    // The operator's corrections, to put back as pending when the writing fails: inside the
    // transaction the collection takes written rows as final at once.
    struct Correction {
        qint64 id;
        QVariantList amounts;
    };
    QVector<Correction> corrections;
    // The search for modified rows moves the cursor, so the operator's row is kept and restored.
    const TEmBookmark current = ds.GetBookmark();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        // Only modified rows are saved; with none, the failure path just reads the rows again.
        if (ds.UpdateStatus() != TEmUpdateStatus::Modified)
            continue;
        Correction correction{ds.FieldByName(Name("ITFRPID"))->AsInteger(), {}};
        for (const QString& name : TfrVorTfrPerModifyValue::AmountFields())
            correction.amounts << ds.FieldByName(name)->Value();
        corrections << correction;
    }
    if (current && ds.BookmarkValid(current))
        ds.GotoBookmark(current);
    try {
        TEmTransaction transaction(ds.Connection());
        m_frame->ApplyPending();
        // The callback runs before the commit, so if it throws, the corrections are not committed
        // either.
        if (m_applied)
            m_applied();
        transaction.Commit();
    } catch (...) {
        // The row is remembered by its key, as a bookmark need not survive closing and reopening;
        // 0 stands for no row. The transaction object is already destroyed when this handler
        // starts.
        const qint64 currentId = ds.Active() && !ds.IsEmpty() ? ds.FieldByName(Name("ITFRPID"))->AsInteger() : 0;
        // Discarding and reopening bring back the database's values, and the saved amounts are
        // then laid over them. Without the reopening, rows already taken as written would no
        // longer count as modified, and a second OK would skip them.
        m_frame->DiscardPending();
        ds.Close();
        ds.Open();
        for (const Correction& correction : std::as_const(corrections)) {
            // A row no longer found is left out, and the others are still put back.
            if (!ds.Locate(Name("ITFRPID"), correction.id))
                continue;
            // Edit remembers the amounts just read, so Post compares the corrections with the
            // database's present values and makes them pending again.
            ds.Edit();
            const QStringList& fields = TfrVorTfrPerModifyValue::AmountFields();
            for (int i = 0; i < fields.size(); ++i)
                ds.FieldByName(fields.at(i))->SetValue(correction.amounts.at(i));
            ds.Post();
        }
        if (currentId)
            ds.Locate(Name("ITFRPID"), currentId);
        // Passed on to CanClose, which shows the error and keeps the dialog open.
        throw;
    }
}

bool TfmVorTfrPerModifyValue::ModifyPeriodValues(TEmClientDataSet& periods, TApplied applied) {
    auto dialog = std::make_unique<TfmVorTfrPerModifyValue>();
    // The unique_ptr owns the dialog; if it also destroyed itself on closing, it would be deleted
    // twice.
    dialog->SetAutoDestroy(false);
    dialog->SetOnApplied(std::move(applied));
    // The ITFRID comes from the current row of the caller's periods, so that data set must stand
    // on a row. The dialog opens its own collection for that key and leaves the caller's rows
    // alone.
    dialog->frVorTfrPerModifyValue1()->OpenForKey(Name("ITFRID"), periods.FieldByName(Name("ITFRID"))->AsInteger(),
                                                  false);
    return dialog->Execute() == 1;
}
