/*
 * Lets the operator pick declarations in a grid and runs a derived dialog's operation over them in
 * one transaction. ExecuteSelection prepares the list and shows the dialog; accepting it, by the
 * OK button or otherwise, ends up in RunSelection. There the selected rows become a list of keys,
 * each key is made the current row for ProcessDeclaration, and the whole is committed or rolled
 * back. The outcome and the failure texts stay in members, to be read after the dialog has closed.
 */
#include "vorFMultiSelect.h"

#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmTransaction.h"
#include "EmUserPort.h"
#include "EmWaitCursor.h"
#include "VorCDichiarazioni.h"
#include "VorRStatoTFR.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace {

QString NoText(const QVariant&) { return QString(); }

}  // namespace

TfmvorMultiSelect::TfmvorMultiSelect(QWidget* parent) : TfmEmMultiSelect(parent) {
    setObjectName(QStringLiteral("fmvorMultiSelect"));
    xqcMultiSelect.setObjectName(QStringLiteral("xqcMultiSelect"));
    xqcMultiSelect.SetPacketRecords(-1);
    qquSos.setObjectName(QStringLiteral("qquSos"));

    // Invisible: it only lends its images to the "Stato" column.
    m_stato = new TfrVorStatoTFR(this);
    m_stato->setVisible(false);

    m_panel2 = new QWidget(CaptionArea());
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    auto* panelLayout = new QHBoxLayout(m_panel2);
    panelLayout->setContentsMargins(20, 0, 0, 0);
    panelLayout->addWidget(new QLabel(QStringLiteral("Seleziona : "), m_panel2));
    m_tutti = new QPushButton(QStringLiteral("Tutti"), m_panel2);
    m_tutti->setObjectName(QStringLiteral("buTutti"));
    // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter could
    // press a selection button instead of OK.
    m_tutti->setAutoDefault(false);
    m_nessuno = new QPushButton(QStringLiteral("Nessuno"), m_panel2);
    m_nessuno->setObjectName(QStringLiteral("buNessuno"));
    m_nessuno->setAutoDefault(false);
    panelLayout->addWidget(m_tutti);
    panelLayout->addWidget(m_nessuno);
    CaptionLayout()->insertWidget(0, m_panel2);
    connect(m_tutti, &QPushButton::clicked, this, &TfmEmMultiSelect::SelectAll);
    connect(m_nessuno, &QPushButton::clicked, this, &TfmEmMultiSelect::SelectNone);

    // Widths in characters, from the classic pixel widths.
    QVector<TEmGridColumn> columns = {
        TEmGridColumn(QStringLiteral("LTFRCARTACEO"), QStringLiteral("Stato"), 4, Qt::AlignCenter, true),
        TEmGridColumn(QStringLiteral("SANACODFISCALE"), QStringLiteral("Codice fiscale"), 17, {}, true),
        TEmGridColumn(QStringLiteral("SANACOGNOME"), QStringLiteral("Cognome"), 28, {}, true),
        TEmGridColumn(QStringLiteral("SANANOME"), QStringLiteral("Nome"), 20, {}, true),
        TEmGridColumn(QStringLiteral("ITFR1_2"), QStringLiteral("TFR 1-2"), 7, Qt::AlignCenter, true),
        TEmGridColumn(QStringLiteral("DTFRDAL"), QStringLiteral("Data inizio"), 10, {}, true),
        TEmGridColumn(QStringLiteral("DTFRAL"), QStringLiteral("Data fine"), 10, {}, true),
        TEmGridColumn(QStringLiteral("DTFRUTILEDAL"), QStringLiteral("Utile dal"), 10, {}, true),
        TEmGridColumn(QStringLiteral("DTFRUTILEAL"), QStringLiteral("Utile al"), 10, {}, true),
    };
    columns[0].displayText = NoText;  // the state shows as an image
    // Index of ITFR1_2 in the list above, counted from 0; SetKind hides the column by this number,
    // so it must follow any reordering of the columns.
    m_kindColumn = 4;
    SetDataSet(&xqcMultiSelect, columns);
    Model()->CellStyle = [this](const TEmDataSetModel& model, const QModelIndex& index, int role) {
        return CellStyle(model, index, role);
    };
    // Surname and name sort by the name's sort key.
    SetColumnSortFields(QStringLiteral("SANACOGNOME"), QStringLiteral("SANACOGNOMENOMEIDX"));
    SetColumnSortFields(QStringLiteral("SANANOME"), QStringLiteral("SANACOGNOMENOMEIDX"));

    // OK is the run; it never closes the dialog by itself.
    disconnect(OkButton(), nullptr, nullptr, nullptr);
    connect(OkButton(), &QPushButton::clicked, this, [this] { RunSelection(); });
}

TfmvorMultiSelect::~TfmvorMultiSelect() {
    // The grid must not read rows while the list goes away.
    SetDataSet(nullptr);
    xqcMultiSelect.Close();
    qquSos.Close();
}

