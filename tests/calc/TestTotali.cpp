// The form grid of the detail record filled from period rows: the months of the first and last
// year, the rows of the middle years and the year limit, part-time hours, unpaid absence days and
// absence intervals, and the recalculation after a manual edit of the period values.
#include "CalcFixture.h"
#include "EmScriptedUserPort.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

using namespace VelmoraTest;

namespace {

using TFillMode = TdmVorCalcolaTfr::TFillMode;

// Rows carry weekly hours in minutes but the reference in whole hours, so a full-time row holds
// 2160 in ITFRPORE beside 36 in ITFRPSUORE. A part-time row of 18 hours is written 18 * 60 against
// the same 36.
constexpr int kFullTime = 36 * 60;  // weekly minutes of a 36-hour qualification

// Pay amounts of one period row; a null pointer leaves the column empty.
struct Pay {
    // The pointers are not copied here. AddRow parses the text at once, so a caller's buffer has
    // to live only until the call returns, which is what lets the thirty-year test pass a
    // temporary QByteArray's data.
    const char* stipendio = nullptr;
    const char* iis = nullptr;
    const char* rpdCia = nullptr;
    const char* tredicesima = nullptr;
    const char* altre = nullptr;
};

// Compared as a whole with the text the port recorded, so the blank before the line break and the
// missing accent in "E'" count too.
const QString kYearLimitNotice = QStringLiteral(
    "Rossi Anna. \r\nIl periodo utile al TFR ha superato il numero massimo di anni per la stampa. "
    "E' comunque possibile produrre il file telematico.");

// The base fixture supplies the module; this one adds the detail record that receives the grid and
// the port that records messages. A test appends period rows, runs Compute or FillFormTotals, then
// reads the grid back by field name.
class FormTotals : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        // A skip raised in the base SetUp ends only that function, so it has to be checked here
        // before the module is used.
        if (IsSkipped())
            return;
        portScope = std::make_unique<TEmUserPortScope>(port);
        NewDetail();
        module->ResetPeriodRows();
    }
    void TearDown() override {
        // TearDown runs after a skipped SetUp as well, when there may be no module. Otherwise the
        // module must let go of the detail record, because it holds a plain pointer to a member of
        // this fixture.
        if (module)
            module->SetDetail(nullptr);
        portScope.reset();
        CalcTest::TearDown();
    }

    // A new detail record as a fresh computation leaves it before the grid: marks at "0".
    void NewDetail() {
        // Closing and reloading from the structure file drops the values of the previous case, so
        // a field that the fill leaves alone reads as null afterwards. The two marks are the
        // exception: they start at "0", not null.
        detail.Close();
        detail.LoadFromFile(TdmVorCalcolaTfr::StructureFile());
        detail.Append();
        detail.FieldByName(QStringLiteral("LTFRINTERO"))->SetAsString(QStringLiteral("0"));
        detail.FieldByName(QStringLiteral("LTFRPARTTIME"))->SetAsString(QStringLiteral("0"));
        module->SetDetail(&detail);
    }

    // A new module, as every computation starts (interval count 0, notice not shown), with empty
    // period rows and a new detail record.
    void FreshModule() {
        // The old module is detached before it is destroyed, and the new one gets its detail
        // record last, through NewDetail. Parameters, employee and period rows belong to the
        // module, so they have to be set up again each time.
        module->SetDetail(nullptr);
        module = std::make_unique<TdmVorCalcolaTfr>();
        module->ResetParameters(1);
        module->SetEmployee(employee);
        module->ResetPeriodRows();
        NewDetail();
    }

    // One period row as the month walk leaves it (qualification 2, 36 hours).
    void AddRow(const QDate& from, const QDate& to, int days, int minutes, int reference, bool paid,
                const QString& code, const Pay& pay) {
        // A reference, not a copy: the lambdas below write straight into the module's own period
        // rows, between Append and Post.
        TEmClientDataSet& rows = module->cdsPeriodiTFR;
        auto set = [&rows](const char* name, const QVariant& value) {
            rows.FieldByName(QString::fromLatin1(name))->SetValue(value);
        };
        auto amount = [&rows](const char* name, const char* value) {
            // A null amount is skipped, not written as zero. This keeps an empty column distinct
            // from "0.00" and lets the tests check that sums cope with empty columns.
            if (value)
                rows.FieldByName(QString::fromLatin1(name))->SetAsAmount(Amount::Parse(QString::fromLatin1(value)));
        };
        // Rows keep the order in which the tests append them, usually the latest month first. Row
        // ids go on counting when the rows are reset, so they stay unique within a test.
        rows.Append();
        set("ITFRPID", ++m_lastRowId);
        set("ITFRID", 1);
        set("DTFRPDAL", from);
        set("DTFRPAL", to);
        set("ANNO", from.year());
        set("IMESID", from.month());
        set("GIORNI", days);
        set("IQARID", 2);
        set("ITFRPORE", minutes);
        set("ITFRPORERPD", minutes);
        set("ITFRPORECIA", minutes);
        set("ITFRPSUORE", reference);
        set("STFRPASSPRES", paid ? QStringLiteral("P") : QStringLiteral("A"));
        set("STFRPRETRIBUITO", paid ? QStringLiteral("S") : QStringLiteral("N"));
        // A paid row leaves the absence code null, so a code in the grid can only come from an
        // unpaid row.
        if (!paid)
            set("STFRPCODASS", code);
        amount("FTFRPSTIPENDIO", pay.stipendio);
        amount("FTFRPIIS", pay.iis);
        amount("FTFRPRPDCIA", pay.rpdCia);
        amount("FTFRP13MA", pay.tredicesima);
        amount("FTFRPALTREIND", pay.altre);
        rows.Post();
    }
    void Service(const QDate& from, const QDate& to, int days, int minutes = kFullTime, int reference = 36,
                 const Pay& pay = {}) {
        AddRow(from, to, days, minutes, reference, true, QString(), pay);
    }
    void Unpaid(const QDate& from, const QDate& to, const QString& code, int minutes = kFullTime,
                int reference = 36) {
        // Both end days count, hence the + 1: 3 May to 5 May is 2 days apart but 3 days of
        // absence. Unpaid rows carry no pay amounts at all.
        AddRow(from, to, static_cast<int>(from.daysTo(to)) + 1, minutes, reference, false, code, {});
    }
    // Full-time service of whole months (30 days each) with the same pay, appended from the last
    // month back to the first, as the month walk appends them.
    void ServiceMonths(const QDate& first, const QDate& last, const Pay& pay = {}) {
        // The loop compares first days of months, so the first date must be the 1st; with 2 March,
        // March itself would be left out. From 1 March to 30 April it appends April, then March.
        for (QDate month(last.year(), last.month(), 1); month >= first; month = month.addMonths(-1))
            Service(month, QDate(month.year(), month.month(), month.daysInMonth()), 30, kFullTime, 36, pay);
    }

    // Computation mode: cdsAss holds the copy of the period rows, as the walk leaves it.
    void Compute(const QDate& start, const QDate& end) {
        // The copy must be taken after the last period row is appended, since later rows would not
        // reach it. Closing first allows several Compute calls in one test.
        module->cdsAss.Close();
        module->cdsAss.OpenOnPacket(module->cdsPeriodiTFR.ToPacket());
        // FillFormTotals takes the end of the period before its start, the reverse of the order
        // used by Compute.
        module->FillFormTotals(TFillMode::Computation, end, start);
    }

    // Shorthands for reading the grid. They look fields up by name in the current detail record,
    // so they also work after NewDetail has reloaded it.
    TEmField* F(const QString& name) const { return detail.FieldByName(name); }
    bool IsNull(const QString& name) const { return F(name)->IsNull(); }
    QString Text(const QString& name) const { return F(name)->AsString(); }
    qint64 Int(const QString& name) const { return F(name)->AsInteger(); }
    // Amounts in their canonical text ("1066.64"), "NULL" for an empty field.
    QString Money(const QString& name) const {
        // The canonical text drops trailing zeros, so 1500.00 is compared as "1500". A zero reads
        // "0" and an empty field "NULL", which keeps the two apart in the expectations.
        return IsNull(name) ? QStringLiteral("NULL") : F(name)->AsAmount().ToString();
    }
    QDate Date(const QString& name) const { return F(name)->AsDate(); }

    TEmClientDataSet detail;
    TEmScriptedUserPort port;
    // Declared after the port so that it is destroyed before it, should TearDown not have released
    // it.
    std::unique_ptr<TEmUserPortScope> portScope;

