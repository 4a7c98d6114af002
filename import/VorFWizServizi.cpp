/*
 * Lets the operator choose the final month and year and three options of the run, and stores them
 * in a parameter record passed in by the caller. ShowServicesWizard drives it all: it builds the
 * dialog, runs it modally, and then either has WriteParameters fill and post the current row or
 * closes the record. The widgets hold the choices until OK, so a cancelled dialog has written
 * nothing to the record.
 */
#include "VorFWizServizi.h"

#include "EmClientDataSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <memory>

TfmVorWizServizi::TfmVorWizServizi(QWidget* parent) : TfmEmOkCancDlg(parent) {
    setObjectName(QStringLiteral("fmVorWizServizi"));
    setWindowTitle(QString::fromUtf8(kCaption));

    const QDate today = QDate::currentDate();
    auto* form = new QFormLayout;
    m_year = new QSpinBox(ClientArea());
    m_year->setObjectName(QStringLiteral("seAnno"));
    m_year->setRange(1900, 9999);
    m_year->setValue(today.year());
    form->addRow(QStringLiteral("Anno fine servizio"), m_year);

    m_months = new QComboBox(ClientArea());
    m_months->setObjectName(QStringLiteral("cbMesi"));
    // Month names are fixed Italian texts, whatever the machine's locale.
    for (const char* month : {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto",
                              "settembre", "ottobre", "novembre", "dicembre"})
        m_months->addItem(QString::fromLatin1(month));
    m_months->setMaxVisibleItems(12);
    // The list counts from 0 and the calendar from 1: in March, month 3 selects index 2, and
    // WriteParameters adds the 1 back.
    m_months->setCurrentIndex(today.month() - 1);
    form->addRow(QStringLiteral("Mese fine servizio"), m_months);
    ClientLayout()->addLayout(form);

    m_staff = new QCheckBox(QStringLiteral("Da personale"), ClientArea());
    m_staff->setObjectName(QStringLiteral("ckPersonale"));
    m_staff->setChecked(true);
    m_lastSent = new QCheckBox(QStringLiteral("Fino a data ultimo invio"), ClientArea());
    m_lastSent->setObjectName(QStringLiteral("ckUltimo"));
    m_lastSent->setChecked(true);
    m_showPeriods = new QCheckBox(QStringLiteral("Visualizza periodi"), ClientArea());
    m_showPeriods->setObjectName(QStringLiteral("ckModifica"));
    m_showPeriods->setChecked(false);
    for (QCheckBox* box : {m_staff, m_lastSent, m_showPeriods})
        ClientLayout()->addWidget(box);
    ClientLayout()->addStretch(1);

    resize(260, 176);
    OkButton()->setFocus();
}

// Focus is set again after the base handler has run, so that OK has it at each showing, whatever
// happened to it since construction.
void TfmVorWizServizi::showEvent(QShowEvent* event) {
    TfmEmOkCancDlg::showEvent(event);
    OkButton()->setFocus();
}

void TfmVorWizServizi::WriteParameters(TEmClientDataSet& parameters) const {
    // A record already being edited or inserted is filled as it stands; only a browsing one has to
    // be opened for editing first.
    if (parameters.State() == TEmDataSetState::Browse)
        parameters.Edit();
    try {
        parameters.FieldByName(QStringLiteral("ANNO_FINALE"))->SetAsInteger(m_year->value());
        parameters.FieldByName(QStringLiteral("MESE_FINALE"))->SetAsInteger(m_months->currentIndex() + 1);
        parameters.FieldByName(QStringLiteral("FINO_A_ULTIMO_INVIATO"))->SetAsBoolean(m_lastSent->isChecked());
        parameters.FieldByName(QStringLiteral("MODIFICABILE"))->SetAsBoolean(m_showPeriods->isChecked());
        parameters.FieldByName(QStringLiteral("PERSONALE"))->SetAsBoolean(m_staff->isChecked());
        parameters.Post();
    } catch (...) {
        // Drops the half-filled row before passing the error on, so the record isn't left in edit
        // state with some fields new and others old.
        parameters.Cancel();
        throw;
    }
}

bool ShowServicesWizard(TEmClientDataSet& parameters) {
    auto dialog = std::make_unique<TfmVorWizServizi>();
    // The unique_ptr owns the dialog, so it must not destroy itself on closing: WriteParameters
    // still reads its widgets after Execute returns.
    dialog->SetAutoDestroy(false);
    if (dialog->Execute() != 1) {
        parameters.Close();
        return false;
    }
    dialog->WriteParameters(parameters);
    return true;
}
