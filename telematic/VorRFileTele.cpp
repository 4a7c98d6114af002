/*
 * Lists the register of telematic files and allows three things on a row: setting its sending
 * data, deleting it while unsent, and saving a copy of the stored file. OpenFiles loads the query
 * once and installs the update flags that limit what a post may write. SetSendingData is the path
 * for changes: its post runs xqcMainAfterPost, which writes the row and then emits filePosted. A
 * valid sending date marks a file as sent, and both UpdateActions and the delete handler rely on
 * that. SaveCopy talks to the operator, while WriteCopy does the work without asking.
 */
#include "VorRFileTele.h"

#include "DateHelpers.h"
#include "DazUUtil.h"
#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "EmSQLQuery.h"
#include "EmUserPort.h"
#include "PesCQueryText.h"
#include "PesUExceptions.h"
#include "VorUAzioni.h"
#include "vorFDataInvio.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QToolBar>

namespace {

const QString kKey = QStringLiteral("ITFRTID");
const QString kSent = QStringLiteral("DTFRTINVIO");
const QString kProtocol = QStringLiteral("STFRTPROTOCOLLO");
const QString kName = QStringLiteral("STFRTNOMEFILEEXP");

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

}  // namespace

TfrVorFileTele::TfrVorFileTele(QWidget* parent) : TfrDazDBRWGridES(parent) {
    setObjectName(QStringLiteral("frVorFileTele"));
    for (QAction* action : {acInsert, acEdit, acPost, acCancel})
        action->setVisible(false);

    TEmQueryCollection& ds = *xqcMain();
    // A file row comes only from the file creation.
    ds.BeforeInsert = [](TEmClientDataSet&) { throw EEmAbort(); };

    grDati()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // This stops typing in the grid only; SetSendingData edits the data set directly and is not
    // affected.
    Model()->SetReadOnly(true);
    SetColumns({
        // Widths in characters.
        TEmGridColumn(QStringLiteral("DTFRTCREAZIONE"), QStringLiteral("Data creazione"), 10, {}, true),
        TEmGridColumn(kName, QStringLiteral("Nome file"), 13, {}, true),
        TEmGridColumn(kSent, QStringLiteral("Data invio"), 10, {}, true),
        TEmGridColumn(kProtocol, QStringLiteral("Protocollo"), 16, {}, true),
        TEmGridColumn(QStringLiteral("STFRVERSIONE"), QStringLiteral("Versione"), 8, {}, true),
    });

    // The file's own commands, as buttons just right of the toolbar.
    acDataInvio = new QAction(QStringLiteral("Imposta dati invio"), this);
    acDataInvio->setObjectName(QStringLiteral("acDataInvio"));
    connect(acDataInvio, &QAction::triggered, this, [this] {
        if (acDataInvio->isEnabled())
            RunGuarded([this] { SetSendingData(); });
    });
    acSalvaCopia = new QAction(QStringLiteral("Salva copia"), this);
    acSalvaCopia->setObjectName(QStringLiteral("acSalvaCopia"));
    acSalvaCopia->setToolTip(QStringLiteral("Salva in una cartella una copia del file memorizzato"));
    connect(acSalvaCopia, &QAction::triggered, this, [this] {
        if (acSalvaCopia->isEnabled())
            RunGuarded([this] { SaveCopy(); });
    });
    m_btnDataInvio = VorAzioni::ButtonFor(acDataInvio, "btnDataInvio", orFrame());
    m_btnSalvaCopia = VorAzioni::ButtonFor(acSalvaCopia, "btnSalvaCopia", orFrame());
    if (auto* bar = qobject_cast<QHBoxLayout*>(orFrame()->layout())) {
        // If xoaCustom() is not in this layout, indexOf gives -1 and the buttons go to the front,
        // at 0 and 1.
        const int at = bar->indexOf(xoaCustom()) + 1;
        bar->insertWidget(at, m_btnDataInvio);
        bar->insertWidget(at + 1, m_btnSalvaCopia);
    }
    UpdateActions();
}

TfrVorFileTele::~TfrVorFileTele() {
    xqcMain()->BeforeInsert = nullptr;
    if (TEmSQLQuery* sql = xqcMain()->GetSqlDataSet())
        sql->OnDataDelivery = nullptr;
}

QString TfrVorFileTele::DeleteQuestion() {
    return QStringLiteral("ATTENZIONE: Prima di eliminare il file assicurarsi che non sia stato inviato. Continuare ?");
}