private:
    qint64 m_lastRowId = 0;
};

// A period within one calendar year uses only the first block of months, where the suffix is the
// month number and _13 is the total. The middle rows and the B block of the last year must stay
// null.
TEST_P(FormTotals, OneYearFillsOnlyItsMonthsAndTotal) {
    const Pay pay{"1500.00", "80.00", "20.00", "133.33"};
    ServiceMonths(D(1, 8, 2024), D(31, 10, 2024), pay);
    // July alone has an amount in FTFRPALTREIND. It is expected to join FTFRPRPDCIA in the single
    // column FTFRALINDENN, so July shows 20 + 10 = 30 there and 1743.33 in total.
    Service(D(1, 7, 2024), D(31, 7, 2024), 30, kFullTime, 36, {"1500.00", "80.00", "20.00", "133.33", "10.00"});
    ServiceMonths(D(1, 6, 2024), D(30, 6, 2024), pay);
    // May in two rows whose amounts add up to a month's pay.
    Service(D(1, 5, 2024), D(15, 5, 2024), 15, kFullTime, 36, {"700.00", "40.00", "10.00", "63.33"});
    // With the first half of May this gives 700 + 800 = 1500, 40 + 40 = 80, 10 + 10 = 20 and 63.33
    // + 70.00 = 133.33, so May must look like any other month.
    Service(D(16, 5, 2024), D(31, 5, 2024), 15, kFullTime, 36, {"800.00", "40.00", "10.00", "70.00"});
    ServiceMonths(D(1, 3, 2024), D(30, 4, 2024), pay);
    Compute(D(1, 3, 2024), D(31, 10, 2024));

    EXPECT_EQ(Text("STFRANNO"), "2024");
    for (int month = 3; month <= 10; ++month) {
        SCOPED_TRACE(month);
        const QString s = QString::number(month);
        EXPECT_EQ(Money("FTFRSTIPENDIO_" + s), "1500");
        EXPECT_EQ(Money("FTFRIIS_" + s), "80");
        EXPECT_EQ(Money("FTFRALINDENN_" + s), month == 7 ? "30" : "20");
        EXPECT_EQ(Money("FTFR13MA_" + s), "133.33");
        EXPECT_EQ(Money("FTFRTOTALE_" + s), month == 7 ? "1743.33" : "1733.33");
        EXPECT_TRUE(IsNull("ITFRGGASS_" + s));
        EXPECT_TRUE(IsNull("STFRCODASS_" + s));
        // Hours and days of service are filled for part-time work only; a full-time month leaves
        // them null.
        EXPECT_TRUE(IsNull("ITFRORE_" + s));
        EXPECT_TRUE(IsNull("ITFRGGSERV_" + s));
    }
    // Months of the year outside the period and fields of the B block stay null instead of
    // becoming zero.
    for (const char* outside : {"2", "11", "12", "B1", "B10"}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(Money(QStringLiteral("FTFRTOTALE_") + QLatin1String(outside)), "NULL");
    }
    // Eight months: 8 x 1500 = 12000, 8 x 80 = 640, 7 x 20 + 30 = 170 and 8 x 133.33 = 1066.64,
    // together 13876.64.
    EXPECT_EQ(Money("FTFRSTIPENDIO_13"), "12000");
    EXPECT_EQ(Money("FTFRIIS_13"), "640");
    EXPECT_EQ(Money("FTFRALINDENN_13"), "170");
    EXPECT_EQ(Money("FTFR13MA_13"), "1066.64");
    EXPECT_EQ(Money("FTFRTOTALE_13"), "13876.64");
    EXPECT_TRUE(IsNull("STFRANNO_B"));
    EXPECT_TRUE(IsNull("STFRANNO_1"));
    EXPECT_EQ(Money("FTFRTOTALE_B13"), "NULL");
    EXPECT_EQ(Text("LTFRINTERO"), "X");
    EXPECT_EQ(Text("LTFRPARTTIME"), "0");
    EXPECT_TRUE(IsNull("DTFRASSDAL1"));
    EXPECT_TRUE(port.Messages().isEmpty());
}

