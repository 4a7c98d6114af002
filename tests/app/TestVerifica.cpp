// velmora-cli verifica, run as the installed program on an installation root of its own.
#include "AppFixture.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

using namespace VelmoraTest;

namespace {

// Runs the command-line program against a temporary installation root and judges it by exit code,
// by its two output texts and by what it leaves on disk. SetUp installs the query file and the
// schema but no database, so a test that needs one creates it before RunVerifica. Tests that look
// into the database open it after the program has finished. Refused starts must exit with 1 and
// leave no new database or changed foreign one behind.
const QString kCertificateMessage =
    QStringLiteral("Certificato query non trovato od errato. Aggiornare il programma \"Corvalde\"");

CliResult RunVerifica(const QString& root) {
    return RunCli({QStringLiteral("verifica"), QStringLiteral("--home"), root});
}

// The members are public because the cases below reach them through a Verifica reference from
// inside a derived test class, where protected access would not compile. Googletest builds a new
// fixture for each test, and the temporary directory goes away with it, so tests share no files.
class Verifica : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        InstallQueryFileAndSchema(Root());
    }
    QString Root() const { return m_dir.path(); }
    QString Etc(const QString& name) const { return Root() + QStringLiteral("/etc/daz/") + name; }
    QString DatabaseFile() const { return Root() + QStringLiteral("/usr/daz/velmora.sqlite"); }

    QTemporaryDir m_dir;
};

// Reads the whole file, lets the callback edit the bytes in memory and writes them back. The file
// is closed on return, so the new content is on disk before the program starts. A failed open
// leaves only this function: the calling test goes on with the file unaltered.
void RewriteFile(const QString& fileName, const std::function<void(QByteArray&)>& change) {
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    change(bytes);
    // Without emptying the file first, a callback that shortens the content would leave the old
    // tail behind the new bytes.
    f.resize(0);
    f.seek(0);
    f.write(bytes);
}

}  // namespace

TEST_F(Verifica, PrintsOkWithTheCurrentYearsAndSchool) {
    CreateRootDatabase(Root(), true);
    const CliResult r = RunVerifica(Root());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The whole output is compared, so an additional or missing line fails too. The financial year
    // follows the calendar, while the school year 2024/2025 starts on 1 September 2024.
    EXPECT_EQ(r.out, QStringLiteral("OK\n"
                                    "Esercizio finanziario: 2024 (01/01/2024 - 31/12/2024)\n"
                                    "Anno scolastico: 2024/2025 (01/09/2024 - 31/08/2025)\n"
                                    "Istituto: 12 I.C. Alessandro Manzoni\n"));
    // The preparation ran on the database of the root.
    TEmSQLConnection c;
    c.OpenSQLite(DatabaseFile());
    QSqlQuery q(c.Database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT SYRFODESC FROM TYRFO WHERE IYRFOID = 11006")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Registro compensi"));
}

