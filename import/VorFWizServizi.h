#pragma once
// The parameter dialog of the import from services: the final month and year of the services to
// read and the three options of the run. It writes them into the computation's parameter record;
// cancelling closes that record, which tells the command that the import was abandoned.
#include "EmDialogs.h"

class QCheckBox;
class QComboBox;
class QSpinBox;
class TEmClientDataSet;

class TfmVorWizServizi : public TfmEmOkCancDlg {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Parametri";

    // Defaults: the current year and month, "Da personale" and "Fino a data ultimo invio" ticked,
    // "Visualizza periodi" not ticked; OK has the focus.
    explicit TfmVorWizServizi(QWidget* parent = nullptr);

    QSpinBox* seAnno() const { return m_year; }
    QComboBox* cbMesi() const { return m_months; }
    QCheckBox* ckPersonale() const { return m_staff; }
    QCheckBox* ckUltimo() const { return m_lastSent; }
    QCheckBox* ckModifica() const { return m_showPeriods; }

    // ANNO_FINALE, MESE_FINALE (1 to 12), FINO_A_ULTIMO_INVIATO, MODIFICABILE and PERSONALE of the
    // record's current row, posted.
    void WriteParameters(TEmClientDataSet& parameters) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QSpinBox* m_year;
    QComboBox* m_months;
    QCheckBox* m_staff;
    QCheckBox* m_lastSent;
    QCheckBox* m_showPeriods;
};

// Shows the dialog; on OK writes the parameters and returns true, on Annulla closes the record and
// returns false.
bool ShowServicesWizard(TEmClientDataSet& parameters);