// The first year goes to the plain month fields, the last to the B fields, and the year between
// them to one row of yearly sums, numbered from 1.
TEST_P(FormTotals, ThreeYearsFillFirstMonthsOneMiddleRowAndLastMonths) {
    ServiceMonths(D(1, 1, 2010), D(31, 8, 2010), {"1200.00", "50.00", "10.00"});
    ServiceMonths(D(1, 4, 2009), D(31, 12, 2009), {"1100.00", "50.00", "10.00", "91.67"});
    Service(D(1, 3, 2009), D(31, 3, 2009), 30, kFullTime, 36, {"1100.00", "50.00", "10.00", "91.67", "5.00"});
    ServiceMonths(D(1, 1, 2009), D(28, 2, 2009), {"1100.00", "50.00", "10.00", "91.67"});
    ServiceMonths(D(1, 9, 2008), D(31, 12, 2008), {"1000.00", "50.00", "10.00"});
    Compute(D(1, 9, 2008), D(31, 8, 2010));

    EXPECT_EQ(Text("STFRANNO"), "2008");
    EXPECT_EQ(Money("FTFRTOTALE_8"), "NULL");
    for (int month = 9; month <= 12; ++month)
        EXPECT_EQ(Money("FTFRTOTALE_" + QString::number(month)), "1060") << month;
    EXPECT_EQ(Money("FTFRSTIPENDIO_13"), "4000");
    EXPECT_EQ(Money("FTFRIIS_13"), "200");
    EXPECT_EQ(Money("FTFRALINDENN_13"), "40");
    // The 2008 rows have no thirteenth-month amount, yet the yearly total is 0 and not null: empty
    // columns add up as zero.
    EXPECT_EQ(Money("FTFR13MA_13"), "0");
    EXPECT_EQ(Money("FTFRTOTALE_13"), "4240");

    EXPECT_EQ(Text("STFRANNO_1"), "2009");
    // Twelve months of 2009 give 12 x 1100 = 13200, 12 x 50 = 600, 12 x 10 + 5 = 125 and 12 x
    // 91.67 = 1100.04. The 5.00 of March reaches the year through the same indemnity column.
    EXPECT_EQ(Money("FTFRSTIPA_1"), "13200");
    EXPECT_EQ(Money("FTFRIISA_1"), "600");
    EXPECT_EQ(Money("FTFRALINDENNA_1"), "125");
    EXPECT_EQ(Money("FTFR13MAA_1"), "1100.04");
    EXPECT_EQ(Money("FTFRTOTA_1"), "15025.04");
    EXPECT_TRUE(IsNull("ITFRGGASSA_1"));
    EXPECT_TRUE(IsNull("STFRCODASSA_1"));
    // One middle year fills one row, so the second row must be untouched.
    EXPECT_TRUE(IsNull("STFRANNO_2"));
    EXPECT_EQ(Money("FTFRTOTA_2"), "NULL");

    EXPECT_EQ(Text("STFRANNO_B"), "2010");
    for (int month = 1; month <= 8; ++month)
        EXPECT_EQ(Money("FTFRTOTALE_B" + QString::number(month)), "1260") << month;
    EXPECT_EQ(Money("FTFRTOTALE_B9"), "NULL");
    // Eight months of 2010 at 1200 + 50 + 10 = 1260 make 9600 of base pay and 10080 overall.
    EXPECT_EQ(Money("FTFRSTIPENDIO_B13"), "9600");
    EXPECT_EQ(Money("FTFRTOTALE_B13"), "10080");
}

