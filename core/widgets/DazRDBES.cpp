/*
 * Drives one query collection from a set of actions and, in the derived grid frame, shows the same
 * collection in a table. Unless m_manualApply is set, a post or delete goes straight on to
 * ApplyPending, which sends the change to the database. A refusal reaches the reconcile handler
 * during that call; the handler only records it, and ApplyPending then restores a usable state and
 * throws the message. The recorded text also blocks scrolling until a later apply succeeds or the
 * change is discarded. Signals of the collection keep the enabled state of the actions in step
 * with it.
 */
#include "DazRDBES.h"

#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "EmImages.h"
#include "EmSQLConnection.h"
#include "EmUserPort.h"

#include <QAction>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

// ---- TfrDazDBES ---------------------------------------------------------------------------------

TfrDazDBES::TfrDazDBES(QWidget* parent) : TfrEmBase(parent) {
    m_xqcMain = new TEmQueryCollection(EmMainConnection(), this);
    m_xqcMain->setObjectName(QStringLiteral("xqcMain"));
    m_xqcMain->SetPacketRecords(25);
    m_xqcMain->SetAutoBuild(true);

    // Images 0-9 for the standard actions, 10 for the duplicate button.
    LoadDefaultImages(ilImages(), {QStringLiteral("FIRST"), QStringLiteral("PRIOR"), QStringLiteral("NEXT"),
                                   QStringLiteral("LAST"), QStringLiteral("ADD"), QStringLiteral("DELETE"),
                                   QStringLiteral("EDIT"), QStringLiteral("POST"), QStringLiteral("CANCEL"),
                                   QStringLiteral("REFRESH"), QStringLiteral("DUPLICAZIONE")});

    TEmClientDataSet* ds = m_xqcMain;
    acFirst = AddDataAction(QStringLiteral("acFirst"), QStringLiteral("&Primo"), QStringLiteral("Primo elemento"), 0,
                            QKeySequence(Qt::CTRL | Qt::Key_Home), [ds] { ds->First(); });
    acPrior = AddDataAction(QStringLiteral("acPrior"), QStringLiteral("Pre&cedente"),
                            QStringLiteral("Elemento precedente"), 1, QKeySequence(Qt::CTRL | Qt::Key_Up),
                            [ds] { ds->Prior(); });
    acNext = AddDataAction(QStringLiteral("acNext"), QStringLiteral("&Successivo"),
                           QStringLiteral("Elemento successivo"), 2, QKeySequence(Qt::CTRL | Qt::Key_Down),
                           [ds] { ds->Next(); });
    acLast = AddDataAction(QStringLiteral("acLast"), QStringLiteral("&Ultimo"), QStringLiteral("Ultimo elemento"), 3,
                           QKeySequence(Qt::CTRL | Qt::Key_End), [ds] { ds->Last(); });
    AddSeparator();
    acInsert = AddDataAction(QStringLiteral("acInsert"), QStringLiteral("&Inserisci"), QStringLiteral("Nuovo elemento"),
                             4, QKeySequence(Qt::CTRL | Qt::Key_Insert), [ds] { ds->Insert(); });
    acDelete = AddDataAction(QStringLiteral("acDelete"), QStringLiteral("C&ancella"),
                             QStringLiteral("Cancella elemento"), 5, QKeySequence(Qt::CTRL | Qt::Key_Delete),
                             [ds] { ds->Delete(); });
    acEdit = AddDataAction(QStringLiteral("acEdit"), QStringLiteral("&Modifica"), QStringLiteral("Modifica elemento"),
                           6, QKeySequence(Qt::Key_F2), [ds] { ds->Edit(); });
    AddSeparator();
    acPost = AddDataAction(QStringLiteral("acPost"), QStringLiteral("C&onferma"), QStringLiteral("Conferma modifiche"),
                           7, QKeySequence(Qt::CTRL | Qt::Key_Return), [ds] { ds->Post(); });
    acCancel = AddDataAction(QStringLiteral("acCancel"), QStringLiteral("A&nnulla"), QStringLiteral("Annulla modifiche"),
                             8, QKeySequence(Qt::CTRL | Qt::Key_Z), [ds] { ds->Cancel(); });
    acRefresh = AddDataAction(QStringLiteral("acRefresh"), QStringLiteral("Aggi&orna"), QStringLiteral("Aggiorna dati"),
                              9, QKeySequence(Qt::Key_F5), [this] { Refresh(); });
    m_duplicaSeparator = AddSeparator();
    acDuplica = AddDataAction(QStringLiteral("acDuplica"), QStringLiteral("&Duplica"), QStringLiteral("Duplica riga"),
                              10, QKeySequence(Qt::Key_F3), [this] { DuplicateRow(); });
    // Duplication is off by default; a frame that offers it must show both the separator and the
    // action.
    m_duplicaSeparator->setVisible(false);
    acDuplica->setVisible(false);

    m_xqcMain->AfterPost = [this](TEmClientDataSet&) { xqcMainAfterPost(); };
    m_xqcMain->AfterDelete = [this](TEmClientDataSet&) { xqcMainAfterDelete(); };
    m_xqcMain->AfterCancel = [this](TEmClientDataSet&) { xqcMainAfterCancel(); };
    m_xqcMain->BeforeDelete = [this](TEmClientDataSet&) { xqcMainBeforeDelete(); };
    m_xqcMain->BeforeScroll = [this](TEmClientDataSet&) { xqcMainBeforeScroll(); };
    m_xqcMain->OnReconcileError = [this](TEmReconcileError& error) { return xqcMainReconcileError(error); };

    // One slot serves all five signals, because the enabled states depend on row count, position
    // and data set state together.
    auto update = [this]() { UpdateActions(); };
    connect(m_xqcMain, &TEmClientDataSet::rowsReset, this, update);
    connect(m_xqcMain, &TEmClientDataSet::rowInserted, this, update);
    connect(m_xqcMain, &TEmClientDataSet::rowRemoved, this, update);
    connect(m_xqcMain, &TEmClientDataSet::currentChanged, this, update);
    connect(m_xqcMain, &TEmClientDataSet::stateChanged, this, update);
    // No signal has arrived yet, so the actions get their closed-state settings here.
    UpdateActions();
}

