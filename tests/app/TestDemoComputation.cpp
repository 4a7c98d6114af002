// A whole computation on the demo school's contract tables: a collaboratore scolastico on a
// fixed-term post from 1 September 2024 to 30 June 2025 (person 23, qualification 7, 36 of 36 hours,
// seniority class 0). Expected amounts are worked out by hand from the demo's tables: table 5
// (CCNL 2022-2024), base salary 17,413.32 and IIS 5,904.36 a year, CIA 79.40 a month, no RPD; the
// vacancy allowance of 0.6 % from April 2025 on base salary plus IIS.
#include "DemoFixture.h"
#include "EmTransaction.h"
#include "EmScriptedUserPort.h"
#include "VorDemoSchool.h"

#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

class DemoComputation : public ::testing::Test {
protected:
    void SetUp() override {
        LoadQuerySource();
        VorDemo::BuildDemoSchool(db.Connection());
        TDazCCNL::Instance().Reset();
        TDazCCNL::Instance().ForceTable(0);
        const QString structure = TdmVorCalcolaTfr::StructureFile();
        QDir().mkpath(QFileInfo(structure).path());
        ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/TfrDic.xml")), structure));
        module = std::make_unique<TdmVorCalcolaTfr>();
        mariani.Prepare(*module, db);
    }
    void TearDown() override {
        module.reset();
        TDazCCNL::Instance().Reset();
    }
    qint64 Compute() {
        PeriodsBuilder periods;
        periods.service(D(1, 9, 2024), D(30, 6, 2025), 7, 2160, 36, 0, 2160);
        MakeRelationship(relationship, D(1, 9, 2024), D(30, 6, 2025));
        TEmTransaction transaction;
        module->ComputeDeclaration(periods.rows, relationship, detail, mariani.address, mariani.personal);
        transaction.Commit();
        return db.Scalar(QStringLiteral("SELECT MAX(ITFRID) FROM TTFR_DIC")).toLongLong();
    }
    // Every field of the detail record as text, for comparing two loads.
    static QStringList Fields(const TEmClientDataSet& ds) {
        QStringList values;
        for (int i = 0; i < ds.FieldCount(); ++i)
            values << ds.Field(i)->FieldName() + u'=' + ds.Field(i)->AsString();
        return values;
    }

    SchemaDatabase db;
    TEmScriptedUserPort port;
    TEmUserPortScope scope{port};
    std::unique_ptr<TdmVorCalcolaTfr> module;
    DemoMarianiInputs mariani;
    TEmClientDataSet relationship, detail;
};

