#pragma once
// The CCNL table chooser: which contract pay table every computation of the run uses, or the
// automatic choice (identifier 0: the table in force in each month).
//
// ChooseCCNLTable starts from the choice now in use by the computations (TDazCCNL). Without
// `force`, an automatic choice is kept without asking. Otherwise the dialog lists the tables given
// or, with none given, those of "QRY_CCNL_TABELLE" (kind "EXECUTE"), with "Scelta automatica"
// first when no entry has identifier 0; OK returns the entry chosen, Annulla the choice as it was.
// The caller makes the result the table of the computations (TDazCCNL::ForceTable).
#include "EmDialogs.h"
#include "EmEnumValues.h"

#include <QtGlobal>

class QComboBox;
class QLabel;

class TfmDazTabCCNL : public TfmEmOkCancDlg {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Scelta tabella CCNL da utilizzare nei calcoli";
    static constexpr const char* kAutomatic = "Scelta automatica";

    explicit TfmDazTabCCNL(QWidget* parent = nullptr);

    QLabel* laTabelle() const { return m_label; }
    QComboBox* cbTabelle() const { return m_tables; }

    // Fills the list with the entries (the statement's tables when there are none), the automatic
    // choice first when no entry has identifier 0, and selects `current` (the automatic choice
    // when it is not listed).
    void FillTables(const TEmEnumValues& tables, qint64 current);
    // The identifiers of the list, in its order.
    TEmEnumValues Tables() const;
    // The identifier of the selected entry (0 when none is selected).
    qint64 SelectedTable() const;
    // Selects the entry with the identifier; false when the list has none.
    bool SelectTable(qint64 tableId);

private:
    QLabel* m_label;
    QComboBox* m_tables;
};

// The CCNL table for the computations (see above); `tables` replaces the statement's list.
qint64 ChooseCCNLTable(bool force, const TEmEnumValues& tables = {});