TfrDazDBES::~TfrDazDBES() {
    // The collection outlives nothing of the frame: its handlers point at this object.
    m_xqcMain->AfterPost = m_xqcMain->AfterDelete = m_xqcMain->AfterCancel = nullptr;
    m_xqcMain->BeforeDelete = m_xqcMain->BeforeScroll = nullptr;
    m_xqcMain->OnReconcileError = nullptr;
    // Child objects are deleted by the base class destructors, after this class's part is gone; a
    // signal sent then would run UpdateActions on members that no longer exist.
    m_xqcMain->disconnect(this);
}

QAction* TfrDazDBES::AddDataAction(const QString& name, const QString& caption, const QString& hint, int image,
                                   const QKeySequence& key, std::function<void()> handler) {
    QAction* action = AddAction(name, caption, hint, image, QKeySequence());
    // Assigned here, whatever the action carried before.
    action->setShortcut(key);
    // The handler is moved into the connection, which keeps it for as long as the action and the
    // frame exist.
    connect(action, &QAction::triggered, this, [this, action, handler = std::move(handler)]() {
        // A shortcut may reach an action that the state has just disabled.
        if (!action->isEnabled())
            return;
        RunGuarded(handler);
        // Recomputed here too, so the actions are right even when the handler changed something
        // without a signal.
        UpdateActions();
    });
    return action;
}

