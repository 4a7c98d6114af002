/*
 * Does exact decimal arithmetic on a 64-bit count of ten-thousandths and converts it from and to
 * text and floating point. Integer operations widen to 128 bits, round through DivRound where
 * digits are lost and narrow through Checked, which throws instead of wrapping. Text goes out
 * through ToFixed: ToString trims its result and ToDisplay regroups it.
 */
#include "Amount.h"
#include "EmExceptions.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace {

[[noreturn]] void ThrowOverflow() {
    throw EEmError(QStringLiteral("Importo fuori dai limiti consentiti"));
}

qint64 Checked(__int128 v) {
    if (v > std::numeric_limits<qint64>::max() || v < std::numeric_limits<qint64>::min())
        ThrowOverflow();
    return static_cast<qint64>(v);
}

// Divides with the given rounding; den > 0.
__int128 DivRound(__int128 num, __int128 den, Rounding rounding) {
    // A negative divisor, which Div and MulDiv can pass, hands its sign to the numerator, so that
    // `r` is compared with a positive `den` below.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    __int128 q = num / den;  // truncates towards zero
    __int128 r = num % den;
    if (r == 0 || rounding == Rounding::Truncate)
        return q;
    // Twice the remainder against the divisor tells below, at or above half without fractions: 25
    // / 10 gives q 2, r 5 and a tie, so HalfUp returns 3 and HalfEven keeps 2; 35 / 10 gives 4
    // under both.
    const __int128 twice = (r < 0 ? -r : r) * 2;
    // The sign is taken from `num` because `q` can be 0 and carry none: -7 / 10 truncates to 0 and
    // must become -1.
    const int sign = num < 0 ? -1 : 1;
    bool away = false;
    if (twice > den)
        away = true;
    else if (twice == den)
        away = rounding == Rounding::HalfUp || (q % 2 != 0);
    return away ? q + sign : q;
}

// Indexed by the decimals dropped, 4 - decimals, so callers clamp `decimals` to 0..4 before they
// use it.
constexpr qint64 kPow10[] = {1, 10, 100, 1000, 10000};

}  // namespace

Amount Amount::FromUnits(qint64 units) {
    return FromRaw(Checked(static_cast<__int128>(units) * Scale));
}

Amount Amount::FromLongDouble(long double value, Rounding rounding) {
    if (!std::isfinite(value))
        ThrowOverflow();
    const long double scaled = value * Scale;
    if (std::fabs(scaled) > 9.2e18L)
        ThrowOverflow();
    return FromRaw(RoundToInteger(scaled, rounding));
}

bool Amount::TryParse(QStringView text, Amount* out, Rounding rounding) {
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    int i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        ++i;
    }
    __int128 intPart = 0;
    int intDigits = 0;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) {
        intPart = intPart * 10 + (text[i].unicode() - '0');
        // Tested at each digit, so that a long run of digits is refused before the 128-bit
        // accumulator can overflow.
        if (intPart > static_cast<__int128>(std::numeric_limits<qint64>::max()))
            return false;
        ++intDigits;
        ++i;
    }
    __int128 frac = 0;     // all decimals read
    __int128 fracDen = 1;
    int fracDigits = 0;
    bool droppedNonZero = false;  // a non-zero digit beyond the 30 kept
    if (i < text.size() && (text[i] == u'.' || text[i] == u',')) {
        ++i;
        while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) {
            // Thirty decimals, plus the one added below, keep frac * Scale under 10^35, well
            // inside an __int128.
            if (fracDigits < 30) {
                frac = frac * 10 + (text[i].unicode() - '0');
                fracDen *= 10;
            } else if (text[i] != u'0') {
                droppedNonZero = true;
            }
            ++fracDigits;
            ++i;
        }
    }
    if (droppedNonZero) {
        // Only a tie can depend on the dropped digits: one more non-zero digit keeps the value
        // strictly between the same 30-digit neighbours, so every rounding gives the same result.
        frac = frac * 10 + 1;
        fracDen *= 10;
    }
    // Leftover characters, such as a second separator or a letter, refuse the text, and so does a
    // lone sign or separator; "5." and ".5" pass because one side has digits.
    if (i != text.size() || (intDigits == 0 && fracDigits == 0))
        return false;
    // value = intPart + frac / fracDen, expressed in ten-thousandths and rounded.
    __int128 raw = intPart * Scale + DivRound(frac * Scale, fracDen, rounding);
    if (negative) {
        // Rounding of the fraction is symmetric, so negating the magnitude keeps the rule.
        raw = -raw;
    }
    // Tested with the sign applied, because the negative range reaches one unit further than the
    // positive one.
    if (raw > std::numeric_limits<qint64>::max() || raw < std::numeric_limits<qint64>::min())
        return false;
    *out = FromRaw(static_cast<qint64>(raw));
    return true;
}

Amount Amount::Parse(QStringView text, Rounding rounding) {
    Amount a;
    if (!TryParse(text, &a, rounding))
        throw EEmError(QStringLiteral("Importo non valido: '%1'").arg(text.toString()));
    return a;
}

double Amount::NearestDouble() const {
    // Both operands are exact doubles while the count fits a double's 53-bit mantissa, and an
    // IEEE division rounds its exact quotient to the nearest double, as parsing the text does.
    constexpr qint64 kExact = qint64(1) << 53;
    if (m_raw > -kExact && m_raw < kExact)
        return static_cast<double>(m_raw) / static_cast<double>(Scale);
    return ToString().toDouble();
}

