// velmora-cli file, invio and elimina-file on an installation root of their own: the register as a
// table and as JSON, the sending data and the deletion with their refusals, exit status and what
// the database holds afterwards.
#include "AppFixture.h"

#include "EmSQLQuery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// The register starts with file 1, not sent and holding declarations 10 and 11, and file 2, sent
// and holding 12; declaration 13 is in no file. The expected counts follow from this layout, so a
// change in SetUp has to be carried into the tests. Each test has its own root and reads results
// back through a short-lived connection.
class CliFileTele : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        InstallQueryFileAndSchema(Root());
        CreateRootDatabase(Root(), true);
        Insert("TANA_ANAGRAFE", {{"IANAID", 1}, {"SANACOGNOME", QStringLiteral("Rossi")}, {"SANANOME", QStringLiteral("Anna")}});
        // Without DTFRTINVIO and STFRTPROTOCOLLO this file counts as unsent, which is what lets it
        // be deleted. Its content is stored so that the JSON test can check that the listing
        // leaves it out.
        Insert("TTFRT_TELEMATICO", {{"ITFRTID", 1},
                                    {"STFRTNOMEFILEEXP", QStringLiteral("IS605001")},
                                    {"STFRVERSIONE", QStringLiteral("20080601")},
                                    {"BTFRTFILEEXP", QByteArray("1TESTATA\r\n9CODA\r\n")},
                                    {"DTFRTCREAZIONE", QDate(2016, 5, 5)}});
        Insert("TTFRT_TELEMATICO", {{"ITFRTID", 2},
                                    {"STFRTNOMEFILEEXP", QStringLiteral("IS605002")},
                                    {"STFRVERSIONE", QStringLiteral("20080601")},
                                    {"DTFRTCREAZIONE", QDate(2016, 5, 6)},
                                    {"DTFRTINVIO", QDate(2016, 5, 20)},
                                    {"STFRTPROTOCOLLO", QStringLiteral("P-77")}});
        // These give the Dichiarazioni column its values: 2 for file 1 (10 and 11) and 1 for file
        // 2 (12). Number 13 is free from the start.
        Declaration(10, 1);
        Declaration(11, 1);
        Declaration(12, 2);
        Declaration(13, QVariant());
    }
    QString Root() const { return m_dir.path(); }
    void Insert(const QString& table, std::initializer_list<TEmColumnValue> columns) {
        TEmSQLConnection c;
        c.OpenSQLite(Root() + QStringLiteral("/usr/daz/velmora.sqlite"));
        TEmRowWriter(c).Insert(table, columns);
        c.Close();
    }
    // An empty result gives an invalid QVariant, whose isNull() is true just as for a null value.
    // A null answer alone does not prove that the row exists; the tests use COUNT(*) for that.
    QVariant Scalar(const QString& sql) {
        TEmSQLConnection c;
        c.OpenSQLite(Root() + QStringLiteral("/usr/daz/velmora.sqlite"));
        TEmSQLQuery q(&c);
        q.SetSQL(sql);
        q.Open();
        const QVariant value = q.IsEmpty() ? QVariant() : q.Field(0)->Value();
        q.Close();
        c.Close();
        return value;
    }
    void Declaration(int id, const QVariant& file) {
        Insert("TTFR_DIC", {{"ITFRID", id},
                            {"IANAID", 1},
                            {"ITFR1_2", 1},
                            {"DTFRDAL", QDate(2024, 9, 1)},
                            {"DTFRAL", QDate(2025, 6, 30)},
                            {"LTFRCARTACEO", 0},
                            {"ITFRTID", file}});
    }
    // The list is taken by value, so adding the root does not alter the caller's arguments, which
    // the refusal test reuses in its loop.
    CliResult Run(QStringList args) {
        args << QStringLiteral("--home") << Root();
        return RunCli(args);
    }
    // Both streams, because some refusals are written to standard output and others to standard
    // error.
    static std::string Shown(const CliResult& r) { return (r.out + r.err).toStdString(); }

    QTemporaryDir m_dir;
};