void TfrDazDBES::UpdateActions() {
    TEmClientDataSet* ds = m_xqcMain;
    const bool active = ds->Active();
    const TEmDataSetState state = active ? ds->State() : TEmDataSetState::Inactive;
    const bool editing = state == TEmDataSetState::Edit || state == TEmDataSetState::Insert;
    const bool browsing = state == TEmDataSetState::Browse;
    // A closed collection counts as row 0 of 0, which the conditions below rely on.
    const int recNo = active ? ds->RecNo() : 0;
    const int count = active ? ds->RecordCount() : 0;
    const bool writable = active && !ds->ReadOnly();

    // When browsing 3 rows, row 1 disables First and Prior, row 3 disables Next and Last, and an
    // empty set disables all four. During an edit or insert all four stay enabled whatever the
    // position.
    acFirst->setEnabled(active && (editing || recNo > 1));
    acPrior->setEnabled(active && (editing || recNo > 1));
    acNext->setEnabled(active && (editing || (recNo > 0 && recNo < count)));
    acLast->setEnabled(active && (editing || (recNo > 0 && recNo < count)));
    acInsert->setEnabled(writable && browsing);
    // An existing row may be deleted while it is being edited; a row still being inserted can only
    // be posted or cancelled.
    acDelete->setEnabled(writable && count > 0 && !(state == TEmDataSetState::Insert));
    acEdit->setEnabled(writable && browsing && count > 0);
    acPost->setEnabled(writable && editing);
    acCancel->setEnabled(writable && editing);
    // Refresh closes the collection, so an open edit has to be confirmed or cancelled first.
    acRefresh->setEnabled(active && !editing);
    acDuplica->setEnabled(active);
}

void TfrDazDBES::Refresh() {
    // The position is remembered by row number, not by key, so after reopening it may show a
    // different record. From row 8, if only 5 rows come back, the cursor goes to row 5.
    const int recNo = m_xqcMain->RecNo();
    m_xqcMain->Close();
    m_xqcMain->Open();
    if (recNo > 1 && m_xqcMain->RecordCount() > 0)
        m_xqcMain->SetRecNo(std::min(recNo, m_xqcMain->RecordCount()));
}

// ---- virtual operations ---------------------------------------------------------------------------

bool TfrDazDBES::CanDuplicateField(TEmField& field) {
    // Hidden fields and fields left out of updates are not copied; the target row keeps its own
    // values there.
    return field.Visible() && (field.ProviderFlags() & pfInUpdate) != 0;
}

void TfrDazDBES::DuplicateRow() {
    TEmQueryCollection& ds = *m_xqcMain;
    // Posting may also apply the change to the database; if that is refused, the exception ends
    // the method before anything is duplicated.
    if (ds.State() == TEmDataSetState::Edit || ds.State() == TEmDataSetState::Insert)
        ds.Post();
    TEmClientDataSet clone;
    // The clone's edit buffer serves as a snapshot of the source row, needed because the main
    // cursor leaves that row before the values are written. The buffer is never posted, so the
    // source row is not altered.
    clone.CloneCursor(ds);
    clone.Edit();
    QVector<int> fields;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        TEmField& field = *ds.Field(i);
        if (!CanDuplicateField(field))
            continue;
        // Remembered even when the clone's field is read-only; the second loop then reads the
        // value the clone already holds.
        fields.append(i);
        TEmField* target = clone.FindField(field.FieldName());
        if (target && !target->ReadOnly())
            target->SetValue(field.Value());
    }
    // Cancels the clone's edit on every way out, including the early return below and an exception
    // while the target row is filled.
    struct CancelClone {
        TEmClientDataSet& clone;
        ~CancelClone() { clone.Cancel(); }
    } cancelClone{clone};
    if (DuplicateIntoNewRow()) {
        ds.Insert();
    } else {
        // In this mode the copy overwrites the following row, so on row 3 of 3 there is no target
        // and nothing happens.
        if (ds.Eof() || ds.RecNo() >= ds.RecordCount())
            return;
        ds.Next();
        ds.Edit();
    }
    // The target row is left in edit or insert state: the operator still has to confirm it, and
    // can cancel it.
    for (int i : std::as_const(fields)) {
        TEmField& field = *ds.Field(i);
        if (TEmField* source = clone.FindField(field.FieldName()))
            field.SetValue(source->Value());
    }
}

