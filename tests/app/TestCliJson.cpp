// velmora-cli dichiarazioni and dichiarazione ID --json, run as a program on an installation root
// holding the demo school with one declaration computed on it (MARIANI LUCIA, 1 September 2024 to
// 30 June 2025, the case of TestDemoComputation) and a TFR2 header in a sent file whose detail record
// was never stored.
#include "AppFixture.h"
#include "DemoFixture.h"

#include "EmSQLQuery.h"
#include "EmTransaction.h"
#include "EmScriptedUserPort.h"
#include "VorDemoSchool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// The messages and the SQL of the last test spell this number out as 9000, so they have to change
// with it. It must also stay above the key of the computed declaration, since the listing test
// expects the two ids in ascending order.
constexpr qint64 kUnreadableId = 9000;  // the TFR2 header without a detail record

// The root, its database and the computed declaration, built once for the suite.
struct DemoRoot {
    // The members are already built when the body runs: the port, then the scope that takes it,
    // then the database. The body puts in place what the computation needs, the structure file,
    // the school and the table, before it creates the module and computes. The rows added by hand
    // come last.
    DemoRoot() : scope(port) {
        LoadQuerySource();
        InstallQueryFileAndSchema(Root());
        const QString structure = TdmVorCalcolaTfr::StructureFile();
        // QFile::copy does not create directories and reports failure only through its result. The
        // folder is therefore made first and a failed copy becomes an exception, so the suite does
        // not go on without the structure file.
        QDir().mkpath(QFileInfo(structure).path());
        if (!QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/TfrDic.xml")), structure))
            throw EEmError(QStringLiteral("struttura del dettaglio non copiata"));
        VorDemo::BuildDemoSchool(db.Connection());
        // The instance is shared by the whole process, so it is reset before table 0 is forced and
        // again in the destructor, which keeps this choice from reaching other suites.
        TDazCCNL::Instance().Reset();
        TDazCCNL::Instance().ForceTable(0);
        // Held by pointer so that it can be created here, after the structure file and the school
        // are there, and released at a chosen moment in the destructor.
        module = std::make_unique<TdmVorCalcolaTfr>();
        // Must come before header 9000 is inserted: Compute() takes the highest ITFRID as the new
        // declaration and would otherwise return 9000.
        id = Compute();
        // A further qualification of the first period, and the TFR2 header in a sent file.
        periodId = db.Scalar(QStringLiteral("SELECT ITFRPID FROM TTFRP_PERIODI WHERE ITFRID = :ITFRID ORDER BY DTFRPDAL LIMIT 1"),
                             {{"ITFRID", id}})
                       .toLongLong();
        // Stored by hand after the computation and tied to the first month. It is the one row
        // behind the value 1 of ALTRE_QUALIFICHE and the single entry of "qualifiche" expected
        // further down.
        db.Insert("TTFRQ_QUALPER", {{"ITFRQID", 9000},
                                    {"ITFRPID", periodId},
                                    {"IQARID", 8},
                                    {"ITFRQORE", 1080},
                                    {"ITFRQORERPD", 0},
                                    {"ITFRQORECIA", 1080},
                                    {"ITFRQSUORE", 36}});
        // The sending date is what makes the header below appear with the state "Inviato".
        db.Insert("TTFRT_TELEMATICO", {{"ITFRTID", 9000}, {"STFRTNOMEFILEEXP", QStringLiteral("IS507001.TXT")},
                                       {"DTFRTINVIO", QDate(2025, 7, 10)}});
        // BTFRDIC is not given a value, so the header exists with no detail stored: the case
        // answered with "nessun dato memorizzato".
        db.Insert("TTFR_DIC", {{"ITFRID", kUnreadableId},
                               {"IANAID", 5},
                               {"ITFR1_2", 2},
                               {"DTFRDAL", QDate(2019, 9, 1)},
                               {"DTFRAL", QDate(2020, 6, 30)},
                               {"DTFRUTILEDAL", QDate(2019, 9, 1)},
                               {"DTFRUTILEAL", QDate(2020, 6, 30)},
                               {"STFRORIGINE", QStringLiteral("P")},
                               {"LTFRCARTACEO", 0},
                               {"ITFRTID", 9000}});
    }
    ~DemoRoot() {
        // Released explicitly because the members are destroyed only after this body, which would
        // be too late: the shared instance would be reset while the module still existed.
        module.reset();
        TDazCCNL::Instance().Reset();
    }
    QString Root() { return db.Root().Path(); }

    // Runs the computation on a single service from 1 September 2024 to 30 June 2025 and returns
    // the key of the declaration it stored. The relationship has the same two dates, so the whole
    // service lies inside it.
    qint64 Compute() {
        mariani.Prepare(*module, db);
        PeriodsBuilder periods;
        periods.service(D(1, 9, 2024), D(30, 6, 2025), 7, 2160, 36, 0, 2160);
        TEmClientDataSet relationship, detail;
        MakeRelationship(relationship, D(1, 9, 2024), D(30, 6, 2025));
        // The program reads the database through a connection of its own, so the computed rows
        // have to be committed before it can see them. If the computation throws, Commit() is not
        // reached.
        TEmTransaction transaction;
        module->ComputeDeclaration(periods.rows, relationship, detail, mariani.address, mariani.personal);
        transaction.Commit();
        // Nothing of the suite's own stays open on the database the program then reads.
        mariani.personal.Close();
        mariani.address.Close();
        // The highest key is the new declaration only as long as nothing with a higher one has
        // been stored, hence the place of the call in the constructor.
        return db.Scalar(QStringLiteral("SELECT MAX(ITFRID) FROM TTFR_DIC")).toLongLong();
    }

    // The order of these members is part of the design: they are destroyed from last to first, so
    // the scope ends before the port it was given, and the database outlives the module.
    TEmScriptedUserPort port;
    TEmUserPortScope scope;
    SchemaDatabase db;
    std::unique_ptr<TdmVorCalcolaTfr> module;
    DemoMarianiInputs mariani;
    qint64 id = 0;
    qint64 periodId = 0;
};

// Name and type of every field of the structure file, in its order.
QList<std::pair<QString, QString>> StructureFields() {
    QFile file(SourcePath(QStringLiteral("data/etc/daz/Velmora/TfrDic.xml")));
    // An empty list stands for a file that could not be opened; the test's check on the number of
    // fields turns it into a failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<std::pair<QString, QString>> fields;
    QXmlStreamReader xml(&file);
    // readNextStartElement() also returns false on reaching a closing tag, not only at the end of
    // the document. The atEnd() test keeps the loop going past those tags.
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (xml.isStartElement() && xml.name() == QLatin1String("FIELD"))
            fields.append({xml.attributes().value(QLatin1String("attrname")).toString(),
                           xml.attributes().value(QLatin1String("fieldtype")).toString()});
        // Malformed XML ends the reading, and the fields collected up to that point are returned.
        if (xml.hasError())
            break;
        xml.readNext();
    }
    return fields;
}

