// What the batch program refuses before it works on a database: a folder that is not an
// installation root, a database that is not there (only init and demo create one), a query source
// that cannot be read; and how it shares the database with another program: reading commands
// while another writes, a writing command that finds the database locked, a demo --force while the
// database is open.
#include "AppFixture.h"

#include "EmRowWriter.h"
#include "EmSQLQuery.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>

using namespace VelmoraTest;

namespace {

// Runs velmora-cli with VELMORA_HOME set to `home` (unset when empty).
CliResult RunWithHome(const QStringList& args, const QString& home) {
    // Starts the program directly with an argument list, so no shell splits or expands the folder
    // names.
    QProcess p;
    // Starts from a copy of the test's own environment, and only VELMORA_HOME differs.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (home.isEmpty())
        env.remove(QStringLiteral("VELMORA_HOME"));
    else
        env.insert(QStringLiteral("VELMORA_HOME"), home);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELMORA_CLI_PROGRAM), args);
    CliResult r;
    // A program that does not start, crashes or takes over 30 seconds gives back the initial
    // CliResult, with no output read.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Lists full paths at every depth, hidden entries included, so a stray temporary file shows up
// too. Sorting makes two lists comparable, since the iterator promises no order. Only names are
// compared: a change inside an existing file is not noticed here.
QStringList Entries(const QString& folder) {
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next();
    names.sort();
    return names;
}

// The commands that start on the database, each with the arguments of a valid command line.
const QList<QStringList>& StartingCommands() {
    // Valid arguments matter because a command line error would end the run before the refusal
    // under test. The commands init and demo are left out, since they may create the database; the
    // folder test adds them itself. A new command that starts on the database has to be entered
    // here to be covered.
    static const QList<QStringList> commands = {
        {QStringLiteral("verifica")},
        {QStringLiteral("marca-cartaceo"), QStringLiteral("10")},
        {QStringLiteral("elimina"), QStringLiteral("10")},
        {QStringLiteral("dichiarazioni")},
        {QStringLiteral("dichiarazione"), QStringLiteral("10"), QStringLiteral("--json")},
        {QStringLiteral("importa-servizi"), QStringLiteral("--tfr"), QStringLiteral("1"), QStringLiteral("--anno"),
         QStringLiteral("2025"), QStringLiteral("--mese"), QStringLiteral("6")},
        {QStringLiteral("crea-file"), QStringLiteral("--tfr"), QStringLiteral("1")},
        {QStringLiteral("file")},
        {QStringLiteral("invio"), QStringLiteral("1"), QStringLiteral("--data"), QStringLiteral("2025-09-01"),
         QStringLiteral("--protocollo"), QStringLiteral("P1")},
        {QStringLiteral("elimina-file"), QStringLiteral("1")},
        {QStringLiteral("periodi"), QStringLiteral("10"), QStringLiteral("--pdf"), QStringLiteral("periodi.pdf")},
        {QStringLiteral("riscatti"), QStringLiteral("10")},
        {QStringLiteral("modifica-periodo"), QStringLiteral("10"), QStringLiteral("--campo"),
         QStringLiteral("FTFRPSTIPENDIO"), QStringLiteral("--valore"), QStringLiteral("1")},
    };
    return commands;
}

