#include "VorFTag.h"

#include "EmSQLConnection.h"
#include "EmSearchDialog.h"
#include "PesCQueryText.h"
#include "PesRTag.h"
#include "PesUUtil.h"

#include <QBoxLayout>
#include <QLabel>

TfmVorTag::TfmVorTag(QWidget* parent) : TfmPesTag(parent) {
    setObjectName(QStringLiteral("fmVorTag"));
    m_note = new QLabel(QStringLiteral("Se non speceficata viene riportato codice 13 (Altre cause)"), paBottom());
    m_note->setObjectName(QStringLiteral("laNota"));
    static_cast<QBoxLayout*>(paBottom()->layout())->insertWidget(0, m_note);
    m_xsdTatf = new TEmSearchDialog(this);
    m_xsdTatf->setObjectName(QStringLiteral("xsdTatf"));
}

void TfmVorTag::SetupTagWindow() {
    SetKeyField(QStringLiteral("ITATFID"));
    SetStatementName(QStringLiteral("QRY_TTFR_TAG"));
    frPesTag()->xqcMain()->SetConnection(EmMainConnection());
}

void TfmVorTag::ChooseAbsenceType() {
    if (!m_searchReady) {
        m_xsdTatf->SetConnection(EmMainConnection());
        m_xsdTatf->SetSQL(QueryStore().QueryText(QStringLiteral("QRY_TTFR_TATF"), QStringLiteral("RICERCA")));
        m_xsdTatf->SetColumns({TEmSearchColumn(QStringLiteral("CODICE"), QStringLiteral("Codice")),
                               TEmSearchColumn(QStringLiteral("DESCRIZIONE"), QStringLiteral("Descrizione"), 500)});
        m_xsdTatf->SetKeyField(QStringLiteral("ITATFID"));
        m_searchReady = true;
    }
    TEmQueryCollection& ds = *frPesTag()->xqcMain();
    if (!ds.Active() || ds.IsEmpty())
        return;
    if (!m_xsdTatf->Execute(ds.FieldByName(KeyField())->Value()))
        return;
    TPesUtil::EditIfBrowsing(&ds);
    ds.FieldByName(KeyField())->SetValue(m_xsdTatf->Key());
}
