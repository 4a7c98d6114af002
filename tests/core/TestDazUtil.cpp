// The suite lookups of TDazUtil against a real database from the real schema, on every engine:
// keys from TYGEN, employment records, months, the current school; and the staff codes.
#include "CoreFixture.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmParamManager.h"
#include "EmQueryCollection.h"
#include "EmSQLQuery.h"
#include "EmTransaction.h"

#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Minimal rows of the suite's tables, just what the lookups read.
struct SuiteRows {
    // Not owned: the database must outlive this object, which just forwards inserts to it.
    TestDatabase& db;

    // The year's key and its calendar value are different numbers, such as 55 for 2024. Lookups
    // that take one or the other can therefore be told apart.
    void Year(int id, int calendarYear) {
        db.Insert("TANF_ANNIFINANZ", {{"IANFID", id}, {"IANFVALORE", calendarYear}});
    }
    void School(int id) {
        db.Insert("TDWG_ISTITUTI", {{"IDWGID", id}, {"SDWGDESC", QStringLiteral("Istituto %1").arg(id)}});
    }
    void Person(int id, const QString& fiscalCode) {
        db.Insert("TANA_ANAGRAFE", {{"IANAID", id},
                                    {"SANACODFISCALE", fiscalCode},
                                    {"SANACOGNOME", QStringLiteral("Cognome%1").arg(id)},
                                    {"SANANOME", QStringLiteral("Nome%1").arg(id)}});
    }
    // The account text is built from the record's key, so record 101 holds "CC101" and a test can
    // see which row a query stands on.
    void Record(int id, int person, int year, int school) {
        db.Insert("TACOM_RAPPORTI", {{"IACOMID", id},
                                     {"IANAID", person},
                                     {"IANFID", year},
                                     {"IDWGID", school},
                                     {"SACOMNUMCC", QStringLiteral("CC%1").arg(id)}});
    }
    void Month(int id, const QString& longName) {
        // The short name is made from the long one, "MAR" from "Marzo", so a lookup that read the
        // wrong column would not match.
        db.Insert("TMES_MESI", {{"IMESID", id}, {"SMESSDESC", longName.left(3).toUpper()}, {"SMESLDESC", longName}});
    }
};

// Reads the stored counter with its own SQL, so that the check does not depend on NextId.
qint64 Counter(TestDatabase& db, const QString& table) {
    return db.Scalar(QStringLiteral("SELECT IYGENVALORE FROM TYGEN WHERE SYGENTABELLA = :TABELLA"), {{"TABELLA", table}})
        .toLongLong();
}

}  // namespace

class DazUtilLookup : public SchemaTest {
protected:
    // Returned by value; it carries only a reference to the fixture's database, which lives until
    // TearDown.
    SuiteRows Rows() { return SuiteRows{Db()}; }
};

// Each table has a counter of its own that starts at 0, and the first key is 1. Both overloads
// advance the same counter: keys 1 and 2 through the given query are followed by 3 without one.
TEST_P(DazUtilLookup, NextIdCountsUpPerTable) {
    TEmSQLQuery query;
    EXPECT_EQ(TDazUtil::NextId(query, QStringLiteral("TTFR_DIC")), 1);
    EXPECT_EQ(TDazUtil::NextId(query, QStringLiteral("TTFR_DIC")), 2);
    EXPECT_EQ(TDazUtil::NextId(QStringLiteral("TTFRP_PERIODI")), 1);  // a query of its own
    EXPECT_EQ(TDazUtil::NextId(QStringLiteral("TTFR_DIC")), 3);
    EXPECT_EQ(Counter(Db(), QStringLiteral("TTFR_DIC")), 3);
    EXPECT_EQ(Counter(Db(), QStringLiteral("TTFRQ_QUALPER")), 0);
    // The store remembers the last query it handed out, which shows that the key comes through the
    // query file and not from SQL written in the code.
    EXPECT_EQ(QueryStore().LastOperation(), QStringLiteral("QRY_TAB_GEN_ID"));
}

