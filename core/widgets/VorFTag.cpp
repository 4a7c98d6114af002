/*
 * Lets the operator give tags an absence type, and shows each type's key as readable text. The tag
 * frame asks for that text through a callback, which answers from a map filled by one query and
 * read again when an unknown key turns up. The ellipsis opens a search dialog that is prepared on
 * first use, and the chosen key goes into the current row.
 */
#include "VorFTag.h"

#include "EmSQLConnection.h"
#include "EmSQLQuery.h"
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
    // The cast needs the bottom panel to have a box layout; index 0 puts the note before what is
    // already there.
    static_cast<QBoxLayout*>(paBottom()->layout())->insertWidget(0, m_note);
    m_xsdTatf = new TEmSearchDialog(this);
    m_xsdTatf->setObjectName(QStringLiteral("xsdTatf"));
    frPesTag()->KeyText = [this](const QVariant& key) { return AbsenceTypeText(key); };
}

void TfmVorTag::LoadAbsenceTypes() {
    m_typeTexts.clear();
    m_typesLoaded = true;
    TEmSQLQuery types;
    types.SetConnection(EmMainConnection());
    QueryStore().LoadCommand(QStringLiteral("QRY_TTFR_TATF"), types, QStringLiteral("RICERCA"));
    types.Open();
    for (types.First(); !types.Eof(); types.Next()) {
        const QString code = types.FieldByName(QStringLiteral("CODICE"))->AsString().trimmed();
        const QString text = types.FieldByName(QStringLiteral("DESCRIZIONE"))->AsString().trimmed();
        m_typeTexts.insert(types.FieldByName(QStringLiteral("ITATFID"))->AsInteger(),
                           text.isEmpty() ? code : QStringLiteral("%1 - %2").arg(code, text));
    }
    types.Close();
}

// A key that does not convert to a number comes back as its own text, without any query.
QString TfmVorTag::AbsenceTypeText(const QVariant& key) {
    bool ok = false;
    const qint64 id = key.toLongLong(&ok);
    if (!ok)
        return key.toString();
    try {
        // A type added since the window opened is read again, once per unknown key.
        if (!m_typesLoaded || (!m_typeTexts.contains(id) && !m_unknownTypes.contains(id))) {
            // If this throws, the key is not added to the unknown ones, so the next request for it
            // reads the types again.
            LoadAbsenceTypes();
            if (!m_typeTexts.contains(id))
                m_unknownTypes.insert(id);
        }
    } catch (const std::exception&) {
        // Drawing never fails: without the types the key is shown.
    }
    return m_typeTexts.value(id, key.toString());
}

void TfmVorTag::SetupTagWindow() {
    SetKeyField(QStringLiteral("ITATFID"));
    SetStatementName(QStringLiteral("QRY_TTFR_TAG"));
    frPesTag()->xqcMain()->SetConnection(EmMainConnection());
}

void TfmVorTag::ChooseAbsenceType() {
    // Connection, statement and columns are set once; later calls reuse the prepared dialog.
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
    // The search receives the row's present key; when it is not confirmed, the row stays untouched
    // and is not put into edit.
    if (!m_xsdTatf->Execute(ds.FieldByName(KeyField())->Value()))
        return;
    TPesUtil::EditIfBrowsing(&ds);
    ds.FieldByName(KeyField())->SetValue(m_xsdTatf->Key());
}