// The computed root is built once and shared, so the tests must leave it as they found it. All but
// the last only run the program and read; that one overwrites the detail of header 9000 and puts
// it back. The order of the tests therefore does not matter.
class CliJson : public ::testing::Test {
public:
    // A pointer rather than a static object, so that the root is built just before the first test
    // of the suite and torn down right after its last one.
    static void SetUpTestSuite() { shared = new DemoRoot(); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }

protected:
    CliResult Run(QStringList args) {
        args << QStringLiteral("--home") << shared->Root();
        return RunCli(args);
    }
    // The program's output as a JSON document; a failed parse fails the test.
    static QJsonDocument Parsed(const CliResult& r) {
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void. After a failed parse the caller goes on with an empty document.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << r.out.toStdString();
        return document;
    }
    // When the id is not in the list the result is an empty object, so the comparisons made on its
    // values fail instead of crashing.
    static QJsonObject ById(const QJsonArray& list, qint64 id) {
        for (const QJsonValue& v : list)
            if (v.toObject().value(QStringLiteral("ITFRID")).toInteger() == id)
                return v.toObject();
        return {};
    }

    static DemoRoot* shared;
};

DemoRoot* CliJson::shared = nullptr;

// Three sources are set against each other: the JSON of the program, the field list of the
// structure file and the detail as the module itself loads it from the same row.
TEST_F(CliJson, ADeclarationRoundTripsWithEveryDetailFieldInItsFormat) {
    const CliResult r = Run({QStringLiteral("dichiarazione"), QString::number(shared->id), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QJsonObject declaration = Parsed(r).object();
    // QJsonObject::keys() returns the names sorted, so the expected list is alphabetical and says
    // nothing about the order in the output. The comparison also excludes any fifth part.
    EXPECT_EQ(declaration.keys(), (QStringList{"dettaglio", "periodi", "qualifiche", "testata"}));

    const QJsonObject header = declaration.value(QStringLiteral("testata")).toObject();
    // Comparing QJsonValue objects checks the type along with the value: the text "1" would not
    // equal the number 1.
    EXPECT_EQ(header.value(QStringLiteral("ITFRID")), QJsonValue(shared->id));
    EXPECT_EQ(header.value(QStringLiteral("ITFR1_2")), QJsonValue(1));
    EXPECT_EQ(header.value(QStringLiteral("DTFRDAL")), QJsonValue(QStringLiteral("2024-09-01")));
    EXPECT_EQ(header.value(QStringLiteral("DTFRUTILEAL")), QJsonValue(QStringLiteral("2025-06-30")));
    EXPECT_EQ(header.value(QStringLiteral("STFRORIGINE")), QJsonValue(QStringLiteral("I")));
    EXPECT_EQ(header.value(QStringLiteral("LTFRCARTACEO")), QJsonValue(0));
    EXPECT_TRUE(header.value(QStringLiteral("ITFRTID")).isNull());
    EXPECT_FALSE(header.contains(QStringLiteral("BTFRDIC")));  // given decoded as "dettaglio"

    // Every field of the structure, nothing else, each in the form of its type and equal to the
    // value the computation module reads back.
    const QJsonObject detail = declaration.value(QStringLiteral("dettaglio")).toObject();
    const auto fields = StructureFields();
    // Without this, a structure file that could not be read would give an empty list and the loop
    // below would pass without checking anything.
    ASSERT_GT(fields.size(), 600);
    // Equal sizes here and the presence of each name in the loop together rule out extra fields in
    // the output.
    EXPECT_EQ(detail.size(), fields.size());
    // Reads the stored row in the test's own process, so the module's view of the detail can serve
    // as the reference for the program's.
    TEmQueryCollection stored;
    QueryStore().LoadCommand(QStringLiteral("QRY_TTFR_DIC"), stored, QStringLiteral("EXECUTE"));
    stored.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(shared->id);
    stored.Open();
    TEmClientDataSet loaded;
    shared->module->LoadDeclarationDetail(stored, loaded);
    // Exactly four decimals are required: 1462.7700 matches, 1462.77 does not.
    const QRegularExpression amountForm(QStringLiteral("^-?\\d+\\.\\d{4}$"));
    const QRegularExpression dateForm(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    int amounts = 0, nulls = 0;
    for (const auto& [name, type] : fields) {
        SCOPED_TRACE(name.toStdString());
        // Fatal, since an absent key would give an undefined value and every later check on the
        // field would be misleading.
        ASSERT_TRUE(detail.contains(name));
        const QJsonValue value = detail.value(name);
        const TEmField& field = *loaded.FieldByName(name);
        // A null is right when the field itself is null. For the types beginning with "d", date
        // and datetime, it is also right when the stored value is the zero date, which the program
        // writes as null instead of as a day.
        if (value.isNull()) {
            ++nulls;
            EXPECT_TRUE(field.IsNull() || (type.startsWith(u'd') && EmDate::IsZeroDate(field.AsDate())));
            continue;
        }
        if (type == QLatin1String("amount")) {
            ++amounts;
            // Amounts travel as text and are compared as Amount values, so no floating-point
            // number comes between the stored value and the check.
            ASSERT_TRUE(value.isString());
            EXPECT_TRUE(amountForm.match(value.toString()).hasMatch()) << value.toString().toStdString();
            EXPECT_EQ(Amount::Parse(value.toString()), field.AsAmount());
        } else if (type == QLatin1String("date")) {
            EXPECT_TRUE(dateForm.match(value.toString()).hasMatch()) << value.toString().toStdString();
            EXPECT_EQ(QDate::fromString(value.toString(), Qt::ISODate), field.AsDate());
        } else if (type == QLatin1String("integer")) {
            // Qt has one numeric JSON type, so isDouble() is the test for integers too.
            ASSERT_TRUE(value.isDouble());
            EXPECT_EQ(value.toInteger(), field.AsInteger());
        } else if (type == QLatin1String("datetime")) {
            EXPECT_EQ(QDateTime::fromString(value.toString(), Qt::ISODate), field.AsDateTime());
        } else {
            // All remaining field types are expected as text.
            ASSERT_TRUE(value.isString());
            EXPECT_EQ(value.toString(), field.AsString());
        }
    }
    // These two counts prove that the loop really went through the amount and the null branches;
    // with nearly every field null, it could pass having compared very little.
    EXPECT_GT(amounts, 20);
    EXPECT_GT(nulls, 0);
    // The loop only shows that program and module agree. Fixed values are needed as well, because
    // both could read the same wrong number.
    EXPECT_EQ(detail.value(QStringLiteral("STFRCOGNOME")), QJsonValue(QStringLiteral("MARIANI")));
    EXPECT_EQ(detail.value(QStringLiteral("FTFRSTIPENDIO_B4")), QJsonValue(QStringLiteral("1462.7700")));
    EXPECT_EQ(detail.value(QStringLiteral("FTFRTOTALE_B13")), QJsonValue(QStringLiteral("13144.7100")));
    EXPECT_EQ(detail.value(QStringLiteral("DTFRUTILEDAL")), QJsonValue(QStringLiteral("2024-09-01")));
    // September to December 2024 makes 4 months and January to June 2025 another 6.
    EXPECT_EQ(detail.value(QStringLiteral("ITFRTOTMESI")), QJsonValue(10));
    EXPECT_TRUE(detail.value(QStringLiteral("DTFRASSDAL1")).isNull());  // no unpaid absence

    // The ten months in date order, and the further qualification of the first.
    const QJsonArray periods = declaration.value(QStringLiteral("periodi")).toArray();
    // The computation was given one service of ten months; it is stored as one period per month.
    ASSERT_EQ(periods.size(), 10);
    const QJsonObject september = periods.first().toObject();
    // periodId was found by the earliest DTFRPDAL, so this also confirms that the list starts with
    // the earliest period.
    EXPECT_EQ(september.value(QStringLiteral("ITFRPID")), QJsonValue(shared->periodId));
    EXPECT_EQ(september.value(QStringLiteral("DTFRPDAL")), QJsonValue(QStringLiteral("2024-09-01")));
    EXPECT_EQ(september.value(QStringLiteral("ANNO")), QJsonValue(2024));
    EXPECT_EQ(september.value(QStringLiteral("GIORNI")), QJsonValue(30));
    EXPECT_EQ(september.value(QStringLiteral("FTFRPSTIPENDIO")), QJsonValue(QStringLiteral("1451.1100")));
    EXPECT_EQ(september.value(QStringLiteral("FTFRPRPDCIA")), QJsonValue(QStringLiteral("79.4000")));
    EXPECT_TRUE(september.value(QStringLiteral("STFRPCODASS")).isNull());
    EXPECT_EQ(september.value(QStringLiteral("ALTRE_QUALIFICHE")), QJsonValue(1));
    EXPECT_EQ(periods.last().toObject().value(QStringLiteral("DTFRPAL")), QJsonValue(QStringLiteral("2025-06-30")));
    EXPECT_EQ(periods.last().toObject().value(QStringLiteral("FTFRP13MA")), QJsonValue(QStringLiteral("162.9000")));

    const QJsonArray qualifications = declaration.value(QStringLiteral("qualifiche")).toArray();
    ASSERT_EQ(qualifications.size(), 1);
    const QJsonObject further = qualifications.first().toObject();
    // The qualifications form one list for the whole declaration; this key is what ties an entry
    // to its period.
    EXPECT_EQ(further.value(QStringLiteral("ITFRPID")), QJsonValue(shared->periodId));
    EXPECT_EQ(further.value(QStringLiteral("IQARID")), QJsonValue(8));
    EXPECT_EQ(further.value(QStringLiteral("ITFRQORE")), QJsonValue(1080));
    // Only the presence of a text is required, not its wording.
    EXPECT_TRUE(further.value(QStringLiteral("SQARSDESC")).isString());
}

TEST_F(CliJson, ListsTheDeclarationsOfBothFormsOrOfOneAsJson) {
    const struct {
        const char* form;  // nullptr = no --tfr
        QList<qint64> ids;
    } cases[] = {{nullptr, {shared->id, kUnreadableId}}, {"1", {shared->id}}, {"2", {kUnreadableId}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form ? c.form : "tutti");
        QStringList args = {QStringLiteral("dichiarazioni"), QStringLiteral("--json")};
        if (c.form)
            args << QStringLiteral("--tfr") << QString::fromLatin1(c.form);
        const CliResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonArray list = Parsed(r).array();
        QList<qint64> ids;
        for (const QJsonValue& v : list)
            ids << v.toObject().value(QStringLiteral("ITFRID")).toInteger();
        // Sorting makes the check independent of the order in which the program lists the
        // declarations. The expected lists have to be ascending for the same reason.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
    }

    const QJsonArray all = Parsed(Run({QStringLiteral("dichiarazioni"), QStringLiteral("--json")})).array();
    const QJsonObject computed = ById(all, shared->id);
    // Sorted names again, and the full set: a column added to the listing makes this fail until it
    // is added here.
    EXPECT_EQ(computed.keys(), (QStringList{"DTFRAL", "DTFRDAL", "DTFRUTILEAL", "DTFRUTILEDAL", "ITFR1_2", "ITFRID",
                                            "SANACODFISCALE", "SANACOGNOME", "SANANOME", "STATO", "STFRORIGINE"}));
    EXPECT_EQ(computed.value(QStringLiteral("ITFR1_2")), QJsonValue(1));
    EXPECT_EQ(computed.value(QStringLiteral("SANACOGNOME")), QJsonValue(QStringLiteral("MARIANI")));
    EXPECT_EQ(computed.value(QStringLiteral("SANACODFISCALE")).toString().size(), 16);
    EXPECT_EQ(computed.value(QStringLiteral("DTFRAL")), QJsonValue(QStringLiteral("2025-06-30")));
    // The computed declaration is in no file, so it can still be modified. The header below
    // belongs to a file with a sending date and is shown as "Inviato".
    EXPECT_EQ(computed.value(QStringLiteral("STATO")), QJsonValue(QStringLiteral("Modificabile")));
    const QJsonObject sent = ById(all, kUnreadableId);
    EXPECT_EQ(sent.value(QStringLiteral("STATO")), QJsonValue(QStringLiteral("Inviato")));
    EXPECT_EQ(sent.value(QStringLiteral("STFRORIGINE")), QJsonValue(QStringLiteral("P")));
}

TEST_F(CliJson, ListsTheDeclarationsAsAnAlignedTable) {
    const CliResult r = Run({QStringLiteral("dichiarazioni")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The last line ends with a line break, which would leave an empty part after it. Once that is
    // skipped, the title line and the two declarations make 3.
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    // The pattern is anchored at both ends, so the titles must be complete, in this order and with
    // no blanks after the last one.
    EXPECT_TRUE(lines[0].contains(QRegularExpression(
        QStringLiteral("^\\s*ID\\s+TFR\\s+Codice fiscale\\s+Cognome\\s+Nome\\s+Data inizio\\s+Data fine\\s+Utile dal\\s+"
                       "Utile al\\s+Origine\\s+Stato$"))))
        << lines[0].toStdString();
    // The rows are told apart by the surname, so the test does not depend on which one is printed
    // first.
    const QString mariani = lines[1].contains(QStringLiteral("MARIANI")) ? lines[1] : lines[2];
    const QString sent = lines[1].contains(QStringLiteral("MARIANI")) ? lines[2] : lines[1];
    EXPECT_TRUE(mariani.contains(QRegularExpression(QStringLiteral("01/09/2024\\s+30/06/2025\\s+01/09/2024\\s+30/06/2025"))))
        << mariani.toStdString();
    EXPECT_TRUE(mariani.endsWith(QStringLiteral("Modificabile")));
    EXPECT_TRUE(sent.endsWith(QStringLiteral("Inviato")));
    // Every column starts where its title does.
    EXPECT_EQ(lines[0].indexOf(QStringLiteral("Stato")), mariani.indexOf(QStringLiteral("Modificabile")));
    EXPECT_EQ(lines[0].indexOf(QStringLiteral("Stato")), sent.indexOf(QStringLiteral("Inviato")));
    EXPECT_EQ(lines[0].indexOf(QStringLiteral("Data inizio")), mariani.indexOf(QStringLiteral("01/09/2024")));
    // 01/09/2019 occurs twice in this row, under "Data inizio" and under "Utile dal"; indexOf()
    // finds the first.
    EXPECT_EQ(lines[0].indexOf(QStringLiteral("Data inizio")), sent.indexOf(QStringLiteral("01/09/2019")));
    // 30/06/2020 also occurs twice, under "Data fine" and then "Utile al", so the last occurrence
    // is the one to compare.
    EXPECT_EQ(lines[0].indexOf(QStringLiteral("Utile al")), sent.lastIndexOf(QStringLiteral("30/06/2020")));
}

TEST_F(CliJson, RefusesAnUnknownDeclarationAnUnreadableDetailAndWrongUsage) {
    // Status 1 is for a declaration that cannot be delivered, 2 for a wrong command line. An
    // unknown number therefore ends with 1 here, while elimina answers it with 2. The third case
    // names the unreadable declaration and still gets 2: the missing --json is reported before its
    // detail comes into play.
    const struct {
        QStringList args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"dichiarazione", "99999", "--json"}, 1, "Dichiarazione 99999 non trovata"},
        {{"dichiarazione", QString::number(kUnreadableId), "--json"},
         1,
         "Il dettaglio della dichiarazione n. 9000 non è leggibile: nessun dato memorizzato"},
        {{"dichiarazione", QString::number(kUnreadableId)}, 2, "Opzione --json mancante"},
        {{"dichiarazione", "nove", "--json"}, 2, "Numero di dichiarazione non valido: nove"},
        {{"dichiarazioni", "--tfr", "3"}, 2, "Modello TFR non valido: 3 (1 o 2)"},
        {{"dichiarazioni", "--tutte"}, 2, "Argomento sconosciuto per dichiarazioni: --tutte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        // A caller that reads standard output as JSON must find nothing there after a refusal, not
        // even a partial document.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

// A period row stored as the detail record: refused naming the declaration and the employee, with
// a failing status, not written out as a detail of empty fields.
TEST_F(CliJson, RefusesADetailRecordOfAnotherStructure) {
    TEmClientDataSet row;
    // Two real period columns make a packet that is well formed but does not have the fields of
    // the detail structure. What the program has to notice is the structure, not damaged data.
    CreateFields(row, {{"ANNO", TEmFieldType::Integer, 0}, {"IMESID", TEmFieldType::Integer, 0}});
    row.AppendRecord({2020, 6});
    TEmSQLQuery update;
    update.SetSQL(QStringLiteral("UPDATE TTFR_DIC SET BTFRDIC = :B WHERE ITFRID = :ID"));
    update.ParamByName(QStringLiteral("B")).SetAsBytes(row.DataPacket(TEmPacketFormat::Binary));
    update.ParamByName(QStringLiteral("ID")).SetAsInteger(kUnreadableId);
    // Exactly one row must change; otherwise the run below would meet the header without any
    // detail and test another refusal.
    ASSERT_EQ(update.ExecSQL(), 1);
    // Runs however the test is left, even by a failed assertion. The root is shared, and the
    // previous test needs header 9000 with no detail whichever of the two runs first.
    const auto restore = qScopeGuard([] { shared->db.Exec(QStringLiteral("UPDATE TTFR_DIC SET BTFRDIC = NULL WHERE ITFRID = 9000")); });

    const CliResult r = Run({QStringLiteral("dichiarazione"), QString::number(kUnreadableId), QStringLiteral("--json")});
    EXPECT_EQ(r.exitCode, 1);
    // The name comes from the demo school's own row for employee 5, so the expected message
    // follows the data instead of repeating it.
    const QString person = shared->db.Scalar(QStringLiteral("SELECT SANACOGNOME || ' ' || SANANOME FROM TANA_ANAGRAFE "
                                                            "WHERE IANAID = 5")).toString();
    // The comparison names the two unexpected fields and stops where the list of missing ones
    // begins, since that list would hold the hundreds of fields of the real structure.
    EXPECT_TRUE(r.err.contains(QStringLiteral("Il dettaglio della dichiarazione n. 9000 (%1) non è leggibile: è un record "
                                              "di un'altra struttura (campi non previsti: ANNO, IMESID; mancano i campi: ")
                                   .arg(person)))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
}

}  // namespace
