#include "VorFTfrRiscatti.h"

#include "EmClientDataSet.h"
#include "EmUserPort.h"
#include "EmWaitCursor.h"
#include "VorRTfrRiscatti.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QPointer<TfmVorTfrRiscatti> g_instance;

}  // namespace

TfmVorTfrRiscatti::TfmVorTfrRiscatti(QWidget* parent) : TfmEmOkCancDlg(parent) {
    setObjectName(QStringLiteral("fmVorTfrRiscatti"));
    setWindowTitle(QStringLiteral("Gestione riscatti"));
    SetAutoDestroy(false);
    // The dialog is left with "Annulla" only: rows are written as they are posted.
    OkButton()->hide();
    OkButton()->setEnabled(false);
    m_frame = new TfrVorTfrRiscatti(ClientArea());
    m_frame->setObjectName(QStringLiteral("frVorTfrRiscatti1"));
    ClientLayout()->addWidget(m_frame);
    resize(820, 620);
}

TfmVorTfrRiscatti::~TfmVorTfrRiscatti() {
    if (g_instance == this)
        g_instance = nullptr;
}

TfmVorTfrRiscatti& TfmVorTfrRiscatti::Instance() {
    // Over the window that asks for it first; it goes with that window.
    if (!g_instance)
        g_instance = new TfmVorTfrRiscatti(QApplication::activeWindow());
    return *g_instance;
}

void TfmVorTfrRiscatti::FreeInstance() { delete g_instance.data(); }

int TfmVorTfrRiscatti::EditRedemptions(TEmClientDataSet& declarations) {
    TfmVorTfrRiscatti& dialog = Instance();
    {
        TEmWaitCursor wait;  // while the rows are read, not over the dialog
        dialog.ShowDeclaration(declarations.FieldByName(QStringLiteral("ITFRID"))->AsInteger(),
                               declarations.FieldByName(QStringLiteral("SANACOGNOMENOME"))->AsString());
    }
    const int result = dialog.Execute();
    // Nothing stays open on the connection between two uses.
    dialog.m_frame->xqcMain()->Close();
    return result;
}

void TfmVorTfrRiscatti::ShowDeclaration(qint64 declarationId, const QString& employee) {
    m_frame->SetDeclarationKey(declarationId);
    m_frame->lbName()->setText(employee);
    m_frame->OpenRedemptionList(QStringLiteral("ITFRID"), declarationId);  // on the list page
}

bool TfmVorTfrRiscatti::CanClose(int result) {
    if (m_frame->Editing()) {
        EmMessageDlg(CloseWhileEditingMessage(), TEmMsgDlgType::mtError, mbOK, mbOK);
        return false;
    }
    return TfmEmOkCancDlg::CanClose(result);
}
