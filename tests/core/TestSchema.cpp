// The database schema on every engine: it loads whole or not at all, the declaration tables carry
// the columns the statements name, values come back exact, deleting a declaration leaves no orphan
// rows, rows without their parent are refused, and the key generator is safe across sessions.
#include "CoreFixture.h"
#include "DateHelpers.h"
#include "DazUUtil.h"
#include "EmQueryCollection.h"
#include "EmSQLQuery.h"
#include "EmTransaction.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <functional>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Selects no rows on purpose: the result still describes its columns, so one statement serves both
// engines without reading their catalogs. The table name is pasted into the text, because an
// identifier cannot be a bound parameter, so pass only fixed names. A missing table raises
// EEmError instead of returning an empty list.
QStringList ColumnsOf(TestDatabase& db, const QString& table) {
    QSqlQuery q(db.Connection().Database());
    if (!q.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table)))
        throw EEmError(TEmSQLConnection::ErrorMessage(q.lastError()));
    QStringList columns;
    const QSqlRecord record = q.record();
    // PostgreSQL folds unquoted names to lower case while SQLite keeps them as the schema wrote
    // them. Upper case makes the two comparable with the names listed in the tests.
    for (int i = 0; i < record.count(); ++i)
        columns.append(record.fieldName(i).toUpper());
    // Sorted so that a comparison depends on which columns exist and not on their position; the
    // expected list must pass through Sorted for the same reason.
    columns.sort();
    return columns;
}

// Takes the list by value, so the caller's own list keeps its order.
QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

// toLongLong turns a null or non-numeric value into 0, so this suits statements that always return
// a number, as COUNT does.
qint64 Count(TestDatabase& db, const QString& sql) { return db.Scalar(sql).toLongLong(); }

// Parameters that reach the test's database from a second connection.
TEmConnectionParams SameDatabase(TestDatabase& db) {
    // On SQLite the same parameters name the same database file, so a second connection needs
    // nothing more.
    if (db.GetBackend() == Backend::SQLite)
        return db.Connection().Params();
    // A new PostgreSQL session starts with its own search path and would look for the tables
    // elsewhere. The schema in use here is therefore handed over in the connection options, to be
    // in force from the first statement. The leading space separates the option from the
    // parameters before it.
    const QString schema = db.Scalar(QStringLiteral("SELECT current_schema()")).toString();
    return TEmConnectionParams::FromConnInfo(PostgresConnInfo() + QStringLiteral(" options=-csearch_path=") + schema);
}

// The rows of declarations: a person, optional telematic file, header, periods, further
// qualifications and redemptions, keys chosen by the caller.
struct DeclarationRows {
    // Held by reference: the rows live in the database and not here, so copies of this struct work
    // on the same data, and the database must outlive them.
    TestDatabase& db;