QString TfrDazDBES::RelatedDataMessage() {
    return QStringLiteral("Impossibile eseguire la cancellazione in quanto esistono dati correlati:");
}

void TfrDazDBES::OpenForKey(const QString& paramName, qint64 value, bool force) {
    TEmQueryCollection& ds = *m_xqcMain;
    // The name serves both as query parameter and as field name, and only the current row is
    // compared. An empty result is queried again even for the same value, since there is no row to
    // compare.
    if (!force && ds.Active() && !ds.IsEmpty()) {
        const TEmField* field = ds.FindField(paramName);
        if (field && !field->IsNull() && field->AsInteger() == value)
            return;
    }
    // Closed before the parameter changes, so that Open runs the query with the new value.
    ds.Close();
    ds.ParamByName(paramName).SetAsInteger(value);
    ds.Open();
}

void TfrDazDBES::CloseData() { m_xqcMain->Close(); }

// ---- writing --------------------------------------------------------------------------------------

void TfrDazDBES::ApplyPending() {
    TEmQueryCollection& ds = *m_xqcMain;
    // Cleared first, so that text found after the call can only come from this attempt.
    m_pendingError.clear();
    // The reconcile handler fills m_pendingError and m_pendingKind during this call; the check
    // below depends on that.
    ds.ApplyUpdates(0);
    if (m_pendingError.isEmpty())
        return;
    QString message = m_pendingError;
    if (m_pendingKind == TEmUpdateKind::Delete) {
        // Must come before CancelUpdates: if restoring the row moves the cursor,
        // xqcMainBeforeScroll would throw on text still recorded.
        m_pendingError.clear();
        ds.CancelUpdates();  // the deleted row comes back
        message = RelatedDataMessage() + QStringLiteral("\r\n\r\n") + message;
    } else if (ds.Active() && !ds.IsEmpty()) {
        // Back to the operator's values in edit state. The buffer counts as changed, so that
        // leaving the row writes it again (and repeats the message) instead of dropping it.
        ds.Edit();
        for (int i = 0; i < ds.FieldCount(); ++i) {
            TEmField& field = *ds.Field(i);
            if (!field.ReadOnly()) {
                field.SetValue(field.Value());
                break;
            }
        }
    }
    // Outside manual mode the text stays, so an insert or update that was refused keeps the cursor
    // on its row. In manual mode the caller gets the exception only and scrolling stays free.
    if (m_manualApply)
        m_pendingError.clear();
    UpdateActions();
    throw EEmError(message);
}

// Cancelling the edit buffer alone is not enough after a refused post: the refused change is still
// in the change log and would be sent again with the next apply.
void TfrDazDBES::DiscardPending() {
    m_pendingError.clear();
    if (m_xqcMain->Active())
        m_xqcMain->CancelUpdates();
}

// Only inserted rows get a generated key. It goes into column 0, the same position that
// SetUpdateFlags treats as the key.
void TfrDazDBES::AssignNewId(TEmUpdateKind kind, TEmUpdateRow& row) {
    if (kind == TEmUpdateKind::Insert)
        row.SetNewValue(0, m_xqcMain->GenerateID());
}

void TfrDazDBES::SetUpdateFlags(TEmClientDataSet& dataSet, int flags) {
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        TEmField& field = *dataSet.Field(i);
        field.SetProviderFlags(flags);
        field.SetRequired(false);
    }
    // Field 0 replaces the flags given in the loop with its own, so it identifies the row in the
    // update whatever the caller passed.
    if (dataSet.FieldCount() > 0)
        dataSet.Field(0)->SetProviderFlags(pfInUpdate | pfInWhere);
}

