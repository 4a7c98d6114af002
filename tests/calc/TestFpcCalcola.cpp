// The pension-fund questions of TdmDazFpcCalcola on membership rows read with QRY_ANAFPC from a
// real database built from the real schema, on every engine.
#include "CoreFixture.h"
#include "DateHelpers.h"
#include "EmSQLQuery.h"
#include "dazMFpcCalcola.h"

#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Takes day first, so the tables below read like Italian dates; QDate itself wants year, month,
// day.
QDate D(int day, int month, int year) {
    return QDate(year, month, day);
}


// Dates of one membership row; an invalid date is written as NULL.
struct Membership {
    // Left implicit so a case can be written as nested braces: {joined, {}, D(30, 6, 2015)} sets a
    // termination and leaves the relationship start invalid. The arguments are positional, so a
    // skipped date needs its own {}.
    Membership(QDate joined_, QDate start = {}, QDate terminated_ = {}, QDate suspended_ = {},
               QDate reactivated_ = {})
        : joined(joined_), relationshipStart(start), terminated(terminated_), suspended(suspended_),
          reactivated(reactivated_) {}
    QDate joined, relationshipStart, terminated, suspended, reactivated;
};

// GoogleTest builds a new fixture object for each test, so both id counters start from 0 every
// time.
class FpcCalcola : public SchemaTest {
protected:
    void SetUp() override {
        SchemaTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this check
        // the inserts would still run.
        if (IsSkipped())
            return;
        // Parent rows that Person and Join refer to by id: year 55, institute 1 and funds 1 and 2.
        Db().Insert("TANF_ANNIFINANZ", {{"IANFID", 55}, {"IANFVALORE", 2024}});
        Db().Insert("TDWG_ISTITUTI", {{"IDWGID", 1}, {"SDWGDESC", QStringLiteral("Istituto")}});
        Db().Insert("TFPC_FONDI", {{"IFPCID", 1}, {"SFPCDESC", QStringLiteral("Fondo Scuola Espero")}});
        Db().Insert("TFPC_FONDI", {{"IFPCID", 2}, {"SFPCDESC", QStringLiteral("Altro fondo")}});
    }
    // A person with one employment record (IACOMID = 100 + person) and no membership yet.
    qint64 Person(int id) {
        Db().Insert("TANA_ANAGRAFE", {{"IANAID", id}, {"SANACOGNOME", QStringLiteral("Rossi")}, {"SANANOME", QStringLiteral("Anna")}});
        // The record id differs from the person id (person 1 has record 101), so a lookup that
        // confuses the two does not pass by chance.
        Db().Insert("TACOM_RAPPORTI", {{"IACOMID", 100 + id}, {"IANAID", id}, {"IANFID", 55}, {"IDWGID", 1}});
        return 100 + id;
    }
    void Join(int person, const Membership& m, int fund = 1) {
        Db().Insert("TAFP_ADESIONI", {{"IAFPID", ++m_lastMembership},
                                      {"IANAID", person},
                                      {"IFPCID", fund},
                                      {"DAFPADESIONE", m.joined},
                                      {"DAFPINIZIORAPP", m.relationshipStart},
                                      {"DAFPCESSAZIONE", m.terminated},
                                      {"DAFPSOSPENSIONE", m.suspended},
                                      {"DAFPRIATTIVAZIONE", m.reactivated}});
    }
    // The employment record of a new person with this one membership.
    qint64 Member(const Membership& m) {
        // A new person for each call keeps the cases of a loop apart: every record finds just its
        // own membership. Person does not advance this counter, so a test that mixes Person(1)
        // with Member would use id 1 twice.
        const int person = ++m_lastPerson;
        const qint64 record = Person(person);
        Join(person, m);
        return record;
    }

    int m_lastPerson = 0;
    int m_lastMembership = 0;
};

// Up to 31/03/2008 the fund starts with the employment relationship. From 01/04/2008 it starts on
// the first day of the third month after the one of joining, whatever the day: 15/03/2010 gives
// 01/06/2010, and 31/12/2010 rolls over the year to 01/03/2011.
TEST_P(FpcCalcola, FundStartDateFollowsTheMembershipDate) {
    struct Case {
        Membership membership;
        QDate start;
    };
    const QDate none = EmDate::ZeroDate();
    const Case cases[] = {
        {{D(31, 3, 2008), D(1, 9, 2001)}, D(1, 9, 2001)},  // first rules: the relationship's start
        {{D(1, 4, 2008), D(1, 9, 2001)}, D(1, 7, 2008)},
        {{D(15, 3, 2010), D(1, 9, 2001)}, D(1, 6, 2010)},
        {{D(31, 12, 2010)}, D(1, 3, 2011)},
        {{D(1, 11, 2010)}, D(1, 2, 2011)},
        {{D(10, 1, 2005)}, none},                           // first rules without a known start
        {{QDate(), D(1, 9, 2001)}, none},                   // no membership date
    };
    // One query serves all the cases, so OpenMembership must also work on a query still open on
    // the previous person.
    TEmSQLQuery query;
    for (const Case& c : cases) {
        const qint64 record = Member(c.membership);
        ASSERT_TRUE(TdmDazFpcCalcola::OpenMembership(query, record));
        EXPECT_EQ(TdmDazFpcCalcola::FundStartDate(&query), c.start)
            << "membership " << EmDate::FormatItalian(c.membership.joined).toStdString();
    }
    // The query still stands on the last case's row, which Join put in fund 1 by default.
    EXPECT_EQ(query.FieldByName(QStringLiteral("SFPCDESC"))->AsString(), QStringLiteral("Fondo Scuola Espero"));
    EXPECT_EQ(QueryStore().LastOperation(), QStringLiteral("QRY_ANAFPC"));
}