void TfrVorFileTele::OpenFiles() {
    TEmQueryCollection& ds = *xqcMain();
    ds.Close();
    // The command is loaded at the first opening only; later calls close and open again, which
    // reads the rows afresh.
    if (ds.CommandText().isEmpty()) {
        QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_FILE"), ds);
        // A count, whatever type the engine gives an expression column.
        ds.SetFieldType(QStringLiteral("NDICHIARAZIONI"), TEmFieldType::Integer);
        // Installed before Open, because the flags have to be set on the rows as they are
        // delivered.
        ds.GetSqlDataSet()->OnDataDelivery = [](TEmClientDataSet& rows) { SetFileUpdateFlags(rows); };
    }
    ds.Open();
    UpdateActions();
}

// The reset of all fields must come first, or it would wipe the flags given after it. What remains
// is an update that finds the row by its key and writes only the sending date and the protocol. A
// field absent from the rows is skipped.
void TfrVorFileTele::SetFileUpdateFlags(TEmClientDataSet& rows) {
    SetUpdateFlags(rows, pfNone);
    if (TEmField* key = rows.FindField(kKey))
        key->SetProviderFlags(pfInWhere | pfInKey);
    for (const QString& name : {kSent, kProtocol})
        if (TEmField* field = rows.FindField(name))
            field->SetProviderFlags(pfInUpdate);
}

// Returns 0 when the set is closed or empty, and callers take 0 as "no file".
qint64 TfrVorFileTele::CurrentFileId() const {
    const TEmQueryCollection& ds = *xqcMain();
    if (!ds.Active() || ds.IsEmpty())
        return 0;
    return ds.FieldByName(kKey)->AsInteger();
}

QString TfrVorFileTele::CurrentFileName() const {
    const TEmQueryCollection& ds = *xqcMain();
    if (!ds.Active() || ds.IsEmpty())
        return QString();
    return ds.FieldByName(kName)->AsString();
}

// NULL and the zero date both come back as an invalid date, so isValid() alone tells whether the
// file was sent.
QDate TfrVorFileTele::CurrentSendingDate() const {
    const TEmQueryCollection& ds = *xqcMain();
    if (!ds.Active() || ds.IsEmpty())
        return QDate();
    const TEmField& sent = *ds.FieldByName(kSent);
    return sent.IsNull() || EmDate::IsZeroDate(sent.AsDate()) ? QDate() : sent.AsDate();
}

bool TfrVorFileTele::LocateFile(qint64 fileId) {
    TEmQueryCollection& ds = *xqcMain();
    return ds.Active() && ds.Locate(kKey, fileId);
}

// The base sets the states first and is then overruled: insert, edit, post and cancel stay
// disabled whatever it decided.
void TfrVorFileTele::UpdateActions() {
    TfrDazDBRWGridES::UpdateActions();
    for (QAction* action : {acInsert, acEdit, acPost, acCancel})
        action->setEnabled(false);
    const TEmQueryCollection& ds = *xqcMain();
    const bool browsing = ds.Active() && ds.State() == TEmDataSetState::Browse && !ds.IsEmpty();
    // Deletion ends with the sending date, whereas the sending data of a sent file can still be
    // changed.
    acDelete->setEnabled(browsing && !CurrentSendingDate().isValid());
    // The two pointer tests allow for a call made before the constructor has created these
    // actions.
    if (acDataInvio)
        acDataInvio->setEnabled(browsing);
    if (acSalvaCopia)
        acSalvaCopia->setEnabled(browsing);
}

// Returns false, with nothing changed, when there is no current file or the operator cancels the
// dialog.
bool TfrVorFileTele::SetSendingData() {
    TEmQueryCollection& ds = *xqcMain();
    if (!ds.Active() || ds.IsEmpty())
        return false;
    QDate date = CurrentSendingDate();
    QString protocol = ds.FieldByName(kProtocol)->AsString();
    if (!TfmVorDataInvio::AskSendingData(date, protocol))
        return false;
    // Kept for the failure path, where reopening the register loses the current row and LocateFile
    // has to find it again.
    const qint64 fileId = CurrentFileId();
    ds.Edit();
    try {
        ds.FieldByName(kSent)->SetAsDate(date);
        ds.FieldByName(kProtocol)->SetAsString(protocol);
        // The write to the database happens inside this call, through xqcMainAfterPost. A refusal
        // can therefore arrive when the row has already left the edit state, which is why the
        // handler tests the state before it cancels.
        ds.Post();
    } catch (...) {
        // The register has no edit of its own to go back to: a refused write leaves the row as
        // stored, read again (another user may have changed or removed the file meanwhile).
        if (ds.State() == TEmDataSetState::Edit)
            ds.Cancel();
        // The refused change is dropped before the register is reopened, so it is not left waiting
        // to be written.
        DiscardPending();
        OpenFiles();
        LocateFile(fileId);
        throw;
    }
    return true;
}

