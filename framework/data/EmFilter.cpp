/*
 * Turns a filter text such as AGE >= 18 AND NOT (NAME = 'A*') into a tree of nodes and tests data
 * rows against that tree. Compiling splits the text into tokens, parses them by recursive descent,
 * resolves field names to column indexes and converts literals to the type of the field they meet;
 * the first problem raises EEmError. Testing walks the tree for one row, reads the columns it
 * needs and accepts the row only when the overall verdict is True. The tree is the only link
 * between the two halves and knows columns by index, so a row must hold its values in the order of
 * the field definitions used for compiling.
 */
#include "EmFilter.h"

#include "Amount.h"
#include "DateHelpers.h"
#include "EmExceptions.h"

#include <QDateTime>
#include <QHash>
#include <QTime>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// SQL's three-valued logic: a comparison with NULL is unknown, and so is its negation.
enum class Tri : signed char { False, True, Unknown };

enum class CmpOp { Eq, Ne, Lt, Gt, Le, Ge };

// The kind settles at compile time how a column is read and what it is compared with, so Eval
// needs neither the field definitions nor another look at the literal. A Cmp kind joins one field
// and one literal, a Fields kind joins two fields.
enum class NodeKind {
    Constant,     // a fixed verdict (a comparison of two literals)
    And,
    Or,
    Not,
    IsNull,
    IsNotNull,
    NonNull,      // `constant` unless the field is NULL (an integer field against a fractional number)
    CmpInteger,   // integer field with an integer literal (`integer`)
    CmpAmount,    // amount field with a raw amount literal (`integer`)
    CmpFloat,     // float field with `real`
    CmpText,      // string/memo field with `text`
    CmpPrefix,    // string/memo field starting with `text` ('=' or '<>' only)
    CmpDate,      // date field with a Julian day (`integer`)
    CmpDateTime,  // datetime field with `dateTime`
    CmpBoolean,   // boolean field with 0/1 (`integer`)
    FieldsText,   // two text fields
    FieldsInteger,
    FieldsRaw,    // integer/amount mix, compared in ten-thousandths
    FieldsReal,   // any number family pair that holds a float
    FieldsDay,    // two date fields
    FieldsMoment, // date/datetime mix, a date being its midnight
    FieldsBoolean
};

// Bounds the recursion of the parser, of Eval and of the tree's destruction alike. Levels count
// from 0, one for each open parenthesis or NOT, so 200 nested levels pass and the 201st is
// refused. A long chain of ANDs or ORs costs no depth, because its terms are siblings in one node.
constexpr int kMaxDepth = 200;  // parentheses and NOTs; deeper input is refused, never overflows

inline Tri Verdict(bool b) { return b ? Tri::True : Tri::False; }

// Needs nothing but operator<, which is why the same helper serves qint64, __int128, long double,
// QString and QDateTime. Two values of which neither is less count as equal.
template <typename T>
inline int ThreeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Looks only at the sign of c, so the result of QString::compare can be passed as it comes: with c
// = -7, Lt, Le and Ne hold and the other three do not.
inline bool Holds(CmpOp op, int c) {
    switch (op) {
    case CmpOp::Eq: return c == 0;
    case CmpOp::Ne: return c != 0;
    case CmpOp::Lt: return c < 0;
    case CmpOp::Gt: return c > 0;
    case CmpOp::Le: return c <= 0;
    case CmpOp::Ge: return c >= 0;
    }
    return false;
}

// The operator to use once the two operands have changed sides: 5 < A becomes A > 5. Eq and Ne
// read the same both ways and come back unchanged.
CmpOp Mirror(CmpOp op) {
    switch (op) {
    case CmpOp::Lt: return CmpOp::Gt;
    case CmpOp::Gt: return CmpOp::Lt;
    case CmpOp::Le: return CmpOp::Ge;
    case CmpOp::Ge: return CmpOp::Le;
    default: return op;
    }
}

}  // namespace

// One condition or connective of a compiled filter. Which members carry a meaning depends on kind;
// the others keep their defaults and Eval does not read them.
struct TEmFilterNode {
    NodeKind kind = NodeKind::Constant;
    CmpOp op = CmpOp::Eq;
    Tri constant = Tri::False;
    // Indexes into the row, equal to the indexes into the field definitions. They stay -1 in nodes
    // that read no field; Eval does not test for that, so a node builder must set them for each
    // kind that reads a column.
    int field = -1;
    int field2 = -1;
    // Set for pairs of fields and for NonNull, where the kind alone does not tell how to read the
    // column. The Cmp nodes leave the default, as their kind already implies the type.
    TEmFieldType type = TEmFieldType::String;
    TEmFieldType type2 = TEmFieldType::String;
    Qt::CaseSensitivity cs = Qt::CaseSensitive;
    qint64 integer = 0;
    double real = 0;
    QString text;
    QDateTime dateTime;
    // Owned operands in the order they were written: two or more for And and Or, exactly one for
    // Not, none for the other kinds.
    std::vector<std::unique_ptr<TEmFilterNode>> children;
};

