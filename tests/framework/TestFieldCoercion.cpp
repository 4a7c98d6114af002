// CoerceValue on the values the drivers, packets and widgets hand over, and NULL ordering.
#include "Amount.h"
#include "EmFieldDefs.h"

#include <QDate>
#include <QDateTime>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using T = TEmFieldType;

// The raw value counts ten-thousandths, so Am(12345678) stands for 1234.5678 and Am(-1) for
// -0.0001.
QVariant Am(qint64 raw) { return QVariant::fromValue(Amount::FromRaw(raw)); }
// Keeps the variant's type at qint64. Check compares types too, so a plain int literal as the
// expected value would fail.
QVariant I64(qint64 v) { return QVariant::fromValue(v); }
QVariant Str(const char* utf8) { return QVariant(QString::fromUtf8(utf8)); }
// The variant has a type but no value: isValid() is true while isNull() is true as well. It
// therefore takes a different path from QVariant(), which has no type at all.
QVariant TypedNull(QMetaType type) { return QVariant(type); }  // what a driver gives for SQL NULL
// Sentinel that marks a refusal in the expected column. It is an ordinary QString, so no case can
// use this very text as a genuine result.
const QVariant kRefused = QVariant(QStringLiteral("<refused>"));

// Puts the type name beside the text, because two variants can print alike and still differ, such
// as an int 5 and a qlonglong 5. A typed null is valid, so it shows under its type name and not as
// NULL.
std::string Show(const QVariant& v) {
    if (!v.isValid())
        return "NULL";
    if (v.userType() == qMetaTypeId<Amount>())
        return "Amount(" + v.value<Amount>().ToString().toStdString() + ")";
    return std::string(v.typeName()) + "(" + v.toString().toStdString() + ")";
}

// The expected variant fixes the result's type as well as its value. An invalid variant there
// means that the coercion succeeds and yields NULL.
struct Case {
    QVariant in;
    T type;
    QVariant expected;  // kRefused when CoerceValue must return false
    const char* why;
};

void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Starting from a valid text makes the NULL cases meaningful: if CoerceValue returned true
        // without writing the result, the validity check below would fail.
        QVariant out = QStringLiteral("untouched");
        const bool ok = CoerceValue(c.in, c.type, &out);
        if (c.expected == kRefused && c.expected.typeId() == QMetaType::QString) {
            EXPECT_FALSE(ok) << c.why << ": " << Show(c.in) << " gave " << Show(out);
            // After a refusal only the return value is checked, so these tests promise nothing
            // about what the output then holds.
            continue;
        }
        // A fatal assertion returns from this helper only, which leaves the rest of the table
        // unchecked. It also requires the helper to return void.
        ASSERT_TRUE(ok) << c.why << ": " << Show(c.in);
        EXPECT_EQ(out.isValid(), c.expected.isValid()) << c.why;
        // Equality alone is too weak here, since QVariant compares numbers of different types by
        // value: an int 5 equals a qint64 5. This line pins the exact type.
        EXPECT_EQ(out.userType(), c.expected.userType()) << c.why << ": " << Show(out);
        EXPECT_EQ(out, c.expected) << c.why << ": " << Show(out) << " expected " << Show(c.expected);
    }
}

// Noise is absorbed by landing on the nearest ten-thousandth: 0.1 + 0.2 is 0.30000000000000004 and
// must give raw 3000. The large value needs about 1.2e15 raw units, still under 2^53, so a double
// can tell neighbouring amounts apart. Text with both a grouping point and a comma is refused, not
// interpreted.
TEST(FieldCoercion, Amounts) {
    Check({
        {1234.5678, T::Amount, Am(12345678), "SQLite NUMERIC double, not exact in binary"},
        {0.1 + 0.2, T::Amount, Am(3000), "double noise below the fourth decimal"},
        {-0.0001, T::Amount, Am(-1), "smallest negative"},
        {123456789012.3456, T::Amount, Am(1234567890123456), "large value with four decimals"},
        {QVariant(qlonglong(15)), T::Amount, Am(150000), "integral NUMERIC as qlonglong"},
        {3, T::Amount, Am(30000), "int"},
        {Str("1234,5"), T::Amount, Am(12345000), "packet text with comma"},
        {QVariant(QByteArray("-12.50")), T::Amount, Am(-125000), "PostgreSQL exact numeric text"},
        {Str("1.234,56"), T::Amount, kRefused, "grouped display text"},
        {Str(""), T::Amount, kRefused, "empty text is not NULL"},
        {std::nan(""), T::Amount, kRefused, "NaN"},
        {1e300, T::Amount, kRefused, "out of range"},
        {QVariant(QDate(2024, 3, 15)), T::Amount, kRefused, "a date"},
        {Am(5), T::Amount, Am(5), "already an amount"},
    });
}

