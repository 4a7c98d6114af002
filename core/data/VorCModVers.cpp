// Payment method checks and the upgrade of old payment fields.
#include "VorCModVers.h"

#include "EmClientDataSet.h"
#include "EmExceptions.h"
#include "PesUExceptions.h"

namespace {

const QString kMethodField = QStringLiteral("STFRMODVERS");
const QString kIbanField = QStringLiteral("STFRIBAN");
const QString kNoMethod = QStringLiteral("A");
const QString kSet = QStringLiteral("X");
const QString kNotSet = QStringLiteral("0");

// The two accounts of records stored before version 3, and the six fields of each in the order
// their parts make an IBAN: country, check digits, national check character, bank, branch, account.
const QString kBank = QStringLiteral("BANCA");
const QString kPost = QStringLiteral("POSTA");

QStringList AccountFields(const QString& account) {
    return {QStringLiteral("STFRSTATO%1").arg(account), QStringLiteral("STFRECIN%1").arg(account),
            QStringLiteral("STFRCIN%1").arg(account),   QStringLiteral("STFR%1ABI").arg(account),
            QStringLiteral("STFR%1CAB").arg(account),   QStringLiteral("STFRN%1").arg(account)};
}

bool IsMarkSet(const TEmClientDataSet& record, const QString& field) {
    return record.FieldByName(field)->AsString().trimmed().compare(kSet, Qt::CaseInsensitive) == 0;
}

// Writes only what changes (NULL and the empty text count as the same empty value), so that a
// record that already holds the value needs no edit state. An empty value is written as NULL.
void SetText(TEmClientDataSet& record, const QString& field, const QString& value) {
    TEmField* f = record.FieldByName(field);
    if (f->AsString() == value)
        return;
    if (value.isEmpty())
        f->Clear();
    else
        f->SetAsString(value);
}

}  // namespace

void TModVers::CheckPayment(const QString& method, const QString& coordinates) {
    if (method == QLatin1String("C")) {
        if (IsIbanLength(coordinates) || IsCardNumber(coordinates))
            return;
        throw EPesWarning(QStringLiteral("IBAN o numero carta non corretto."));
    }
    if (method == QLatin1String("P") || method == QLatin1String("B") || method == QLatin1String("L")) {
        // Only Italian IBANs have a known length; foreign ones (and none at all) pass.
        if (IsIbanLength(coordinates) || !coordinates.startsWith(QLatin1String("IT")))
            return;
        throw EPesWarning(QStringLiteral("Coordinate IBAN non corrette."));
    }
    if (method == kNoMethod) {
        if (coordinates.isEmpty())
            return;
        throw EEmError(
            QStringLiteral("Non è possibile specificare IBAN nel caso di pagamento con assegno circolare."));
    }
    if (method == QLatin1String("D")) {
        if (coordinates.isEmpty())
            return;
        throw EEmError(
            QStringLiteral("Non è possibile specificare IBAN nel caso di pagamento con bonifico domiciliato."));
    }
    throw EPesWarning(QStringLiteral("Modalità versamento non specificata o non corretta."));
}

void TModVers::CheckDeclarationPayment() {
    TEmClientDataSet& record = RequireRecord();
    if (record.FieldByName(kMethodField)->AsString().isEmpty())
        SetText(record, kMethodField, kNoMethod);
    const QString method = record.FieldByName(kMethodField)->AsString();
    if (method == kNoMethod)
        ClearAccountFields();
    else
        CheckPayment(method, record.FieldByName(kIbanField)->AsString());
}

void TModVers::UpgradePayment() {
    TEmClientDataSet& record = RequireRecord();
    if (!record.FieldByName(kMethodField)->AsString().isEmpty())
        return;
    QString account;
    QString method = kNoMethod;
    if (IsMarkSet(record, QStringLiteral("LTFRBANCA"))) {
        account = kBank;
        method = QStringLiteral("B");
    } else if (IsMarkSet(record, QStringLiteral("LTFRPOSTA"))) {
        account = kPost;
        method = QStringLiteral("P");
    }
    if (!account.isEmpty()) {
        TEmField* iban = record.FieldByName(kIbanField);
        if (iban->AsString().isEmpty()) {
            QString composed;
            for (const QString& part : AccountFields(account))
                composed += record.FieldByName(part)->AsString().trimmed();
            // Parts of an old record that do not make a valid IBAN can be longer than the field;
            // the record must still load, and the payment check reports the wrong IBAN later.
            if (iban->Size() > 0)
                composed.truncate(iban->Size());
            SetText(record, kIbanField, composed);
        }
    }
    SetText(record, kMethodField, method);
}

void TModVers::ClearAccountFields() {
    TEmClientDataSet& record = RequireRecord();
    SetText(record, QStringLiteral("LTFRBANCA"), kNotSet);
    SetText(record, QStringLiteral("LTFRPOSTA"), kNotSet);
    for (const QString& account : {kBank, kPost})
        for (const QString& field : AccountFields(account))
            SetText(record, field, QString());
    SetText(record, kIbanField, QString());
}

bool TModVers::IsIbanLength(const QString& text) {
    return text.size() == 27;
}

bool TModVers::IsCardNumber(const QString& text) {
    if (text.size() != 16)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

TEmClientDataSet& TModVers::RequireRecord() const {
    if (!m_record || !m_record->Active())
        throw EEmError(QStringLiteral("Controllo del pagamento: record della dichiarazione non impostato"));
    return *m_record;
}