    // Only the key and the last column change with `id`; the tax code and the names are the same
    // for every person inserted.
    void Person(int id) {
        db.Insert("TANA_ANAGRAFE", {{"IANAID", id},
                                    {"SANACODFISCALE", QStringLiteral("RSSMRA80A01H501U")},
                                    {"SANACOGNOME", QStringLiteral("ROSSI")},
                                    {"SANANOME", QStringLiteral("MARIA")},
                                    {"SANACOGNOMENOME", QStringLiteral("ROSSI MARIA")},
                                    {"SANACOGNOMENOMEIDX", QStringLiteral("ROSSI MARIA %1").arg(id)}});
    }
    // `sent` invalid: not sent.
    void File(int id, const QDate& sent) {
        // The number is padded to two digits, so file 5 is named IS512005.
        db.Insert("TTFRT_TELEMATICO", {{"ITFRTID", id},
                                       {"STFRTNOMEFILEEXP", QStringLiteral("IS5120%1").arg(id, 2, 10, QLatin1Char('0'))},
                                       {"STFRVERSIONE", QStringLiteral("20160101")},
                                       {"DTFRTINVIO", sent}});
    }
    // `file` 0 stands for no file and is stored as null, since a literal 0 would be taken as a
    // reference to file 0. `form` and `onPaper` go in unchecked, so that a test can offer values
    // the schema has to refuse.
    void Declaration(int id, int person, int form, int onPaper = 0, int file = 0) {
        db.Insert("TTFR_DIC", {{"ITFRID", id},
                               {"IANAID", person},
                               {"ITFR1_2", form},
                               {"DTFRDAL", QDate(2020, 9, 1)},
                               {"DTFRAL", QDate(2024, 8, 31)},
                               {"DTFRUTILEDAL", QDate(2020, 9, 1)},
                               {"DTFRUTILEAL", QDate(2024, 8, 31)},
                               {"STFRORIGINE", QStringLiteral("I")},
                               {"LTFRCARTACEO", onPaper},
                               {"ITFRTID", file == 0 ? QVariant() : QVariant(file)}});
    }
    // The dates are fixed to January 2024, in agreement with ANNO and IMESID. Two periods of one
    // declaration therefore cover the same days and differ only in their key, which the schema
    // accepts.
    void Period(int id, int declaration) {
        db.Insert("TTFRP_PERIODI", {{"ITFRPID", id},
                                    {"ITFRID", declaration},
                                    {"DTFRPDAL", QDate(2024, 1, 1)},
                                    {"DTFRPAL", QDate(2024, 1, 31)},
                                    {"ANNO", 2024},
                                    {"IMESID", 1},
                                    {"GIORNI", 30},
                                    {"STFRPASSPRES", QStringLiteral("P")},
                                    {"STFRPRETRIBUITO", QStringLiteral("S")},
                                    {"FTFRPSTIPENDIO", AmountValue("1850.25")}});
    }
    // Hangs on a period and not on the declaration, so it sits two levels below the header.
    // Deletions and counts must reach it through TTFRP_PERIODI.
    void Qualification(int id, int period) {
        db.Insert("TTFRQ_QUALPER",
                  {{"ITFRQID", id}, {"ITFRPID", period}, {"IQARID", 7}, {"ITFRQORE", 360}, {"ITFRQSUORE", 18}});
    }
    void Redemption(int id, int declaration) {
        db.Insert("TRIS_RISCATTI", {{"IRISID", id},
                                    {"ITFRID", declaration},
                                    {"DRISDAL", QDate(1998, 9, 1)},
                                    {"DRISAL", QDate(2000, 8, 31)},
                                    {"SRIS1RATAMESE", QStringLiteral("GENNAIO")}});
    }

    // Declaration `id` with two periods (10 id, 10 id + 1), a further qualification on the first and
    // a redemption.
    void Complete(int id, int person, int file = 0) {
        // Parents go in before children, because a row whose parent is absent is refused at once.
        // Declaration 2, for example, gets periods 20 and 21, qualification 200 on period 20 and
        // redemption 2000. The multiples keep the keys of different declarations apart.
        Declaration(id, person, 1, 0, file);
        Period(10 * id, id);
        Period(10 * id + 1, id);
        Qualification(100 * id, 10 * id);
        Redemption(1000 * id, id);
    }

    // Rows of the children tables whose parent is gone.
    qint64 Orphans() {
        // One count for each parent link, added up, so 0 means that none of the three has a loose
        // end. When a parent table is empty NOT IN holds for every row left in the child table, so
        // leftovers still show after the last declaration is deleted.
        return Count(db, QStringLiteral("SELECT COUNT(*) FROM TTFRP_PERIODI WHERE ITFRID NOT IN (SELECT ITFRID FROM TTFR_DIC)")) +
               Count(db, QStringLiteral("SELECT COUNT(*) FROM TTFRQ_QUALPER WHERE ITFRPID NOT IN "
                                        "(SELECT ITFRPID FROM TTFRP_PERIODI)")) +
               Count(db, QStringLiteral("SELECT COUNT(*) FROM TRIS_RISCATTI WHERE ITFRID NOT IN (SELECT ITFRID FROM TTFR_DIC)"));
    }
    // Periods, qualifications and redemptions hanging on declaration `id`.
    qint64 Children(int id) {
        const auto count = [this, id](const char* sql) {
            return db.Scalar(QString::fromLatin1(sql), {{"ITFRID", id}}).toLongLong();
        };
        // A qualification carries no declaration key, so it is found by joining its period. One
        // whose period is gone would drop out of this sum; Orphans is what notices it. For a
        // declaration made by Complete the result is 2 + 1 + 1 = 4.
        return count("SELECT COUNT(*) FROM TTFRP_PERIODI WHERE ITFRID = :ITFRID") +
               count("SELECT COUNT(*) FROM TTFRQ_QUALPER Q JOIN TTFRP_PERIODI P ON P.ITFRPID = Q.ITFRPID "
                     "WHERE P.ITFRID = :ITFRID") +
               count("SELECT COUNT(*) FROM TRIS_RISCATTI WHERE ITFRID = :ITFRID");
    }
};