// Between 1995 and 2024 lie 28 middle years but the grid has 25 rows, so 2021, 2022 and 2023 are
// left out. The last year still goes to the B block, and three excess years must give one message,
// not three.
TEST_P(FormTotals, ThirtyYearsShowTheNoticeOnceAndLeaveTheLastMiddleYearsOut) {
    // Monthly base salary (year - 1994) x 10.00, so every year's sum tells its year.
    for (int year = 2024; year >= 1995; --year) {
        // The values run from 10.00 a month in 1995 to 300.00 in 2024. The byte array outlives the
        // ServiceMonths call that reads its pointer.
        const QByteArray salary = QByteArray::number((year - 1994) * 10) + ".00";
        ServiceMonths(D(1, 1, year), D(31, 12, year), {salary.constData()});
    }
    Unpaid(D(1, 6, 2022), D(2, 6, 2022), QStringLiteral("AN"));  // in a year the grid cannot show
    Compute(D(1, 1, 1995), D(31, 12, 2024));

    EXPECT_EQ(Text("STFRANNO"), "1995");
    EXPECT_EQ(Money("FTFRSTIPENDIO_13"), "120");
    for (int slot = 1; slot <= 25; ++slot) {
        SCOPED_TRACE(slot);
        const QString s = QString::number(slot);
        // Row 1 is 1996 and row 25 is 2020. The pay of row n is 12 x 10 x (n + 1), so row 25 holds
        // 3120; a shifted or skipped year would show in both the label and the sum.
        EXPECT_EQ(Text("STFRANNO_" + s), QString::number(1995 + slot));
        EXPECT_EQ(Money("FTFRSTIPA_" + s), Amount::FromUnits(120 * (slot + 1)).ToString());
        EXPECT_EQ(Money("FTFRTOTA_" + s), Amount::FromUnits(120 * (slot + 1)).ToString());
    }
    // FindField gives null for a name the structure does not have, which confirms that 25 is the
    // size of the grid and not just where this period ends.
    EXPECT_EQ(detail.FindField(QStringLiteral("STFRANNO_26")), nullptr);
    EXPECT_EQ(Text("STFRANNO_B"), "2024");
    EXPECT_EQ(Money("FTFRSTIPENDIO_B13"), "3600");

    ASSERT_EQ(port.Messages().size(), 1);
    EXPECT_EQ(port.Messages().front().text, kYearLimitNotice);
    EXPECT_EQ(port.Messages().front().flags, int(mbIconWarning));

    // The absence of a year left out of the grid still makes an interval.
    EXPECT_EQ(Date("DTFRASSDAL1"), D(1, 6, 2022));
    EXPECT_EQ(Date("DTFRASSAL1"), D(2, 6, 2022));
    EXPECT_EQ(Text("STFRCODASS_A_1"), "AN");
}

