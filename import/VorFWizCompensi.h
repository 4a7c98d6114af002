#pragma once
// TfmVorWizCompensi: the wizard of the import from fees, caption "Import dati TFR - E.F. <year>".
// It walks the page tsMeseComp alone: the operator picks a fee type (a row) and a month (a column)
// of the current financial year in the grid frame frdazQuadroRiep, which shows the months in which
// the fee types of section 10001 were paid. "Applica" is enabled only on a month with a payment; a
// double click on such a cell confirms at once.
//
// On "Applica" the parameter record's current row gets:
//   IMESID, MESE_FINALE   the chosen month (1 to 12)
//   ICOTID                the chosen fee type
//   ANNO_FINALE           the calendar year of the current financial year
//   FINO_A_ULTIMO_INVIATO ckUltimo "Fino a data ultimo invio" (ticked by default)
//   MODIFICABILE          ckModifica "Visualizza periodi" (not ticked by default)
//   COMPENSI              true
// ICOTFONDAMENTALE is written with the fee class (1) whether the operator confirms or cancels.
//
// Usage: `if (ExecuteWizard<TfmVorWizCompensi>(cdsParametri).isEmpty()) return;  // cancelled`
#include "dazFWizard.h"

class QCheckBox;
class TfrDazQuadroRiep;

class TfmVorWizCompensi : public TfmdazWizard {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Import dati TFR";
    static constexpr int kFeeSection = 10001;

    explicit TfmVorWizCompensi(QWidget* parent = nullptr);
    ~TfmVorWizCompensi() override;

    QCheckBox* ckUltimo() const { return m_ckUltimo; }
    QCheckBox* ckModifica() const { return m_ckModifica; }
    TfrDazQuadroRiep* frdazQuadroRiep() const { return m_frame; }

    void InitWizard() override;
    void ApplyChoices() override;

private:
    QCheckBox* m_ckUltimo;
    QCheckBox* m_ckModifica;
    TfrDazQuadroRiep* m_frame;
};