// The counter is updated inside the caller's transaction. Keys 2 and 3 are undone with the
// rollback, so 2 is given out again, while the committed 3 stays. A key must therefore not be used
// outside the transaction that took it.
TEST_P(DazUtilLookup, NextIdOfARolledBackTransactionIsGivenBack) {
    EXPECT_EQ(TDazUtil::NextId(QStringLiteral("TTFRT_TELEMATICO")), 1);
    {
        TEmTransaction tr;
        EXPECT_EQ(TDazUtil::NextId(QStringLiteral("TTFRT_TELEMATICO")), 2);
        EXPECT_EQ(TDazUtil::NextId(QStringLiteral("TTFRT_TELEMATICO")), 3);
        tr.Rollback();
    }
    EXPECT_EQ(TDazUtil::NextId(QStringLiteral("TTFRT_TELEMATICO")), 2);
    {
        TEmTransaction tr;
        EXPECT_EQ(TDazUtil::NextId(QStringLiteral("TTFRT_TELEMATICO")), 3);
        tr.Commit();
    }
    EXPECT_EQ(Counter(Db(), QStringLiteral("TTFRT_TELEMATICO")), 3);
}

// Two refusals with different messages: a well-formed name that has no row in TYGEN, and a name
// that is not an upper-case identifier. The second group covers empty, lower case, quotes,
// semicolon, blank and hyphens.
TEST_P(DazUtilLookup, NextIdRefusesATableWithoutCounterAndANameThatIsNoIdentifier) {
    try {
        TDazUtil::NextId(QStringLiteral("TNON_ESISTE"));
        FAIL() << "a key for a table without counter";
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Generatore di chiavi non trovato per la tabella \"TNON_ESISTE\" "
                                              "(manca la riga in TYGEN)"));
    }
    for (const char* name : {"", "ttfr_dic", "TTFR_DIC' OR '1'='1", "TTFR_DIC;", "TTFR DIC", "TYGEN--"}) {
        try {
            TDazUtil::NextId(QString::fromLatin1(name));
            FAIL() << "accepted " << name;
        } catch (const EEmError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Nome di tabella non valido per il generatore di chiavi: \"%1\"")
                                       .arg(QString::fromLatin1(name)));
        }
    }
    // The counters all still add up to 0, so no refused call advanced one, not even that of a real
    // table whose name was part of the text.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SUM(IYGENVALORE) FROM TYGEN")).toLongLong(), 0);
}

// The year here is the key, 56, not 2025. Besides returning the record's key, the call leaves the
// caller's query open on that record, so further columns can be read without another query.
TEST_P(DazUtilLookup, StaffRecordByFiscalCodeFindsTheYearsRecordAndStaysOnIt) {
    SuiteRows rows = Rows();
    rows.Year(55, 2024);
    rows.Year(56, 2025);
    rows.School(1);
    rows.School(2);
    rows.Person(10, QStringLiteral("RSSMRA80A01H501U"));
    rows.Person(11, QStringLiteral("BNCLRA85M41F205X"));
    rows.Record(100, 10, 55, 1);
    rows.Record(101, 10, 56, 1);
    rows.Record(103, 10, 56, 2);  // a second school in the same year: the lowest key comes first
    rows.Record(102, 11, 56, 1);

    TEmSQLQuery query;
    EXPECT_EQ(TDazUtil::StaffRecordByFiscalCode(query, QStringLiteral("RSSMRA80A01H501U"), 56), 101);
    ASSERT_TRUE(query.Active());
    // Both schools' records, 101 and 103, are in the result, and the query stands on 101, the
    // lower key.
    EXPECT_EQ(query.RecordCount(), 2);
    EXPECT_EQ(query.FieldByName(QStringLiteral("SACOMNUMCC"))->AsString(), QStringLiteral("CC101"));
    for (const char* column : {"IMPGID", "ISPRID", "SACOMCIN", "SACOMCININT", "SACOMSTATO"})
        EXPECT_NE(query.FindField(QString::fromLatin1(column)), nullptr) << column;

    EXPECT_EQ(TDazUtil::StaffRecordByFiscalCode(query, QStringLiteral("RSSMRA80A01H501U"), 55), 100);
    EXPECT_EQ(TDazUtil::StaffRecordByFiscalCode(query, QStringLiteral("BNCLRA85M41F205X"), 56), 102);
    // No match is reported as 0 and not as an error: first for a year without a record, then for
    // the right code in lower case, since the comparison respects case.
    EXPECT_EQ(TDazUtil::StaffRecordByFiscalCode(query, QStringLiteral("BNCLRA85M41F205X"), 55), 0);
    EXPECT_EQ(TDazUtil::StaffRecordByFiscalCode(query, QStringLiteral("rssmra80a01h501u"), 56), 0);
}