namespace {

// Has static lifetime because At hands out a reference to it.
const QVariant kNullValue;

// A row shorter than the field definitions reads as NULL in its missing columns. There is no check
// for a negative index: the caller passes one that came from LookupField.
inline const QVariant& At(const QVector<QVariant>& row, int i) {
    return i < row.size() ? row.at(i) : kNullValue;
}

// Row readers. The data set holds each type in one representation (EmFieldDefs.h): that is the fast
// path, read in place after one look at the value's type (QVariant::metaType and QMetaType::isValid
// are not inline, so each value asks once). Anything else is coerced; a value that does not fit
// counts as NULL.
template <typename T>
inline const T* Held(const QVariant& v, const QMetaType& type) {
    // Compares the interface pointers, so only an exact match of type counts and nothing is
    // converted. The result points into the variant itself and is good only while that variant
    // lives unchanged.
    return type.iface() == QMetaType::fromType<T>().iface() ? static_cast<const T*>(v.constData()) : nullptr;
}

// Asks whether the variant holds a type at all, not what the value looks like: a variant holding
// an empty text is not NULL.
inline bool IsNull(const QVariant& v) { return v.metaType().iface() == nullptr; }

// Folds a failed conversion and a NULL result into one false, so a reader can use *out right after
// a single check.
bool Coerce(const QVariant& v, TEmFieldType type, QVariant* out) {
    return CoerceValue(v, type, out) && out->isValid();
}

// The readers for the other types follow the same order: NULL first, then the expected type read
// in place, then conversion through CoerceValue. On false the caller must not use the output and
// answers Unknown.
bool ReadInteger(const QVariant& v, qint64* out) {
    const QMetaType type = v.metaType();
    if (!type.iface())
        return false;
    if (const qlonglong* p = Held<qlonglong>(v, type)) {
        *out = *p;
        return true;
    }
    // A plain int is also taken directly, which spares it the slower way through CoerceValue.
    if (const int* p = Held<int>(v, type)) {
        *out = *p;
        return true;
    }
    QVariant c;
    if (!Coerce(v, TEmFieldType::Integer, &c))
        return false;
    *out = c.toLongLong();
    return true;
}

// Yields the amount as its raw integer count of ten-thousandths, so amounts compare exactly as
// integers, with no rounding.
bool ReadAmount(const QVariant& v, qint64* raw) {
    const QMetaType type = v.metaType();
    if (!type.iface())
        return false;
    if (const Amount* p = Held<Amount>(v, type)) {
        *raw = p->Raw();
        return true;
    }
    QVariant c;
    if (!Coerce(v, TEmFieldType::Amount, &c))
        return false;
    *raw = c.value<Amount>().Raw();
    return true;
}

bool ReadFloat(const QVariant& v, double* out) {
    const QMetaType type = v.metaType();
    if (!type.iface())
        return false;
    if (const double* p = Held<double>(v, type)) {
        *out = *p;
        return true;
    }
    QVariant c;
    if (!Coerce(v, TEmFieldType::Float, &c))
        return false;
    *out = c.toDouble();
    return true;
}

// Returns a pointer to the text inside the variant when there is one, so the usual case copies
// nothing. Otherwise the converted text goes into *scratch, which the caller must keep alive as
// long as it uses the result. A null pointer means NULL.
const QString* ReadText(const QVariant& v, QString* scratch) {
    const QMetaType type = v.metaType();
    if (!type.iface())
        return nullptr;
    if (const QString* p = Held<QString>(v, type))
        return p;
    QVariant c;
    if (!Coerce(v, TEmFieldType::String, &c))
        return nullptr;
    *scratch = c.toString();
    return scratch;
}

bool ReadDay(const QVariant& v, qint64* julianDay) {
    const QMetaType type = v.metaType();
    if (!type.iface())
        return false;
    if (const QDate* p = Held<QDate>(v, type)) {
        // An invalid QDate inside a valid variant has no day number, so it is treated as NULL.
        if (!p->isValid())
            return false;
        *julianDay = p->toJulianDay();
        return true;
    }
    QVariant c;
    if (!Coerce(v, TEmFieldType::Date, &c))
        return false;
    *julianDay = c.toDate().toJulianDay();
    return true;
}

bool ReadDateTime(const QVariant& v, QDateTime* out) {
    const QMetaType type = v.metaType();
    if (!type.iface())
        return false;
    if (const QDateTime* p = Held<QDateTime>(v, type)) {
        *out = *p;
        // *out is already overwritten when this is false, so callers have to go by the return
        // value and not by the content of *out.
        return out->isValid();
    }
    QVariant c;
    if (!Coerce(v, TEmFieldType::DateTime, &c))
        return false;
    *out = c.toDateTime();
    return true;
}

bool ReadBoolean(const QVariant& v, bool* out) {
    const QMetaType type = v.metaType();
    if (!type.iface())
        return false;
    if (const bool* p = Held<bool>(v, type)) {
        *out = *p;
        return true;
    }
    QVariant c;
    if (!Coerce(v, TEmFieldType::Boolean, &c))
        return false;
    *out = c.toBool();
    return true;
}

// Numbers of the integer/amount/float family in a common form, chosen at compile time.
bool ReadRaw(const QVariant& v, TEmFieldType type, __int128* out) {
    qint64 x = 0;
    // The integer is scaled up rather than the amount divided down, which keeps the comparison
    // exact: 3 becomes 30000 and is below the raw amount 30001 (3.0001). A large qint64 times the
    // scale no longer fits 64 bits, hence the __int128 output.
    if (type == TEmFieldType::Integer) {
        if (!ReadInteger(v, &x))
            return false;
        *out = static_cast<__int128>(x) * Amount::Scale;
        return true;
    }
    if (!ReadAmount(v, &x))
        return false;
    *out = x;
    return true;
}

// Used when at least one side of the pair is a Float. Where long double is wider than double,
// large integers and amounts lose fewer digits here than they would in a double. An amount is
// divided by its scale, so raw 25000 becomes 2.5.
bool ReadReal(const QVariant& v, TEmFieldType type, long double* out) {
    qint64 x = 0;
    switch (type) {
    case TEmFieldType::Integer:
        if (!ReadInteger(v, &x))
            return false;
        *out = static_cast<long double>(x);
        return true;
    case TEmFieldType::Amount:
        if (!ReadAmount(v, &x))
            return false;
        *out = static_cast<long double>(x) / Amount::Scale;
        return true;
    default: {
        double d = 0;
        if (!ReadFloat(v, &d))
            return false;
        *out = d;
        return true;
    }
    }
}

// Gives a Date and a DateTime column a common form: the date 2024-03-05 equals the moment
// 2024-03-05 00:00 and comes before 2024-03-05 08:30.
bool ReadMoment(const QVariant& v, TEmFieldType type, QDateTime* out) {
    if (type == TEmFieldType::Date) {
        qint64 jd = 0;
        if (!ReadDay(v, &jd))
            return false;
        *out = QDateTime(QDate::fromJulianDay(jd), QTime(0, 0));
        return true;
    }
    return ReadDateTime(v, out);
}

// Computes the verdict of one node for one row, calling itself for the children of And, Or and
// Not. It changes neither the node nor the row. A comparison whose column reads as NULL gives
// Unknown, and that third value has to survive up to the root, because turning it into False early
// would make NOT accept the row.
Tri Eval(const TEmFilterNode& n, const QVector<QVariant>& row) {
    switch (n.kind) {
    case NodeKind::Constant:
        return n.constant;
    case NodeKind::And: {
        // A False settles the result at once, but an Unknown does not: a later False still
        // outranks it. NOT (A = 1 AND B = 2) with A NULL and B = 3 is therefore True, since the
        // inner verdict is False and not Unknown.
        Tri r = Tri::True;
        for (const auto& c : n.children) {
            const Tri t = Eval(*c, row);
            if (t == Tri::False)
                return Tri::False;
            if (t == Tri::Unknown)
                r = Tri::Unknown;
        }
        return r;
    }
    case NodeKind::Or: {
        // The mirror image of And: the first True settles it, and an Unknown is only remembered,
        // because a later True still wins. With no True, a single Unknown makes the whole result
        // Unknown.
        Tri r = Tri::False;
        for (const auto& c : n.children) {
            const Tri t = Eval(*c, row);
            if (t == Tri::True)
                return Tri::True;
            if (t == Tri::Unknown)
                r = Tri::Unknown;
        }
        return r;
    }
    case NodeKind::Not: {
        const Tri t = Eval(*n.children.front(), row);
        // Unknown stays Unknown, so a row with A NULL is accepted neither by A = 1 nor by NOT A =
        // 1.
        return t == Tri::Unknown ? t : Verdict(t == Tri::False);
    }
    case NodeKind::IsNull:
        return Verdict(IsNull(At(row, n.field)));
    case NodeKind::IsNotNull:
        return Verdict(!IsNull(At(row, n.field)));
    case NodeKind::NonNull: {
        // The column is read only to learn whether it has a usable value; the number itself does
        // not matter. A <> 2.5 on an integer field is True for any value and Unknown for NULL.
        qint64 v = 0;
        const bool present = n.type == TEmFieldType::Amount ? ReadAmount(At(row, n.field), &v)
                                                            : ReadInteger(At(row, n.field), &v);
        return present ? n.constant : Tri::Unknown;
    }
    case NodeKind::CmpInteger: {
        qint64 v = 0;
        if (!ReadInteger(At(row, n.field), &v))
            return Tri::Unknown;
        return Verdict(Holds(n.op, ThreeWay(v, n.integer)));
    }
    case NodeKind::CmpAmount: {
        qint64 v = 0;
        if (!ReadAmount(At(row, n.field), &v))
            return Tri::Unknown;
        return Verdict(Holds(n.op, ThreeWay(v, n.integer)));
    }
    case NodeKind::CmpFloat: {
        double v = 0;
        if (!ReadFloat(At(row, n.field), &v))
            return Tri::Unknown;
        return Verdict(Holds(n.op, ThreeWay(v, n.real)));
    }
    case NodeKind::CmpText: {
        // Declared next to the pointer because s may point into it.
        QString scratch;
        const QString* s = ReadText(At(row, n.field), &scratch);
        if (!s)
            return Tri::Unknown;
        return Verdict(Holds(n.op, s->compare(n.text, n.cs)));
    }
    case NodeKind::CmpPrefix: {
        QString scratch;
        const QString* s = ReadText(At(row, n.field), &scratch);
        if (!s)
            return Tri::Unknown;
        // Eq wants the prefix present and Ne wants it absent, so one equality test covers both.
        // The other operators do not reach this kind, because FieldComparison builds it for '='
        // and '<>' alone.
        return Verdict(s->startsWith(n.text, n.cs) == (n.op == CmpOp::Eq));
    }
    case NodeKind::CmpDate: {
        qint64 v = 0;
        if (!ReadDay(At(row, n.field), &v))
            return Tri::Unknown;
        return Verdict(Holds(n.op, ThreeWay(v, n.integer)));
    }
    case NodeKind::CmpDateTime: {
        QDateTime v;
        if (!ReadDateTime(At(row, n.field), &v))
            return Tri::Unknown;
        return Verdict(Holds(n.op, ThreeWay(v, n.dateTime)));
    }
    case NodeKind::CmpBoolean: {
        bool v = false;
        if (!ReadBoolean(At(row, n.field), &v))
            return Tri::Unknown;
        return Verdict(Holds(n.op, ThreeWay<qint64>(v ? 1 : 0, n.integer)));
    }
    case NodeKind::FieldsText: {
        // Each side needs its own scratch text: with a shared one, converting the second value
        // would overwrite the first while a still points to it.
        QString sa, sb;
        const QString* a = ReadText(At(row, n.field), &sa);
        // When the first value is NULL the second is not read, and b stays null, so the one test
        // below covers both sides.
        const QString* b = a ? ReadText(At(row, n.field2), &sb) : nullptr;
        if (!b)
            return Tri::Unknown;
        return Verdict(Holds(n.op, a->compare(*b, n.cs)));
    }
    case NodeKind::FieldsInteger: {
        qint64 a = 0, b = 0;
        if (!ReadInteger(At(row, n.field), &a) || !ReadInteger(At(row, n.field2), &b))
            return Tri::Unknown;
        return Verdict(Holds(n.op, ThreeWay(a, b)));
    }
    case NodeKind::FieldsRaw: {
        __int128 a = 0, b = 0;
        if (!ReadRaw(At(row, n.field), n.type, &a) || !ReadRaw(At(row, n.field2), n.type2, &b))
            return Tri::Unknown;
        return Verdict(Holds(n.op, ThreeWay(a, b)));
    }
    case NodeKind::FieldsReal: {
        long double a = 0, b = 0;
        if (!ReadReal(At(row, n.field), n.type, &a) || !ReadReal(At(row, n.field2), n.type2, &b))
            return Tri::Unknown;
        return Verdict(Holds(n.op, ThreeWay(a, b)));
    }
    case NodeKind::FieldsDay: {
        qint64 a = 0, b = 0;
        if (!ReadDay(At(row, n.field), &a) || !ReadDay(At(row, n.field2), &b))
            return Tri::Unknown;
        return Verdict(Holds(n.op, ThreeWay(a, b)));
    }
    case NodeKind::FieldsMoment: {
        QDateTime a, b;
        if (!ReadMoment(At(row, n.field), n.type, &a) || !ReadMoment(At(row, n.field2), n.type2, &b))
            return Tri::Unknown;
        return Verdict(Holds(n.op, ThreeWay(a, b)));
    }
    case NodeKind::FieldsBoolean: {
        bool a = false, b = false;
        if (!ReadBoolean(At(row, n.field), &a) || !ReadBoolean(At(row, n.field2), &b))
            return Tri::Unknown;
        return Verdict(Holds(n.op, ThreeWay(a, b)));
    }
    }
    // Reached only for a kind outside the enumerators. Unknown keeps the row out, even under a
    // NOT.
    return Tri::Unknown;
}

// --- Lexical level ---------------------------------------------------------------------------

enum class TokKind { End, Name, QuotedName, Text, Number, LParen, RParen, Op };

// The smallest unit the parser sees. op has a meaning only for TokKind::Op; text is empty for
// operators, parentheses and the end mark.
struct Token {
    TokKind kind = TokKind::End;
    QString text;  // name, text content or number as written
    int pos = 0;   // 1-based position of its first character
    CmpOp op = CmpOp::Eq;
};

// Letters outside ASCII are accepted, so accented names need no quoting. A name that contains a
// blank, starts with a digit or equals a keyword has to be written in [ ] or double quotes.
bool IsNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }
// Narrower than QChar::isDigit on purpose of the arithmetic that follows: callers subtract '0'
// from the code, which gives the right value only for ASCII digits.
bool IsAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// An exact decimal "[+|-]digits[(.|,)digits]" scaled by 10^scale: *floorOut is the largest integer
// not above the scaled value, *exact whether nothing was dropped. False for anything else, or when
// the magnitude leaves qint64.
bool ScaleDecimal(QStringView text, int scale, qint64* floorOut, bool* exact) {
    text = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // One below the largest qint64, which leaves room for the two places that move by one more:
    // the step down for a negative number with dropped digits, and the floor + 1 in Scaled.
    constexpr quint64 kLimit = static_cast<quint64>(std::numeric_limits<qint64>::max()) - 1;
    quint64 m = 0;
    bool overflow = false;
    auto push = [&](int digit) {
        // Tests before multiplying, so m cannot wrap around: m * 10 + digit stays within kLimit
        // exactly when m is at most (kLimit - digit) / 10.
        if (m > (kLimit - static_cast<quint64>(digit)) / 10)
            overflow = true;
        else
            m = m * 10 + static_cast<quint64>(digit);
    };
    int digits = 0;
    while (i < text.size() && IsAsciiDigit(text[i])) {
        push(text[i].unicode() - '0');
        ++digits;
        ++i;
    }
    int fracTaken = 0;
    bool dropped = false;
    if (i < text.size() && (text[i] == u'.' || text[i] == u',')) {
        ++i;
        while (i < text.size() && IsAsciiDigit(text[i])) {
            const int d = text[i].unicode() - '0';
            // Digits beyond the scale matter only when they are not zero. At scale 4, 1.50000 is
            // still exactly 15000, while 1.50001 gives 15000 with dropped set.
            if (fracTaken < scale) {
                push(d);
                ++fracTaken;
            } else if (d != 0) {
                dropped = true;
            }
            ++digits;
            ++i;
        }
    }
    // Also catches a second separator, where the loop above stops early: 1.234,5 is refused rather
    // than read as a number with thousands separators.
    if (i != text.size() || digits == 0 || overflow)
        return false;
    // Fills up the missing decimals: 12.5 at scale 4 has reached 125 here and becomes 125000 after
    // three more zeros.
    for (; fracTaken < scale && !overflow; ++fracTaken)
        push(0);
    if (overflow)
        return false;
    // For a negative number with dropped digits the floor lies one further down: -1.23456 at scale
    // 4 is -12345.6, so the magnitude 12345 turns into -12346.
    const qint64 magnitude = static_cast<qint64>(m);
    *floorOut = negative ? (dropped ? -magnitude - 1 : -magnitude) : magnitude;
    *exact = !dropped;
    return true;
}

