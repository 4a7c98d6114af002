/*
 * Lets the operator pick one entry from a list of qualifications and hands back its position in
 * that list. ChooseQualification builds the dialog, fills it, runs it modally and then reads the
 * combo box, so the dialog must outlive its own closing. The result of the modal run is ignored:
 * what counts is the entry left selected. The list must be filled before the dialog runs, since
 * the constructor leaves the combo box empty.
 */
#include "PesFQualPrinc.h"

#include "EmUserPort.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

TfmPesQualPrinc::TfmPesQualPrinc(QWidget* parent) : TfmEmDialog(parent) {
    setObjectName(QStringLiteral("fmPesQualPrinc"));
    setWindowTitle(QString::fromUtf8(kCaption));
    auto* layout = new QVBoxLayout(this);

    m_employee = new QLabel(this);
    m_employee->setObjectName(QStringLiteral("laDip"));
    m_employee->setAlignment(Qt::AlignCenter);
    QFont bold = m_employee->font();
    bold.setBold(true);
    m_employee->setFont(bold);
    layout->addWidget(m_employee);

    auto* row = new QHBoxLayout;
    m_label = new QLabel(QStringLiteral("Qualifica"), this);
    m_label->setObjectName(QStringLiteral("laQualifica"));
    m_qualifications = new QComboBox(this);
    m_qualifications->setObjectName(QStringLiteral("cbQualifica"));
    m_qualifications->setEditable(false);
    m_label->setBuddy(m_qualifications);
    row->addWidget(m_label);
    row->addWidget(m_qualifications, 1);
    layout->addLayout(row);

    // OK is the only way out: the choice is always the entry left selected.
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(EmButtonCaption(mbOK), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("btOk"));
    m_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    resize(339, 93);
}

// Clearing first lets the same dialog be filled again. With three entries, a proposal of 2 is
// selected, while 3 or -1 falls back to entry 0.
void TfmPesQualPrinc::Fill(const TEmEnumValues& qualifications, int proposed, const QString& employee) {
    m_employee->setText(employee);
    m_qualifications->clear();
    for (const TEmEnumValue& entry : qualifications)
        m_qualifications->addItem(entry.text, QVariant::fromValue<qint64>(entry.key));
    if (m_qualifications->count() > 0)
        m_qualifications->setCurrentIndex(proposed >= 0 && proposed < m_qualifications->count() ? proposed : 0);
}

int TfmPesQualPrinc::SelectedIndex() const {
    return m_qualifications->currentIndex();
}

int ChooseQualification(const TEmEnumValues& qualifications, int proposed, const QString& employee) {
    auto dialog = std::make_unique<TfmPesQualPrinc>();
    // The unique_ptr owns the dialog and SelectedIndex is read after Execute, so the dialog must
    // not delete itself on closing.
    dialog->SetAutoDestroy(false);
    dialog->Fill(qualifications, proposed, employee);
    dialog->Execute();
    return dialog->SelectedIndex();
}
