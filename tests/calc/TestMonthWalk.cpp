// The month walk of a computation: which months make the useful period, the period rows and
// qualification rows built from the monthly source rows, the pension-fund cut, unpaid absence
// days on the paid rows around them, the 30-day month and the days dialog. Runs on the real
// schema; period rows are compared as text lines written by hand.
#include "CalcFixture.h"

#include "EmExceptions.h"
#include "EmParamManager.h"
#include "PesCAnno.h"

#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Both ends are inclusive: 1 to 14 March is 14 days.
struct Stretch {
    QDate from, to;
};

QString Iso(const QDate& d) {
    return EmDate::FormatIso(d);
}

// A period row as "from|to|days|P/A|S/N|absence days|qualification|weekly minutes".
QString PeriodLine(const TEmClientDataSet& row) {
    // The lambda borrows the row, so it reads whatever record the cursor is on and is valid only
    // inside this call. Each `arg` call fills the lowest-numbered markers still free, so the calls
    // below have to stay in the order of the text fields.
    auto f = [&row](const char* name) { return row.FieldByName(QLatin1String(name)); };
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(Iso(f("DTFRPDAL")->AsDate()), Iso(f("DTFRPAL")->AsDate()))
        .arg(f("GIORNI")->AsInteger())
        .arg(f("STFRPASSPRES")->AsString(), f("STFRPRETRIBUITO")->AsString())
        .arg(f("ASSENZE")->AsInteger())
        .arg(f("IQARID")->AsInteger())
        .arg(f("ITFRPORE")->AsInteger());
}

// Every period row (whatever the module's filter), by start day.
QStringList PeriodLines(TEmClientDataSet& rows) {
    // Sorting and reading happen on a clone, so the module's own row set keeps its index order.
    // Qualification is the second key, which gives two rows starting on the same day a fixed place
    // in the list.
    TEmClientDataSet view;
    view.CloneCursor(rows);
    view.SetIndexFieldNames(QStringLiteral("DTFRPDAL;IQARID"));
    QStringList lines;
    for (view.First(); !view.Eof(); view.Next())
        lines << PeriodLine(view);
    return lines;
}

// Moves a clone of the period rows to the row starting on `from`.
void GoToRow(TEmClientDataSet& view, TEmClientDataSet& rows, const QDate& from) {
    // A fatal assertion needs a function without a return value, which is why the caller passes in
    // the clone to be moved. Each caller's clone keeps its own position, so several rows of the
    // same data set can be read side by side.
    view.CloneCursor(rows);
    ASSERT_TRUE(view.Locate(QStringLiteral("DTFRPDAL"), from)) << Iso(from).toStdString();
}

// Shared setup for the walk. A test fills `periods`, calls `Walk`, then reads the header in
// `module->xqcTFR`, the period rows in `cdsPeriodiTFR` and the second qualifications in
// `cdsAltreQual`. The source rows pile up until `periods.rows` is emptied, so a test that loops
// over cases empties them before building the next case.
class MonthWalk : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        // A skip in the base `SetUp` only returns from that function, so control still arrives
        // here. Without this return the lines below would go on using a fixture that was not fully
        // set up.
        if (IsSkipped())
            return;
        InstallContractTable();
        // Qualification 1 is the main one unless a test changes this. The parameter decides which
        // of two qualifications on the same days takes the period row.
        SetParameter("IQARID_PRINC", 1);
        CreateFields(personal, {{"IACOMID", TEmFieldType::Integer, 0}, {"SANACODFISCALE", TEmFieldType::String, 16}});
        // This fiscal code matters only to the pension-fund lookup. With 101 as the record number
        // the fund is found without a financial year being loaded; a later test puts 0 here to
        // force the lookup by fiscal code.
        personal.AppendRecord({101, QStringLiteral("RSSNNA70A41B963X")});
        CreateFields(address, {{"SABTINDIRIZZO", TEmFieldType::String, 60}});
        module->SetPersonalData(&personal, &address);
    }

    void SetParameter(const char* name, const QVariant& value) {
        // The value is posted at once, so a parameter can be changed between two runs of the walk
        // inside one test.
        module->cdsParametri.Edit();
        module->Param(QLatin1String(name)).SetValue(value);
        module->cdsParametri.Post();
    }

    // Full-time service of the main qualification (24 hours of 24).
    void Service(const QDate& from, const QDate& to, int minutes = 1440) {
        // The builder makes one source row per calendar month, so a stretch from 1 September 2004
        // to 19 March 2005 becomes seven rows, the last one from 1 to 19 March. Weekly time is
        // given in minutes and full time in hours: 1440 minutes are the 24 hours.
        periods.service(from, to, 1, minutes, 24);
    }
    void Unpaid(const QDate& from, const QDate& to, int qualification = 1, int minutes = 1440, int fullHours = 24) {
        // A percentage of 0 is what makes the absence unpaid: its period row comes out as A and N.
        // Qualification and minutes can be varied because both decide which paid rows around it
        // receive its days.
        periods.absence(from, to, QStringLiteral("01"), 0, qualification, minutes, fullHours);
    }
    void PaidAbsence(const QDate& from, const QDate& to, double percent, int minutes = 1440) {
        // A percentage above 0 gives a row marked A and S, which counts among the paid rows for
        // absence days, for the 30-day adjustment and for the amounts.
        periods.absence(from, to, QStringLiteral("02"), percent, 1, minutes, 24);
    }

    // Runs the walk over the rows built so far, for a relationship from the first to the last day.
    void Walk() {
        // The relationship is derived from the earliest start and the latest end, whatever the
        // order in which the rows were added. With no rows both dates stay null, and rows that end
        // before they start would give a reversed range, so the test of odd rows makes its own
        // relationship instead of calling this.
        QDate first, last;
        for (periods.rows.First(); !periods.rows.Eof(); periods.rows.Next()) {
            const QDate from = periods.rows.FieldByName(QStringLiteral("DAL"))->AsDate();
            const QDate to = periods.rows.FieldByName(QStringLiteral("AL"))->AsDate();
            if (first.isNull() || from < first)
                first = from;
            if (last.isNull() || to > last)
                last = to;
        }
        MakeRelationship(relationship, first, last);
        module->BuildUsefulPeriod(periods.rows, relationship);
    }

    // A membership of Rossi Anna in a supplementary fund.
    void JoinFund(const QDate& joined, const QDate& relationshipStart, const QDate& terminated = QDate()) {
        // Both records have fixed keys, so a second call in the same database needs the first pair
        // deleted. A null `terminated` means that the membership is still running.
        Db().Insert("TFPC_FONDI", {{"IFPCID", 1}, {"SFPCDESC", QStringLiteral("Fondo Scuola Espero")}});
        Db().Insert("TAFP_ADESIONI", {{"IAFPID", 1},
                                      {"IANAID", 1},
                                      {"IFPCID", 1},
                                      {"DAFPADESIONE", joined},
                                      {"DAFPINIZIORAPP", relationshipStart},
                                      {"DAFPCESSAZIONE", terminated}});
    }

    QDate Header(const char* field) const { return module->xqcTFR.FieldByName(QLatin1String(field))->AsDate(); }
    QStringList Lines() { return PeriodLines(module->cdsPeriodiTFR); }

    PeriodsBuilder periods;
    TEmClientDataSet relationship, personal, address;
};

