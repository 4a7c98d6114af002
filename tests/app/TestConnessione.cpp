// The connection module: the fixed repairs, the report definitions and folders (on every engine),
// the connection's own typing of computed columns, and the whole start-up in this process.
#include "AppFixture.h"
#include "DazCParametri.h"
#include "DazMConnessione.h"
#include "DazMParams.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmSQLQuery.h"
#include "EmScriptedUserPort.h"
#include "PesCAnno.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace VelmoraTest;

namespace {

// The amount column of one withholding row.
Amount AmountOf(TestDatabase& db, const char* column, int id) {
    // A column name cannot be bound as a parameter, so it goes into the statement text, while the
    // id is bound.
    const QVariant v =
        db.Scalar(QStringLiteral("SELECT %1 FROM TVARR_VARRITENUTE WHERE IVARRID = :IVARRID").arg(QLatin1String(column)),
                  {{"IVARRID", id}});
    if (v.isNull())
        return Amount();
    // The value may arrive as an Amount or in another type depending on the connection; parsing
    // its text brings both to an Amount, so the tests compare exact values on either engine.
    return v.userType() == qMetaTypeId<Amount>() ? v.value<Amount>() : Amount::Parse(v.toString());
}

}  // namespace

// --- Statements of every connection, on both engines ---------------------------------------------

class StartupStatements : public SchemaTest {
protected:
    // A skip raised in the base SetUp only leaves that function, so it has to be checked here
    // before Db() is used. The repairs and the report registration run through qquAppoggio, which
    // is pointed at the test database in place of the module's own connection.
    void SetUp() override {
        SchemaTest::SetUp();
        if (IsSkipped())
            return;
        m_module.qquAppoggio.SetConnection(&Db().Connection());
    }
    TdmdazConnessione m_module;
};

