#pragma once
// TfmdazAnaMultiSelect: the choice of employees ("Scelta dipendenti") from a staff list.
//
//  * The list's columns read: CODICE, SANACOGNOMENOME (display name), SANACOGNOME, SANANOME,
//    SANACAGCODE (register code as text), IANAID, IACOMID, ICALZERANCODE, ITNOZERANCODE,
//    IQARZERANCODE. The grid shows "Codice", "Dipendente", "Cat.", "P.g.", "Qual.".
//  * pnlFiltro holds three pick lists (category, legal position, qualification) filled when the
//    dialog is shown from QRY_CAL_FILTRO, QRY_TNO_FILTRO and QRY_QAR_FILTRO, "(Tutte)" (code 0)
//    first and selected. Choosing an entry runs ApplyFilters.
//  * Every field of the list is optional; a click on a column title sorts on CODICE, on
//    SANACOGNOMENOME, or on a code column followed by SANACOGNOMENOME (again: the other direction).
//  * The list opens ordered by SANACOGNOMENOME; the delivered rows pass through SetStaffCodes.
//    The list's OnDataDelivery and AfterOpen belong to the dialog: descendants override
//    SetStaffCodes rather than replace them.
//  * The incremental search on CODICE moves to the row whose code equals the typed value.
//  * The status panel reads "Prenotati: " and the number of employees a batch would process: the
//    selected rows, or every visible row when none is selected.
#include "EmEnumValues.h"
#include "dazFMultiSelect.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QWidget;

class TfmdazAnaMultiSelect : public TfmdazMultiSelect {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Scelta dipendenti";
    static constexpr const char* kAllEntries = "(Tutte)";
    static constexpr const char* kCounterPrefix = "Prenotati: ";

    explicit TfmdazAnaMultiSelect(QWidget* parent = nullptr);
    ~TfmdazAnaMultiSelect() override;

    QWidget* pnlFiltro() const { return m_filterPanel; }
    QComboBox* cbICALZERANCODE() const { return m_category; }
    QComboBox* cbITNOZERANCODE() const { return m_legalPosition; }
    QComboBox* cbIQARZERANCODE() const { return m_qualification; }
    QGroupBox* rgOrdine() const { return m_order; }
    // 0 "alfabetico", 1 "per codice".
    int OrderIndex() const;
    void SetOrderIndex(int index);

    // Fills the three pick lists from their statements, "(Tutte)" first and selected.
    void FillFilterLists();
    // Clears the selection and restricts the list to the rows whose code columns equal the codes
    // chosen in the pick lists (the column is the pick list's name without "cb"), plus ExtraFilter;
    // no restriction when none applies.
    void ApplyFilters();

    // The number of employees a batch would process now.
    int BookedCount() const;
    QString StatusText() const override;
    bool IncrementalSearch(const QString& text) override;

    // --- Virtual operations -----------------------------------------------------------------
    // The data-delivery handler of the list: CODICE from a positive integer SANACAGCODE.
    virtual void SetStaffCodes(TEmClientDataSet& rows);
    // May append conditions (TPesUtil::AddCondition) to the restriction; the base does nothing.
    virtual void ExtraFilter(QString& restriction);

    void BeforeShow() override;

private:
    QComboBox* AddFilter(const QString& caption, const QString& name);
    void LoadFilter(QComboBox& box, const QString& queryName);
    void PrepareList();

    QWidget* m_filterPanel;
    QComboBox* m_category;
    QComboBox* m_legalPosition;
    QComboBox* m_qualification;
    QGroupBox* m_order;
    QRadioButton* m_alphabetic;
    QRadioButton* m_byCode;
    bool m_filling = false;
};
