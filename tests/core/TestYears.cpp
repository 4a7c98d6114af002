// The year objects: identifier arithmetic, loading a year by identifier or from the parameters,
// a year without a row, and the missing parameters link.
#include "CoreFixture.h"
#include "DateHelpers.h"
#include "EmExceptions.h"
#include "EmParamManager.h"
#include "PesCAnno.h"

#include <gtest/gtest.h>

using namespace VelmoraTest;

// The two conversions use different limits. YearToId subtracts 1969 from years starting at 1970
// and returns other values as they are, so applying it to an identifier changes nothing. IdToYear
// takes anything from 1900 up as a calendar year already and adds 1969 to smaller values.
TEST(YearIds, ConvertBetweenCalendarYearsAndIdentifiers) {
    struct Case {
        qint64 in;
        qint64 yearToId;
        qint64 idToYear;
    };
    // The rows sit on both sides of each limit: 1970 becomes 1 while 1969 stays 1969, and 1900
    // stays a year while 1899 counts as an identifier, giving 1899 + 1969 = 3868.
    const Case cases[] = {
        {2019, 50, 2019}, {50, 50, 2019}, {2024, 55, 2024}, {1970, 1, 1970},
        {1969, 1969, 1969}, {1900, 1900, 1900}, {1899, 1899, 3868}, {0, 0, 1969},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TpesAnnoFinanziario::YearToId(c.in), c.yearToId) << c.in;
        EXPECT_EQ(TpesAnnoFinanziario::IdToYear(c.in), c.idToYear) << c.in;
    }
    // The text form follows the same rule as YearToId, so a year and an identifier both give 50.
    // Text that is not one number, the empty string included, throws instead of giving 0.
    EXPECT_EQ(TpesAnnoFinanziario::YearTextToId(QStringLiteral("2019")), 50);
    EXPECT_EQ(TpesAnnoFinanziario::YearTextToId(QStringLiteral("50")), 50);
    EXPECT_THROW(TpesAnnoFinanziario::YearTextToId(QStringLiteral("2019/2020")), EEmError);
    EXPECT_THROW(TpesAnnoFinanziario::YearTextToId(QString()), EEmError);
}

TEST(YearIds, WithoutParametersLinkTheIdentifierIsAnAssertionFailure) {
    TpesAnnoFinanziario anf;
    TpesAnnoScolastico ans;
    // Both classes are called through the base pointer, so one body checks that neither gets an
    // identifier without a linked manager.
    for (TpesAnno* year : {static_cast<TpesAnno*>(&anf), static_cast<TpesAnno*>(&ans)}) {
        try {
            year->IdFromParameters();
            ADD_FAILURE() << "nessuna asserzione";
        } catch (const EEmAssertion& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Assertion failure"));
            EXPECT_EQ(e.Unit(), QStringLiteral("PesUUtil"));
        }
    }
    // The application's financial year takes the process-wide manager, and there is none here.
    ASSERT_EQ(TEmParamManager::Global(), nullptr);
    // Identifier 0 sends Load to the parameters. The null check above is a precondition: with a
    // global manager left over from elsewhere, this would test another path.
    TdazAnnoFinanziario daz;
    EXPECT_THROW(daz.Load(0), EEmAssertion);
}

class Years : public SchemaTest {
protected:
    void SetUp() override {
        SchemaTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // before the database is touched.
        if (IsSkipped())
            return;
        // Identifier 55 agrees with the arithmetic, 2024 - 1969.
        Db().Insert("TANF_ANNIFINANZ", {{"IANFID", 55}, {"IANFVALORE", 2024}, {"SANFDESC", QStringLiteral("2024")},
                                        {"DANFZERANINIZIO", QDate(2024, 1, 1)},
                                        {"DANFZERANFINE", QDate(2024, 12, 31)}});
        // Identifier 7 has no arithmetic link to 2024, and the period spans two calendar years, so
        // a mix-up of start and end shows.
        Db().Insert("TANS_ANNISCOLAST", {{"IANSID", 7}, {"IANSVALORE", 2024}, {"SANSDESC", QStringLiteral("2024/2025")},
                                         {"DANSZERANINIZIO", QDate(2024, 9, 1)},
                                         {"DANSZERANFINE", QDate(2025, 8, 31)}});
        // A year row without dates.
        Db().Insert("TANF_ANNIFINANZ", {{"IANFID", 56}, {"IANFVALORE", 2025}});
    }
    // GoogleTest builds a new fixture for each test, so the parameters start out unset every time.
    TEmParamManager m_params;
};

