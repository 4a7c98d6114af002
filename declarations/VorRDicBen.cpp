#include "VorRDicBen.h"

#include "EmSearchDialog.h"
#include "EmWaitCursor.h"
#include "PesCQueryText.h"
#include "PesUUtil.h"
#include "VorRVorBase.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

const QString kBank = QStringLiteral("B");
const QString kHomeTransfer = QStringLiteral("D");

}  // namespace

TfrVorDicBen::TfrVorDicBen(const QString& name, QWidget* parent) : QFrame(parent) {
    setObjectName(name);
    setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(this);
    auto edit = [this](const char* controlName) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(controlName));
        return e;
    };
    m_codFis = edit("deSTFRBENCODFIS");
    m_cognome = edit("deSTFRBENCOGNOME");
    m_nome = edit("deSTFRBENNOME");
    m_comNas = edit("deSTFRBENCOMNAS");
    m_provNas = edit("deSTFRBENPROVNAS");
    m_dtNas = new QDateEdit(this);
    m_dtNas->setObjectName(QStringLiteral("deDTFRBENDTNAS"));
    m_paren = edit("deSTFRBENPPAREN");
    m_iban = edit("deSTFRBENIBAN");

    auto* title = new QLabel(QStringLiteral("Beneficiario %1").arg(Slot()), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    grid->addWidget(title, 0, 0, 1, 2);
    m_imposta = new QPushButton(QStringLiteral("Imposta"), this);
    m_imposta->setObjectName(QStringLiteral("btnImposta"));
    grid->addWidget(m_imposta, 0, 5);
    TfrVorBase::AddLabelled(grid, 1, 0, QStringLiteral("Codice fiscale"), m_codFis);
    TfrVorBase::AddLabelled(grid, 1, 2, QStringLiteral("Cognome"), m_cognome);
    TfrVorBase::AddLabelled(grid, 1, 4, QStringLiteral("Nome"), m_nome);
    TfrVorBase::AddLabelled(grid, 2, 0, QStringLiteral("Nato/a a"), m_comNas);
    TfrVorBase::AddLabelled(grid, 2, 2, QStringLiteral("Prov."), m_provNas);
    TfrVorBase::AddLabelled(grid, 2, 4, QStringLiteral("Nato/a il"), m_dtNas);
    TfrVorBase::AddLabelled(grid, 3, 0, QStringLiteral("Parentela"), m_paren);
    TfrVorBase::AddLabelled(grid, 3, 2, QStringLiteral("IBAN"), m_iban, 3);

    m_modVers = new QGroupBox(QStringLiteral(" Modalità di pagamento "), this);
    m_modVers->setObjectName(QStringLiteral("rgSTFRBENMODVERS"));
    auto* methods = new QHBoxLayout(m_modVers);
    const QList<QPair<QString, QString>> items = {{QStringLiteral("Banca"), QStringLiteral("B")},
                                                  {QStringLiteral("Posta"), QStringLiteral("P")},
                                                  {QStringLiteral("Carta di C."), QStringLiteral("C")},
                                                  {QStringLiteral("Bonifico Domic."), QStringLiteral("D")},
                                                  {QStringLiteral("Libretto Postale"), QStringLiteral("L")}};
    for (const auto& [caption, value] : items) {
        auto* button = new QRadioButton(caption, m_modVers);
        button->setObjectName(QStringLiteral("rbSTFRBENMODVERS_") + value);
        methods->addWidget(button);
        m_methods.append({button, value});
    }
    grid->addWidget(m_modVers, 4, 0, 1, 6);

    m_search = new TEmSearchDialog(this);
    m_search->setObjectName(QStringLiteral("xsdAltri"));
    m_search->SetColumns({TEmSearchColumn(QStringLiteral("BENEFICIARIO"), QStringLiteral("Beneficiario"), 360),
                          TEmSearchColumn(QStringLiteral("SANACODFISCALE"), QStringLiteral("Codice fiscale")),
                          TEmSearchColumn(QStringLiteral("DANANASCITA"), QStringLiteral("Nato/a il"))});
    m_search->SetKeyField(QStringLiteral("IANAID"));
    m_search->SetCaption(QStringLiteral("Beneficiario %1").arg(Slot()));

    connect(m_imposta, &QPushButton::clicked, this, [this] { TfrEmBase::RunGuarded([this] { Imposta(); }); });
}

TfrVorDicBen::~TfrVorDicBen() = default;

QChar TfrVorDicBen::Slot() const {
    const QString name = objectName();
    return name.isEmpty() ? QChar() : name.back();
}