TEST_F(DemoComputation, StoresPeriodsDetailAndGridThatAgreeWithTheContractTables) {
    const qint64 id = Compute();
    ASSERT_GT(id, 0);
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT DTFRUTILEDAL FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).toString(),
              QStringLiteral("2024-09-01"));
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT DTFRUTILEAL FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).toString(),
              QStringLiteral("2025-06-30"));
    // One row a month, every month brought to 30 days.
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRP_PERIODI WHERE ITFRID = %1 AND GIORNI = 30").arg(id)).toInt(), 10);

    // Month by month: base 17,413.32 / 12 = 1,451.11; IIS 5,904.36 / 12 = 492.03; CIA 79.40;
    // 13th = (1,451.11 + 492.03) / 12 = 161.93. From April 2025 the allowance of 0.6 % of
    // (17,413.32 + 5,904.36) / 12 = 1,943.14 is 11.66 a month, 139.92 a year: base (17,413.32 +
    // 139.92) / 12 = 1,462.77 and 13th (1,462.77 + 492.03) / 12 = 162.90.
    struct Month {
        int year, month;
        const char *salary, *iis, *rpdCia, *thirteenth;
    };
    const Month months[] = {{2024, 9, "1451.11", "492.03", "79.40", "161.93"}, {2024, 12, "1451.11", "492.03", "79.40", "161.93"},
                            {2025, 2, "1451.11", "492.03", "79.40", "161.93"}, {2025, 3, "1451.11", "492.03", "79.40", "161.93"},
                            {2025, 4, "1462.77", "492.03", "79.40", "162.90"}, {2025, 6, "1462.77", "492.03", "79.40", "162.90"}};
    for (const Month& m : months) {
        const QString where = QStringLiteral(" FROM TTFRP_PERIODI WHERE ITFRID = %1 AND ANNO = %2 AND IMESID = %3")
                                  .arg(id).arg(m.year).arg(m.month);
        auto amount = [&](const char* column) {
            return Amount::Parse(db.Scalar(QStringLiteral("SELECT %1").arg(QLatin1String(column)) + where).toString())
                .ToFixed(2);
        };
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(m.month).arg(m.year).toStdString());
        EXPECT_EQ(amount("FTFRPSTIPENDIO"), QLatin1String(m.salary));
        EXPECT_EQ(amount("FTFRPIIS"), QLatin1String(m.iis));
        EXPECT_EQ(amount("FTFRPRPDCIA"), QLatin1String(m.rpdCia));
        EXPECT_EQ(amount("FTFRP13MA"), QLatin1String(m.thirteenth));
    }

    // The grid: 2024 in slots 9-12 with total 13, 2025 in B1-B6 with total B13. A month of 2024 is
    // 1,451.11 + 492.03 + 161.93 + 79.40 = 2,184.47; April-June 2025 2,197.10.
    TEmQueryCollection header;
    QueryStore().LoadCommand(QStringLiteral("QRY_TTFR_DIC"), header, QStringLiteral("EXECUTE"));
    header.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(id);
    header.Open();
    TEmClientDataSet loaded;
    module->LoadDeclarationDetail(header, loaded);
    auto field = [&](const char* name) { return loaded.FieldByName(QLatin1String(name))->AsString(); };
    auto money = [&](const char* name) { return loaded.FieldByName(QLatin1String(name))->AsAmount().ToFixed(2); };
    EXPECT_EQ(field("STFRCOGNOME"), QStringLiteral("MARIANI"));
    EXPECT_EQ(field("STFRANNO"), QStringLiteral("2024"));
    EXPECT_EQ(field("STFRANNO_B"), QStringLiteral("2025"));
    EXPECT_EQ(money("FTFRTOTALE_9"), QStringLiteral("2184.47"));
    EXPECT_EQ(money("FTFRTOTALE_13"), QStringLiteral("8737.88"));
    EXPECT_EQ(money("FTFRSTIPENDIO_B4"), QStringLiteral("1462.77"));
    EXPECT_EQ(money("FTFRTOTALE_B6"), QStringLiteral("2197.10"));
    EXPECT_EQ(money("FTFRTOTALE_B13"), QStringLiteral("13144.71"));
    EXPECT_TRUE(field("FTFRTOTALE_B7").isEmpty() || money("FTFRTOTALE_B7") == QStringLiteral("0.00"));
    EXPECT_EQ(field("ITFROTOTANNI"), QStringLiteral("0"));
    EXPECT_EQ(field("ITFRTOTMESI"), QStringLiteral("10"));
    EXPECT_EQ(field("LTFRINTERO"), QStringLiteral("X"));
    EXPECT_EQ(field("LTFRPARTTIME"), QStringLiteral("0"));
    EXPECT_EQ(field("LTFRNOFONDOPENS"), QStringLiteral("X"));
    EXPECT_EQ(field("VERSIONE"), QStringLiteral("3"));

    // Loading and saving it again changes nothing.
    const QByteArray stored = db.Scalar(QStringLiteral("SELECT BTFRDIC FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).toByteArray();
    const QStringList before = Fields(loaded);
    module->SaveDeclarationDetail(loaded, header);
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT BTFRDIC FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).toByteArray(), stored);
    TEmClientDataSet again;
    module->LoadDeclarationDetail(header, again);
    EXPECT_EQ(Fields(again), before);
}

}  // namespace
