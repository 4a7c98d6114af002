/*
 * Brings variants of many origins (drivers, edits, literals) to the one representation a field
 * type uses, and orders values held in it. CoerceValue first tries shortcuts for values already in
 * shape, then settles NULL, then hands the rest to the converter of the target type. The
 * converters return false for what they cannot represent and write their result only on success,
 * except that the two date ones may store an invalid date before refusing it. CompareNullable
 * shares the NULL test with CoerceValue and leaves non-null pairs to CompareValues.
 */
#include "EmFieldDefs.h"

#include "Amount.h"
#include "DateHelpers.h"

#include <cmath>
#include <limits>

namespace {

struct TypeName {
    TEmFieldType type;
    const char* name;
};

// Read in both directions, by FieldTypeName and FieldTypeFromName, so each name must stay unique.
// A type without a row here is reported as "unknown".
constexpr TypeName kTypeNames[] = {
    {TEmFieldType::Integer, "integer"}, {TEmFieldType::String, "string"},
    {TEmFieldType::Date, "date"},       {TEmFieldType::DateTime, "datetime"},
    {TEmFieldType::Amount, "amount"},   {TEmFieldType::Float, "float"},
    {TEmFieldType::Boolean, "boolean"}, {TEmFieldType::Memo, "memo"},
    {TEmFieldType::Blob, "blob"},
};

// Accepts a value only when it is a whole number that fits in qint64; nothing is rounded or
// clipped. ToAmount and ToBoolean fall back on it for their numeric input.
bool ToInteger(const QVariant& in, qint64* out) {
    switch (in.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
        *out = in.toLongLong();
        return true;
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong v = in.toULongLong();
        // A larger unsigned value would turn negative in the cast below.
        if (v > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return false;
        *out = static_cast<qint64>(v);
        return true;
    }
    case QMetaType::Bool:
        *out = in.toBool() ? 1 : 0;
        return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        // SQLite hands integral NUMERIC values back as doubles: accept only whole numbers.
        const double v = in.toDouble();
        // The bound lies a little under 2^63 (about 9.22e18), which keeps the cast defined. So
        // 12.0 gives 12, while 12.5, NaN and infinities are refused.
        if (!std::isfinite(v) || v != std::trunc(v) || std::fabs(v) > 9.0e18)
            return false;
        *out = static_cast<qint64>(v);
        return true;
    }
    default:
        break;
    }
    // Amount is a custom type whose id is registered at run time, so it cannot be a case label
    // above. An amount with a fractional part is refused.
    if (in.userType() == qMetaTypeId<Amount>()) {
        const Amount a = in.value<Amount>();
        if (a.Raw() % Amount::Scale != 0)
            return false;
        *out = a.Units();
        return true;
    }
    // Last resort through text: " 42 " gives 42, while "4.0", an empty text or a date's text fails
    // to parse and is refused.
    if (in.canConvert<QString>()) {
        bool ok = false;
        const qint64 v = in.toString().trimmed().toLongLong(&ok);
        if (!ok)
            return false;
        *out = v;
        return true;
    }
    return false;
}

// Floating-point input must be handled before the ToInteger fallback, which would refuse 12.5.
// Exceptions thrown by Amount while converting become a plain false, so callers see one kind of
// failure.
bool ToAmount(const QVariant& in, Amount* out) {
    if (in.userType() == qMetaTypeId<Amount>()) {
        *out = in.value<Amount>();
        return true;
    }
    switch (in.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        // Database doubles are rounded to four decimals, as the stored NUMERIC(18,4) holds.
        const double v = in.toDouble();
        if (!std::isfinite(v))
            return false;
        try {
            *out = Amount::FromLongDouble(static_cast<long double>(v), Rounding::HalfUp);
        } catch (...) {
            return false;
        }
        return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return Amount::TryParse(in.toString(), out, Rounding::HalfUp);
    default:
        break;
    }
    qint64 i = 0;
    if (ToInteger(in, &i)) {
        try {
            *out = Amount::FromUnits(i);
        } catch (...) {
            return false;
        }
        return true;
    }
    return false;
}

bool ToBoolean(const QVariant& in, bool* out) {
    if (in.typeId() == QMetaType::Bool) {
        *out = in.toBool();
        return true;
    }
    // Text must match one of the listed words after trimming and lower-casing. The text "2" is
    // therefore refused, although the number 2 counts as true below.
    if (in.typeId() == QMetaType::QString || in.typeId() == QMetaType::QByteArray) {
        const QString t = in.toString().trimmed().toLower();
        if (t == u"true" || t == u"1" || t == u"t" || t == u"s" || t == u"y") {
            *out = true;
            return true;
        }
        if (t == u"false" || t == u"0" || t == u"f" || t == u"n") {
            *out = false;
            return true;
        }
        return false;
    }
    // Any whole number other than 0 is true; 0.5 is refused because ToInteger refuses it.
    qint64 i = 0;
    if (ToInteger(in, &i)) {
        *out = i != 0;
        return true;
    }
    return false;
}