// The declaration list of one form through its named statements.
void OpenList(TEmQueryCollection& list, int form) {
    // The order matters: the named statements are loaded, the condition is put into their text,
    // and only then does the parameter which that condition introduces get its value, before the
    // list is opened.
    QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_ANA"), list);
    TPesQueryText::FormatCommand(list, {QStringLiteral("WHERE TFR.ITFR1_2=:ITFR1_2")});
    list.ParamByName(QStringLiteral("ITFR1_2")).SetAsInteger(form);
    list.Open();
}

}  // namespace

// --- A schema in place --------------------------------------------------------------------------

class Schema : public SchemaTest {
protected:
    // Each call gives a new helper on the fixture's database. Nothing is lost between calls, since
    // the helper keeps no state besides the reference.
    DeclarationRows Rows() { return DeclarationRows{Db()}; }
};

// Checks in three depths: the suite tables only have to exist, the declaration tables must match
// their column lists exactly, and the key counters must be present and unused.
TEST_P(Schema, HoldsEveryTableAndTheDeclarationColumnsByTheirNames) {
    EXPECT_EQ(DazSchema::Inspect(Db().Connection()), DazSchema::DatabaseKind::Velmora);
    // The suite tables the statements read: each must exist.
    for (const char* table :
         {"TYVER", "TYGEN", "TEMUP_PARAMS", "TYLOG", "TYRFO", "TYAPVRFO", "TYRPT", "TANF_ANNIFINANZ",
          "TANS_ANNISCOLAST", "TMES_MESI", "TSTA_STATI", "TPRO_PROVINCE", "TCOM_COMUNI", "TDWG_ISTITUTI",
          "TPACO_PARAMISTITUTO", "TTIM_CONTI", "TNAF_PIANOCONTI", "TDCT_CATPERSONALE", "TCAL_CATEGORIE",
          "TTNO_POSGIURIDICHE", "TQAR_QUALIFICHE", "TMPG_MODPAG", "TBAN_BANCHE", "TSPR_SPORTELLI",
          "TLOC_LOCALIZZAZIONI", "TCCNT_TABELLE", "TCCNV_VERSIONI", "TCOMR_COMPONENTI", "TCCNA_ANZIANITA",
          "TCCNL_IMPORTI", "TFPC_FONDI", "TAFP_ADESIONI", "TACO_CAUSALIASSENZA", "TANA_ANAGRAFE",
          "TABT_ABITAZIONI", "TTEL_TELEFONI", "TEML_EMAIL", "TACOM_RAPPORTI", "TSER_SERVIZI", "TASS_ASSENZE",
          "TCOS_SEZIONI", "TCOT_COMPENSI", "TREGS_REGISTRAZIONI", "TVAPE_PERIODIPAGATI", "TVARD_ASSENZEPAGATE",
          "TVARR_VARRITENUTE", "TCDS_STRUTTURA", "TFIS_DATIFISCALI", "TAFI_ANAFISCALE", "TCUFO_FONDICU"}) {
        SCOPED_TRACE(table);
        // A missing table does not reach this check as an empty list: ColumnsOf throws, and the
        // test ends there.
        EXPECT_FALSE(ColumnsOf(Db(), QString::fromLatin1(table)).isEmpty());
    }
    // The tables of the declarations, column for column.
    struct Table {
        const char* name;
        QStringList columns;
    };
    // The lists are compared for equality, so a column added to the schema fails the test just as
    // a missing one does. Whoever changes one of these tables must change its list here too; the
    // order within a list is free.
    const Table tables[] = {
        {"TTFR_DIC",
         {"ITFRID", "IANAID", "ITFR1_2", "DTFRDAL", "DTFRAL", "DTFRUTILEDAL", "DTFRUTILEAL", "STFRORIGINE", "BTFRDIC",
          "LTFRCARTACEO", "ITFRTID"}},
        {"TTFRP_PERIODI",
         {"ITFRPID", "ITFRID", "DTFRPDAL", "DTFRPAL", "ANNO", "IMESID", "GIORNI", "ASSENZE", "ORE", "IQARID",
          "ITFRPORE", "ITFRPORERPD", "ITFRPORECIA", "ITFRPSUORE", "STFRPASSPRES", "STFRPRETRIBUITO",
          "FTFRPPERCSTIPENDIO", "STFRPCODASS", "FTFRPSTIPENDIO", "FTFRPIIS", "FTFRPRPDCIA", "FTFRP13MA",
          "FTFRPALTREIND"}},
        {"TTFRQ_QUALPER", {"ITFRQID", "ITFRPID", "IQARID", "ITFRQORE", "ITFRQORERPD", "ITFRQORECIA", "ITFRQSUORE"}},
        {"TTFRT_TELEMATICO",
         {"ITFRTID", "STFRTNOMEFILEEXP", "STFRVERSIONE", "BTFRTFILEEXP", "DTFRTCREAZIONE", "DTFRTINVIO",
          "STFRTPROTOCOLLO"}},
        {"TRIS_RISCATTI",
         {"IRISID",         "ITFRID",          "DRISDAL",         "DRISAL",          "IRISPOSNUM",
          "IRISDELNUM",     "DRISDELDATA",     "IRISRATENUM",     "LRIS1RATATRA",    "SRIS1RATAMESE",
          "IRIS1RATAANNO",  "LRISULTRATATRA",  "SRISULTRATAMESE", "IRISULTRATAANNO", "IRISTOTNRRATE",
          "FRISCOMPL",      "LRISNOPAGESO",    "LRISNOPAGCESSSRV", "LRISRATEINTERR", "SRISINTERRDESC",
          "SRISRIPRMESE",   "IRISRIPRANNO",    "SRISPROSMESE",    "IRISPROSANNO",    "IRIS2PRATENUM",
          "FRIS2PCOMPL",    "LRISNOTRATT",     "SRISNOTRATTDESC", "LRISPAGUNSOL",    "DRISPAGUNSOLDATA",
          "FRISCCPEURO"}},
        {"TTFRS_SERVIZI",
         {"ITFRSID", "IANAID", "IQARID", "ITNOID", "DTFRSINIZIO", "DTFRSFINE", "FTFRSORECOMPLESS", "FTFRSORECATTEDRA"}},
        {"TTFRA_ASSENZE", {"ITFRAID", "IANAID", "DTFRAINIZIO", "DTFRAFINE", "ITFRAPERC", "ITATFID"}},
        {"TTFRZ_ANZIANITA",
         {"ITFRZID", "IANAID", "DTFRZDA", "ITFRZANZIANITA", "STFRZANZIANITA", "ITFRZAUMBIENNALI"}},
        {"TTATF_TIPIASSENZA", {"ITATFID", "STATFCOD", "STATFDESC"}},
        {"TTAG_TAGASSENZE", {"ITAGID", "STAGCOD", "STAGDESC", "STAGCODASSDIS", "ILOCKED", "ITATFID"}},
        {"TYLOG",
         {"IYLOGID", "SYLOGUSRLOGIN", "SYLOGAPPCOD", "SYLOGAPPDESC", "SYLOGACTCOD", "DYLOGDATAORA", "SYLOGDESC"}},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(ColumnsOf(Db(), QString::fromLatin1(t.name)), Sorted(t.columns));
    }
    // Every table that takes its keys from NextId has its counter, at zero.
    for (const char* table : {"TTFR_DIC", "TTFRP_PERIODI", "TTFRQ_QUALPER", "TTFRT_TELEMATICO", "TRIS_RISCATTI",
                              "TTFRS_SERVIZI", "TTFRA_ASSENZE", "TTFRZ_ANZIANITA", "TYLOG"}) {
        SCOPED_TRACE(table);
        // The key and the value are both in the condition, so a missing counter and one that has
        // already moved give 0, and a doubled one gives 2. Starting at zero is what makes the
        // first key handed out 1.
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TYGEN WHERE SYGENTABELLA = :TABELLA AND IYGENVALORE = 0"),
                              {{"TABELLA", QString::fromLatin1(table)}})
                      .toLongLong(),
                  1);
    }
}

