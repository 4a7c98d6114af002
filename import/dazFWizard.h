#pragma once
// TfmdazWizard: the payroll suite's wizard, on the framework's page wizard. Three pages: the fee
// class (tsTipoCompenso), the month grid (tsMeseComp) and the payment group (tsGruppo). The
// descendants pick the path they walk; the fee import walks tsMeseComp alone.
//
//  * The parameter record is the computation's (cdsParametri); the wizard writes the operator's
//    choices into its current row and never closes it.
//  * With a grid frame bound (SetGridFrame), showing tsMeseComp opens the frame for the record's
//    fee class, and "Applica" is enabled by the frame (a valid month cell) instead of by the path.
//  * ExecuteWizard runs the whole dialog: it returns the wizard's caption when the operator
//    confirmed with "Applica", the empty text when he cancelled.
#include "EmDialogs.h"

#include <QPointer>
#include <memory>

class QGroupBox;
class QRadioButton;
class TEmClientDataSet;
class TEmSQLQuery;
#include "DazRQuadro.h"  // QPointer needs the complete class

class TfmdazWizard : public TfmEmWizard {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Wizard";

    explicit TfmdazWizard(QWidget* parent = nullptr);
    ~TfmdazWizard() override;

    QWidget* tsTipoCompenso() const { return m_tsTipoCompenso; }
    QWidget* tsMeseComp() const { return m_tsMeseComp; }
    QWidget* tsGruppo() const { return m_tsGruppo; }
    QGroupBox* gbTipoCompenso() const { return m_gbTipoCompenso; }
    QRadioButton* rbTipoCompenso0() const { return m_rbTipoCompenso[0]; }  // "Compensi fondamentali"
    QRadioButton* rbTipoCompenso1() const { return m_rbTipoCompenso[1]; }  // "Compensi accessori"
    QRadioButton* rbTipoCompenso2() const { return m_rbTipoCompenso[2]; }  // "Compensi ai collaboratori"
    TEmSQLQuery* qquAppoggio() const { return m_qquAppoggio; }

    // The parameter record (not owned); EEmError when none is set and one is needed.
    TEmClientDataSet* Parameters() const { return m_parameters; }
    void SetParameters(TEmClientDataSet* parameters) { m_parameters = parameters; }
    TEmClientDataSet& RequireParameters() const;

    // The month grid frame on tsMeseComp (not owned; nullptr when the descendant binds none).
    TfrDazQuadroRep* GridFrame() const { return m_gridFrame; }
    void SetGridFrame(TfrDazQuadroRep* frame) { m_gridFrame = frame; }

    // ICOTFONDAMENTALE of the selected radio button: 1 fundamental, 3 additional, 2 collaborators.
    int SelectedFeeClass() const;
    // Writes SelectedFeeClass() into the record's ICOTFONDAMENTALE (posted).
    void WriteFeeClass();

    // --- Virtual operations -------------------------------------------------------------------
    // A page has come into view: tsMeseComp with a bound frame opens it for the fee class.
    void PageShown(const QString& name) override;
    // The operator's choices into the parameter record: IMESID and ICOTID from the frame.
    virtual void ApplyChoices();
    // Prepares the wizard once its parameter record is set (before the show).
    virtual void InitWizard() {}

protected:
    bool CanApply() const override;
    void DoApply() override;

private:
    QWidget* m_tsTipoCompenso;
    QWidget* m_tsMeseComp;
    QWidget* m_tsGruppo;
    QGroupBox* m_gbTipoCompenso;
    QRadioButton* m_rbTipoCompenso[3];
    TEmSQLQuery* m_qquAppoggio;
    TEmClientDataSet* m_parameters = nullptr;
    QPointer<TfrDazQuadroRep> m_gridFrame;
};

// Gives the wizard the parameter record, runs InitWizard, writes the fee class and shows the
// wizard modally: the wizard's caption when confirmed ("Applica", the choices written into the
// record by ApplyChoices), the empty text when cancelled (the record keeps everything but
// ICOTFONDAMENTALE).
QString ExecuteWizard(TfmdazWizard& wizard, TEmClientDataSet& parameters);

template <class TWizard>
QString ExecuteWizard(TEmClientDataSet& parameters) {
    auto wizard = std::make_unique<TWizard>();
    wizard->SetAutoDestroy(false);
    return ExecuteWizard(*wizard, parameters);
}
