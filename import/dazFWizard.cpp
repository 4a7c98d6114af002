/*
 * Collects the operator's fee class, month and fee type and writes them into the current row of a
 * parameter record owned by the caller. ExecuteWizard drives the sequence: the record is set, the
 * fee class is posted, and the page on view is shown again, because opening the month grid reads
 * the class from the record. Applying later writes the grid's month and fee through ChangeRecord,
 * which both writers share.
 */
#include "dazFWizard.h"

#include "DazRQuadro.h"
#include "EmClientDataSet.h"
#include "EmExceptions.h"
#include "EmSQLQuery.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// ICOTFONDAMENTALE of each radio button, in their order on the page.
constexpr int kFeeClassOfButton[3] = {1, 3, 2};

// Edits the record's current row, runs the change and posts it; a failure leaves the row as it was.
template <class F>
void ChangeRecord(TEmClientDataSet& record, F change) {
    // Only an edit begun here is cancelled on failure. If the caller was already editing, the row
    // stays in that edit after an error, while a success posts his earlier changes too.
    const bool started = record.State() == TEmDataSetState::Browse;
    if (started)
        record.Edit();
    try {
        change();
        record.Post();
    } catch (...) {
        if (started)
            record.Cancel();
        throw;
    }
}

}  // namespace

TfmdazWizard::TfmdazWizard(QWidget* parent) : TfmEmWizard(parent) {
    setObjectName(QStringLiteral("fmdazWizard"));
    setWindowTitle(QString::fromUtf8(kCaption));

    m_tsTipoCompenso = new QWidget(this);
    auto* feeLayout = new QVBoxLayout(m_tsTipoCompenso);
    m_gbTipoCompenso = new QGroupBox(QStringLiteral("Tipo compenso"), m_tsTipoCompenso);
    m_gbTipoCompenso->setObjectName(QStringLiteral("gbTipoCompenso"));
    auto* group = new QVBoxLayout(m_gbTipoCompenso);
    const char* captions[3] = {"Compensi fondamentali", "Compensi accessori", "Compensi ai collaboratori"};
    for (int i = 0; i < 3; ++i) {
        m_rbTipoCompenso[i] = new QRadioButton(QString::fromUtf8(captions[i]), m_gbTipoCompenso);
        m_rbTipoCompenso[i]->setObjectName(QStringLiteral("rbTipoCompenso%1").arg(i));
        group->addWidget(m_rbTipoCompenso[i]);
    }
    m_rbTipoCompenso[0]->setChecked(true);
    feeLayout->addWidget(m_gbTipoCompenso);
    auto* current = new QCheckBox(QStringLiteral("Liquidazione Corrente"), m_tsTipoCompenso);
    current->setObjectName(QStringLiteral("ckLiqCorrente"));
    feeLayout->addWidget(current);
    feeLayout->addStretch(1);

    m_tsMeseComp = new QWidget(this);
    auto* monthLayout = new QVBoxLayout(m_tsMeseComp);
    monthLayout->setContentsMargins(0, 0, 0, 0);

    m_tsGruppo = new QWidget(this);
    new QVBoxLayout(m_tsGruppo);

    AddPage(m_tsTipoCompenso, QStringLiteral("tsTipoCompenso"));
    AddPage(m_tsMeseComp, QStringLiteral("tsMeseComp"));
    AddPage(m_tsGruppo, QStringLiteral("tsGruppo"));

    m_qquAppoggio = new TEmSQLQuery(this);
    m_qquAppoggio->setObjectName(QStringLiteral("qquAppoggio"));

    resize(604, 511);
}

TfmdazWizard::~TfmdazWizard() = default;

TEmClientDataSet& TfmdazWizard::RequireParameters() const {
    // An open record with no row is refused too, since the writes go to its current row.
    if (!m_parameters || !m_parameters->Active() || m_parameters->IsEmpty())
        throw EEmError(QStringLiteral("Parametri della procedura guidata non impostati"));
    return *m_parameters;
}

int TfmdazWizard::SelectedFeeClass() const {
    // The button's position is not its class: the second button gives 3 and the third gives 2.
    for (int i = 0; i < 3; ++i)
        if (m_rbTipoCompenso[i]->isChecked())
            return kFeeClassOfButton[i];
    return kFeeClassOfButton[0];
}

void TfmdazWizard::WriteFeeClass() {
    TEmClientDataSet& record = RequireParameters();
    ChangeRecord(record, [&] {
        record.FieldByName(QStringLiteral("ICOTFONDAMENTALE"))->SetAsInteger(SelectedFeeClass());
    });
}

void TfmdazWizard::PageShown(const QString& name) {
    if (name != m_tsMeseComp->objectName() || !m_gridFrame)
        return;
    // The class comes from the record, not from the radio buttons, so WriteFeeClass has to run
    // before this page can follow a new choice.
    m_gridFrame->OpenForFeeClass(
        static_cast<int>(RequireParameters().FieldByName(QStringLiteral("ICOTFONDAMENTALE"))->AsInteger()));
    Paths().CheckButtons();
}

void TfmdazWizard::ApplyChoices() {
    if (!m_gridFrame)
        return;
    // Sets the fields with no Edit or Post of its own, so the record must already be in edit;
    // DoApply sees to that through ChangeRecord.
    TEmClientDataSet& record = RequireParameters();
    record.FieldByName(QStringLiteral("IMESID"))->SetAsInteger(m_gridFrame->SelectedMonth());
    record.FieldByName(QStringLiteral("ICOTID"))->SetAsInteger(m_gridFrame->SelectedFee());
}

bool TfmdazWizard::CanApply() const {
    if (!m_gridFrame)
        return true;
    // The same rule as the frame's button: a month and a fee type whose cell holds a value.
    return m_gridFrame->SelectedMonth() > 0 && m_gridFrame->SelectedFee() > 0 &&
           m_gridFrame->SelectedCellValue() > 0;
}

void TfmdazWizard::DoApply() {
    TEmClientDataSet& record = RequireParameters();
    ChangeRecord(record, [this] { ApplyChoices(); });
}

QString ExecuteWizard(TfmdazWizard& wizard, TEmClientDataSet& parameters) {
    // Set first, because InitWizard, WriteFeeClass and PageShown may all need the record.
    wizard.SetParameters(&parameters);
    wizard.InitWizard();
    // The record has no INAIL_LUL field here: the default fee class stays selected.
    wizard.WriteFeeClass();
    // The page on view was shown before the record was given: show it again, now with its data.
    wizard.PageShown(wizard.CurrentPageName());
    if (wizard.Execute() != 1)
        return QString();
    // Callers tell a confirmed run from a cancelled one by this text alone, so the window title
    // must not be empty.
    return wizard.windowTitle();
}
