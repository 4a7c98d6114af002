#pragma once
// The staff selection of the import from fees: lists the employment records of the current
// financial year and school paid with the chosen fee type in the chosen month, and imports each one
// chosen in a transaction of its own: his paid periods of fundamental pay (back through the earlier
// years while the relationship runs through 1 January), shown for confirmation, become monthly
// periods with the absences of the payments, optionally corrected by the operator, which the
// computation turns into a stored declaration; the payment of the chosen month and fee is then
// marked as exported to the TFR, in the same transaction.
//
// The dialog owns its fee module (TdmVorCompensi), created and freed with it; the computation
// module is the process-wide one.
#include "dazFFiscImpMultiSelect.h"

#include <QtGlobal>
#include <memory>

class TdmVorCompensi;

class TfmVorImpComMultiSelect : public TfmdazFiscImpMultiSelect {
    Q_OBJECT
public:
    static constexpr const char* kNoValidPeriod = "Nessun periodo valido ai fini del TFR";
    static constexpr const char* kCancelled = "Operazione annullata dall'utente.";

    explicit TfmVorImpComMultiSelect(QWidget* parent = nullptr);
    ~TfmVorImpComMultiSelect() override;

    TdmVorCompensi& dmCompensi() const { return *m_compensi; }
    // ITFRID of the declaration stored by the last ImportEmployee; 0 when it stored none.
    qint64 LastDeclarationId() const { return m_lastDeclaration; }
    bool DeclarationStored() const override { return m_lastDeclaration > 0; }

    void ImportSubstitutes() override;
    void ImportEmployee() override;
    // Marks the chosen month's payment of the chosen fee as exported for the employment record of
    // the staff record (qquAcom).
    void MarkExported();

private:
    std::unique_ptr<TdmVorCompensi> m_compensi;
    qint64 m_lastDeclaration = 0;
};
