// The fixed-point amount: parsing, texts, the three roundings on ties and negatives, exact
// products and quotients, and overflow.
#include "Amount.h"
#include "EmExceptions.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Amounts hold a 64-bit count of ten-thousandths, so this top count reads 922337203685477.5807 and
// the bottom one ends in .5808. The uneven ends are why negating or parsing at the limits gets its
// own cases.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr auto HalfUp = Rounding::HalfUp;
constexpr auto HalfEven = Rounding::HalfEven;
constexpr auto Truncate = Rounding::Truncate;

// Builds an amount straight from its count, with no parsing or rounding in between: Raw(25000) is
// 2.5. Expected values can then be compared as exact integers.
Amount Raw(qint64 r) { return Amount::FromRaw(r); }

const char* Name(Rounding r) {
    return r == HalfUp ? "HalfUp" : (r == HalfEven ? "HalfEven" : "Truncate");
}

// Runs the callable, drops what it returns and hands back the message of the EEmError it throws.
// The marker text for no error matches no expected message, so a missing throw shows up in the
// comparison. An exception of another type isn't caught here and fails the test.
template <typename F>
QString ErrorOf(F f) {
    try {
        f();
    } catch (const EEmError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

TEST(Amount, ParsesDatabaseAndPacketTexts) {
    const struct {
        const char* text;
        Rounding rounding;
        // Expected count after rounding at the fourth decimal: 0.00015 is 1.5 counts, a tie that
        // HalfEven takes to 2, while -0.00025 is -2.5 counts and goes to -2.
        qint64 raw;
    } cases[] = {
        {"1234.5678", HalfUp, 12345678},
        {"-0,5", HalfUp, -5000},
        {"+12", HalfUp, 120000},
        {"1234.", HalfUp, 12340000},
        {".5", HalfUp, 5000},
        {"  7  ", HalfUp, 70000},
        {"-0", HalfUp, 0},
        {"0.00005", HalfUp, 1},
        {"-0.00005", HalfUp, -1},
        {"0.00005", HalfEven, 0},
        {"0.00015", HalfEven, 2},
        {"-0.00025", HalfEven, -2},
        {"0.000050000000000000000000000001", HalfEven, 1},  // above the tie, far out
        {"0.0000500000000000000000000000000000001", HalfEven, 1},  // beyond the 30 digits kept
        {"0.0000500000000000000000000000000000000", HalfEven, 0},
        {"-0.0000500000000000000000000000000000001", HalfEven, -1},
        {"1.23459", Truncate, 12345},
        {"-1.23459", Truncate, -12345},
        {"-1.23459", HalfUp, -12346},
        {"922337203685477.5807", HalfUp, kMax},
        {"-922337203685477.5808", HalfUp, kMin},
    };
    for (const auto& c : cases) {
        // Start from a value no case expects, so a parse that reports success without writing its
        // result is caught.
        Amount a = Raw(42);
        ASSERT_TRUE(Amount::TryParse(QString::fromLatin1(c.text), &a, c.rounding)) << c.text;
        EXPECT_EQ(a.Raw(), c.raw) << c.text << " " << Name(c.rounding);
    }
}

TEST(Amount, RefusesOtherTexts) {
    // Either a dot or a comma may mark the decimals, but grouping isn't accepted, so a text with
    // both is refused. 922337203685477.5808 is one count past the top, although the same digits
    // with a minus sign parse as the lowest amount.
    const QString refused[] = {QString(),          QStringLiteral(" "),     QStringLiteral("-"),
                               QStringLiteral("+"), QStringLiteral("."),     QStringLiteral("1.234,56"),
                               QStringLiteral("1,234.5"), QStringLiteral("12a"), QStringLiteral("1e3"),
                               QStringLiteral("--1"), QStringLiteral("1 000"), QStringLiteral("0x10"),
                               QStringLiteral("€ 5"), QString::fromUtf8("\u0661\u0662"),  // Arabic-Indic digits
                               QStringLiteral("922337203685477.5808"), QStringLiteral("99999999999999999999")};
    for (const QString& t : refused) {
        // The 42 must survive: a refused text leaves the caller's amount untouched.
        Amount a = Raw(42);
        EXPECT_FALSE(Amount::TryParse(t, &a)) << t.toStdString();
        EXPECT_EQ(a.Raw(), 42) << "changed by " << t.toStdString();
    }
    // Parse throws where TryParse returns false, and its message quotes the refused text as given.
    EXPECT_EQ(ErrorOf([] { Amount::Parse(u"12,5 euro"); }), QStringLiteral("Importo non valido: '12,5 euro'"));
}

TEST(Amount, Texts) {
    const struct {
        qint64 raw;
        const char* canonical;
        const char* fixed2;
        const char* display2;
    } cases[] = {
        {12345000, "1234.5", "1234.50", "1.234,50"},
        {-30000, "-3", "-3.00", "-3,00"},
        {1, "0.0001", "0.00", "0,00"},
        {-40, "-0.004", "0.00", "0,00"},  // no negative zero once rounded
        {-50, "-0.005", "-0.01", "-0,01"},
        {0, "0", "0.00", "0,00"},
        {9999950, "999.995", "1000.00", "1.000,00"},  // the carry reaches the grouping
        {-12345678912, "-1234567.8912", "-1234567.89", "-1.234.567,89"},
        {kMin, "-922337203685477.5808", "-922337203685477.58", "-922.337.203.685.477,58"},
    };
    for (const auto& c : cases) {
        // The canonical text drops trailing zeros and rounds nothing, so it keeps all four
        // decimals when they are needed, as in 0.0001.
        EXPECT_EQ(Raw(c.raw).ToString(), QLatin1String(c.canonical)) << c.raw;
        // With no rounding given, ties go away from zero: -50 counts is -0.005 and prints as
        // -0.01.
        EXPECT_EQ(Raw(c.raw).ToFixed(2), QLatin1String(c.fixed2)) << c.raw;
        EXPECT_EQ(Raw(c.raw).ToDisplay(), QLatin1String(c.display2)) << c.raw;
    }
    // With no decimals the dot left in the text is the thousands separator: the amount is 123456,
    // not 123.456.
    EXPECT_EQ(Raw(1234560000).ToDisplay(0), QStringLiteral("123.456"));
    EXPECT_EQ(Raw(12345).ToDisplay(4), QStringLiteral("1,2345"));
    EXPECT_EQ(Raw(12345).ToFixed(4), QStringLiteral("1.2345"));
    // 1.2345 is a tie at three decimals: HalfEven stays on the even 4, HalfUp moves on to 5.
    EXPECT_EQ(Raw(12345).ToFixed(3, HalfEven), QStringLiteral("1.234"));
    EXPECT_EQ(Raw(12345).ToFixed(3, HalfUp), QStringLiteral("1.235"));
    // Fixed formats never follow the locale (the tests run Italian).
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    EXPECT_EQ(Raw(1234567800).ToFixed(2), QStringLiteral("123456.78"));
}

TEST(Amount, RoundToTiesAndNegatives) {
    const struct {
        qint64 raw;
        int decimals;
        // Results are still ten-thousandths, so two decimals means multiples of 100. For 12250
        // that is 122.5 steps: HalfUp takes 123, giving 12300, while HalfEven and Truncate take
        // 122, giving 12200.
        qint64 halfUp, halfEven, truncate;
    } cases[] = {
        {25000, 0, 30000, 20000, 20000},     // 2.5
        {35000, 0, 40000, 40000, 30000},     // 3.5
        {-25000, 0, -30000, -20000, -20000}, // -2.5
        {-35000, 0, -40000, -40000, -30000}, // -3.5
        {12350, 2, 12400, 12400, 12300},     // 1.235
        {12250, 2, 12300, 12200, 12200},     // 1.225
        {-12250, 2, -12300, -12200, -12200}, // -1.225
        {12251, 2, 12300, 12300, 12200},     // just above the tie
        {-12249, 2, -12200, -12200, -12200}, // just below the tie
        {19999, 3, 20000, 20000, 19990},
        {12345, 4, 12345, 12345, 12345},     // nothing to round
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Raw(c.raw).RoundTo(c.decimals, HalfUp).Raw(), c.halfUp) << c.raw << "/" << c.decimals;
        EXPECT_EQ(Raw(c.raw).RoundTo(c.decimals, HalfEven).Raw(), c.halfEven) << c.raw << "/" << c.decimals;
        EXPECT_EQ(Raw(c.raw).RoundTo(c.decimals, Truncate).Raw(), c.truncate) << c.raw << "/" << c.decimals;
    }
}

TEST(Amount, ExactProductsAndQuotients) {
    const struct {
        // The result is raw * num / den rounded once at the end. Rounding the product or the ratio
        // earlier would lose exactness: 10000000 * 7 / 30 must give 2333333.
        qint64 raw, num, den;
        Rounding rounding;
        qint64 expected;
    } mulDiv[] = {
        {10000000, 7, 30, HalfUp, 2333333},      // 1000 * 7/30 = 233.33333...
        {-10000000, 2, 3, HalfUp, -6666667},     // away from zero
        {-10000000, 2, 3, Truncate, -6666666},
        {1, 1, 2, HalfUp, 1},                    // 0.00005
        {1, 1, 2, HalfEven, 0},
        {3, 1, 2, HalfEven, 2},
        {100000, 1, -4, HalfUp, -25000},         // negative denominator
        {100001, -1, -2, HalfUp, 50001},         // 10.0001 / 2 = 5.00005
        {kMax, 3, 3, HalfUp, kMax},              // the product passes 64 bits
        {kMax / 2, -2, 1, HalfUp, -(kMax / 2) * 2},
    };
    for (const auto& c : mulDiv)
        EXPECT_EQ(Raw(c.raw).MulDiv(c.num, c.den, c.rounding).Raw(), c.expected)
            << c.raw << "*" << c.num << "/" << c.den << " " << Name(c.rounding);

    // Both counts carry the factor 10000, so the product is divided by it once: 12345678 * 5000 /
    // 10000 = 6172839.
    EXPECT_EQ(Raw(12345678).Mul(Raw(5000)).Raw(), 6172839);       // 1234.5678 * 0.5
    EXPECT_EQ(Raw(1).Mul(Raw(5000), HalfUp).Raw(), 1);            // 0.00005
    EXPECT_EQ(Raw(1).Mul(Raw(5000), HalfEven).Raw(), 0);
    EXPECT_EQ(Raw(-12345).Mul(Raw(-20000)).Raw(), 24690);
    // The dividend is scaled up before dividing, or the decimals would be lost: 10000 * 10000 /
    // 30000 = 3333.33, rounded to 3333.
    EXPECT_EQ(Raw(10000).Div(Raw(30000)).Raw(), 3333);            // 1/3
    EXPECT_EQ(Raw(20000).Div(Raw(30000)).Raw(), 6667);            // 2/3
    EXPECT_EQ(Raw(-20000).Div(Raw(30000)).Raw(), -6667);
    EXPECT_EQ(Raw(20000).Div(Raw(-30000), Truncate).Raw(), -6666);
    // A plain integer factor scales the count directly, with no rounding.
    EXPECT_EQ((Raw(15000) * -3).Raw(), -45000);
    EXPECT_EQ((Raw(15000) + Raw(-20000) - Raw(1)).Raw(), -5001);

    EXPECT_EQ(ErrorOf([] { Raw(1).MulDiv(1, 0); }), QStringLiteral("Divisione per zero"));
    // A default-constructed amount is zero, so dividing by it raises the same error as a zero
    // denominator.
    EXPECT_EQ(ErrorOf([] { Raw(1).Div(Amount()); }), QStringLiteral("Divisione per zero"));
}

TEST(Amount, OverflowThrows) {
    const QString overflow = QStringLiteral("Importo fuori dai limiti consentiti");
    EXPECT_EQ(ErrorOf([] { return Raw(kMax) + Raw(1); }), overflow);
    EXPECT_EQ(ErrorOf([] { return Raw(kMin) - Raw(1); }), overflow);
    // The lowest count has no positive counterpart: its negation is one more than the top count.
    EXPECT_EQ(ErrorOf([] { return -Raw(kMin); }), overflow);
    // Half the top plus one is 2^62, and doubling it gives 2^63, the first count that doesn't fit.
    EXPECT_EQ(ErrorOf([] { return Raw(kMax / 2 + 1) * 2; }), overflow);
    EXPECT_EQ(ErrorOf([] { return Raw(kMax).MulDiv(2, 1); }), overflow);
    EXPECT_EQ(ErrorOf([] { return Raw(kMax).Mul(Raw(20000)); }), overflow);
    // The top count ends in 5807; rounded to a multiple of ten it would end in 5810.
    EXPECT_EQ(ErrorOf([] { return Raw(kMax).RoundTo(3, HalfUp); }), overflow);  // rounds up past the top
    EXPECT_EQ(ErrorOf([] { return Amount::FromUnits(kMax / 10000 + 1); }), overflow);
    EXPECT_EQ(ErrorOf([] { return Amount::FromLongDouble(1e16L); }), overflow);
    // NaN is neither above nor below a limit, so it must be refused explicitly; it gives the same
    // message as a value out of range.
    EXPECT_EQ(ErrorOf([] { return Amount::FromLongDouble(std::nanl("")); }), overflow);
    EXPECT_EQ(ErrorOf([] { return RoundToInteger(HUGE_VALL, HalfUp); }), overflow);
    // The largest whole number of units still fits, which puts the boundary exactly between it and
    // the refused one above.
    EXPECT_EQ(Amount::FromUnits(kMax / 10000).Raw(), kMax / 10000 * 10000);
}

TEST(Amount, FromLongDoubleAndRoundToInteger) {
    EXPECT_EQ(Amount::FromLongDouble(1234.5678).Raw(), 12345678);  // the double is 1234.56779999...
    EXPECT_EQ(Amount::FromLongDouble(-0.1).Raw(), -1000);
    EXPECT_EQ(Amount::FromLongDouble(0.00015L, HalfEven).Raw(), 2);
    EXPECT_EQ(Amount::FromLongDouble(-2.71828L, Truncate).Raw(), -27182);
    EXPECT_NEAR(static_cast<double>(Raw(12345678).ToLongDouble()), 1234.5678, 1e-12);
    // Units drops the decimals toward zero; rounding down would give -1235.
    EXPECT_EQ(Raw(-12345678).Units(), -1234);

    const struct {
        long double value;
        // The halves are exact in binary, so these are true ties: -2.5 gives -3 with HalfUp and -2
        // with the other two.
        qint64 halfUp, halfEven, truncate;
    } cases[] = {
        {2.5L, 3, 2, 2}, {3.5L, 4, 4, 3}, {-2.5L, -3, -2, -2}, {-3.5L, -4, -4, -3},
        {2.4999L, 2, 2, 2}, {-2.9L, -3, -3, -2}, {0.5L, 1, 0, 0}, {7.0L, 7, 7, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundToInteger(c.value, HalfUp), c.halfUp) << static_cast<double>(c.value);
        EXPECT_EQ(RoundToInteger(c.value, HalfEven), c.halfEven) << static_cast<double>(c.value);
        EXPECT_EQ(RoundToInteger(c.value, Truncate), c.truncate) << static_cast<double>(c.value);
    }
}

}  // namespace