// September 2000 to August 2010 is ten times twelve months, hence 120 accepted months, 120 rows
// and 120 different row numbers. The period contains February in both common and leap years.
TEST_P(MonthWalk, TenYearsOfServiceGiveOneThirtyDayRowPerMonth) {
    Service(D(1, 9, 2000), D(31, 8, 2010));
    Walk();

    ASSERT_TRUE(module->xqcTFR.Active());
    // The header is left in insert state after the walk, still to be posted, although its number
    // is already assigned and the period rows refer to it.
    EXPECT_EQ(module->xqcTFR.State(), TEmDataSetState::Insert);
    EXPECT_EQ(module->AcceptedMonths(), 120);
    EXPECT_EQ(Header("DTFRUTILEDAL"), D(1, 9, 2000));
    EXPECT_EQ(Header("DTFRUTILEAL"), D(31, 8, 2010));
    EXPECT_EQ(Header("DTFRDAL"), D(1, 9, 2000));
    EXPECT_EQ(Header("DTFRAL"), D(31, 8, 2010));
    EXPECT_EQ(module->xqcTFR.FieldByName(QStringLiteral("IANAID"))->AsInteger(), 1);
    // The relationship here is the one made by `Walk`, with neither staff nor fees import set,
    // which is what gives origin I.
    EXPECT_EQ(module->xqcTFR.FieldByName(QStringLiteral("ITFR1_2"))->AsInteger(), 1);
    EXPECT_EQ(module->xqcTFR.FieldByName(QStringLiteral("STFRORIGINE"))->AsString(), QStringLiteral("I"));
    EXPECT_TRUE(EmDate::IsZeroDate(module->FundDate()));

    // 30, 31, 28 and 29 days alike: every month is one row of 30 days.
    QStringList expected;
    for (QDate month = D(1, 9, 2000); month <= D(1, 8, 2010); month = month.addMonths(1))
        expected << QStringLiteral("%1|%2|30|P|S|0|1|1440").arg(Iso(month), Iso(EmDate::LastDayOfMonth(month)));
    EXPECT_EQ(Lines(), expected);

    const qint64 declaration = module->xqcTFR.FieldByName(QStringLiteral("ITFRID"))->AsInteger();
    EXPECT_GT(declaration, 0);
    QSet<qint64> ids;
    TEmClientDataSet& rows = module->cdsPeriodiTFR;
    // The loop below must meet all the rows to count 120 numbers, so the walk has to leave the row
    // set without an active filter.
    EXPECT_FALSE(rows.Filtered());
    for (rows.First(); !rows.Eof(); rows.Next()) {
        ids.insert(rows.FieldByName(QStringLiteral("ITFRPID"))->AsInteger());
        EXPECT_EQ(rows.FieldByName(QStringLiteral("ITFRID"))->AsInteger(), declaration);
        // The source minutes come back in hours: 1440 / 60 = 24. ITFRPSUORE holds the full-time
        // hours, equal here because the service is full time.
        EXPECT_EQ(rows.FieldByName(QStringLiteral("ORE"))->AsInteger(), 24);
        EXPECT_EQ(rows.FieldByName(QStringLiteral("ITFRPSUORE"))->AsInteger(), 24);
    }
    EXPECT_EQ(ids.size(), 120);
    EXPECT_FALSE(ids.contains(0));
    EXPECT_TRUE(module->cdsAltreQual.IsEmpty());
}