// "[+|-]digits[(.|,)digits]" with at least one digit, surrounding blanks allowed.
bool IsDecimalText(QStringView text) {
    text = text.trimmed();
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    int digits = 0;
    while (i < text.size() && IsAsciiDigit(text[i])) {
        ++digits;
        ++i;
    }
    if (i < text.size() && (text[i] == u'.' || text[i] == u','))
        ++i;
    while (i < text.size() && IsAsciiDigit(text[i])) {
        ++digits;
        ++i;
    }
    return digits > 0 && i == text.size();
}

// Three-way comparison of two texts accepted by IsDecimalText, exact to any digits.
int CompareDecimals(const QString& a, const QString& b) {
    // A number in normal form: no leading zeros in the whole part and no trailing zeros in the
    // fraction, so equal numbers have equal parts. 007.50 and 7,5 both become 7 and 5.
    struct Parts {
        bool negative = false;
        QString whole;
        QString fraction;
    };
    auto split = [](QString t) {
        Parts p;
        t = t.trimmed();
        if (t.startsWith(u'-') || t.startsWith(u'+')) {
            p.negative = t.startsWith(u'-');
            t.remove(0, 1);
        }
        t.replace(u',', u'.');
        const qsizetype dot = t.indexOf(u'.');
        p.whole = dot < 0 ? t : t.left(dot);
        p.fraction = dot < 0 ? QString() : t.mid(dot + 1);
        while (p.whole.startsWith(u'0'))
            p.whole.remove(0, 1);
        while (p.fraction.endsWith(u'0'))
            p.fraction.chop(1);
        if (p.whole.isEmpty() && p.fraction.isEmpty())
            p.negative = false;  // -0 is 0
        return p;
    };
    const Parts x = split(a);
    const Parts y = split(b);
    // After the -0 rule above, different signs alone decide the order.
    if (x.negative != y.negative)
        return x.negative ? -1 : 1;
    // Without leading zeros, the longer whole part is the larger number, so 10 beats 9 although it
    // sorts before it as text. Between equal lengths text order is numeric order.
    int magnitude = ThreeWay(x.whole.size(), y.whole.size());
    if (magnitude == 0)
        magnitude = ThreeWay(x.whole, y.whole);
    if (magnitude == 0)
        magnitude = ThreeWay(x.fraction, y.fraction);  // trailing zeros gone: plain text order is numeric
    // Among negative numbers the larger magnitude is the smaller value: -3 against -2 has
    // magnitude 1 and returns -1.
    return x.negative ? -magnitude : magnitude;
}