struct HoursCase {
    const char* name;
    // The first and last day are days of June 2024. The four numbers map onto one Service call,
    // with the hours already turned into minutes.
    std::vector<std::tuple<int, int, int, int>> rows;  // first day, last day, weekly minutes, reference hours
    qint64 hours, reference, days;
    bool fullTime;
};

// Hours are averaged over the part-time rows, weighted by days: 10 days at 18 and 20 at 24 give
// (180 + 480) / 30 = 22. Full-time days stay out of average and day count, so half a month at 18
// beside half at 36 gives 18 over 15 days, not 27. When references differ, each row counts as a
// percentage: 18 of 36 and 9 of 18 are both 50, shown as 50 of 100. Exact halves go to the even
// number.
TEST_P(FormTotals, PartTimeHoursOfAMonth) {
    // June 2024 (30 days), full rows of 30 days; one row's days are its calendar days.
    const std::vector<HoursCase> cases = {
        {"18 of 36 all month", {{1, 30, 18 * 60, 36}}, 18, 36, 30, false},
        {"10 days at 18 and 20 at 24", {{1, 10, 18 * 60, 36}, {11, 30, 24 * 60, 36}}, 22, 36, 30, false},
        {"references 36 and 18 give percentages", {{1, 15, 18 * 60, 36}, {16, 30, 9 * 60, 18}}, 50, 100, 30, false},
        {"half part-time, half full-time", {{1, 15, 18 * 60, 36}, {16, 30, 36 * 60, 36}}, 18, 36, 15, true},
        {"18.5 rounds to the even 18", {{1, 15, 18 * 60, 36}, {16, 30, 19 * 60, 36}}, 18, 36, 30, false},
        {"19.5 rounds to the even 20", {{1, 15, 19 * 60, 36}, {16, 30, 20 * 60, 36}}, 20, 36, 30, false},
    };
    for (const HoursCase& c : cases) {
        SCOPED_TRACE(c.name);
        module->ResetPeriodRows();
        // Here the module itself is kept; new rows and a new record are enough because no case has
        // absences, so no interval count carries over.
        NewDetail();
        for (const auto& [first, last, minutes, reference] : c.rows)
            Service(D(first, 6, 2024), D(last, 6, 2024), last - first + 1, minutes, reference);
        Compute(D(1, 6, 2024), D(30, 6, 2024));
        EXPECT_EQ(Int("ITFRORE_6"), c.hours);
        EXPECT_EQ(Int("ITFRORESU_6"), c.reference);
        EXPECT_EQ(Int("ITFRGGSERV_6"), c.days);
        EXPECT_EQ(Text("LTFRPARTTIME"), "X");
        // The two marks are independent: a month with both kinds of row sets both, and one without
        // full-time rows leaves LTFRINTERO at its initial "0".
        EXPECT_EQ(Text("LTFRINTERO"), c.fullTime ? "X" : "0");
    }
}

// The unpaid days of a part-time month count as part-time days: June has 20 + 10 = 30 in
// ITFRGGSERV, and the same 10 days also appear in ITFRGGASS. May shows that the row's own 30 days
// are used, not the 31 of its dates.
TEST_P(FormTotals, PartTimeOfA31DayMonthAndOfUnpaidRowsCountsThirtyDays) {
    // May: one row of 30 days (the month made commercial); the last month of the period.
    Service(D(1, 5, 2024), D(31, 5, 2024), 30, 18 * 60, 36);
    // June: 20 days of service and 10 days of unpaid absence, both at 18 of 36 hours.
    Unpaid(D(21, 6, 2024), D(30, 6, 2024), QStringLiteral("AN"), 18 * 60, 36);
    Service(D(1, 6, 2024), D(20, 6, 2024), 20, 18 * 60, 36);
    Compute(D(1, 5, 2024), D(30, 6, 2024));
    EXPECT_EQ(Int("ITFRORE_5"), 18);
    EXPECT_EQ(Int("ITFRORESU_5"), 36);
    EXPECT_EQ(Int("ITFRGGSERV_5"), 30);
    EXPECT_EQ(Int("ITFRORE_6"), 18);
    EXPECT_EQ(Int("ITFRGGSERV_6"), 30);
    EXPECT_EQ(Int("ITFRGGASS_6"), 10);
    EXPECT_EQ(Text("LTFRINTERO"), "0");
}

