/*
 * Keeps an ordered, filtered view of the rows of a data store that several cursors may share, with
 * a current position and a one-row edit buffer. Settings are compiled into a ViewSpec, BuildView
 * turns that into a list of record pointers, and the searches rely on the order of that list.
 * Field reads go through Cur; field writes stay in the buffer until Post hands it to the store.
 * The store reports changes back through the listener methods, which patch the view and position
 * before signals go out, or note them while controls are disabled.
 */
#include "EmClientDataSet.h"

#include "DateHelpers.h"
#include "EmDataStore.h"
#include "EmDataStoreImpl.h"
#include "EmExceptions.h"
#include "EmFilter.h"

#include <QLocale>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

namespace {

// Functions that return a value by reference hand this one out when there is no row or field to
// read, so the reference stays valid.
const QVariant kNullValue;

// The type id is asked for once and kept, because row comparisons need it again and again.
int AmountTypeId() {
    static const int id = qMetaTypeId<Amount>();
    return id;
}

bool IsTextType(TEmFieldType t) {
    return t == TEmFieldType::String || t == TEmFieldType::Memo;
}

// Gives the text of a value for error messages. Amounts and dates are formatted here rather than
// by QVariant; a NULL gives a null string.
QString ValueText(const QVariant& v) {
    if (!v.isValid())
        return QString();
    if (v.userType() == AmountTypeId())
        return v.value<Amount>().ToString();
    if (v.typeId() == QMetaType::QDate)
        return EmDate::FormatItalian(v.toDate());
    return v.toString();
}

EEmError InvalidValue(const TEmFieldDef& def, const QString& text) {
    return EEmError(QStringLiteral("Valore non valido per il campo '%1': '%2'").arg(def.Label(), text));
}

EEmError FieldNotFound(const QString& name) {
    return EEmError(QStringLiteral("Campo '%1' non trovato").arg(name));
}

// Splits a list of field names on semicolons. Blanks around names and empty parts are dropped, so
// "A; ;B;" gives A and B.
QStringList SplitNames(const QString& list) {
    QStringList out;
    for (const QString& part : list.split(u';')) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// --- Key comparison -------------------------------------------------------------------------------
// One definition of the order of index keys, used both by the bulk sort (on precomputed columns)
// and by the binary searches that keep views ordered one row at a time. NULL sorts first.

enum class KeyKind { Int, Float, Text, Bytes };

// Groups field types by how their keys compare. The default branch takes integers, dates,
// date-times, amounts and booleans, the types IntKey knows how to turn into a number; a new type
// that lands here without a case in IntKey would order as 0 in every row.
KeyKind KindOf(TEmFieldType t) {
    switch (t) {
    case TEmFieldType::Float:
        return KeyKind::Float;
    case TEmFieldType::String:
    case TEmFieldType::Memo:
        return KeyKind::Text;
    case TEmFieldType::Blob:
        return KeyKind::Bytes;
    default:
        return KeyKind::Int;
    }
}

// One compiled part of an index. `field` is the position in a row's values, and `ci` is set only
// for text kinds, as ParseKeys sees to.
struct KeyPart {
    int field = 0;
    TEmFieldType type = TEmFieldType::String;
    KeyKind kind = KeyKind::Text;
    bool desc = false;
    bool ci = false;
};

template <typename T>
int ThreeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// NaN is given a fixed place, equal to itself and before the numbers. With plain `<` it would seem
// equal to each number, and a sort needs an order without such contradictions.
int CmpDouble(double a, double b) {
    const bool na = std::isnan(a);
    const bool nb = std::isnan(b);
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    return ThreeWay(a, b);
}

int Sign(int c) {
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Integers, dates, date-times, amounts and booleans order as one 64-bit number.
qint64 IntKey(const QVariant& v, TEmFieldType type) {
    // Where the variant already holds the expected type it is read in place; otherwise it is
    // converted first. Dates become Julian days, date-times milliseconds since the epoch, amounts
    // their raw count.
    switch (type) {
    case TEmFieldType::Integer:
        if (v.typeId() == QMetaType::LongLong)
            return *static_cast<const qlonglong*>(v.constData());
        return v.toLongLong();
    case TEmFieldType::Date:
        if (v.typeId() == QMetaType::QDate)
            return static_cast<const QDate*>(v.constData())->toJulianDay();
        return v.toDate().toJulianDay();
    case TEmFieldType::DateTime:
        if (v.typeId() == QMetaType::QDateTime)
            return static_cast<const QDateTime*>(v.constData())->toMSecsSinceEpoch();
        return v.toDateTime().toMSecsSinceEpoch();
    case TEmFieldType::Amount:
        if (v.userType() == AmountTypeId())
            return static_cast<const Amount*>(v.constData())->Raw();
        return 0;
    case TEmFieldType::Boolean:
        return v.toBool() ? 1 : 0;
    default:
        return 0;
    }
}

// Returns a view into the variant's own string when it has one, else into `tmp`. Both must
// therefore outlive the returned view, which is why callers declare the temporaries beside it.
QStringView TextOf(const QVariant& v, QString& tmp) {
    if (v.typeId() == QMetaType::QString)
        return *static_cast<const QString*>(v.constData());
    tmp = v.toString();
    return tmp;
}

// Compares two values of one key part in ascending order. `desc` is not applied here: callers turn
// the sign, which then places NULLs last in a descending part.
int CompareKeyValue(const QVariant& a, const QVariant& b, const KeyPart& p) {
    const bool na = !a.isValid();
    const bool nb = !b.isValid();
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    switch (p.kind) {
    case KeyKind::Int:
        return ThreeWay(IntKey(a, p.type), IntKey(b, p.type));
    case KeyKind::Float:
        return CmpDouble(a.toDouble(), b.toDouble());
    case KeyKind::Text: {
        QString ta, tb;
        const QStringView sa = TextOf(a, ta);
        const QStringView sb = TextOf(b, tb);
        return Sign(sa.compare(sb, p.ci ? Qt::CaseInsensitive : Qt::CaseSensitive));
    }
    case KeyKind::Bytes:
        return ThreeWay(a.toByteArray(), b.toByteArray());
    }
    return 0;
}

// A key value compared with the first characters of a text only ('partial key' searches): the
// rows whose text starts with the given one form one run in the index order.
int ComparePrefix(const QVariant& rowValue, const QVariant& prefix, const KeyPart& p) {
    QString ta, tb;
    const QStringView a = TextOf(rowValue, ta);
    const QStringView b = TextOf(prefix, tb);
    // The row's text is cut to the length of the prefix: "ROSSI" against "RO" compares "RO" and
    // gives 0. A shorter row text stays whole, so "R" comes before the prefix "RO".
    return Sign(a.left(std::min(a.size(), b.size())).compare(b, p.ci ? Qt::CaseInsensitive : Qt::CaseSensitive));
}

// Sorting a whole view. Each row gets a compact entry of order-preserving 64-bit words (numbers,
// dates and booleans exactly; texts and blobs by their first characters), so that most comparisons
// touch one contiguous entry per row; words that tie without holding the whole key of both rows
// fall back to the full key kept in per-column arrays.
struct SortColumn {
    // Each column fills `null` and the one array that fits its kind, all indexed by the row's
    // number in the input. Only text columns use `owned`, and only for values that are not already
    // strings.
    KeyKind kind = KeyKind::Int;
    bool desc = false;
    bool ci = false;
    int firstWord = 0;  // position of its words in the entry; -1 when none fit
    int words = 0;
    std::vector<unsigned char> null;
    std::vector<qint64> ints;
    std::vector<double> floats;
    std::vector<QString> owned;  // texts not held as QString (sized once: views point into it)
    std::vector<QStringView> texts;
    std::vector<QByteArray> bytes;

    // Compares the full keys of two rows, ascending whatever `desc` says; SortEntries turns the
    // result. The null flags are read first because the value arrays hold only defaults for NULL
    // rows.
    int Compare(quint32 a, quint32 b) const {
        const bool na = null[a];
        const bool nb = null[b];
        if (na || nb)
            return na == nb ? 0 : (na ? -1 : 1);
        switch (kind) {
        case KeyKind::Int:
            return ThreeWay(ints[a], ints[b]);
        case KeyKind::Float:
            return CmpDouble(floats[a], floats[b]);
        case KeyKind::Text:
            return Sign(texts[a].compare(texts[b], ci ? Qt::CaseInsensitive : Qt::CaseSensitive));
        case KeyKind::Bytes:
            return ThreeWay(bytes[a], bytes[b]);
        }
        return 0;
    }

    // Whether the words of row i hold its whole key, so that equal words mean equal keys.
    bool Held(size_t i) const {
        switch (kind) {
        case KeyKind::Int:
            return null[i] || ints[i] != std::numeric_limits<qint64>::min();  // that one shares NULL's word
        case KeyKind::Float:
            // A double fits its word. NULL has word 0, NaN word 1, and the lowest number, minus
            // infinity, lies far above both, so equal words mean equal keys.
            return true;
        case KeyKind::Text: {
            if (null[i])
                return false;  // NULL and the empty text share their words
            const QStringView t = texts[i];
            // A word holds four UTF-16 units, so the usual four words hold 16. A longer text is
            // only partly in its words and needs the full comparison on a tie.
            if (t.size() > qsizetype(words) * 4)
                return false;
            // A zero unit looks like the padding after a short text, so "AB" and "AB" followed by
            // a zero would have the same words.
            for (QChar c : t)
                if (c.unicode() == 0 || (ci && c.isSurrogate()))
                    return false;
            return true;
        }
        case KeyKind::Bytes:
            // The same two cases as for texts: a NULL blob and an empty one share the word 0, and
            // a zero byte looks like padding.
            return !null[i] && bytes[i].size() <= words * 8 && !bytes[i].contains('\0');
        }
        return false;
    }

    // The order-preserving words of row i: a < b implies words(a) <= words(b), word by word.
    void FillWords(size_t i, quint64* out) const {
        // Words start at zero, which is both the value of a NULL, sorting it before the rest, and
        // the padding after a short text or blob.
        for (int j = 0; j < words; ++j)
            out[j] = 0;
        if (!null[i]) {
            switch (kind) {
            case KeyKind::Int:
                // Flipping the sign bit makes signed order match unsigned order: -1 becomes
                // 0x7FFF... and 0 becomes 0x8000..., while the minimum becomes 0.
                out[0] = quint64(ints[i]) ^ (quint64(1) << 63);
                break;
            case KeyKind::Float: {
                const double v = floats[i];
                if (std::isnan(v)) {
                    out[0] = 1;  // NaN sorts after NULL and before every number
                } else {
                    quint64 u;
                    const double z = v == 0.0 ? 0.0 : v;  // -0 equals +0
                    std::memcpy(&u, &z, sizeof u);
                    // The bits of non-negative doubles already grow with the value, so they only
                    // get the top bit set. Negative ones grow with the magnitude and are inverted:
                    // 1.0 goes from 0x3FF0... to 0xBFF0..., and -1.0 from 0xBFF0... to 0x400F...,
                    // which is lower.
                    out[0] = (u >> 63) ? ~u : (u | (quint64(1) << 63));
                }
                break;
            }
            case KeyKind::Text: {
                // Four UTF-16 units per word. Case-insensitive keys fold each unit the way Qt's
                // case-insensitive comparison does; a surrogate ends the folded part (the rest of
                // the key is then compared in full on a tie).
                const QStringView t = texts[i];
                const qsizetype units = std::min(t.size(), qsizetype(words) * 4);
                for (qsizetype at = 0; at < units; ++at) {
                    char16_t u = t[at].unicode();
                    bool last = false;
                    if (ci) {
                        if (QChar::isSurrogate(u))
                            last = true;
                        else
                            u = QChar::toCaseFolded(u);
                    }
                    // The first unit goes into the top 16 bits, so comparing words as numbers
                    // compares units in text order: "AB" becomes 0x0041004200000000.
                    out[at / 4] |= quint64(u) << (16 * (3 - at % 4));
                    if (last)
                        break;
                }
                break;
            }
            case KeyKind::Bytes: {
                const QByteArray& b = bytes[i];
                // The first byte takes the top place. The step through quint8 keeps bytes from
                // 0x80 up from being sign-extended over the bytes already placed.
                for (int k = 0; k < 8 && k < b.size(); ++k)
                    out[0] |= quint64(quint8(b[k])) << (8 * (7 - k));
                break;
            }
            }
        }
        // Inverting the words reverses their order, so the comparison of entries reads ascending
        // words for both directions. A NULL becomes all ones and goes last.
        if (desc)
            for (int j = 0; j < words; ++j)
                out[j] = ~out[j];
    }
};

// The number of words is a template parameter so that they lie inside the entry, with no pointer
// to follow while sorting. `row` is the index in the input list, used both to break ties and to
// find the record afterwards.
template <int W>
struct SortEntry {
    quint64 w[W];
    quint32 row;
    quint32 partial;  // bit k: column k's words do not hold the whole key of this row
};

// Builds one entry per row from the filled columns, sorts the entries and puts the record pointers
// in the resulting order. `W` must be at least the number of words given out to the columns.
template <int W>
void SortEntries(std::vector<TEmRecord*>& rows, const std::vector<SortColumn>& cols) {
    const size_t n = rows.size();
    std::vector<SortEntry<W>> entries(n);
    for (size_t i = 0; i < n; ++i) {
        SortEntry<W>& e = entries[i];
        e.row = quint32(i);
        e.partial = 0;
        for (int k = 0; k < W; ++k)
            e.w[k] = 0;
        // The mask has 32 bits, one for each of the first 32 parts. A part that got no words is
        // marked partial for every row, which sends its comparison to the full key.
        for (size_t k = 0; k < cols.size() && k < 32; ++k) {
            const SortColumn& c = cols[k];
            if (c.words > 0)
                c.FillWords(i, e.w + c.firstWord);
            if (c.words == 0 || !c.Held(i))
                e.partial |= quint32(1) << k;
        }
        if (cols.size() > 32)
            e.partial |= quint32(1) << 31;  // parts past the 32nd are always compared in full
    }
    // The rows come in physical order, so the row number breaks ties: equal keys keep that order.
    std::sort(entries.begin(), entries.end(), [&cols](const SortEntry<W>& a, const SortEntry<W>& b) {
        if ((a.partial | b.partial) == 0) {  // the usual case: the words decide
            for (int j = 0; j < W; ++j)
                if (a.w[j] != b.w[j])
                    return a.w[j] < b.w[j];
            return a.row < b.row;
        }
        // At least one row has a key not wholly in its words. Parts are then taken one at a time:
        // different words decide, with the direction already built in; equal words with the
        // partial bit set ask for the full comparison, whose sign is turned here.
        for (size_t k = 0; k < cols.size(); ++k) {
            const SortColumn& c = cols[k];
            for (int j = 0; j < c.words; ++j) {
                const quint64 x = a.w[c.firstWord + j];
                const quint64 y = b.w[c.firstWord + j];
                if (x != y)
                    return x < y;
            }
            // The test on `k` comes first because shifting a 32-bit value by 32 or more is
            // undefined.
            if (k >= 32 || ((a.partial | b.partial) >> k) & 1) {
                const int r = c.Compare(a.row, b.row);
                if (r != 0)
                    return c.desc ? r > 0 : r < 0;
            }
        }
        return a.row < b.row;
    });
    // The records are collected in a second list, since writing into `rows` while reading it by
    // old index would overwrite pointers still needed.
    std::vector<TEmRecord*> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = rows[entries[i].row];
    rows.swap(out);
}

// Orders rows by the index keys and leaves equal keys in the order they came in. Callers pass the
// rows in physical order, and LowerBound later relies on that when it breaks ties by `seq`.
// Without keys the rows stay as they are.
void SortByKeys(std::vector<TEmRecord*>& rows, const std::vector<KeyPart>& keys) {
    const size_t n = rows.size();
    if (n < 2 || keys.empty())
        return;
    if (n <= 16) {
        // A handful of rows (one month's): an insertion sort on the key order itself costs less
        // than building the sort columns. Ties keep the rows' physical order, as below.
        auto before = [&keys](const TEmRecord* a, const TEmRecord* b) {
            for (const KeyPart& p : keys) {
                const int c = CompareKeyValue(a->values[p.field], b->values[p.field], p);
                if (c != 0)
                    return (p.desc ? -c : c) < 0;
            }
            return false;
        };
        // Moves larger rows one place up until the new one fits. Because `before` is strict, a row
        // stops behind its equals.
        for (size_t i = 1; i < n; ++i) {
            TEmRecord* row = rows[i];
            size_t j = i;
            for (; j > 0 && before(row, rows[j - 1]); --j)
                rows[j] = rows[j - 1];
            rows[j] = row;
        }
        return;
    }
    // The words are shared among the parts in index order, so the leading parts, which decide
    // first, are served first.
    constexpr int kMaxWords = 8;
    int usedWords = 0;
    std::vector<SortColumn> cols(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        const KeyPart& p = keys[k];
        SortColumn& c = cols[k];
        c.kind = p.kind;
        c.desc = p.desc;
        c.ci = p.ci;
        // All rows start as not NULL; the pass over the rows sets the flag where a value is
        // missing.
        c.null.assign(n, 0);
        int wanted = 1;
        switch (p.kind) {
        case KeyKind::Int:
            c.ints.resize(n);
            break;
        case KeyKind::Float:
            c.floats.resize(n);
            break;
        case KeyKind::Text:
            c.texts.resize(n);
            wanted = 4;  // 16 characters: most names and codes whole
            break;
        case KeyKind::Bytes:
            c.bytes.resize(n);
            break;
        }
        // A part takes what it wants or what is left. An integer and two texts get 1, 4 and 3
        // words; after two texts have taken 4 each, a third part gets 0 words and firstWord -1.
        c.words = std::min(wanted, kMaxWords - usedWords);
        c.firstWord = c.words > 0 ? usedWords : -1;
        usedWords += c.words;
    }
    // One pass over the rows for all parts: reading a row's values is the costly memory access,
    // so the rows a few steps ahead are fetched while this one is read.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < n; ++i) {
        // Fetched in two stages, because a row's values are found through its record: the record
        // is asked for 16 rows ahead, so that it can be read 8 rows ahead to ask for the values.
        if (i + 2 * kAhead < n)
            __builtin_prefetch(rows[i + 2 * kAhead]);
        if (i + kAhead < n) {
            const QVariant* ahead = std::as_const(rows[i + kAhead]->values).constData();
            for (const KeyPart& p : keys)
                __builtin_prefetch(ahead + p.field);
        }
        const QVariant* values = std::as_const(rows[i]->values).constData();  // never detach the row
        for (size_t k = 0; k < keys.size(); ++k) {
            const KeyPart& p = keys[k];
            SortColumn& c = cols[k];
            const QVariant& v = values[p.field];
            if (!v.isValid()) {
                c.null[i] = 1;
                continue;
            }
            switch (p.kind) {
            case KeyKind::Int:
                c.ints[i] = IntKey(v, p.type);
                break;
            case KeyKind::Float:
                c.floats[i] = v.toDouble();
                break;
            case KeyKind::Text:
                if (v.typeId() == QMetaType::QString) {
                    c.texts[i] = *static_cast<const QString*>(v.constData());
                } else {
                    // Sized to all rows at the first need and not grown afterwards, because a
                    // reallocation would leave the views in `texts` pointing at moved strings.
                    if (c.owned.empty())
                        c.owned.resize(n);
                    c.owned[i] = v.toString();
                    c.texts[i] = c.owned[i];
                }
                break;
            case KeyKind::Bytes:
                c.bytes[i] = v.toByteArray();
                break;
            }
        }
    }
    // Picks the instance that matches the words in use. There is at least one key and its part
    // gets at least one word, so the count runs from 1 to 8 and the default branch stands for 8.
    switch (usedWords) {
    case 1: SortEntries<1>(rows, cols); break;
    case 2: SortEntries<2>(rows, cols); break;
    case 3: SortEntries<3>(rows, cols); break;
    case 4: SortEntries<4>(rows, cols); break;
    case 5: SortEntries<5>(rows, cols); break;
    case 6: SortEntries<6>(rows, cols); break;
    case 7: SortEntries<7>(rows, cols); break;
    default: SortEntries<kMaxWords>(rows, cols); break;
    }
}

// The type of a value read without a call into Qt (QVariant::typeId is not inline): views test
// it for every row.
inline const QtPrivate::QMetaTypeInterface* TypeOf(const QVariant& v) {
    return v.data_ptr().typeInterface();
}

// A row's value against a key filter's value (NULL equals only NULL). Integer fields hold a
// qint64: the common case is compared without the generic conversion.
bool KeyEquals(const QVariant& value, const QVariant& wanted, TEmFieldType type) {
    // Type interfaces are compared as pointers. The one of qlonglong is looked up once, and a
    // match on both sides allows reading the integers in place.
    static const QtPrivate::QMetaTypeInterface* const kInteger = QMetaType::fromType<qlonglong>().iface();
    const auto* a = TypeOf(value);
    const auto* b = TypeOf(wanted);
    if (a == kInteger && b == kInteger)
        return *static_cast<const qlonglong*>(value.constData()) == *static_cast<const qlonglong*>(wanted.constData());
    // An invalid QVariant has no type interface, so a null pointer here means NULL; the result is
    // true only if both sides are NULL.
    if (a == nullptr || b == nullptr)
        return a == b;
    return CompareValues(value, wanted, type) == 0;
}

// --- Display and text forms -----------------------------------------------------------------------

QString DecimalComma(QString s) {
    s.replace(u'.', u',');
    return s;
}

// Fifteen significant digits hide the noise of binary fractions: the sum of 0.1 and 0.2 prints as
// "0,3".
QString FloatText(double v) {
    return DecimalComma(QString::number(v, 'g', 15));
}

QString DateTimeText(const QDateTime& dt) {
    return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

const QLocale& ItalianLocale() {
    static const QLocale locale(QLocale::Italian, QLocale::Italy);
    return locale;
}

// Rounds to whole units with halves away from zero. Working on the magnitude keeps both signs
// alike: 2.5 is 25000, plus 5000 makes 30000 and gives 3, and -2.5 gives -3.
qint64 RoundAmountToUnits(const Amount& a) {
    const qint64 raw = a.Raw();
    const qint64 half = Amount::Scale / 2;
    return raw >= 0 ? (raw + half) / Amount::Scale : -((-raw + half) / Amount::Scale);
}

}  // namespace

// --- Impl -----------------------------------------------------------------------------------------

struct TEmClientDataSet::Impl final : TEmStoreListener {
    // Filter and index settings of one cursor; they outlive Close and are compiled at each open.
    struct Settings {
        QString filterText;
        TEmFilterOptions filterOptions;
        bool filtered = false;
        Predicate predicate;
        QString keyFields;        // SetFilterKey: the fields and the values they must equal
        QVariantList keyValues;
        QString indexFieldNames;
        // When both are set, CompileSpec prefers this named index to `indexFieldNames`; setting
        // one through the public methods clears the other.
        QString indexName;
        QVector<TEmIndexDef> indexes;
    };
    // The compiled form of the settings that decides the view.
    struct ViewSpec {
        std::vector<KeyPart> keys;
        std::shared_ptr<const TEmFilterExpr> expr;
        Predicate predicate;
        struct KeyValue {
            int field;
            TEmFieldType type;
            QVariant value;  // in field representation
        };
        std::vector<KeyValue> key;
        bool filtered = false;
        // `filtered` switches the key values, the expression and the predicate together. They stay
        // compiled while it is off, so switching it on needs no new text from the caller.
        bool HasFilter() const { return filtered && (expr || predicate || !key.empty()); }
    };
    // What a plain Open uses: nothing, the remembered packet, or the store of another cursor.
    // DoOpen switches on it.
    enum class Source { None, Packet, Clone };

    explicit Impl(TEmClientDataSet* owner) : q(owner) {}

    TEmClientDataSet* q;
    TEmFieldDefs defs;  // for CreateDataSet, and the last structure seen while closed
    std::shared_ptr<TEmDataStore> store;
    // Points into `store` to save a step on each access. The two are set together in AttachStore
    // and cleared together in DetachQuietly, and `st` is non-null exactly while a store is
    // attached.
    TEmDataStore::Impl* st = nullptr;
    std::vector<std::unique_ptr<TEmField>> fieldObjects;  // kept across Close so pointers stay valid
    int fieldCount = 0;
    // Given to each store MakeStore creates; a store that is already open has its own flag.
    bool logChangesForNew = true;

    Source source = Source::None;
    TEmPacket sourcePacket;
    // Weak, so that a closed clone does not keep the rows alive. DoOpen must lock it and can find
    // the store gone.
    std::weak_ptr<TEmDataStore> cloneSource;
    // True while Open runs DoOpen. Reopen then leaves out the closing and the events, because Open
    // fires them itself.
    bool inOpen = false;

    bool active = false;
    TEmDataSetState state = TEmDataSetState::Inactive;
    bool readOnly = false;

    // Pointers to records owned by the store, in index order and then by `seq`. Searches are
    // binary, so a row whose key changes must be moved at once.
    std::vector<TEmRecord*> view;
    // Index into `view`, -1 when the view is empty. During an insert it stays on the row that was
    // current before.
    int pos = -1;
    // Set when a move tried to go past the last row, by Last, or on an empty view; merely standing
    // on the last row does not set it. `bof` mirrors this for the first row.
    bool eof = true;
    bool bof = true;

    // Working copy of one row, with one value per field, filled only in the Edit and Insert
    // states. The store does not see it before Post.
    QVector<QVariant> buffer;
    quint64 editId = 0;          // Edit: the row being edited
    quint64 insertBeforeId = 0;  // Insert: the row the new one goes before (0 = at the end)
    bool modified = false;

    Settings cfg;
    ViewSpec spec;
    const QVector<QVariant>* probe = nullptr;  // the candidate row while a predicate runs

    // Counts nested DisableControls calls. Above zero, signals are only noted in the three flags
    // below.
    int disableCount = 0;
    bool suppressedView = false;
    bool suppressedCurrent = false;
    bool suppressedState = false;
    // No real position is -2, so the first EmitCurrent goes out even for an empty view at -1.
    int lastEmittedPos = -2;
    const TEmRecord* lastEmittedRecord = nullptr;

    // Points field reads at a candidate row for as long as a predicate runs. The previous probe is
    // restored in the destructor, so nested calls and exceptions leave it right.
    struct ProbeGuard {
        Impl* d;
        const QVector<QVariant>* saved;
        ProbeGuard(Impl* impl, const QVector<QVariant>* values) : d(impl), saved(impl->probe) {
            d->probe = values;
        }
        ~ProbeGuard() { d->probe = saved; }
    };

    // --- Basics -----------------------------------------------------------------------------------
    void CheckActive() const {
        if (!active)
            throw EEmError(QStringLiteral("Operazione non possibile: il data set non è aperto"));
    }
    void CheckCanModify() const {
        if (readOnly)
            throw EEmError(QStringLiteral("Il data set è in sola lettura"));
    }
    bool Editing() const { return state == TEmDataSetState::Edit || state == TEmDataSetState::Insert; }

    // Gives the row in the store, not the edit buffer; null when the view is empty.
    TEmRecord* CurrentRecord() const {
        return pos >= 0 && pos < int(view.size()) ? view[size_t(pos)] : nullptr;
    }

    // Decides where a field reads from: the candidate row while a predicate runs, then the buffer
    // while editing, then the stored row. An index out of range or a missing row gives the shared
    // NULL. The result is a reference, so it must not be kept across a move, an edit or a post.
    const QVariant& Cur(int field) const {
        if (probe)
            return field >= 0 && field < probe->size() ? (*probe)[field] : kNullValue;
        if (field < 0 || field >= fieldCount)
            return kNullValue;
        if (Editing())
            return field < buffer.size() ? buffer[field] : kNullValue;
        const TEmRecord* r = CurrentRecord();
        return r ? r->values[field] : kNullValue;
    }

    // Reads the definition from the open store, or from the kept copy when closed. An index that
    // no longer exists gives a blank definition, so field objects kept from a wider structure can
    // still be asked.
    const TEmFieldDef& DefAt(int i) const {
        static const TEmFieldDef kNoDef;
        if (st)
            return i >= 0 && i < st->fields.size() ? std::as_const(st->fields)[i] : kNoDef;
        return i >= 0 && i < defs.size() ? defs[i] : kNoDef;
    }
    // Returns null where DefAt returns the blank definition, so that setters cannot write into
    // that shared object.
    TEmFieldDef* MutableDefAt(int i) {
        if (st)
            return i >= 0 && i < st->fields.size() ? &st->fields[i] : nullptr;
        return i >= 0 && i < defs.size() ? &defs[i] : nullptr;
    }

    void Fire(const Event& e) {
        if (e)
            e(*q);
    }

    // Only adds objects, never removes them. After a reopen with fewer fields the extra objects
    // stay, and `fieldCount` keeps them from being handed out.
    void EnsureFieldObjects(int n) {
        while (int(fieldObjects.size()) < n)
            fieldObjects.push_back(std::make_unique<TEmField>(q, int(fieldObjects.size())));
        fieldCount = n;
    }

    // --- Signals ----------------------------------------------------------------------------------
    void EmitReset() {
        // While controls are disabled, the row signals collapse into one flag, and EnableControls
        // answers it with a single rowsReset.
        if (disableCount > 0) {
            suppressedView = true;
            return;
        }
        Q_EMIT q->rowsReset();
    }
    void EmitInserted(int row) {
        if (disableCount > 0) {
            suppressedView = true;
            return;
        }
        Q_EMIT q->rowInserted(row);
    }
    void EmitRemoved(int row) {
        if (disableCount > 0) {
            suppressedView = true;
            return;
        }
        Q_EMIT q->rowRemoved(row);
    }
    void EmitChanged(int row) {
        if (disableCount > 0) {
            suppressedView = true;
            return;
        }
        Q_EMIT q->rowChanged(row);
    }
    void EmitMoved(int from, int to) {
        if (disableCount > 0) {
            suppressedView = true;
            return;
        }
        Q_EMIT q->rowMoved(from, to);
    }
    // Both position and record are compared: another row can take the same position, and the same
    // row can move. A call without either change is dropped, so listener methods may call this
    // freely.
    void EmitCurrent() {
        const TEmRecord* r = CurrentRecord();
        if (pos == lastEmittedPos && r == lastEmittedRecord)
            return;
        // The last emitted values are left as they are, since nobody was told of the move.
        if (disableCount > 0) {
            suppressedCurrent = true;
            return;
        }
        lastEmittedPos = pos;
        lastEmittedRecord = r;
        Q_EMIT q->currentChanged(pos);
    }
    void EmitState() {
        if (disableCount > 0) {
            suppressedState = true;
            return;
        }
        Q_EMIT q->stateChanged(state);
    }
    void EmitField(int field) {
        if (disableCount > 0) {
            suppressedView = true;
            return;
        }
        Q_EMIT q->fieldChanged(field);
    }

    // --- Views ------------------------------------------------------------------------------------
    bool Passes(const ViewSpec& s, const QVector<QVariant>& values) {
        // The tests run from cheap to costly: key values, then the compiled expression, then the
        // caller's predicate, which is reached only by rows that pass the others.
        if (!s.HasFilter())
            return true;
        for (const ViewSpec::KeyValue& k : s.key)
            if (!KeyEquals(values[k.field], k.value, k.type))
                return false;
        if (s.expr && !s.expr->Matches(values))
            return false;
        if (s.predicate) {
            // With the guard in place the predicate can use the data set's fields as if the cursor
            // stood on the candidate row, without moving it.
            ProbeGuard guard(this, &values);
            return s.predicate(*q);
        }
        return true;
    }
    // A view filtered by integer key values alone (none NULL).
    static bool IntegerKeyOnly(const ViewSpec& s) {
        // BuildView reads these key values as integers through their data pointer, so each must
        // really hold one. A NULL key value has another type and sends the view down the general
        // path.
        if (s.key.empty() || s.expr || s.predicate)
            return false;
        for (const ViewSpec::KeyValue& k : s.key)
            if (k.type != TEmFieldType::Integer || TypeOf(k.value) != QMetaType::fromType<qlonglong>().iface())
                return false;
        return true;
    }
    // While the store reports a change the view must follow it: a predicate that throws there
    // counts as "no match" instead of leaving the view half patched.
    bool PassesSafe(const QVector<QVariant>& values) {
        try {
            return Passes(spec, values);
        } catch (...) {
            return false;
        }
    }

    // Lists the live rows that pass `vs` and sorts them by its keys. Integer keys alone are
    // answered from the store's index, or by a tight loop when that cannot be had; other filters
    // test each row with Passes. With `safe` a predicate that throws counts as no match, otherwise
    // the exception reaches the caller before anything has changed.
    std::vector<TEmRecord*> BuildView(TEmDataStore::Impl& s, const ViewSpec& vs, bool safe) {
        std::vector<TEmRecord*> out;
        const bool filtering = vs.HasFilter();
        if (filtering && IntegerKeyOnly(vs)) {
            // Moving a view from key to key (month after month): the store keeps the rows of
            // each key, in physical order, as rows come, go and change.
            TEmDataStore::Impl::KeyFields fields;
            TEmDataStore::Impl::IntegerKey key;
            // The arrays in the key have a fixed size, so a longer list of fields is not copied
            // and the loop further down does the work.
            if (vs.key.size() <= size_t(TEmDataStore::Impl::kMaxKeyFields)) {
                for (size_t i = 0; i < vs.key.size(); ++i) {
                    fields.fields[i] = vs.key[i].field;
                    key.values[i] = *static_cast<const qlonglong*>(vs.key[i].value.constData());
                }
                fields.count = int(vs.key.size());
            }
            if (const std::vector<TEmStoredRecord*>* rows = fields.count == 0 ? nullptr : s.RowsWithKey(fields, key)) {
                // The list is copied because the store keeps its own in physical order, and
                // sorting must not disturb that.
                out.assign(rows->begin(), rows->end());
                SortByKeys(out, vs.keys);
                return out;
            }
            // Too many fields or lists of them for an index: the integers are tested in place.
            out.reserve(size_t(s.liveCount));
            for (TEmStoredRecord* r : s.order) {
                if (r->status == TEmUpdateStatus::Deleted)
                    continue;
                const QVariant* values = std::as_const(r->values).constData();
                bool match = true;
                for (const ViewSpec::KeyValue& k : vs.key) {
                    const QVariant& v = values[k.field];
                    // The types are compared before the data is read. A NULL in the row has no
                    // type and stops here, so the pointers are followed only for two integers.
                    if (TypeOf(v) != TypeOf(k.value) ||
                        *static_cast<const qlonglong*>(v.constData()) != *static_cast<const qlonglong*>(k.value.constData())) {
                        match = false;
                        break;
                    }
                }
                if (match)
                    out.push_back(r);
            }
            SortByKeys(out, vs.keys);
            return out;
        }
        out.reserve(size_t(s.liveCount));
        for (TEmStoredRecord* r : s.order) {
            if (r->status == TEmUpdateStatus::Deleted)
                continue;
            if (filtering) {
                bool ok = false;
                // Used by StoreReset, where the view has to be replaced whatever the predicate
                // does.
                if (safe) {
                    try {
                        ok = Passes(vs, r->values);
                    } catch (...) {
                        ok = false;
                    }
                } else {
                    ok = Passes(vs, r->values);
                }
                if (!ok)
                    continue;
            }
            out.push_back(r);
        }
        SortByKeys(out, vs.keys);
        return out;
    }

    // The one order of the view: key parts with their direction, then `seq`. With no index keys
    // the rows order by `seq` alone. BuildView and LowerBound have to agree on it.
    int CompareRows(const QVector<QVariant>& a, qint64 aSeq, const QVector<QVariant>& b, qint64 bSeq) const {
        for (const KeyPart& p : spec.keys) {
            int c = CompareKeyValue(a[p.field], b[p.field], p);
            if (c != 0)
                return p.desc ? -c : c;
        }
        return ThreeWay(aSeq, bSeq);
    }

    // First view position whose row does not order before (values, seq); `self` counts as equal
    // (its values in the store may already be the new ones while its view place is the old one).
    int LowerBound(const QVector<QVariant>& values, qint64 seq, const TEmRecord* self) const {
        int lo = 0;
        int hi = int(view.size());
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            const TEmRecord* e = view[size_t(mid)];
            const int c = e == self ? 0 : CompareRows(e->values, e->seq, values, seq);
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    // Tries the cursor's own row first, as it is the likeliest one, then searches by the row's
    // present values. The row at the place found must be the very same record, so one hidden by
    // the filter gives -1. After a rebuild `pos` must be reset before calling this.
    int FindInView(const TEmRecord* r) const {
        if (!r)
            return -1;
        if (pos >= 0 && pos < int(view.size()) && view[size_t(pos)] == r)
            return pos;
        const int lb = LowerBound(r->values, r->seq, nullptr);
        return lb < int(view.size()) && view[size_t(lb)] == r ? lb : -1;
    }
    // Finds a row whose values have already changed but whose place in the view has not. The
    // search uses the old values, and passing `r` makes LowerBound treat the row itself as equal
    // instead of reading its new ones.
    int FindInViewOld(const TEmRecord* r, const QVector<QVariant>& oldValues) const {
        if (pos >= 0 && pos < int(view.size()) && view[size_t(pos)] == r)
            return pos;
        const int lb = LowerBound(oldValues, r->seq, r);
        return lb < int(view.size()) && view[size_t(lb)] == r ? lb : -1;
    }
    // Compares only with the two neighbours. If the row still lies strictly between them it need
    // not move, which spares a removal and an insertion for changes that leave the key alone.
    bool InPlace(int i, const TEmRecord* r) const {
        if (i > 0) {
            const TEmRecord* p = view[size_t(i - 1)];
            if (CompareRows(p->values, p->seq, r->values, r->seq) >= 0)
                return false;
        }
        if (i + 1 < int(view.size())) {
            const TEmRecord* n = view[size_t(i + 1)];
            if (CompareRows(r->values, r->seq, n->values, n->seq) >= 0)
                return false;
        }
        return true;
    }

    // Puts the cursor on the nearest existing row, so callers may pass a position just past the
    // end. Standing on a row this way clears both end flags.
    void SetCurrent(int p) {
        if (view.empty()) {
            pos = -1;
            eof = bof = true;
            return;
        }
        pos = std::clamp(p, 0, int(view.size()) - 1);
        eof = bof = false;
    }
    // Sets `bof` even when rows exist, and `eof` only for an empty view, so that a loop that runs
    // until Eof starts properly.
    void SetFirst() {
        pos = view.empty() ? -1 : 0;
        bof = true;
        eof = view.empty();
    }
    // The row at `p` left the view: a cursor on it stands on the row that took its place.
    void AdjustAfterRemoval(int p) {
        if (view.empty()) {
            pos = -1;
            eof = bof = true;
        } else if (pos > p) {
            // The cursor keeps its record: standing on row 4 when row 2 leaves, it becomes row 3.
            // If its own row left, SetCurrent below takes the next one, or the last when there is
            // none after it.
            --pos;
        } else if (pos == p) {
            SetCurrent(p);
        }
    }

    // --- Store listener ---------------------------------------------------------------------------
    // The view and the position are brought up to date before any signal goes out, so that a slot
    // reading the data set sees the new state.
    void StoreRecordAdded(TEmRecord* r, const void* origin) override {
        // The cursor that caused a change passes itself as `origin`; it follows the row, while
        // other cursors keep their own.
        const bool mine = origin == this;
        // Looked up before the filter is tested, because a row that was just posted but does not
        // pass still tells where the cursor should go.
        const int p = LowerBound(r->values, r->seq, nullptr);
        if (!PassesSafe(r->values)) {
            if (mine && !view.empty()) {
                SetCurrent(p);  // the row that stands where the new one would have been
                EmitCurrent();
            }
            return;
        }
        view.insert(view.begin() + p, r);
        // The posting cursor, or one on an empty view, goes to the new row. For the others a row
        // inserted at or before the cursor pushes their record one place down.
        if (mine || pos < 0)
            SetCurrent(p);
        else if (p <= pos)
            ++pos;
        EmitInserted(p);
        EmitCurrent();
    }

    // Follows a changed row through three cases: it enters a view that did not show it, it leaves
    // one whose filter it no longer passes, or it stays and may have to move. The old values are
    // needed to find where it stood.
    void StoreRecordChanged(TEmRecord* r, const QVector<QVariant>& oldValues, const void* origin) override {
        const bool mine = origin == this;
        const int oldPos = FindInViewOld(r, oldValues);
        const bool match = PassesSafe(r->values);
        if (oldPos < 0) {
            if (match)
                StoreRecordAdded(r, origin);
            return;
        }
        if (!match) {
            view.erase(view.begin() + oldPos);
            AdjustAfterRemoval(oldPos);
            EmitRemoved(oldPos);
            EmitCurrent();
            return;
        }
        int newPos = oldPos;
        // Without keys the order depends on `seq` alone, so a change of values cannot move the
        // row.
        if (!spec.keys.empty() && !InPlace(oldPos, r)) {
            view.erase(view.begin() + oldPos);
            newPos = LowerBound(r->values, r->seq, nullptr);
            view.insert(view.begin() + newPos, r);
            // Keeps the cursor on its record while another row jumps over it: with the cursor on
            // 2, a row going from 1 to 3 leaves it on 1, and a row going from 3 to 1 pushes it to
            // 3.
            if (pos == oldPos)
                pos = newPos;
            else if (oldPos < pos && newPos >= pos)
                --pos;
            else if (oldPos > pos && newPos <= pos)
                ++pos;
        }
        if (mine)
            SetCurrent(newPos);
        // The move is announced before the change, so the row number in rowChanged is the one
        // after the move.
        if (newPos != oldPos)
            EmitMoved(oldPos, newPos);
        EmitChanged(newPos);
        EmitCurrent();
    }

    void StoreRecordRemoved(TEmRecord* r, const void* origin) override {
        // Done while the row is still in the view, because DropEdit announces the current row as
        // changed.
        if (state == TEmDataSetState::Edit && editId == r->id)
            DropEdit();  // the row being edited was deleted through another cursor
        const int p = FindInView(r);
        if (p < 0)
            return;
        view.erase(view.begin() + p);
        AdjustAfterRemoval(p);
        EmitRemoved(p);
        EmitCurrent();
    }

    void StoreReset() override {
        // The id is remembered because the rebuilt view may no longer hold this record; it is
        // looked up again among the live rows below.
        const TEmRecord* cur = CurrentRecord();  // may be destroyed-but-alive: see TEmStoreListener
        const quint64 curId = cur ? cur->id : 0;
        const int oldPos = pos;
        if (state == TEmDataSetState::Edit && !st->FindLive(editId))
            DropEdit();
        view = BuildView(*st, spec, true);
        // Cleared before FindInView, which would otherwise test the old position against the new
        // view. If the row is gone, the cursor stays at about the same place instead of jumping to
        // the top.
        pos = -1;
        TEmStoredRecord* r = curId ? st->FindLive(curId) : nullptr;
        const int p = r ? FindInView(r) : -1;
        if (p >= 0)
            SetCurrent(p);
        else
            SetCurrent(std::max(oldPos, 0));
        EmitReset();
        EmitCurrent();
    }

    // --- Settings ---------------------------------------------------------------------------------
    static std::vector<KeyPart> ParseKeys(const TEmFieldDefs& fields, const QString& names,
                                          const QString& descNames, const QString& ciNames) {
        auto indexOf = [&fields](const QString& name) {
            for (int i = 0; i < fields.size(); ++i)
                if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
                    return i;
            return -1;
        };
        // The descending and case-insensitive lists are turned into field positions. Each name
        // must exist, but one that is not among the key fields has no effect.
        QSet<int> desc, ci;
        for (const QString& n : SplitNames(descNames)) {
            const int i = indexOf(n);
            if (i < 0)
                throw FieldNotFound(n);
            desc.insert(i);
        }
        for (const QString& n : SplitNames(ciNames)) {
            const int i = indexOf(n);
            if (i < 0)
                throw FieldNotFound(n);
            ci.insert(i);
        }
        std::vector<KeyPart> out;
        for (const QString& n : SplitNames(names)) {
            const int i = indexOf(n);
            if (i < 0)
                throw FieldNotFound(n);
            KeyPart p;
            p.field = i;
            p.type = fields[i].type;
            p.kind = KindOf(p.type);
            p.desc = desc.contains(i);
            // Ignoring case has a meaning only for text keys, so the flag is dropped for other
            // kinds.
            p.ci = ci.contains(i) && p.kind == KeyKind::Text;
            out.push_back(p);
        }
        return out;
    }

    // The pointer leads into `s.indexes` and is good only until that list changes; null means no
    // index has the name.
    static const TEmIndexDef* FindIndex(const Settings& s, const QString& name) {
        for (const TEmIndexDef& x : s.indexes)
            if (x.name.compare(name, Qt::CaseInsensitive) == 0)
                return &x;
        return nullptr;
    }

    // Turns settings into a ViewSpec against a given structure and throws on an unknown index,
    // field or unusable value. Nothing is written to the data set, so callers compile first and
    // commit afterwards.
    static ViewSpec CompileSpec(const TEmFieldDefs& fields, const Settings& s) {
        ViewSpec vs;
        if (!s.indexName.isEmpty()) {
            const TEmIndexDef* x = FindIndex(s, s.indexName);
            if (!x)
                throw EEmError(QStringLiteral("Indice '%1' non trovato").arg(s.indexName));
            vs.keys = ParseKeys(fields, x->fields, x->descFields, x->caseInsFields);
        } else if (!s.indexFieldNames.trimmed().isEmpty()) {
            vs.keys = ParseKeys(fields, s.indexFieldNames, QString(), QString());
        }
        // Compiled even while filtering is off, so a mistake in the expression shows when it is
        // set on an open data set and not when the filter is switched on.
        if (!s.filterText.trimmed().isEmpty())
            vs.expr = TEmFilterExpr::Compile(s.filterText, fields, s.filterOptions.caseInsensitive);
        vs.predicate = s.predicate;
        if (!s.keyFields.trimmed().isEmpty()) {
            const QStringList names = SplitNames(s.keyFields);
            if (names.size() != s.keyValues.size())
                throw EEmError(QStringLiteral("Filtro su %1 campi con %2 valori").arg(names.size()).arg(s.keyValues.size()));
            for (int j = 0; j < names.size(); ++j) {
                int index = -1;
                for (int i = 0; i < fields.size(); ++i)
                    if (fields[i].name.size() == names[j].size() &&
                        fields[i].name.compare(names[j], Qt::CaseInsensitive) == 0)
                        index = i;
                if (index < 0)
                    throw FieldNotFound(names[j]);
                QVariant value;
                // The wanted value is brought to the field's own type once, so the test of each
                // row compares like with like.
                if (!CoerceValue(s.keyValues[j], fields[index].type, &value))
                    throw InvalidValue(fields[index], ValueText(s.keyValues[j]));
                vs.key.push_back({index, fields[index].type, value});
            }
        }
        vs.filtered = s.filtered;
        return vs;
    }

    // What happens to the cursor with new settings: go to the first row, stay on the same record
    // if it is still shown, or leave the view alone because it does not depend on the change.
    enum class Reposition { First, KeepCurrent, None };

    // Commits new settings: compiled first (errors leave everything as it was), then the view is
    // rebuilt when it depends on them.
    void ApplySettings(Settings next, Reposition how) {
        // With no structure to compile against, the settings are only stored; their errors appear
        // at the next open.
        if (!active) {
            cfg = std::move(next);
            return;
        }
        ViewSpec vs = CompileSpec(st->fields, next);  // errors leave everything as it was
        CommitSettings(std::move(next), std::move(vs), how);
    }

    // Commits settings compiled into `vs` (active data sets only).
    void CommitSettings(Settings next, ViewSpec vs, Reposition how) {
        // The view is not rebuilt and a row being edited is left in peace, since nothing visible
        // changes.
        if (how == Reposition::None) {
            cfg = std::move(next);
            spec = std::move(vs);
            return;
        }
        // A pending edit is posted or cancelled while the old view and settings still hold.
        // Posting can throw, and then nothing has been replaced.
        q->CheckBrowseMode();
        if (how == Reposition::First)
            Fire(q->BeforeScroll);
        // Built into a separate list before anything is assigned: a predicate that throws leaves
        // settings, view and cursor as they were.
        std::vector<TEmRecord*> nv = BuildView(*st, vs, false);
        TEmRecord* cur = CurrentRecord();
        cfg = std::move(next);
        spec = std::move(vs);
        view.swap(nv);
        // The old position means nothing in the new view, and FindInView would try it first.
        pos = -1;
        const int p = how == Reposition::KeepCurrent ? FindInView(cur) : -1;
        if (p >= 0)
            SetCurrent(p);
        else
            SetFirst();
        EmitReset();
        EmitCurrent();
        if (how == Reposition::First)
            Fire(q->AfterScroll);
    }

    // --- Open and close ---------------------------------------------------------------------------
    static void CheckDefinitions(const TEmFieldDefs& fields) {
        if (fields.isEmpty())
            throw EEmError(QStringLiteral("Nessuna definizione di campo"));
        QSet<QString> seen;
        for (const TEmFieldDef& f : fields) {
            // Names are compared trimmed and without case, so "Cod" and " cod " count as the same
            // field.
            const QString key = f.name.trimmed().toLower();
            if (key.isEmpty())
                throw EEmError(QStringLiteral("Campo senza nome nelle definizioni"));
            if (seen.contains(key))
                throw EEmError(QStringLiteral("Campo '%1' definito più volte").arg(f.name));
            seen.insert(key);
        }
    }

    // Whether every name is free of surrounding blanks and not empty: duplicates are then the
    // names the store's name table finds twice (structures reach hundreds of fields, and this
    // runs at every open).
    static bool PlainNames(const TEmFieldDefs& fields) {
        for (const TEmFieldDef& f : fields)
            if (f.name.isEmpty() || f.name.front().isSpace() || f.name.back().isSpace())
                return false;
        return true;
    }

    // Builds a store from a packet after checking its structure and rows. Plain names let the
    // store's own name table find duplicates; other lists go through CheckDefinitions. The store
    // is returned unattached, so a bad packet throws before the open data set is touched.
    std::shared_ptr<TEmDataStore> MakeStore(const TEmPacket& packet) const {
        std::shared_ptr<TEmDataStore> s;
        if (!packet.fields.isEmpty() && PlainNames(packet.fields)) {
            s = std::make_shared<TEmDataStore>(packet.fields);
            s->d->RefreshNameIndex();
            if (s->d->firstDuplicate >= 0)
                throw EEmError(QStringLiteral("Campo '%1' definito più volte").arg(packet.fields[s->d->firstDuplicate].name));
        } else {
            CheckDefinitions(packet.fields);
        }
        const int n = packet.fields.size();
        // Each row must have one value per field, because the views and searches index a row's
        // values by field without testing the length.
        for (int i = 0; i < packet.rows.size(); ++i) {
            if (packet.rows[i].size() != n)
                throw EEmError(QStringLiteral("Riga %1 con %2 valori invece di %3")
                                   .arg(i + 1)
                                   .arg(packet.rows[i].size())
                                   .arg(n));
        }
        if (!s)
            s = std::make_shared<TEmDataStore>(packet.fields);
        s->d->logChanges = logChangesForNew;
        s->d->LoadRows(packet.rows);
        return s;
    }

    // Makes `ns` the current store and builds the first view. If the filter throws, the data set
    // ends up closed rather than half open.
    void AttachStore(std::shared_ptr<TEmDataStore> ns, ViewSpec vs) {
        if (st)
            DetachQuietly();
        store = std::move(ns);
        st = store->d.get();
        EnsureFieldObjects(st->fields.size());
        active = true;
        state = TEmDataSetState::Browse;
        spec = std::move(vs);
        try {
            view = BuildView(*st, spec, false);
        } catch (...) {
            DetachQuietly();
            throw;
        }
        // Registered as listener only after the view exists, so that reported changes find
        // something to patch.
        st->Attach(this);
        defs = st->fields;
        SetFirst();
        EmitState();
        EmitReset();
        EmitCurrent();
    }

    // Opens on `ns` with the settings `next` (validated first: an error changes nothing). Outside
    // Open() this is a complete reopen with its events.
    void Reopen(std::shared_ptr<TEmDataStore> ns, const Settings& next) {
        // Compiled against the new structure before the old data set is closed, so a filter or
        // index that does not fit leaves the old one open.
        ViewSpec vs = CompileSpec(ns->Fields(), next);
        if (!inOpen) {
            if (active)
                q->Close();
            Fire(q->BeforeOpen);
        }
        AttachStore(std::move(ns), std::move(vs));
        cfg = next;
        if (!inOpen)
            Fire(q->AfterOpen);
    }

    void DetachQuietly() {
        if (st) {
            // The structure is copied before `store` is released, since `st` points into it. The
            // copy serves FieldDefs and the field objects while closed.
            st->Detach(this);
            defs = st->fields;
        }
        store.reset();
        st = nullptr;
        view.clear();
        pos = -1;
        eof = bof = true;
        active = false;
        state = TEmDataSetState::Inactive;
        buffer.clear();
        editId = insertBeforeId = 0;
        modified = false;
        fieldCount = 0;
    }

    // Announces the closed state after it is complete, so slots that read the data set find it
    // empty and inactive.
    void Detach() {
        DetachQuietly();
        EmitState();
        EmitReset();
        EmitCurrent();
    }

    // --- Editing ----------------------------------------------------------------------------------
    void DropEdit() {
        // Noted first, because the state is about to change and the current row has to be redrawn
        // only after an Edit. An insert had no row of its own in the view.
        const bool wasEdit = state == TEmDataSetState::Edit;
        buffer.clear();
        editId = insertBeforeId = 0;
        modified = false;
        if (Editing()) {
            state = TEmDataSetState::Browse;
            EmitState();
        }
        if (wasEdit && pos >= 0)
            EmitChanged(pos);  // views showed the buffer for this row
    }

    void CheckWritable(const TEmField& f) const {
        CheckActive();
        // Refused while a predicate runs, as fields then read the candidate row, and in the Browse
        // state, where there is no buffer to write to.
        if (probe || !Editing())
            throw EEmError(QStringLiteral("Il data set non è in modifica o inserimento"));
        if (f.Def().readOnly)
            throw EEmError(QStringLiteral("Il campo '%1' è in sola lettura").arg(f.Def().Label()));
    }

    // Applies to String fields with a positive size; memos and a size of 0 have no limit. Length
    // is counted in UTF-16 units, as QString does.
    static void CheckSize(const TEmFieldDef& def, const QVariant& v) {
        if (def.type == TEmFieldType::String && def.size > 0 && v.isValid() && v.toString().size() > def.size)
            throw EEmError(QStringLiteral("Il campo '%1' ammette al massimo %2 caratteri")
                               .arg(def.Label())
                               .arg(def.size));
    }

    // Converts to the field's type and checks the length before touching the buffer, so a refused
    // value leaves the old one. OnChange runs last, when the new value can already be read, and
    // may itself set other fields.
    void SetBufferValue(TEmField& f, const QVariant& value) {
        const TEmFieldDef& def = f.Def();
        QVariant out;
        if (!CoerceValue(value, def.type, &out))
            throw InvalidValue(def, ValueText(value));
        CheckSize(def, out);
        buffer[f.Index()] = std::move(out);
        modified = true;
        EmitField(f.Index());
        if (f.OnChange)
            f.OnChange(f);
    }

    // Lengths are tested again here because the values Edit copied from the row did not pass
    // through SetBufferValue. The first field that fails ends the check and is the one named.
    void ValidateBuffer() const {
        for (int i = 0; i < fieldCount; ++i) {
            const TEmFieldDef& def = DefAt(i);
            if (def.required && !buffer[i].isValid())
                throw EEmError(QStringLiteral("Il campo '%1' è obbligatorio").arg(def.Label()));
            CheckSize(def, buffer[i]);
        }
    }

    // Starts a new row in the buffer with all fields NULL; the view and the store do not change
    // until Post. OnNewRecord can fill in defaults, and if it throws the insert is dropped.
    void BeginInsertAppend(bool append) {
        CheckActive();
        q->CheckBrowseMode();
        CheckCanModify();
        Fire(q->BeforeInsert);
        Fire(q->BeforeScroll);
        // Insert remembers the current row by id rather than by pointer, for Post to look up
        // again. Append, or an empty view, leaves 0, which means at the end.
        const TEmRecord* cur = append ? nullptr : CurrentRecord();
        insertBeforeId = cur ? cur->id : 0;
        editId = 0;
        buffer = QVector<QVariant>(fieldCount);
        state = TEmDataSetState::Insert;
        modified = false;
        EmitState();
        try {
            Fire(q->OnNewRecord);
        } catch (...) {
            DropEdit();
            throw;
        }
        // Defaults set by OnNewRecord do not count as a change, so CheckBrowseMode cancels a new
        // row the user has not touched instead of posting it.
        modified = false;
        Fire(q->AfterInsert);
        Fire(q->AfterScroll);
    }

    // --- Search -----------------------------------------------------------------------------------
    // Searches name a few fields: kept on the stack (a Locate runs for every row of a loop).
    struct SearchKey {
        QVarLengthArray<int, 4> fields;
        QVarLengthArray<QVariant, 4> values;  // in field representation (texts as texts)
    };

    SearchKey PrepareSearch(const QString& fieldNames, const QVariant& values) const {
        SearchKey k;
        st->RefreshNameIndex();
        // The list searched for last is asked again nearly always: it needs no hashing.
        const bool again = !st->lastSearch.fields.isNull() && st->lastSearch.fields == fieldNames;
        // `known` is read only when `again` is false. A list not seen before is split and looked
        // up once, then kept under its exact text, so "A;B" and "A; B" are separate entries.
        const auto known = again ? st->searchFields.constEnd() : st->searchFields.constFind(fieldNames);
        if (again) {
            k.fields.append(st->lastSearch.indexes.data(), qsizetype(st->lastSearch.indexes.size()));
        } else if (known != st->searchFields.constEnd()) {
            k.fields.append(known.value().data(), qsizetype(known.value().size()));
            st->lastSearch = {fieldNames, known.value()};
        } else {
            const QStringList names = SplitNames(fieldNames);
            if (names.isEmpty())
                throw EEmError(QStringLiteral("Nessun campo indicato per la ricerca"));
            for (const QString& n : names) {
                const int i = st->FieldIndex(n);
                if (i < 0)
                    throw FieldNotFound(n);
                k.fields.push_back(i);
            }
            // A bound on the lists kept: callers that build lists on the fly cannot grow it.
            if (st->searchFields.size() >= 64)
                st->searchFields.clear();
            const std::vector<int> indexes(k.fields.begin(), k.fields.end());
            st->searchFields.insert(fieldNames, indexes);
            st->lastSearch = {fieldNames, indexes};
        }
        QVariantList single;
        // A list gives one value per field. Anything else is taken as the single value of a
        // one-field search.
        const bool isList = values.data_ptr().typeInterface() == QMetaType::fromType<QVariantList>().iface();
        if (!isList)
            single << values;
        const QVariantList& list = isList ? *static_cast<const QVariantList*>(values.constData()) : single;
        if (list.size() != int(k.fields.size()))
            throw EEmError(QStringLiteral("Ricerca su %1 campi con %2 valori").arg(k.fields.size()).arg(list.size()));
        for (int j = 0; j < list.size(); ++j) {
            const TEmFieldDef& def = std::as_const(st->fields)[k.fields[j]];
            QVariant out;
            if (!CoerceValue(list[j], def.type, &out))
                throw InvalidValue(def, ValueText(list[j]));
            k.values.append(std::move(out));
        }
        return k;
    }

    // A NULL in the search matches only a NULL field. Texts honour the case and prefix options;
    // other types must be equal even when partialKey is set.
    bool RowMatches(const TEmRecord* r, const SearchKey& k, const TEmLocateOptions& o) const {
        for (qsizetype j = 0; j < k.fields.size(); ++j) {
            const int f = k.fields[j];
            const QVariant& fv = r->values[f];
            const QVariant& v = k.values[j];
            if (!v.isValid()) {
                if (fv.isValid())
                    return false;
                continue;
            }
            if (!fv.isValid())
                return false;
            const TEmFieldType type = std::as_const(st->fields)[f].type;
            if (IsTextType(type)) {
                QString ta, tb;
                const QStringView a = TextOf(fv, ta);
                const QStringView b = TextOf(v, tb);
                const Qt::CaseSensitivity cs = o.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
                if (o.partialKey ? !a.startsWith(b, cs) : a.compare(b, cs) != 0)
                    return false;
            } else if (CompareValues(fv, v, type) != 0) {
                return false;
            }
        }
        return true;
    }

    // View position of the first row matching the key, or -1. With an index whose leading fields
    // are searched fields, the candidates form one run found by binary search.
    int FindRow(const SearchKey& k, const TEmLocateOptions& o) const {
        // Collects the leading index parts that are also searched. Collection stops at the first
        // index part not searched, because rows are ordered by later parts only within equal
        // earlier ones: an index on A;B;C searched on A and C can use A alone.
        QVarLengthArray<std::pair<KeyPart, int>, 4> lead;  // index part, position of its value in k
        for (const KeyPart& p : spec.keys) {
            const auto it = std::find(k.fields.begin(), k.fields.end(), p.field);
            if (it == k.fields.end())
                break;
            const bool text = p.kind == KeyKind::Text;
            if (text && o.caseInsensitive && !p.ci)
                break;  // texts equal but for case are not adjacent in this order
            lead.append({p, int(it - k.fields.begin())});
            if (text && o.partialKey)
                break;  // after a prefix the following parts are not ordered within the run
        }
        if (lead.empty()) {
            // No part of the index helps, so the rows are tried in view order.
            for (size_t i = 0; i < view.size(); ++i)
                if (RowMatches(view[i], k, o))
                    return int(i);
            return -1;
        }
        // Places a row before, in or after the run of candidates, with descending parts turned
        // round. The result must follow the order of the view, or the binary search would go the
        // wrong way.
        auto runCompare = [&](const TEmRecord* r) {
            for (const auto& [p, j] : lead) {
                const QVariant& fv = r->values[p.field];
                const QVariant& v = k.values[j];
                int c;
                if (o.partialKey && p.kind == KeyKind::Text && fv.isValid() && v.isValid())
                    c = ComparePrefix(fv, v, p);
                else
                    c = CompareKeyValue(fv, v, p);
                if (c != 0)
                    return p.desc ? -c : c;
            }
            return 0;
        };
        // Finds the first row that is not before the run.
        int lo = 0;
        int hi = int(view.size());
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (runCompare(view[size_t(mid)]) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        // The run satisfies only the leading parts, so each of its rows is still tested on all
        // fields, exact case included. Leaving at the first row outside the run is what spares the
        // rest of the view.
        for (int i = lo; i < int(view.size()) && runCompare(view[size_t(i)]) == 0; ++i)
            if (RowMatches(view[size_t(i)], k, o))
                return i;
        return -1;
    }
};

// --- TEmField -------------------------------------------------------------------------------------

const TEmFieldDef& TEmField::Def() const {
    // Looked up by index at each call and not kept, so one field object stays usable over a close
    // and a reopen with another structure.
    return m_dataSet->d->DefAt(m_index);
}
const QString& TEmField::FieldName() const {
    return Def().name;
}
TEmFieldType TEmField::DataType() const {
    return Def().type;
}
int TEmField::Size() const {
    return Def().size;
}
bool TEmField::Required() const {
    return Def().required;
}
// Like the other setters of this kind, writes into the open store's definition, which cursors
// sharing that store also read, or into the kept one while closed. An index without a definition
// is ignored.
void TEmField::SetRequired(bool value) {
    if (TEmFieldDef* d = m_dataSet->d->MutableDefAt(m_index))
        d->required = value;
}
int TEmField::ProviderFlags() const {
    return Def().providerFlags;
}
void TEmField::SetProviderFlags(int flags) {
    if (TEmFieldDef* d = m_dataSet->d->MutableDefAt(m_index))
        d->providerFlags = flags;
}
bool TEmField::ReadOnly() const {
    return Def().readOnly;
}
void TEmField::SetReadOnly(bool value) {
    if (TEmFieldDef* d = m_dataSet->d->MutableDefAt(m_index))
        d->readOnly = value;
}
QString TEmField::DisplayLabel() const {
    return Def().Label();
}
void TEmField::SetDisplayLabel(const QString& label) {
    if (TEmFieldDef* d = m_dataSet->d->MutableDefAt(m_index))
        d->displayLabel = label;
}
int TEmField::Tag() const {
    return Def().tag;
}
void TEmField::SetTag(int tag) {
    if (TEmFieldDef* d = m_dataSet->d->MutableDefAt(m_index))
        d->tag = tag;
}
bool TEmField::Visible() const {
    return Def().visible;
}
void TEmField::SetVisible(bool visible) {
    if (TEmFieldDef* d = m_dataSet->d->MutableDefAt(m_index))
        d->visible = visible;
}
// A width set explicitly wins. Otherwise the type decides: 10 fits "dd/MM/yyyy", 19 fits it with
// the time, and a text takes its size, or 20 when it has none.
int TEmField::DisplayWidth() const {
    const TEmFieldDef& d = Def();
    if (d.displayWidth > 0)
        return d.displayWidth;
    switch (d.type) {
    case TEmFieldType::String:
        return d.size > 0 ? d.size : 20;
    case TEmFieldType::Integer:
        return 10;
    case TEmFieldType::Date:
        return 10;
    case TEmFieldType::DateTime:
        return 19;
    case TEmFieldType::Amount:
    case TEmFieldType::Float:
        return 15;
    case TEmFieldType::Boolean:
        return 5;
    case TEmFieldType::Memo:
    case TEmFieldType::Blob:
        return 30;
    }
    return 10;
}
void TEmField::SetDisplayWidth(int width) {
    if (TEmFieldDef* d = m_dataSet->d->MutableDefAt(m_index))
        d->displayWidth = width;
}

bool TEmField::IsNull() const {
    return !m_dataSet->d->Cur(m_index).isValid();
}

QVariant TEmField::Value() const {
    return m_dataSet->d->Cur(m_index);
}

// Spares the copy Value makes. The reference leads into the buffer or the row, so it must be used
// before either changes.
const QVariant& TEmField::ValueRef() const {
    return m_dataSet->d->Cur(m_index);
}

// The plain text form, with the comma as decimal separator and no grouping: 1234.5 gives "1234,5".
// A NULL gives a null string, which lets callers tell it from an empty text.
QString TEmField::AsString() const {
    const QVariant& v = m_dataSet->d->Cur(m_index);
    if (!v.isValid())
        return QString();
    switch (DataType()) {
    case TEmFieldType::Integer:
        return QString::number(v.toLongLong());
    case TEmFieldType::String:
    case TEmFieldType::Memo:
        if (v.typeId() == QMetaType::QString)
            return *static_cast<const QString*>(v.constData());
        return v.toString();
    case TEmFieldType::Date:
        return EmDate::FormatItalian(v.toDate());
    case TEmFieldType::DateTime:
        return DateTimeText(v.toDateTime());
    case TEmFieldType::Amount:
        return DecimalComma(v.value<Amount>().ToString());
    case TEmFieldType::Float:
        return FloatText(v.toDouble());
    case TEmFieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TEmFieldType::Blob:
        return QString::fromUtf8(v.toByteArray());
    }
    return v.toString();
}

// NULL reads as 0. Amounts and floats round halves away from zero, so 2.5 gives 3, and dates give
// their serial day number. Texts and booleans go through CoerceValue, which decides whether they
// can be read as an integer.
qint64 TEmField::AsInteger() const {
    const QVariant& v = m_dataSet->d->Cur(m_index);
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::LongLong)  // an integer field: the common case, read as it is
        return *static_cast<const qlonglong*>(v.constData());
    switch (DataType()) {
    case TEmFieldType::Amount:
        return RoundAmountToUnits(v.value<Amount>());
    case TEmFieldType::Float: {
        const double x = v.toDouble();
        // Refused before rounding, so the error names the field and its value; RoundToInteger
        // would throw without either.
        if (!std::isfinite(x) || std::fabs(x) > 9.0e18)
            throw InvalidValue(Def(), AsString());
        return RoundToInteger(static_cast<long double>(x), Rounding::HalfUp);
    }
    case TEmFieldType::Date:
        return EmDate::ToSerial(v.toDate());
    case TEmFieldType::DateTime:
        return EmDate::ToSerial(v.toDateTime().date());
    default:
        break;
    }
    QVariant out;
    if (!CoerceValue(v, TEmFieldType::Integer, &out))
        throw InvalidValue(Def(), AsString());
    return out.toLongLong();
}

double TEmField::AsFloat() const {
    const QVariant& v = m_dataSet->d->Cur(m_index);
    if (!v.isValid())
        return 0.0;
    if (v.typeId() == QMetaType::Double)
        return *static_cast<const double*>(v.constData());
    switch (DataType()) {
    case TEmFieldType::Date:
        return double(EmDate::ToSerial(v.toDate()));
    case TEmFieldType::DateTime: {
        const QDateTime dt = v.toDateTime();
        // The whole part is the serial day and the fraction the share of 24 hours: 31/12/1899 at
        // 06:00 gives 1.25.
        return double(EmDate::ToSerial(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    }
    default:
        break;
    }
    QVariant out;
    if (!CoerceValue(v, TEmFieldType::Float, &out))
        throw InvalidValue(Def(), AsString());
    return out.toDouble();
}

// NULL reads as zero, so sums over rows need no test; IsNull tells the two apart.
Amount TEmField::AsAmount() const {
    const QVariant& v = m_dataSet->d->Cur(m_index);
    if (!v.isValid())
        return Amount();
    if (v.userType() == AmountTypeId())
        return *static_cast<const Amount*>(v.constData());
    QVariant out;
    if (!CoerceValue(v, TEmFieldType::Amount, &out))
        throw InvalidValue(Def(), AsString());
    return out.value<Amount>();
}

// NULL reads as the zero date rather than an invalid one. Numbers are taken as serial days, and
// floor keeps the time of day out: 1.75 gives 31/12/1899, and -0.25 gives the day before the zero
// date.
QDate TEmField::AsDate() const {
    const QVariant& v = m_dataSet->d->Cur(m_index);
    if (!v.isValid())
        return EmDate::ZeroDate();
    switch (DataType()) {
    case TEmFieldType::Date:
        return v.toDate();
    case TEmFieldType::DateTime:
        return v.toDateTime().date();
    case TEmFieldType::Integer:
        return EmDate::FromSerial(v.toLongLong());
    case TEmFieldType::Float:
        return EmDate::FromSerial(qint64(std::floor(v.toDouble())));
    default:
        break;
    }
    QVariant out;
    if (!CoerceValue(v, TEmFieldType::Date, &out))
        throw InvalidValue(Def(), AsString());
    return out.toDate();
}

QDateTime TEmField::AsDateTime() const {
    const QVariant& v = m_dataSet->d->Cur(m_index);
    if (!v.isValid())
        return QDateTime(EmDate::ZeroDate(), QTime(0, 0));
    switch (DataType()) {
    case TEmFieldType::DateTime:
        return v.toDateTime();
    case TEmFieldType::Date:
        return QDateTime(v.toDate(), QTime(0, 0));
    case TEmFieldType::Integer:
    case TEmFieldType::Float: {
        const double x = v.toDouble();
        // Floor leaves a fraction from 0 up, also for days before the zero date: -0.25 is day -1
        // plus 0.75, that is 18:00. If rounding reaches a full 86400000 ms, addMSecs carries it
        // into the next day.
        const double day = std::floor(x);
        const int ms = int(std::llround((x - day) * 86400000.0));
        return QDateTime(EmDate::FromSerial(qint64(day)), QTime(0, 0)).addMSecs(ms);
    }
    default:
        break;
    }
    QVariant out;
    if (!CoerceValue(v, TEmFieldType::DateTime, &out))
        throw InvalidValue(Def(), AsString());
    return out.toDateTime();
}

bool TEmField::AsBoolean() const {
    const QVariant& v = m_dataSet->d->Cur(m_index);
    if (!v.isValid())
        return false;
    QVariant out;
    if (!CoerceValue(v, TEmFieldType::Boolean, &out))
        throw InvalidValue(Def(), AsString());
    return out.toBool();
}

// Fields other than blobs give the UTF-8 bytes of AsString, so an amount comes out with its comma.
QByteArray TEmField::AsBytes() const {
    const QVariant& v = m_dataSet->d->Cur(m_index);
    if (!v.isValid())
        return QByteArray();
    if (DataType() == TEmFieldType::Blob)
        return v.toByteArray();
    return AsString().toUtf8();
}

// The form shown to users: amounts have grouping and two decimals, so 1234.5 reads "1.234,50", and
// booleans read "Sì" or "No". Types without a form of their own fall back to AsString.
QString TEmField::DisplayText() const {
    const QVariant& v = m_dataSet->d->Cur(m_index);
    if (!v.isValid())
        return QString();
    switch (DataType()) {
    case TEmFieldType::Amount:
        return v.value<Amount>().ToDisplay(2);
    case TEmFieldType::Float:
        return ItalianLocale().toString(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case TEmFieldType::Boolean:
        return v.toBool() ? QStringLiteral("Sì") : QStringLiteral("No");
    case TEmFieldType::Blob:
        return QStringLiteral("(BLOB)");
    default:
        return AsString();
    }
}

// The way in for the other setters: the state and the read-only flag are checked first, then
// SetBufferValue converts and stores.
void TEmField::SetValue(const QVariant& value) {
    TEmClientDataSet::Impl* d = m_dataSet->d.get();
    d->CheckWritable(*this);
    d->SetBufferValue(*this, value);
}

// Reads user text according to the field's type. Texts keep their blanks; other types are trimmed,
// and the forms that need special reading are tried before the rest is left to CoerceValue.
void TEmField::SetAsString(const QString& value) {
    TEmClientDataSet::Impl* d = m_dataSet->d.get();
    d->CheckWritable(*this);
    const TEmFieldType type = DataType();
    if (IsTextType(type)) {
        // A null QString is replaced by an empty one, so that setting a text does not pass for
        // clearing the field; Clear does that.
        d->SetBufferValue(*this, value.isNull() ? QStringLiteral("") : value);
        return;
    }
    const QString t = value.trimmed();
    if (t.isEmpty()) {  // an empty text clears any field that is not a text
        d->SetBufferValue(*this, QVariant());
        return;
    }
    if (type == TEmFieldType::DateTime) {
        // The form AsString gives ("dd/MM/yyyy HH:mm:ss") reads back.
        for (const char* format : {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm"}) {
            // Text that fits neither form is not an error yet: it goes on to the general
            // conversion at the end.
            const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(format));
            if (dt.isValid()) {
                d->SetBufferValue(*this, dt);
                return;
            }
        }
    }
    if (type == TEmFieldType::Boolean) {
        const QString l = t.toLower();
        if (l == u"sì" || l == u"si") {
            d->SetBufferValue(*this, true);
            return;
        }
        if (l == u"no") {
            d->SetBufferValue(*this, false);
            return;
        }
    }
    // The bytes come from the text as given, not from the trimmed copy.
    if (type == TEmFieldType::Blob) {
        d->SetBufferValue(*this, value.toUtf8());
        return;
    }
    d->SetBufferValue(*this, t);
}

// For date fields the number is a serial day, the reverse of AsInteger: 1 sets 31/12/1899.
void TEmField::SetAsInteger(qint64 value) {
    const TEmFieldType type = DataType();
    if (type == TEmFieldType::Date || type == TEmFieldType::DateTime) {
        SetAsDate(EmDate::FromSerial(value));
        return;
    }
    SetValue(QVariant::fromValue(value));
}

void TEmField::SetAsFloat(double value) {
    const TEmFieldType type = DataType();
    if (type == TEmFieldType::Date || type == TEmFieldType::DateTime) {
        if (!std::isfinite(value)) {
            SetValue(value);  // refused with the field's name
            return;
        }
        const double day = std::floor(value);
        const QDateTime dt = QDateTime(EmDate::FromSerial(qint64(day)), QTime(0, 0))
                                 .addMSecs(std::llround((value - day) * 86400000.0));
        if (type == TEmFieldType::Date)
            SetAsDate(dt.date());
        else
            SetAsDateTime(dt);
        return;
    }
    SetValue(value);
}

void TEmField::SetAsAmount(const Amount& value) {
    SetValue(QVariant::fromValue(value));
}

// An invalid date clears the field instead of being refused.
void TEmField::SetAsDate(const QDate& value) {
    SetValue(value.isValid() ? QVariant(value) : QVariant());
}

void TEmField::SetAsDateTime(const QDateTime& value) {
    SetValue(value.isValid() ? QVariant(value) : QVariant());
}

void TEmField::SetAsBoolean(bool value) {
    SetValue(value);
}

void TEmField::SetAsBytes(const QByteArray& value) {
    SetValue(value);
}

void TEmField::Clear() {
    SetValue(QVariant());
}

// --- TEmClientDataSet: structure and opening ------------------------------------------------------

TEmClientDataSet::TEmClientDataSet(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}

// The store can outlive this object through another cursor, so it must forget the listener before
// the Impl is destroyed.
TEmClientDataSet::~TEmClientDataSet() {
    if (d->st)
        d->st->Detach(d.get());
}

// Returns the open store's own definitions, so changes made here reach the other cursors on that
// store; while closed it returns the list CreateDataSet will use.
TEmFieldDefs& TEmClientDataSet::FieldDefs() {
    if (d->store)
        return d->store->MutableFields();
    return d->defs;
}

const TEmFieldDefs& TEmClientDataSet::FieldDefs() const {
    return d->st ? d->st->fields : d->defs;
}

void TEmClientDataSet::AddFieldDef(const QString& name, TEmFieldType type, int size, bool required) {
    if (d->active)
        throw EEmError(QStringLiteral("La struttura non può essere modificata con il data set aperto"));
    TEmFieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.required = required;
    d->defs.push_back(f);
}

// Opens on a packet with the collected definitions and no rows. The packet is remembered, so
// closing and opening again gives an empty data set with the same structure.
void TEmClientDataSet::CreateDataSet() {
    TEmPacket packet;
    packet.fields = d->defs;
    auto ns = d->MakeStore(packet);
    d->Reopen(ns, d->cfg);
    d->source = Impl::Source::Packet;
    d->sourcePacket = std::move(packet);
}

// Opens on the rows of `packet` with the present settings. The packet is kept as the source only
// after the open has succeeded, so a refused one does not replace the last good one.
void TEmClientDataSet::OpenOnPacket(TEmPacket packet) {
    auto ns = d->MakeStore(packet);
    const bool remember = !d->inOpen;  // inside DoOpen the caller can fetch the rows again
    d->Reopen(ns, d->cfg);
    if (remember) {
        d->source = Impl::Source::Packet;
        d->sourcePacket = std::move(packet);
    }
}

bool TEmClientDataSet::Active() const {
    return d->active;
}

// Wraps DoOpen with the events. An already open data set is left alone, without events.
void TEmClientDataSet::Open() {
    if (d->active)
        return;
    d->Fire(BeforeOpen);
    d->inOpen = true;
    try {
        DoOpen();
    } catch (...) {
        // Cleared on failure too, or the next Reopen would leave out its events.
        d->inOpen = false;
        throw;
    }
    d->inOpen = false;
    // DoOpen can return without having attached a store; that counts as a failed open, and
    // AfterOpen does not fire.
    if (!d->active)
        throw EEmError(QStringLiteral("Nessun dato da aprire"));
    d->Fire(AfterOpen);
}

// Reopens from the remembered source. A clone fails once the store it shared is gone, and a data
// set that never had data has no source at all.
void TEmClientDataSet::DoOpen() {
    switch (d->source) {
    case Impl::Source::Packet:
        OpenOnPacket(d->sourcePacket);
        return;
    case Impl::Source::Clone:
        if (auto s = d->cloneSource.lock()) {
            d->Reopen(s, d->cfg);
            return;
        }
        break;
    case Impl::Source::None:
        break;
    }
    throw EEmError(QStringLiteral("Nessun dato da aprire"));
}

void TEmClientDataSet::DoClose() {}

// DoClose runs while the rows can still be read. A row being edited is not posted: its buffer goes
// with the detach.
void TEmClientDataSet::Close() {
    if (!d->active)
        return;
    d->Fire(BeforeClose);
    DoClose();
    d->Detach();
    d->Fire(AfterClose);
}

void TEmClientDataSet::SetActive(bool active) {
    if (active)
        Open();
    else
        Close();
}

// --- Fields ---------------------------------------------------------------------------------------

int TEmClientDataSet::FieldCount() const {
    return d->active ? d->fieldCount : 0;
}

// Null when closed or out of range, so FindField can pass on the -1 of an unknown name. The object
// belongs to the data set and must not be deleted.
TEmField* TEmClientDataSet::Field(int index) const {
    if (!d->active || index < 0 || index >= d->fieldCount)
        return nullptr;
    return d->fieldObjects[size_t(index)].get();
}

TEmField* TEmClientDataSet::FindField(const QString& name) const {
    if (!d->active)
        return nullptr;
    return Field(d->st->FieldIndex(QStringView(name)));
}

TEmField* TEmClientDataSet::FieldByName(const QString& name) const {
    TEmField* f = FindField(name);
    if (!f)
        throw FieldNotFound(name);
    return f;
}

int TEmClientDataSet::FieldIndex(const QString& name) const {
    return d->active ? d->st->FieldIndex(QStringView(name)) : -1;
}

TEmField* TEmClientDataSet::FindField(QLatin1StringView name) const {
    if (!d->active)
        return nullptr;
    return Field(d->st->FieldIndex(name));
}

TEmField* TEmClientDataSet::FieldByName(QLatin1StringView name) const {
    TEmField* f = FindField(name);
    if (!f)
        throw FieldNotFound(name.toString());
    return f;
}

int TEmClientDataSet::FieldIndex(QLatin1StringView name) const {
    return d->active ? d->st->FieldIndex(name) : -1;
}

QStringList TEmClientDataSet::FieldNames() const {
    QStringList out;
    if (d->active)
        for (const TEmFieldDef& f : std::as_const(d->st->fields))
            out << f.name;
    return out;
}

// --- Cursor ---------------------------------------------------------------------------------------

void TEmClientDataSet::First() {
    // The moving methods share this order: a pending edit is settled first, then BeforeScroll, the
    // new position, the signal and AfterScroll. If posting throws, the cursor has not moved.
    d->CheckActive();
    CheckBrowseMode();
    d->Fire(BeforeScroll);
    d->SetFirst();
    d->EmitCurrent();
    d->Fire(AfterScroll);
}

void TEmClientDataSet::Last() {
    d->CheckActive();
    CheckBrowseMode();
    d->Fire(BeforeScroll);
    // On an empty view this gives -1, the value that means no row.
    d->pos = int(d->view.size()) - 1;
    d->eof = true;
    d->bof = d->view.empty();
    d->EmitCurrent();
    d->Fire(AfterScroll);
}

void TEmClientDataSet::Next() {
    MoveBy(1);
}

void TEmClientDataSet::Prior() {
    MoveBy(-1);
}

// Moves by up to `distance` rows and returns how far it went, with its sign. With 5 rows and the
// cursor on index 3, MoveBy(3) goes 1 row to index 4 and sets Eof, because less than the request
// was possible. So Next on the last row returns 0 and ends a loop, while arriving on the last row
// does not.
int TEmClientDataSet::MoveBy(int distance) {
    d->CheckActive();
    CheckBrowseMode();
    d->Fire(BeforeScroll);
    int moved = 0;
    const int n = int(d->view.size());
    if (n > 0 && distance > 0 && !d->eof) {
        moved = std::min(distance, n - 1 - d->pos);
        d->pos += moved;
        d->bof = false;
        d->eof = moved < distance;
    } else if (n > 0 && distance < 0 && !d->bof) {
        moved = -std::min(-distance, d->pos);
        d->pos += moved;
        d->eof = false;
        d->bof = moved > distance;
    }
    d->EmitCurrent();
    d->Fire(AfterScroll);
    return moved;
}

// A closed data set counts as at both ends, so a loop over it does nothing.
bool TEmClientDataSet::Eof() const {
    return !d->active || d->eof;
}

bool TEmClientDataSet::Bof() const {
    return !d->active || d->bof;
}

bool TEmClientDataSet::IsEmpty() const {
    return !d->active || d->view.empty();
}

int TEmClientDataSet::RecordCount() const {
    return d->active ? int(d->view.size()) : 0;
}

// Counted from 1; 0 stands for no row, which includes a new row not yet posted.
int TEmClientDataSet::RecNo() const {
    if (!d->active || d->state == TEmDataSetState::Insert || d->pos < 0)
        return 0;
    return d->pos + 1;
}

// Numbers out of range go to the nearest row, so 0 gives the first; an empty view is left without
// events.
void TEmClientDataSet::SetRecNo(int recNo) {
    d->CheckActive();
    CheckBrowseMode();
    if (d->view.empty())
        return;
    d->Fire(BeforeScroll);
    d->SetCurrent(recNo - 1);
    d->EmitCurrent();
    d->Fire(AfterScroll);
}

// The bookmark is the row's id, so it stays good when the view is sorted or filtered anew. 0 means
// no row.
TEmBookmark TEmClientDataSet::GetBookmark() const {
    if (!d->active || d->state == TEmDataSetState::Insert)
        return 0;
    const TEmRecord* r = d->CurrentRecord();
    return r ? r->id : 0;
}

// The row must be live in the store and also shown by this cursor's filter.
bool TEmClientDataSet::BookmarkValid(TEmBookmark bookmark) const {
    if (!d->active || bookmark == 0)
        return false;
    return d->FindInView(d->st->FindLive(bookmark)) >= 0;
}

void TEmClientDataSet::GotoBookmark(TEmBookmark bookmark) {
    d->CheckActive();
    CheckBrowseMode();
    // Looked up after CheckBrowseMode, because posting an edit can move rows in the view.
    const int p = bookmark ? d->FindInView(d->st->FindLive(bookmark)) : -1;
    if (p < 0)
        throw EEmError(QStringLiteral("Record non trovato"));
    d->Fire(BeforeScroll);
    d->SetCurrent(p);
    d->EmitCurrent();
    d->Fire(AfterScroll);
}

// Orders bookmarks by view position. No bookmark comes first, then rows not in the view, ordered
// among themselves by id, then the rows shown.
int TEmClientDataSet::CompareBookmarks(TEmBookmark a, TEmBookmark b) const {
    if (a == b)
        return 0;
    if (a == 0)
        return -1;
    if (b == 0)
        return 1;
    if (!d->active)
        return ThreeWay(a, b);
    const int pa = d->FindInView(d->st->FindLive(a));
    const int pb = d->FindInView(d->st->FindLive(b));
    if (pa < 0 || pb < 0)
        return pa == pb ? ThreeWay(a, b) : (pa < 0 ? -1 : 1);
    return ThreeWay(pa, pb);
}

// Moves to the first row in view order that matches. On a miss the cursor stays where it is and
// the result is false; wrong field names or unusable values throw.
bool TEmClientDataSet::Locate(const QString& fields, const QVariant& values, TEmLocateOptions options) {
    d->CheckActive();
    CheckBrowseMode();
    const Impl::SearchKey key = d->PrepareSearch(fields, values);
    d->Fire(BeforeScroll);
    const int p = d->FindRow(key, options);
    if (p < 0)
        return false;
    d->SetCurrent(p);
    d->EmitCurrent();
    d->Fire(AfterScroll);
    return true;
}

// Reads from the first matching row without moving the cursor or settling an edit, so it sees
// stored rows and not the buffer. One result field gives its value, several give a list in the
// order asked, and no match gives an invalid QVariant.
QVariant TEmClientDataSet::Lookup(const QString& keyFields, const QVariant& keyValues,
                                  const QString& resultFields) {
    d->CheckActive();
    const Impl::SearchKey key = d->PrepareSearch(keyFields, keyValues);
    std::vector<int> result;
    for (const QString& n : SplitNames(resultFields)) {
        const int i = d->st->FieldIndex(n);
        if (i < 0)
            throw FieldNotFound(n);
        result.push_back(i);
    }
    const int p = d->FindRow(key, TEmLocateOptions{});
    if (p < 0 || result.empty())
        return QVariant();
    const TEmRecord* r = d->view[size_t(p)];
    if (result.size() == 1)
        return r->values[result.front()];
    QVariantList out;
    for (int i : result)
        out << r->values[i];
    return out;
}

// Calls nest, so each needs its own EnableControls, also when the work between them throws.
void TEmClientDataSet::DisableControls() {
    ++d->disableCount;
}

void TEmClientDataSet::EnableControls() {
    // Only the call that brings the count to zero reports; a call without a matching
    // DisableControls is ignored.
    if (d->disableCount == 0 || --d->disableCount > 0)
        return;
    const bool view = d->suppressedView;
    const bool current = d->suppressedCurrent;
    const bool state = d->suppressedState;
    // Read and cleared before the signals go out, so a slot that disables controls again starts
    // with clean flags.
    d->suppressedView = d->suppressedCurrent = d->suppressedState = false;
    if (view)
        Q_EMIT rowsReset();
    if (view || current) {
        d->lastEmittedPos = -2;  // views were reset: tell them the current row again
        d->EmitCurrent();
    }
    if (state)
        Q_EMIT stateChanged(d->state);
}

bool TEmClientDataSet::ControlsDisabled() const {
    return d->disableCount > 0;
}

// --- Editing --------------------------------------------------------------------------------------

TEmDataSetState TEmClientDataSet::State() const {
    return d->state;
}

bool TEmClientDataSet::ReadOnly() const {
    return d->readOnly;
}

void TEmClientDataSet::SetReadOnly(bool readOnly) {
    d->readOnly = readOnly;
}

// Copies the current row into the buffer and remembers its id. When already editing or inserting
// it does nothing, so callers may call it before each write.
void TEmClientDataSet::Edit() {
    d->CheckActive();
    if (d->Editing())
        return;
    if (d->view.empty()) {  // as the classic data sets do: editing an empty data set inserts
        Insert();
        return;
    }
    d->CheckCanModify();
    d->Fire(BeforeEdit);
    // Read after BeforeEdit, whose handler may have moved the cursor or removed the row.
    const TEmRecord* r = d->CurrentRecord();
    if (!r)
        throw EEmError(QStringLiteral("Record non trovato"));
    d->buffer = r->values;
    d->editId = r->id;
    d->insertBeforeId = 0;
    d->state = TEmDataSetState::Edit;
    d->modified = false;
    d->EmitState();
    d->Fire(AfterEdit);
}

void TEmClientDataSet::Insert() {
    d->BeginInsertAppend(false);
}

void TEmClientDataSet::Append() {
    d->BeginInsertAppend(true);
}

// Hands the buffer to the store. BeforePost can still change values or throw, and validation comes
// right after it; up to that point a failure leaves the edit open with the buffer intact.
void TEmClientDataSet::Post() {
    d->CheckActive();
    if (!d->Editing())
        return;
    d->Fire(BeforePost);
    d->ValidateBuffer();
    // The edit is over before the store is called: its reports reach the listener methods and
    // slots, which must read stored rows through Cur and not a buffer that has been moved away.
    QVector<QVariant> values = std::move(d->buffer);
    d->buffer = QVector<QVariant>();
    const TEmDataSetState was = d->state;
    const quint64 editId = d->editId;
    const quint64 beforeId = d->insertBeforeId;
    d->editId = d->insertBeforeId = 0;
    d->modified = false;
    d->state = TEmDataSetState::Browse;
    if (was == TEmDataSetState::Edit) {
        // The row is found again by id, as it may have been deleted in the meantime. The state
        // signal goes out before the throw because the edit has already ended.
        TEmStoredRecord* r = d->st->FindLive(editId);
        if (!r) {
            d->EmitState();
            throw EEmError(QStringLiteral("Record non trovato"));
        }
        d->st->UpdateRecord(r, std::move(values), d.get());
    } else {
        // With id 0 no row is named, which is the case of Append.
        TEmStoredRecord* before = beforeId ? d->st->Find(beforeId) : nullptr;
        d->st->InsertRecord(std::move(values), before, d.get());
    }
    // Emitted after the store has reported, so a slot that reacts to the return to Browse finds
    // the row in the view.
    d->EmitState();
    d->Fire(AfterPost);
}

void TEmClientDataSet::Cancel() {
    if (!d->active || !d->Editing())
        return;
    d->Fire(BeforeCancel);
    d->DropEdit();
    d->Fire(AfterCancel);
}

// On a row not yet posted this only cancels the insert. Otherwise the current row is deleted in
// the store, and the view follows through StoreRecordRemoved.
void TEmClientDataSet::Delete() {
    d->CheckActive();
    if (d->state == TEmDataSetState::Insert) {
        Cancel();
        return;
    }
    if (d->view.empty())
        throw EEmError(QStringLiteral("Impossibile eliminare: il data set è vuoto"));
    d->CheckCanModify();
    d->Fire(BeforeDelete);
    d->Fire(BeforeScroll);
    // Read after the events, because their handlers may move the cursor.
    TEmRecord* r = d->CurrentRecord();
    if (!r)
        throw EEmError(QStringLiteral("Record non trovato"));
    if (d->state == TEmDataSetState::Edit)
        d->DropEdit();
    d->st->DeleteRecord(static_cast<TEmStoredRecord*>(r), d.get());
    d->Fire(AfterDelete);
    d->Fire(AfterScroll);
}

// Settles a pending edit before the cursor or the view changes: a buffer with changes is posted,
// an untouched one is dropped. Post can throw, and callers rely on that to stop before they move.
void TEmClientDataSet::CheckBrowseMode() {
    d->CheckActive();
    if (!d->Editing())
        return;
    if (d->modified)
        Post();
    else
        Cancel();
}

bool TEmClientDataSet::Modified() const {
    return d->Editing() && d->modified;
}

// Adds a row from values in field order. Fewer values than fields are allowed; the rest keep NULL
// or what OnNewRecord gave them. Too many are refused before the insert starts.
void TEmClientDataSet::AppendRecord(const QVariantList& values) {
    d->CheckActive();
    if (values.size() > d->fieldCount)
        throw EEmError(QStringLiteral("Troppi valori per il data set: %1 invece di %2")
                           .arg(values.size())
                           .arg(d->fieldCount));
    Append();
    try {
        for (int i = 0; i < values.size(); ++i) {
            const TEmFieldDef& def = d->DefAt(i);
            QVariant out;
            if (!CoerceValue(values[i], def.type, &out))
                throw InvalidValue(def, ValueText(values[i]));
            Impl::CheckSize(def, out);
            // Written straight into the buffer, so read-only fields can be filled and neither
            // field signals nor OnChange run. That is also why `modified` is set by hand below.
            d->buffer[i] = std::move(out);
        }
        d->modified = true;
        Post();
    } catch (...) {
        // If Post failed after the edit had ended, there is no buffer left to drop.
        if (d->Editing())
            d->DropEdit();
        throw;
    }
}

// Opens this data set on the store of `source`, so both see the same rows and each other's posts
// while keeping their own position and view. With keepSettings the filters and indexes are copied
// from the source, otherwise this one's own are used.
void TEmClientDataSet::CloneCursor(TEmClientDataSet& source, bool keepSettings) {
    if (&source == this)
        return;
    source.d->CheckActive();
    Impl::Settings next = keepSettings ? source.d->cfg : d->cfg;
    // Held here so the store stays alive while Reopen closes this data set, which may have been
    // attached to it already.
    std::shared_ptr<TEmDataStore> s = source.d->store;
    const TEmRecord* cur = source.d->CurrentRecord();
    d->Reopen(s, next);
    d->source = Impl::Source::Clone;
    d->cloneSource = s;
    d->sourcePacket = TEmPacket();
    // Starts on the record the source stands on, if this view shows it; otherwise on the first
    // row.
    const int p = d->FindInView(cur);
    if (p >= 0) {
        d->SetCurrent(p);
        d->EmitCurrent();
    }
}

// Deletes all live rows of the store, also those this cursor's filter hides. An unposted edit is
// dropped first.
void TEmClientDataSet::EmptyDataSet() {
    d->CheckActive();
    d->CheckCanModify();
    Cancel();
    TEmStoreBatch batch(d->st);
    for (TEmRecord* r : d->st->Live())
        d->st->DeleteRecord(static_cast<TEmStoredRecord*>(r), d.get());
}

// --- Filters and indexes --------------------------------------------------------------------------

QString TEmClientDataSet::Filter() const {
    return d->cfg.filterText;
}

// With filtering off the text is only compiled and kept; the view and the cursor do not move.
void TEmClientDataSet::SetFilter(const QString& filter) {
    Impl::Settings next = d->cfg;
    next.filterText = filter;
    d->ApplySettings(std::move(next), d->cfg.filtered ? Impl::Reposition::First : Impl::Reposition::None);
}

bool TEmClientDataSet::Filtered() const {
    return d->cfg.filtered;
}

void TEmClientDataSet::SetFiltered(bool filtered) {
    if (filtered == d->cfg.filtered)
        return;
    Impl::Settings next = d->cfg;
    next.filtered = filtered;
    d->ApplySettings(std::move(next), Impl::Reposition::First);
}

TEmFilterOptions TEmClientDataSet::FilterOptions() const {
    return d->cfg.filterOptions;
}

void TEmClientDataSet::SetFilterOptions(TEmFilterOptions options) {
    Impl::Settings next = d->cfg;
    next.filterOptions = options;
    // Options matter only to the expression, so without a text in use the view is left alone.
    const bool affects = d->cfg.filtered && !d->cfg.filterText.trimmed().isEmpty();
    d->ApplySettings(std::move(next), affects ? Impl::Reposition::First : Impl::Reposition::None);
}

// Sets the fields and the values they must equal; it takes effect only while Filtered is on. On an
// open data set a wrong count of values, an unknown field or an unusable value throws and changes
// nothing.
void TEmClientDataSet::SetFilterKey(const QString& fields, const QVariantList& values) {
    Impl::Settings next = d->cfg;
    next.keyFields = fields;
    next.keyValues = values;
    // The compiled key can be reused only if the list of names is the same text and has as many
    // values. The work is done on a copy, so a value that cannot be converted leaves the present
    // filter in force.
    if (d->active && !fields.isEmpty() && fields == d->cfg.keyFields && d->spec.key.size() == size_t(values.size())) {
        // The same fields with other values (the next month): only the values are converted.
        Impl::ViewSpec vs = d->spec;
        for (int j = 0; j < values.size(); ++j) {
            Impl::ViewSpec::KeyValue& k = vs.key[size_t(j)];
            QVariant value;
            if (!CoerceValue(values[j], k.type, &value))
                throw InvalidValue(d->DefAt(k.field), ValueText(values[j]));
            k.value = std::move(value);
        }
        d->CommitSettings(std::move(next), std::move(vs),
                          d->cfg.filtered ? Impl::Reposition::First : Impl::Reposition::None);
        return;
    }
    d->ApplySettings(std::move(next), d->cfg.filtered ? Impl::Reposition::First : Impl::Reposition::None);
}

QString TEmClientDataSet::FilterKeyFields() const {
    return d->cfg.keyFields;
}

QVariantList TEmClientDataSet::FilterKeyValues() const {
    return d->cfg.keyValues;
}

void TEmClientDataSet::SetFilterPredicate(Predicate predicate) {
    Impl::Settings next = d->cfg;
    next.predicate = std::move(predicate);
    d->ApplySettings(std::move(next), d->cfg.filtered ? Impl::Reposition::First : Impl::Reposition::None);
}

QString TEmClientDataSet::IndexFieldNames() const {
    return d->cfg.indexFieldNames;
}

// Sorting by a list of fields replaces a named index, so the name is cleared. The cursor stays on
// its record, as an index hides no rows.
void TEmClientDataSet::SetIndexFieldNames(const QString& fields) {
    Impl::Settings next = d->cfg;
    next.indexFieldNames = fields;
    next.indexName.clear();
    d->ApplySettings(std::move(next), Impl::Reposition::KeepCurrent);
}

// Only registers the index; SetIndexName puts it to use.
void TEmClientDataSet::AddIndex(const TEmIndexDef& index) {
    if (index.name.trimmed().isEmpty())
        throw EEmError(QStringLiteral("Indice senza nome"));
    if (Impl::FindIndex(d->cfg, index.name))
        throw EEmError(QStringLiteral("Indice '%1' già definito").arg(index.name));
    if (SplitNames(index.fields).isEmpty())
        throw EEmError(QStringLiteral("Indice '%1' senza campi").arg(index.name));
    // Called for its errors alone, so that an unknown field is refused now. While closed there may
    // be no structure to check against, and the names are checked when the index is used.
    if (d->active)
        Impl::ParseKeys(d->st->fields, index.fields, index.descFields, index.caseInsFields);
    d->cfg.indexes.push_back(index);
}

void TEmClientDataSet::DeleteIndex(const QString& name) {
    const TEmIndexDef* x = Impl::FindIndex(d->cfg, name);
    if (!x)
        throw EEmError(QStringLiteral("Indice '%1' non trovato").arg(name));
    Impl::Settings next = d->cfg;
    // `x` points into the present list and the copy has the same order, so the offset names the
    // same element.
    next.indexes.removeAt(int(x - d->cfg.indexes.constData()));
    const bool wasActive = next.indexName.compare(name, Qt::CaseInsensitive) == 0;
    if (wasActive)
        next.indexName.clear();
    d->ApplySettings(std::move(next), wasActive ? Impl::Reposition::KeepCurrent : Impl::Reposition::None);
}

QString TEmClientDataSet::IndexName() const {
    return d->cfg.indexName;
}

// An empty name drops the named index and leaves `indexFieldNames` as it is; a real name replaces
// it.
void TEmClientDataSet::SetIndexName(const QString& name) {
    if (!name.isEmpty() && !Impl::FindIndex(d->cfg, name))
        throw EEmError(QStringLiteral("Indice '%1' non trovato").arg(name));
    Impl::Settings next = d->cfg;
    next.indexName = name;
    if (!name.isEmpty())
        next.indexFieldNames.clear();
    d->ApplySettings(std::move(next), Impl::Reposition::KeepCurrent);
}

QVector<TEmIndexDef> TEmClientDataSet::Indexes() const {
    return d->cfg.indexes;
}

// --- Change log -----------------------------------------------------------------------------------

int TEmClientDataSet::ChangeCount() const {
    // Counts the entries of the change log. The same number serves as a save point.
    return d->active ? int(d->st->log.size()) : 0;
}

void TEmClientDataSet::MergeChangeLog() {
    d->CheckActive();
    // A pending edit is settled first, so that its changes are part of the merge.
    CheckBrowseMode();
    d->st->Merge();
}

// Drops the unposted edit first, then has the store undo its log from the end to entry 0. This
// concerns the store, so cursors that share it are affected as well.
void TEmClientDataSet::CancelUpdates() {
    d->CheckActive();
    Cancel();
    d->st->UndoTo(0, nullptr);
}

int TEmClientDataSet::SavePoint() const {
    return ChangeCount();
}

// A save point is a length of the change log, valid from 0 to the present length. One taken before
// the log became shorter can be out of range and is refused.
void TEmClientDataSet::SetSavePoint(int savePoint) {
    d->CheckActive();
    if (savePoint < 0 || savePoint > int(d->st->log.size()))
        throw EEmError(QStringLiteral("Punto di salvataggio non valido: %1").arg(savePoint));
    Cancel();
    d->st->UndoTo(savePoint, nullptr);
}

// With followChange this cursor is passed as the origin, and the listener methods then place it on
// the row the undo touched. Otherwise it keeps its own row.
bool TEmClientDataSet::UndoLastChange(bool followChange) {
    d->CheckActive();
    Cancel();
    return d->st->UndoLast(followChange ? d.get() : nullptr);
}

void TEmClientDataSet::RevertRecord() {
    d->CheckActive();
    Cancel();
    if (TEmRecord* r = d->CurrentRecord())
        d->st->Revert(static_cast<TEmStoredRecord*>(r), d.get());
}

// A new row not yet posted counts as inserted although the store does not know it.
TEmUpdateStatus TEmClientDataSet::UpdateStatus() const {
    if (!d->active)
        return TEmUpdateStatus::Unmodified;
    if (d->state == TEmDataSetState::Insert)
        return TEmUpdateStatus::Inserted;
    const TEmRecord* r = d->CurrentRecord();
    return r ? r->status : TEmUpdateStatus::Unmodified;
}

bool TEmClientDataSet::LogChanges() const {
    return d->st ? d->st->logChanges : d->logChangesForNew;
}

// Applies to the open store, and so to the cursors that share it, and to stores this data set
// creates later.
void TEmClientDataSet::SetLogChanges(bool log) {
    d->logChangesForNew = log;
    if (d->st)
        d->st->logChanges = log;
}

// --- Packets --------------------------------------------------------------------------------------

TEmPacket TEmClientDataSet::ToPacket() const {
    // Takes the live rows of the store in physical order: the filter and index of this cursor play
    // no part, deleted rows are left out, and an edit not yet posted is not included.
    d->CheckActive();
    TEmPacket p;
    p.fields = d->st->fields;
    p.rows.reserve(d->st->liveCount);
    for (const TEmStoredRecord* r : d->st->order)
        if (r->status != TEmUpdateStatus::Deleted)
            p.rows.push_back(r->values);
    return p;
}

void TEmClientDataSet::SaveToFile(const QString& fileName, TEmPacketFormat format) const {
    SavePacketFile(ToPacket(), fileName, format);
}

// The file is read and checked before the reopen, so a bad one leaves the open data set as it was.
// The packet then becomes the source for later opens.
void TEmClientDataSet::LoadFromFile(const QString& fileName) {
    TEmPacket packet = LoadPacketFile(fileName);
    auto ns = d->MakeStore(packet);
    d->Reopen(ns, d->cfg);
    d->source = Impl::Source::Packet;
    d->sourcePacket = std::move(packet);
}

QByteArray TEmClientDataSet::DataPacket(TEmPacketFormat format) const {
    return WritePacket(ToPacket(), format);
}

// As LoadFromFile, but from bytes in memory; `sourceName` is passed to the reader, with a general
// name in its place when empty.
void TEmClientDataSet::SetDataPacket(const QByteArray& packet, const QString& sourceName) {
    TEmPacket p = ReadPacket(packet, sourceName.isEmpty() ? QStringLiteral("Pacchetto dati") : sourceName);
    auto ns = d->MakeStore(p);
    d->Reopen(ns, d->cfg);
    d->source = Impl::Source::Packet;
    d->sourcePacket = std::move(p);
}

// --- For the SQL layer and for views --------------------------------------------------------------

std::shared_ptr<TEmDataStore> TEmClientDataSet::Store() const {
    return d->store;
}

std::vector<TEmRecord*> TEmClientDataSet::PendingRecords() const {
    return d->st ? d->st->Pending() : std::vector<TEmRecord*>();
}

const QVariant& TEmClientDataSet::CurrentValue(int index) const {
    return d->Cur(index);
}

// Tells a view where to show the row being inserted: before the remembered row, or at the end if
// there is none or the filter hides it. -1 outside the Insert state.
int TEmClientDataSet::InsertPosition() const {
    if (!d->active || d->state != TEmDataSetState::Insert)
        return -1;
    if (d->insertBeforeId == 0)
        return int(d->view.size());
    if (const TEmRecord* cur = d->CurrentRecord(); cur && cur->id == d->insertBeforeId)
        return d->pos;
    for (size_t i = 0; i < d->view.size(); ++i) {
        if (d->view[i]->id == d->insertBeforeId)
            return int(i);
    }
    return int(d->view.size());
}

TEmBookmark TEmClientDataSet::BookmarkAt(int row) const {
    if (!d->active || row < 0 || row >= int(d->view.size()))
        return 0;
    return d->view[size_t(row)]->id;
}

// Tries the current row first and then walks the view. Unlike BookmarkValid, it needs no lookup in
// the store.
int TEmClientDataSet::RowOfBookmark(TEmBookmark bookmark) const {
    if (!d->active || bookmark == 0)
        return -1;
    if (const TEmRecord* cur = d->CurrentRecord(); cur && cur->id == bookmark)
        return d->pos;
    for (size_t i = 0; i < d->view.size(); ++i) {
        if (d->view[i]->id == bookmark)
            return int(i);
    }
    return -1;
}

// The value a view shows. The row being edited gives the buffer, so typed values appear before
// Post. Other rows give the stored values, and a position out of range gives the shared NULL.
const QVariant& TEmClientDataSet::ValueAt(int row, int field) const {
    if (!d->active || row < 0 || row >= int(d->view.size()) || field < 0 || field >= d->fieldCount)
        return kNullValue;
    if (d->state == TEmDataSetState::Edit && row == d->pos)
        return d->buffer[field];
    return std::as_const(d->view[size_t(row)]->values)[field];
}