QDateTime ParseDateTimeLiteral(const QString& raw) {
    // Tries the forms from the most to the least standard: a full ISO date and time, a date alone,
    // then a date and a time parted by a blank. An invalid QDateTime tells the caller that none of
    // them fitted.
    const QString t = raw.trimmed();
    QDateTime dt = EmDate::ParseIsoDateTime(t);
    if (dt.isValid())
        return dt;
    QDate d = EmDate::ParseIsoDate(t);
    if (!d.isValid())
        d = EmDate::ParseItalianDate(t);
    // A date alone stands for its midnight, so a datetime field '=' such a literal matches only
    // rows at exactly 00:00 and not the whole day.
    if (d.isValid())
        return QDateTime(d, QTime(0, 0));
    const qsizetype blank = t.indexOf(u' ');
    if (blank > 0) {
        const QString datePart = t.left(blank);
        const QString timePart = t.mid(blank + 1).trimmed();
        d = EmDate::ParseItalianDate(datePart);
        if (!d.isValid())
            d = EmDate::ParseIsoDate(datePart);
        // Seconds are optional, but nothing may follow the time, since the format has to match the
        // whole rest of the text.
        QTime tm = QTime::fromString(timePart, QStringLiteral("HH:mm:ss"));
        if (!tm.isValid())
            tm = QTime::fromString(timePart, QStringLiteral("HH:mm"));
        if (d.isValid() && tm.isValid())
            return QDateTime(d, tm);
    }
    return QDateTime();
}

