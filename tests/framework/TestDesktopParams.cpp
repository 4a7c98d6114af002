// The parameters dialog: filled from the database's parameter rows and choice lists, confirming
// through the manager's check (its own verdict and OnCheckValue), storing every value at once.
#include "EmParamManager.h"
#include "EmParamsDialog.h"
#include "EmScriptedUserPort.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// Each test starts from a new database with three parameter rows of application EM and one of DOV,
// a manager limited to EM, and the parameters dialog installed as the manager's execute handler.
// Confirming the dialog sends its values through OnCheckValue, which logs them in checks, so a
// test can see what was checked and in which order. Tests reach the dialog either through the
// scripted port, by way of Execute(), or by building it directly on the manager.
class DesktopParams : public ::testing::Test {
protected:
    void SetUp() override {
        db.Exec(QStringLiteral(
            "CREATE TABLE TEMUP_PARAMS (SEMUPCHIAVE VARCHAR(64) NOT NULL PRIMARY KEY, SEMUPGRUPPO VARCHAR(64) NOT NULL, "
            "SEMUPAPPCOD VARCHAR(10) NOT NULL, SEMUPDESC VARCHAR(100), SEMUPVALORE VARCHAR(255), "
            "SEMUPELENCO VARCHAR(1000), IEMUPORDINE INTEGER NOT NULL DEFAULT 0)"));
        db.Exec(QStringLiteral("CREATE TABLE TANF_ANNIFINANZ (IANFID INTEGER NOT NULL PRIMARY KEY, IANFVALORE INTEGER)"));
        db.Exec(QStringLiteral("CREATE TABLE TDWG_ISTITUTI (IDWGID INTEGER NOT NULL PRIMARY KEY, SDWGDESC VARCHAR(100))"));
        // Ids and years differ so that a stored key cannot be mistaken for the text shown for it:
        // key 55 stands for 2024.
        for (const auto& [id, year] : {std::pair{55, 2024}, std::pair{56, 2025}, std::pair{57, 2026}})
            db.Insert("TANF_ANNIFINANZ", {{"IANFID", id}, {"IANFVALORE", year}});
        for (const auto& [id, name] : {std::pair{1, "I.C. Manzoni"}, std::pair{2, "Liceo Galilei"}})
            db.Insert("TDWG_ISTITUTI", {{"IDWGID", id}, {"SDWGDESC", QString::fromLatin1(name)}});
        // key, group, application, description, value, choice list, order; nullptr is NULL
        struct Param {
            const char *key, *group, *application, *description, *value, *choices;
            int order;
        };
        // A null pointer gives an invalid QVariant, which is stored as NULL; "" would give an
        // empty text instead.
        const auto text = [](const char* value) { return value ? QVariant(QString::fromLatin1(value)) : QVariant(); };
        // EMUP_DwgId has order 3 but is inserted before EMUP_Nota with order 2, so neither
        // insertion order nor key order gives the list the dialog must show.
        for (const Param& p :
             {Param{"EMUP_AnfId", "EMUC_Params", "EM", "Esercizio finanziario", "55",
                    "SELECT IANFID, CAST(IANFVALORE AS VARCHAR(4)) FROM TANF_ANNIFINANZ ORDER BY IANFVALORE DESC", 1},
              Param{"EMUP_DwgId", "EMUC_Params", "EM", "Istituto", nullptr,
                    "SELECT IDWGID, SDWGDESC FROM TDWG_ISTITUTI ORDER BY SDWGDESC", 3},
              Param{"EMUP_Nota", "ALTRI", "EM", "Nota", "prima", nullptr, 2},
              Param{"DOV_Altro", "ALTRI", "DOV", "Altro", nullptr, nullptr, 0}})
            db.Insert("TEMUP_PARAMS", {{"SEMUPCHIAVE", text(p.key)},
                                       {"SEMUPGRUPPO", text(p.group)},
                                       {"SEMUPAPPCOD", text(p.application)},
                                       {"SEMUPDESC", text(p.description)},
                                       {"SEMUPVALORE", text(p.value)},
                                       {"SEMUPELENCO", text(p.choices)},
                                       {"IEMUPORDINE", p.order}});
        manager.SetApplicationCodes({QStringLiteral("EM=1.0")});
        // The year check of the program: texts compared, a year after 2025 refused.
        manager.OnCheckValue = [this](TEmParamManager&, TEmParamCheck& check) {
            // The entry is logged before the verdict, so a refused value appears in the list too.
            checks << check.key + "=" + TEmParamManager::ValueText(check.value) + "/" + check.itemText;
            // Comparing texts works because the years all have four digits: "2026" is greater than
            // "2025" and refused, "2025" itself passes.
            if (check.key == QLatin1String("EMUP_AnfId") && check.itemText > QLatin1String("2025"))
                check.valid = false;
        };
        // The handler is static and outlives the fixture, so the one it replaces is kept for
        // TearDown.
        previous = EmInstallParamsDialog();
    }
    void TearDown() override { TEmParamManager::SetExecuteHandler(previous); }

    // ASSERT macros need a function returning void and leave only this helper, not the calling
    // test. A text not in the list makes findText return -1, which clears the selection and fails
    // the second assertion.
    static void Pick(QComboBox* combo, const QString& text) {
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(combo->findText(text));
        ASSERT_GE(combo->currentIndex(), 0) << text.toStdString();
    }

    // Members are destroyed in reverse order: scope refers to port and must go before it, and the
    // database outlives the manager.
    VelmoraTest::TestDatabase db;
    TEmScriptedUserPort port;
    TEmUserPortScope scope{port};
    TEmParamManager manager;
    TEmParamManager::ExecuteHandler previous;
    QStringList checks;
};

