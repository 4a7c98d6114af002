/*
 * Uses the declaration's own payment method and replaces the IBAN test that the inherited employee
 * and heir checks call.
 */
#include "VorFFile2012.h"

#include "EmExceptions.h"
#include "PesUExceptions.h"
#include "VorCModVers.h"

TfmvorFile2012::TfmvorFile2012(QWidget* parent) : TfmvorFile2008(parent) {
    setObjectName(QStringLiteral("fmvorFile2012"));
}

void TfmvorFile2012::FillPaymentMethod() {
    const TEmField& method = *cdsDich.FieldByName(QStringLiteral("STFRMODVERS"));
    TEmField& target = *cdsCalcDich.FieldByName(QStringLiteral("MOD_VERSAMENTO"));
    target.SetAsString(method.IsNull() ? QString() : method.AsString().left(target.Size()));
}

bool TfmvorFile2012::IsPaymentValid(const QString& method, const QString& iban) {
    try {
        TModVers::CheckPayment(method, iban);
    } catch (const EEmWarning&) {
        // Only a warning becomes false, and CheckConditional then refuses with its own section
        // message.
        return false;
    }
    return true;
}
