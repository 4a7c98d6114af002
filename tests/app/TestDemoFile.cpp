// The telematic file end to end: the batch program builds the demo school, imports its services
// ending by August 2025 and puts the declarations into a file; every line must be as wide as its
// record's layout, the register and the links must follow, and the decoded log must be written.
#include "AppFixture.h"

#include "EmSQLQuery.h"
#include "VorUTracciato.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Builds a fresh installation in a temporary directory for each test, fills it by running the
// batch program, and then judges the program from outside. Each step is a separate run sharing
// state only through the files under that root and the SQLite database in it. The order matters:
// the demo needs the schema, the import needs the demo's services, and the file needs the imported
// declarations.
class DemoFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        InstallQueryFileAndSchema(Root());
        for (const char* name : {"TfrDic.xml", "Velmora_2016.xml"}) {
            // The same relative path is used for source and target, and the folder is made first
            // because QFile::copy neither creates directories nor replaces an existing file.
            const QString target = Root() + QStringLiteral("/etc/daz/Velmora/") + QLatin1String(name);
            QDir().mkpath(QFileInfo(target).path());
            ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/") + QLatin1String(name)), target));
        }
        const CliResult demo = Cli({QStringLiteral("demo")});
        ASSERT_EQ(demo.exitCode, 0) << demo.out.toStdString() << demo.err.toStdString();
        const CliResult import = Cli({QStringLiteral("importa-servizi"), QStringLiteral("--tfr"), QStringLiteral("1"),
                                      QStringLiteral("--anno"), QStringLiteral("2025"), QStringLiteral("--mese"),
                                      QStringLiteral("8"), QStringLiteral("--qualifica-proposta")});
        // Code 2 is let through because the import ends with it when some employees are refused
        // and the others stored; only 1, a run that could not start, rules out the test.
        ASSERT_NE(import.exitCode, 1) << import.err.toStdString();
    }
    QString Root() const { return m_dir.path(); }
    // Takes the arguments by value so that --home can be appended without touching the caller's
    // list, which keeps every run inside the temporary root.
    CliResult Cli(QStringList args) { return RunCli(args << QStringLiteral("--home") << Root()); }

    // Returns the first field of each row in the query's order, or an empty list when there are no
    // rows. The connection is opened and closed on each call, so none stays open on the database
    // while the batch program runs.
    QStringList Column(const QString& sql) {
        TEmSQLConnection c;
        c.OpenSQLite(Root() + QStringLiteral("/usr/daz/velmora.sqlite"));
        TEmSQLQuery q(&c);
        q.SetSQL(sql);
        q.Open();
        QStringList values;
        for (q.First(); !q.Eof(); q.Next())
            values << q.Field(0)->AsString();
        q.Close();
        c.Close();
        return values;
    }
    QStringList Files() { return QDir(Root() + QStringLiteral("/usr/Velmora")).entryList(QDir::Files); }

    QTemporaryDir m_dir;
};

