// The named query store: lookups, version test, certificates, FAQ row, the real query file.
#include "PesUUtilUi.h"
#include "CoreFixture.h"
#include "EmExceptions.h"
#include "EmQueryCollection.h"
#include "EmSQLQuery.h"
#include "EmScriptedUserPort.h"
#include "PesCQueryText.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One record of the store; query, tipo and indice together form its key. The columns have other
// uses in special rows: a VER_ row keeps the minimum version in tipo, and a FAQ_ row keeps an
// address in sql and the caption in commento.
struct Row {
    const char* query;
    const char* tipo;
    int indice;
    const char* sql;
    const char* commento;
};

// A store holding the given rows, as a freshly loaded query file would.
void Fill(TPesQueryText& store, std::initializer_list<Row> rows) {
    // Filling replaces the previous rows, so a test can call Fill again on the same store.
    store.EmptyDataSet();
    for (const Row& r : rows)
        store.AppendRecord({QString::fromUtf8(r.query), QString::fromUtf8(r.tipo),
                            QVariant::fromValue<qint64>(r.indice), QString::fromUtf8(r.sql),
                            QString::fromUtf8(r.commento)});
    // Makes the appended rows part of the base data; otherwise they would stay in the change log
    // as pending inserts, unlike rows read from a file.
    store.MergeChangeLog();
}

// The statement texts are stored values the lookups hand back; none of them runs.
const std::initializer_list<Row> kLookupRows = {
    {"QRY_TTFR_DIC", "SELECT", 0, "SELECT * FROM TTFR_DIC WHERE ITFRID = :ITFRID", ""},
    {"QRY_TTFR_DIC", "EXECUTE", 0, "DELETE FROM TTFR_DIC WHERE ITFRID = :ITFRID", ""},
    {"QRY_TTFR_DIC", "INSERT", 0, "INSERT INTO A VALUES (:X)", ""},
    {"QRY_TTFR_DIC", "INSERT", 1, "INSERT INTO B VALUES (:X)", ""},
    {"QRY_TTFR_DIC", "INSERT", 3, "INSERT INTO D VALUES (:X)", ""},
    {"QRY_TTFR_DIC", "UPDATE", 0, "UPDATE A SET X = :X WHERE X = :OLD_X", ""},
    {"QRY_TTFR_DIC", "RICERCA", 0, "SELECT ITFRID, STFRCOGNOME FROM TTFR_DIC", ""},
    {"QRY_VUOTA", "EXECUTE", 0, "", ""},
    {"VER_VELMORA", "18.0.2.9", 0, "", ""},
    {"FAQ_VELMORA", "", 0, "https://example.org/faq", "Domande frequenti"},
};

