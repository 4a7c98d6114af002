// The settings file DazPar.ini: defaults, round trips, files that cannot be read or written, and
// the database settings that must never hold a password.
#include "DazCParametri.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "Krypto.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// A file that cannot be opened gives an empty text, the same as an empty file, so the result alone
// does not tell the two apart.
QString ReadText(const QString& fileName) {
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Replaces the whole content. QFile creates no folders, so the one that holds the file must exist.
// A failed ASSERT leaves only this helper, which is why it returns void, and the calling test
// carries on.
void WriteText(const QString& fileName, const QString& text) {
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

}  // namespace

// The user folder is checked after the object is built, after one read and after all the reads, so
// a getter that creates something is noticed. The first setter then has to create both the folder
// and the file.
TEST(Settings, DefaultsWithoutFileAndNothingCreatedUntilAWrite) {
    TempRoot root;
    TDazParametri settings;
    EXPECT_FALSE(QFileInfo::exists(TDazUtil::UsrPath()));

    EXPECT_EQ(settings.AcomGridOrder(), QStringLiteral("CODICE"));
    // Reading creates nothing: a start on a wrong root must leave it as it was.
    EXPECT_FALSE(QFileInfo::exists(TDazUtil::UsrPath()));
    EXPECT_EQ(settings.FileName(), TDazUtil::UsrPath() + QStringLiteral("DazPar.ini"));
    EXPECT_EQ(settings.LiqCorrente(2024), TDazLiqCorrente{});
    EXPECT_TRUE(settings.QuerySourcePath().isEmpty());
    EXPECT_TRUE(settings.ChartOfAccountsTool().isEmpty());
    EXPECT_TRUE(settings.ChartOfAccountsToolPath().isEmpty());
    EXPECT_EQ(settings.CertificateKey(), KryptoDefaultKey());
    EXPECT_EQ(settings.DatabaseDriver(), TEmDriverKind::SQLite);
    const TEmConnectionParams params = settings.ConnectionParams();
    EXPECT_EQ(params.driver, TEmDriverKind::SQLite);
    EXPECT_EQ(params.database, TDazUtil::UsrPath() + QStringLiteral("velmora.sqlite"));
    EXPECT_EQ(params.busyTimeoutMs, 10000);
    EXPECT_FALSE(QFileInfo::exists(TDazUtil::UsrPath()));

    settings.SetAcomGridOrder(QStringLiteral("NOME"));
    EXPECT_TRUE(QFileInfo(settings.FileName()).isFile());
}

TEST(Settings, TheDatabaseFileStaysInTheUserFolderUnlessAbsoluteAndIsAlwaysAFileName) {
    TempRoot root;
    TDazParametri settings;
    const QString usr = TDazUtil::UsrPath();
    struct Case {
        QString written;
        QString file;     // the absolute file; empty: refused
        const char* why;  // a part of the refusal
    };
    // Surrounding blanks are dropped and `..` is resolved before the place is judged:
    // `archivio/../scuola.sqlite` stays inside, while `archivio/../../../x.sqlite` climbs two
    // levels out. Absolute paths are free to point anywhere. SQLite would take `:memory:` as a
    // database in memory, which is gone once closed. Control characters are refused above ASCII
    // too, as 0x9b shows.
    const Case cases[] = {
        {QString(), usr + QStringLiteral("velmora.sqlite"), nullptr},
        {QStringLiteral("scuola.sqlite"), usr + QStringLiteral("scuola.sqlite"), nullptr},
        {QStringLiteral("  archivio/2025.sqlite "), usr + QStringLiteral("archivio/2025.sqlite"), nullptr},
        {QStringLiteral("archivio/../scuola.sqlite"), usr + QStringLiteral("scuola.sqlite"), nullptr},
        {QStringLiteral("/srv/velmora/scuola.sqlite"), QStringLiteral("/srv/velmora/scuola.sqlite"), nullptr},
        {QStringLiteral("/srv/velmora/../dati/scuola.sqlite"), QStringLiteral("/srv/dati/scuola.sqlite"), nullptr},
        {QStringLiteral("../velmora.sqlite"), QString(), "esce dalla cartella"},
        {QStringLiteral("archivio/../../../x.sqlite"), QString(), "esce dalla cartella"},
        {QStringLiteral(".."), QString(), "esce dalla cartella"},
        {QStringLiteral("."), QString(), "esce dalla cartella"},
        {QStringLiteral(":memory:"), QString(), "non è il nome di un file"},
        {QStringLiteral(":temp:"), QString(), "non è il nome di un file"},
        {QStringLiteral("scuola\x01.sqlite"), QString(), "carattere di controllo"},
        {QStringLiteral("scuola") + QChar(0x9b) + QStringLiteral(".sqlite"), QString(), "carattere di controllo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        // The setter takes any text; the refusal comes when the connection parameters are asked
        // for. A name typed into the file by hand meets the same check.
        settings.SetSQLiteFile(c.written);
        if (c.why == nullptr) {
            EXPECT_EQ(settings.SQLiteFile(), c.file);
            EXPECT_EQ(settings.ConnectionParams().database, c.file);
            continue;
        }
        // Reaching ADD_FAILURE means that no exception came. Catching the error here lets the loop
        // go on to the remaining names.
        try {
            settings.ConnectionParams();
            ADD_FAILURE() << "accettato";
        } catch (const EEmError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.why))) << e.Message().toStdString();
            // The message must quote the section and the key, so that the user knows which entry
            // to correct.
            EXPECT_TRUE(e.Message().contains(QStringLiteral("[DATABASE] FILE"))) << e.Message().toStdString();
        }
    }
    // A NUL the file holds is refused as well, never cut short before SQLite sees the name.
    WriteText(settings.FileName(), QStringLiteral("[DATABASE]\nFILE=\"scuola\\0.sqlite\"\n"));
    // The object has already been used, yet it must see the file as just rewritten, so earlier
    // values may not be kept in its place.
    EXPECT_THROW(settings.ConnectionParams(), EEmError);
}