TEST_P(StartupStatements, RepairsTouchOnlyTheRowsTheyRepairAndCanRunAgain) {
    // Withholdings: 14 and 15 that withheld nothing lose taxable amount and percentage, each share
    // on its own; other codes and rows without a taxable amount stay.
    struct Withholding {
        // One row of the withholding table: taxable amount, percentage and amount withheld for the
        // Dip share, then the same three for the Amm share.
        int id, code;
        const char *impDip, *percDip, *ritDip, *impAmm, *percAmm, *ritAmm;
    };
    // Row 1 withheld 0 on the Dip side, so 100.5 and 8.8 are cleared there while 200 and 24.2 stay
    // beside the 48.4. Row 2 is the mirror case with code 15. Row 3 has the same zeros under code
    // 16 and stays. Row 4 has no taxable amount, so its percentages 5 and 7 stay although nothing
    // was withheld.
    for (const Withholding& w : {Withholding{1, 14, "100.5", "8.8", "0", "200", "24.2", "48.4"},
                                 Withholding{2, 15, "100", "8.8", "8.8", "200", "24.2", "0"},
                                 Withholding{3, 16, "100", "8.8", "0", "200", "24.2", "0"},
                                 Withholding{4, 14, "0", "5", "0", "0", "7", "0"}})
        Db().Insert("TVARR_VARRITENUTE", {{"IVARRID", w.id},
                                          {"IRICEID", w.code},
                                          {"FVARRIMPONIBILEDIP", AmountValue(w.impDip)},
                                          {"FVARRPERCIMPDIP", AmountValue(w.percDip)},
                                          {"FVARRRITDIP", AmountValue(w.ritDip)},
                                          {"FVARRIMPONIBILEAMM", AmountValue(w.impAmm)},
                                          {"FVARRPERCIMPAMM", AmountValue(w.percAmm)},
                                          {"FVARRRITAMM", AmountValue(w.ritAmm)}});
    // Structure 13 is the one repaired. Structure 12 starts with the same old map and row number 0
    // and serves as the control that has to stay so.
    for (const auto& [id, name] : {std::pair{13, "Dati fiscali"}, std::pair{12, "Altra"}})
        Db().Insert("TCDS_STRUTTURA", {{"ICDSID", id},
                                       {"SCDSDESC", QString::fromLatin1(name)},
                                       {"SCDSFIELDMAP", QStringLiteral("vecchia")},
                                       {"ICDSRIGO", 0}});
    // Structure 13 owns rows 5 and 9 and has to end with 9. Row 20 belongs to structure 12, so a
    // lookup that ignored the structure would give 20.
    for (const auto& [id, structure, row] : {std::tuple{1, 13, 5}, std::tuple{2, 13, 9}, std::tuple{3, 12, 20}})
        Db().Insert("TFIS_DATIFISCALI", {{"IFISID", id}, {"ICDSID", structure}, {"IFISRIGO", row}});
    // Fiscal records without any personal data go; a name or a group keeps one.
    for (const auto& [id, name, group] : {std::tuple{1, QVariant(), QVariant()},
                                          std::tuple{2, QVariant(QStringLiteral("Mario")), QVariant()},
                                          std::tuple{3, QVariant(), QVariant(QStringLiteral("G1"))}})
        Db().Insert("TAFI_ANAFISCALE", {{"IAFIID", id},
                                        {"SAFICODFISCALE", QVariant()},
                                        {"SAFICOGNOME", QVariant()},
                                        {"SAFINOME", name},
                                        {"SAFICODFISSOST", QVariant()},
                                        {"SAFIGRUPPOANA", group}});
    // SUM skips nulls, so these three rows add up to 2 before the repairs; the check below expects
    // 4 after them.
    for (const auto& [id, kind] : {std::pair{1, QVariant()}, std::pair{2, QVariant(0)}, std::pair{3, QVariant(2)}})
        Db().Insert("TCUFO_FONDICU", {{"ICUFOID", id}, {"ICUFOTIPOSCUOLA", kind}});

    // The second round meets data already repaired and has to give the same results, since the
    // repairs run at every start. A repair that added to or shifted its own result would fail here
    // with run 1 in the trace.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        m_module.RunRepairs();
        struct Expected {
            int id;
            const char* impDip;
            const char* percDip;
            const char* impAmm;
            const char* percAmm;
        };
        // Just the Dip pair of row 1 and the Amm pair of row 2 have become zero; every other
        // figure is the one inserted above.
        const Expected rows[] = {{1, "0", "0", "200", "24.2"},
                                 {2, "100", "8.8", "0", "0"},
                                 {3, "100", "8.8", "200", "24.2"},
                                 {4, "0", "5", "0", "7"}};
        for (const Expected& e : rows) {
            EXPECT_EQ(AmountOf(Db(), "FVARRIMPONIBILEDIP", e.id), Amount::Parse(QString::fromLatin1(e.impDip))) << e.id;
            EXPECT_EQ(AmountOf(Db(), "FVARRPERCIMPDIP", e.id), Amount::Parse(QString::fromLatin1(e.percDip))) << e.id;
            EXPECT_EQ(AmountOf(Db(), "FVARRIMPONIBILEAMM", e.id), Amount::Parse(QString::fromLatin1(e.impAmm))) << e.id;
            EXPECT_EQ(AmountOf(Db(), "FVARRPERCIMPAMM", e.id), Amount::Parse(QString::fromLatin1(e.percAmm))) << e.id;
        }
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SCDSFIELDMAP FROM TCDS_STRUTTURA WHERE ICDSID = 13")).toString(),
                  QStringLiteral("saficognome=Cognome;safinome=Nome;saficodfiscale=CFLavoratore;"
                                 "safigruppoana=Matricola+Qualifica2"));
        // The higher of its rows 5 and 9, replacing the 0 it was inserted with.
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT ICDSRIGO FROM TCDS_STRUTTURA WHERE ICDSID = 13")).toInt(), 9);
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SCDSFIELDMAP FROM TCDS_STRUTTURA WHERE ICDSID = 12")).toString(),
                  QStringLiteral("vecchia"));
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT ICDSRIGO FROM TCDS_STRUTTURA WHERE ICDSID = 12")).toInt(), 0);
        // Two of the three records are left, and the next check shows that the one gone is record
        // 1, which had neither a name nor a group.
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TAFI_ANAFISCALE")).toInt(), 2);
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TAFI_ANAFISCALE WHERE IAFIID = 1")).toInt(), 0);
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SUM(ICUFOTIPOSCUOLA) FROM TCUFO_FONDICU")).toInt(), 4);
    }
}