TEST(QueryStoreVersion, ComparesThreeComponentsAndNeedsAllSix) {
    struct Case {
        const char* current;
        const char* minimum;
        bool allowed;
    } cases[] = {
        {"18.0.2.0", "18.0.2.9", true},   // the fourth component is never compared
        {"18.0.2.0", "18.0.10", false},   // numeric, not textual
        {"18.0.2.0", "18.1", false},      // the minimum lacks its third component
        {"18.0.2.0", "18.0.2.0", true},   // identical texts
        {"18.0.10.0", "18.0.9", true},
        {"19.0.0.0", "18.5.5", true},
        {"18.0.2", "18.0.2.0", true},     // different texts, equal components
        {"18.0", "18.0", true},           // identical texts pass before any conversion
        {"18.0", "17.0.0", false},        // the current lacks its third component
        {"18.a.2.0", "18.0.2.0", false},
        {"", "1.0.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPesQueryText::VersionAtLeast(QString::fromLatin1(c.current), QString::fromLatin1(c.minimum)),
                  c.allowed)
            << c.current << " vs " << c.minimum;
}

// Gives each test a fresh store. Its rows have deliberate gaps: INSERT has the indexes 0, 1 and 3
// but no 2, no row has the type DELETE, and QRY_VUOTA exists with an empty statement.
class QueryStoreLookup : public ::testing::Test {
protected:
    void SetUp() override { Fill(store, kLookupRows); }
    TPesQueryText store;
};

TEST_F(QueryStoreLookup, LoadQueryUpperCasesTheNameAndDefaultsToExecute) {
    TEmSQLQuery query;
    // Without further arguments index 0 and type EXECUTE apply, which for this name is the DELETE
    // statement and not the SELECT. The upper-cased name is also what LastOperation remembers.
    store.LoadQuery(QStringLiteral("qry_ttfr_dic"), query);
    EXPECT_EQ(query.SQL(), QStringLiteral("DELETE FROM TTFR_DIC WHERE ITFRID = :ITFRID"));
    EXPECT_EQ(query.Params().Names(), QStringList{QStringLiteral("ITFRID")});
    EXPECT_EQ(store.LastOperation(), QStringLiteral("QRY_TTFR_DIC"));

    // An empty type counts as no type and falls back to EXECUTE too.
    store.LoadQuery(QStringLiteral("QRY_TTFR_DIC"), query, 0, QString());
    EXPECT_TRUE(query.SQL().startsWith(QLatin1String("DELETE")));
    store.LoadQuery(QStringLiteral("QRY_TTFR_DIC"), query, 0, QStringLiteral("SELECT"));
    EXPECT_TRUE(query.SQL().startsWith(QLatin1String("SELECT")));
}

TEST_F(QueryStoreLookup, MissingOrEmptyStatementsAreAssertionsAndLeaveTheQueryEmpty) {
    struct Case {
        std::function<void()> call;
        QString message;
        // Tells whether the failed call had the query as its target; QueryText and LoadCollection
        // never touch it.
        bool emptiesQuery;
    };
    TEmSQLQuery query;
    TEmQueryCollection collection;
    // Three ways to fail: a name in the wrong case, a row whose statement is empty, and a key or
    // index with no row. The message repeats the name as it was passed, and QueryText writes a
    // blank before the colon where the others do not.
    const Case cases[] = {
        {[&] { store.LoadCommand(QStringLiteral("qry_ttfr_dic"), query, QStringLiteral("SELECT")); },
         QStringLiteral("Query: qry_ttfr_dic"), true},  // only LoadQuery upper-cases
        {[&] { store.QueryText(QStringLiteral("qry_ttfr_dic"), QStringLiteral("RICERCA")); },
         QStringLiteral("Query : qry_ttfr_dic"), false},
        {[&] { store.LoadQuery(QStringLiteral("QRY_VUOTA"), query); }, QStringLiteral("Query: QRY_VUOTA"), true},
        {[&] { store.LoadQuery(QStringLiteral("QRY_TTFR_DIC"), query, 1); }, QStringLiteral("Query: QRY_TTFR_DIC"), true},
        {[&] { store.LoadCollection(QStringLiteral("QRY_NESSUNA"), collection); },
         QStringLiteral("Query: QRY_NESSUNA"), false},
    };
    for (const Case& c : cases) {
        // Gives the query a statement and a parameter before each call, so that finding it empty
        // afterwards proves the failed load cleared it. A stale statement must not stay ready to
        // run.
        query.SetSQL(QStringLiteral("SELECT :A"));
        try {
            c.call();
            // Reached when the call returns normally. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "no error for " << c.message.toStdString();
        } catch (const EEmAssertion& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.Unit(), QStringLiteral("pesCQueryText"));
            // These assertions report a fault in the program's lookups, not in the database, so no
            // last operation is added to them.
            EXPECT_TRUE(store.LastOperationSuffix(e).isEmpty());
        }
        if (c.emptiesQuery) {
            EXPECT_TRUE(query.SQL().isEmpty()) << c.message.toStdString();
            EXPECT_EQ(query.Params().Count(), 0) << c.message.toStdString();
        }
    }
    EXPECT_TRUE(collection.CommandText().isEmpty());
}

TEST_F(QueryStoreLookup, StatementListsStopAtTheFirstMissingIndex) {
    TEmQueryCollection collection;
    store.LoadCollection(QStringLiteral("QRY_TTFR_DIC"), collection);
    EXPECT_EQ(collection.CommandText(), QStringLiteral("SELECT * FROM TTFR_DIC WHERE ITFRID = :ITFRID"));
    // Reading goes 0, 1 and ends at the missing 2, so the statement with index 3 is never taken. A
    // new statement must therefore continue the numbering without a gap.
    EXPECT_EQ(collection.InsertSQL(),
              (QStringList{QStringLiteral("INSERT INTO A VALUES (:X)"), QStringLiteral("INSERT INTO B VALUES (:X)")}));
    EXPECT_EQ(collection.UpdateSQL().size(), 1);
    // The DELETE statement of this name is stored with type EXECUTE, and the type decides, not the
    // wording of the SQL.
    EXPECT_TRUE(collection.DeleteSQL().isEmpty());
    // The parameters of the dataset come from the SELECT statement, ready to be set before it is
    // opened.
    EXPECT_EQ(collection.GetSqlDataSet()->Params().Names(), QStringList{QStringLiteral("ITFRID")});
}

