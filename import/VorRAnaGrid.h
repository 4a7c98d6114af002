#pragma once
// The staff list of the data integration tool: one row per person who ever had a relationship
// with the current school ("QRY_TTFR_INT_ANA"), with the fiscal code, keyed by IANAID.
#include "DazRAcomGrid.h"

class TfrVorAnaGrid : public TfrDazAcomGrid {
    Q_OBJECT
public:
    explicit TfrVorAnaGrid(QWidget* parent = nullptr);

    void SetGridQuery() override;
};
