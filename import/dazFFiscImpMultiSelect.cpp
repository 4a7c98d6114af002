/*
 * Imports employees from a staff list in a batch, each in a database transaction of its own, so
 * that one failure leaves those already committed in place. CanClose turns OK into RunBatch, which
 * first gathers the keys of the rows to import and only then walks them, finding each row again
 * and calling ImportOne on it. Descendants supply the import itself through virtual methods; these
 * share the current row of xqcMultiSelect, the queries opened from it and cdsImport. OpenStaffList
 * needs the parameter record to be set first.
 */
#include "dazFFiscImpMultiSelect.h"

#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmTransaction.h"
#include "EmWaitCursor.h"
#include "PesCAnno.h"
#include "PesCQueryText.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTableView>

namespace {

QString ErrorText(const std::exception& error) {
    if (const auto* e = dynamic_cast<const EEmError*>(&error))
        return e->Message();
    return QString::fromUtf8(error.what());
}

// Passes everything on to the port in use and keeps the notices shown meanwhile: what the
// operator was told about one employee.
class TNoticeRecorder : public TEmUserPort {
public:
    explicit TNoticeRecorder(TEmUserPort& inner) : m_inner(inner) {}

    int MessageBox(const QString& text, int flags) override {
        m_notices << text;
        return m_inner.MessageBox(text, flags);
    }
    int MessageDlg(const QString& text, TEmMsgDlgType type, TEmMsgDlgButtons buttons,
                   TEmMsgDlgBtn defaultButton) override {
        // With one button at most the box only tells something and counts as a notice. A question
        // such as one with Yes and No is passed on but not kept.
        if (EmButtonList(buttons).size() <= 1)
            m_notices << text;
        return m_inner.MessageDlg(text, type, buttons, defaultButton);
    }
    int ShowModal(QDialog& dialog) override { return m_inner.ShowModal(dialog); }
    void OpenDocument(const QString& path) override { m_inner.OpenDocument(path); }
    void StartProgram(const QString& program, const QStringList& arguments) override {
        m_inner.StartProgram(program, arguments);
    }
    int RunProgram(const QString& program, const QStringList& arguments) override {
        return m_inner.RunProgram(program, arguments);
    }

    QString Notices() const { return m_notices.join(QLatin1Char('\n')); }

private:
    TEmUserPort& m_inner;
    QStringList m_notices;
};

}  // namespace

TfmdazFiscImpMultiSelect::TfmdazFiscImpMultiSelect(QWidget* parent) : TfmdazAnaMultiSelect(parent) {
    setObjectName(QStringLiteral("fmdazFiscImpMultiSelect"));
    cdsImport.setObjectName(QStringLiteral("cdsImport"));
    qquAcom.setObjectName(QStringLiteral("qquAcom"));
    qquAnaAbt.setObjectName(QStringLiteral("qquAnaAbt"));
    qquAppoggio.setObjectName(QStringLiteral("qquAppoggio"));
    cdsImport.AfterPost = [this](TEmClientDataSet& detail) { OnImportChange(detail); };
    Grid()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    rgOrdine()->setVisible(false);

    m_overwrite = new QGroupBox(ClientArea());
    m_overwrite->setObjectName(QStringLiteral("rgSovraScrivi"));
    auto* overwrite = new QHBoxLayout(m_overwrite);
    // The order fixes the numbers OverwriteIndex returns.
    const char* choices[] = {"Sovrascrivi sempre", "Non sovrascrivere", "Chiedi conferma"};
    for (int i = 0; i < 3; ++i) {
        m_overwriteChoices[i] = new QRadioButton(QString::fromUtf8(choices[i]), m_overwrite);
        overwrite->addWidget(m_overwriteChoices[i]);
    }
    m_overwriteChoices[0]->setChecked(true);
    m_overwrite->setVisible(false);
    ClientLayout()->addWidget(m_overwrite);

    m_progress = new QProgressBar(CaptionArea());
    m_progress->setObjectName(QStringLiteral("pbAvanzamento"));
    m_progress->setFormat(QStringLiteral("%v di %m"));
    m_progress->setTextVisible(true);
    m_progress->setVisible(false);
    CaptionLayout()->addWidget(m_progress);
}

TfmdazFiscImpMultiSelect::~TfmdazFiscImpMultiSelect() = default;

TEmClientDataSet& TfmdazFiscImpMultiSelect::RequireParameters() const {
    if (!m_parameters)
        throw EEmError(QStringLiteral("Parametri dell'importazione non impostati"));
    return *m_parameters;
}

// Reads the open qquAcom, so LoadStaffRecord must have run for this employee. A code made of
// blanks alone counts as missing. The caller has to act on true, since nothing is undone or
// stopped here.
bool TfmdazFiscImpMultiSelect::SkippedWithoutFiscalCode() {
    if (!qquAcom.FieldByName(QStringLiteral("SANACODFISCALE"))->AsString().trimmed().isEmpty())
        return false;
    EmMessageDlg(QString::fromUtf8(kNoFiscalCode) + qquAcom.FieldByName(QStringLiteral("SANACOGNOME"))->AsString().trimmed() +
                     u' ' + qquAcom.FieldByName(QStringLiteral("SANANOME"))->AsString().trimmed(),
                 TEmMsgDlgType::mtError, mbOK);
    return true;
}