TEST_F(QueryStoreLookup, LastOperationSuffixOnlyForDatabaseErrors) {
    EXPECT_TRUE(store.LastOperationSuffix(EEmError(QStringLiteral("x"))).isEmpty());  // nothing handed out yet
    // Handing out a text is enough to record the operation; the statement does not have to run.
    EXPECT_EQ(store.QueryText(QStringLiteral("QRY_TTFR_DIC"), QStringLiteral("RICERCA")),
              QStringLiteral("SELECT ITFRID, STFRCOGNOME FROM TTFR_DIC"));
    EXPECT_EQ(store.LastOperationSuffix(EEmError(QStringLiteral("x"))),
              QStringLiteral("\r\nUltima operazione DB: QRY_TTFR_DIC"));
    // A plain standard exception is treated like an EEmError and gets the suffix, whereas the
    // warning below gets none although an operation is known by then.
    EXPECT_EQ(store.LastOperationSuffix(std::runtime_error("driver")),
              QStringLiteral("\r\nUltima operazione DB: QRY_TTFR_DIC"));
    EXPECT_TRUE(store.LastOperationSuffix(EEmWarning(QStringLiteral("x"))).isEmpty());
}

TEST_F(QueryStoreLookup, FormatCommandFillsPlaceholdersThenRebuildsParameters) {
    TEmSQLQuery query;
    // The text goes through a formatter, so a literal percent sign has to be doubled: 'A%%' comes
    // out as 'A%'. An undoubled one would be taken for a placeholder.
    query.SetSQL(QStringLiteral("SELECT * FROM T %s AND X LIKE 'A%%'"));
    // The inserted condition brings its own parameter :Y, so the parameter list has to be rebuilt
    // after the text is filled; built earlier it would lack Y.
    TPesQueryText::FormatCommand(query, {QStringLiteral("WHERE ID = %1 AND Y = :Y").arg(7)});
    EXPECT_EQ(query.SQL(), QStringLiteral("SELECT * FROM T WHERE ID = 7 AND Y = :Y AND X LIKE 'A%'"));
    EXPECT_EQ(query.Params().Names(), QStringList{QStringLiteral("Y")});

    EXPECT_EQ(EmFormat(QStringLiteral("WHERE TFR.ITFR1_2=%d"), {2}), QStringLiteral("WHERE TFR.ITFR1_2=2"));
    // A text for %d, too few arguments and an unknown placeholder all raise an error instead of
    // producing a damaged statement.
    EXPECT_THROW(EmFormat(QStringLiteral("%d"), {QStringLiteral("uno")}), EEmError);
    EXPECT_THROW(EmFormat(QStringLiteral("%s %s"), {QStringLiteral("a")}), EEmError);
    EXPECT_THROW(EmFormat(QStringLiteral("%x"), {1}), EEmError);
}

TEST_F(QueryStoreLookup, FaqActionFollowsItsRow) {
    // The row is looked up as FAQ_ followed by this program name, so the name must be set before
    // the action is prepared.
    store.SetProgramFileName(QStringLiteral("VELMORA"));
    QAction action(QStringLiteral("FAQ"));
    TPesUiUtil::SetupFaqAction(store, action);
    EXPECT_TRUE(action.isVisible());
    EXPECT_EQ(action.data().toString(), QStringLiteral("https://example.org/faq"));
    EXPECT_EQ(action.text(), QStringLiteral("Domande frequenti"));
    EXPECT_EQ(action.toolTip(), QStringLiteral("Domande frequenti"));

    // The row still exists and has a caption, but no address; that alone must hide the action.
    Fill(store, {{"FAQ_VELMORA", "", 0, "", "Domande frequenti"}});
    // A new action is visible by default, so the hidden state below can only come from the call.
    QAction hidden(QStringLiteral("FAQ"));
    TPesUiUtil::SetupFaqAction(store, hidden);
    EXPECT_FALSE(hidden.isVisible());
}

// --- Certificates and the start-up check -------------------------------------------------------

