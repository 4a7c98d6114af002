/*
 * Sets up a wizard with a single page, a grid for picking a fee type and a month, and adds two
 * options beside its buttons. The constructor builds the controls and the path, InitWizard ties
 * the grid to the confirm button and narrows its rows, and ApplyChoices copies the outcome into
 * the parameter record.
 */
#include "VorFWizCompensi.h"

#include "DazRQuadro.h"
#include "EmClientDataSet.h"
#include "EmExceptions.h"
#include "PesCAnno.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The layout holding the wizard's buttons: the row that contains "Applica".
QHBoxLayout* ButtonRow(QDialog& wizard, QPushButton* apply) {
    // Searches from the bottom of the dialog's layout upwards. A dialog without a layout starts at
    // -1, skips the loop and ends in the exception, as does one where no row holds the button.
    QLayout* top = wizard.layout();
    for (int i = top ? top->count() - 1 : -1; i >= 0; --i) {
        auto* row = qobject_cast<QHBoxLayout*>(top->itemAt(i)->layout());
        if (row && row->indexOf(apply) >= 0)
            return row;
    }
    throw EEmAssertion(QStringLiteral("Pannello dei pulsanti non trovato"), QStringLiteral("VorFWizCompensi"));
}

}  // namespace

TfmVorWizCompensi::TfmVorWizCompensi(QWidget* parent) : TfmdazWizard(parent) {
    setObjectName(QStringLiteral("fmVorWizCompensi"));

    // The options of the run sit on the button panel, left of the buttons.
    QHBoxLayout* buttons = ButtonRow(*this, ApplyButton());
    m_ckUltimo = new QCheckBox(QStringLiteral("Fino a data ultimo invio"), this);
    m_ckUltimo->setObjectName(QStringLiteral("ckUltimo"));
    m_ckUltimo->setChecked(true);
    m_ckModifica = new QCheckBox(QStringLiteral("Visualizza periodi"), this);
    m_ckModifica->setObjectName(QStringLiteral("ckModifica"));
    m_ckModifica->setChecked(false);
    buttons->insertWidget(0, m_ckUltimo);
    buttons->insertWidget(1, m_ckModifica);

    m_frame = new TfrDazQuadroRiep(tsMeseComp());
    m_frame->setObjectName(QStringLiteral("frdazQuadroRiep"));
    // The cast is unchecked: the page's layout must be a QVBoxLayout.
    static_cast<QVBoxLayout*>(tsMeseComp()->layout())->addWidget(m_frame, 1);

    // Page names count from 0, so at(1) is the second page, the only one on this path.
    Paths().Add(QStringLiteral("1"), {PageNames().at(1)});
    Paths().SetActivePath(QStringLiteral("1"));

    setWindowTitle(QString::fromUtf8(kCaption) + QStringLiteral(" - E.F. ") +
                   QString::number(CurrentFinancialYear().Year()));
}

TfmVorWizCompensi::~TfmVorWizCompensi() = default;

void TfmVorWizCompensi::InitWizard() {
    SetGridFrame(m_frame);
    m_frame->SetConfirmButton(ApplyButton());
    TEmClientDataSet& rows = *m_frame->xqcMain();
    rows.SetFilter(QStringLiteral("ICOSID=%1").arg(kFeeSection));
    rows.SetFiltered(true);
}

void TfmVorWizCompensi::ApplyChoices() {
    // The base class must run first, because the month is read back from IMESID just below. If
    // March is chosen, IMESID is 3 and MESE_FINALE becomes 3 as well.
    TfmdazWizard::ApplyChoices();
    TEmClientDataSet& record = RequireParameters();
    const qint64 month = record.FieldByName(QStringLiteral("IMESID"))->AsInteger();
    record.FieldByName(QStringLiteral("MESE_FINALE"))->SetAsInteger(month);
    // The year comes from the current financial year, not from the grid.
    record.FieldByName(QStringLiteral("ANNO_FINALE"))->SetAsInteger(CurrentFinancialYear().Year());
    record.FieldByName(QStringLiteral("FINO_A_ULTIMO_INVIATO"))->SetAsBoolean(m_ckUltimo->isChecked());
    record.FieldByName(QStringLiteral("MODIFICABILE"))->SetAsBoolean(m_ckModifica->isChecked());
    record.FieldByName(QStringLiteral("COMPENSI"))->SetAsBoolean(true);
}
