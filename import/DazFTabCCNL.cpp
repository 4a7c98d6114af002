/*
 * Lets the user pick a pay table from a combo box whose entries carry their identifier as item
 * data. ChooseCCNLTable reads the choice in force, fills the dialog, runs it and returns an
 * identifier without storing it anywhere. Zero stands for the automatic choice throughout,
 * including when nothing is selected.
 */
#include "DazFTabCCNL.h"

#include "PesCQueryText.h"
#include "dazMCalcola.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <memory>

TfmDazTabCCNL::TfmDazTabCCNL(QWidget* parent) : TfmEmOkCancDlg(parent) {
    setObjectName(QStringLiteral("fmDazTabCCNL"));
    setWindowTitle(QString::fromUtf8(kCaption));
    auto* row = new QHBoxLayout;
    m_label = new QLabel(QStringLiteral("Tabella CCNL"), ClientArea());
    m_label->setObjectName(QStringLiteral("laTabelle"));
    m_tables = new QComboBox(ClientArea());
    m_tables->setObjectName(QStringLiteral("cbTabelle"));
    m_tables->setMinimumContentsLength(40);
    m_tables->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_label->setBuddy(m_tables);
    row->addWidget(m_label);
    row->addWidget(m_tables, 1);
    ClientLayout()->addLayout(row);
    ClientLayout()->addStretch(1);
}

void TfmDazTabCCNL::FillTables(const TEmEnumValues& tables, qint64 current) {
    TEmEnumValues entries = tables;
    if (entries.isEmpty())
        entries = LoadEnumValues(QueryStore().QueryText(QStringLiteral("QRY_CCNL_TABELLE"), QStringLiteral("EXECUTE")));
    const bool hasAutomatic =
        std::any_of(entries.cbegin(), entries.cend(), [](const TEmEnumValue& v) { return v.key == 0; });
    // After this an entry with key 0 is certain to exist, so the fallback selection at the end
    // always finds one.
    if (!hasAutomatic)
        entries.prepend(TEmEnumValue{0, QString::fromUtf8(kAutomatic)});

    m_tables->clear();
    for (const TEmEnumValue& entry : std::as_const(entries))
        m_tables->addItem(entry.text, QVariant::fromValue<qint64>(entry.key));
    // The whole list opens at once: there are few tables, and none may hide below a scroll bar.
    m_tables->setMaxVisibleItems(std::max(1, m_tables->count()));
    if (!SelectTable(current))
        SelectTable(0);
}

TEmEnumValues TfmDazTabCCNL::Tables() const {
    TEmEnumValues values;
    for (int i = 0; i < m_tables->count(); ++i)
        values.append(TEmEnumValue{m_tables->itemData(i).toLongLong(), m_tables->itemText(i)});
    return values;
}

qint64 TfmDazTabCCNL::SelectedTable() const {
    const int index = m_tables->currentIndex();
    return index < 0 ? 0 : m_tables->itemData(index).toLongLong();
}

bool TfmDazTabCCNL::SelectTable(qint64 tableId) {
    // The search value is wrapped as qint64, the same type FillTables stored, so the two variants
    // compare equal. With duplicate identifiers the first entry is taken.
    const int index = m_tables->findData(QVariant::fromValue<qint64>(tableId));
    if (index < 0)
        return false;
    m_tables->setCurrentIndex(index);
    return true;
}

qint64 ChooseCCNLTable(bool force, const TEmEnumValues& tables) {
    qint64 current = TDazCCNL::Instance().ForcedTable();
    // With force false and table 0 in use no dialog is built; with table 3 in use the dialog opens
    // on 3 even without force.
    if (!force && current == 0)
        return 0;
    auto dialog = std::make_unique<TfmDazTabCCNL>();
    // The unique_ptr owns the dialog, and SelectedTable is read after Execute returns, so the
    // dialog must not delete itself on closing.
    dialog->SetAutoDestroy(false);
    dialog->FillTables(tables, current);
    if (dialog->Execute() == 1)
        current = dialog->SelectedTable();
    return current;
}