// SQLite keeps a NUMERIC with decimals as a double: exact to four decimals up to about eleven integer
// digits, far beyond any amount of a school.
TEST_P(Schema, AmountsDatesAndBinaryDataComeBackExact) {
    // The declaration refers to its person, so the person has to be there first.
    Rows().Person(1);
    Rows().Declaration(1, 1, 1);
    QByteArray packet;
    // Every byte value from 0 to 255 occurs once. A driver that stopped at the first zero byte, or
    // treated the data as text, would return something different.
    for (int i = 0; i < 256; ++i)
        packet.append(static_cast<char>(i));
    {
        // No connection is set, so the statement goes through the default one, unlike the query of
        // the second session in the key generator test.
        TEmSQLQuery q;
        q.SetSQL(QStringLiteral("UPDATE TTFR_DIC SET BTFRDIC = :BTFRDIC WHERE ITFRID = 1"));
        q.ParamByName(QStringLiteral("BTFRDIC")).SetAsBytes(packet);
        q.ExecSQL();
    }
    // The values sit at the edges: a leap day, twelve significant digits, and the smallest
    // negative step of four decimals. 154.1875 is 154 and 3/16, which a binary double holds
    // exactly, while the other two amounts have to survive rounding. Columns left out of the
    // insert must not be required by the schema.
    Db().Insert("TTFRP_PERIODI", {{"ITFRPID", 1},
                                  {"ITFRID", 1},
                                  {"DTFRPDAL", QDate(2024, 2, 29)},
                                  {"FTFRPSTIPENDIO", AmountValue("99999999.9999")},
                                  {"FTFRPIIS", AmountValue("-0.0001")},
                                  {"FTFRP13MA", AmountValue("154.1875")}});
    TEmSQLQuery q;
    // One declaration with one period makes the join return a single row, so the binary data, the
    // date and the amounts are all read from the same record.
    q.SetSQL(QStringLiteral("SELECT D.BTFRDIC, P.DTFRPDAL, P.FTFRPSTIPENDIO, P.FTFRPIIS, P.FTFRP13MA, D.LTFRCARTACEO "
                            "FROM TTFR_DIC D JOIN TTFRP_PERIODI P ON P.ITFRID = D.ITFRID"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("BTFRDIC"))->AsBytes(), packet);
    EXPECT_EQ(q.FieldByName(QStringLiteral("DTFRPDAL"))->AsDate(), QDate(2024, 2, 29));
    EXPECT_EQ(q.FieldByName(QStringLiteral("FTFRPSTIPENDIO"))->AsAmount(), Amount::Parse(u"99999999.9999"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("FTFRPIIS"))->AsAmount(), Amount::Parse(u"-0.0001"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("FTFRP13MA"))->AsAmount(), Amount::Parse(u"154.1875"));
    // The 0 was written by Declaration from its default `onPaper` and comes back as an integer on
    // both engines.
    EXPECT_EQ(q.FieldByName(QStringLiteral("LTFRCARTACEO"))->AsInteger(), 0) << "a new declaration is not on paper";

    // A file registered without creation day gets the day of creation from the database.
    Rows().File(1, QDate());
    // SQLite's date functions work in UTC, while PostgreSQL uses the time zone of the session.
    // Around midnight the two can name different days, so the expected day is chosen by engine.
    const QDate created = Db().Connection().Database().driverName() == QLatin1String("QSQLITE")
                              ? QDateTime::currentDateTimeUtc().date()
                              : QDate::currentDate();
    // Read as text and then parsed, so the comparison works whether the driver delivers a date or
    // an ISO string.
    EXPECT_EQ(EmDate::ParseIsoDate(Db().Scalar(QStringLiteral("SELECT DTFRTCREAZIONE FROM TTFRT_TELEMATICO")).toString()),
              created);
}