// Unlike the search by fiscal code, this one takes the calendar year as text: "2024" leads to year
// key 55 and so to record 100. A year without a record gives 0, but text that is no number throws.
TEST_P(DazUtilLookup, StaffRecordByPersonTakesTheCalendarYear) {
    SuiteRows rows = Rows();
    rows.Year(55, 2024);
    rows.Year(56, 2025);
    rows.School(1);
    rows.Person(10, QStringLiteral("RSSMRA80A01H501U"));
    rows.Person(11, QStringLiteral("BNCLRA85M41F205X"));
    rows.Record(100, 10, 55, 1);
    rows.Record(101, 10, 56, 1);
    rows.Record(102, 11, 56, 1);

    TEmSQLQuery query;
    EXPECT_EQ(TDazUtil::StaffRecordByPerson(query, 10, QStringLiteral("2024")), 100);
    EXPECT_EQ(TDazUtil::StaffRecordByPerson(query, 10, QStringLiteral("2025")), 101);
    EXPECT_EQ(TDazUtil::StaffRecordByPerson(query, 11, QStringLiteral("2024")), 0);
    EXPECT_THROW(TDazUtil::StaffRecordByPerson(query, 10, QStringLiteral("duemila")), EEmError);
}

TEST_P(DazUtilLookup, MonthNameIsTheLongDescription) {
    SuiteRows rows = Rows();
    rows.Month(3, QStringLiteral("Marzo"));
    rows.Month(12, QStringLiteral("Dicembre"));
    TEmSQLQuery query;
    EXPECT_EQ(TDazUtil::MonthName(query, 3), QStringLiteral("Marzo"));
    EXPECT_EQ(TDazUtil::MonthName(query, 12), QStringLiteral("Dicembre"));
    // An unknown month gives an empty string and no error.
    EXPECT_EQ(TDazUtil::MonthName(query, 13), QString());
}

TEST_P(DazUtilLookup, CurrentSchoolReadsTheGivenOrTheProcessWideManager) {
    TEmParamManager given;
    given.SetParams(QStringLiteral("EMUP_DwgId"), 7);
    EXPECT_EQ(TPesUtil::CurrentSchool(&given), 7);

    // The process-wide manager is put aside because this test replaces it, and it is restored at
    // the end for the tests that follow in the same process.
    TEmParamManager* const previous = TEmParamManager::Global();
    TEmParamManager::SetGlobal(nullptr);
    try {
        TDazUtil::CurrentSchool();
        // ADD_FAILURE lets the test go on, whereas FAIL would return at once and leave the process
        // without a manager.
        ADD_FAILURE() << "no manager at all";
    } catch (const EEmAssertion& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Assertion failure"));
        EXPECT_EQ(e.Unit(), QStringLiteral("PesUUtil"));
    }
    {
        TEmParamManager global;
        TEmParamManager::SetGlobal(&global);
        // The value 7 was set through the other manager; this new one finds it because the
        // parameter is stored in the database.
        EXPECT_EQ(TDazUtil::CurrentSchool(), 7);  // the same database
        global.SetParams(QStringLiteral("EMUP_DwgId"), QVariant());
        // A null parameter means no school and gives 0, whereas text that is not a number is an
        // error.
        EXPECT_EQ(TDazUtil::CurrentSchool(), 0);
        global.SetParams(QStringLiteral("EMUP_DwgId"), QStringLiteral("scuola"));
        EXPECT_THROW(TPesUtil::CurrentSchool(), EEmError);
    }
    TEmParamManager::SetGlobal(previous);
}