TEST_F(DesktopParams, DialogShowsTheApplicationsParametersWithTheirChoices) {
    TfmEmParamsDialog dialog(manager);
    // Sorted by IEMUPORDINE 1, 2, 3. DOV_Altro has order 0 and would come first if the application
    // filter let it through.
    EXPECT_EQ(dialog.Keys(), (QStringList{"EMUP_AnfId", "EMUP_Nota", "EMUP_DwgId"}));
    QComboBox* year = dialog.Combo(QStringLiteral("EMUP_AnfId"));
    ASSERT_NE(year, nullptr);
    ASSERT_EQ(year->count(), 3);
    EXPECT_EQ(year->itemText(0), QStringLiteral("2026"));
    EXPECT_EQ(year->currentText(), QStringLiteral("2024"));  // the stored key 55
    // A NULL value selects no item, rather than falling back to the first one.
    EXPECT_EQ(dialog.Combo(QStringLiteral("EMUP_DwgId"))->currentIndex(), -1);
    EXPECT_EQ(dialog.Combo(QStringLiteral("EMUP_DwgId"))->itemText(0), QStringLiteral("I.C. Manzoni"));
    ASSERT_NE(dialog.Edit(QStringLiteral("EMUP_Nota")), nullptr);
    EXPECT_EQ(dialog.Edit(QStringLiteral("EMUP_Nota"))->text(), QStringLiteral("prima"));
    EXPECT_EQ(dialog.Combo(QStringLiteral("DOV_Altro")), nullptr);
}

TEST_F(DesktopParams, ConfirmingStoresEveryValueOnceAllPassTheCheck) {
    // The script must be registered before Execute(), which returns only once the dialog is
    // closed.
    port.AcceptDialog(QStringLiteral("TfmEmParamsDialog"), [](QDialog& d) {
        auto& dialog = static_cast<TfmEmParamsDialog&>(d);
        Pick(dialog.Combo(QStringLiteral("EMUP_AnfId")), QStringLiteral("2025"));
        Pick(dialog.Combo(QStringLiteral("EMUP_DwgId")), QStringLiteral("Liceo Galilei"));
        dialog.Edit(QStringLiteral("EMUP_Nota"))->setText(QStringLiteral("seconda"));
        return 1;  // the port confirms through accept(), as the OK button does
    });
    EXPECT_TRUE(manager.Execute());
    // One entry per parameter in display order. A combo box passes its key as the value and its
    // caption as the text (56/2025); an edit passes the same text twice.
    EXPECT_EQ(checks, (QStringList{"EMUP_AnfId=56/2025", "EMUP_Nota=seconda/seconda", "EMUP_DwgId=2/Liceo Galilei"}));
    EXPECT_EQ(manager.GetParams(QStringLiteral("EMUP_AnfId")).toString(), QStringLiteral("56"));
    EXPECT_EQ(manager.GetParams(QStringLiteral("EMUP_DwgId")).toString(), QStringLiteral("2"));
    EXPECT_EQ(manager.GetParams(QStringLiteral("EMUP_Nota")).toString(), QStringLiteral("seconda"));
}

// Both cases also change EMUP_Nota, which is valid. Finding the old note afterwards shows that
// nothing is stored until every value has passed.
TEST_F(DesktopParams, RefusedValueKeepsTheDialogOpenAndStoresNothing) {
    struct Case {
        const char* year;       // item picked in the year combo box
        const char* school;     // item picked for the school; empty = none selected
        const char* refused;    // caption named by the message
    };
    // In the first case the school is chosen, so only the year can be refused. In the second, 2024
    // passes the hook and the check goes on to the unselected school.
    const Case cases[] = {
        {"2026", "Liceo Galilei", "Esercizio finanziario"},  // refused by OnCheckValue
        {"2024", "", "Istituto"},                            // no selection: the manager's own verdict
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        // The port outlives each pass, so the message of the previous case must go before exactly
        // one is expected.
        port.Clear();
        TfmEmParamsDialog dialog(manager);
        Pick(dialog.Combo(QStringLiteral("EMUP_AnfId")), QString::fromLatin1(c.year));
        // With no school given the combo box keeps the empty selection that comes from the NULL
        // value.
        if (*c.school)
            Pick(dialog.Combo(QStringLiteral("EMUP_DwgId")), QString::fromLatin1(c.school));
        dialog.Edit(QStringLiteral("EMUP_Nota"))->setText(QStringLiteral("cambiata"));
        // The dialog is never executed here, so result() keeps its initial Rejected unless
        // accept() goes through.
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        ASSERT_EQ(port.Messages().size(), 1);
        EXPECT_EQ(port.LastMessage().text,
                  QStringLiteral("Valore non valido per il parametro \"%1\".").arg(QString::fromLatin1(c.refused)));
        EXPECT_EQ(port.LastMessage().flags, mbIconWarning);
        EXPECT_EQ(manager.GetParams(QStringLiteral("EMUP_AnfId")).toString(), QStringLiteral("55"));
        EXPECT_EQ(manager.GetParams(QStringLiteral("EMUP_Nota")).toString(), QStringLiteral("prima"));
        EXPECT_TRUE(manager.GetParams(QStringLiteral("EMUP_DwgId")).isNull());
    }
}

TEST_F(DesktopParams, CancellingLeavesTheParameters) {
    port.CancelDialog(QStringLiteral("fmEmParams"));
    EXPECT_FALSE(manager.Execute());
    // The check belongs to confirming: cancelling does not call the hook at all.
    EXPECT_TRUE(checks.isEmpty());
    EXPECT_EQ(manager.GetParams(QStringLiteral("EMUP_AnfId")).toString(), QStringLiteral("55"));
}

}  // namespace