TEST_F(DemoFile, TheDemoSchoolsDeclarationsGoIntoOneFileWhoseLinesHaveTheirRecordsWidths) {
    const QStringList all = Column(QStringLiteral("SELECT ITFRID FROM TTFR_DIC ORDER BY ITFRID"));
    ASSERT_GT(all.size(), 10);
    // The pension fund member of the cast cannot go into a file: the trial says so, naming him,
    // and leaves nothing behind.
    const CliResult trial = Cli({QStringLiteral("crea-file"), QStringLiteral("--tfr"), QStringLiteral("1"),
                                 QStringLiteral("--prova")});
    EXPECT_EQ(trial.exitCode, 2) << trial.err.toStdString();
    const QStringList problems = trial.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(problems.size(), 1) << trial.out.toStdString();
    // value(0) yields an empty string if he is not found, so the comparison of the printed message
    // fails instead of the list access.
    const QString member = Column(QStringLiteral("SELECT TFR.ITFRID FROM TTFR_DIC TFR JOIN TANA_ANAGRAFE ANA ON "
                                                 "ANA.IANAID = TFR.IANAID WHERE ANA.SANACOGNOMENOME = 'BARBIERI DANIELE'"))
                               .value(0);
    EXPECT_EQ(problems.first(), member + QStringLiteral(" BARBIERI DANIELE: I modelli degli aderenti a Fondo pensione "
                                                        "non sono inviabili su file"));
    // The whole list is refused at him, with nothing written.
    const CliResult refused = Cli({QStringLiteral("crea-file"), QStringLiteral("--tfr"), QStringLiteral("1")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("BARBIERI DANIELE: I modelli degli aderenti"))) << refused.err.toStdString();
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_TRUE(Column(QStringLiteral("SELECT ITFRTID FROM TTFRT_TELEMATICO")).isEmpty());

    QStringList args{QStringLiteral("crea-file"), QStringLiteral("--tfr"), QStringLiteral("1"),
                     QStringLiteral("--referente"), QStringLiteral("Segreteria didattica")};
    // Names every declaration except his, since a list that includes him is refused as a whole.
    for (const QString& id : all)
        if (id != member)
            args << QStringLiteral("--id") << id;
    const CliResult created = Cli(args);
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    const QString path = created.out.trimmed();
    EXPECT_EQ(Files(), QStringList{QFileInfo(path).fileName()});
    EXPECT_EQ(Column(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE ITFRTID IS NOT NULL")).value(0),
              QString::number(all.size() - 1));
    EXPECT_EQ(Column(QStringLiteral("SELECT SPACOREFTFR FROM TPACO_PARAMISTITUTO")).value(0),
              QStringLiteral("Segreteria didattica"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    // The last CRLF is cut before splitting, or an empty extra line would appear. "1a\r\n2b\r\n"
    // becomes "1a\r" and "2b", so every line but the last must still end with a carriage return,
    // which is checked and removed below.
    const QList<QByteArray> lines = bytes.left(bytes.size() - 2).split('\n');
    TVorTracciato layout;
    layout.LoadLayout(Root() + QStringLiteral("/etc/daz/Velmora/Velmora_2016.xml"));
    QHash<char, int> counts;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (i + 1 < lines.size()) {
            ASSERT_TRUE(line.endsWith('\r')) << i;
            line.chop(1);
        }
        ASSERT_FALSE(line.isEmpty());
        ++counts[line.at(0)];
        // The first character of a line selects its record type in the layout. The size counts
        // bytes, so a character written as two bytes would make the line too wide.
        EXPECT_EQ(line.size(), layout.RecordWidth(QString(QLatin1Char(line.at(0))))) << "line " << i + 1;
    }
    EXPECT_EQ(counts.value('1'), 1);
    EXPECT_EQ(counts.value('2'), all.size() - 1);
    EXPECT_EQ(counts.value('9'), 1);
    EXPECT_TRUE(lines.first().contains("Segreteria didattica"));
    // The register holds the exact bytes.
    EXPECT_EQ(Column(QStringLiteral("SELECT STFRTNOMEFILEEXP FROM TTFRT_TELEMATICO")),
              QStringList{QFileInfo(path).completeBaseName()});

    // The decoded log of the file.
    const CliResult decoded = Cli({QStringLiteral("decodifica"), path});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
    QFile log(decoded.out.trimmed());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.startsWith("TIPO_RECORD=\"1\""));
    EXPECT_FALSE(text.contains("***")) << "periods out of sequence";

    // The declarations in the file are no longer listed.
    const CliResult again = Cli({QStringLiteral("crea-file"), QStringLiteral("--tfr"), QStringLiteral("1"),
                                 QStringLiteral("--id"), all.first() == member ? all.at(1) : all.first()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("non presente nell'elenco del file"))) << again.err.toStdString();
}

}  // namespace
