/*
 * Lists the people of the current school in a grid keyed by IANAID, from a query whose text is
 * loaded once and whose school parameter is set again on each call.
 */
#include "VorRAnaGrid.h"

#include "PesCQueryText.h"
#include "PesUUtil.h"

#include <QAction>

TfrVorAnaGrid::TfrVorAnaGrid(QWidget* parent) : TfrDazAcomGrid(parent) {
    setObjectName(QStringLiteral("frVorAnaGrid"));
    SetKeyColumnName(QStringLiteral("IANAID"));
    if (acRefresh)
        acRefresh->setVisible(true);
    // Turns a pixel width into characters of 7 pixels, rounded up: 43 gives 49 / 7 = 7, and 30
    // gives 36 / 7 = 5.
    auto chars = [](int pixels) { return (pixels + 6) / 7; };
    SetColumns({TEmGridColumn(QStringLiteral("CODICE"), QStringLiteral("Codice"), chars(43)),
                TEmGridColumn(QStringLiteral("SANACOGNOMENOME"), QStringLiteral("Dipendente"), chars(290)),
                TEmGridColumn(QStringLiteral("SANACODFISCALE"), QStringLiteral("Codice fiscale"), chars(130)),
                TEmGridColumn(QStringLiteral("ICALZERANCODE"), QStringLiteral("Cat."), chars(30)),
                TEmGridColumn(QStringLiteral("ITNOZERANCODE"), QStringLiteral("P.g."), chars(30)),
                TEmGridColumn(QStringLiteral("IQARZERANCODE"), QStringLiteral("Qual."), chars(30))});
}

void TfrVorAnaGrid::SetGridQuery() {
    TEmQueryCollection& ds = *xqcMain();
    // An already loaded command text is kept, so only the parameter below changes.
    if (ds.CommandText().isEmpty())
        QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_INT_ANA"), ds);
    ds.ParamByName(QStringLiteral("IDWGID")).SetAsInteger(TPesUtil::CurrentSchool());
}