class QueryStoreCertificate : public ::testing::Test {
protected:
    // Writes a small valid source file and the empty target beside it. One test calls it again in
    // a loop to return to this state, so it has to work over files that already exist.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The three files share directory and base name. ConvertSource is given the XML path alone
        // and writes the binary file and its certificate next to it.
        xml = dir.filePath(QStringLiteral("daz_QueryText.xml"));
        cds = dir.filePath(QStringLiteral("daz_QueryText.cds"));
        unxc = dir.filePath(QStringLiteral("daz_QueryText.unxc"));
        TPesQueryText source;
        Fill(source, {{"VER_VELMORA", "1.0.0.0", 0, "", "minimo"},
                      {"QRY_MES", "EXECUTE", 0, "SELECT SMESLDESC FROM TMES_MESI WHERE IMESID = :IMESID", "àè"}});
        source.SaveToFile(xml, TEmPacketFormat::Xml);
        // The binary file must exist before the conversion, because ConvertSource does not create
        // it.
        Touch(cds);
    }

    // Opening for writing also truncates, so an existing file becomes empty again.
    static void Touch(const QString& name) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // A store as the connection module prepares it, checked as the start-up does.
    bool StartUp(const QString& version = QStringLiteral("1.0.0.0")) {
        // A new store on each call, so that neither rows nor a certificate result from an earlier
        // start can influence this one.
        TPesQueryText store;
        store.SetProgramFileName(QStringLiteral("VELMORA"));
        store.SetProgramVersion(version);
        store.SetCertificateRequired(true);
        loadError.clear();
        try {
            // A missing file is simply not loaded and leaves loadError empty; the refusal then has
            // to come from CheckVersion.
            if (QFile::exists(cds))
                store.LoadCertified(cds);
        } catch (const EEmError& e) {
            loadError = e.Message();  // reported by the start-up, which then fails the certificate test
        }
        // The scope covers the version check alone, so the messages counted by the tests come from
        // there and not from loading.
        TEmUserPortScope scope(port);
        return store.CheckVersion(QStringLiteral("Corvalde"));
    }

    // A file that cannot be opened reads as empty, and the size checks of the callers then fail.
    static QByteArray Read(const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Write(const QString& name, const QByteArray& bytes) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    QString xml, cds, unxc;
    QString loadError;
    TEmScriptedUserPort port;
    const QString certificateMessage =
        QStringLiteral("Certificato query non trovato od errato. Aggiornare il programma \"Corvalde\"");
};

TEST_F(QueryStoreCertificate, ConvertedFilePassesAndItsRowsSurvive) {
    TPesQueryText converter;
    converter.ConvertSource(xml);
    const QByteArray certificate = Read(unxc);
    // 32 capital letters and the line break of two bytes make 34.
    ASSERT_EQ(certificate.size(), 34);
    EXPECT_TRUE(certificate.endsWith("\r\n"));
    for (char c : certificate.left(32))
        EXPECT_TRUE(c >= 'A' && c <= 'Z');

    EXPECT_TRUE(StartUp());
    EXPECT_TRUE(port.Messages().isEmpty());

    // Loads the converted file and not the XML source, so finding the statement proves that the
    // rows survived the change of format.
    TPesQueryText store;
    store.LoadCertified(cds);
    TEmSQLQuery query;
    store.LoadQuery(QStringLiteral("QRY_MES"), query);
    EXPECT_EQ(query.SQL(), QStringLiteral("SELECT SMESLDESC FROM TMES_MESI WHERE IMESID = :IMESID"));
}

TEST_F(QueryStoreCertificate, TamperedMissingOrUnterminatedCertificatesRefuseTheStart) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"one byte of the query file changed",
         [&] {
             QByteArray bytes = Read(cds);
             // Flips the lowest bit of the middle byte, so the length stays the same and only the
             // content can give the change away.
             bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
             Write(cds, bytes);
         }},
        {"certificate without its final line break", [&] { Write(unxc, Read(unxc).left(32)); }},
        {"certificate file missing", [&] { QFile::remove(unxc); }},
        {"query file missing", [&] { QFile::remove(cds); }},
    };
    for (const Case& c : cases) {
        // Undoes the previous case, which may have removed or damaged a file; the conversion after
        // it produces a matching pair for the next spoil step to break.
        SetUp();
        TPesQueryText().ConvertSource(xml);
        c.spoil();
        // The port belongs to the fixture and collects messages across the loop, so it is emptied
        // to make the count of one apply to this case.
        port.Clear();
        EXPECT_FALSE(StartUp()) << c.what;
        // A damaged binary file is already refused when it is read, naming the file.
        EXPECT_TRUE(loadError.isEmpty() || loadError.contains(cds)) << c.what << ": " << loadError.toStdString();
        ASSERT_EQ(port.Messages().size(), 1) << c.what;
        EXPECT_EQ(port.LastMessage().text, certificateMessage) << c.what;
        EXPECT_EQ(port.LastMessage().flags, 16) << c.what;
    }
}