// Auto-destroy is off because the caller owns the dialog: the template overload holds it in a
// unique_ptr. The kind is set before OpenList so that an override can filter by it. The base
// OpenList only loads the statement, so an override has to open the list, otherwise the
// nothing-found message appears and 0 is returned.
int TfmvorMultiSelect::ExecuteSelection(TfmvorMultiSelect& dialog, int kind) {
    dialog.SetAutoDestroy(false);
    dialog.SetKind(kind);
    dialog.OpenList();
    if (!dialog.xqcMultiSelect.Active() || dialog.xqcMultiSelect.IsEmpty()) {
        EmMessageDlg(QString::fromUtf8(kNothingFound), TEmMsgDlgType::mtWarning, mbOK);
        return 0;
    }
    dialog.BeforeShow();
    return dialog.Execute();
}

void TfmvorMultiSelect::SetKind(int kind) {
    // The caption is kept from the first call, so repeated calls do not pile up digits: kind 1 and
    // then kind 2 gives the caption with 2, not with 12.
    if (m_baseCaption.isNull())
        m_baseCaption = windowTitle();
    m_kind = kind;
    Grid()->setColumnHidden(m_kindColumn, kind != 0);
    setWindowTitle(kind == 0 ? m_baseCaption : m_baseCaption + QString::number(kind));
}

void TfmvorMultiSelect::OpenSchoolData() {
    if (qquSos.Active())
        return;
    TDazUtil::LoadQuery(QStringLiteral("QRY_SED"), qquSos, 0, QStringLiteral("EXECUTE"));
    qquSos.ParamByName(QStringLiteral("IDWGID")).SetAsInteger(TDazUtil::CurrentSchool());
    qquSos.Open();
}

void TfmvorMultiSelect::OpenList() {
    xqcMultiSelect.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_ANA"), xqcMultiSelect, QStringLiteral("SELECT"));
}

void TfmvorMultiSelect::AfterRun() {
    qquSos.Close();
}

void TfmvorMultiSelect::ShowEndMessage() {
    EmMessageDlg(QString::fromUtf8(kEndMessage), TEmMsgDlgType::mtWarning, mbOK);
}

QString TfmvorMultiSelect::StatusText() const {
    return m_information.isEmpty() ? TfmEmMultiSelect::StatusText() : m_information;
}

void TfmvorMultiSelect::SetInformation(const QString& text) {
    m_information = text;
    RefreshStatus();
}

// Accepted is refused in every case, even while a run is going on, so the run itself closes the
// dialog with Rejected.
bool TfmvorMultiSelect::CanClose(int result) {
    // Whatever accepts the dialog (OK, Enter, a script) runs it; the run closes it itself.
    if (result == QDialog::Accepted) {
        if (!m_running)
            RunSelection();
        return false;
    }
    return TfmEmMultiSelect::CanClose(result);
}

void TfmvorMultiSelect::Fail(const QString& employee, const QString& message) {
    m_outcome = TOutcome::Failed;
    m_failureEmployee = employee;
    m_failureMessage = message;
}

