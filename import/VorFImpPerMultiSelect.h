#pragma once
// The staff selection of the import from services: lists the persons of the current school whose
// services (staff register or data integration) end in the chosen year, in the chosen month or
// before it, and imports each one chosen in a transaction of its own: his latest unbroken chain of
// services, shown for confirmation, becomes monthly periods with absences, optionally corrected
// by the operator, which the computation turns into a stored declaration.
//
// The dialog owns its services module (TdmVorServizi), created and freed with it; the computation
// module is the process-wide one.
#include "dazFFiscImpMultiSelect.h"

#include <QtGlobal>
#include <memory>

class TdmVorServizi;
class TdmVorCalcolaTfr;

class TfmVorImpPerMultiSelect : public TfmdazFiscImpMultiSelect {
    Q_OBJECT
public:
    static constexpr const char* kNoValidPeriod = "Nessun periodo valido ai fini del TFR";
    static constexpr const char* kCancelled = "Operazione annullata dall'utente.";

    explicit TfmVorImpPerMultiSelect(QWidget* parent = nullptr);
    ~TfmVorImpPerMultiSelect() override;

    TdmVorServizi& dmServizi() const { return *m_servizi; }
    // ITFRID of the declaration stored by the last ImportEmployee; 0 when it stored none.
    qint64 LastDeclarationId() const { return m_lastDeclaration; }
    bool DeclarationStored() const override { return m_lastDeclaration > 0; }

    QString KeyFieldName() const override;
    // The services, absence and following-services statements of the module, then the staff list.
    void OpenStaffList() override;
    // QRY_DIS_ANA_PER of the list row's person into qquAcom.
    void LoadStaffRecord() override;
    void ImportSubstitutes() override;
    void ImportEmployee() override;

private:
    std::unique_ptr<TdmVorServizi> m_servizi;
    qint64 m_lastDeclaration = 0;
};
