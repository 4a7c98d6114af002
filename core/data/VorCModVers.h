#pragma once
// Payment method of a declaration and its coordinates: which method goes with which IBAN or card
// number, clearing the account fields of a method without account, and converting detail records
// stored before the payment method existed (separate bank and post-office fields).
//
// Methods: "B" bank, "P" post office, "L" postal savings book (IBAN of an Italian length), "C"
// credit card (IBAN or 16-digit card number, mandatory), "D" home transfer and "A" none (no
// coordinates allowed). No check digit is computed.
#include <QString>

class TEmClientDataSet;

class TModVers {
public:
    static constexpr const char* kUnit = "VorCModVers";

    void SetRecord(TEmClientDataSet* record) { m_record = record; }
    TEmClientDataSet* Record() const { return m_record; }

    // Returns when method and coordinates go together; otherwise EPesWarning, or EEmError for the
    // two methods that refuse any IBAN.
    static void CheckPayment(const QString& method, const QString& coordinates);
    // Completes (empty method -> "A") and checks the employee's payment fields of the record.
    void CheckDeclarationPayment();
    // Converts the legacy fields of a record stored before version 3 (only when STFRMODVERS is
    // empty).
    void UpgradePayment();
    // Empties every account field of the record and sets the old marks to "0".
    void ClearAccountFields();

    static bool IsIbanLength(const QString& text);  // exactly 27 characters
    static bool IsCardNumber(const QString& text);  // exactly 16 digits

private:
    TEmClientDataSet& RequireRecord() const;
    TEmClientDataSet* m_record = nullptr;
};