QString Amount::ToString() const {
    // Four decimals lose nothing. 100 comes back as "100.0000"; the dot stops the loop, so the
    // zeros of the whole part stay, and then the dot itself goes.
    QString s = ToFixed(4, Rounding::Truncate);
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    return s;
}

QString Amount::ToFixed(int decimals, Rounding rounding) const {
    decimals = qBound(0, decimals, 4);
    // Rounding comes before the sign is read: -0.004 at two decimals becomes 0 and prints "0.00"
    // without a minus. Near the ends of the range this step can throw.
    const qint64 rounded = RoundTo(decimals, rounding).m_raw;
    const bool negative = rounded < 0;
    // Work on the unsigned magnitude: the minimum value has no positive counterpart.
    const unsigned __int128 mag = negative ? static_cast<unsigned __int128>(-static_cast<__int128>(rounded))
                                           : static_cast<unsigned __int128>(rounded);
    const quint64 units = static_cast<quint64>(mag / Scale);
    // After rounding, the places divided away are zeros: 1.2345 at two decimals is 12300, whose
    // remainder 2300 / 100 gives 23. The padding below keeps 0.05 from printing as "0.5".
    const quint64 frac = static_cast<quint64>(mag % Scale) / kPow10[4 - decimals];
    QString s = negative ? QStringLiteral("-") : QString();
    s += QString::number(units);
    if (decimals > 0)
        s += u'.' + QStringLiteral("%1").arg(frac, decimals, 10, QLatin1Char('0'));
    return s;
}

QString Amount::ToDisplay(int decimals, Rounding rounding) const {
    decimals = qBound(0, decimals, 4);
    const QString fixed = ToFixed(decimals, rounding);
    const bool negative = fixed.startsWith(u'-');
    const QString body = negative ? fixed.mid(1) : fixed;
    const int dot = body.indexOf(u'.');
    const QString units = dot < 0 ? body : body.left(dot);
    QString grouped;
    for (int i = 0; i < units.size(); ++i) {
        // A dot goes before a digit when the digits from it to the end are a multiple of three:
        // "1234567" gets them at i = 1 and i = 4.
        if (i > 0 && (units.size() - i) % 3 == 0)
            grouped += u'.';
        grouped += units[i];
    }
    QString s = negative ? QStringLiteral("-") + grouped : grouped;
    if (dot >= 0)
        s += u',' + body.mid(dot + 1);
    return s;
}

Amount Amount::RoundTo(int decimals, Rounding rounding) const {
    decimals = qBound(0, decimals, 4);
    const qint64 unit = kPow10[4 - decimals];
    if (unit == 1)
        return *this;
    // Multiplying back can pass the range by less than one step of `unit`, so the result is
    // checked again.
    return FromRaw(Checked(DivRound(m_raw, unit, rounding) * unit));
}

Amount Amount::MulDiv(qint64 numerator, qint64 denominator, Rounding rounding) const {
    if (denominator == 0)
        throw EEmError(QStringLiteral("Divisione per zero"));
    return FromRaw(Checked(DivRound(static_cast<__int128>(m_raw) * numerator, denominator, rounding)));
}

Amount Amount::Mul(const Amount& other, Rounding rounding) const {
    // Both raw values carry Scale, so one is divided out: 1.5 * 2 is 15000 * 20000 / 10000 =
    // 30000.
    return FromRaw(Checked(DivRound(static_cast<__int128>(m_raw) * other.m_raw, Scale, rounding)));
}

Amount Amount::Div(const Amount& other, Rounding rounding) const {
    if (other.m_raw == 0)
        throw EEmError(QStringLiteral("Divisione per zero"));
    // Scaling the dividend first keeps the quotient in ten-thousandths: 1 / 3 is 10000 * 10000 /
    // 30000, rounded to 3333.
    return FromRaw(Checked(DivRound(static_cast<__int128>(m_raw) * Scale, other.m_raw, rounding)));
}

Amount Amount::operator-() const {
    // The minimum raw value has no positive counterpart, so negating it throws.
    return FromRaw(Checked(-static_cast<__int128>(m_raw)));
}

Amount Amount::operator+(const Amount& o) const {
    return FromRaw(Checked(static_cast<__int128>(m_raw) + o.m_raw));
}

Amount Amount::operator-(const Amount& o) const {
    return FromRaw(Checked(static_cast<__int128>(m_raw) - o.m_raw));
}

Amount Amount::operator*(qint64 factor) const {
    return FromRaw(Checked(static_cast<__int128>(m_raw) * factor));
}

qint64 RoundToInteger(long double value, Rounding rounding) {
    // The bound lies a little under the qint64 maximum, about 9.22e18, so the cast and the later
    // step of one cannot overflow.
    if (!std::isfinite(value) || std::fabs(value) > 9.2e18L)
        ThrowOverflow();
    const long double t = std::trunc(value);
    const long double frac = std::fabs(value - t);
    qint64 q = static_cast<qint64>(t);
    if (rounding == Rounding::Truncate || frac == 0.0L)
        return q;
    const int sign = value < 0 ? -1 : 1;
    if (frac > 0.5L || (frac == 0.5L && (rounding == Rounding::HalfUp || (q % 2 != 0))))
        q += sign;
    return q;
}