TEST_P(DazUtilLookup, ReopenWithKeyRequeriesUnlessTheKeyIsShownAlready) {
    SuiteRows rows = Rows();
    rows.Month(3, QStringLiteral("Marzo"));
    rows.Month(4, QStringLiteral("Aprile"));
    TEmQueryCollection months;
    months.SetCommandText(QStringLiteral("SELECT IMESID, SMESLDESC FROM TMES_MESI WHERE IMESID = :IMESID"));
    int opens = 0;
    // Counting the opens is how the test tells a real query from a call that kept the current row.
    months.AfterOpen = [&](TEmClientDataSet&) { ++opens; };

    TDazUtil::ReopenWithKey(months, QStringLiteral("IMESID"), false, 3);  // closed: opens
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(months.FieldByName(QStringLiteral("SMESLDESC"))->AsString(), QStringLiteral("Marzo"));

    // The key is passed as text this time: "3" equals the integer 3 already shown, so nothing is
    // opened.
    TDazUtil::ReopenWithKey(months, QStringLiteral("IMESID"), false, QStringLiteral("3"));  // shown already
    EXPECT_EQ(opens, 1);
    // The third argument forces the query even though the key has not changed.
    TDazUtil::ReopenWithKey(months, QStringLiteral("IMESID"), true, 3);
    EXPECT_EQ(opens, 2);
    TDazUtil::ReopenWithKey(months, QStringLiteral("IMESID"), false, 4);
    EXPECT_EQ(opens, 3);
    EXPECT_EQ(months.FieldByName(QStringLiteral("SMESLDESC"))->AsString(), QStringLiteral("Aprile"));

    TDazUtil::ReopenWithKey(months, QStringLiteral("IMESID"), false, 5);  // no row
    TDazUtil::ReopenWithKey(months, QStringLiteral("IMESID"), false, 5);  // empty: asked again
    // An empty result shows no key, so the second call for 5 cannot be skipped. The two calls
    // bring the count from 3 to 5.
    EXPECT_EQ(opens, 5);
}

// Runs the lookups once per engine in the list; an engine that is not available is skipped in
// SetUp.
INSTANTIATE_TEST_SUITE_P(Engines, DazUtilLookup, VELMORA_BACKENDS);

// Works on a client dataset in memory, so it needs neither the fixture nor a database.
TEST(DazUtilStaff, FillStaffCodesCopiesPositiveRegisterCodesAndKeepsTheOrder) {
    TEmClientDataSet staff;
    staff.AddFieldDef(QStringLiteral("IACOMID"), TEmFieldType::Integer);
    staff.AddFieldDef(QStringLiteral("IANAID"), TEmFieldType::Integer);
    staff.AddFieldDef(QStringLiteral("SANACAGCODE"), TEmFieldType::String, 10);
    staff.AddFieldDef(QStringLiteral("CODICE"), TEmFieldType::Integer);
    staff.CreateDataSet();
    const struct {
        qint64 acom;
        const char* cagCode;
        qint64 delivered;
        qint64 expected;
    } rows[] = {
        {30, "12", 0, 12}, {10, "0", 5, 5}, {20, "", 6, 6}, {40, "abc", 7, 7}, {50, "-3", 8, 8}, {60, " 9 ", 0, 9},
    };
    for (const auto& r : rows)
        staff.AppendRecord({QVariant::fromValue(r.acom), QVariant::fromValue(r.acom + 1000),
                            QString::fromLatin1(r.cagCode), QVariant::fromValue(r.delivered)});
    // Sorting by the very column being read gives the list an order that differs from that of the
    // keys, and the call must leave that order in place.
    staff.SetIndexFieldNames(QStringLiteral("SANACAGCODE"));
    const QString orderBefore = staff.IndexFieldNames();

    TDazUtil::FillStaffCodes(staff);
    EXPECT_EQ(staff.IndexFieldNames(), orderBefore);
    for (const auto& r : rows) {
        // The rows stand in index order, not in the order of the array, so each one is found by
        // its key.
        ASSERT_TRUE(staff.Locate(QStringLiteral("IACOMID"), QVariant::fromValue(r.acom)));
        EXPECT_EQ(staff.FieldByName(QStringLiteral("CODICE"))->AsInteger(), r.expected) << r.cagCode;
    }

    // Without IACOMID the list is visited by person.
    TEmClientDataSet people;
    people.AddFieldDef(QStringLiteral("IANAID"), TEmFieldType::Integer);
    people.AddFieldDef(QStringLiteral("SANACAGCODE"), TEmFieldType::String, 10);
    // CODICE is a text field here. The code still passes through a number on its way, so "0042" is
    // stored as "42" without the leading zeros.
    people.AddFieldDef(QStringLiteral("CODICE"), TEmFieldType::String, 10);
    people.CreateDataSet();
    people.AppendRecord({QVariant::fromValue<qint64>(2), QStringLiteral("0042"), QString()});
    TDazUtil::FillStaffCodes(people);
    EXPECT_EQ(people.FieldByName(QStringLiteral("CODICE"))->AsString(), QStringLiteral("42"));
}
