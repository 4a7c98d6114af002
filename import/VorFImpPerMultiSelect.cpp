#include "VorFImpPerMultiSelect.h"

#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmUserPort.h"
#include "PesCQueryText.h"
#include "PesFMostra.h"
#include "PesUUtil.h"
#include "VorMCalcolaTfr.h"
#include "VorMServizi.h"

namespace {

const QString kExecute = QStringLiteral("EXECUTE");

QString Text(const char* text) { return QString::fromUtf8(text); }

}  // namespace

TfmVorImpPerMultiSelect::TfmVorImpPerMultiSelect(QWidget* parent)
    : TfmdazFiscImpMultiSelect(parent), m_servizi(std::make_unique<TdmVorServizi>()) {
    setObjectName(QStringLiteral("fmVorImpPerMultiSelect"));
}

TfmVorImpPerMultiSelect::~TfmVorImpPerMultiSelect() = default;

QString TfmVorImpPerMultiSelect::KeyFieldName() const { return QStringLiteral("IANAID"); }

void TfmVorImpPerMultiSelect::OpenStaffList() {
    TEmClientDataSet& parameters = RequireParameters();
    const bool withStaff = parameters.FieldByName(QStringLiteral("PERSONALE"))->AsBoolean();
    m_servizi->SetParameters(&parameters);
    // Steps 1-3: the services, absence and following-services statements of the module.
    m_servizi->PrepareServiceQueries(withStaff);

    // Step 4: the persons with a service ending in the chosen year, by the chosen month.
    xqcMultiSelect.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_IMP_SER_ELE"), xqcMultiSelect, kExecute);
    TPesQueryText& store = QueryStore();
    const QString integration = store.QueryText(QStringLiteral("QRY_TTFR_IMP_SER_SUB_INT"), kExecute);
    // The list uses the same choice of sources as the services statements: integration always,
    // staff register only on request. Otherwise it could offer persons for whom no service is then
    // found.
    const QString condition =
        withStaff ? store.QueryText(QStringLiteral("QRY_TTFR_IMP_SER_SUB_PER"), kExecute) + QStringLiteral(" OR ") +
                        integration
                  : integration;
    // The condition goes into the text before any parameter is bound, since the inserted fragments
    // are part of the statement the parameters belong to.
    TPesQueryText::FormatCommand(xqcMultiSelect, {condition});
    xqcMultiSelect.ParamByName(QStringLiteral("IDWGID")).SetAsInteger(TDazUtil::CurrentSchool());
    xqcMultiSelect.ParamByName(QStringLiteral("ANNO_FINALE"))
        .SetAsInteger(parameters.FieldByName(QStringLiteral("ANNO_FINALE"))->AsInteger());
    xqcMultiSelect.ParamByName(QStringLiteral("MESE_FINALE"))
        .SetAsInteger(parameters.FieldByName(QStringLiteral("MESE_FINALE"))->AsInteger());
    xqcMultiSelect.Open();
}

void TfmVorImpPerMultiSelect::LoadStaffRecord() {
    // The record follows the current row of the list, so this must run again after each move and
    // before ImportEmployee, which reads qquAcom without checking whose data it holds.
    qquAcom.Close();
    TDazUtil::LoadQuery(QStringLiteral("QRY_DIS_ANA_PER"), qquAcom);
    qquAcom.ParamByName(QStringLiteral("IANAID"))
        .SetAsInteger(xqcMultiSelect.FieldByName(QStringLiteral("IANAID"))->AsInteger());
    qquAcom.Open();
}

void TfmVorImpPerMultiSelect::ImportSubstitutes() {
    // The services import has no substitutes to add to the batch.
}

void TfmVorImpPerMultiSelect::ImportEmployee() {
    m_lastDeclaration = 0;
    TEmClientDataSet& parameters = RequireParameters();

    // 1. Without a fiscal code the employee is skipped: the operator is told, nothing is written.
    if (SkippedWithoutFiscalCode())
        return;

    // 2. Nothing of the previous employee stays open (the parameter record does).
    TdmVorCalcolaTfr& computation = TdmVorCalcolaTfr::Required();
    TPesUtil::CloseDataSets(m_servizi.get());
    TPesUtil::CloseDataSets(&computation);

    // 3-4.
    computation.SetEmployee(xqcMultiSelect);
    m_servizi->SetParameters(&parameters);
    m_servizi->LoadServices();

    // 5.
    if (m_servizi->xqcServizi.IsEmpty())
        throw EEmError(Text(kNoValidPeriod));

    // 6-7.
    m_servizi->ExtractPeriods(m_servizi->xqcServizi);
    const qint64 principal = m_servizi->PrincipalQualification(m_servizi->cdsVard, true);
    if (parameters.State() == TEmDataSetState::Browse)
        parameters.Edit();
    parameters.FieldByName(QStringLiteral("IQARID_PRINC"))->SetAsInteger(principal);
    parameters.Post();

    // 8. The operator may correct the weekly hours of the periods before the computation.
    if (parameters.FieldByName(QStringLiteral("MODIFICABILE"))->AsBoolean() &&
        !ShowRows<TfmPesMostraPer>(m_servizi->cdsVard, 0, computation.Employee()))
        throw EEmError(Text(kCancelled));

    // 9-10.
    m_servizi->FillStartEnd(qquAcom);
    computation.ComputeDeclaration(m_servizi->cdsVard, m_servizi->cdsInizioFine, cdsImport, qquAnaAbt, qquAcom);
    m_lastDeclaration = computation.xqcTFR.FieldByName(QStringLiteral("ITFRID"))->AsInteger();
}