namespace {

// The double a database that keeps decimals as doubles stores is the one the canonical text
// parses to, computed without the text for counts a double holds exactly and through it beyond;
// below a hundred billion (where doubles are finer than half a ten-thousandth) it reads back,
// rounded to four decimals, to the same amount.
TEST(Amount, NearestDoubleIsTheParsedTextAndReadsBack) {
    // Up to 2^53 a double holds every integer exactly; the list below steps just across this limit
    // on both signs, where the computation changes path.
    constexpr qint64 kExact = qint64(1) << 53;
    constexpr qint64 kReadBack = 1000000000000000;  // 100,000,000,000.0000
    std::vector<qint64> raws = {1, -1, 5, 50, 123, 12345678, -12345678, 100000001, 2500000000005,
                                kExact - 1, -(kExact - 1), kExact, kExact + 1, -(kExact + 1), kMax, kMin};
    // A sweep of counts of every size with every last digit.
    quint64 state = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Cycles the size limit from 1 to 16 digits, so small counts are as well covered as large
        // ones; the 16-digit turns can pass 2^53.
        const int digits = 1 + i % 16;
        qint64 r = qint64(state % quint64(std::pow(10.0, digits)));
        raws.push_back(i % 2 ? -r : r);
    }
    for (const qint64 r : raws) {
        const Amount a = Raw(r);
        const double expected = a.ToString().toDouble();
        ASSERT_EQ(a.NearestDouble(), expected) << r;
        // Past this range neighbouring doubles lie too far apart to promise the way back, so only
        // the equality above is checked there.
        if (r > -kReadBack && r < kReadBack) {
            ASSERT_EQ(Amount::FromLongDouble(a.NearestDouble()), a) << r;
        }
    }
}

}  // namespace