TEST_F(Verifica, AQueryFileThatIsNotTheCertifiedOneRefusesTheStartWithoutConnecting) {
    struct Case {
        const char* name;
        std::function<void(Verifica&)> spoil;
    };
    const Case cases[] = {
        {"un byte del file delle query cambiato",
         [](Verifica& t) {
             // Flipping the lowest bit always yields a different byte and keeps the file length,
             // so only the content can give the change away.
             RewriteFile(t.Etc(QStringLiteral("daz_QueryText.cds")), [](QByteArray& b) { b[b.size() / 2] ^= 0x01; });
         }},
        {"certificato senza a capo finale",
         [](Verifica& t) { RewriteFile(t.Etc(QStringLiteral("daz_QueryText.unxc")), [](QByteArray& b) { b.chop(2); }); }},
        {"certificato cambiato",
         [](Verifica& t) {
             // Guarantees a real change whatever the first byte is: 'A' becomes 'B', anything else
             // becomes 'A'.
             RewriteFile(t.Etc(QStringLiteral("daz_QueryText.unxc")),
                         [](QByteArray& b) { b[0] = b[0] == 'A' ? 'B' : 'A'; });
         }},
        {"certificato mancante", [](Verifica& t) { QFile::remove(t.Etc(QStringLiteral("daz_QueryText.unxc"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one root, so the files are installed again before each: damage left by
        // the previous case could otherwise be what refuses the start.
        InstallQueryFileAndSchema(Root());
        c.spoil(*this);
        const CliResult r = RunVerifica(Root());
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        // A changed byte may also make the file unreadable: the start then fails with that reason.
        EXPECT_TRUE(r.out == kCertificateMessage + u'\n' || r.out.startsWith(QStringLiteral("Il file delle query")))
            << r.out.toStdString();
        // No database was created in this root, so a file here would mean the program went on to
        // the database despite the refusal.
        EXPECT_FALSE(QFileInfo::exists(DatabaseFile()));
    }
    // Without the query file the folder is no installation root at all.
    QFile::remove(Etc(QStringLiteral("daz_QueryText.cds")));
    // The certificate is still missing from the last case, yet the complaint must be about the
    // folder, and it is looked for in the error output.
    const CliResult r = RunVerifica(Root());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("non è una cartella di installazione"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(DatabaseFile()));
}

TEST_F(Verifica, ADamagedQueryFileIsReportedByName) {
    RewriteFile(Etc(QStringLiteral("daz_QueryText.cds")), [](QByteArray& b) { b.truncate(b.size() - 10); });
    const CliResult r = RunVerifica(Root());
    EXPECT_EQ(r.exitCode, 1);
    // The start fails with the reason, not with a certificate it never got to.
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Il file delle query"))) << r.out.toStdString();
    // The error output must also carry the full path of the damaged file, which the check on the
    // normal output does not ask for.
    EXPECT_TRUE(r.err.contains(QStringLiteral("Il file delle query")) && r.err.contains(Etc(QStringLiteral("daz_QueryText.cds"))))
        << r.err.toStdString();
}

TEST_F(Verifica, AFreshRootIsRefusedUntilInitCreatesTheDatabaseWhichThenAsksForTheParameters) {
    const CliResult refused = RunVerifica(Root());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.startsWith(QStringLiteral("Il database \"%1\" non esiste").arg(DatabaseFile())))
        << refused.out.toStdString();
    // Checking the parent folder is stricter than checking the file: the refused start may not
    // even prepare the directories.
    EXPECT_FALSE(QFileInfo::exists(Root() + QStringLiteral("/usr")));
    // Fatal on failure, since the rest of the test needs the database that init creates.
    ASSERT_EQ(RunCli({QStringLiteral("init"), QStringLiteral("--home"), Root()}).exitCode, 0);

    const CliResult r = RunVerifica(Root());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QStringLiteral("Impostare i parametri dell'applicazione.\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("programma desktop"))) << r.err.toStdString();
    TEmSQLConnection c;
    c.OpenSQLite(DatabaseFile());
    // Opening the file proves little, as SQLite can create a missing one; Inspect has to recognise
    // the schema in it.
    EXPECT_EQ(DazSchema::Inspect(c), DazSchema::DatabaseKind::Velmora);
}

TEST_F(Verifica, TheDatabaseOfAnotherProgramIsLeftAlone) {
    {
        // SQLite creates a missing file but not its folders. The enclosing block ends the
        // connection before the program runs on the same file.
        QDir().mkpath(Root() + QStringLiteral("/usr/daz"));
        TEmSQLConnection c;
        c.OpenSQLite(DatabaseFile());
        c.Execute(QStringLiteral("CREATE TABLE CLIENTI (ID INTEGER PRIMARY KEY, NOME VARCHAR(40))"));
    }
    const CliResult r = RunVerifica(Root());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("non è un database di Velmora"))) << r.out.toStdString();
    TEmSQLConnection c;
    c.OpenSQLite(DatabaseFile());
    QSqlQuery q(c.Database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'")));
    ASSERT_TRUE(q.next());
    // CLIENTI alone gives 1, because an INTEGER PRIMARY KEY without AUTOINCREMENT adds no internal
    // table; any table created by the program would raise the count.
    EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST_F(Verifica, LeavesADatabaseOfAnotherProgramByteForByteUnchanged) {
    QDir().mkpath(Root() + QStringLiteral("/usr/daz"));
    {
        // A rollback-journal database of some other program: opening it in WAL mode would rewrite it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other-program"));
        db.setDatabaseName(DatabaseFile());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE CLIENTI (ID INTEGER PRIMARY KEY, NOME TEXT)")));
        // Plain driver SQL, as that program writes: the row writer needs the program's own
        // connection, and opening the file with it would switch it to WAL.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO CLIENTI VALUES (1, 'Rossi')")));
        q.finish();
        db.close();
    }
    // Stands outside the block because Qt wants no QSqlDatabase or QSqlQuery object still using a
    // connection when it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("other-program"));
    QFile f(DatabaseFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    // Closed so that the later open succeeds and reads from the start again.
    f.close();

    const CliResult r = RunVerifica(Root());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("non è un database di Velmora: non viene modificato")))
        << r.out.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing bytes catches more than comparing rows: switching to WAL alters the file header
    // even when no row changes.
    EXPECT_EQ(f.readAll(), before);
    EXPECT_FALSE(QFile::exists(DatabaseFile() + QStringLiteral("-wal")));
}