// A conversion succeeds only when nothing is lost. Am(120000) is 12.0000 and gives 12, while
// Am(125000) is 12.5 and is refused, not rounded. Texts are stricter than doubles: 42.0 passes as
// a number but "17.0" does not as text. Both overflow cases lie above the qint64 maximum, about
// 9.22e18.
TEST(FieldCoercion, Integers) {
    Check({
        {42.0, T::Integer, I64(42), "integral double"},
        {42.5, T::Integer, kRefused, "fraction"},
        {Str(" 17 "), T::Integer, I64(17), "text with blanks"},
        {Str("17.0"), T::Integer, kRefused, "decimal text"},
        {Str(""), T::Integer, kRefused, "empty text"},
        {true, T::Integer, I64(1), "boolean"},
        {Am(120000), T::Integer, I64(12), "whole amount"},
        {Am(125000), T::Integer, kRefused, "amount with decimals"},
        {QVariant(std::numeric_limits<qulonglong>::max()), T::Integer, kRefused, "unsigned overflow"},
        {1e19, T::Integer, kRefused, "double overflow"},
        {QVariant(int(-7)), T::Integer, I64(-7), "int widened to qint64"},
    });
}

// QString() and QString("") compare equal in Qt, so it is the validity check in Check that
// separates NULL from the empty text. NULL is recognised whatever type it carries: a null text
// becomes NULL even for an amount, where an empty text is refused.
TEST(FieldCoercion, TextsAndNulls) {
    Check({
        {QVariant(), T::String, QVariant(), "invalid variant"},
        {QVariant(QString()), T::String, QVariant(), "null QString is NULL"},
        {QVariant(QString()), T::Amount, QVariant(), "null QString is NULL for every type"},
        {Str(""), T::String, QVariant(QString("")), "empty QString is a value"},
        {TypedNull(QMetaType::fromType<double>()), T::Amount, QVariant(), "driver NULL of a NUMERIC"},
        {TypedNull(QMetaType::fromType<QDate>()), T::Date, QVariant(), "driver NULL of a DATE"},
        {TypedNull(QMetaType::fromType<QString>()), T::Integer, QVariant(), "driver NULL of a text"},
        {QVariant(QByteArray("Perché")), T::Memo, QVariant(QString::fromUtf8("Perché")), "UTF-8 bytes"},
        {Am(12345000), T::String, QVariant(QStringLiteral("1234.5")), "amount's canonical text"},
        {QVariant(QDate(2024, 3, 5)), T::String, QVariant(QStringLiteral("2024-03-05")), "ISO, not the locale"},
        {5, T::String, QVariant(QStringLiteral("5")), "number"},
        {Str("abc"), T::Blob, QVariant(QByteArray("abc")), "text to blob"},
        {5, T::Blob, kRefused, "number to blob"},
    });
}

