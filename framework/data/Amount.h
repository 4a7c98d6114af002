#pragma once
// Fixed-point money: a signed 64-bit count of ten-thousandths. Never a double.
// Every conversion that can lose digits names its rounding; overflow throws EEmError.
#include <QMetaType>
#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>

enum class Rounding {
    HalfUp,    // halves away from zero (the system's RoundHalfUp)
    HalfEven,  // halves to the even neighbour
    Truncate   // towards zero
};

class Amount {
public:
    static constexpr qint64 Scale = 10000;  // four decimals

    constexpr Amount() = default;
    static constexpr Amount FromRaw(qint64 tenThousandths) { Amount a; a.m_raw = tenThousandths; return a; }
    static Amount FromUnits(qint64 units);  // 12 -> 12.0000; throws on overflow
    // Rounds to four decimals with the given rule (long double keeps intermediate products exact enough).
    static Amount FromLongDouble(long double value, Rounding rounding = Rounding::HalfUp);
    // Parses "1234.5678", "-0,5", "+12", "1234." (dot or comma as decimal separator, no grouping,
    // surrounding blanks ignored). More than four decimals are rounded with the given rule.
    // Returns false on anything else, leaving *out untouched.
    static bool TryParse(QStringView text, Amount* out, Rounding rounding = Rounding::HalfUp);
    // As TryParse, but throws EEmError quoting the text.
    static Amount Parse(QStringView text, Rounding rounding = Rounding::HalfUp);

    constexpr qint64 Raw() const { return m_raw; }
    long double ToLongDouble() const { return static_cast<long double>(m_raw) / Scale; }
    double ToDouble() const { return static_cast<double>(ToLongDouble()); }
    // The double nearest to the exact value, the one the canonical text parses to: what a
    // database that keeps decimals as doubles stores, and reads back to this amount.
    double NearestDouble() const;
    // Whole units, truncated towards zero.
    constexpr qint64 Units() const { return m_raw / Scale; }
    constexpr bool IsZero() const { return m_raw == 0; }
    constexpr bool IsNegative() const { return m_raw < 0; }

    // Canonical text with '.' and no grouping, trailing zero decimals dropped: "1234.5", "-3", "0.0001".
    QString ToString() const;
    // Exactly `decimals` (0..4) decimals, '.' separator, rounded with the given rule: "1234.50".
    QString ToFixed(int decimals, Rounding rounding = Rounding::HalfUp) const;
    // Italian display form with grouping: "1.234,56" (decimals 0..4).
    QString ToDisplay(int decimals = 2, Rounding rounding = Rounding::HalfUp) const;

    // Rounds to `decimals` (0..4) decimals with the given rule: RoundTo(2, HalfUp) gives cents.
    Amount RoundTo(int decimals, Rounding rounding) const;

    // Exact a * numerator / denominator, rounded to four decimals (128-bit intermediate).
    Amount MulDiv(qint64 numerator, qint64 denominator, Rounding rounding = Rounding::HalfUp) const;
    // Product of two amounts rounded to four decimals.
    Amount Mul(const Amount& other, Rounding rounding = Rounding::HalfUp) const;
    // Quotient of two amounts rounded to four decimals; throws on division by zero.
    Amount Div(const Amount& other, Rounding rounding = Rounding::HalfUp) const;

    Amount operator-() const;
    Amount operator+(const Amount& o) const;
    Amount operator-(const Amount& o) const;
    Amount operator*(qint64 factor) const;
    Amount& operator+=(const Amount& o) { return *this = *this + o; }
    Amount& operator-=(const Amount& o) { return *this = *this - o; }
    constexpr auto operator<=>(const Amount&) const = default;
    constexpr bool operator==(const Amount&) const = default;

private:
    qint64 m_raw = 0;
};

Q_DECLARE_METATYPE(Amount)

// Integer rounding of a long double with a named rule (hours and minutes from the database use HalfEven).
qint64 RoundToInteger(long double value, Rounding rounding);