// Covers both ways of deletion: declaration 1 goes through the list and its updates, declaration 2
// through plain SQL. The second declaration also proves that the first deletion touches nothing
// outside its own rows.
TEST_P(Schema, DeletingADeclarationThroughTheListRemovesItsPeriodsQualificationsAndRedemptions) {
    DeclarationRows rows = Rows();
    rows.Person(1);
    rows.Complete(1, 1);
    rows.Complete(2, 1);
    ASSERT_EQ(rows.Children(1), 4);

    TEmQueryCollection list;
    OpenList(list, 1);
    ASSERT_EQ(list.RecordCount(), 2);
    // Delete acts on the current row, so the list must stand on declaration 1 first. The database
    // is expected to change only with ApplyUpdates.
    ASSERT_TRUE(list.Locate(QStringLiteral("ITFRID"), 1));
    list.Delete();
    EXPECT_EQ(list.ApplyUpdates(0), 0);

    EXPECT_EQ(Count(Db(), QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE ITFRID = 1")), 0);
    EXPECT_EQ(rows.Children(1), 0);
    EXPECT_EQ(rows.Orphans(), 0);
    EXPECT_EQ(rows.Children(2), 4) << "the other declaration keeps everything";

    // The schema itself removes them too, whoever deletes the header.
    Db().Exec(QStringLiteral("DELETE FROM TTFR_DIC WHERE ITFRID = 2"));
    // The plain DELETE names only the header, so the schema has to carry it down two levels: from
    // the declaration to its periods and redemption, and from the periods to the qualification.
    EXPECT_EQ(rows.Children(2), 0);
    EXPECT_EQ(rows.Orphans(), 0);
}

// The same deletion as in the test before, with the declaration attached to a file that has a
// sending date. The header and its four dependent rows must survive the attempt.
TEST_P(Schema, ADeclarationInATelematicFileIsNotDeletedAndDeletingTheFileFreesIt) {
    DeclarationRows rows = Rows();
    rows.Person(1);
    rows.File(5, QDate(2025, 3, 10));
    rows.Complete(1, 1, 5);

    TEmQueryCollection list;
    QStringList refusals;
    // Must be in place before ApplyUpdates, which reports each refused row through it. The
    // messages are collected for the checks below, and Cancel gives up the refused change.
    list.OnReconcileError = [&](TEmReconcileError& e) {
        refusals.append(e.Message());
        return TEmReconcileAction::Cancel;
    };
    OpenList(list, 1);
    ASSERT_TRUE(list.Locate(QStringLiteral("ITFRID"), 1));
    list.Delete();
    // The result is 0 although the deletion did not happen, because the handler settled it with
    // Cancel. That is why the number of refusals is checked separately.
    EXPECT_EQ(list.ApplyUpdates(-1), 0);
    ASSERT_EQ(refusals.size(), 1);
    // The refusal arrives with the text about a record changed or deleted by another user; it does
    // not mention the telematic file.
    EXPECT_EQ(refusals.first(), QStringLiteral("Record modificato o eliminato da un altro utente"));
    EXPECT_EQ(Count(Db(), QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC")), 1);
    EXPECT_EQ(rows.Children(1), 4);

    // Plain SQL may delete the file even though it was sent. The schema then sets the reference in
    // the declaration to null rather than deleting the declaration or blocking the statement.
    Db().Exec(QStringLiteral("DELETE FROM TTFRT_TELEMATICO WHERE ITFRTID = 5"));
    EXPECT_TRUE(Db().Scalar(QStringLiteral("SELECT ITFRTID FROM TTFR_DIC WHERE ITFRID = 1")).isNull());
    EXPECT_EQ(rows.Children(1), 4) << "freeing keeps the declaration whole";
}

TEST_P(Schema, RowsWithoutTheirParentOrWithImpossibleValuesAreRefused) {
    DeclarationRows rows = Rows();
    rows.Person(1);
    rows.Complete(1, 1);
    // The total over the four tables is taken before the attempts and again after them, so a row
    // that got in despite an error would show. The person is left out, since no case inserts one.
    const qint64 before = Count(Db(), QStringLiteral("SELECT (SELECT COUNT(*) FROM TTFR_DIC) + "
                                                     "(SELECT COUNT(*) FROM TTFRP_PERIODI) + "
                                                     "(SELECT COUNT(*) FROM TTFRQ_QUALPER) + "
                                                     "(SELECT COUNT(*) FROM TRIS_RISCATTI)"));
    struct Case {
        const char* name;
        std::function<void()> insert;
    };
    // Each case breaks one rule only. Key 99 is free in every table and 42 exists in none, so the
    // missing parent is the sole reason for a refusal. In the last case the parent is valid, but
    // period 10 was already created by Complete(1, 1).
    const Case cases[] = {
        {"periodo senza dichiarazione", [&] { rows.Period(99, 42); }},
        {"qualifica senza periodo", [&] { rows.Qualification(99, 42); }},
        {"riscatto senza dichiarazione", [&] { rows.Redemption(99, 42); }},
        {"dichiarazione senza dipendente", [&] { rows.Declaration(99, 42, 1); }},
        {"dichiarazione in un file inesistente", [&] { rows.Declaration(99, 1, 1, 0, 42); }},
        {"modello 3", [&] { rows.Declaration(99, 1, 3); }},
        {"segno cartaceo 2", [&] { rows.Declaration(99, 1, 1, 2); }},
        {"chiave ripetuta", [&] { rows.Period(10, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty text means that nothing was thrown, so a case passes only if its insert failed.
        // The wording is not compared, because it differs between engines.
        EXPECT_FALSE(ErrorOf(c.insert).isEmpty());
    }
    EXPECT_EQ(Count(Db(), QStringLiteral("SELECT (SELECT COUNT(*) FROM TTFR_DIC) + "
                                         "(SELECT COUNT(*) FROM TTFRP_PERIODI) + "
                                         "(SELECT COUNT(*) FROM TTFRQ_QUALPER) + "
                                         "(SELECT COUNT(*) FROM TRIS_RISCATTI)")),
              before);
}

// Two sessions in one thread: the fixture's default connection takes keys inside a transaction
// while `other` competes for them. A counter is changed within the caller's unit of work, so its
// lock and its new value share the fate of that transaction.
TEST_P(Schema, TheKeyGeneratorHandsEveryKeyToOneSessionOnly) {
    TEmConnectionParams params = SameDatabase(Db());
    // The second session is meant to fail while waiting, so a short limit keeps the test quick.
    params.busyTimeoutMs = 200;
    TEmSQLConnection other;
    other.Open(params);
    // PostgreSQL waits for a lock without limit by default. The holder is this same thread, which
    // cannot commit while it waits, so without this setting the test would hang.
    if (other.DriverKind() == TEmDriverKind::PostgreSQL)
        other.Execute(QStringLiteral("SET lock_timeout = '200ms'"));
    TEmSQLQuery otherQuery;
    // NextId with a query argument works on the connection of that query; the form without one
    // uses the default connection. This is how the test chooses the session.
    otherQuery.SetConnection(&other);

    {
        // While a unit of work holds a fresh key, another session cannot take one: it waits, then fails.
        TEmTransaction tr;
        EXPECT_EQ(TDazUtil::NextId(QStringLiteral("TTFR_DIC")), 1);
        EXPECT_FALSE(ErrorOf([&] { TDazUtil::NextId(otherQuery, QStringLiteral("TTFR_DIC")); }).isEmpty());
        tr.Commit();
    }
    // The commit released the counter with value 1 stored. The next key is 2, so the attempt that
    // timed out used up no number.
    EXPECT_EQ(TDazUtil::NextId(otherQuery, QStringLiteral("TTFR_DIC")), 2);

    {
        // The activity log: a rolled-back row gives its key back, to any session.
        TEmTransaction tr;
        // Each table has its own counter: this one starts at 1 although TTFR_DIC has already
        // reached 2.
        const qint64 id = TDazUtil::NextId(QStringLiteral("TYLOG"));
        EXPECT_EQ(id, 1);
        Db().Insert("TYLOG", {{"IYLOGID", id},
                              {"SYLOGUSRLOGIN", QStringLiteral("segreteria")},
                              {"SYLOGAPPCOD", QStringLiteral("VOR")},
                              {"SYLOGAPPDESC", QStringLiteral("MOD. MANUALE PERIODI")},
                              {"SYLOGACTCOD", QStringLiteral("MODMAN_PER")},
                              {"DYLOGDATAORA", QDateTime(QDate(2025, 3, 10), QTime(9, 30))},
                              {"SYLOGDESC", QStringLiteral("TFR 1 : modifica manuale periodi")}});
        // Takes back the log row and the step of the counter together, as both belong to this
        // transaction. A database sequence would not return the number.
        tr.Rollback();
    }
    EXPECT_EQ(Count(Db(), QStringLiteral("SELECT COUNT(*) FROM TYLOG")), 0);
    // 1 again, now for the other session. The key is free to be reused because the row that
    // carried it no longer exists.
    EXPECT_EQ(TDazUtil::NextId(otherQuery, QStringLiteral("TYLOG")), 1);
    other.Close();
}

// A TEST_P body does not run by itself; this line creates one run of every Schema test for each
// engine in the list.
INSTANTIATE_TEST_SUITE_P(Engines, Schema, VELMORA_BACKENDS);

// --- Creating the schema ------------------------------------------------------------------------

class SchemaCreation : public BackendTest {
protected:
    QString RealSchema() const { return SourcePath(QStringLiteral("data/sql/schema.sql")); }
    // The engines keep their catalogs in different places. On PostgreSQL the count is limited to
    // the current schema, so tables elsewhere in the same database do not disturb it. Use the
    // number to compare states of one engine, not one engine with the other.
    qint64 Tables() {
        return Count(Db(), Db().GetBackend() == Backend::SQLite
                               ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'")
                               : QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                                                "WHERE table_schema = current_schema()"));
    }
};

// The failure comes after the whole real schema, so every table has been created by the time it
// strikes. Only if creation is a single transaction can the count return to zero.
TEST_P(SchemaCreation, AFailingStatementLeavesNoTableBehind) {
    QFile real(RealSchema());
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QString broken = Db().Root().FilePath(QStringLiteral("etc/daz/sql/schema.sql"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // SQLite accepts unknown type names, so NONESISTE(3) alone would pass there. The stray word
    // after the size makes the statement a syntax error on both engines.
    f.write(real.readAll() + "\nCREATE TABLE TROTTA (ID INTEGER NOT NULL PRIMARY KEY, X NONESISTE(3) ZZZ);\n");
    // QFile buffers what is written and `f` stays in scope, so the file must be closed here for
    // CreateSchema to read it complete.
    f.close();

    EXPECT_FALSE(ErrorOf([&] { DazSchema::CreateSchema(Db().Connection(), broken); }).isEmpty());
    EXPECT_EQ(Tables(), 0);
    EXPECT_EQ(DazSchema::Inspect(Db().Connection()), DazSchema::DatabaseKind::Empty);
}

// EnsureSchema answers true when it created the schema and false when it found its own already in
// place. CreateSchema is stricter and refuses any database that is not empty, even one holding
// this very schema.
TEST_P(SchemaCreation, EnsureCreatesOnceAcceptsItsOwnAndRefusesAnyOther) {
    EXPECT_TRUE(DazSchema::EnsureSchema(Db().Connection(), RealSchema()));
    const qint64 tables = Tables();
    EXPECT_FALSE(DazSchema::EnsureSchema(Db().Connection(), RealSchema()));
    EXPECT_EQ(Tables(), tables);
    EXPECT_EQ(ErrorOf([&] { DazSchema::CreateSchema(Db().Connection(), RealSchema()); }),
              QStringLiteral("Il database \"%1\" non è vuoto: lo schema non viene creato")
                  .arg(Db().Connection().DatabaseName()));

    // All tables stay and only the rows of TYVER go, which is enough for Inspect to answer Other.
    // Recognition therefore rests on the content of TYVER and not on the table names.
    Db().Exec(QStringLiteral("DELETE FROM TYVER"));
    EXPECT_EQ(DazSchema::Inspect(Db().Connection()), DazSchema::DatabaseKind::Other);
    EXPECT_EQ(ErrorOf([&] { DazSchema::EnsureSchema(Db().Connection(), RealSchema()); }),
              QStringLiteral("Il database \"%1\" non è un database di Velmora: non viene modificato")
                  .arg(Db().Connection().DatabaseName()));
}

TEST_P(SchemaCreation, InitCreatesTheSchemaOnceAndRefusesTheDatabaseOfAnotherProgram) {
    // InitDatabase receives parameters and not an open connection, so they have to lead to the
    // very schema the fixture looks at; otherwise the checks below would examine a different
    // place.
    const TEmConnectionParams params = SameDatabase(Db());
    EXPECT_EQ(DazSchema::InitDatabase(params, RealSchema()), DazSchema::InitResult::Created);
    // Seen through the fixture's connection, so the schema must have been committed by the one
    // InitDatabase used.
    EXPECT_EQ(DazSchema::Inspect(Db().Connection()), DazSchema::DatabaseKind::Velmora);
    EXPECT_EQ(DazSchema::InitDatabase(params, RealSchema()), DazSchema::InitResult::AlreadyVelmora);

    Db().Exec(QStringLiteral("DELETE FROM TYVER"));
    const qint64 tables = Tables();
    // The refusal names the database in the form a user knows: the file path with the separators
    // of the platform on SQLite, the plain database name on PostgreSQL.
    const QString name = Db().GetBackend() == Backend::SQLite ? QDir::toNativeSeparators(params.database) : params.database;
    EXPECT_EQ(ErrorOf([&] { DazSchema::InitDatabase(params, RealSchema()); }),
              QStringLiteral("Il database \"%1\" non è un database di Velmora: non viene modificato").arg(name));
    EXPECT_EQ(Tables(), tables);
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaCreation, VELMORA_BACKENDS);