// QDateTime(d, time) is in local time, so a coerced date-time must be local as well; the same
// clock time in UTC would be a different instant wherever the offset is not zero. Going to a date
// drops the time of day, and going to a date-time adds midnight.
TEST(FieldCoercion, DatesAndDateTimes) {
    const QDate d(2024, 3, 15);
    Check({
        {Str("2024-03-15"), T::Date, QVariant(d), "SQLite DATE text"},
        {Str("2024-03-15 00:00:00"), T::Date, QVariant(d), "date-time text"},
        {Str("2024-03-15T10:20:30.123"), T::Date, QVariant(d), "packet date-time"},
        {Str("15/03/2024"), T::Date, QVariant(d), "Italian text"},
        {Str("2023-02-29"), T::Date, kRefused, "no such day"},
        {Str(""), T::Date, kRefused, "empty text"},
        {Str("2024-03-15x"), T::Date, kRefused, "trailing garbage"},
        {QVariant(QDateTime(d, QTime(10, 0))), T::Date, QVariant(d), "PostgreSQL timestamp"},
        {QVariant(QDate()), T::Date, QVariant(), "an invalid QDate (an empty date edit) is NULL"},
        {QVariant(QDateTime()), T::DateTime, QVariant(), "an invalid QDateTime is NULL"},
        {45366, T::Date, kRefused, "serial numbers are not dates"},
        {Str("2024-03-15T10:20:30"), T::DateTime, QVariant(QDateTime(d, QTime(10, 20, 30))), "ISO"},
        {Str("2024-03-15"), T::DateTime, QVariant(QDateTime(d, QTime(0, 0))), "date text at midnight"},
        {QVariant(d), T::DateTime, QVariant(QDateTime(d, QTime(0, 0))), "QDate at midnight"},
        {Str("2024-03-15T25:00:00"), T::DateTime, kRefused, "no such hour"},
    });
}

// Any non-zero number counts as true here, including 2. The filter language is narrower: it
// rejects the literal in LFLAG = 2.
TEST(FieldCoercion, FloatsAndBooleans) {
    Check({
        {Str("1,5"), T::Float, QVariant(1.5), "comma decimal"},
        {Am(12345), T::Float, QVariant(1.2345), "amount"},
        {Str("abc"), T::Float, kRefused, "text"},
        {QVariant(QDate(2024, 1, 1)), T::Float, kRefused, "date"},
        {Str("S"), T::Boolean, QVariant(true), "sì"},
        {Str(" n "), T::Boolean, QVariant(false), "no, with blanks"},
        {Str("true"), T::Boolean, QVariant(true), "packet text"},
        {Str("0"), T::Boolean, QVariant(false), "mark column as text"},
        {QVariant(qlonglong(1)), T::Boolean, QVariant(true), "mark column from SQLite"},
        {2, T::Boolean, QVariant(true), "non-zero"},
        {Str("forse"), T::Boolean, kRefused, "anything else"},
    });
}

// NULL comes in three forms: an invalid variant, a null QString and a typed null. They must
// compare equal to each other and below every real value listed, even below the empty text.
TEST(FieldCoercion, CompareNullableOrdersNullFirst) {
    const QVariant null;
    const QVariant nullText{QString()};
    const QVariant driverNull = TypedNull(QMetaType::fromType<double>());
    const struct {
        QVariant a, b;
        T type;
        int expected;
        bool caseInsensitive;
    } cases[] = {
        {null, null, T::Integer, 0, false},
        {null, I64(-5), T::Integer, -1, false},
        {I64(-5), null, T::Integer, 1, false},
        {nullText, null, T::String, 0, false},      // a null QString is NULL, not ""
        {nullText, Str(""), T::String, -1, false},
        {driverNull, null, T::Amount, 0, false},
        {driverNull, Am(-1), T::Amount, -1, false},
        {Am(-1), Am(1), T::Amount, -1, false},
        {Am(123450000), Am(123450000), T::Amount, 0, false},
        {Str("rossi"), Str("ROSSI"), T::String, 1, false},  // code points: 'r' > 'R'
        {Str("rossi"), Str("ROSSI"), T::String, 0, true},
        {Str("Àlfa"), Str("Beta"), T::String, 1, false},   // code points, not the locale
        {QVariant(QDate(2024, 1, 31)), QVariant(QDate(2024, 2, 1)), T::Date, -1, false},
        {QVariant(false), QVariant(true), T::Boolean, -1, false},
    };
    // The result is compared with exactly -1, 0 or 1, so returning some other negative or positive
    // number would fail.
    for (const auto& c : cases)
        EXPECT_EQ(CompareNullable(c.a, c.b, c.type, c.caseInsensitive), c.expected)
            << Show(c.a) << " vs " << Show(c.b);
}

}  // namespace