// The folder row is there beforehand with an old name and no parent, so registration has to bring
// an existing row up to date and not merely insert a missing one.
TEST_P(StartupStatements, RegisteringTheReportFolderTwiceKeepsOneRowOfEach) {
    Db().Insert("TYRFO", {{"IYRFOID", 11006}, {"IYRFOID_P", QVariant()},
                          {"SYRFODESC", QStringLiteral("Vecchio nome")}});
    m_module.RegisterReports();
    // The second call must find the rows of the first; a plain insert would fail on a duplicate
    // key or leave a second row.
    m_module.RegisterReports();
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TYAPVRFO")).toInt(), 1);
    // The link row ties folder 11006 to application 11; together with the count above it is the
    // only link in the table.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TYAPVRFO WHERE IYAPVRFOID = 11006 AND IYAPPID = 11")).toInt(), 1);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TYRFO")).toInt(), 1);
    // The null parent has been replaced by 11001, and the old description by the current one
    // below.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT IYRFOID_P FROM TYRFO WHERE IYRFOID = 11006")).toInt(), 11001);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SYRFODESC FROM TYRFO WHERE IYRFOID = 11006")).toString(),
              QStringLiteral("Registro compensi"));
}

namespace {

// The part of a report definition that differs between the test files; WriteReportFile fills in
// the remaining columns with fixed values.
struct ReportRow {
    qint64 id;
    qint64 version;
    QString description;
    QByteArray report;
};

// Writes the kind of file ImportReports reads, replacing the one of the previous step. All
// definitions go into folder 11006 with a null note and the same four bytes in BYRPTVAR.
void WriteReportFile(const QString& fileName, const QList<ReportRow>& rows) {
    TEmClientDataSet ds;
    ds.AddFieldDef(QStringLiteral("IYRFOID"), TEmFieldType::Integer);
    ds.AddFieldDef(QStringLiteral("SYRPTDESC"), TEmFieldType::String, 100);
    ds.AddFieldDef(QStringLiteral("IYRPTVERSION"), TEmFieldType::Integer);
    ds.AddFieldDef(QStringLiteral("SYRPTNOTE"), TEmFieldType::Memo);
    ds.AddFieldDef(QStringLiteral("BYRPTREPORT"), TEmFieldType::Blob);
    ds.AddFieldDef(QStringLiteral("BYRPTVAR"), TEmFieldType::Blob);
    ds.AddFieldDef(QStringLiteral("IYRPTID"), TEmFieldType::Integer);
    ds.CreateDataSet();
    // AppendRecord takes its values by position, in the order of the field definitions above:
    // folder, description, version, note, report, variables, id. Changing one list means changing
    // the other.
    for (const ReportRow& r : rows)
        ds.AppendRecord({QVariant::fromValue<qint64>(11006), r.description, QVariant::fromValue<qint64>(r.version),
                         QVariant(), r.report, QByteArray("VAR\x01", 4), QVariant::fromValue<qint64>(r.id)});
    ds.SaveToFile(fileName, TEmPacketFormat::Xml);
}

}  // namespace

