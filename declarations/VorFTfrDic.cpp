/*
 * Edits one declaration in a dialog that is kept and reused. EditDeclaration finds or creates the
 * dialog, loads the record into the frame and runs it modally. Confirming saves through the frame
 * in CheckData; any other result cancels an open edit in CanClose.
 */
#include "VorFTfrDic.h"

#include "EmClientDataSet.h"
#include "EmWaitCursor.h"
#include "VorRTfrDic.h"
#include "VorUAzioni.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QPointer>

namespace {

// A QPointer turns null when the dialog is destroyed, so Instance() gives nullptr rather than a
// dangling pointer.
QPointer<TfmVorTfrDic> g_instance;

}  // namespace

TfmVorTfrDic::TfmVorTfrDic(QWidget* parent) : TfmEmOkCancDlg(parent) {
    setObjectName(QStringLiteral("fmVorTfrDic"));
    setWindowTitle(QStringLiteral("Gestione modello"));
    // The dialog must survive its own closing, since the next EditDeclaration uses the same
    // object.
    SetAutoDestroy(false);
    m_frame = new TfrVorTfrDic(ClientArea());
    ClientLayout()->addWidget(m_frame);
    m_stampa = VorAzioni::ButtonFor(m_frame->acStampa, "btnStampa", ClientArea());
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_stampa);
    buttons->addStretch(1);
    ClientLayout()->addLayout(buttons);
    resize(980, 680);
    g_instance = this;
}

TfmVorTfrDic::~TfmVorTfrDic() = default;

TfmVorTfrDic* TfmVorTfrDic::Instance() {
    return g_instance.data();
}

int TfmVorTfrDic::EditDeclaration(TEmClientDataSet& header) {
    TfmVorTfrDic* dialog = Instance();
    if (!dialog)
        dialog = new TfmVorTfrDic;  // kept, like the one start-up creates
    dialog->SetAutoDestroy(false);
    {
        // Only while loading: the operator then works in the dialog.
        TEmWaitCursor wait;
        dialog->m_frame->LoadDeclaration(header);
    }
    return dialog->Execute();
}

void TfmVorTfrDic::showEvent(QShowEvent* event) {
    TfmEmOkCancDlg::showEvent(event);
    // A reused dialog would otherwise reopen on the tab where the previous declaration was left.
    m_frame->pcTfr()->setCurrentIndex(0);
}

void TfmVorTfrDic::CheckData() {
    m_frame->SaveDeclaration();
}

bool TfmVorTfrDic::CanClose(int result) {
    if (!TfmEmOkCancDlg::CanClose(result))
        return false;
    if (result != 1) {
        TEmClientDataSet* ds = m_frame->cdsMain();
        // Result 1 is OK, whose record CheckData handles. For other results the edit is dropped
        // here, so the kept frame does not carry it into the next declaration.
        if (ds->Active() && ds->State() != TEmDataSetState::Browse)
            ds->Cancel();
    }
    return true;
}