// Type names for the error messages shown in Italian; the names used in XML packets come from
// FieldTypeName and are different ones.
QString ItalianTypeName(TEmFieldType type) {
    switch (type) {
    case TEmFieldType::Integer: return QStringLiteral("intero");
    case TEmFieldType::String: return QStringLiteral("testo");
    case TEmFieldType::Date: return QStringLiteral("data");
    case TEmFieldType::DateTime: return QStringLiteral("data e ora");
    case TEmFieldType::Amount: return QStringLiteral("importo");
    case TEmFieldType::Float: return QStringLiteral("numero");
    case TEmFieldType::Boolean: return QStringLiteral("logico");
    case TEmFieldType::Memo: return QStringLiteral("memo");
    case TEmFieldType::Blob: return QStringLiteral("binario");
    }
    return QString();
}

// Groups of types whose fields may be compared with each other. A pair from two groups is refused
// when compiling, so Eval does not meet one.
enum class Family { Text, Number, Moment, Boolean, Blob };

Family FamilyOf(TEmFieldType type) {
    switch (type) {
    case TEmFieldType::String:
    case TEmFieldType::Memo: return Family::Text;
    case TEmFieldType::Integer:
    case TEmFieldType::Amount:
    case TEmFieldType::Float: return Family::Number;
    case TEmFieldType::Date:
    case TEmFieldType::DateTime: return Family::Moment;
    case TEmFieldType::Boolean: return Family::Boolean;
    case TEmFieldType::Blob: return Family::Blob;
    }
    return Family::Blob;
}

}  // namespace

// Tokenizes the whole text, then parses it by recursive descent, converting each literal to the
// type of the field it meets.
struct TEmFilterCompiler {
    // One side of a comparison as the parser read it, before its type is matched with the other
    // side. A literal keeps its text as written, because only the field it meets decides how that
    // text is converted.
    struct Operand {
        enum Kind { Field, Text, Number, Boolean, Null } kind = Null;
        int field = -1;
        QString text;  // text content, number as written, keyword as written
        bool boolean = false;
        int pos = 0;
    };

    // Both are references, so the caller's text and definitions must outlive the compiler. The
    // finished expression keeps neither: it holds its own text, column indexes and converted
    // literals.
    const QString& source;
    const TEmFieldDefs& fields;
    const Qt::CaseSensitivity cs;
    // Maps case-folded names to column indexes, which makes field names case-insensitive
    // regardless of the caseInsensitive option; that option concerns text values.
    QHash<QString, int> fieldIndex;
    std::vector<Token> tokens;
    size_t next = 0;

    TEmFilterCompiler(const QString& text, const TEmFieldDefs& defs, bool caseInsensitive)
        : source(text), fields(defs), cs(caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) {
        for (int i = 0; i < fields.size(); ++i) {
            const QString key = fields[i].name.toCaseFolded();
            // When two definitions differ only in case or not at all, the first one keeps the
            // name.
            if (!fieldIndex.contains(key))
                fieldIndex.insert(key, i);
        }
    }

    [[noreturn]] void Fail(const QString& reason) const {
        // Both texts go into one arg call, which replaces the markers in a single pass, so a %2
        // typed in the filter itself is not taken for a placeholder.
        throw EEmError(QStringLiteral("Filtro non valido: %1 (%2)").arg(source, reason));
    }
    [[noreturn]] void FailAt(const QString& what, int pos) const {
        Fail(QStringLiteral("%1 alla posizione %2").arg(what).arg(pos));
    }

    std::shared_ptr<const TEmFilterExpr> Run() {
        // Nothing leaves this function half built: a failure throws, and the expression under
        // construction is released on the way out.
        std::shared_ptr<TEmFilterExpr> expr(new TEmFilterExpr());
        expr->m_text = source;
        // Without a root node, Matches accepts any row, so blank text means no filter and not an
        // error.
        if (source.trimmed().isEmpty())
            return expr;  // no condition: every row matches
        Tokenize();
        auto root = ParseOr(0);
        // ParseOr stops at the first token it cannot use. For a complete condition that is the end
        // mark; anything else is left-over input, as in A = 1 B = 2, where the second name stands
        // in place of a connective.
        const Token& t = Peek();
        if (t.kind == TokKind::RParen)
            FailAt(QStringLiteral("parentesi ')' senza '('"), t.pos);
        if (t.kind != TokKind::End)
            FailAt(QStringLiteral("atteso AND o OR"), t.pos);
        expr->m_root = std::move(root);
        return expr;
    }