struct Interval {
    QDate from, to;
    const char* code;
};

struct AbsenceCase {
    const char* name;
    std::vector<std::tuple<QDate, QDate, const char*>> absences;  // appended in this order
    std::vector<Interval> intervals;
};

// Rows are joined when the code is the same and one starts the day after the other ends; a gap of
// one day or another code starts a new interval. The last case appends June before May, so the
// result must follow the dates and not the append order.
TEST_P(FormTotals, UnpaidAbsencesMakeIntervalsInCalendarOrder) {
    const std::vector<AbsenceCase> cases = {
        {"same code, adjacent: joined",
         {{D(3, 5, 2024), D(5, 5, 2024), "AN"}, {D(6, 5, 2024), D(10, 5, 2024), "AN"}},
         {{D(3, 5, 2024), D(10, 5, 2024), "AN"}}},
        {"different codes: split",
         {{D(3, 5, 2024), D(5, 5, 2024), "AN"}, {D(6, 5, 2024), D(10, 5, 2024), "MA"}},
         {{D(3, 5, 2024), D(5, 5, 2024), "AN"}, {D(6, 5, 2024), D(10, 5, 2024), "MA"}}},
        {"same code, a day of service between: split",
         {{D(3, 5, 2024), D(5, 5, 2024), "AN"}, {D(7, 5, 2024), D(10, 5, 2024), "AN"}},
         {{D(3, 5, 2024), D(5, 5, 2024), "AN"}, {D(7, 5, 2024), D(10, 5, 2024), "AN"}}},
        {"across the month end, the later month appended first: joined",
         {{D(1, 6, 2024), D(5, 6, 2024), "AN"}, {D(20, 5, 2024), D(31, 5, 2024), "AN"}},
         {{D(20, 5, 2024), D(5, 6, 2024), "AN"}}},
    };
    for (const AbsenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of intervals found so far lives in the module, so without a new one the next
        // case would not start at interval 1.
        FreshModule();
        for (const auto& [from, to, code] : c.absences)
            Unpaid(from, to, QString::fromLatin1(code));
        Compute(D(1, 5, 2024), D(30, 6, 2024));
        for (size_t i = 0; i < c.intervals.size(); ++i) {
            const QString n = QString::number(i + 1);
            EXPECT_EQ(Date("DTFRASSDAL" + n), c.intervals[i].from) << n.toStdString();
            EXPECT_EQ(Date("DTFRASSAL" + n), c.intervals[i].to) << n.toStdString();
            EXPECT_EQ(Text("STFRCODASS_A_" + n), c.intervals[i].code) << n.toStdString();
        }
        // The slot after the last expected interval must be empty, which catches a split where a
        // join was due.
        EXPECT_TRUE(IsNull("DTFRASSDAL" + QString::number(c.intervals.size() + 1)));
    }
}

// The days of all unpaid rows add up, 3 + 5 = 8, but there is room for one code only. First means
// earliest by date: the row of 3 May wins although that of 6 May was appended before it.
TEST_P(FormTotals, MonthDaysAndCodeComeFromItsUnpaidRows) {
    Service(D(11, 5, 2024), D(31, 5, 2024), 20);
    Unpaid(D(6, 5, 2024), D(10, 5, 2024), QStringLiteral("MA"));
    Unpaid(D(3, 5, 2024), D(5, 5, 2024), QStringLiteral("AN"));
    Service(D(1, 5, 2024), D(2, 5, 2024), 2);
    ServiceMonths(D(1, 4, 2024), D(30, 4, 2024));
    Compute(D(1, 4, 2024), D(31, 5, 2024));
    EXPECT_EQ(Int("ITFRGGASS_5"), 8);
    EXPECT_EQ(Text("STFRCODASS_5"), "AN");  // the first unpaid row of the month
    EXPECT_TRUE(IsNull("ITFRGGASS_4"));
    EXPECT_TRUE(IsNull("STFRCODASS_4"));
}