// The first object is destroyed before the second one reads, so the values can only have come
// through the file.
TEST(Settings, ValuesSurviveANewObjectAndUseTheDocumentedKeys) {
    TempRoot root;
    {
        TDazParametri settings;
        settings.SetAcomGridOrder(QStringLiteral("COGNOME"));
        // The three numbers are ID, MESE and GRUPPO. The year is part of the section name, which
        // is why 2023 below still gives the defaults.
        settings.SetLiqCorrente(2024, {12, 3, 2});
        settings.SetQuerySourcePath(QStringLiteral("/sviluppo/etc/daz/daz_QueryText.xml"));
        settings.SetChartOfAccountsTool(QStringLiteral("bin/aggPdC2019"));
        settings.SetCertificateKey(QStringLiteral("AbCdEfGhIj"));
        settings.SetDatabaseDriver(TEmDriverKind::PostgreSQL);
        settings.SetPostgresConnInfo(QStringLiteral("host=/run/pg port=5433 dbname=scuola user=segreteria"));
    }
    TDazParametri settings;
    EXPECT_EQ(settings.AcomGridOrder(), QStringLiteral("COGNOME"));
    EXPECT_EQ(settings.LiqCorrente(2024), (TDazLiqCorrente{12, 3, 2}));
    EXPECT_EQ(settings.LiqCorrente(2023), TDazLiqCorrente{});
    EXPECT_EQ(settings.QuerySourcePath(), QStringLiteral("/sviluppo/etc/daz/daz_QueryText.xml"));
    // A relative tool path is completed from the root folder, unlike a relative database file,
    // which is completed from the user folder.
    EXPECT_EQ(settings.ChartOfAccountsToolPath(), TDazUtil::RootPath() + QStringLiteral("bin/aggPdC2019"));
    EXPECT_EQ(settings.CertificateKey(), QStringLiteral("AbCdEfGhIj"));
    const TEmConnectionParams params = settings.ConnectionParams();
    EXPECT_EQ(params.driver, TEmDriverKind::PostgreSQL);
    EXPECT_EQ(params.host, QStringLiteral("/run/pg"));
    EXPECT_EQ(params.port, 5433);
    EXPECT_EQ(params.database, QStringLiteral("scuola"));
    EXPECT_EQ(params.userName, QStringLiteral("segreteria"));

    const QString text = ReadText(settings.FileName());
    // Checks the raw text as well: a renamed section or key would still survive a round trip, but
    // files already written by hand would no longer be understood.
    for (const char* expected : {"[ACOMGRID]", "ORD=COGNOME", "[LIQ_CORRENTE2024]", "MESE=3", "GRUPPO=2",
                                 "[DATABASE]", "DRIVER=POSTGRESQL", "[CERTIFICATO]", "[SVILUPPO]", "[STRUMENTI]"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << "\n" << text.toStdString();
}

TEST(Settings, ValuesWrittenByHandAreRead) {
    TempRoot root;
    WriteText(root.FilePath(QStringLiteral("usr/daz/DazPar.ini")),
              QStringLiteral("[ACOMGRID]\nORD=MATRICOLA\n[DATABASE]\nFILE=dati/scuola.sqlite\n"
                             "[CERTIFICATO]\nCHIAVE=corta\n[LIQ_CORRENTE2025]\nID=x\nMESE=4\n"));
    TDazParametri settings;
    EXPECT_EQ(settings.AcomGridOrder(), QStringLiteral("MATRICOLA"));
    // A relative database file lives in the user folder.
    EXPECT_EQ(settings.SQLiteFile(), TDazUtil::UsrPath() + QStringLiteral("dati/scuola.sqlite"));
    // A key of the wrong length cannot certify anything: the default one is used.
    EXPECT_EQ(settings.CertificateKey(), KryptoDefaultKey());
    // Each field falls back on its own: `x` is not a number and gives 0, GRUPPO is absent and
    // gives 0, while MESE keeps its 4.
    EXPECT_EQ(settings.LiqCorrente(2025), (TDazLiqCorrente{0, 4, 0}));
}

TEST(Settings, AFileThatCannotBeReadGivesDefaultsAndWritesAreIgnored) {
    TempRoot root;
    // A folder in place of the file: neither readable nor writable as a file.
    ASSERT_TRUE(QDir().mkpath(root.FilePath(QStringLiteral("usr/daz/DazPar.ini"))));
    TDazParametri settings;
    EXPECT_EQ(settings.AcomGridOrder(), QStringLiteral("CODICE"));
    // The write is dropped without an exception, and the next read gives the default again, so the
    // object does not hold the value in memory either.
    EXPECT_NO_THROW(settings.SetAcomGridOrder(QStringLiteral("COGNOME")));
    EXPECT_EQ(settings.AcomGridOrder(), QStringLiteral("CODICE"));
    EXPECT_EQ(settings.DatabaseDriver(), TEmDriverKind::SQLite);
}

TEST(Settings, APasswordIsNeverStored) {
    TempRoot root;
    TDazParametri settings;
    // A valid value is stored first, so the checks after the refusal can show that the old entry
    // is still there and not merely that the new one is missing.
    settings.SetPostgresConnInfo(QStringLiteral("service=scuola"));
    const QString error =
        ErrorOf([&] { settings.SetPostgresConnInfo(QStringLiteral("host=db dbname=scuola password=segreta")); });
    EXPECT_TRUE(error.contains(QStringLiteral("file delle password"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("file dei servizi"))) << error.toStdString();
    EXPECT_EQ(settings.PostgresConnInfo(), QStringLiteral("service=scuola"));
    EXPECT_FALSE(ReadText(settings.FileName()).contains(QStringLiteral("segreta")));
}

TEST(Settings, DatabaseSettingsWrittenByHandAreChecked) {
    TempRoot root;
    const QString ini = root.FilePath(QStringLiteral("usr/daz/DazPar.ini"));
    struct Case {
        const char* text;
        const char* messagePart;
    };
    const Case cases[] = {
        {"[DATABASE]\nDRIVER=MYSQL\n", "Tipo di database non valido"},
        {"[DATABASE]\nDRIVER=POSTGRESQL\nCONNESSIONE=\"host=db password=x\"\n", "file delle password"},
        {"[DATABASE]\nDRIVER=POSTGRESQL\nCONNESSIONE=\"host=db dbname\"\n", "Parametri di connessione non validi"},
    };
    for (const Case& c : cases) {
        WriteText(ini, QString::fromUtf8(c.text));
        // A new object reads each rewritten file from an explicit path. An unknown driver is an
        // error here, whereas a file that cannot be read quietly gives SQLite. In the last case
        // `dbname` has no value, so the text cannot be split into parameters.
        const QString error = ErrorOf([&] { TDazParametri(ini).ConnectionParams(); });
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.messagePart))) << c.text << ": " << error.toStdString();
    }
}

TEST(Settings, CertificateKeyIsAppliedToKrypto) {
    TempRoot root;
    TDazParametri settings;
    // The setter refuses a key of five characters with an error, while a short key found in the
    // file is quietly replaced by the default one.
    EXPECT_THROW(settings.SetCertificateKey(QStringLiteral("breve")), EEmError);
    settings.SetCertificateKey(QStringLiteral("0123456789"));
    settings.ApplyCertificateKey();
    EXPECT_EQ(KryptoKey(), QStringLiteral("0123456789"));
    // The key is global to the process, so the default is put back for the tests that run
    // afterwards. The check above is an EXPECT, so this line is reached even when it fails.
    SetKryptoKey(KryptoDefaultKey());
}