// ---- event handlers -------------------------------------------------------------------------------

void TfrDazDBES::xqcMainAfterPost() {
    // An exception from ApplyPending leaves through Post to whoever called it; for the actions
    // that is RunGuarded.
    if (!m_manualApply)
        ApplyPending();
}

void TfrDazDBES::xqcMainAfterDelete() {
    if (!m_manualApply)
        ApplyPending();
}

void TfrDazDBES::xqcMainAfterCancel() {
    if (!m_manualApply)
        DiscardPending();
}

void TfrDazDBES::xqcMainBeforeDelete() {
    // Throwing is what stops the delete, so every answer other than Yes, including closing the
    // dialog, keeps the row.
    if (EmMessageDlg(QStringLiteral("Eliminare l'elemento selezionato?"), TEmMsgDlgType::mtConfirmation, mbYes | mbNo,
                     mbNo) != mrYes)
        throw EEmAbort();
}

void TfrDazDBES::xqcMainBeforeScroll() {
    // The throw holds the cursor on the refused row. ApplyPending and DiscardPending both clear
    // the text, so a successful retry or a cancel releases it.
    if (!m_pendingError.isEmpty())
        throw EEmError(m_pendingError);
}

TEmReconcileAction TfrDazDBES::xqcMainReconcileError(TEmReconcileError& error) {
    // Nothing is thrown from here, so that ApplyUpdates can finish its work; ApplyPending raises
    // the error afterwards. If several rows fail, the last one is reported.
    m_pendingError = error.Message();
    m_pendingKind = error.Kind();
    return error.ProposedAction();
}

// ---- TfrDazDBRWGridES -----------------------------------------------------------------------------

TfrDazDBRWGridES::TfrDazDBRWGridES(QWidget* parent) : TfrDazDBES(parent) {
    m_grDati = new QTableView(this);
    m_grDati->setObjectName(QStringLiteral("grDati"));
    m_grDati->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grDati->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grDati->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    // Row height follows the font: a font 16 pixels high gives rows of 22.
    m_grDati->verticalHeader()->setDefaultSectionSize(m_grDati->fontMetrics().height() + 6);
    // The last column takes the width the others leave.
    m_grDati->horizontalHeader()->setStretchLastSection(true);
    ClientLayout()->addWidget(m_grDati, 1);

    m_model = new TEmDataSetModel(dsMain(), this);
    m_grDati->setModel(m_model);
    new TEmGridCursorLink(m_grDati, m_model);
    new TEmGridTitleSort(m_grDati, m_model);
    // Connected after setModel on purpose: Qt calls slots in connection order, so the view has
    // handled the reset before the widths are set again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TfrDazDBRWGridES::ApplyColumnWidths);
}

void TfrDazDBRWGridES::SetColumns(const QVector<TEmGridColumn>& columns) {
    m_model->SetColumns(columns);
    // Takes effect at once only while the collection is open; otherwise the widths wait for the
    // model reset that opening causes.
    ApplyColumnWidths();
}

TfrDazDBRWGridES::~TfrDazDBRWGridES() {
    // The collection, a child of the frame, is destroyed after this part of the frame: the model
    // then resets, and must not call back into a grid frame that no longer exists.
    m_model->disconnect(this);
}

void TfrDazDBRWGridES::ApplyColumnWidths() {
    // With a closed collection there is nothing to size yet; the modelReset connection brings
    // control back here later.
    if (!dsMain()->Active())
        return;
    // The index is the position in the model's column list, which must match the table's columns.
    // A width of 0 or less leaves that column as the view sized it.
    const QVector<TEmGridColumn> columns = m_model->Columns();
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].width > 0)
            m_grDati->setColumnWidth(i, EmGridColumnPixels(*m_grDati, columns[i].width));
}