TEST_P(StartupStatements, ReportDefinitionsAreWrittenWhenNewOrNewer) {
    const QString file = Db().Root().FilePath(QStringLiteral("etc/daz/daz_Report.xml"));
    // No file: nothing to do.
    TPesReport::ImportReports(m_module.qquAppoggio, file, false);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TYRPT")).toInt(), 0);

    // The length is given because the content has a zero byte after "FRF", where a plain C string
    // would end. The high byte and the line break show that the report passes through the XML file
    // and the blob column unchanged.
    const QByteArray binary("FRF\x00\xff\r\n\x7f", 8);
    WriteReportFile(file, {{901, 3, QStringLiteral("Periodi"), binary}, {902, 1, QStringLiteral("Riepilogo"), "R1"}});
    TPesReport::ImportReports(m_module.qquAppoggio, file, false);
    TEmSQLQuery q(&Db().Connection());
    q.SetSQL(QStringLiteral("SELECT IYRPTID, SYRPTDESC, IYRPTVERSION, SYRPTNOTE, BYRPTREPORT, BYRPTVAR FROM TYRPT "
                            "ORDER BY IYRPTID"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    // The query stands on its first row, definition 901 by the ordering, so these three checks
    // read that one.
    EXPECT_EQ(q.FieldByName(QStringLiteral("BYRPTREPORT"))->AsBytes(), binary);
    EXPECT_EQ(q.FieldByName(QStringLiteral("BYRPTVAR"))->AsBytes(), QByteArray("VAR\x01", 4));
    EXPECT_TRUE(q.FieldByName(QStringLiteral("SYRPTNOTE"))->IsNull());
    q.Close();

    // Same version: kept as it is; a newer version replaces the row.
    WriteReportFile(file, {{901, 3, QStringLiteral("Periodi cambiato"), binary},
                           {902, 2, QStringLiteral("Riepilogo v2"), "R2"}});
    // Definition 901 has version 3 in both file and table, so its changed description is ignored;
    // 902 goes from 1 to 2 and is rewritten.
    TPesReport::ImportReports(m_module.qquAppoggio, file, false);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SYRPTDESC FROM TYRPT WHERE IYRPTID = 901")).toString(),
              QStringLiteral("Periodi"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SYRPTDESC FROM TYRPT WHERE IYRPTID = 902")).toString(),
              QStringLiteral("Riepilogo v2"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT IYRPTVERSION FROM TYRPT WHERE IYRPTID = 902")).toInt(), 2);
    // The flag also rewrites definitions of the same version.
    TPesReport::ImportReports(m_module.qquAppoggio, file, true);
    // The same file as before, now with the flag set: version 3 against 3 is written this time.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SYRPTDESC FROM TYRPT WHERE IYRPTID = 901")).toString(),
              QStringLiteral("Periodi cambiato"));
    // Rewriting replaced the rows; inserting beside them would have given more than two.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TYRPT")).toInt(), 2);
}

// Runs every test of the suite once for each engine listed in the macro.
INSTANTIATE_TEST_SUITE_P(Engines, StartupStatements, VELMORA_BACKENDS);

// --- Computed columns ------------------------------------------------------------------------------

TEST(ConventionFieldType, OnlyNamesOfTheSuitesConventionGetAType) {
    // TFR and TFRP are both present, so one code begins with the other; BAN is there so that IBAN
    // looks like a letter followed by a known code.
    const QStringList codes = {QStringLiteral("TFR"), QStringLiteral("TFRP"), QStringLiteral("ANF"),
                               QStringLiteral("YRFO"), QStringLiteral("BAN")};
    struct Case {
        const char* column;
        std::optional<TEmFieldType> type;
    };
    const Case cases[] = {
        {"DTFRDAL", TEmFieldType::Date},          {"DANFZERANFINE", TEmFieldType::Date},
        {"FTFRTOTALE_1", TEmFieldType::Amount},   {"FTFRPSTIPENDIO", TEmFieldType::Amount},
        {"ITFRID", TEmFieldType::Integer},        {"IYRFOID_P", TEmFieldType::Integer},
        {"DESCRIZIONE", std::nullopt},            {"DATA_FINE", std::nullopt},
        {"FINE", std::nullopt},                   {"INIZIO", std::nullopt},
        {"IBAN", std::nullopt},                   {"IBAN_BEN", std::nullopt},
        {"TOTALE", std::nullopt},                 {"STFRCODFIS", std::nullopt},
        {"DTFR", std::nullopt},
    };
    // An empty optional equals only another empty one, so a type given where none is expected
    // fails as well.
    for (const Case& c : cases)
        EXPECT_EQ(TdmdazConnessione::ConventionFieldType(QString::fromLatin1(c.column), codes), c.type) << c.column;
}

// --- The whole start-up in this process (embedded database) ---------------------------------------

class StartupInProcess : public ::testing::Test {
protected:
    // The query store and the two current years belong to the process, not to the fixture. They
    // are reset here and again in TearDown, so a year loaded by one test cannot be seen by the
    // next.
    void SetUp() override {
        InstallQueryFileAndSchema(m_root.Path());
        QueryStore().SetProgramFileName(QStringLiteral("VELMORA-CLI"));
        CurrentFinancialYear().Clear();
        CurrentSchoolYear().Clear();
    }
    void TearDown() override {
        QueryStore().SetProgramFileName(QString());
        CurrentFinancialYear().Clear();
        CurrentSchoolYear().Clear();
    }
    // Creates both modules as the programs do and runs the connection step.
    bool Start() {
        // Both modules are created before the connection step, because that step also loads the
        // current years, which use the parameters held by the second module. The result is false
        // when the database is refused; a failing repair comes out as an exception.
        m_connection.DataModuleCreate();
        m_params.DataModuleCreate();
        return m_connection.ConnectAndPrepare();
    }

    // The declaration order counts: members are built from top to bottom and destroyed in reverse.
    // The temporary root and the scripted port thus exist before the modules and outlive them.
    TempRoot m_root;
    TEmScriptedUserPort m_port;
    TEmUserPortScope m_scope{m_port};
    TdmdazConnessione m_connection;
    TdmDazParams m_params;
};

TEST_F(StartupInProcess, AFreshDatabaseOfInitGetsPreparedWithKeysAndTypedColumns) {
    // The start creates no database: init does.
    ASSERT_EQ(DazSchema::InitDatabase(DazParametri().ConnectionParams()), DazSchema::InitResult::Created);
    // Missing application parameters do not fail the start: it returns true with the connection
    // open and tells the user through the two messages checked next.
    EXPECT_TRUE(Start());
    EXPECT_EQ(m_port.Texts(), (QStringList{QStringLiteral("Impostare i parametri dell'applicazione."),
                                           QStringLiteral("I parametri dell'applicazione si impostano con il programma "
                                                          "desktop: avviarlo e confermare i parametri richiesti.")}));
    EXPECT_EQ(m_port.Messages().first().flags, mbIconWarning);
    TEmSQLConnection& c = m_connection.xqoMain;
    ASSERT_TRUE(c.Connected());
    EXPECT_EQ(c.DatabaseName(), TDazUtil::UsrPath() + QStringLiteral("velmora.sqlite"));
    EXPECT_EQ(DazSchema::Inspect(c), DazSchema::DatabaseKind::Velmora);
    // With no parameters set there is no current year to load, so the id stays 0.
    EXPECT_EQ(CurrentFinancialYear().Id(), 0);

    // On a fresh database the first key is 1, and each further call moves on by one even though no
    // row was inserted in between.
    EXPECT_EQ(c.GenerateID(QStringLiteral("TTFR_DIC")), 1);
    EXPECT_EQ(c.GenerateID(QStringLiteral("TTFR_DIC")), 2);

    AddStartedSchool(c, false);
    TEmSQLQuery q(&c);
    // Results of MAX, SUM and COUNT carry no declared column type in SQLite, so the connection
    // goes by the alias. DANFULTIMO reads as D, ANF, ULTIMO and becomes a date.
    q.SetSQL(QStringLiteral("SELECT MAX(DANFZERANINIZIO) AS DANFULTIMO, SUM(IANFVALORE) AS FANFTOTALE, "
                            "COUNT(*) AS IANFNUMERO, MAX(SANFDESC) AS DESCRIZIONE FROM TANF_ANNIFINANZ"));
    q.Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("DANFULTIMO"))->DataType(), TEmFieldType::Date);
    EXPECT_EQ(q.FieldByName(QStringLiteral("DANFULTIMO"))->AsDate(), QDate(2024, 1, 1));
    // The alias decides, not the source: the sum runs over IANFVALORE, yet the name FANFTOTALE
    // makes it an Amount.
    EXPECT_EQ(q.FieldByName(QStringLiteral("FANFTOTALE"))->DataType(), TEmFieldType::Amount);
    EXPECT_EQ(q.FieldByName(QStringLiteral("FANFTOTALE"))->AsAmount(), Amount::FromUnits(4043));
    EXPECT_EQ(q.FieldByName(QStringLiteral("IANFNUMERO"))->DataType(), TEmFieldType::Integer);
    // This alias does not follow the convention, so the column keeps the plain text type.
    EXPECT_EQ(q.FieldByName(QStringLiteral("DESCRIZIONE"))->DataType(), TEmFieldType::String);
}

TEST_F(StartupInProcess, ASetUpSchoolLoadsTheCurrentYearsSilently) {
    CreateRootDatabase(m_root.Path(), true);
    EXPECT_TRUE(Start());
    // A database with everything set gives the user nothing to confirm; on failure the texts shown
    // are printed.
    EXPECT_TRUE(m_port.Messages().isEmpty()) << m_port.Texts().join(u'\n').toStdString();
    EXPECT_EQ(CurrentFinancialYear().Id(), 55);
    EXPECT_EQ(CurrentFinancialYear().EndYearText(), QStringLiteral("2024"));
    EXPECT_EQ(CurrentSchoolYear().Id(), 7);
    EXPECT_EQ(CurrentSchoolYear().StartDate(), QDate(2024, 9, 1));
    // Compares addresses: the year works on the parameter object inside m_params itself, so that
    // module has to live as long as the year is in use.
    EXPECT_EQ(CurrentFinancialYear().Parameters(), &m_params.xpmEmuParams);
}

TEST_F(StartupInProcess, AFailingRepairStopsThePreparationOnTheOpenConnection) {
    CreateRootDatabase(m_root.Path(), true);
    {
        // The inner block closes this connection before the module opens the same file. Dropping
        // the table makes the repair of its rows fail.
        TEmSQLConnection c;
        c.OpenSQLite(TDazUtil::UsrPath() + QStringLiteral("velmora.sqlite"));
        c.Execute(QStringLiteral("DROP TABLE TCUFO_FONDICU"));
    }
    // The steps of Start() are written out so that only ConnectAndPrepare stands inside the
    // expected throw; an exception from creating a module would fail the test.
    m_connection.DataModuleCreate();
    m_params.DataModuleCreate();
    EXPECT_THROW(m_connection.ConnectAndPrepare(), EEmError);
    // The error does not close the connection, so a caller that catches it still holds an open
    // database.
    EXPECT_TRUE(m_connection.xqoMain.Connected());
    // The years are still unset, which shows that they are loaded after the repairs and not before
    // them.
    EXPECT_EQ(CurrentFinancialYear().Id(), 0);
    // The exception is the only report; showing it is left to the caller.
    EXPECT_TRUE(m_port.Messages().isEmpty());
}

TEST_F(StartupInProcess, TheDevelopmentSourceIsConvertedOnlyWhenItsSettingNamesAFile) {
    const QString dev = m_root.FilePath(QStringLiteral("sviluppo/etc/daz/daz_QueryText.xml"));
    ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/etc/daz/daz_QueryText.xml")), dev));
    const QString devBinary = m_root.FilePath(QStringLiteral("sviluppo/etc/daz/daz_QueryText.cds"));
    // An empty file stands where the conversion writes its result, so its size tells whether a
    // conversion took place: 0 means untouched.
    QFile(devBinary).open(QIODevice::WriteOnly);

    m_connection.DataModuleCreate();  // no setting: development aids off
    EXPECT_EQ(QFileInfo(devBinary).size(), 0);

    // A setting that names a file which does not exist counts as no setting: no conversion, no
    // error and, by the last check of the test, no message.
    DazParametri().SetQuerySourcePath(m_root.FilePath(QStringLiteral("sviluppo/manca.xml")));
    m_connection.DataModuleCreate();
    EXPECT_EQ(QFileInfo(devBinary).size(), 0);

    DazParametri().SetQuerySourcePath(dev);
    m_connection.DataModuleCreate();
    // A new QFileInfo is made for each check, because one object may keep the size it read first.
    EXPECT_GT(QFileInfo(devBinary).size(), 0);
    EXPECT_TRUE(QFileInfo::exists(m_root.FilePath(QStringLiteral("sviluppo/etc/daz/daz_QueryText.unxc"))));
    EXPECT_TRUE(m_port.Messages().isEmpty());
}

TEST_F(StartupInProcess, TheVersionRowMustNameThisApplicationAndARecentDatabase) {
    struct Case {
        const char* appCode;
        const char* version;
        const char* refusal;  // nullptr: accepted
    };
    // The limit itself, 6.97.24, is accepted and 6.97.23 refused. 6.98.0 passes although its last
    // part is below 24, so the parts are weighed from the left and not each against its own
    // minimum. The last case has a good version and is refused for the application code alone.
    const Case cases[] = {
        {"DAZ", "6.97.24", nullptr},
        {"DAZ", "6.98.0", nullptr},
        {"DAZ", "6.97.23", "è richiesta almeno la versione 6.97.24"},
        {"PAG", "6.97.24", "è dell'applicazione \"PAG\", non di \"DAZ\""},
    };
    const QString file = TDazUtil::UsrPath() + QStringLiteral("velmora.sqlite");
    CreateRootDatabase(m_root.Path(), true);
    // All cases share one database. Each sets both columns of the version row, so nothing is left
    // over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        {
            // Closed at the end of this block, before the module under test opens the file.
            TEmSQLConnection db;
            db.OpenSQLite(file);
            TEmSQLQuery update(&db);
            update.SetSQL(QStringLiteral("UPDATE TYVER SET SYVERAPPCOD = :APPCOD, SYVERDBVERSIONE = :VERSIONE"));
            update.ParamByName(QStringLiteral("APPCOD")).SetAsString(QLatin1String(c.appCode));
            update.ParamByName(QStringLiteral("VERSIONE")).SetAsString(QLatin1String(c.version));
            update.ExecSQL();
        }
        // Drops the refusal of an earlier case, which would upset the message counts below.
        m_port.Clear();
        // A module of its own for each case: it starts unconnected, and its destruction at the end
        // of the round leaves the file free for the next update.
        TdmdazConnessione connection;
        connection.DataModuleCreate();
        m_params.DataModuleCreate();
        EXPECT_EQ(connection.ConnectAndPrepare(), c.refusal == nullptr);
        // A refused database is left closed, unlike one whose repair fails.
        EXPECT_EQ(connection.xqoMain.Connected(), c.refusal == nullptr);
        if (c.refusal) {
            ASSERT_EQ(m_port.Messages().size(), 1);
            // The expected texts contain accented letters, so they are read as UTF-8; taken as
            // Latin-1 they would not match.
            EXPECT_TRUE(m_port.LastMessage().text.contains(QString::fromUtf8(c.refusal)))
                << m_port.LastMessage().text.toStdString();
        } else {
            EXPECT_TRUE(m_port.Messages().isEmpty());
        }
    }
}