int TfmdazFiscImpMultiSelect::OverwriteIndex() const {
    for (int i = 0; i < 3; ++i) {
        if (m_overwriteChoices[i]->isChecked())
            return i;
    }
    return 0;
}

void TfmdazFiscImpMultiSelect::BeforeShow() {
    TfmdazAnaMultiSelect::BeforeShow();
    if (Grid()->isEnabled() && Grid()->focusPolicy() != Qt::NoFocus)
        Grid()->setFocus(Qt::OtherFocusReason);
}

// --- Virtual operations -------------------------------------------------------------------------

void TfmdazFiscImpMultiSelect::LoadStaffRecord() {
    qquAcom.Close();
    TDazUtil::LoadQuery(QStringLiteral("QRY_CED_ACOM"), qquAcom);
    // One name serves twice, as the parameter of the query and as the field of the list, so an
    // overridden KeyFieldName must exist in both.
    const QString key = KeyFieldName();
    qquAcom.ParamByName(key).SetValue(xqcMultiSelect.FieldByName(key)->Value());
    qquAcom.Open();
}

void TfmdazFiscImpMultiSelect::LoadEmployeeData() {
    LoadStaffRecord();
    qquAnaAbt.Close();
    TDazUtil::LoadQuery(QStringLiteral("QRY_ANAABT"), qquAnaAbt);
    qquAnaAbt.ParamByName(QStringLiteral("IANAID"))
        .SetAsInteger(xqcMultiSelect.FieldByName(QStringLiteral("IANAID"))->AsInteger());
    qquAnaAbt.ParamByName(QStringLiteral("ILOCID")).SetAsInteger(2);  // residence
    qquAnaAbt.Open();
}

QString TfmdazFiscImpMultiSelect::EmployeeSurname() const {
    return xqcMultiSelect.FieldByName(QStringLiteral("SANACOGNOME"))->AsString();
}

QString TfmdazFiscImpMultiSelect::EmployeeName() const {
    return xqcMultiSelect.FieldByName(QStringLiteral("SANANOME"))->AsString();
}

void TfmdazFiscImpMultiSelect::OpenStaffList() {
    // Checked before the list is closed: without a parameter record the error leaves the present
    // list open.
    TEmClientDataSet& parameters = RequireParameters();
    xqcMultiSelect.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_FISC_IMP"), xqcMultiSelect, QStringLiteral("EXECUTE"));
    xqcMultiSelect.ParamByName(QStringLiteral("IANFID")).SetAsInteger(CurrentFinancialYear().Id());
    xqcMultiSelect.ParamByName(QStringLiteral("IMESID"))
        .SetAsInteger(parameters.FieldByName(QStringLiteral("IMESID"))->AsInteger());
    xqcMultiSelect.ParamByName(QStringLiteral("ICOTID"))
        .SetAsInteger(parameters.FieldByName(QStringLiteral("ICOTID"))->AsInteger());
    xqcMultiSelect.ParamByName(QStringLiteral("IDWGID")).SetAsInteger(TDazUtil::CurrentSchool());
    xqcMultiSelect.Open();
}

QString TfmdazFiscImpMultiSelect::EndMessage(int imported, int refused) {
    return QString::fromUtf8(kEndMessage) + QStringLiteral("\n\nDipendenti importati: %1\nDipendenti rifiutati: %2")
                                                 .arg(imported)
                                                 .arg(refused);
}

void TfmdazFiscImpMultiSelect::ShowEndMessage() {
    EmMessageDlg(EndMessage(m_imported, m_refused), TEmMsgDlgType::mtWarning, mbOK);
}

// Stores the key's value rather than a bookmark, because RunBatch looks the row up again with
// Locate on the same KeyFieldName. An override must add values that this lookup can find.
void TfmdazFiscImpMultiSelect::CollectKey(QVariantList& keys) {
    keys << xqcMultiSelect.FieldByName(KeyFieldName())->Value();
}

// --- The batch ----------------------------------------------------------------------------------

bool TfmdazFiscImpMultiSelect::CanClose(int result) {
    if (result != 1)
        return TfmdazAnaMultiSelect::CanClose(result);
    // OK runs the batch, which closes the dialog as "Annulla" when it is over.
    if (!m_running) {
        // Errors that leave RunBatch, such as a missing parameter record, are shown here, and the
        // dialog stays open for another try. A second OK during a batch is ignored through
        // m_running.
        try {
            RunBatch();
        } catch (const std::exception& e) {
            EmShowError(e);
        }
    }
    return false;
}

