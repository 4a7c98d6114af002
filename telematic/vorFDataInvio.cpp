/*
 * Asks the operator for a sending date and a protocol and hands them back only on confirmation.
 * AskSendingData fills the two edits, runs the dialog and copies the results into the caller's
 * variables. Each edit's change signal runs CheckButtons, which sets OK from Complete. Complete
 * and CheckData both read through SendingDate and Protocol, so the button, the final check and the
 * returned values agree on what counts as given.
 */
#include "vorFDataInvio.h"

#include "DateHelpers.h"
#include "EmExceptions.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfmVorDataInvio::TfmVorDataInvio(QWidget* parent) : TfmEmOkCancDlg(parent) {
    setObjectName(QStringLiteral("fmVorDataInvio"));
    setWindowTitle(QStringLiteral("Imposta data invio"));

    m_laAvviso = new QLabel(ClientArea());
    m_laAvviso->setObjectName(QStringLiteral("laAvviso"));
    // The text keeps its own line breaks; a label breaks lines at "\n" only.
    m_laAvviso->setText(WarningText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_laAvviso->setAlignment(Qt::AlignCenter);
    m_laAvviso->setMargin(8);
    QFont bold = m_laAvviso->font();
    bold.setBold(true);
    m_laAvviso->setFont(bold);
    QPalette palette = m_laAvviso->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::red);
    m_laAvviso->setPalette(palette);
    // A label does not paint its own background by default; without this the white Window colour
    // would not show.
    m_laAvviso->setAutoFillBackground(true);
    ClientLayout()->addWidget(m_laAvviso);

    auto* form = new QFormLayout();
    form->setContentsMargins(8, 8, 8, 0);
    m_deInvio = new QDateEdit(ClientArea());
    m_deInvio->setObjectName(QStringLiteral("deInvio"));
    m_deInvio->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    m_deInvio->setCalendarPopup(true);
    // The minimum is "no date", shown as an empty box (as the data-aware date edits do).
    m_deInvio->setMinimumDate(EmDate::ZeroDate());
    // One blank, not an empty string: Qt takes an empty special text as "none" and would display
    // the minimum date itself.
    m_deInvio->setSpecialValueText(QStringLiteral(" "));
    m_edProto = new QLineEdit(ClientArea());
    m_edProto->setObjectName(QStringLiteral("edProto"));
    // The limit also applies to setText, so a longer protocol passed to AskSendingData is cut to
    // 30 characters on display.
    m_edProto->setMaxLength(kProtocolLength);
    auto* laInvio = new QLabel(QStringLiteral("Data invio"), ClientArea());
    laInvio->setObjectName(QStringLiteral("laInvio"));
    laInvio->setBuddy(m_deInvio);
    auto* laProto = new QLabel(QStringLiteral("Protocollo"), ClientArea());
    laProto->setObjectName(QStringLiteral("laProto"));
    laProto->setBuddy(m_edProto);
    form->addRow(laInvio, m_deInvio);
    form->addRow(laProto, m_edProto);
    ClientLayout()->addLayout(form);
    ClientLayout()->addStretch(1);
    ClientArea()->setMinimumSize(463, 166);

    connect(m_deInvio, &QDateEdit::dateChanged, this, [this] { CheckButtons(); });
    connect(m_edProto, &QLineEdit::textChanged, this, [this] { CheckButtons(); });
    CheckButtons();
}

QString TfmVorDataInvio::WarningText() {
    return QStringLiteral("ATTENZIONE: OPERAZIONE IRREVERSIBILE.\r\nUNA VOLTA IMPOSTATA LA DATA ED IL PROTOCOLLO DI "
                          "INVIO DEL FILE \r\nE' IMPOSSIBILE MODIFICARE I DATI DI TUTTI I MODELLI CONTENUTI AL\r\nSUO "
                          "INTERNO.");
}

// Turns the "no date" minimum back into an invalid QDate, so callers need only isValid() and never
// see the placeholder.
QDate TfmVorDataInvio::SendingDate() const {
    const QDate date = m_deInvio->date();
    return date == m_deInvio->minimumDate() || EmDate::IsZeroDate(date) ? QDate() : date;
}

QString TfmVorDataInvio::Protocol() const {
    return m_edProto->text().trimmed();
}

bool TfmVorDataInvio::Complete() const {
    return SendingDate().isValid() && !Protocol().isEmpty();
}

void TfmVorDataInvio::CheckButtons() {
    OkButton()->setEnabled(Complete());
}

// The date is tested first, so with both values missing the operator reads the message about the
// date.
void TfmVorDataInvio::CheckData() {
    // OK is disabled meanwhile; this keeps a confirmation that does not pass by the button honest.
    if (!SendingDate().isValid())
        throw EEmWarning(QStringLiteral("Indicare la data di invio"));
    if (Protocol().isEmpty())
        throw EEmWarning(QStringLiteral("Indicare il protocollo di invio"));
}

bool TfmVorDataInvio::AskSendingData(QDate& date, QString& protocol) {
    TfmVorDataInvio dialog;
    const bool dated = date.isValid() && !EmDate::IsZeroDate(date);
    dialog.m_deInvio->setDate(dated ? date : QDate::currentDate());
    dialog.m_edProto->setText(protocol);
    dialog.CheckButtons();
    // On cancel both arguments keep the values the caller passed in, including a missing date that
    // was shown as today.
    if (dialog.Execute() != QDialog::Accepted)
        return false;
    date = dialog.SendingDate();
    protocol = dialog.Protocol();
    return true;
}