bool ToDate(const QVariant& in, QDate* out) {
    if (in.typeId() == QMetaType::QDate) {
        *out = in.toDate();
        return out->isValid();
    }
    if (in.typeId() == QMetaType::QDateTime) {
        *out = in.toDateTime().date();
        return out->isValid();
    }
    if (in.typeId() == QMetaType::QString || in.typeId() == QMetaType::QByteArray) {
        const QString t = in.toString().trimmed();
        // The parsers run from ISO date to ISO date and time to Italian date, and the first valid
        // answer wins. A time found on the way is dropped.
        QDate d = EmDate::ParseIsoDate(t);
        if (!d.isValid()) {
            const QDateTime dt = EmDate::ParseIsoDateTime(t);
            if (dt.isValid())
                d = dt.date();
        }
        if (!d.isValid())
            d = EmDate::ParseItalianDate(t);
        if (!d.isValid())
            return false;
        *out = d;
        return true;
    }
    return false;
}

bool ToDateTime(const QVariant& in, QDateTime* out) {
    if (in.typeId() == QMetaType::QDateTime) {
        *out = in.toDateTime();
        return out->isValid();
    }
    if (in.typeId() == QMetaType::QDate) {
        if (!in.toDate().isValid())
            return false;
        *out = QDateTime(in.toDate(), QTime(0, 0));
        return true;
    }
    if (in.typeId() == QMetaType::QString || in.typeId() == QMetaType::QByteArray) {
        const QString t = in.toString().trimmed();
        // The form with a time goes first so that the time is kept. Text that only a date parser
        // accepts becomes midnight of that day, as a QDate does above.
        QDateTime dt = EmDate::ParseIsoDateTime(t);
        if (!dt.isValid()) {
            QDate d = EmDate::ParseIsoDate(t);
            if (!d.isValid())
                d = EmDate::ParseItalianDate(t);
            if (d.isValid())
                dt = QDateTime(d, QTime(0, 0));
        }
        if (!dt.isValid())
            return false;
        *out = dt;
        return true;
    }
    return false;
}

bool ToFloat(const QVariant& in, double* out) {
    if (in.userType() == qMetaTypeId<Amount>()) {
        *out = in.value<Amount>().ToDouble();
        return true;
    }
    if (in.typeId() == QMetaType::QString || in.typeId() == QMetaType::QByteArray) {
        QString t = in.toString().trimmed();
        // Accepts a decimal comma: "12,5" becomes "12.5". Thousands separators are not removed, so
        // "1.234,5" turns into "1.234.5" and is refused.
        t.replace(u',', u'.');
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (!ok)
            return false;
        *out = v;
        return true;
    }
    if (in.typeId() == QMetaType::QDate || in.typeId() == QMetaType::QDateTime)
        return false;
    bool ok = false;
    const double v = in.toDouble(&ok);
    if (!ok)
        return false;
    *out = v;
    return true;
}

// NULL in any form: an invalid variant, a typed null from a driver, a null QString.
// NULL in every form a caller or driver produces: an invalid variant, a driver's typed null, a null
// QString, an invalid QDate/QDateTime (a date edit left empty).
bool IsNullValue(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return true;
    // In Qt 6 QVariant::isNull() does not ask the held object, so a variant around a null QString
    // or an invalid date has to be opened here.
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString().isNull();
    case QMetaType::QDate: return !v.toDate().isValid();
    case QMetaType::QDateTime: return !v.toDateTime().isValid();
    default: return false;
    }
}

template <typename T>
int ThreeWay(const T& a, const T& b) {
    // Needs only operator<; two values of which neither is less count as equal.
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

QString FieldTypeName(TEmFieldType type) {
    for (const auto& t : kTypeNames)
        if (t.type == type)
            return QString::fromLatin1(t.name);
    return QStringLiteral("unknown");
}

// Ignores case and leaves `out` untouched when no name matches.
bool FieldTypeFromName(const QString& name, TEmFieldType* out) {
    for (const auto& t : kTypeNames) {
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0) {
            *out = t.type;
            return true;
        }
    }
    return false;
}

namespace {

// A value that already holds the representation of `type` (see the header), tested without a
// call into Qt: fields are set from values of their own type nearly always.
bool AlreadyOfType(const QVariant& in, TEmFieldType type) {
    const QVariant::Private& d = in.data_ptr();
    const QtPrivate::QMetaTypeInterface* t = d.typeInterface();
    // Typed nulls must not pass as ready values: CoerceValue turns them into an invalid variant
    // further on.
    if (t == nullptr || d.is_null)
        return false;
    switch (type) {
    case TEmFieldType::Integer:
        return t == QMetaType::fromType<qlonglong>().iface();
    case TEmFieldType::String:
    case TEmFieldType::Memo:
        // A null QString, like an invalid QDate below, is refused here so that it reaches the NULL
        // test instead of being copied as a value.
        return t == QMetaType::fromType<QString>().iface() && !static_cast<const QString*>(in.constData())->isNull();
    case TEmFieldType::Date:
        return t == QMetaType::fromType<QDate>().iface() && static_cast<const QDate*>(in.constData())->isValid();
    case TEmFieldType::Amount:
        return t == QMetaType::fromType<Amount>().iface();
    case TEmFieldType::Boolean:
        return t == QMetaType::fromType<bool>().iface();
    // The remaining types take the general path in CoerceValue. A false here costs only time,
    // never the conversion.
    default:
        return false;
    }
}

}  // namespace

