#pragma once
// The principal-qualification dialog: when an employee's periods carry more than one salary
// qualification, the operator confirms (or changes) the one proposed for the declaration.
//
// ChooseQualification shows the employee's name, the qualifications in the order given with the
// proposed entry selected, and the only button "OK"; whichever way the dialog closes, the index
// of the entry left selected is returned (-1 only for an empty list).
#include "EmDialogs.h"
#include "EmEnumValues.h"

class QComboBox;
class QLabel;
class QPushButton;

class TfmPesQualPrinc : public TfmEmDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Scelta qualifica principale";

    explicit TfmPesQualPrinc(QWidget* parent = nullptr);

    QLabel* laDip() const { return m_employee; }
    QLabel* laQualifica() const { return m_label; }
    QComboBox* cbQualifica() const { return m_qualifications; }
    QPushButton* btOk() const { return m_ok; }

    // Shows the employee's name and lists the qualifications (text, identifier as item data),
    // selecting `proposed` when it is a valid index and the first entry otherwise.
    void Fill(const TEmEnumValues& qualifications, int proposed, const QString& employee);
    // The index of the selected entry; -1 when the list is empty.
    int SelectedIndex() const;

private:
    QLabel* m_employee;
    QLabel* m_label;
    QComboBox* m_qualifications;
    QPushButton* m_ok;
};

// Asks the operator the principal qualification among `qualifications` (see above).
int ChooseQualification(const TEmEnumValues& qualifications, int proposed, const QString& employee);