// A month needs 15 days to count. A short last month is passed over and the period ends with the
// month before, while a short month or a gap further back stops the walk, so the later side is the
// one kept. The first and last rows are compared as text, the rest through their number.
TEST_P(MonthWalk, TheUsefulPeriodStartsAndEndsOnMonthsThatCount) {
    struct Case {
        const char* name;
        std::vector<Stretch> service;
        QDate usefulFrom, usefulTo;
        int months;
        const char* firstRow;
        const char* lastRow;
    };
    // The February cases show that its missing days count towards the 15. From 16 to 28 February
    // there are 13 days, and the two days short of 30 bring them to 15, so the month is accepted;
    // from 17 February the sum is 14 and it is not. In a leap year 14 real days plus one also make
    // 15. A 31-day month gets no such help or loss: 17 to 31 March is exactly 15.
    const Case cases[] = {
        {"ends on 10 March", {{D(1, 9, 2009), D(10, 3, 2010)}}, D(1, 9, 2009), D(28, 2, 2010), 6,
         "2009-09-01|2009-09-30|30|P|S|0|1|1440", "2010-02-01|2010-02-28|30|P|S|0|1|1440"},
        {"ends on 10 March of a leap year", {{D(1, 9, 2011), D(10, 3, 2012)}}, D(1, 9, 2011), D(29, 2, 2012), 6,
         "2011-09-01|2011-09-30|30|P|S|0|1|1440", "2012-02-01|2012-02-29|30|P|S|0|1|1440"},
        {"ends on 14 March", {{D(1, 9, 2009), D(14, 3, 2010)}}, D(1, 9, 2009), D(28, 2, 2010), 6,
         "2009-09-01|2009-09-30|30|P|S|0|1|1440", "2010-02-01|2010-02-28|30|P|S|0|1|1440"},
        {"ends on 15 March", {{D(1, 9, 2009), D(15, 3, 2010)}}, D(1, 9, 2009), D(15, 3, 2010), 7,
         "2009-09-01|2009-09-30|30|P|S|0|1|1440", "2010-03-01|2010-03-15|15|P|S|0|1|1440"},
        {"ends on 16 March", {{D(1, 9, 2009), D(16, 3, 2010)}}, D(1, 9, 2009), D(16, 3, 2010), 7,
         "2009-09-01|2009-09-30|30|P|S|0|1|1440", "2010-03-01|2010-03-16|16|P|S|0|1|1440"},
        {"starts on 20 September", {{D(20, 9, 2009), D(31, 12, 2009)}}, D(1, 10, 2009), D(31, 12, 2009), 3,
         "2009-10-01|2009-10-31|30|P|S|0|1|1440", "2009-12-01|2009-12-31|30|P|S|0|1|1440"},
        {"starts on 17 March", {{D(17, 3, 2010), D(30, 4, 2010)}}, D(17, 3, 2010), D(30, 4, 2010), 2,
         "2010-03-17|2010-03-31|15|P|S|0|1|1440", "2010-04-01|2010-04-30|30|P|S|0|1|1440"},
        {"starts on 16 February", {{D(16, 2, 2010), D(30, 4, 2010)}}, D(16, 2, 2010), D(30, 4, 2010), 3,
         "2010-02-16|2010-02-28|13|P|S|0|1|1440", "2010-04-01|2010-04-30|30|P|S|0|1|1440"},
        {"starts on 16 February of a leap year", {{D(16, 2, 2012), D(30, 4, 2012)}}, D(16, 2, 2012), D(30, 4, 2012), 3,
         "2012-02-16|2012-02-29|14|P|S|0|1|1440", "2012-04-01|2012-04-30|30|P|S|0|1|1440"},
        {"starts on 17 February", {{D(17, 2, 2010), D(30, 4, 2010)}}, D(1, 3, 2010), D(30, 4, 2010), 2,
         "2010-03-01|2010-03-31|30|P|S|0|1|1440", "2010-04-01|2010-04-30|30|P|S|0|1|1440"},
        {"only the 1st to the 12th of a month in the middle",
         {{D(1, 9, 2009), D(12, 11, 2009)}, {D(1, 12, 2009), D(31, 3, 2010)}}, D(1, 12, 2009), D(31, 3, 2010), 4,
         "2009-12-01|2009-12-31|30|P|S|0|1|1440", "2010-03-01|2010-03-31|30|P|S|0|1|1440"},
        {"11 days linked to the month after in the middle",
         {{D(1, 9, 2009), D(12, 11, 2009)}, {D(20, 11, 2009), D(31, 3, 2010)}}, D(1, 12, 2009), D(31, 3, 2010), 4,
         "2009-12-01|2009-12-31|30|P|S|0|1|1440", "2010-03-01|2010-03-31|30|P|S|0|1|1440"},
        {"a gap of one day between two months",
         {{D(1, 9, 2009), D(30, 10, 2009)}, {D(1, 11, 2009), D(31, 12, 2009)}}, D(1, 11, 2009), D(31, 12, 2009), 2,
         "2009-11-01|2009-11-30|30|P|S|0|1|1440", "2009-12-01|2009-12-31|30|P|S|0|1|1440"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows of the previous case would join the new ones and lengthen the period, so each case
        // starts from an empty set.
        periods.rows.EmptyDataSet();
        for (const Stretch& s : c.service)
            Service(s.from, s.to);
        Walk();
        ASSERT_TRUE(module->xqcTFR.Active());
        EXPECT_EQ(Header("DTFRUTILEDAL"), c.usefulFrom);
        EXPECT_EQ(Header("DTFRUTILEAL"), c.usefulTo);
        EXPECT_EQ(module->AcceptedMonths(), c.months);
        const QStringList lines = Lines();
        // The size is a fatal check because `first` and `last` below may not be called on an empty
        // list.
        ASSERT_EQ(lines.size(), c.months);
        EXPECT_EQ(lines.first(), QLatin1String(c.firstRow));
        EXPECT_EQ(lines.last(), QLatin1String(c.lastRow));
    }
}

// Acceptance is decided for the month, but its rows are taken one by one. Days 16 to 30 of
// November are 15 and reach December, so the month counts; the row from 1 to 10 is separated by
// days 11 to 15, and adding it would put 25 days in a month worth 15.
TEST_P(MonthWalk, RowsOfAnAcceptedMonthBeforeItsChainAreLeftOut) {
    // November counts with 16-30 linked to December; 1-10 is cut off by the gap.
    Service(D(1, 9, 2009), D(10, 11, 2009));
    Service(D(16, 11, 2009), D(31, 12, 2009));
    Walk();
    EXPECT_EQ(module->AcceptedMonths(), 2);
    EXPECT_EQ(Lines(), (QStringList{"2009-11-16|2009-11-30|15|P|S|0|1|1440", "2009-12-01|2009-12-31|30|P|S|0|1|1440"}));
}

// When nothing counts, the walk leaves the header data set closed rather than open and empty, so
// callers can tell the outcome from `Active`.
TEST_P(MonthWalk, NoMonthThatCountsGivesNoHeader) {
    // In the second case March has 10 days and is passed over, then February offers 12 days plus
    // two, one short of 15. In the third, February is full, but 1 to 4 March are missing between
    // it and the short last month, so the walk never gets to it.
    const std::vector<Stretch> cases[] = {
        {{D(1, 3, 2010), D(14, 3, 2010)}},                          // 14 days alone
        {{D(17, 2, 2010), D(28, 2, 2010)}, {D(1, 3, 2010), D(10, 3, 2010)}},  // February too short
        {{D(1, 2, 2010), D(28, 2, 2010)}, {D(5, 3, 2010), D(10, 3, 2010)}},   // last month not reached
    };
    for (const auto& service : cases) {
        periods.rows.EmptyDataSet();
        for (const Stretch& s : service)
            Service(s.from, s.to);
        Walk();
        EXPECT_FALSE(module->xqcTFR.Active()) << Iso(service.front().from).toStdString();
        EXPECT_EQ(module->AcceptedMonths(), 0);
        EXPECT_TRUE(module->cdsPeriodiTFR.IsEmpty());
    }
}

TEST_P(MonthWalk, TheHeaderOriginFollowsTheImportAndEachRunStartsAfresh) {
    struct Case {
        bool staff, fees;
        const char* origin;
    };
    // Staff takes precedence when both flags are set, giving P; with neither flag the origin is I.
    const Case cases[] = {{true, false, "P"}, {false, true, "C"}, {true, true, "P"}, {false, false, "I"}};
    // The source rows are built once and used by all four runs. One row and one accepted month
    // after each run show that the results of the run before were dropped, not added to.
    Service(D(1, 4, 2010), D(30, 4, 2010));
    for (const Case& c : cases) {
        SetParameter("PERSONALE", c.staff);
        SetParameter("COMPENSI", c.fees);
        Walk();
        EXPECT_EQ(module->xqcTFR.FieldByName(QStringLiteral("STFRORIGINE"))->AsString(), QLatin1String(c.origin));
        EXPECT_EQ(module->cdsPeriodiTFR.RecordCount(), 1);
        EXPECT_EQ(module->AcceptedMonths(), 1);
    }
}

// The useful period stops on the day before the fund date. A fund date before the service leaves
// no useful period, yet the date is still reported by `FundDate`; a membership that ended before
// the service, or a fund starting after its last day, counts as no fund at all.
TEST_P(MonthWalk, APensionFundDecidesWhereTheWalkEnds) {
    struct Case {
        const char* name;
        QDate joined, relationshipStart, terminated;
        Stretch service;
        QDate usefulTo;  // null: no header
        int months;
        QDate fund;  // null: no fund
    };
    // In the first case September 2000 to May 2010 is nine years and nine months, so 9 x 12 + 9 =
    // 117. In the second and third the fund dates of 1999 and 2009 precede the first day of
    // service, which is why no month is expected.
    const Case cases[] = {
        {"joined on 15 March 2010, fund from 1 June", D(15, 3, 2010), D(1, 9, 2000), {},
         {D(1, 9, 2000), D(31, 8, 2010)}, D(31, 5, 2010), 117, D(1, 6, 2010)},
        {"fund from the relationship start known to it, before service", D(10, 1, 2005), D(1, 9, 1999), {},
         {D(1, 9, 2000), D(31, 8, 2010)}, {}, 0, D(1, 9, 1999)},
        {"fund from 1 January 2009, service from 2010", D(10, 10, 2008), D(1, 9, 2010), {},
         {D(1, 9, 2010), D(31, 8, 2011)}, {}, 0, D(1, 1, 2009)},
        {"membership ended before service", D(10, 1, 2005), D(1, 9, 1999), D(31, 8, 2000),
         {D(1, 9, 2000), D(31, 8, 2001)}, D(31, 8, 2001), 12, {}},
        {"fund starting after the last day", D(10, 10, 2012), D(1, 9, 2010), {},
         {D(1, 9, 2010), D(31, 8, 2012)}, D(31, 8, 2012), 24, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The membership refers to the fund by its number, so it is deleted first. Both must go
        // before `JoinFund` inserts the same keys again.
        Db().Exec(QStringLiteral("DELETE FROM TAFP_ADESIONI"));
        Db().Exec(QStringLiteral("DELETE FROM TFPC_FONDI"));
        JoinFund(c.joined, c.relationshipStart, c.terminated);
        periods.rows.EmptyDataSet();
        Service(c.service.from, c.service.to);
        Walk();

        EXPECT_EQ(module->xqcTFR.Active(), !c.usefulTo.isNull());
        EXPECT_EQ(module->AcceptedMonths(), c.months);
        if (c.fund.isNull()) {
            EXPECT_TRUE(EmDate::IsZeroDate(module->FundDate()));
        } else {
            EXPECT_EQ(module->FundDate(), c.fund);
            EXPECT_EQ(module->FundRelationshipStart(), c.relationshipStart);
            EXPECT_EQ(module->FundDescription(), QStringLiteral("Fondo Scuola Espero"));
        }
        // Without a header there are no date fields to read, so the remaining checks are skipped
        // for these cases.
        if (c.usefulTo.isNull()) {
            EXPECT_TRUE(module->cdsPeriodiTFR.IsEmpty());
            continue;
        }
        EXPECT_EQ(Header("DTFRUTILEDAL"), c.service.from);
        EXPECT_EQ(Header("DTFRUTILEAL"), c.usefulTo);
        EXPECT_EQ(Header("DTFRAL"), c.service.to);  // the relationship's end, not the cut
        EXPECT_EQ(Lines().last(), QStringLiteral("%1|%2|30|P|S|0|1|1440")
                                      .arg(Iso(EmDate::FirstDayOfMonth(c.usefulTo)), Iso(c.usefulTo)));
    }
}

// The cut applies to rows as well as to the period. With the fund from 16 March, the row of 1 to
// 19 March is shortened to 15 days, just enough for the month to count, and September to March
// makes seven months.
TEST_P(MonthWalk, AFundStartingMidMonthCutsThatMonthAndDropsRowsAfterIt) {
    // A membership of the first rules counts from the relationship start known to the fund.
    JoinFund(D(10, 1, 2005), D(16, 3, 2005));
    Service(D(1, 9, 2004), D(19, 3, 2005));
    // This second qualification lies wholly after the cut. If its rows were kept, they would show
    // up as a later last period row.
    periods.service(D(20, 3, 2005), D(30, 6, 2005), 2, 2160, 36);
    Walk();

    EXPECT_EQ(module->FundDate(), D(16, 3, 2005));
    EXPECT_EQ(module->AcceptedMonths(), 7);
    EXPECT_EQ(Header("DTFRUTILEDAL"), D(1, 9, 2004));
    EXPECT_EQ(Header("DTFRUTILEAL"), D(15, 3, 2005));
    EXPECT_EQ(Lines().last(), QStringLiteral("2005-03-01|2005-03-15|15|P|S|0|1|1440"));
    EXPECT_TRUE(module->cdsAltreQual.IsEmpty());
    // The caller's rows stay as given.
    EXPECT_EQ(periods.rows.RecordCount(), 11);
    ASSERT_TRUE(periods.rows.Locate(QStringLiteral("DAL"), D(1, 3, 2005)));
    EXPECT_EQ(periods.rows.FieldByName(QStringLiteral("AL"))->AsDate(), D(19, 3, 2005));
}

TEST_P(MonthWalk, WithoutARecordInThePersonalDataTheFundIsFoundByFiscalCode) {
    JoinFund(D(15, 3, 2010), D(1, 9, 2000));
    Service(D(1, 9, 2009), D(31, 8, 2010));
    // Only the record number changes to 0; the fiscal code is the same as in the setup, so it is
    // the one thing left that leads to the person.
    CreateFields(personal, {{"IACOMID", TEmFieldType::Integer, 0}, {"SANACODFISCALE", TEmFieldType::String, 16}});
    personal.AppendRecord({0, QStringLiteral("RSSNNA70A41B963X")});
    // The current financial year is shared by the whole program. Clearing it in a destructor also
    // covers an exit halfway through the test, so that no later test finds a year loaded.
    struct ClearYear {
        ~ClearYear() { CurrentFinancialYear().Clear(); }
    } clearYear;
    CurrentFinancialYear().Load(56);
    Walk();
    EXPECT_EQ(module->FundDate(), D(1, 6, 2010));
    EXPECT_EQ(Header("DTFRUTILEAL"), D(31, 5, 2010));

    // No personal data at all: the parameter record's fiscal code.
    module->SetPersonalData(nullptr, nullptr);
    Walk();
    EXPECT_EQ(Header("DTFRUTILEAL"), D(31, 5, 2010));

    // No employment record in the current financial year: no fund.
    CurrentFinancialYear().Clear();
    Walk();
    EXPECT_TRUE(EmDate::IsZeroDate(module->FundDate()));
    EXPECT_EQ(Header("DTFRUTILEAL"), D(31, 8, 2010));
}

// The main qualification takes the period row whichever is met first. If neither is main, the one
// met later takes it and the earlier one moves to the qualification rows: with 1 met first and
// then 2, the period row shows 2 and 720 minutes. The days are counted once, so October stays at
// 30 and not 60.
TEST_P(MonthWalk, TwoQualificationsOnTheSameDaysGiveOnePeriodRowAndOneQualificationRow) {
    struct Case {
        const char* name;
        bool firstQualificationFirst;
        int main;
        const char* periodRow;
        QVariantList otherRow;  // IQARID, minutes, RPD, CIA, full-time hours
    };
    const QVariantList first = {1, 1440, 1200, 1000, 24};
    const QVariantList second = {2, 720, 600, 500, 36};
    const Case cases[] = {
        {"main met first", true, 1, "2009-10-01|2009-10-31|30|P|S|0|1|1440", second},
        {"main met second", false, 1, "2009-10-01|2009-10-31|30|P|S|0|1|1440", second},
        {"the second one main", true, 2, "2009-10-01|2009-10-31|30|P|S|0|2|720", first},
        {"neither main, first met first", true, 0, "2009-10-01|2009-10-31|30|P|S|0|2|720", first},
        {"neither main, second met first", false, 0, "2009-10-01|2009-10-31|30|P|S|0|1|1440", second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value of 0 matches neither of the two qualifications, which produces the cases without
        // a main one.
        SetParameter("IQARID_PRINC", c.main);
        periods.rows.EmptyDataSet();
        // The flag and its opposite visit both qualifications once, in the order the case asks
        // for. The list holds the full-time hours last, while the builder takes them before the
        // RPD and CIA values, hence the index order 0, 1, 4, 2, 3.
        for (const bool isFirst : {c.firstQualificationFirst, !c.firstQualificationFirst}) {
            const QVariantList& q = isFirst ? first : second;
            periods.service(D(1, 10, 2009), D(31, 10, 2009), q[0].toInt(), q[1].toInt(), q[4].toInt(), q[2].toInt(),
                            q[3].toInt());
        }
        Walk();
        ASSERT_EQ(Lines(), QStringList{QLatin1String(c.periodRow)});
        TEmClientDataSet& row = module->cdsPeriodiTFR;
        // The period row must carry the values of the qualification that is not in the other row.
        // Comparing all of them catches a swap that moves the number and minutes but leaves the
        // hours or the RPD and CIA values behind.
        const QVariantList& own = c.otherRow == first ? second : first;
        EXPECT_EQ(row.FieldByName(QStringLiteral("ITFRPORERPD"))->AsInteger(), own[2].toInt());
        EXPECT_EQ(row.FieldByName(QStringLiteral("ITFRPORECIA"))->AsInteger(), own[3].toInt());
        EXPECT_EQ(row.FieldByName(QStringLiteral("ITFRPSUORE"))->AsInteger(), own[4].toInt());

        TEmClientDataSet& other = module->cdsAltreQual;
        ASSERT_EQ(other.RecordCount(), 1);
        other.First();
        EXPECT_GT(other.FieldByName(QStringLiteral("ITFRQID"))->AsInteger(), 0);
        // The qualification row is tied to its period row by ITFRPID, so the link has to hold even
        // when the two have changed places.
        EXPECT_EQ(other.FieldByName(QStringLiteral("ITFRPID"))->AsInteger(),
                  row.FieldByName(QStringLiteral("ITFRPID"))->AsInteger());
        const QVariantList values = {other.FieldByName(QStringLiteral("IQARID"))->AsInteger(),
                                     other.FieldByName(QStringLiteral("ITFRQORE"))->AsInteger(),
                                     other.FieldByName(QStringLiteral("ITFRQORERPD"))->AsInteger(),
                                     other.FieldByName(QStringLiteral("ITFRQORECIA"))->AsInteger(),
                                     other.FieldByName(QStringLiteral("ITFRQSUORE"))->AsInteger()};
        EXPECT_EQ(values, c.otherRow);
    }
}

// Unlike a second service, an absence on occupied days gives no qualification row. Its 30 days are
// not added to the absence days of the service row either.
TEST_P(MonthWalk, AnAbsenceStartingOnADayThatHasARowAddsNothing) {
    Service(D(1, 4, 2010), D(30, 4, 2010));
    Unpaid(D(1, 4, 2010), D(30, 4, 2010), 2, 720, 36);
    Walk();
    EXPECT_EQ(Lines(), QStringList{QStringLiteral("2010-04-01|2010-04-30|30|P|S|0|1|1440")});
    EXPECT_TRUE(module->cdsAltreQual.IsEmpty());
}

// With the same qualification and weekly minutes, the days spread in both directions to the linked
// paid rows, across other absences. With another qualification they go to one row only: the one
// just before, or the one just after if nothing precedes. The cases use April, whose 30 days need
// no adjustment that could blur the result.
TEST_P(MonthWalk, UnpaidAbsenceDaysGoToThePaidRowsAroundThem) {
    struct Case {
        const char* name;
        std::function<void()> build;
        QStringList rows;
    };
    // In the first case the absences last 2 and 2 days, so each of the three paid rows shows 4,
    // not the 2 of its nearest absence. In the second the absence has 1440 minutes: the row after
    // it matches and gets 5, the row before it has 720 and gets none.
    const Case cases[] = {
        {"two absences: every paid row of the chain gets both",
         [this] {
             Service(D(1, 4, 2010), D(10, 4, 2010));
             Unpaid(D(11, 4, 2010), D(12, 4, 2010));
             Service(D(13, 4, 2010), D(20, 4, 2010));
             Unpaid(D(21, 4, 2010), D(22, 4, 2010));
             Service(D(23, 4, 2010), D(30, 4, 2010));
         },
         {"2010-04-01|2010-04-10|10|P|S|4|1|1440", "2010-04-11|2010-04-12|2|A|N|0|1|1440",
          "2010-04-13|2010-04-20|8|P|S|4|1|1440", "2010-04-21|2010-04-22|2|A|N|0|1|1440",
          "2010-04-23|2010-04-30|8|P|S|4|1|1440"}},
        {"the chain stops at other weekly minutes",
         [this] {
             Service(D(1, 4, 2010), D(10, 4, 2010), 720);
             Unpaid(D(11, 4, 2010), D(15, 4, 2010));
             Service(D(16, 4, 2010), D(30, 4, 2010));
         },
         {"2010-04-01|2010-04-10|10|P|S|0|1|720", "2010-04-11|2010-04-15|5|A|N|0|1|1440",
          "2010-04-16|2010-04-30|15|P|S|5|1|1440"}},
        {"a paid absence in the chain gets the days too",
         [this] {
             Service(D(1, 4, 2010), D(10, 4, 2010));
             PaidAbsence(D(11, 4, 2010), D(20, 4, 2010), 30);
             Unpaid(D(21, 4, 2010), D(25, 4, 2010));
             Service(D(26, 4, 2010), D(30, 4, 2010));
         },
         {"2010-04-01|2010-04-10|10|P|S|5|1|1440", "2010-04-11|2010-04-20|10|A|S|5|1|1440",
          "2010-04-21|2010-04-25|5|A|N|0|1|1440", "2010-04-26|2010-04-30|5|P|S|5|1|1440"}},
        {"another qualification: only the paid row just before",
         [this] {
             Service(D(1, 4, 2010), D(15, 4, 2010));
             Unpaid(D(16, 4, 2010), D(20, 4, 2010), 2, 720, 36);
             Service(D(21, 4, 2010), D(30, 4, 2010));
         },
         {"2010-04-01|2010-04-15|15|P|S|5|1|1440", "2010-04-16|2010-04-20|5|A|N|0|2|720",
          "2010-04-21|2010-04-30|10|P|S|0|1|1440"}},
        {"another qualification at the start of the month: the paid row just after",
         [this] {
             Unpaid(D(1, 4, 2010), D(5, 4, 2010), 2, 720, 36);
             Service(D(6, 4, 2010), D(30, 4, 2010));
         },
         {"2010-04-01|2010-04-05|5|A|N|0|2|720", "2010-04-06|2010-04-30|25|P|S|5|1|1440"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        periods.rows.EmptyDataSet();
        // The builders run here, after the rows were emptied, and not when the table of cases is
        // made; otherwise the rows of every case would lie in the same set.
        c.build();
        Walk();
        EXPECT_EQ(Lines(), c.rows);
    }
}

// Days are taken from the row with fewer weekly minutes and given to the row with more. Unpaid
// rows are left alone, and a row of one day cannot give it up because it would fall to zero. The
// paid rows alone absorb the difference, while the dates stay unchanged.
TEST_P(MonthWalk, AMonthOfItsCalendarLengthIsBroughtToThirtyDays) {
    struct Case {
        const char* name;
        std::function<void()> build;
        QStringList rows;
    };
    // The difference is 30 less the calendar length. For 28 days it is +2 and the full-time row
    // goes from 10 to 12; for 29 it is +1 and 19 becomes 20; for 31 it is -1 and 10 becomes 9. In
    // the case without a candidate, 30 unpaid days and a single day of service stay at 31 in
    // total.
    const Case cases[] = {
        {"31 days: the row with fewer weekly minutes loses one",
         [this] {
             Service(D(1, 3, 2010), D(10, 3, 2010), 720);
             Service(D(11, 3, 2010), D(31, 3, 2010));
         },
         {"2010-03-01|2010-03-10|9|P|S|0|1|720", "2010-03-11|2010-03-31|21|P|S|0|1|1440"}},
        {"31 days, minutes the other way round",
         [this] {
             Service(D(1, 3, 2010), D(10, 3, 2010));
             Service(D(11, 3, 2010), D(31, 3, 2010), 720);
         },
         {"2010-03-01|2010-03-10|10|P|S|0|1|1440", "2010-03-11|2010-03-31|20|P|S|0|1|720"}},
        {"28 days: the row with more weekly minutes gains two",
         [this] {
             Service(D(1, 2, 2010), D(10, 2, 2010));
             Service(D(11, 2, 2010), D(28, 2, 2010), 720);
         },
         {"2010-02-01|2010-02-10|12|P|S|0|1|1440", "2010-02-11|2010-02-28|18|P|S|0|1|720"}},
        {"29 days: one more",
         [this] {
             Service(D(1, 2, 2012), D(10, 2, 2012), 720);
             Service(D(11, 2, 2012), D(29, 2, 2012));
         },
         {"2012-02-01|2012-02-10|10|P|S|0|1|720", "2012-02-11|2012-02-29|20|P|S|0|1|1440"}},
        {"a service row of one day cannot lose it: the paid absence does",
         [this] {
             Service(D(1, 3, 2010), D(1, 3, 2010));
             PaidAbsence(D(2, 3, 2010), D(31, 3, 2010), 30);
         },
         {"2010-03-01|2010-03-01|1|P|S|0|1|1440", "2010-03-02|2010-03-31|29|A|S|0|1|1440"}},
        {"no paid row can take it: the month stays at 31",
         [this] {
             Unpaid(D(1, 3, 2010), D(30, 3, 2010));
             Service(D(31, 3, 2010), D(31, 3, 2010));
         },
         {"2010-03-01|2010-03-30|30|A|N|0|1|1440", "2010-03-31|2010-03-31|1|P|S|30|1|1440"}},
        {"30 days stay as they are",
         [this] {
             Service(D(1, 4, 2010), D(10, 4, 2010), 720);
             Service(D(11, 4, 2010), D(30, 4, 2010));
         },
         {"2010-04-01|2010-04-10|10|P|S|0|1|720", "2010-04-11|2010-04-30|20|P|S|0|1|1440"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        periods.rows.EmptyDataSet();
        c.build();
        Walk();
        EXPECT_EQ(Lines(), c.rows);
    }
}

// March 2010 split by a 5-day unpaid absence, between a February and an April of one row each.
class MonthDaysDialog : public MonthWalk {
protected:
    // The first stretch gives a February row and 1 to 10 March, the last gives 16 to 31 March and
    // an April row. March therefore has 10 + 5 + 16 = 31 days in three rows, and is the one month
    // where days can be moved between rows.
    void BuildSplitMarch() {
        Service(D(1, 2, 2010), D(10, 3, 2010));
        Unpaid(D(11, 3, 2010), D(15, 3, 2010));
        Service(D(16, 3, 2010), D(30, 4, 2010));
    }
    // Installs a dialog that records what it is shown, lets `edit` change the rows and answers.
    void InstallDialog(bool answer, std::function<void(TEmClientDataSet&)> edit = {}) {
        // The callback runs later, inside `Walk`, so the answer and the edit are captured by
        // value; references to the parameters would be dead by then. The rows shown are recorded
        // before the edit, and the list is cleared on each call, so it holds the latest call while
        // `shown` counts all of them.
        module->MonthDaysDialog = [this, answer, edit](TEmClientDataSet& rows, int delta, const QString& caption) {
            ++shown;
            shownDelta = delta;
            shownCaption = caption;
            shownRows.clear();
            for (rows.First(); !rows.Eof(); rows.Next())
                shownRows << PeriodLine(rows);
            if (edit)
                edit(rows);
            return answer;
        };
    }
    static void SetDays(TEmClientDataSet& rows, const QDate& from, int days) {
        // The read loop before the edit leaves the cursor past the last row, so the row has to be
        // located by its start day first.
        ASSERT_TRUE(rows.Locate(QStringLiteral("DTFRPDAL"), from));
        rows.Edit();
        rows.FieldByName(QStringLiteral("GIORNI"))->SetAsInteger(days);
        rows.Post();
    }

    int shown = 0;
    int shownDelta = 0;
    QString shownCaption;
    QStringList shownRows;
};

// The dialog gets the month after absence days and adjustment have been applied, with the
// difference that was needed: 30 - 31 = -1. The five absence days go to both service rows, as they
// share qualification and minutes.
TEST_P(MonthDaysDialog, ASplitMonthGivesBothServiceRowsTheAbsenceAndLosesOneDay) {
    BuildSplitMarch();
    InstallDialog(true);
    Walk();

    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("2010-02-01|2010-02-28|30|P|S|0|1|1440"));
    EXPECT_EQ(lines[2], QStringLiteral("2010-03-11|2010-03-15|5|A|N|0|1|1440"));
    EXPECT_EQ(lines[4], QStringLiteral("2010-04-01|2010-04-30|30|P|S|0|1|1440"));
    // Equal weekly minutes: either service row may give up the day.
    const QStringList firstLoses = {QStringLiteral("2010-03-01|2010-03-10|9|P|S|5|1|1440"),
                                    QStringLiteral("2010-03-16|2010-03-31|16|P|S|5|1|1440")};
    const QStringList secondLoses = {QStringLiteral("2010-03-01|2010-03-10|10|P|S|5|1|1440"),
                                     QStringLiteral("2010-03-16|2010-03-31|15|P|S|5|1|1440")};
    const QStringList march = {lines[1], lines[3]};
    EXPECT_TRUE(march == firstLoses || march == secondLoses) << march.join(QLatin1Char(' ')).toStdString();

    // Only March has more than one row: the dialog saw it once, adjusted, with its caption.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(shownDelta, -1);
    EXPECT_EQ(shownCaption, QStringLiteral("Giorni nel mese per -1 - Rossi Anna"));
    // Three rows, all starting in March, mean that the dialog is given the month alone and not the
    // full set with February and April.
    ASSERT_EQ(shownRows.size(), 3);
    for (const QString& row : shownRows)
        EXPECT_TRUE(row.startsWith(QLatin1String("2010-03-"))) << row.toStdString();

    // The unpaid absences stay available for the form's absence columns.
    EXPECT_EQ(module->cdsAss.RecordCount(), 1);
    TEmClientDataSet absences;
    // The filter is set on a clone, so the module's absence rows stay unfiltered for the check and
    // for whatever reads them next.
    absences.CloneCursor(module->cdsAss);
    absences.SetFilter(QStringLiteral("STFRPRETRIBUITO='N' AND ANNO=2010 AND IMESID=3"));
    absences.SetFiltered(true);
    EXPECT_EQ(absences.RecordCount(), 1);
    EXPECT_EQ(absences.FieldByName(QStringLiteral("STFRPCODASS"))->AsString(), QStringLiteral("01"));
}

// The days entered are 8 + 5 + 17 = 30, and they replace the automatic split. The absence days
// stay at 5, since confirming undoes nothing that was done before the dialog.
TEST_P(MonthDaysDialog, ConfirmingKeepsTheOperatorsDays) {
    BuildSplitMarch();
    InstallDialog(true, [](TEmClientDataSet& rows) {
        SetDays(rows, D(1, 3, 2010), 8);
        SetDays(rows, D(16, 3, 2010), 17);
    });
    Walk();
    EXPECT_EQ(Lines(), (QStringList{"2010-02-01|2010-02-28|30|P|S|0|1|1440", "2010-03-01|2010-03-10|8|P|S|5|1|1440",
                                    "2010-03-11|2010-03-15|5|A|N|0|1|1440", "2010-03-16|2010-03-31|17|P|S|5|1|1440",
                                    "2010-04-01|2010-04-30|30|P|S|0|1|1440"}));
}

// After a refusal March is back at its calendar days of 10, 5 and 16, a total of 31, with no
// absence days on the service rows. The entered 8 is lost as well. Only the month's changes are
// taken back: it still counts, and the dialog is not shown again.
TEST_P(MonthDaysDialog, CancellingUndoesTheMonthsAttributionAndAdjustment) {
    BuildSplitMarch();
    InstallDialog(false, [](TEmClientDataSet& rows) { SetDays(rows, D(1, 3, 2010), 8); });
    Walk();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Lines(), (QStringList{"2010-02-01|2010-02-28|30|P|S|0|1|1440", "2010-03-01|2010-03-10|10|P|S|0|1|1440",
                                    "2010-03-11|2010-03-15|5|A|N|0|1|1440", "2010-03-16|2010-03-31|16|P|S|0|1|1440",
                                    "2010-04-01|2010-04-30|30|P|S|0|1|1440"}));
    EXPECT_EQ(module->AcceptedMonths(), 3);
}

// The percentage of the absence is stored on its row but does not scale the amounts: at 30 per
// cent it gets as much as the service row with the same 10 days.
TEST_P(MonthWalk, APaidAbsenceAtThirtyPerCentIsPaidLikeService) {
    Service(D(1, 4, 2010), D(10, 4, 2010));
    PaidAbsence(D(11, 4, 2010), D(20, 4, 2010), 30);
    Unpaid(D(21, 4, 2010), D(30, 4, 2010));
    Walk();
    ASSERT_EQ(Lines(), (QStringList{"2010-04-01|2010-04-10|10|P|S|10|1|1440", "2010-04-11|2010-04-20|10|A|S|10|1|1440",
                                    "2010-04-21|2010-04-30|10|A|N|0|1|1440"}));
    TEmClientDataSet service, paid, unpaid;
    GoToRow(service, module->cdsPeriodiTFR, D(1, 4, 2010));
    GoToRow(paid, module->cdsPeriodiTFR, D(11, 4, 2010));
    GoToRow(unpaid, module->cdsPeriodiTFR, D(21, 4, 2010));
    EXPECT_EQ(paid.FieldByName(QStringLiteral("FTFRPPERCSTIPENDIO"))->AsAmount(), Amount::FromUnits(30));
    // The absence code is kept only on the unpaid row; on the paid one the field stays null, so
    // the code cannot be used to recognise paid absences among the period rows.
    EXPECT_TRUE(paid.FieldByName(QStringLiteral("STFRPCODASS"))->IsNull());
    EXPECT_EQ(unpaid.FieldByName(QStringLiteral("STFRPCODASS"))->AsString(), QStringLiteral("01"));
    EXPECT_EQ(unpaid.FieldByName(QStringLiteral("FTFRPPERCSTIPENDIO"))->AsAmount(), Amount());
    EXPECT_TRUE(service.FieldByName(QStringLiteral("FTFRPPERCSTIPENDIO"))->IsNull());

    // 20 paid days of 30: 24000.00 a year, a month of 2000.00 less 10 thirtieths, a third each.
    EXPECT_EQ(service.FieldByName(QStringLiteral("FTFRPSTIPENDIO"))->AsAmount(), Amount::Parse(u"666.67"));
    for (const char* field : {"FTFRPSTIPENDIO", "FTFRPIIS", "FTFRPRPDCIA", "FTFRP13MA"}) {
        SCOPED_TRACE(field);
        EXPECT_FALSE(service.FieldByName(QLatin1String(field))->AsAmount().IsZero());
        EXPECT_EQ(paid.FieldByName(QLatin1String(field))->AsAmount(), service.FieldByName(QLatin1String(field))->AsAmount());
        // Null and not zero: an unpaid row receives no amount at all, so code that reads these
        // fields has to expect missing values.
        EXPECT_TRUE(unpaid.FieldByName(QLatin1String(field))->IsNull());
    }
}

// These rows break what the monthly builders keep to: one month per row and a start not after the
// end. They are added with `raw`, and the walk must come to an end on them without throwing.
TEST_P(MonthWalk, OddRowsEndTheWalkWithoutLooping) {
    struct Case {
        const char* name;
        std::function<void(PeriodsBuilder&)> build;
    };
    const Case cases[] = {
        {"no rows", [](PeriodsBuilder&) {}},
        {"end before start", [](PeriodsBuilder& p) { p.raw(2010, 3, D(20, 3, 2010), D(5, 3, 2010), 1, 1440, 24); }},
        {"a row over two months",
         [](PeriodsBuilder& p) { p.raw(2010, 3, D(1, 3, 2010), D(15, 4, 2010), 1, 1440, 24); }},
        {"an absence next to rows that end before they start",
         [](PeriodsBuilder& p) {
             p.raw(2010, 4, D(1, 4, 2010), D(30, 4, 2010), 2, 720, 36);
             p.raw(2010, 4, D(11, 4, 2010), D(15, 4, 2010), 1, 1440, 24, QStringLiteral("01"), 0);
             p.raw(2010, 4, D(13, 4, 2010), D(15, 4, 2010), 1, 1440, 24);
             p.raw(2010, 4, D(16, 4, 2010), D(12, 4, 2010), 1, 1440, 24);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        periods.rows.EmptyDataSet();
        c.build(periods);
        // The dates are fixed because the rows cannot supply them: the set may be empty, or hold
        // an end earlier than its start.
        MakeRelationship(relationship, D(1, 3, 2010), D(30, 4, 2010));
        EXPECT_NO_THROW(module->BuildUsefulPeriod(periods.rows, relationship));
        // The relationship touches March and April only, so more than two accepted months would
        // mean that one was counted twice.
        EXPECT_LE(module->AcceptedMonths(), 2);
    }
}

// Each test runs once for every database engine in the list. The derived fixture is a suite of its
// own and needs its own line; without it its tests would not be run, and the tests of the base
// fixture are not repeated under it.
INSTANTIATE_TEST_SUITE_P(Engines, MonthWalk, VELMORA_BACKENDS);
INSTANTIATE_TEST_SUITE_P(Engines, MonthDaysDialog, VELMORA_BACKENDS);

}  // namespace