// Each test gets its own installation root with the query file and the schema but no database,
// which the test creates if it needs one. The root is removed with the fixture.
class StartRefusals : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        InstallQueryFileAndSchema(Root());
    }
    QString Root() const { return m_dir.path(); }
    QString Usr() const { return Root() + QStringLiteral("/usr/daz"); }
    QString DatabaseFile() const { return Usr() + QStringLiteral("/velmora.sqlite"); }
    // The option goes after the command's own arguments, so the lists above can be used as they
    // are.
    CliResult Run(const QStringList& args) const { return RunCli(args + QStringList{QStringLiteral("--home"), Root()}); }
    void WriteSettings(const QString& key, const QVariant& value) const {
        // The settings object is local, so its destructor has written the file before the next
        // command starts and reads it.
        QSettings ini(Usr() + QStringLiteral("/DazPar.ini"), QSettings::IniFormat);
        ini.setValue(key, value);
    }

    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(StartRefusals, AFolderThatIsNotAnInstallationRootIsRefusedByNameAndLeftAsItWas) {
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    struct Folder {
        const char* label;
        QString path;
        std::function<void(const QString&)> make;
    };
    // The three folders come ever closer to a valid root: an empty one, one that does not exist,
    // and one that has etc/daz/sql but lacks the query file.
    const Folder folders[] = {
        {"cartella vuota", other.path() + QStringLiteral("/vuota"), [](const QString& f) { QDir().mkpath(f); }},
        {"cartella inesistente", other.path() + QStringLiteral("/manca"), [](const QString&) {}},
        {"etc/daz senza il file delle query", other.path() + QStringLiteral("/senza-query"),
         [](const QString& f) { QDir().mkpath(f + QStringLiteral("/etc/daz/sql")); }},
    };
    // Even the commands that may create a database must refuse, and --force must not get round the
    // check. With the 13 starting commands this makes 16, each run for 3 folders in 2 ways: 96
    // runs.
    const QList<QStringList> commands = QList<QStringList>{{QStringLiteral("demo")},
                                                           {QStringLiteral("demo"), QStringLiteral("--force")},
                                                           {QStringLiteral("init")}} +
                                        StartingCommands();
    for (const Folder& folder : folders) {
        folder.make(folder.path);
        // The snapshot covers the parent folder, so creating the folder that does not exist would
        // be noticed as well.
        const QStringList before = Entries(other.path());
        for (const QStringList& command : commands) {
            for (const bool byOption : {true, false}) {
                SCOPED_TRACE(QStringLiteral("%1: %2 (%3)")
                                 .arg(QString::fromUtf8(folder.label), command.join(u' '),
                                      byOption ? QStringLiteral("--home") : QStringLiteral("VELMORA_HOME"))
                                 .toStdString());
                // With the option, the variable names another unusable path. The message must name
                // the folder of the option, which shows that --home wins over VELMORA_HOME.
                const CliResult r = byOption ? RunWithHome(command + QStringList{QStringLiteral("--home"), folder.path},
                                                           QStringLiteral("/nonexistent/velmora"))
                                             : RunWithHome(command, folder.path);
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_TRUE(r.err.contains(QStringLiteral("La cartella \"%1\" non è una cartella di installazione di Velmora")
                                               .arg(folder.path)))
                    << r.err.toStdString() << r.out.toStdString();
                EXPECT_FALSE(r.out.contains(QStringLiteral("Certificato"))) << r.out.toStdString();
                EXPECT_EQ(Entries(other.path()), before);
            }
        }
    }
}