bool TfmvorMultiSelect::RunSelection() {
    if (m_running)
        return false;
    const int selected = SelectedCount();
    if (selected == 0) {
        EmMessageDlg(QString::fromUtf8(kNothingSelected), TEmMsgDlgType::mtWarning, mbOK);
        return false;
    }
    if (EmMessageDlg(QStringLiteral("Sono stati selezionati nr. %1 dipendenti. Vuoi Contrinuare?").arg(selected),
                     TEmMsgDlgType::mtInformation, mbYes | mbNo) != mrYes)
        return false;

    m_running = true;
    m_outcome = TOutcome::NotRun;
    m_failureEmployee.clear();
    m_failureMessage.clear();
    m_problems.clear();
    // Resets the flag on every way out, early returns and exceptions included; otherwise one
    // refused run would block all later ones.
    struct RunningFlag {
        bool& flag;
        ~RunningFlag() { flag = false; }
    } runningFlag{m_running};

    {
        TEmWaitCursor wait;
        // Another unit of work on the connection: nothing may start, not even the steps before the
        // transaction; the operator retries once it is over.
        TEmSQLConnection* connection = EmMainConnection();
        if (connection && connection->InTransaction()) {
            m_outcome = TOutcome::Busy;
            EmMessageDlg(EEmTransactionBusy::Text(), TEmMsgDlgType::mtWarning, mbOK);
            return false;
        }
        // No transaction exists yet, so a refusal here needs no rollback and AfterRollback is not
        // called.
        try {
            BeforeRun();
        } catch (const EEmError& e) {
            Fail(QString(), e.Message());
            EmShowError(e);
            return false;
        }

        m_keys.clear();
        // Each key with its row: the run goes straight to it instead of searching the list.
        QList<TEmBookmark> rows;
        Grid()->setUpdatesEnabled(false);
        // Reading the keys moves the list's current row, so the operator's row is remembered and
        // restored, with grid painting off meanwhile.
        const TEmBookmark here = xqcMultiSelect.GetBookmark();
        for (TEmBookmark bookmark : SelectedBookmarks()) {
            xqcMultiSelect.GotoBookmark(bookmark);
            m_keys << xqcMultiSelect.FieldByName(QStringLiteral("ITFRID"))->AsInteger();
            rows << bookmark;
        }
        if (here && xqcMultiSelect.BookmarkValid(here))
            xqcMultiSelect.GotoBookmark(here);
        Grid()->setUpdatesEnabled(true);

        // Declared outside the try so that it outlives it. The busy case is caught again, apart
        // from other errors, because the connection may have been taken since the check above, for
        // instance during BeforeRun.
        std::unique_ptr<TEmTransaction> transaction;
        try {
            transaction = std::make_unique<TEmTransaction>();
        } catch (const EEmTransactionBusy&) {
            m_outcome = TOutcome::Busy;
            m_keys.clear();
            EmMessageDlg(EEmTransactionBusy::Text(), TEmMsgDlgType::mtWarning, mbOK);
            return false;
        } catch (const EEmError& e) {
            // No unit of work means nothing can be done: said as it is, never as a success.
            m_keys.clear();
            Fail(QString(), e.Message());
            EmShowError(e);
            return false;
        }

        try {
            for (qsizetype i = 0; i < m_keys.size(); ++i) {
                const qint64 key = m_keys.at(i);
                const TEmBookmark row = rows.value(i);
                bool atRow = false;
                // The bookmark counts only if its row still holds the expected key. If key 812 was
                // picked and the bookmark now leads to 815, atRow stays false and Locate searches
                // for 812.
                if (row && xqcMultiSelect.BookmarkValid(row)) {
                    xqcMultiSelect.GotoBookmark(row);
                    atRow = xqcMultiSelect.FieldByName(QStringLiteral("ITFRID"))->AsInteger() == key;
                }
                if (!atRow && !xqcMultiSelect.Locate(QStringLiteral("ITFRID"), key))
                    throw EEmError(QStringLiteral("Dichiarazione n. %1 non più presente nell'elenco").arg(key));
                m_current = xqcMultiSelect.FieldByName(QStringLiteral("SANACOGNOMENOME"))->AsString();
                SetInformation(m_current);
                if (m_trial) {
                    // In a trial the refusal is recorded and the loop goes on; in a real run the
                    // same exception reaches the outer catch and ends everything.
                    try {
                        ProcessDeclaration();
                    } catch (const EEmError& e) {
                        AddProblem(key, m_current, e.Message());
                    }
                } else {
                    ProcessDeclaration();
                }
                // Paints at once, since the loop does not return to the event loop between
                // declarations.
                repaint();
            }
            // Cleared before AfterRun, so that a failure there is not reported under the last
            // employee's name.
            m_current.clear();
            SetInformation(QString());
            if (m_trial) {
                try {
                    AfterRun();
                } catch (const EEmError& e) {
                    AddProblem(0, QString(), e.Message());
                }
                // A trial leaves nothing behind.
                transaction->Rollback();
                AfterRollback();
                // For a trial, Committed means that no problem was found, although all was rolled
                // back. With three problems the outcome is Failed, the failure texts hold the
                // first, and Problems keeps all three.
                m_outcome = m_problems.isEmpty() ? TOutcome::Committed : TOutcome::Failed;
                if (!m_problems.isEmpty())
                    Fail(m_problems.first().employee, m_problems.first().message);
            } else {
                AfterRun();
                transaction->Commit();
                m_outcome = TOutcome::Committed;
            }
        } catch (const EEmError& e) {
            // Copied first, because the name is cleared before the message that shows it is built.
            const QString employee = m_current;
            m_current.clear();
            SetInformation(QString());
            transaction->Rollback();
            AfterRollback();
            Fail(employee, e.Message());
            EmMessageDlg(QString::fromUtf8(kFailurePrefix) + employee + QStringLiteral("\r\n\r\n") + e.Message(),
                         TEmMsgDlgType::mtError, mbOK);
        } catch (...) {
            transaction->Rollback();
            AfterRollback();
            throw;
        }
        // Ends the transaction object before AfterCommit, which must run outside any transaction.
        // An error there is only shown: the outcome stays Committed.
        transaction.reset();
        m_keys.clear();
        if (m_outcome == TOutcome::Committed && !m_trial) {
            try {
                AfterCommit();
            } catch (const EEmError& e) {
                EmShowError(e);
            }
        }
    }
    // Reached after a rolled-back run too: the dialog closes and the result is true, so only
    // Outcome tells success from failure.
    ShowEndMessage();
    done(QDialog::Rejected);
    return true;
}

QVariant TfmvorMultiSelect::CellStyle(const TEmDataSetModel& model, const QModelIndex& index, int role) const {
    return m_stato->StatusCell(model, index, role);
}