TEST_F(CliFileTele, ListsTheRegisterAsATableAndAsJson) {
    // File 2, later in both date and number, is expected first. Columns are as wide as their
    // widest cell: "Creazione" has 9 characters but a date has 10, hence the three blanks after
    // that title. The missing sending date and protocol of file 1 are left blank.
    const CliResult table = Run({QStringLiteral("file")});
    ASSERT_EQ(table.exitCode, 0) << Shown(table);
    EXPECT_EQ(table.out, QStringLiteral("ID  Creazione   Nome file  Data invio  Protocollo  Versione  Dichiarazioni\n"
                                        " 2  06/05/2016  IS605002   20/05/2016  P-77        20080601              1\n"
                                        " 1  05/05/2016  IS605001                           20080601              2\n"));

    const CliResult json = Run({QStringLiteral("file"), QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << Shown(json);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    const QJsonArray files = document.array();
    ASSERT_EQ(files.size(), 2);
    // The JSON has the same order as the table, so the unsent file 1 is at index 1.
    const QJsonObject unsent = files.at(1).toObject();
    EXPECT_EQ(unsent.value(QStringLiteral("ITFRTID")).toInt(), 1);
    EXPECT_EQ(unsent.value(QStringLiteral("DTFRTCREAZIONE")).toString(), QStringLiteral("2016-05-05"));
    EXPECT_EQ(unsent.value(QStringLiteral("STFRTNOMEFILEEXP")).toString(), QStringLiteral("IS605001"));
    // A key that is absent would give an undefined value, for which isNull() is false. These two
    // checks therefore require the key to be present and to hold null.
    EXPECT_TRUE(unsent.value(QStringLiteral("DTFRTINVIO")).isNull());
    EXPECT_TRUE(unsent.value(QStringLiteral("STFRTPROTOCOLLO")).isNull());
    EXPECT_EQ(unsent.value(QStringLiteral("STFRVERSIONE")).toString(), QStringLiteral("20080601"));
    EXPECT_EQ(unsent.value(QStringLiteral("NDICHIARAZIONI")).toInt(), 2);
    EXPECT_FALSE(unsent.contains(QStringLiteral("BTFRTFILEEXP")));
    EXPECT_EQ(files.at(0).toObject().value(QStringLiteral("DTFRTINVIO")).toString(), QStringLiteral("2016-05-20"));

    // An empty register: the header alone, or an empty array.
    TEmSQLConnection c;
    c.OpenSQLite(Root() + QStringLiteral("/usr/daz/velmora.sqlite"));
    // The declarations are released before the files are deleted, so that none is left pointing to
    // a file that has gone.
    c.Execute(QStringLiteral("UPDATE TTFR_DIC SET ITFRTID = NULL"));
    c.Execute(QStringLiteral("DELETE FROM TTFRT_TELEMATICO"));
    c.Close();
    // With no rows the titles alone set the widths, so "Creazione" is now followed by two blanks
    // instead of three.
    EXPECT_EQ(Run({QStringLiteral("file")}).out,
              QStringLiteral("ID  Creazione  Nome file  Data invio  Protocollo  Versione  Dichiarazioni\n"));
    // The text itself is compared, including the line break inside the empty array; trimmed() only
    // drops what surrounds it.
    EXPECT_EQ(Run({QStringLiteral("file"), QStringLiteral("--json")}).out.trimmed(), QStringLiteral("[\n]"));
}

TEST_F(CliFileTele, RecordsTheSendingDataAndThenRefusesTheDeletion) {
    // The protocol is passed with a blank on each side and is expected without them, both in the
    // message and in the database.
    const CliResult sent = Run({QStringLiteral("invio"), QStringLiteral("1"), QStringLiteral("--data"),
                                QStringLiteral("2016-05-21"), QStringLiteral("--protocollo"), QStringLiteral(" 2016/9 ")});
    ASSERT_EQ(sent.exitCode, 0) << Shown(sent);
    EXPECT_EQ(sent.out, QStringLiteral("File IS605001: inviato il 21/05/2016 con protocollo 2016/9\n"));
    // The message shows the date as 21/05/2016, while the column keeps the ISO form in which it
    // was given.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DTFRTINVIO FROM TTFRT_TELEMATICO WHERE ITFRTID = 1")).toString(),
              QStringLiteral("2016-05-21"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT STFRTPROTOCOLLO FROM TTFRT_TELEMATICO WHERE ITFRTID = 1")).toString(),
              QStringLiteral("2016/9"));

    // This depends on the run above: file 1 can be deleted as SetUp leaves it, and only the
    // sending date just recorded makes the program refuse.
    const CliResult refused = Run({QStringLiteral("elimina-file"), QStringLiteral("1")});
    EXPECT_EQ(refused.exitCode, 2) << Shown(refused);
    EXPECT_EQ(refused.out, QStringLiteral("Il file IS605001 è stato inviato il 21/05/2016 e non può essere eliminato\n"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRT_TELEMATICO")).toInt(), 2);
    // The refusal must not release the declarations either: 10 and 11 are still attached.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE ITFRTID = 1")).toInt(), 2);

    // The data of a sent file can be corrected.
    const CliResult corrected = Run({QStringLiteral("invio"), QStringLiteral("2"), QStringLiteral("--data=2016-05-22"),
                                     QStringLiteral("--protocollo=P-78")});
    // File 2 already had the protocol P-77. This run also covers the --option=value spelling,
    // where the first one passed option and value as separate arguments.
    EXPECT_EQ(corrected.exitCode, 0) << Shown(corrected);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT STFRTPROTOCOLLO FROM TTFRT_TELEMATICO WHERE ITFRTID = 2")).toString(),
              QStringLiteral("P-78"));
}

TEST_F(CliFileTele, DeletesAnUnsentFileAndFreesItsDeclarations) {
    const CliResult done = Run({QStringLiteral("elimina-file"), QStringLiteral("1")});
    ASSERT_EQ(done.exitCode, 0) << Shown(done);
    EXPECT_EQ(done.out, QStringLiteral("File IS605001 eliminato: 2 dichiarazioni di nuovo disponibili per un nuovo file\n"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRT_TELEMATICO WHERE ITFRTID = 1")).toInt(), 0);
    // 10 and 11, just released, plus 13, which was never in a file.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE ITFRTID IS NULL")).toInt(), 3);
    // The release is limited to the deleted file: 12 still belongs to file 2.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT ITFRTID FROM TTFR_DIC WHERE ITFRID = 12")).toInt(), 2);
}

TEST_F(CliFileTele, RefusesWrongValuesBeforeStartingAndAnUnknownFile) {
    struct Case {
        QStringList args;
        const char* reason;
    };
    // Each case has one fault. 2016-02-30 has the right form but is no day of the calendar, two
    // blanks count as an empty protocol, 31 characters are one more than the limit of 30, and 0 is
    // refused as a file number although it is numeric.
    const QList<Case> cases = {
        {{"invio", "1", "--data", "21/05/2016", "--protocollo", "P"}, "Data di invio non valida (AAAA-MM-GG): 21/05/2016"},
        {{"invio", "1", "--data", "2016-02-30", "--protocollo", "P"}, "Data di invio non valida (AAAA-MM-GG): 2016-02-30"},
        {{"invio", "1", "--data", "2016-05-21", "--protocollo", "  "}, "Protocollo di invio vuoto"},
        {{"invio", "1", "--data", "2016-05-21", "--protocollo", QString(31, u'X')},
         "Protocollo di invio troppo lungo: al massimo 30 caratteri"},
        {{"invio", "1", "--protocollo", "P"}, "Opzione mancante: --data"},
        {{"invio", "uno", "--data", "2016-05-21", "--protocollo", "P"}, "Numero di file non valido: uno"},
        {{"elimina-file", "0"}, "Numero di file non valido: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << Shown(r);
        // The reason has to be the whole first line of standard error; the line break in the
        // comparison rules out a longer message, while further lines may follow.
        EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.reason) + u'\n')) << r.err.toStdString();
    }
    // Several of the refused commands named file 1, which exists, so a null date shows that none
    // of them wrote to it.
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT DTFRTINVIO FROM TTFRT_TELEMATICO WHERE ITFRTID = 1")).isNull());

    // 9 is a valid number that is not in the register. The answer now comes on standard output,
    // unlike the argument errors above.
    for (const QString& command : {QStringLiteral("elimina-file"), QStringLiteral("invio")}) {
        QStringList args = {command, QStringLiteral("9")};
        // invio needs both options to be valid here; without them it would stop at the missing
        // option and never look for the file.
        if (command == QLatin1String("invio"))
            args << QStringLiteral("--data=2016-05-21") << QStringLiteral("--protocollo=P");
        const CliResult missing = Run(args);
        EXPECT_EQ(missing.exitCode, 2) << Shown(missing);
        EXPECT_EQ(missing.out, QStringLiteral("File telematico 9 non trovato\n"));
    }
}

TEST_F(CliFileTele, AStartThatFailsIsAFailureOfTheRunAndTouchesNothing) {
    // Another file that goes with the query file is removed here; without it the start must fail.
    QFile::remove(Root() + QStringLiteral("/etc/daz/daz_QueryText.cds"));
    const CliResult r = Run({QStringLiteral("elimina-file"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 1) << Shown(r);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRT_TELEMATICO")).toInt(), 2);
    // The listing, which only reads, fails with the same status.
    EXPECT_EQ(Run({QStringLiteral("file")}).exitCode, 1);
}

}  // namespace
