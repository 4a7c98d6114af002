// velmora-cli init, run as the installed program on an installation root of its own: it creates the
// database the settings name, leaves a Velmora database alone, and refuses anything else without
// writing a byte.
#include "AppFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

using namespace VelmoraTest;

namespace {

// Takes the arguments raw, so that a test can also pass ones the command must reject; the ordinary
// runs go through Run(), which adds the test's own root.
CliResult RunInit(const QStringList& args) { return RunCli(QStringList{QStringLiteral("init")} + args); }

// Names and contents of every file in the folder, to see that nothing was written or added.
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    // The map is ordered by file name, so two snapshots compare equal whatever order the folder
    // lists its files in. A file that appears, vanishes or changes content makes them differ.
    // Hidden files count too, but subfolders are not entered.
    QMap<QString, QByteArray> files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile f(info.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly))
            files.insert(info.fileName(), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    return files;
}

// gtest builds a new fixture for each test, so every test has its own temporary root, which
// QTemporaryDir deletes with the fixture. The installed program runs as a separate process and
// shares nothing with the test but the files under that root.
class Init : public ::testing::Test {
public:
    // The database folder is made but left empty: the first run of a test therefore finds no
    // database, and a test that wants one already there must write it before Run().
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        InstallQueryFileAndSchema(Root());
        QDir().mkpath(UsrFolder());
    }
    QString Root() const { return m_dir.path(); }
    QString UsrFolder() const { return Root() + QStringLiteral("/usr/daz"); }
    QString DatabaseFile() const { return UsrFolder() + QStringLiteral("/velmora.sqlite"); }
    CliResult Run() const { return RunInit({QStringLiteral("--home"), Root()}); }

    QTemporaryDir m_dir;
};

// The program's own connection puts the file in WAL mode, so this call may itself touch the
// folder. Call it before the first snapshot or after the last one, not between two that are
// compared.
DazSchema::DatabaseKind KindOf(const QString& file) {
    TEmSQLConnection c;
    c.OpenSQLite(file);
    return DazSchema::Inspect(c);
}

// A database of another program, made as that program would (SQLite's own rollback journal, or WAL).
void CreateForeignDatabase(const QString& file, bool wal) {
    const QString name = QStringLiteral("foreign");
    {
        // The inner block makes the query and the connection handle die before removeDatabase
        // below; Qt warns that the connection is still in use if a handle outlives it. It also
        // lets the same connection name serve the next case.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        if (wal) {
            // SQLite records WAL mode in the file itself, so the database is still a WAL one when
            // init opens it later from another process.
            ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        }
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE CLIENTI (ID INTEGER PRIMARY KEY, NOME VARCHAR(40))")));
        // Plain driver SQL, as that program writes: the row writer needs the program's own
        // connection, which would open the file in WAL mode and so change the journal under test.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO CLIENTI (NOME) VALUES ('Ditta Rossi')")));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace

TEST_F(Init, CreatesTheEmbeddedDatabaseAndThenLeavesItAsItIs) {
    const CliResult first = Run();
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, QStringLiteral("Database di Velmora creato: %1\n").arg(QDir::toNativeSeparators(DatabaseFile())));
    EXPECT_EQ(KindOf(DatabaseFile()), DazSchema::DatabaseKind::Velmora);

    // Taken after KindOf has opened and closed the file, so whatever that inspection left is
    // already in the reference and a difference can come only from the second run.
    const auto before = Snapshot(UsrFolder());
    const CliResult second = Run();
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, QStringLiteral("Il database \"%1\" è già un database di Velmora: non viene modificato\n")
                              .arg(QDir::toNativeSeparators(DatabaseFile())));
    EXPECT_EQ(Snapshot(UsrFolder()), before) << "not a byte written, no journal left beside it";
}

TEST_F(Init, CreatesTheDatabaseTheSettingsName) {
    {
        // QSettings writes its values at the latest when it is destroyed. The block ends before
        // Run(), because the program is another process and reads the file from disk.
        QSettings ini(UsrFolder() + QStringLiteral("/DazPar.ini"), QSettings::IniFormat);
        // A relative name counts from usr/daz, not from the working directory: the database is
        // expected at usr/daz/scuola/archivio.sqlite. The folder "scuola" does not exist yet, so
        // init has to make it as well.
        ini.setValue(QStringLiteral("DATABASE/FILE"), QStringLiteral("scuola/archivio.sqlite"));
    }
    const QString named = UsrFolder() + QStringLiteral("/scuola/archivio.sqlite");
    const CliResult r = Run();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Database di Velmora creato: %1\n").arg(QDir::toNativeSeparators(named)));
    EXPECT_EQ(KindOf(named), DazSchema::DatabaseKind::Velmora);
    EXPECT_FALSE(QFileInfo::exists(DatabaseFile()));
}