QString TfrVorDicBen::FieldOf(const QString& controlName) const {
    return controlName.mid(2) + QLatin1Char('_') + Slot();
}

QRadioButton* TfrVorDicBen::MethodButton(const QString& value) const {
    for (const auto& [button, v] : m_methods)
        if (v == value)
            return button;
    return nullptr;
}

void TfrVorDicBen::BindTo(TfrVorBase& frame) {
    m_frame = &frame;
    for (QWidget* control : {static_cast<QWidget*>(m_codFis), static_cast<QWidget*>(m_cognome),
                             static_cast<QWidget*>(m_nome), static_cast<QWidget*>(m_dtNas),
                             static_cast<QWidget*>(m_comNas), static_cast<QWidget*>(m_provNas),
                             static_cast<QWidget*>(m_paren), static_cast<QWidget*>(m_iban)})
        frame.BindControl(control, FieldOf(control->objectName()));
    QList<QPair<QAbstractButton*, QString>> buttons;
    for (const auto& [button, value] : m_methods)
        buttons.append({button, value});
    QButtonGroup* group = frame.BindRadioButtons(m_modVers, FieldOf(m_modVers->objectName()), buttons);
    // Connected after the bindings: the value typed or clicked is in the record already.
    connect(group, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        for (const auto& [b, value] : m_methods)
            if (b == button)
                TfrEmBase::RunGuarded([this, v = value] { MethodClicked(v); });
    });
    connect(m_iban, &QLineEdit::textEdited, this,
            [this](const QString& text) { TfrEmBase::RunGuarded([this, text] { IbanEdited(text); }); });
    TEmClientDataSet* ds = frame.cdsMain();
    connect(ds, &TEmClientDataSet::stateChanged, this, &TfrVorDicBen::UpdateButtons);
    connect(ds, &TEmClientDataSet::rowsReset, this, &TfrVorDicBen::UpdateButtons);
    UpdateButtons();
}

bool TfrVorDicBen::Editing() const {
    if (!m_frame)
        return false;
    const TEmDataSetState state = m_frame->cdsMain()->State();
    return state == TEmDataSetState::Edit || state == TEmDataSetState::Insert;
}

void TfrVorDicBen::UpdateButtons() {
    TEmClientDataSet* ds = m_frame ? m_frame->cdsMain() : nullptr;
    m_imposta->setEnabled(ds && ds->Active() && !ds->ReadOnly());
}

void TfrVorDicBen::MethodClicked(const QString& value) {
    if (value == kHomeTransfer && Editing())
        m_frame->SetFieldValue(FieldOf(QStringLiteral("deSTFRBENIBAN")), QVariant());
}

void TfrVorDicBen::IbanEdited(const QString& text) {
    if (!Editing())
        return;
    const QString methodField = FieldOf(QStringLiteral("rgSTFRBENMODVERS"));
    const QString method = m_frame->cdsMain()->FieldByName(methodField)->AsString();
    // Only the home transfer and the bank account trade places: a card number typed under
    // "Carta di C." must stay a card number, and the check of a post office IBAN stays its own.
    if (!text.isEmpty() && method == kHomeTransfer)
        m_frame->SetFieldValue(methodField, kBank);
    else if (text.isEmpty() && method == kBank)
        m_frame->SetFieldValue(methodField, kHomeTransfer);
}

void TfrVorDicBen::Imposta() {
    TEmClientDataSet* ds = m_frame ? m_frame->cdsMain() : nullptr;
    if (!ds || !ds->Active() || ds->ReadOnly())
        return;
    TPesUtil::EditIfBrowsing(ds);
    if (m_search->SQL().isEmpty())
        m_search->SetSQL(QueryStore().QueryText(QStringLiteral("QRY_TTFR_BEN"), QStringLiteral("RICERCA")));
    if (m_search->Execute()) {
        const qint64 person = m_search->Key().toLongLong();
        TEmWaitCursor wait;
        if (FillFromPerson)
            FillFromPerson(person, Slot());
    } else {
        Clear();
    }
}

void TfrVorDicBen::Clear() {
    TEmClientDataSet* ds = m_frame ? m_frame->cdsMain() : nullptr;
    if (!ds || !ds->Active() || ds->ReadOnly())
        return;
    const int first = ds->FieldIndex(FieldOf(QStringLiteral("deSTFRBENCODFIS")));
    const int last = ds->FieldIndex(FieldOf(QStringLiteral("deSTFRBENIBAN")));
    if (first < 0 || last < first)
        return;
    TPesUtil::EditIfBrowsing(ds);
    for (int i = first; i <= last; ++i)
        ds->Field(i)->Clear();
}