    // --- tokens ------------------------------------------------------------------------------
    void Tokenize() {
        const qsizetype n = source.size();
        qsizetype i = 0;
        // Token positions are stored 1-based, as the error messages show them, while the scan
        // itself counts from 0.
        auto push = [&](TokKind kind, qsizetype start, QString text = QString(), CmpOp op = CmpOp::Eq) {
            Token t;
            t.kind = kind;
            t.text = std::move(text);
            t.pos = static_cast<int>(start) + 1;
            t.op = op;
            tokens.push_back(std::move(t));
        };
        while (i < n) {
            const QChar c = source[i];
            const qsizetype start = i;
            if (c.isSpace()) {
                ++i;
            } else if (c == u'(') {
                push(TokKind::LParen, start);
                ++i;
            } else if (c == u')') {
                push(TokKind::RParen, start);
                ++i;
            } else if (c == u'=') {
                push(TokKind::Op, start, QString(), CmpOp::Eq);
                ++i;
            } else if (c == u'<') {
                ++i;
                CmpOp op = CmpOp::Lt;
                // The longer operator wins, so <> and <= become one token. The characters must
                // touch: with a blank between them they are two operators, which the parser then
                // refuses.
                if (i < n && source[i] == u'>') {
                    op = CmpOp::Ne;
                    ++i;
                } else if (i < n && source[i] == u'=') {
                    op = CmpOp::Le;
                    ++i;
                }
                push(TokKind::Op, start, QString(), op);
            } else if (c == u'>') {
                ++i;
                CmpOp op = CmpOp::Gt;
                if (i < n && source[i] == u'=') {
                    op = CmpOp::Ge;
                    ++i;
                }
                push(TokKind::Op, start, QString(), op);
            } else if (c == u'\'') {
                QString text;
                ++i;
                for (;;) {
                    if (i >= n)
                        Fail(QStringLiteral("testo non terminato"));
                    if (source[i] == u'\'') {
                        // A doubled quote inside a text is one literal quote: 'dell''anno' yields
                        // dell'anno. A single quote ends the text.
                        if (i + 1 < n && source[i + 1] == u'\'') {
                            text += u'\'';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    text += source[i++];
                }
                push(TokKind::Text, start, text);
            } else if (c == u'[' || c == u'"') {
                const QChar close = c == u'[' ? u']' : u'"';
                // The name runs to the next closing mark; there is no escape, so a name cannot
                // contain its own closing mark. Blanks at either end are cut off, and [ NAME ]
                // finds the field NAME.
                const qsizetype end = source.indexOf(close, i + 1);
                if (end < 0)
                    FailAt(QStringLiteral("atteso '%1'").arg(close), static_cast<int>(n) + 1);
                const QString name = source.mid(i + 1, end - i - 1).trimmed();
                if (name.isEmpty())
                    FailAt(QStringLiteral("nome di campo vuoto"), static_cast<int>(start) + 1);
                push(TokKind::QuotedName, start, name);
                i = end + 1;
            } else if (IsAsciiDigit(c) || c == u'.' || c == u'-' || c == u'+') {
                // A sign belongs to the number, as the grammar has no arithmetic: A = 3-1 yields
                // the numbers 3 and -1, and the parser then stops at the second one. Only '.'
                // separates decimals here; a decimal comma works inside a quoted text.
                qsizetype j = i;
                if (source[j] == u'-' || source[j] == u'+')
                    ++j;
                const qsizetype digitsStart = j;
                while (j < n && IsAsciiDigit(source[j]))
                    ++j;
                // Digits are required after a point but not before it, so .5 is valid and 5. is
                // not.
                bool valid = j > digitsStart;
                if (j < n && source[j] == u'.') {
                    ++j;
                    const qsizetype fracStart = j;
                    while (j < n && IsAsciiDigit(source[j]))
                        ++j;
                    valid = j > fracStart;
                }
                // A lone sign or point is reported as a wrong character, since there is no number
                // to speak of.
                if (j == i + 1 && !valid && !IsAsciiDigit(c))
                    FailAt(QStringLiteral("carattere non valido '%1'").arg(c), static_cast<int>(start) + 1);
                // A number must not run into letters or another point. 12abc or 1.2.3 is collected
                // whole first, so that the message shows all of it and not just the first part.
                if (!valid || (j < n && (IsNameChar(source[j]) || source[j] == u'.'))) {
                    while (j < n && (IsNameChar(source[j]) || source[j] == u'.'))
                        ++j;
                    FailAt(QStringLiteral("numero non valido '%1'").arg(source.mid(i, j - i)),
                           static_cast<int>(start) + 1);
                }
                push(TokKind::Number, start, source.mid(i, j - i));
                i = j;
            } else if (IsNameStart(c)) {
                qsizetype j = i + 1;
                while (j < n && IsNameChar(source[j]))
                    ++j;
                push(TokKind::Name, start, source.mid(i, j - i));
                i = j;
            } else {
                FailAt(QStringLiteral("carattere non valido '%1'").arg(c), static_cast<int>(start) + 1);
            }
        }
        // The end mark guarantees at least one token, so Peek has something to return even at the
        // end of the input. Its position is one past the last character, where an error about a
        // missing part points.
        Token end;
        end.kind = TokKind::End;
        end.pos = static_cast<int>(n) + 1;
        tokens.push_back(end);
    }

    const Token& Peek() const { return tokens[next]; }
    // Does not move past the end mark: taking it again returns the same token, so next stays a
    // valid index. The reference stays good because tokens no longer grows once parsing has begun.
    const Token& Take() { return tokens[next < tokens.size() - 1 ? next++ : next]; }

    // Matches unquoted names only, so [AND] or "NULL" is a field name and not a keyword.
    static bool IsKeyword(const Token& t, const char* word) {
        return t.kind == TokKind::Name && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // --- grammar -----------------------------------------------------------------------------
    using NodePtr = std::unique_ptr<TEmFilterNode>;

    static NodePtr MakeNode(NodeKind kind) {
        auto n = std::make_unique<TEmFilterNode>();
        n->kind = kind;
        return n;
    }

    // Lowest level of the grammar: OR binds weaker than AND, and AND weaker than NOT. A = 1 OR B =
    // 2 AND C = 3 is therefore A = 1 OR (B = 2 AND C = 3).
    NodePtr ParseOr(int depth) {
        NodePtr first = ParseAnd(depth);
        // A single term is returned as it is, so an Or node exists only where there are at least
        // two alternatives and Eval has no empty layers to cross.
        if (!IsKeyword(Peek(), "OR"))
            return first;
        NodePtr n = MakeNode(NodeKind::Or);
        n->children.push_back(std::move(first));
        while (IsKeyword(Peek(), "OR")) {
            Take();
            n->children.push_back(ParseAnd(depth));
        }
        return n;
    }

    // Works like ParseOr one level further down. All terms of a chain share the same depth and end
    // up in one flat node.
    NodePtr ParseAnd(int depth) {
        NodePtr first = ParseNot(depth);
        if (!IsKeyword(Peek(), "AND"))
            return first;
        NodePtr n = MakeNode(NodeKind::And);
        n->children.push_back(std::move(first));
        while (IsKeyword(Peek(), "AND")) {
            Take();
            n->children.push_back(ParseNot(depth));
        }
        return n;
    }

    void CheckDepth(int depth, int pos) const {
        if (depth >= kMaxDepth)
            FailAt(QStringLiteral("annidamento troppo profondo"), pos);
    }

    // Covers just the condition that follows: NOT A = 1 AND B = 2 means (NOT A = 1) AND B = 2. A
    // repeated NOT is allowed, each one counting as a level of depth.
    NodePtr ParseNot(int depth) {
        if (!IsKeyword(Peek(), "NOT"))
            return ParsePrimary(depth);
        CheckDepth(depth, Take().pos);
        NodePtr n = MakeNode(NodeKind::Not);
        n->children.push_back(ParseNot(depth + 1));
        return n;
    }

    NodePtr ParsePrimary(int depth) {
        if (Peek().kind == TokKind::LParen) {
            CheckDepth(depth, Take().pos);
            // Parentheses start again at the weakest operator and leave no node of their own. They
            // enclose whole conditions, not values: (A) = 1 fails at the closing parenthesis,
            // where an operator is expected.
            NodePtr inner = ParseOr(depth + 1);
            if (Peek().kind != TokKind::RParen)
                FailAt(QStringLiteral("atteso ')'"), Peek().pos);
            Take();
            return inner;
        }
        // A field or value is no condition by itself: even a boolean field has to be written as
        // ACTIVE = TRUE.
        const Operand left = ParseOperand();
        if (IsKeyword(Peek(), "IS")) {
            Take();
            bool negated = false;
            if (IsKeyword(Peek(), "NOT")) {
                Take();
                negated = true;
            }
            if (!IsKeyword(Peek(), "NULL"))
                FailAt(QStringLiteral("atteso NULL"), Peek().pos);
            Take();
            return NullTest(left, negated);
        }
        if (Peek().kind != TokKind::Op)
            FailAt(QStringLiteral("atteso un operatore di confronto"), Peek().pos);
        const CmpOp op = Take().op;
        const Operand right = ParseOperand();
        return Comparison(left, op, right);
    }

    Operand ParseOperand() {
        // Stays valid across the Take below, because that only advances the index.
        const Token& t = Peek();
        Operand o;
        o.pos = t.pos;
        // Kept for fields and keywords too, since the error messages quote the operand as it was
        // typed.
        o.text = t.text;
        switch (t.kind) {
        case TokKind::Name:
            if (IsKeyword(t, "TRUE") || IsKeyword(t, "FALSE")) {
                o.kind = Operand::Boolean;
                o.boolean = IsKeyword(t, "TRUE");
            } else if (IsKeyword(t, "NULL")) {
                o.kind = Operand::Null;
            } else if (IsKeyword(t, "AND") || IsKeyword(t, "OR") || IsKeyword(t, "NOT") || IsKeyword(t, "IS")) {
                // A reserved word in the place of a value gets its own message instead of being
                // looked up as an unknown field.
                FailAt(QStringLiteral("atteso un campo o un valore"), t.pos);
            } else {
                o.kind = Operand::Field;
                o.field = LookupField(t.text);
            }
            break;
        case TokKind::QuotedName:
            o.kind = Operand::Field;
            o.field = LookupField(t.text);
            break;
        case TokKind::Text:
            o.kind = Operand::Text;
            break;
        case TokKind::Number:
            o.kind = Operand::Number;
            break;
        default:
            FailAt(QStringLiteral("atteso un campo o un valore"), t.pos);
        }
        Take();
        return o;
    }

    int LookupField(const QString& name) const {
        const auto it = fieldIndex.constFind(name.toCaseFolded());
        if (it == fieldIndex.constEnd())
            Fail(QStringLiteral("campo sconosciuto '%1'").arg(name));
        return it.value();
    }

    // --- node building -----------------------------------------------------------------------
    NodePtr Constant(Tri verdict) const {
        NodePtr n = MakeNode(NodeKind::Constant);
        n->constant = verdict;
        return n;
    }

    NodePtr NullTest(const Operand& o, bool negated) const {
        // A literal's nullness is known now, so the test becomes a fixed verdict: NULL IS NULL is
        // True, and NULL IS NOT NULL and 5 IS NULL are both False.
        if (o.kind != Operand::Field)
            return Constant(Verdict((o.kind == Operand::Null) != negated));
        NodePtr n = MakeNode(negated ? NodeKind::IsNotNull : NodeKind::IsNull);
        n->field = o.field;
        return n;
    }

    [[noreturn]] void FailBlob(int field) const {
        Fail(QStringLiteral("il campo '%1' di tipo binario non si può confrontare").arg(fields[field].name));
    }

    NodePtr Comparison(Operand a, CmpOp op, Operand b) const {
        // Such a comparison would be Unknown for any row and match nothing, so it is refused with
        // a hint at the form that works.
        if (a.kind == Operand::Null || b.kind == Operand::Null)
            Fail(QStringLiteral("per il confronto con NULL usare IS NULL o IS NOT NULL"));
        if (a.kind == Operand::Field && b.kind == Operand::Field)
            return FieldsComparison(a.field, op, b.field);
        // From here on a field, if there is one, stands on the left, so FieldComparison handles a
        // single order. The operator is mirrored along with the swap to keep the meaning.
        if (b.kind == Operand::Field) {
            std::swap(a, b);
            op = Mirror(op);
        }
        if (a.kind == Operand::Field)
            return FieldComparison(a.field, op, b);
        return Constant(LiteralComparison(a, op, b));
    }

    NodePtr FieldsComparison(int fa, CmpOp op, int fb) const {
        const TEmFieldType ta = fields[fa].type;
        const TEmFieldType tb = fields[fb].type;
        // Checked before the families, so that two Blob fields, which share a family, are refused
        // as well and the message names the binary field.
        if (ta == TEmFieldType::Blob)
            FailBlob(fa);
        if (tb == TEmFieldType::Blob)
            FailBlob(fb);
        const Family family = FamilyOf(ta);
        if (family != FamilyOf(tb)) {
            Fail(QStringLiteral("i campi '%1' (%2) e '%3' (%4) non sono confrontabili")
                     .arg(fields[fa].name, ItalianTypeName(ta), fields[fb].name, ItalianTypeName(tb)));
        }
        NodeKind kind = NodeKind::FieldsText;
        switch (family) {
        case Family::Text:
            kind = NodeKind::FieldsText;
            break;
        case Family::Number:
            // Picks the cheapest form that still holds both sides: two integers compare directly,
            // any Float forces floating point, and what is left (two amounts, or an amount with an
            // integer) compares exactly in ten-thousandths.
            if (ta == TEmFieldType::Float || tb == TEmFieldType::Float)
                kind = NodeKind::FieldsReal;
            else if (ta == TEmFieldType::Integer && tb == TEmFieldType::Integer)
                kind = NodeKind::FieldsInteger;
            else
                kind = NodeKind::FieldsRaw;
            break;
        case Family::Moment:
            kind = ta == TEmFieldType::Date && tb == TEmFieldType::Date ? NodeKind::FieldsDay
                                                                          : NodeKind::FieldsMoment;
            break;
        case Family::Boolean:
            kind = NodeKind::FieldsBoolean;
            break;
        case Family::Blob:
            break;
        }
        NodePtr n = MakeNode(kind);
        n->op = op;
        n->field = fa;
        n->field2 = fb;
        n->type = ta;
        n->type2 = tb;
        n->cs = cs;
        return n;
    }

    // A comparison of an integer-valued field with `floor` (+ a fraction when !exact).
    NodePtr Scaled(NodeKind kind, int field, CmpOp op, qint64 floor, bool exact) const {
        if (!exact) {
            // Between floor and floor + 1: never equal, and < / <= (or > / >=) keep the same rows.
            switch (op) {
            case CmpOp::Eq:
            case CmpOp::Ne: {
                // No whole value equals a number with a fraction, so '=' is False and '<>' is True
                // for any value present, while NULL still has to give Unknown. A plain Constant
                // node would lose that.
                NodePtr n = MakeNode(NodeKind::NonNull);
                n->field = field;
                n->type = kind == NodeKind::CmpAmount ? TEmFieldType::Amount : TEmFieldType::Integer;
                n->constant = Verdict(op == CmpOp::Ne);
                return n;
            }
            case CmpOp::Lt:
            case CmpOp::Le:
                // With 2.5 the floor is 2, so < 2.5 turns into <= 2. With -2.5 the floor is -3,
                // and < -2.5 turns into <= -3.
                op = CmpOp::Le;
                break;
            case CmpOp::Gt:
            case CmpOp::Ge:
                // > 2.5 turns into >= 3, and > -2.5 into >= -2. The added 1 cannot overflow,
                // because ScaleDecimal keeps the floor below the largest qint64.
                op = CmpOp::Ge;
                floor += 1;
                break;
            }
        }
        NodePtr n = MakeNode(kind);
        n->field = field;
        n->op = op;
        n->integer = floor;
        return n;
    }

    NodePtr FieldComparison(int field, CmpOp op, const Operand& lit) const {
        const TEmFieldDef& def = fields[field];
        // Throws and does not return, so the code after each guard can rely on a converted value.
        auto invalid = [&]() {
            Fail(QStringLiteral("valore '%1' non valido per il campo '%2'").arg(lit.text, def.name));
        };
        // Quoted numbers count as well, which lets '12,5' be compared with an amount field.
        const bool numeric = lit.kind == Operand::Text || lit.kind == Operand::Number;
        NodePtr n;
        switch (def.type) {
        case TEmFieldType::Integer: {
            // TRUE and FALSE are accepted for an integer field as 1 and 0; amount and float fields
            // refuse them.
            if (lit.kind == Operand::Boolean)
                return Scaled(NodeKind::CmpInteger, field, op, lit.boolean ? 1 : 0, true);
            qint64 floor = 0;
            bool exact = true;
            if (!numeric || !ScaleDecimal(lit.text, 0, &floor, &exact))
                invalid();
            return Scaled(NodeKind::CmpInteger, field, op, floor, exact);
        }
        case TEmFieldType::Amount: {
            qint64 floor = 0;
            bool exact = true;
            // Scale 4 brings the literal to the unit of Amount::Raw: 12.34 becomes 123400. A fifth
            // decimal that is not zero makes it inexact, and Scaled adjusts the comparison.
            if (!numeric || !ScaleDecimal(lit.text, 4, &floor, &exact))
                invalid();
            return Scaled(NodeKind::CmpAmount, field, op, floor, exact);
        }
        case TEmFieldType::Float: {
            if (!numeric || !IsDecimalText(lit.text))
                invalid();
            QString t = lit.text.trimmed();
            t.replace(u',', u'.');
            bool ok = false;
            const double v = t.toDouble(&ok);
            if (!ok || !std::isfinite(v))
                invalid();
            n = MakeNode(NodeKind::CmpFloat);
            n->real = v;
            break;
        }
        case TEmFieldType::String:
        case TEmFieldType::Memo:
            if (!numeric)
                invalid();
            // Only a quoted text with '=' or '<>' treats a final '*' as a wildcard, so NAME =
            // 'RO*' finds names that start with RO. With '<' or '>' the star is an ordinary
            // character, and so is one anywhere but at the end.
            if (lit.kind == Operand::Text && (op == CmpOp::Eq || op == CmpOp::Ne) && lit.text.endsWith(u'*')) {
                n = MakeNode(NodeKind::CmpPrefix);
                n->text = lit.text.chopped(1);
            } else {
                n = MakeNode(NodeKind::CmpText);
                // An unquoted number is compared as the text typed: CODE = 12 finds "12" but not
                // "012", and '<' follows text order.
                n->text = lit.text;
            }
            n->cs = cs;
            break;
        case TEmFieldType::Date: {
            // A date has to be quoted; a bare number such as 2024 is refused.
            if (lit.kind != Operand::Text)
                invalid();
            // The Italian form is tried first and ISO second. An invalid date fails here instead
            // of quietly matching no rows.
            QDate d = EmDate::ParseItalianDate(lit.text);
            if (!d.isValid())
                d = EmDate::ParseIsoDate(lit.text);
            if (!d.isValid())
                invalid();
            n = MakeNode(NodeKind::CmpDate);
            n->integer = d.toJulianDay();
            break;
        }
        case TEmFieldType::DateTime: {
            if (lit.kind != Operand::Text)
                invalid();
            const QDateTime dt = ParseDateTimeLiteral(lit.text);
            if (!dt.isValid())
                invalid();
            n = MakeNode(NodeKind::CmpDateTime);
            n->dateTime = dt;
            break;
        }
        case TEmFieldType::Boolean: {
            bool b = lit.boolean;
            // Text and numbers are left to CoerceValue, so the spellings accepted here are those
            // it accepts. A NULL result counts as invalid, because the node needs a definite 0 or
            // 1.
            if (lit.kind != Operand::Boolean) {
                QVariant c;
                if (!CoerceValue(QVariant(lit.text), TEmFieldType::Boolean, &c) || !c.isValid())
                    invalid();
                b = c.toBool();
            }
            n = MakeNode(NodeKind::CmpBoolean);
            n->integer = b ? 1 : 0;
            break;
        }
        case TEmFieldType::Blob:
            FailBlob(field);
        }
        // Common to the kinds built in this function; the integer and amount cases have already
        // returned the node made by Scaled.
        n->field = field;
        n->op = op;
        return n;
    }

    Tri LiteralComparison(const Operand& a, CmpOp op, const Operand& b) const {
        // Two numbers are compared as written, digit by digit, so neither their length nor
        // rounding affects the verdict: 0.10 = 0.1 is True.
        if (a.kind == Operand::Number && b.kind == Operand::Number)
            return Verdict(Holds(op, CompareDecimals(a.text, b.text)));
        if (a.kind == Operand::Text && b.kind == Operand::Text) {
            const int c = a.text.compare(b.text, cs);
            return Verdict(Holds(op, c < 0 ? -1 : (c > 0 ? 1 : 0)));
        }
        if (a.kind == Operand::Boolean && b.kind == Operand::Boolean)
            return Verdict(Holds(op, ThreeWay(a.boolean, b.boolean)));
        // The kinds must agree, and nothing is converted between them: '1' = 1 is refused although
        // the two look alike.
        Fail(QStringLiteral("i valori '%1' e '%2' non sono confrontabili").arg(a.text, b.text));
    }
};

// Placed where TEmFilterNode is a complete type, which deleting the tree of nodes requires.
TEmFilterExpr::~TEmFilterExpr() = default;

// The compiler object lives only for this call, so its references to text and fields last long
// enough. The result is const and shared, and text that does not compile throws EEmError instead
// of returning null.
std::shared_ptr<const TEmFilterExpr> TEmFilterExpr::Compile(const QString& text, const TEmFieldDefs& fields,
                                                            bool caseInsensitive) {
    return TEmFilterCompiler(text, fields, caseInsensitive).Run();
}

// Unknown counts as no match, just like False. The values must be in the column order of the
// definitions given to Compile; missing ones at the end read as NULL.
bool TEmFilterExpr::Matches(const QVector<QVariant>& values) const {
    return !m_root || Eval(*m_root, values) == Tri::True;
}
