#include "PesFTag.h"

#include "EmDataSetModel.h"
#include "PesCQueryText.h"
#include "PesRTag.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

TfmPesTag::TfmPesTag(QWidget* parent) : TfmEmChildDBDA(parent) {
    setObjectName(QStringLiteral("fmPesTag"));
    setWindowTitle(QStringLiteral("Tipologie assenze"));
    resize(520, 368);
    auto* layout = new QVBoxLayout(this);
    m_frame = new TfrPesTag(this);
    layout->addWidget(m_frame, 1);
    m_bottom = new QWidget(this);
    m_bottom->setObjectName(QStringLiteral("paBottom"));
    auto* bottomLayout = new QHBoxLayout(m_bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addStretch(1);
    m_close = new QPushButton(QStringLiteral("Chiudi"), m_bottom);
    m_close->setObjectName(QStringLiteral("btChiudi"));
    bottomLayout->addWidget(m_close);
    layout->addWidget(m_bottom);
    connect(m_close, &QPushButton::clicked, this, [this] { EndModal(1); });
    m_frame->RowColor = [this](int row) { return RowTextColor(row); };
    connect(m_frame, &TfrPesTag::KeyEllipsisClicked, this, [this] { TfrEmBase::RunGuarded([this] { KeyEllipsisClick(); }); });
}

bool TfmPesTag::ShowTags(const std::function<TfmPesTag*()>& create) {
    std::unique_ptr<TfmPesTag> window(create());
    window->PrepareTags();
    if (window->frPesTag()->xqcMain()->IsEmpty())
        return false;
    window->ShowModal();
    return true;
}

void TfmPesTag::PrepareTags() {
    TEmQueryCollection& ds = *m_frame->xqcMain();
    ds.Close();
    SetupTagWindow();
    m_frame->BindKeyColumn(m_keyField);
    QueryStore().LoadCollection(m_statement, ds);
    ds.Open();
    // An update writes only the assigned type.
    TfrDazDBES::SetUpdateFlags(ds, pfNone);
    ds.FieldByName(m_keyField)->SetProviderFlags(pfInUpdate);
}

QColor TfmPesTag::RowTextColor(int modelRow) const {
    TEmClientDataSet* ds = m_frame->xqcMain();
    const int field = ds->FieldIndex(QStringLiteral("ILOCKED"));
    const int row = m_frame->Model()->DataSetRow(modelRow);
    if (!ds->Active() || field < 0 || row < 0)
        return QColor();
    bool ok = false;
    const qint64 locked = ds->ValueAt(row, field).toLongLong(&ok);
    return ok && locked > 0 ? QColor(Qt::red) : QColor();
}