TEST_F(StartRefusals, WithoutTheDatabaseEveryCommandNamesTheFileAndHowToCreateItAndCreatesNothing) {
    struct Setup {
        const char* label;
        QString expectedFile;
        std::function<void(StartRefusals&)> make;
    };
    // The setups build on each other in the same root, so their order counts. The first needs a
    // root without a database, the second creates velmora.sqlite and then points the settings
    // elsewhere, and the third overwrites the same key while velmora.sqlite is still there.
    // Relative names are resolved from usr/daz: archivio/scuola.sqlite is expected as
    // usr/daz/archivio/scuola.sqlite under the root.
    const Setup setups[] = {
        {"nessuna impostazione", DatabaseFile(), [](StartRefusals&) {}},
        // A typing error in the settings must not open an empty database in place of the school's.
        {"nome sbagliato nelle impostazioni", Usr() + QStringLiteral("/scuola.sqlit"),
         [](StartRefusals& t) {
             CreateRootDatabase(t.Root(), true);
             t.WriteSettings(QStringLiteral("DATABASE/FILE"), QStringLiteral("scuola.sqlit"));
         }},
        {"cartella del database inesistente", Usr() + QStringLiteral("/archivio/scuola.sqlite"),
         [](StartRefusals& t) { t.WriteSettings(QStringLiteral("DATABASE/FILE"), QStringLiteral("archivio/scuola.sqlite")); }},
    };
    for (const Setup& setup : setups) {
        setup.make(*this);
        // Taken after the setup, so only what the commands themselves add would count as a
        // difference.
        const QStringList before = Entries(Root());
        for (const QStringList& command : StartingCommands()) {
            SCOPED_TRACE(QStringLiteral("%1: %2").arg(QString::fromUtf8(setup.label), command.join(u' ')).toStdString());
            const CliResult r = Run(command);
            EXPECT_EQ(r.exitCode, 1);
            // Both streams are joined, because the commands need not all report on the same one.
            const QString all = r.out + r.err;
            EXPECT_TRUE(all.contains(QStringLiteral("Il database \"%1\" non esiste").arg(setup.expectedFile)))
                << all.toStdString();
            EXPECT_TRUE(all.contains(QStringLiteral("\"velmora-cli init\"")) &&
                        all.contains(QStringLiteral("\"velmora-cli demo\"")))
                << all.toStdString();
            // SQLite by default creates a missing file when it opens it, so the refusal has to
            // come before the opening. An unchanged list also shows that the missing folder
            // archivio was not made.
            EXPECT_EQ(Entries(Root()), before);
        }
    }
}

TEST_F(StartRefusals, AnEmptyDatabaseFileIsRefusedAndLeftEmptyUntilInitCreatesTheSchema) {
    QDir().mkpath(Usr());
    // Opening for writing creates a file of 0 bytes, and the temporary object closes it at the end
    // of the statement. SQLite accepts such a file as a valid database without tables, so the
    // program has to detect this state itself.
    QFile(DatabaseFile()).open(QIODevice::WriteOnly);
    const CliResult r = Run({QStringLiteral("verifica")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("è vuoto")) && r.out.contains(QStringLiteral("velmora-cli init")))
        << r.out.toStdString();
    // The size is checked because the file exists either way; a schema written by the refused
    // command would make it larger than 0.
    EXPECT_EQ(QFileInfo(DatabaseFile()).size(), 0);
    EXPECT_EQ(Run({QStringLiteral("init")}).exitCode, 0);
    const CliResult after = Run({QStringLiteral("verifica")});
    // After init the command gets past the database check and stops at the next one: the tables
    // exist, but the parameters are not set yet.
    EXPECT_EQ(after.out, QStringLiteral("Impostare i parametri dell'applicazione.\n"));
}

TEST_F(StartRefusals, AQuerySourceThatCannotBeReadFailsTheStartWithItsReason) {
    // A complete database is present, so the query source is the only reason left for a refusal.
    CreateRootDatabase(Root(), true);
    const QString xml = Root() + QStringLiteral("/sviluppo/daz_QueryText.xml");
    QDir().mkpath(Root() + QStringLiteral("/sviluppo"));
    {
        // The inner block closes the copy, and so flushes it, before a command reads it.
        QFile source(SourcePath(QStringLiteral("data/etc/daz/daz_QueryText.xml")));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QFile f(xml);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(source.readAll().left(4000));  // entries cut off half way
    }
    WriteSettings(QStringLiteral("SVILUPPO/SORGENTE_QUERY"), xml);
    for (const QStringList& command : StartingCommands()) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        const CliResult r = Run(command);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(r.out.startsWith(QStringLiteral("OK"))) << r.out.toStdString();
        EXPECT_TRUE((r.out + r.err).contains(QStringLiteral("La sorgente delle query \"%1\" non è stata convertita").arg(xml)))
            << r.out.toStdString() << r.err.toStdString();
    }
    // The loop accepts the reason on either stream; verifica must put it at the very start of its
    // standard output.
    const CliResult verifica = Run({QStringLiteral("verifica")});
    EXPECT_TRUE(verifica.out.startsWith(QStringLiteral("La sorgente delle query"))) << verifica.out.toStdString();
}

