/*
 * Fills the gaps between a declaration's dates and its stored service periods, and refuses payment
 * data that break the conditional rules of the layout. PeriodRows works on the delivered rows,
 * before any of them is written as a record. CheckConditional runs for the field the writer stands
 * on and picks its test from that row's rule. The heir test reads what FillHeirPayment left in
 * cdsCalcDich, so that method must have run for the same heir first.
 */
#include "VorFFile2008.h"

#include "EmExceptions.h"

TfmvorFile2008::TfmvorFile2008(QWidget* parent) : TfmvorFile(parent) {
    setObjectName(QStringLiteral("fmvorFile2008"));
}

void TfmvorFile2008::PeriodRows(TEmPacket& packet) {
    // With no stored period there is no neighbour to copy common values from, so an empty delivery
    // stays empty.
    if (!packet.rows.isEmpty() && cdsDich.Active() && !cdsDich.IsEmpty()) {
        const TEmFieldDefs& fields = packet.fields;
        const int from = FieldIndex(fields, QStringLiteral("DTFRPDAL"));
        const int to = FieldIndex(fields, QStringLiteral("DTFRPAL"));
        const int id = FieldIndex(fields, QStringLiteral("ITFRPID"));
        const QDate start = cdsDich.FieldByName(QStringLiteral("DTFRDTINIZIO"))->AsDate();
        const QDate end = cdsDich.FieldByName(QStringLiteral("DTFRDTFINE"))->AsDate();
        // Both rows are copied: the prepend below shifts the list, and a reference into it would
        // no longer be reliable.
        const QVector<QVariant> first = packet.rows.first();
        const QVector<QVariant> last = packet.rows.last();
        const QDate firstFrom = first.at(from).toDate();
        const QDate lastTo = last.at(to).toDate();
        // A start of 1 September with a first stored period from 11 September adds 1 to 10
        // September; equal dates add nothing.
        if (start.isValid() && firstFrom.isValid() && start < firstFrom)
            packet.rows.prepend(AddedRow(fields, first, 0, start, firstFrom.addDays(-1)));
        // The new id is one above the last row's, so the two differ. A last period ending 30 June
        // and a declaration ending 31 August add 1 July to 31 August.
        if (end.isValid() && lastTo.isValid() && end > lastTo)
            packet.rows.append(AddedRow(fields, last, last.at(id).toLongLong() + 1, lastTo.addDays(1), end));
    }
    // The base comes last so that the added rows get their FRAZIONE too.
    TfmvorFile::PeriodRows(packet);
}

void TfmvorFile2008::CheckConditional(const QString& text) {
    TfmvorFile::CheckConditional(text);
    const TVorTracciato::TRow* row = Writer().CurrentRow();
    const QString rule = row ? row->req : QString();
    const auto textOf = [](const TEmClientDataSet& ds, const QString& field) {
        const TEmField& f = *ds.FieldByName(field);
        return f.IsNull() ? QString() : f.AsString();
    };
    const auto amountOf = [](const TEmClientDataSet& ds, const QString& field) {
        const TEmField& f = *ds.FieldByName(field);
        return f.IsNull() ? Amount() : f.AsAmount();
    };
    if (rule == QLatin1String("C2")) {
        if (!IsPaymentValid(textOf(cdsCalcDich, QStringLiteral("MOD_VERSAMENTO")), textOf(cdsDich, QStringLiteral("STFRIBAN"))))
            Refuse(QStringLiteral("Sezione F: errore nella modalità di versamento"));
    } else if (rule == QLatin1String("C4")) {
        if (!IsPaymentValid(textOf(cdsCalcDich, QStringLiteral("MOD_VERS_BEN")), textOf(cdsCalcDich, QStringLiteral("IBAN_BEN"))))
            Refuse(QStringLiteral("Sezione E: errore nella modalità di versamento del beneficiario/erede %1")
                       .arg(Writer().HeirNumber()));
    } else if (rule == QLatin1String("C3")) {
        if (IsAddedPeriod())
            return;
        // One amount other than zero is enough: "N" with 0 and 120.00 is refused, "N" with two
        // zeros passes.
        if (textOf(xqcPeriodi, QStringLiteral("STFRPRETRIBUITO")) == QLatin1String("N") &&
            (!amountOf(xqcPeriodi, QStringLiteral("FTFRPRPDCIA")).IsZero() ||
             !amountOf(xqcPeriodi, QStringLiteral("FTFRPALTREIND")).IsZero()))
            Refuse(QStringLiteral("Periodo non retribuito con importi non nulli"));
    }
}

// The heir number selects the numbered columns: heir 2 reads STFRBENMODVERS_2 and STFRBENIBAN_2. A
// blank method becomes "A".
void TfmvorFile2008::FillHeirPayment() {
    const int n = Writer().HeirNumber();
    const auto text = [this](const QString& field) {
        const TEmField& f = *cdsDich.FieldByName(field);
        return f.IsNull() ? QString() : f.AsString();
    };
    QString method = text(QStringLiteral("STFRBENMODVERS_%1").arg(n)).trimmed();
    if (method.isEmpty())
        method = QStringLiteral("A");
    TEmField& methodField = *cdsCalcDich.FieldByName(QStringLiteral("MOD_VERS_BEN"));
    methodField.SetAsString(method.left(methodField.Size()));
    TEmField& ibanField = *cdsCalcDich.FieldByName(QStringLiteral("IBAN_BEN"));
    ibanField.SetAsString(text(QStringLiteral("STFRBENIBAN_%1").arg(n)).left(ibanField.Size()));
}

// Only the length of the IBAN is judged. "A" with an empty IBAN and "B" with 27 characters pass;
// "A" with an IBAN, "B" without one and an unlisted method fail.
bool TfmvorFile2008::IsPaymentValid(const QString& method, const QString& iban) {
    if ((method == QLatin1String("A") || method == QLatin1String("D")) && iban.isEmpty())
        return true;
    return (method == QLatin1String("B") || method == QLatin1String("P")) && iban.size() == 27;
}