TEST_F(Init, RefusesWhatIsNotAVelmoraDatabaseWithoutWritingAByte) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        QString message;  // the whole first line, or its start when it ends with "..."
    };
    const auto write = [](const QByteArray& bytes) {
        // The bytes are captured by value: the returned function runs later, in the loop over the
        // cases, when the argument of the outer lambda no longer exists.
        return [bytes](const QString& file) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
    };
    const QString file = QDir::toNativeSeparators(DatabaseFile());
    const QString notADatabase = QStringLiteral("Il file \"%1\" non è un database: non viene modificato").arg(file);
    const QString foreign = QStringLiteral("Il database \"%1\" non è un database di Velmora: non viene modificato").arg(file);
    // The cases go from plainly foreign to nearly valid. "SQLite" is 6 bytes, less than the 16 of
    // a full header. The third case gives the length 16 explicitly to keep the closing zero byte,
    // then adds 200 bytes of "x": the header passes and the error comes from the database engine,
    // so just the start of its message is fixed.
    const Case cases[] = {
        {"file di testo", write("Elenco del personale\nROSSI MARIA\n"), notADatabase},
        {"file più corto dell'intestazione", write("SQLite"), notADatabase},
        {"intestazione SQLite e poi nulla di valido", write(QByteArray("SQLite format 3\0", 16) + QByteArray(200, 'x')),
         QStringLiteral("Errore del database: ...")},
        {"database di un altro programma", [](const QString& f) { CreateForeignDatabase(f, false); }, foreign},
        {"database WAL di un altro programma", [](const QString& f) { CreateForeignDatabase(f, true); }, foreign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole folder goes, not just the database, so that no journal of one case can be
        // taken for part of the next.
        QDir(UsrFolder()).removeRecursively();
        QDir().mkpath(UsrFolder());
        c.make(DatabaseFile());
        const auto before = Snapshot(UsrFolder());
        // If a maker had failed to write its file, two empty snapshots would compare equal and the
        // case would prove nothing.
        ASSERT_FALSE(before.isEmpty());

        const CliResult r = Run();
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        // Chopping 3 characters takes off the dots, so "Errore del database: ..." is compared as
        // the prefix "Errore del database: ". The other messages must match to the final line
        // break.
        if (c.message.endsWith(QLatin1String("...")))
            EXPECT_TRUE(r.out.startsWith(c.message.chopped(3))) << r.out.toStdString();
        else
            EXPECT_EQ(r.out, c.message + u'\n');
        EXPECT_EQ(Snapshot(UsrFolder()), before);
    }
}

TEST_F(Init, WithoutTheSchemaFileNothingIsCreated) {
    ASSERT_TRUE(QFile::remove(Root() + QStringLiteral("/etc/daz/sql/schema.sql")));
    const CliResult r = Run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Impossibile leggere lo schema del database"))) << r.out.toStdString();
    // The folder itself exists since SetUp, so an empty snapshot means that neither a database nor
    // a journal was started before the schema was found missing.
    EXPECT_TRUE(Snapshot(UsrFolder()).isEmpty());
}

TEST_F(Init, AnUnknownArgumentIsAUsageError) {
    const CliResult r = RunInit({QStringLiteral("--home"), Root(), QStringLiteral("--force")});
    // Status 2 marks a wrong command line, against 1 for a run that was refused or failed. The
    // text is expected on the error stream, while the refusals above are read from the standard
    // output.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, QStringLiteral("Argomento sconosciuto per init: --force\n"
                                    "Uso: velmora-cli init [--home DIR]\n"
                                    "Usare \"velmora-cli help init\" per gli argomenti e le opzioni del comando\n"));
    EXPECT_FALSE(QFileInfo::exists(DatabaseFile()));
}

TEST_F(Init, CreatesTheSchemaInThePostgreSQLDatabaseOfTheSettings) {
    if (!BackendAvailable(Backend::PostgreSQL))
        GTEST_SKIP() << "PostgreSQL non disponibile (VELMORA_TEST_PG)";
    TestDatabase server(Backend::PostgreSQL);  // an empty schema of its own on the test server
    const QString schema = server.Scalar(QStringLiteral("SELECT current_schema()")).toString();
    {
        QSettings ini(UsrFolder() + QStringLiteral("/DazPar.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("DATABASE/DRIVER"), QStringLiteral("POSTGRESQL"));
        // The search path travels inside the connection string, so the separate process works in
        // the same schema as the test's connection. Without it init would look at the server's
        // default schema instead of the empty one made for this test.
        ini.setValue(QStringLiteral("DATABASE/CONNESSIONE"),
                     PostgresConnInfo() + QStringLiteral(" options=-csearch_path=") + schema);
    }
    // On a server there is no file to name, so both messages are expected to carry the database
    // name taken from the connection string.
    const QString name = TEmConnectionParams::FromConnInfo(PostgresConnInfo()).database;
    const CliResult first = Run();
    EXPECT_EQ(first.exitCode, 0) << first.out.toStdString() << first.err.toStdString();
    EXPECT_EQ(first.out, QStringLiteral("Database di Velmora creato: %1\n").arg(name));
    EXPECT_EQ(DazSchema::Inspect(server.Connection()), DazSchema::DatabaseKind::Velmora);
    const CliResult second = Run();
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out,
              QStringLiteral("Il database \"%1\" è già un database di Velmora: non viene modificato\n").arg(name));
    EXPECT_FALSE(QFileInfo::exists(DatabaseFile()));
}