TEST_F(QueryStoreCertificate, ProgramOlderThanTheFileOrWithoutItsRowIsRefused) {
    TPesQueryText().ConvertSource(xml);
    EXPECT_FALSE(StartUp(QStringLiteral("0.9.0.0")));
    EXPECT_EQ(port.LastMessage().text,
              QStringLiteral("AGGIORNARE IL PROGRAMMA \"Velmora\".\r\nVersione minima richiesta: 1.0.0.0."));

    // A source without a VER_ row, converted again so that its certificate is valid. No minimum
    // can be read, the start is refused, and the message ends with an empty version.
    TPesQueryText source;
    Fill(source, {{"QRY_MES", "EXECUTE", 0, "SELECT 1", ""}});
    source.SaveToFile(xml, TEmPacketFormat::Xml);
    TPesQueryText().ConvertSource(xml);
    port.Clear();
    EXPECT_FALSE(StartUp());
    EXPECT_EQ(port.LastMessage().text,
              QStringLiteral("AGGIORNARE IL PROGRAMMA \"Velmora\".\r\nVersione minima richiesta: ."));
}

TEST_F(QueryStoreCertificate, ConvertSourceWritesOnlyOverAnExistingWritableFile) {
    // With no target file the conversion must create neither the binary file nor a certificate.
    QFile::remove(cds);
    TPesQueryText().ConvertSource(xml);
    EXPECT_FALSE(QFile::exists(cds));
    EXPECT_FALSE(QFile::exists(unxc));

    Touch(cds);
    // The file now exists but cannot be written: it must stay at size 0, and no certificate may
    // appear for content that was never saved.
    QFile(cds).setPermissions(QFileDevice::ReadOwner);
    TPesQueryText().ConvertSource(xml);
    EXPECT_EQ(QFileInfo(cds).size(), 0);
    EXPECT_FALSE(QFile::exists(unxc));
}

TEST_F(QueryStoreCertificate, WithoutTheCertificateRequiredEveryFilePasses) {
    // SetCertificateRequired is not called and nothing has been converted, so no certificate
    // exists. The XML source is loaded directly and the version comparison alone decides.
    TPesQueryText store;
    store.SetProgramFileName(QStringLiteral("VELMORA"));
    store.SetProgramVersion(QStringLiteral("1.0.0.0"));
    store.LoadCertified(xml);
    TEmUserPortScope scope(port);
    EXPECT_TRUE(store.CheckVersion(QString()));
}

// --- The real query file ------------------------------------------------------------------------

TEST(QueryFile, EveryProgramHasItsVersionRowAndKeysAreUnique) {
    TPesQueryText store;
    store.LoadCertified(VelmoraTest::SourcePath(QStringLiteral("data/etc/daz/daz_QueryText.xml")));
    for (const char* program : {"VELMORA", "VELMORA-CLI", "VELMORA.EXE", "VELMORA-CLI.EXE"}) {
        // Locate leaves the cursor on the row it finds, and the version check below reads the
        // minimum from that row's Tipo.
        EXPECT_TRUE(store.Locate(QStringLiteral("Query"), QStringLiteral("VER_") + QString::fromLatin1(program)))
            << program;
        EXPECT_TRUE(TPesQueryText::VersionAtLeast(QStringLiteral(VELMORA_VERSION),
                                                  store.FieldByName(QStringLiteral("Tipo"))->AsString()))
            << program;
    }
    // The lookups go by these three columns, so a second row with the same values would make the
    // statement found ambiguous.
    QSet<QString> keys;
    // Starts from First because the searches above left the cursor somewhere in the middle.
    for (store.First(); !store.Eof(); store.Next()) {
        // The separator keeps different keys apart that would otherwise join to the same text,
        // such as AB with C and A with BC.
        const QString key = store.FieldByName(QStringLiteral("Query"))->AsString() + u'|' +
                            store.FieldByName(QStringLiteral("Tipo"))->AsString() + u'|' +
                            store.FieldByName(QStringLiteral("Indice"))->AsString();
        EXPECT_FALSE(keys.contains(key)) << "duplicate " << key.toStdString();
        keys.insert(key);
    }
}

}  // namespace