TEST_P(Years, LoadByIdentifierReadsDatesAndTexts) {
    TpesAnnoFinanziario anf;
    anf.Load(55);
    EXPECT_EQ(anf.Id(), 55);
    EXPECT_EQ(anf.StartDate(), QDate(2024, 1, 1));
    EXPECT_EQ(anf.EndDate(), QDate(2024, 12, 31));
    // Texts are month first; the end date 12/31 leaves no doubt about the order.
    EXPECT_EQ(anf.StartText(), QStringLiteral("01/01/2024"));
    EXPECT_EQ(anf.EndText(), QStringLiteral("12/31/2024"));
    EXPECT_EQ(anf.Year(), 2024);
    EXPECT_EQ(anf.EndYearText(), QStringLiteral("2024"));

    TpesAnnoScolastico ans;
    ans.Load(7);
    EXPECT_EQ(ans.StartText(), QStringLiteral("09/01/2024"));
    EXPECT_EQ(ans.EndText(), QStringLiteral("08/31/2025"));
    // The year is the one the period starts in, although it ends in 2025.
    EXPECT_EQ(ans.Year(), 2024);
}

TEST_P(Years, AYearWithoutRowOrDatesHasTheZeroDate) {
    // 99 has no row at all, while 56 has a row with null dates; both must look the same to the
    // caller.
    for (qint64 id : {qint64(99), qint64(56)}) {
        TpesAnnoFinanziario anf;
        anf.Load(id);
        EXPECT_EQ(anf.StartDate(), EmDate::ZeroDate()) << id;
        EXPECT_EQ(anf.EndDate(), EmDate::ZeroDate()) << id;
        EXPECT_EQ(anf.StartText(), QStringLiteral("12/30/1899")) << id;
        EXPECT_EQ(anf.EndYearText(), QStringLiteral("1899")) << id;
        // Row 56 stores 2025 in IANFVALORE, so 1899 shows that Year comes from the date and not
        // from that column.
        EXPECT_EQ(anf.Year(), 1899) << id;
    }
}

TEST_P(Years, IdentifierZeroTakesTheParameters) {
    // One parameter is stored as a number and the other as text; both must resolve.
    m_params.SetParams(QStringLiteral("EMUP_AnfId"), 55);
    m_params.SetParams(QStringLiteral("EMUP_AnsId"), QStringLiteral("7"));
    TpesAnnoFinanziario anf;
    TpesAnnoScolastico ans;
    anf.SetParameters(&m_params);
    ans.SetParameters(&m_params);
    anf.Load(0);
    ans.Load(0);
    // After Load(0) the object carries the identifier it resolved, not the 0 it was given.
    EXPECT_EQ(anf.Id(), 55);
    EXPECT_EQ(anf.EndDate(), QDate(2024, 12, 31));
    EXPECT_EQ(ans.Id(), 7);
    EXPECT_EQ(ans.StartDate(), QDate(2024, 9, 1));

    // The application's financial year links the process-wide manager by itself.
    TEmParamManager::SetGlobal(&m_params);
    TdazAnnoFinanziario daz;
    daz.Load(0);
    // Cleared before the checks because m_params dies with the fixture, and the test without a
    // parameters link requires a null global manager. The object keeps its own pointer, which the
    // next line reads.
    TEmParamManager::SetGlobal(nullptr);
    EXPECT_EQ(daz.Parameters(), &m_params);
    EXPECT_EQ(daz.StartDate(), QDate(2024, 1, 1));
}

TEST_P(Years, UnsetOrWrongParameters) {
    TpesAnnoFinanziario anf;
    TpesAnnoScolastico ans;
    anf.SetParameters(&m_params);
    ans.SetParameters(&m_params);
    // The school year counts an unset or non-numeric value as 0: no row, zero dates.
    EXPECT_EQ(ans.IdFromParameters(), 0);
    m_params.SetParams(QStringLiteral("EMUP_AnsId"), QStringLiteral("2024/2025"));
    EXPECT_EQ(ans.IdFromParameters(), 0);
    ans.Load(0);
    EXPECT_EQ(ans.StartDate(), EmDate::ZeroDate());
    // The financial year has no such default.
    EXPECT_THROW(anf.IdFromParameters(), EEmError);
    // A value that is set but not numeric fails too, and the exception passes out of Load.
    m_params.SetParams(QStringLiteral("EMUP_AnfId"), QStringLiteral("duemila"));
    EXPECT_THROW(anf.Load(0), EEmError);
}

INSTANTIATE_TEST_SUITE_P(Engines, Years, VELMORA_BACKENDS);
