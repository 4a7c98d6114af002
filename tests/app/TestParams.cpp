// The parameters module: the institution's parameter record, the check of the financial year the
// operator confirms (with the chart-of-accounts conversion program), and the loading of the years.
#include "AppFixture.h"
#include "DazCParametri.h"
#include "DazMParams.h"
#include "EmExceptions.h"
#include "EmParamManager.h"
#include "EmScriptedUserPort.h"
#include "PesCAnno.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>
#include <functional>

using namespace VelmoraTest;

namespace {

// A conversion program on disk: RunConversionTool refuses to run one that is not an executable
// file. Through the scripted port it is never started; the port records the run.
QString WriteTool(TempRoot& root) {
    // The file goes under the case's temporary root, so each restarted database gets its own copy
    // and a path elsewhere below that root, such as bin/manca, stays absent.
    const QString tool = root.FilePath(QStringLiteral("bin/aggPdC2019"));
    QFile f(tool);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    // The execute bits are added to the permissions the new file already has, so it stays readable
    // and writable.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return tool;
}

// Returns every request the port recorded, without filtering by program, so a count of 0 means
// that nothing at all was started.
QList<TEmShellRequest> ToolRuns(const TEmScriptedUserPort& port) { return port.ShellRequests(); }

}  // namespace

// Gives each test a database with a started school and a parameters module created on it. It runs
// once per backend, and Restart lets one test go through several independent cases.
class ParamsModule : public SchemaTest {
public:
    using SchemaTest::Db;

protected:
    void SetUp() override {
        SchemaTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be checked
        // here before the database is used.
        if (IsSkipped())
            return;
        AddStartedSchool(Db().Connection(), true);
        // The school is inserted first, so the module is created on a database that already holds
        // it.
        m_module = std::make_unique<TdmDazParams>();
        m_module->DataModuleCreate();
    }
    // The dialog handler and the two current years outlive the fixture, so they are reset here or
    // the next case would inherit them. The financial year can point to the parameters of this
    // module, so it is cleared while the module still exists. The module goes before the base
    // takes the database down.
    void TearDown() override {
        TEmParamManager::SetExecuteHandler({});
        CurrentFinancialYear().Clear();
        CurrentSchoolYear().Clear();
        m_module.reset();
        SchemaTest::TearDown();
    }
    // A new database and module for the next case of a table.
    void Restart() {
        // This runs the whole fixture cycle, and the final TearDown by the test framework then
        // closes the last case. References obtained from Params() before the call are dangling
        // afterwards.
        TearDown();
        SetUp();
    }
    // Asks the manager about EMUP_AnfId as a selection in the dialog would. An empty year gives a
    // null id, which stands for no choice; other texts are turned into an id by YearTextToId.
    bool CheckYear(const QString& year, bool selected = true) {
        const QVariant id = year.isEmpty() ? QVariant() : QVariant(TpesAnnoFinanziario::YearTextToId(year));
        return Params().xpmEmuParams.CheckValue(QStringLiteral("EMUC_Params"), QStringLiteral("EMUP_AnfId"), id, year,
                                                 selected);
    }
    TdmDazParams& Params() { return *m_module; }

private:
    std::unique_ptr<TdmDazParams> m_module;
};

TEST_P(ParamsModule, ParamFieldReadsTheCurrentSchoolsRecordOnFirstUse) {
    Db().Insert("TDWG_ISTITUTI", {{"IDWGID", 13}, {"SDWGDESC", QStringLiteral("Altra scuola")}});
    // The values differ from those expected for school 12, so reading the wrong record would show:
    // LPACOAFAM is 1 here and 0 there.
    Db().Insert("TPACO_PARAMISTITUTO", {{"IPACOID", 2}, {"IDWGID", 13}, {"LPACOAFAM", 1},
                                        {"SPACOREFTFR", QStringLiteral("Rossi")}});
    // The query stays closed until the first ParamField call opens it.
    EXPECT_FALSE(Params().qquPaco.Active());
    EXPECT_EQ(Params().ParamField(QStringLiteral("LPACOAFAM"))->AsInteger(), 0);
    EXPECT_TRUE(Params().qquPaco.Active());
    EXPECT_EQ(Params().ParamField(QStringLiteral("IDWGID"))->AsInteger(), 12);
    // An unknown field name raises an error and does not give back a null field.
    EXPECT_THROW(Params().ParamField(QStringLiteral("NONESISTE")), EEmError);

    // Another school: the record follows once the parameters dialog has run.
    Params().xpmEmuParams.SetParams(QStringLiteral("EMUP_DwgId"), 13);
    // The handler stands in for the dialog and returns true, as if the operator had confirmed.
    TEmParamManager::SetExecuteHandler([](TEmParamManager&) { return true; });
    EXPECT_TRUE(Params().ExecuteParameters());
    EXPECT_EQ(Params().ParamField(QStringLiteral("SPACOREFTFR"))->AsString(), QStringLiteral("Rossi"));
}