// --- Sharing the database ------------------------------------------------------------------------

namespace {

// Another program in the middle of a unit of work: the write lock taken and rows changed.
struct Writer {
    // The update makes sure that the transaction really holds the write lock, since a transaction
    // that has only been started may not have taken it yet. The lock lasts until Rollback.
    explicit Writer(const QString& file) {
        c.OpenSQLite(file);
        c.StartTransaction();
        c.Execute(QStringLiteral("UPDATE TDWG_ISTITUTI SET SDWGDESC = 'In modifica'"));
    }
    // Ends the unit of work even when an assertion leaves the test early. The test also rolls back
    // by itself, so Rollback has to accept a connection with no transaction open.
    ~Writer() { c.Rollback(); }
    TEmSQLConnection c;
};

}  // namespace

TEST_F(StartRefusals, ReadingCommandsWorkWhileAnotherProgramWritesAndWritingOnesSayTheDatabaseIsBusy) {
    CreateRootDatabase(Root(), true);
    {
        // This connection is closed at the end of the block, so during the runs below the writer
        // is the only other program on the database.
        TEmSQLConnection c;
        c.OpenSQLite(DatabaseFile());
        TEmRowWriter w(c);
        w.Insert("TANA_ANAGRAFE", {{"IANAID", 1}, {"SANACOGNOME", QStringLiteral("Rossi")}, {"SANANOME", QStringLiteral("Anna")}});
        w.Insert("TTFR_DIC", {{"ITFRID", 10}, {"IANAID", 1}, {"ITFR1_2", 1}, {"DTFRDAL", QDate(2024, 9, 1)},
                              {"DTFRAL", QDate(2025, 6, 30)}, {"LTFRCARTACEO", 0}});
    }
    WriteSettings(QStringLiteral("DATABASE/ATTESA_MS"), 300);
    const QString before = Run({QStringLiteral("dichiarazioni"), QStringLiteral("--json")}).out;
    // Makes sure the reference output holds the one declaration; otherwise the comparison below
    // could succeed on two empty lists.
    ASSERT_EQ(QJsonDocument::fromJson(before.toUtf8()).array().size(), 1) << before.toStdString();
    const qint64 declaration = 10;

    // From here to the explicit rollback the database is locked for writing.
    Writer writer(DatabaseFile());
    const CliResult list = Run({QStringLiteral("dichiarazioni"), QStringLiteral("--json")});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    // The output must be identical to the one from before the lock: a reader sees the last
    // committed state and neither waits nor fails.
    EXPECT_EQ(list.out, before);
    const CliResult table = Run({QStringLiteral("dichiarazioni"), QStringLiteral("--tfr"), QStringLiteral("1")});
    EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_TRUE(table.out.contains(QStringLiteral("Rossi"))) << table.out.toStdString();

    // The command verifica is treated as a writing one here: it is refused like elimina, unlike
    // the two listings above.
    for (const QStringList& command : {QStringList{QStringLiteral("verifica")},
                                       QStringList{QStringLiteral("elimina"), QString::number(declaration)}}) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        const CliResult r = Run(command);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.contains(QStringLiteral("Il database \"%1\" è in uso da un'altra operazione: riprovare")
                                       .arg(DatabaseFile())))
            << r.out.toStdString() << r.err.toStdString();
        // SQLite's own error text contains this word; the operator must get the program's message
        // instead.
        EXPECT_FALSE((r.out + r.err).contains(QStringLiteral("locked"))) << r.out.toStdString();
    }
    // Nothing was deleted behind the writer's back.
    writer.c.Rollback();
    TEmSQLQuery q(&writer.c);
    q.SetSQL(QStringLiteral("SELECT COUNT(*) AS N FROM TTFR_DIC"));
    q.Open();
    EXPECT_EQ(q.Field(0)->AsInteger(), 1);
    q.Close();
}

