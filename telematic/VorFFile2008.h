#pragma once
// TfmvorFile2008: the layout of June 2008 (file "Velmora_2016.xml"): gap periods filled in before
// and after the stored ones, the heirs' payment fields, the checks of the payment methods ("C2"
// for the employee, "C4" for each heir) and of unpaid periods with amounts ("C3").
#include "VorFFile.h"

class TfmvorFile2008 : public TfmvorFile {
    Q_OBJECT
public:
    static constexpr const char* kLayoutFile = "Velmora_2016.xml";

    explicit TfmvorFile2008(QWidget* parent = nullptr);

    QDate LayoutVersionDate() const override { return QDate(2008, 6, 1); }
    QString LayoutFileName() const override { return QString::fromLatin1(kLayoutFile); }
    // Adds a paid period from the declaration's start to the day before the first stored one, and
    // from the day after the last stored one to the declaration's end, then the base.
    void PeriodRows(TEmPacket& packet) override;
    void CheckConditional(const QString& text) override;
    void FillHeirPayment() override;
    // Whether the payment method goes with the IBAN: "A"/"D" without IBAN, "B"/"P" with 27 characters.
    virtual bool IsPaymentValid(const QString& method, const QString& iban);
};