// Each case joins a year with a database state and checks both the verdict and the number of
// program runs. The two are separate: 2026 is refused with 0 runs, 2021 is refused after 1 run
// that changed nothing, and 2018 is accepted with 0 runs.
TEST_P(ParamsModule, FinancialYearCheck) {
    struct Case {
        const char* name;
        const char* year;
        std::function<void(ParamsModule&)> setup;
        bool valid;
        int toolRuns;
    };
    // A usable program is set even where none should run, so a count of 0 shows that the check did
    // not need it, not that it was missing.
    const auto recordingTool = [](ParamsModule& t) { DazParametri().SetChartOfAccountsTool(WriteTool(t.Db().Root())); };
    const std::vector<Case> cases = {
        {"after 2025", "2026", recordingTool, false, 0},
        {"2025, converted", "2025",
         [&](ParamsModule& t) {
             recordingTool(t);
             // With this row in place, 2025 is accepted without a conversion.
             t.Db().Insert("TNAF_PIANOCONTI", {{"INAFID", 1}, {"IANFID", 50}, {"SNAFCODICE", QStringLiteral("A")}});
         },
         true, 0},
        {"before 2019", "2018", recordingTool, true, 0},
        {"LPACOAFAM = 1", "2019",
         [&](ParamsModule& t) {
             recordingTool(t);
             t.Db().Exec(QStringLiteral("UPDATE TPACO_PARAMISTITUTO SET LPACOAFAM = 1"));
         },
         true, 0},
        {"account 500001", "2020",
         [&](ParamsModule& t) {
             recordingTool(t);
             t.Db().Insert("TTIM_CONTI", {{"ITIMID", 500001}});
         },
         true, 0},
        {"no program set", "2019", [](ParamsModule&) {}, false, 0},
        {"program missing", "2019",
         [](ParamsModule& t) { DazParametri().SetChartOfAccountsTool(t.Db().Root().FilePath(QStringLiteral("bin/manca"))); },
         false, 0},
        {"program that does not convert", "2021", recordingTool, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The restart comes before the port and the setup, because the setup writes to the new
        // database. It also gives a new module, whose run counter starts again.
        Restart();
        TEmScriptedUserPort port;
        // The scope is declared after the port and so ends before it; the port is never destroyed
        // while still installed.
        TEmUserPortScope scope(port);
        c.setup(*this);
        EXPECT_EQ(CheckYear(QString::fromLatin1(c.year)), c.valid);
        const QList<TEmShellRequest> runs = ToolRuns(port);
        EXPECT_EQ(runs.size(), c.toolRuns);
        // The module's own counter must agree with what the port saw.
        EXPECT_EQ(Params().ConversionToolRuns(), c.toolRuns);
        // The program is waited for, and its only argument is the database name of the connection.
        if (!runs.isEmpty()) {
            EXPECT_EQ(runs.first().target, DazParametri().ChartOfAccountsToolPath());
            EXPECT_EQ(runs.first().arguments, QStringList{Db().Connection().DatabaseName()});
            EXPECT_TRUE(runs.first().wait);
        }
    }

    {
        SCOPED_TRACE("program that converts");
        Restart();
        TEmScriptedUserPort port;
        TEmUserPortScope scope(port);
        DazParametri().SetChartOfAccountsTool(WriteTool(Db().Root()));
        // The tool converts the chart of the database it is given, while the check waits.
        port.SetProgramHandler([this](const QString&, const QStringList&) {
            Db().Insert("TTIM_CONTI", {{"ITIMID", 200001}, {"STIMCODICE", QStringLiteral("2.1")},
                                       {"STIMDESC", QStringLiteral("Convertito")}});
            return 0;
        });
        EXPECT_TRUE(CheckYear(QStringLiteral("2022")));
        EXPECT_EQ(ToolRuns(port).size(), 1);
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTIM_CONTI WHERE ITIMID = 200001")).toInt(), 1);
    }

    {
        SCOPED_TRACE("program that cannot start");
        Restart();
        TEmScriptedUserPort port;
        TEmUserPortScope scope(port);
        DazParametri().SetChartOfAccountsTool(WriteTool(Db().Root()));
        port.SetShellFailure(QStringLiteral("Impossibile avviare il programma \"aggPdC2019\": accesso negato"));
        EXPECT_FALSE(CheckYear(QStringLiteral("2022")));
        // Comparing the whole list shows that the operator gets the port's reason unchanged and no
        // second message.
        EXPECT_EQ(port.Texts(), QStringList{QStringLiteral("Impossibile avviare il programma \"aggPdC2019\": accesso negato")});
    }
}

// The year rules apply only to EMUP_AnfId in the group EMUC_Params. Elsewhere a selected item is
// enough, so 2030/2031 passes as a school year although it lies beyond the last financial year
// accepted.
TEST_P(ParamsModule, OtherValuesNeedOnlyASelectedItem) {
    TEmParamManager& pm = Params().xpmEmuParams;
    EXPECT_FALSE(CheckYear(QString(), false));
    EXPECT_TRUE(pm.CheckValue(QStringLiteral("EMUC_Params"), QStringLiteral("EMUP_AnsId"), 7,
                              QStringLiteral("2030/2031"), true));
    EXPECT_FALSE(pm.CheckValue(QStringLiteral("EMUC_Params"), QStringLiteral("EMUP_DwgId"), QVariant(), QString(), false));
    // Other groups keep the manager's verdict.
    EXPECT_TRUE(pm.CheckValue(QStringLiteral("ALTRI"), QStringLiteral("EMUP_AnfId"), 57, QStringLiteral("2026"), true));
    EXPECT_EQ(Params().ConversionToolRuns(), 0);
}

TEST_P(ParamsModule, LoadingTheYearsWithoutTheSchoolAsksForTheParameters) {
    // The school parameter is emptied after the module was created, so LoadYears has to notice it
    // when called.
    Db().Exec(QStringLiteral("UPDATE TEMUP_PARAMS SET SEMUPVALORE = NULL WHERE SEMUPCHIAVE = 'EMUP_DwgId'"));
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);

    // Without a parameters dialog the operator is sent to the desktop program; the years stay unloaded.
    Params().LoadYears();
    // An assertion, because the next lines index both messages.
    ASSERT_EQ(port.Messages().size(), 2);
    EXPECT_EQ(port.Messages()[0].text, QStringLiteral("Impostare i parametri dell'applicazione."));
    EXPECT_EQ(port.Messages()[0].flags, mbIconWarning);
    EXPECT_TRUE(port.Messages()[1].text.contains(QStringLiteral("programma desktop")));
    EXPECT_EQ(CurrentFinancialYear().Id(), 0);
    // The parameters are attached to the year even though the loading stopped.
    EXPECT_EQ(CurrentFinancialYear().Parameters(), &Params().xpmEmuParams);

    // The dialog sets the school: the years are loaded after it.
    port.Clear();
    int shown = 0;
    TEmParamManager::SetExecuteHandler([&shown](TEmParamManager& pm) {
        ++shown;
        // The handler supplies the missing value itself, so the same LoadYears call can go on and
        // load year 55.
        pm.SetParams(QStringLiteral("EMUP_DwgId"), 12);
        return true;
    });
    Params().LoadYears();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(port.Texts(), QStringList{QStringLiteral("Impostare i parametri dell'applicazione.")});
    EXPECT_EQ(CurrentFinancialYear().Id(), 55);
    EXPECT_EQ(CurrentSchoolYear().EndDate(), QDate(2025, 8, 31));

    // Set parameters: no message, no dialog.
    port.Clear();
    // The year is emptied again, so that 55 below proves a new loading and not a leftover.
    CurrentFinancialYear().Clear();
    Params().LoadYears();
    // The count is still 1: the handler stays installed but is not called.
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(port.Messages().isEmpty());
    EXPECT_EQ(CurrentFinancialYear().Id(), 55);
}

INSTANTIATE_TEST_SUITE_P(Engines, ParamsModule, VELMORA_BACKENDS);
