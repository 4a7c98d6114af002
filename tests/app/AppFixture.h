#pragma once
// Fixtures of the program tests: an installation root holding what the build installs (the
// certified query file and the schema), the rows a started school needs, and the desktop
// program's modules started on such a root.
#include "CoreFixture.h"
#include "DazMConnessione.h"
#include "DazMParams.h"
#include "DazSchema.h"
#include "EmParamsDialog.h"
#include "EmSQLConnection.h"
#include "EmScriptedUserPort.h"
#include "PesCAnno.h"
#include "PesCQueryText.h"
#include "VorFMain.h"
#include "VorMAttivazioni.h"

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

namespace VelmoraTest {

// What the batch program printed and its exit status (-1 when it did not end normally).
struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built velmora-cli with the arguments; VELMORA_HOME points nowhere, so a test names its
// root with --home.
inline CliResult RunCli(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_HOME"), QStringLiteral("/nonexistent/velmora"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELMORA_CLI_PROGRAM), args);
    CliResult r;
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// etc/daz/daz_QueryText.cds and .unxc converted from the real source, and etc/daz/sql/schema.sql.
inline void InstallQueryFileAndSchema(const QString& root) {
    const QString etc = root + QStringLiteral("/etc/daz/");
    QDir().mkpath(etc + QStringLiteral("sql"));
    const QString xml = etc + QStringLiteral("daz_QueryText.xml");
    QFile::remove(xml);
    if (!QFile::copy(SourcePath(QStringLiteral("data/etc/daz/daz_QueryText.xml")), xml))
        throw EEmError(QStringLiteral("copia della sorgente delle query non riuscita"));
    QFile cds(etc + QStringLiteral("daz_QueryText.cds"));
    if (!cds.open(QIODevice::WriteOnly))
        throw EEmError(QStringLiteral("file delle query non creato"));
    cds.close();
    TPesQueryText store;
    store.ConvertSource(xml);
    QFile::remove(xml);
    QFile::remove(etc + QStringLiteral("sql/schema.sql"));
    if (!QFile::copy(SourcePath(QStringLiteral("data/sql/schema.sql")), etc + QStringLiteral("sql/schema.sql")))
        throw EEmError(QStringLiteral("copia dello schema non riuscita"));
}

// The financial year 2024 (55), the school year 2024/2025 (7) and the school 12 with its parameter
// record; with `setParameters` the three application parameters name them.
inline void AddStartedSchool(TEmSQLConnection& c, bool setParameters) {
    TEmRowWriter w(c);
    for (const auto& [id, year] : {std::pair{55, 2024}, std::pair{50, 2019}})
        w.Insert("TANF_ANNIFINANZ", {{"IANFID", id},
                                     {"IANFVALORE", year},
                                     {"SANFDESC", QString::number(year)},
                                     {"DANFZERANINIZIO", QDate(year, 1, 1)},
                                     {"DANFZERANFINE", QDate(year, 12, 31)}});
    w.Insert("TANS_ANNISCOLAST", {{"IANSID", 7},
                                  {"IANSVALORE", 2024},
                                  {"SANSDESC", QStringLiteral("2024/2025")},
                                  {"DANSZERANINIZIO", QDate(2024, 9, 1)},
                                  {"DANSZERANFINE", QDate(2025, 8, 31)}});
    w.Insert("TDWG_ISTITUTI", {{"IDWGID", 12}, {"SDWGDESC", QStringLiteral("I.C. Alessandro Manzoni")}});
    w.Insert("TPACO_PARAMISTITUTO", {{"IPACOID", 1}, {"IDWGID", 12}, {"LPACOAFAM", 0}});
    if (setParameters) {
        c.Execute(QStringLiteral("UPDATE TEMUP_PARAMS SET SEMUPVALORE = '55' WHERE SEMUPCHIAVE = 'EMUP_AnfId'"));
        c.Execute(QStringLiteral("UPDATE TEMUP_PARAMS SET SEMUPVALORE = '7' WHERE SEMUPCHIAVE = 'EMUP_AnsId'"));
        c.Execute(QStringLiteral("UPDATE TEMUP_PARAMS SET SEMUPVALORE = '12' WHERE SEMUPCHIAVE = 'EMUP_DwgId'"));
    }
}

// The embedded database of a root, created with the schema and the started school.
inline void CreateRootDatabase(const QString& root, bool setParameters) {
    const QString file = root + QStringLiteral("/usr/daz/velmora.sqlite");
    QDir().mkpath(QFileInfo(file).absolutePath());
    TEmSQLConnection c;
    c.OpenSQLite(file);
    DazSchema::CreateSchema(c, root + QStringLiteral("/etc/daz/sql/schema.sql"));
    AddStartedSchool(c, setParameters);
    c.Close();
}

// The desktop program on an installation root holding the query file and the schema (the test
// creates the database it needs): the scripted port answers for the operator, the program's
// parameters dialog is installed, and Start creates the modules in the program's order and runs
// the main window's first activation.
class ProgramStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallQueryFileAndSchema(m_root.Path());
        QueryStore().SetProgramFileName(QStringLiteral("VELMORA"));
        CurrentFinancialYear().Clear();
        CurrentSchoolYear().Clear();
        m_previousDialog = EmInstallParamsDialog();
    }
    void TearDown() override {
        m_main.reset();
        TEmParamManager::SetExecuteHandler(m_previousDialog);
        QueryStore().SetProgramFileName(QString());
        CurrentFinancialYear().Clear();
        CurrentSchoolYear().Clear();
    }
    TfmVorMain& Start() {
        m_connection.DataModuleCreate();
        m_registry = std::make_unique<TdmVorAttivazioni>();
        m_params.DataModuleCreate();
        m_main = std::make_unique<TfmVorMain>();
        m_main->SetInstructionsPause(0);
        m_main->FormActivate();
        return *m_main;
    }

    TempRoot m_root;
    TEmScriptedUserPort m_port;
    TEmUserPortScope m_scope{m_port};
    TEmParamManager::ExecuteHandler m_previousDialog;
    TdmdazConnessione m_connection;
    std::unique_ptr<TdmVorAttivazioni> m_registry;
    TdmDazParams m_params;
    std::unique_ptr<TfmVorMain> m_main;
};

}  // namespace VelmoraTest