TEST_P(FormTotals, OnlyNineIntervalsAreRecorded) {
    // Ten one-day absences on the first of every month from January to October.
    for (int month = 10; month >= 1; --month) {
        // Each month is 29 days of service plus one of absence, 30 in all, even in February, where
        // the dates cover only 28 days of service.
        Service(D(2, month, 2024), D(D(1, month, 2024).daysInMonth(), month, 2024), 29);
        Unpaid(D(1, month, 2024), D(1, month, 2024), QStringLiteral("AN"));
    }
    Compute(D(1, 1, 2024), D(31, 10, 2024));
    for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(Date(QStringLiteral("DTFRASSDAL%1").arg(n)), D(1, n, 2024)) << n;
        EXPECT_EQ(Date(QStringLiteral("DTFRASSAL%1").arg(n)), D(1, n, 2024)) << n;
    }
    // There is no field for a tenth interval, so the October absence has to be dropped from the
    // list without an error.
    EXPECT_EQ(detail.FindField(QStringLiteral("DTFRASSDAL10")), nullptr);
    EXPECT_EQ(Int("ITFRGGASS_10"), 1);  // the month still counts its day
    EXPECT_EQ(Text("STFRCODASS_10"), "AN");
}

// The unpaid rows are appended after all the service rows, yet months, years and intervals must
// come out by date. A middle year has one day count and one code for the whole year: 2 days in
// March plus 3 in July give 5, under March's code.
TEST_P(FormTotals, MiddleYearAbsencesSumTheYearAndKeepTheFirstCode) {
    ServiceMonths(D(1, 1, 2010), D(31, 8, 2010));
    ServiceMonths(D(1, 1, 2009), D(31, 12, 2009));
    ServiceMonths(D(1, 9, 2008), D(31, 12, 2008));
    Unpaid(D(1, 2, 2010), D(3, 2, 2010), QStringLiteral("MA"));
    Unpaid(D(20, 7, 2009), D(22, 7, 2009), QStringLiteral("AN"));
    Unpaid(D(10, 3, 2009), D(11, 3, 2009), QStringLiteral("MA"));
    Unpaid(D(6, 10, 2008), D(7, 10, 2008), QStringLiteral("AN"));
    Compute(D(1, 9, 2008), D(31, 8, 2010));

    EXPECT_EQ(Int("ITFRGGASS_10"), 2);
    EXPECT_EQ(Text("STFRCODASS_10"), "AN");
    EXPECT_TRUE(IsNull("ITFRGGASS_9"));
    EXPECT_EQ(Int("ITFRGGASSA_1"), 5);
    EXPECT_EQ(Text("STFRCODASSA_1"), "MA");
    EXPECT_EQ(Int("ITFRGGASS_B2"), 3);
    EXPECT_EQ(Text("STFRCODASS_B2"), "MA");
    EXPECT_TRUE(IsNull("STFRCODASS_B1"));

    const std::vector<Interval> expected = {{D(6, 10, 2008), D(7, 10, 2008), "AN"},
                                            {D(10, 3, 2009), D(11, 3, 2009), "MA"},
                                            {D(20, 7, 2009), D(22, 7, 2009), "AN"},
                                            {D(1, 2, 2010), D(3, 2, 2010), "MA"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const QString n = QString::number(i + 1);
        EXPECT_EQ(Date("DTFRASSDAL" + n), expected[i].from) << i;
        EXPECT_EQ(Date("DTFRASSAL" + n), expected[i].to) << i;
        EXPECT_EQ(Text("STFRCODASS_A_" + n), expected[i].code) << i;
    }
    // Four absences, each separate from the others, fill four slots and leave the fifth null.
    EXPECT_TRUE(IsNull("DTFRASSDAL5"));
}

// The middle year has no monthly fields to show its hours, but its rows must still count for the
// marks. The full-time months of the first and last year set the other mark.
TEST_P(FormTotals, PartTimeInAMiddleYearSetsThePartTimeMark) {
    ServiceMonths(D(1, 1, 2010), D(31, 8, 2010));
    for (int month = 12; month >= 1; --month)
        Service(D(1, month, 2009), D(D(1, month, 2009).daysInMonth(), month, 2009), 30, 18 * 60, 36);
    ServiceMonths(D(1, 9, 2008), D(31, 12, 2008));
    Compute(D(1, 9, 2008), D(31, 8, 2010));
    EXPECT_EQ(Text("LTFRINTERO"), "X");
    EXPECT_EQ(Text("LTFRPARTTIME"), "X");
    EXPECT_TRUE(IsNull("ITFROREA_1"));  // the yearly hours are the editor's
}

TEST_P(FormTotals, RecalculationKeepsStoredAbsencesAndOnlyAddsMarks) {
    // What the computation stored: an absence in May, full-time service.
    F("ITFRGGASS_5")->SetAsInteger(8);
    F("STFRCODASS_5")->SetAsString(QStringLiteral("AN"));
    F("DTFRASSDAL1")->SetAsDate(D(3, 5, 2024));
    F("DTFRASSAL1")->SetAsDate(D(10, 5, 2024));
    F("STFRCODASS_A_1")->SetAsString(QStringLiteral("AN"));
    F("LTFRINTERO")->SetAsString(QStringLiteral("X"));
    F("FTFRSTIPENDIO_5")->SetAsAmount(Amount::Parse(u"999.00"));
    // The edited period rows: part-time now, and an unpaid row of another code. cdsAss stays
    // closed: recalculation must not read it.
    Service(D(1, 5, 2024), D(25, 5, 2024), 25, 18 * 60, 36, {"800.00"});
    Unpaid(D(26, 5, 2024), D(31, 5, 2024), QStringLiteral("MA"));
    module->cdsAss.Close();
    module->FillFormTotals(TFillMode::Recalculation, D(31, 5, 2024), D(1, 5, 2024));

    // The amounts, unlike the absences, are taken from the rows again: 800 replaces the stored
    // 999.
    EXPECT_EQ(Money("FTFRSTIPENDIO_5"), "800");
    EXPECT_EQ(Money("FTFRTOTALE_13"), "800");
    EXPECT_EQ(Int("ITFRGGASS_5"), 8);
    EXPECT_EQ(Text("STFRCODASS_5"), "AN");
    EXPECT_EQ(Date("DTFRASSDAL1"), D(3, 5, 2024));
    EXPECT_EQ(Date("DTFRASSAL1"), D(10, 5, 2024));
    // The unpaid row of 26 May must not add a second interval either.
    EXPECT_TRUE(IsNull("DTFRASSDAL2"));
    EXPECT_EQ(Int("ITFRORE_5"), 18);
    // Only the 25 days of the part-time row count. The unpaid row has full-time hours and stays
    // out of the average and the days.
    EXPECT_EQ(Int("ITFRGGSERV_5"), 25);
    EXPECT_EQ(Text("LTFRINTERO"), "X");   // kept: the unpaid full-time row counts too
    EXPECT_EQ(Text("LTFRPARTTIME"), "X");  // added
}

// A computation over this same kind of row would leave LTFRINTERO at "0", as the all-month
// part-time case shows. Recalculation can set a mark but does not clear one already stored.
TEST_P(FormTotals, RecalculationKeepsAFullTimeMarkNoRowCallsFor) {
    F("LTFRINTERO")->SetAsString(QStringLiteral("X"));
    Service(D(1, 5, 2024), D(31, 5, 2024), 30, 18 * 60, 36);
    module->FillFormTotals(TFillMode::Recalculation, D(31, 5, 2024), D(1, 5, 2024));
    EXPECT_EQ(Text("LTFRINTERO"), "X");
    EXPECT_EQ(Text("LTFRPARTTIME"), "X");
}

TEST_P(FormTotals, AFieldMissingFromTheStructureFileStopsNamingIt) {
    QFile source(TdmVorCalcolaTfr::StructureFile());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(source.readAll());
    const QRegularExpression line(QStringLiteral("<FIELD attrname=\"STFRCODASSA_1\"[^>]*>"));
    // Guards the test itself: if the field were written differently in the structure file, nothing
    // would be removed and the damaged copy would be intact.
    ASSERT_TRUE(text.contains(line));
    text.remove(line);
    const QString damaged = Db().Root().FilePath(QStringLiteral("TfrDicSenzaCampo.xml"));
    QFile target(damaged);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(text.toUtf8());
    // The copy must be closed, and so flushed to disk, before the detail record loads it.
    target.close();

    // The module keeps pointing at the same detail object, so reloading it in place is enough and
    // SetDetail need not be called again.
    detail.Close();
    detail.LoadFromFile(damaged);
    detail.Append();
    // The period needs three calendar years, because the removed field belongs to the first middle
    // row. No row is an absence, so the error must come even when there is no code to store.
    ServiceMonths(D(1, 9, 2008), D(31, 8, 2010));
    const QString error = ErrorOf([this] { Compute(D(1, 9, 2008), D(31, 8, 2010)); });
    EXPECT_TRUE(error.contains(QStringLiteral("STFRCODASSA_1"))) << error.toStdString();
}

}  // namespace

// The fixture is parameterised by engine, but the grid is checked on SQLite alone.
INSTANTIATE_TEST_SUITE_P(SQLite, FormTotals, ::testing::Values(Backend::SQLite), BackendParamName());