void TfrVorFileTele::xqcMainAfterPost() {
    TfrDazDBRWGridES::xqcMainAfterPost();  // writes the row; a refusal raises here
    // Reached only when the base has written the row, so listeners read the declarations again
    // with stored data.
    Q_EMIT filePosted();
}

void TfrVorFileTele::xqcMainBeforeDelete() {
    // The action is disabled for a sent file; a delete reaching the data set another way is refused
    // all the same, before anything is asked.
    const QDate sent = CurrentSendingDate();
    if (sent.isValid())
        throw EPesWarning(QStringLiteral("Il file %1 è stato inviato il %2 e non può essere eliminato")
                              .arg(CurrentFileName(), sent.toString(QStringLiteral("dd/MM/yyyy"))));
    // Any answer but Yes stops the delete, and No is the default button.
    if (EmMessageDlg(DeleteQuestion(), TEmMsgDlgType::mtWarning, mbYes | mbNo, mbNo) != mrYes)
        throw EEmAbort();
}

QString TfrVorFileTele::SaveCopy() {
    // The id is taken before the dialogs open, and the copy is made from it and not from the row
    // current afterwards.
    const qint64 fileId = CurrentFileId();
    if (fileId == 0)
        return QString();
    QFileDialog dialog(this, QStringLiteral("Cartella in cui salvare la copia del file %1").arg(CurrentFileName()));
    dialog.setObjectName(QStringLiteral("dlgSalvaCopia"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDirectory(QDir::homePath());
    if (EmShowModal(dialog) != QDialog::Accepted)
        return QString();
    // value(0) yields an empty string for an empty list, where direct indexing would fail.
    const QString folder = dialog.selectedFiles().value(0);
    if (folder.isEmpty())
        return QString();
    // Must be built the same way as in WriteCopy, or the question would concern a different file
    // from the one written.
    const QString target = QDir(folder).filePath(CurrentFileName() + QStringLiteral(".TXT"));
    bool overwrite = false;
    if (QFileInfo::exists(target)) {
        if (EmMessageDlg(QStringLiteral("Il file %1 esiste già. Sostituirlo ?").arg(Shown(target)),
                         TEmMsgDlgType::mtWarning, mbYes | mbNo, mbNo) != mrYes)
            return QString();
        // Set only after a Yes. If the file appears between this test and the write, overwrite is
        // still false and WriteCopy refuses.
        overwrite = true;
    }
    const QString written = WriteCopy(fileId, folder, overwrite);
    EmMessageDlg(QStringLiteral("Copia del file salvata in %1").arg(Shown(written)), TEmMsgDlgType::mtInformation,
                 mbOK);
    return written;
}

// Reads the stored bytes by key and writes them unchanged to the folder, returning the full path.
// Each failure raises: an unknown id, no stored content, a missing folder, an existing file
// without overwrite, or a write error.
QString TfrVorFileTele::WriteCopy(qint64 fileId, const QString& folder, bool overwrite) {
    TEmSQLQuery query;
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_FILE_COPIA"), query, QStringLiteral("EXECUTE"));
    query.ParamByName(kKey).SetAsInteger(fileId);
    query.Open();
    if (query.IsEmpty())
        throw EPesWarning(QStringLiteral("File telematico %1 non trovato").arg(fileId));
    const QString name = query.FieldByName(kName)->AsString();
    const TEmField& content = *query.FieldByName(QStringLiteral("BTFRTFILEEXP"));
    // Only NULL counts as no copy; stored content of zero length would be written as an empty
    // file.
    if (content.IsNull())
        throw EPesWarning(QStringLiteral("Il file %1 non ha una copia memorizzata").arg(name));
    // Taken out before the query closes, because the content field belongs to the query.
    const QByteArray bytes = content.AsBytes();
    query.Close();

    if (!QFileInfo(folder).isDir())
        throw EPesWarning(QStringLiteral("La cartella %1 non esiste").arg(Shown(folder)));
    const QString target = QDir(folder).filePath(name + QStringLiteral(".TXT"));
    if (!overwrite && QFileInfo::exists(target))
        throw EPesWarning(QStringLiteral("Il file %1 esiste già e non viene sostituito").arg(Shown(target)));
    // Written whole or not at all: a failed write leaves the previous file, or none.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw EEmError(QStringLiteral("Impossibile creare il file %1: %2").arg(Shown(target), file.errorString()));
    // QSaveFile writes to a temporary file and commit() puts it in the target's place. After a
    // short write commit() is not called, and the temporary file is discarded when the object goes
    // out of scope.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EEmError(QStringLiteral("Impossibile scrivere il file %1: %2").arg(Shown(target), file.errorString()));
    return target;
}
