#pragma once
// TfmvorFile2012: the variant the "Crea file" command opens. The payment method is the
// declaration's own (STFRMODVERS) and is judged by the payment check of the declarations.
#include "VorFFile2008.h"

class TfmvorFile2012 : public TfmvorFile2008 {
    Q_OBJECT
public:
    explicit TfmvorFile2012(QWidget* parent = nullptr);

    void FillPaymentMethod() override;
    // TModVers::CheckPayment: true when it passes, false on its warning; its error (an IBAN for a
    // method that takes none) ends the run with its own text.
    bool IsPaymentValid(const QString& method, const QString& iban) override;
};