QString TfmdazFiscImpMultiSelect::EmployeeCaption() const {
    const TEmField* name = xqcMultiSelect.FindField(QStringLiteral("SANACOGNOMENOME"));
    return name ? name->AsString() : QString();
}

void TfmdazFiscImpMultiSelect::RunBatch() {
    if (m_running)
        return;
    // The destructor clears the flag and hides the bar on every way out, exceptions included.
    // Without it one failed batch would leave m_running set and OK without effect.
    struct Running {
        TfmdazFiscImpMultiSelect& dialog;
        explicit Running(TfmdazFiscImpMultiSelect& d) : dialog(d) { dialog.m_running = true; }
        ~Running() {
            dialog.m_running = false;
            dialog.m_progress->setVisible(false);
        }
    } running(*this);
    {
        // Lives in an inner block so that the normal cursor is back before ShowEndMessage waits
        // for the operator.
        TEmWaitCursor wait;
        BeforeBatch();
        const TEmField* substitute = RequireParameters().FindField(QStringLiteral("SOSTITUTO"));
        if (substitute && substitute->AsBoolean())
            ImportSubstitutes();

        // Zeroed after ImportSubstitutes, so employees it may have put through ImportOne do not
        // enter the end message.
        m_imported = m_refused = 0;
        QVariantList keys;
        // Keeps attached views from following the cursor through the scan. The catch below must
        // undo it, or the grid would stay frozen after a failing CollectKey.
        xqcMultiSelect.DisableControls();
        try {
            if (SelectedCount() == 0) {
                for (xqcMultiSelect.First(); !xqcMultiSelect.Eof(); xqcMultiSelect.Next())
                    CollectKey(keys);
            } else {
                for (const TEmBookmark bookmark : SelectedBookmarks()) {
                    xqcMultiSelect.GotoBookmark(bookmark);
                    CollectKey(keys);
                }
            }
        } catch (...) {
            xqcMultiSelect.EnableControls();
            throw;
        }
        xqcMultiSelect.EnableControls();
        // An override may add, drop or reorder keys. The bar's range is taken afterwards: with 25
        // collected and 3 dropped it runs to 22.
        AfterCollect(keys);

        const QString key = KeyFieldName();
        m_progress->setRange(0, int(keys.size()));
        m_progress->setValue(0);
        m_progress->setVisible(!keys.isEmpty());
        for (int i = 0; i < keys.size(); ++i) {
            // A missing key counts neither as imported nor as refused, and the bar jumps over it:
            // if the fifth key is gone, it goes from 4 to 6.
            if (!xqcMultiSelect.Locate(key, keys.at(i)))
                continue;  // the row left the list meanwhile
            SetFrameCaption(EmployeeCaption());
            m_progress->setValue(i + 1);
            // Lets the new caption and progress be painted before the import occupies the thread.
            // User input is held back, so no click can close the dialog or move the row here.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            ImportOne();
            repaint();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    ShowEndMessage();
    reject();
}

void TfmdazFiscImpMultiSelect::Report(bool committed, const QString& message) {
    if (EmployeeDone)
        EmployeeDone(committed, message);
}

// Works on the list's current row, which the caller must have set. A std::exception from the
// import ends here as false, so the loop in RunBatch goes on with the next key.
bool TfmdazFiscImpMultiSelect::ImportOne() {
    // The names first: a failure must still be able to say whom it concerns.
    const QString employee = QString::fromUtf8(kMessageHead) + EmployeeSurname().trimmed() + QLatin1Char(' ') +
                             EmployeeName().trimmed();
    TNoticeRecorder recorder(EmUserPort());
    QString message;
    bool committed = false;
    {
        const TEmUserPortScope scope(recorder);
        try {
            // Throws EEmTransactionBusy while another unit of work holds the connection: nothing
            // of his can be written now, and he is reported like any other failure.
            TEmTransaction transaction;
            LoadEmployeeData();
            ImportEmployee();
            // The flag follows the commit, so a commit that throws is handled as a failure.
            transaction.Commit();
            committed = true;
            message = recorder.Notices();
        } catch (const std::exception& error) {
            // The transaction is rolled back by now: the database is free while the message shows.
            if (cdsImport.Active() &&
                (cdsImport.State() == TEmDataSetState::Edit || cdsImport.State() == TEmDataSetState::Insert))
                cdsImport.Cancel();
            // Also called for an abort, which skips only the message box: the employee is refused
            // with an empty message.
            OnImportError(error);
            if (!dynamic_cast<const EEmAbort*>(&error)) {
                message = employee + QStringLiteral("\n\n") + ErrorText(error) +
                          QueryStore().LastOperationSuffix(error);
                EmMessageBox(message, mbIconError);
            }
        }
    }
    // A committed employee with no stored declaration is refused here, yet Report still gets true.
    // With 10 employees, 8 commits and one of these without a declaration, the end message gives 7
    // and 3.
    if (committed && DeclarationStored())
        ++m_imported;
    else
        ++m_refused;
    Report(committed, message);
    return committed;
}
