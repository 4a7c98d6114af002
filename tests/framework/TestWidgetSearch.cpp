// The search dialog of "RICERCA" statements on a real SQLite database, answered by the scripted port.
#include "EmExceptions.h"
#include "EmSearchDialog.h"
#include "EmScriptedUserPort.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <tuple>

namespace {

// Holds a search ready to run on a small table, so a test only has to script the answer.
class WidgetSearch : public ::testing::Test {
protected:
    void SetUp() override {
        db.Exec("CREATE TABLE TTEST_TIPI (ITIPID INTEGER PRIMARY KEY, CODICE VARCHAR(10), DESCRIZIONE VARCHAR(80), "
                "IGRUPPO INTEGER)");
        // The groups 1, 1 and 2 let the parameter decide how many rows are found: 2 gives all
        // three, 0 gives none.
        for (const auto& [id, code, text, group] : {std::tuple{11, "01", "Malattia", 1}, std::tuple{12, "02", "Maternità", 1},
                                                    std::tuple{13, "13", "Altre cause", 2}})
            db.Insert("TTEST_TIPI", {{"ITIPID", id},
                                     {"CODICE", QString::fromUtf8(code)},
                                     {"DESCRIZIONE", QString::fromUtf8(text)},
                                     {"IGRUPPO", group}});
        search.SetConnection(&db.Connection());
        search.SetSQL("SELECT ITIPID, CODICE, DESCRIZIONE FROM TTEST_TIPI WHERE IGRUPPO <= :IGRUPPO ORDER BY CODICE");
        // The parameter list comes from the statement, so index 0 is available only after SetSQL.
        search.Params()[0].SetAsInteger(2);
        search.SetKeyField("ITIPID");
    }
    VelmoraTest::TestDatabase db;
    TEmScriptedUserPort port;
    TEmUserPortScope scope{port};
    // Last member, so it is destroyed before the database whose connection it holds by pointer.
    TEmSearchDialog search;
};

TEST_F(WidgetSearch, ReturnsTheKeyOfTheChosenRow) {
    QStringList captions;
    // Runs inside Execute, while the dialog is open, and can therefore capture the local variables
    // by reference.
    port.AcceptDialog("TfmEmSearch", [&](QDialog& d) {
        auto& dlg = static_cast<TfmEmSearch&>(d);
        for (int c = 0; c < dlg.Model()->columnCount(); ++c)
            captions << dlg.Model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(dlg.windowTitle(), "Ricerca");
        EXPECT_EQ(dlg.Model()->rowCount(), 3);
        // Moves the cursor to the row with code "13"; accepting then returns the key of that row.
        QTest::keyClicks(dlg.SearchEdit(), "13");  // typed on the first column, "Codice"
        return 1;
    }, 1);
    ASSERT_TRUE(search.Execute());
    // The key field ITIPID is part of the result but gets no column.
    EXPECT_EQ(captions, (QStringList{"Codice", "Descrizione"}));  // the defaults the result has
    EXPECT_EQ(search.Key().toLongLong(), 13);
    // The field is found although the name is given in lower case.
    EXPECT_EQ(search.Value("descrizione").toString(), "Altre cause");

    // Configured columns; the dialog opens on the current key; cancelling keeps the last choice.
    search.SetColumns({{"DESCRIZIONE", "Descrizione", 500}, {"CODICE", "Cod.", 0}});
    QString openedOn;
    int width = 0;
    // Returning 0 cancels, after the handler has noted which row and width the dialog opened with.
    port.AcceptDialog("TfmEmSearch", [&](QDialog& d) {
        auto& dlg = static_cast<TfmEmSearch&>(d);
        openedOn = dlg.DataSet()->FieldByName("DESCRIZIONE")->AsString();
        width = dlg.Grid()->columnWidth(0);
        return 0;
    }, 1);
    EXPECT_FALSE(search.Execute(QVariant::fromValue<qint64>(12)));
    EXPECT_EQ(openedOn, "Maternità");
    EXPECT_EQ(width, 500);
    // The dialog stood on 12 when it was cancelled, yet the key is still the 13 chosen before.
    EXPECT_EQ(search.Key().toLongLong(), 13);

    // The statement runs again at every Execute, with the parameters of the moment.
    search.Params()[0].SetAsInteger(0);
    // With the parameter at 0 no row is found, so OK has nothing to return: the user gets a
    // message and Execute gives false.
    port.AcceptDialog("TfmEmSearch", {}, 1);
    EXPECT_FALSE(search.Execute());
    EXPECT_EQ(port.Texts(), QStringList{"Nessun elemento selezionato"});
}

TEST_F(WidgetSearch, MisconfiguredSearchesAreProgrammingErrors) {
    search.SetColumns({{"NONESISTE", "X", 0}});
    // Column names are checked against the result of the statement, so the error comes from
    // Execute and not from SetColumns.
    EXPECT_THROW(search.Execute(), EEmAssertion);
    // Clears the wrong column first, so that the second failure can come only from the key field,
    // which the statement does not select.
    search.SetColumns({});
    search.SetKeyField("IANAID");
    EXPECT_THROW(search.Execute(), EEmAssertion);
}

}  // namespace