TEST_F(StartRefusals, DemoForceIsRefusedWhileTheDatabaseIsOpenAndLeavesItInPlace) {
    ASSERT_EQ(Run({QStringLiteral("demo")}).exitCode, 0);
    // The inode identifies the file itself. A database rebuilt beside the old one and renamed over
    // it would keep the path but change the inode.
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(DatabaseFile()).constData(), &before), 0);
    {
        TEmSQLConnection open;  // a desktop program on the school's database
        // The connection is only open, with no transaction running; that alone must be enough for
        // the refusal.
        open.OpenSQLite(DatabaseFile());
        const CliResult r = Run({QStringLiteral("demo"), QStringLiteral("--force")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.contains(QStringLiteral("Il database \"%1\" è aperto da un altro programma").arg(DatabaseFile())))
            << r.out.toStdString();
        struct stat after {};
        ASSERT_EQ(stat(QFile::encodeName(DatabaseFile()).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        // The open program still writes to the file the path names.
        open.Execute(QStringLiteral("UPDATE TDWG_ISTITUTI SET SDWGDESC = 'Ancora qui'"));
        // The refused command must not leave its new database behind under this side name.
        EXPECT_FALSE(QFileInfo::exists(DatabaseFile() + QStringLiteral(".demo-nuovo")));
    }
    // The same command succeeds once the block has closed the connection, so the open connection
    // was the only obstacle.
    const CliResult forced = Run({QStringLiteral("demo"), QStringLiteral("--force")});
    EXPECT_EQ(forced.exitCode, 0) << forced.out.toStdString();
}

TEST_F(StartRefusals, DemoForceOnPostgresIsRefusedWhileAnotherSessionWorksOnTheDatabase) {
    if (!BackendAvailable(Backend::PostgreSQL))
        GTEST_SKIP() << "PostgreSQL non disponibile (VELMORA_TEST_PG)";
    // This session stays connected to the end of the test, also during the last forced demo, which
    // has to succeed all the same.
    TestDatabase server(Backend::PostgreSQL);
    const QString schema = server.Scalar(QStringLiteral("SELECT current_schema()")).toString();
    // The schema is passed as a connection option, so the commands and the second connection work
    // in the same schema as the test database. For a schema named t1 the text ends in
    // options=-csearch_path=t1.
    const QString connInfo = PostgresConnInfo() + QStringLiteral(" options=-csearch_path=") + schema;
    QDir().mkpath(Usr());
    WriteSettings(QStringLiteral("DATABASE/DRIVER"), QStringLiteral("POSTGRESQL"));
    WriteSettings(QStringLiteral("DATABASE/CONNESSIONE"), connInfo);
    ASSERT_EQ(Run({QStringLiteral("demo")}).exitCode, 0);
    {
        TEmSQLConnection open;  // a program working on the same database
        open.Open(TEmConnectionParams::FromConnInfo(connInfo));
        open.Execute(QStringLiteral("UPDATE TDWG_ISTITUTI SET SDWGDESC = 'Modificato'"));
        const CliResult r = Run({QStringLiteral("demo"), QStringLiteral("--force")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.contains(QStringLiteral("è aperto da un altro programma"))) << r.out.toStdString();
        // Read through another session, so the value shows two things: the update was committed,
        // and the refused command did not replace the data.
        EXPECT_EQ(server.Scalar(QStringLiteral("SELECT SDWGDESC FROM TDWG_ISTITUTI")).toString(),
                  QStringLiteral("Modificato"));
    }
    // With the working connection closed, the same command goes through.
    const CliResult forced = Run({QStringLiteral("demo"), QStringLiteral("--force")});
    EXPECT_EQ(forced.exitCode, 0) << forced.out.toStdString();
}