TEST_P(FpcCalcola, WithoutAMembershipRowThereIsNoFund) {
    const qint64 record = Person(1);
    TEmSQLQuery query;
    EXPECT_FALSE(TdmDazFpcCalcola::OpenMembership(query, record));
    // After a failed OpenMembership the query can still be passed on: an empty result gives the
    // zero date and no membership.
    EXPECT_EQ(TdmDazFpcCalcola::FundStartDate(&query), EmDate::ZeroDate());
    EXPECT_FALSE(TdmDazFpcCalcola::InPensionFundAt(&query, D(1, 1, 2024)));
    EXPECT_FALSE(TdmDazFpcCalcola::OpenMembership(query, 999));  // no such record
    // A closed query is a different state from an open one without rows, and must give the same
    // answers.
    query.Close();
    EXPECT_EQ(TdmDazFpcCalcola::FundStartDate(&query), EmDate::ZeroDate());
    EXPECT_FALSE(TdmDazFpcCalcola::InPensionFundAt(&query, D(1, 1, 2024)));
    EXPECT_EQ(TdmDazFpcCalcola::FundStartDate(nullptr), EmDate::ZeroDate());
    EXPECT_FALSE(TdmDazFpcCalcola::InPensionFundAt(nullptr, D(1, 1, 2024)));
}

// The start day counts as in and the end day as out. The end is the termination or, without one,
// the suspension. A reactivation counts only if it is later than the end and strictly before the
// date asked: with an end on 30/06/2015 and a reactivation on 01/09/2016, 01/09/2016 is out and
// 02/09/2016 is in.
TEST_P(FpcCalcola, InPensionFundAtFromTheStartUntilTheEndUnlessReactivated) {
    // Joined on 15/03/2010: the fund starts on 01/06/2010.
    const QDate joined = D(15, 3, 2010);
    struct Case {
        Membership membership;
        QDate at;
        bool in;
    };
    const Case cases[] = {
        {{joined}, D(31, 5, 2010), false},
        {{joined}, D(1, 6, 2010), true},
        {{joined}, D(1, 1, 2040), true},
        {{joined, {}, D(30, 6, 2015)}, D(29, 6, 2015), true},   // terminated after the date
        {{joined, {}, D(30, 6, 2015)}, D(30, 6, 2015), false},
        {{joined, {}, D(30, 6, 2015)}, D(1, 7, 2015), false},
        {{joined, {}, {}, D(30, 6, 2015)}, D(29, 6, 2015), true},  // a suspension when not terminated
        {{joined, {}, {}, D(30, 6, 2015)}, D(1, 7, 2015), false},
        {{joined, {}, D(30, 6, 2015), D(1, 1, 2012)}, D(1, 6, 2013), true},  // the termination wins
        {{joined, {}, D(30, 6, 2015), {}, D(1, 9, 2016)}, D(2, 9, 2016), true},  // reactivated before
        {{joined, {}, D(30, 6, 2015), {}, D(1, 9, 2016)}, D(1, 9, 2016), false},
        {{joined, {}, D(30, 6, 2015), {}, D(1, 9, 2016)}, D(1, 1, 2016), false},
        {{joined, {}, {}, D(30, 6, 2015), D(1, 9, 2016)}, D(1, 1, 2020), true},
        {{joined, {}, D(30, 6, 2015), {}, D(1, 1, 2014)}, D(1, 7, 2015), false},  // reactivation before the end
        {{D(31, 3, 2008), D(1, 9, 2001)}, D(1, 9, 2001), true},
        {{D(31, 3, 2008), D(1, 9, 2001)}, D(31, 8, 2001), false},
        {{D(31, 3, 2008)}, D(1, 1, 2024), false},  // no start known to the fund
    };
    TEmSQLQuery query;
    for (const Case& c : cases) {
        ASSERT_TRUE(TdmDazFpcCalcola::OpenMembership(query, Member(c.membership)));
        // Each case adds one membership, so the row number in the message is the case's position
        // in the table, counted from 1.
        EXPECT_EQ(TdmDazFpcCalcola::InPensionFundAt(&query, c.at), c.in)
            << "at " << EmDate::FormatItalian(c.at).toStdString() << " (row " << m_lastMembership << ")";
    }
}

// The rows go in out of date order, with the expected one last, so insertion order cannot satisfy
// the test.
TEST_P(FpcCalcola, TheEarliestMembershipOfTheRecordsPersonComesFirst) {
    const qint64 record = Person(1);
    Person(2);
    Join(1, {QDate(), D(1, 9, 2001)}, 2);
    Join(1, {D(1, 10, 2012)}, 2);
    Join(2, {D(1, 1, 2009)});  // another person's
    Join(1, {D(15, 3, 2010)});
    TEmSQLQuery query;
    ASSERT_TRUE(TdmDazFpcCalcola::OpenMembership(query, record));
    // Person 2's row must stay out. It has the earliest date, so if it leaked in, the count would
    // be 4 and the start 01/04/2009.
    EXPECT_EQ(query.RecordCount(), 3);
    EXPECT_EQ(TdmDazFpcCalcola::FundStartDate(&query), D(1, 6, 2010));
    EXPECT_EQ(query.FieldByName(QStringLiteral("SFPCDESC"))->AsString(), QStringLiteral("Fondo Scuola Espero"));
    // Database engines differ on where NULLs sort by default; here the row without a membership
    // date must come last on all of them.
    query.Last();
    EXPECT_TRUE(query.FieldByName(QStringLiteral("DAFPADESIONE"))->IsNull());
}

// Runs each TEST_P above once for every backend in the list.
INSTANTIATE_TEST_SUITE_P(Engines, FpcCalcola, VELMORA_BACKENDS);

}  // namespace