// True with an invalid `out` means NULL, so a caller that needs a value must test `out` as well.
// On false `out` is left as it was.
bool CoerceValue(const QVariant& in, TEmFieldType type, QVariant* out) {
    if (AlreadyOfType(in, type)) {
        *out = in;
        return true;
    }
    // Plain int is widened directly, with the same result as ToInteger: the stored form is always
    // qint64, which AlreadyOfType then recognises.
    if (type == TEmFieldType::Integer && in.data_ptr().typeInterface() == QMetaType::fromType<int>().iface() &&
        !in.data_ptr().is_null) {
        *out = QVariant::fromValue(qint64(*static_cast<const int*>(in.constData())));
        return true;
    }
    // NULL in any form stays NULL; an empty but non-null text is a value.
    if (IsNullValue(in)) {
        *out = QVariant();
        return true;
    }
    switch (type) {
    case TEmFieldType::Integer: {
        qint64 v = 0;
        if (!ToInteger(in, &v))
            return false;
        *out = QVariant::fromValue(v);
        return true;
    }
    case TEmFieldType::String:
    case TEmFieldType::Memo: {
        // Bytes are decoded as UTF-8, the reverse of what the Blob case does with text. Amounts
        // and dates follow with their own formatting, before the generic conversion could pick
        // another.
        if (in.typeId() == QMetaType::QByteArray) {
            *out = QString::fromUtf8(in.toByteArray());
            return true;
        }
        if (in.userType() == qMetaTypeId<Amount>()) {
            *out = in.value<Amount>().ToString();
            return true;
        }
        if (in.typeId() == QMetaType::QDate) {
            *out = EmDate::FormatIso(in.toDate());
            return true;
        }
        if (!in.canConvert<QString>())
            return false;
        *out = in.toString();
        return true;
    }
    case TEmFieldType::Date: {
        QDate d;
        if (!ToDate(in, &d))
            return false;
        *out = d;
        return true;
    }
    case TEmFieldType::DateTime: {
        QDateTime dt;
        if (!ToDateTime(in, &dt))
            return false;
        *out = dt;
        return true;
    }
    case TEmFieldType::Amount: {
        Amount a;
        if (!ToAmount(in, &a))
            return false;
        *out = QVariant::fromValue(a);
        return true;
    }
    case TEmFieldType::Float: {
        double v = 0;
        if (!ToFloat(in, &v))
            return false;
        *out = v;
        return true;
    }
    case TEmFieldType::Boolean: {
        bool b = false;
        if (!ToBoolean(in, &b))
            return false;
        *out = b;
        return true;
    }
    case TEmFieldType::Blob: {
        if (in.typeId() == QMetaType::QByteArray) {
            *out = in.toByteArray();
            return true;
        }
        // Only bytes and text can become a blob; a number or a date is refused.
        if (in.typeId() == QMetaType::QString) {
            *out = in.toString().toUtf8();
            return true;
        }
        return false;
    }
    }
    return false;
}

// Expects two non-null values in the representation of `type`. An invalid variant would read as 0
// or empty text and equal a real one, which is why CompareNullable screens NULLs first.
int CompareValues(const QVariant& a, const QVariant& b, TEmFieldType type, bool caseInsensitive) {
    switch (type) {
    case TEmFieldType::Integer:
        return ThreeWay(a.toLongLong(), b.toLongLong());
    case TEmFieldType::String:
    case TEmFieldType::Memo: {
        const QString sa = a.toString();
        const QString sb = b.toString();
        const int c = sa.compare(sb, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        // QString::compare may return any magnitude, so the result is cut to -1, 0 or 1. The order
        // is by character code, not by language: "é" comes after "z".
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case TEmFieldType::Date:
        return ThreeWay(a.toDate(), b.toDate());
    case TEmFieldType::DateTime:
        return ThreeWay(a.toDateTime(), b.toDateTime());
    case TEmFieldType::Amount:
        return ThreeWay(a.value<Amount>(), b.value<Amount>());
    case TEmFieldType::Float:
        return ThreeWay(a.toDouble(), b.toDouble());
    case TEmFieldType::Boolean:
        return ThreeWay(a.toBool(), b.toBool());
    case TEmFieldType::Blob:
        return ThreeWay(a.toByteArray(), b.toByteArray());
    }
    return 0;
}

int CompareNullable(const QVariant& a, const QVariant& b, TEmFieldType type, bool caseInsensitive) {
    // The same notion of NULL as CoerceValue, so that a driver's typed null equals a stored NULL.
    const bool na = IsNullValue(a);
    const bool nb = IsNullValue(b);
    // NULL sorts before every value and equals another NULL: NULL against 3 gives -1, 3 against
    // NULL gives 1.
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    return CompareValues(a, b, type, caseInsensitive);
}
