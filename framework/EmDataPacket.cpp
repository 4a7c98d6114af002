/*
 * Turns a TEmPacket, field definitions plus rows of variants, into bytes or a file and back, in a
 * binary or an XML form. Writing goes through WriteAny, which checks the definitions and picks
 * WriteBinary or WriteXml; both bring cells to the representation of their field with
 * WritableValue. Reading goes through ReadAny, which tells the form from the first bytes and hands
 * over to ReadBinary or XmlPacketReader. NULL is a set bit in a binary row bitmap and a missing
 * value in XML, so it stays distinct from empty text. Helpers throw PacketFault, which the public
 * functions turn into EEmError.
 */
#include "EmDataPacket.h"

#include "Amount.h"
#include "EmExceptions.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Common pieces

// Internal failure: the text is what is wrong; the public functions add the source.
struct PacketFault {
    QString what;
};

// Being noreturn, it lets a check stand as a single statement and lets callers end a branch
// without a return value. The exception type lives in the anonymous namespace, so callers of the
// public functions could not name it; those functions must catch it.
[[noreturn]] void Fail(const QString& what) { throw PacketFault{what}; }

// Shows a value inside a message without letting a long or multi-line one swamp it.
QString Quoted(QStringView v) {
    // Cuts at 40 UTF-16 units and appends an ellipsis, so a 41-unit value shows as 40 units plus
    // the mark. Line breaks become blanks to keep the message on one line.
    constexpr qsizetype kMax = 40;
    QString s = v.size() > kMax ? v.left(kMax).toString() + QChar(0x2026) : v.toString();
    s.replace(u'\n', u' ').replace(u'\r', u' ');
    return s;
}

// The empty text that is not NULL (QStringView::toString() of an empty view gives a null QString).
QString NonNullText(QStringView v) { return v.isEmpty() ? QStringLiteral("") : v.toString(); }

// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320, as zlib), slicing by eight.
struct CrcTables {
    // t[0] is the ordinary byte-at-a-time table. t[s][i] is the effect of byte i followed by s
    // zero bytes, which lets eight input bytes be looked up independently and combined by XOR.
    quint32 t[8][256];
};

constexpr CrcTables MakeCrcTables() {
    CrcTables tb{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        tb.t[0][i] = c;
    }
    // Each table extends the one before it by a further zero byte, so t[s - 1][i] must be ready
    // before t[s][i]; the inner loop over s keeps that order. t[0] has to be complete by now,
    // because the lookup reaches arbitrary entries of it.
    for (int i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s)
            tb.t[s][i] = (tb.t[s - 1][i] >> 8) ^ tb.t[0][tb.t[s - 1][i] & 0xFFu];
    return tb;
}

constexpr CrcTables kCrc = MakeCrcTables();

quint32 Crc32(const uchar* p, qsizetype n) {
    quint32 c = 0xFFFFFFFFu;
    const auto& t = kCrc.t;
    while (n >= 8) {
        // The running CRC is mixed into the first four bytes of the block. The byte at p has seven
        // more after it and so uses t[7], while the last one uses t[0]. Little-endian loads keep
        // this mapping the same on a big-endian machine.
        const quint32 lo = qFromLittleEndian<quint32>(p) ^ c;
        const quint32 hi = qFromLittleEndian<quint32>(p + 4);
        c = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^ t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    // The tail of zero to seven bytes continues from the same running value, one byte at a time
    // through t[0], so splitting the input into blocks does not alter the result.
    while (n-- > 0)
        c = t[0][(c ^ *p++) & 0xFFu] ^ (c >> 8);
    // The start value of all ones and this final inversion belong together; empty input yields 0.
    return ~c;
}

// UTF-16 to UTF-8 into a buffer of at least 3 * s.size() bytes; a lone surrogate becomes U+FFFD
// (as a decoder would read it). Returns the bytes written.
qsizetype EncodeUtf8(QStringView s, char* dst) {
    // One unit needs at most three bytes, and a surrogate pair needs four for its two units, hence
    // the required room of 3 * s.size(). Nothing here checks the size of dst.
    const char16_t* p = s.utf16();
    const char16_t* const end = p + s.size();
    char* o = dst;
    while (p < end) {
        // ASCII runs, four units at a time.
        while (end - p >= 4 && ((p[0] | p[1] | p[2] | p[3]) & 0xFF80) == 0) {
            o[0] = static_cast<char>(p[0]);
            o[1] = static_cast<char>(p[1]);
            o[2] = static_cast<char>(p[2]);
            o[3] = static_cast<char>(p[3]);
            o += 4;
            p += 4;
        }
        if (p == end)
            break;
        // Fewer than four units are left, or one of the next four is not ASCII: a single character
        // is taken here, and then the loop tries the fast run again.
        char32_t c = *p++;
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            continue;
        }
        // A high surrogate joins with the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. The test p < end keeps a high surrogate at the end of the view from
        // reading past it.
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
            else
                c = 0xFFFD;
        }
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return o - dst;
}

QByteArray Utf8(QStringView s) {
    // Allocates for the worst case and then cuts to the bytes written: 10 ASCII characters reserve
    // 30 bytes and keep 10.
    QByteArray out(s.size() * 3, Qt::Uninitialized);
    out.resize(EncodeUtf8(s, out.data()));
    return out;
}

// Stable codes of the binary form; never reorder.
quint8 TypeCode(TEmFieldType t) {
    // A value outside the enumeration gives 0, which TypeFromCode refuses. A new field type needs
    // an entry here, in kTypes, in ReprTypeId and in the value switches of both forms.
    switch (t) {
    case TEmFieldType::Integer: return 1;
    case TEmFieldType::String: return 2;
    case TEmFieldType::Date: return 3;
    case TEmFieldType::DateTime: return 4;
    case TEmFieldType::Amount: return 5;
    case TEmFieldType::Float: return 6;
    case TEmFieldType::Boolean: return 7;
    case TEmFieldType::Memo: return 8;
    case TEmFieldType::Blob: return 9;
    }
    return 0;
}

// Inverse of TypeCode: the code is the position in kTypes plus one, so the two must change
// together. A code outside 1 to 9 leaves *out untouched.
bool TypeFromCode(quint8 code, TEmFieldType* out) {
    static constexpr TEmFieldType kTypes[] = {
        TEmFieldType::Integer, TEmFieldType::String,  TEmFieldType::Date,
        TEmFieldType::DateTime, TEmFieldType::Amount, TEmFieldType::Float,
        TEmFieldType::Boolean, TEmFieldType::Memo,    TEmFieldType::Blob};
    if (code < 1 || code > 9)
        return false;
    *out = kTypes[code - 1];
    return true;
}

// Names the QVariant type the writers expect for a field type. WritableValue compares a cell with
// it to decide whether conversion is needed. Both readers build cells of these same types, so a
// packet just read can be written again without conversion.
int ReprTypeId(TEmFieldType t) {
    switch (t) {
    case TEmFieldType::Integer: return QMetaType::LongLong;
    case TEmFieldType::String:
    case TEmFieldType::Memo: return QMetaType::QString;
    case TEmFieldType::Date: return QMetaType::QDate;
    case TEmFieldType::DateTime: return QMetaType::QDateTime;
    case TEmFieldType::Amount: return qMetaTypeId<Amount>();
    case TEmFieldType::Float: return QMetaType::Double;
    case TEmFieldType::Boolean: return QMetaType::Bool;
    case TEmFieldType::Blob: return QMetaType::QByteArray;
    }
    return QMetaType::UnknownType;
}

// Reads the stored object in place, bypassing the conversions of QVariant. The variant must hold
// exactly a T, otherwise the cast is undefined behaviour; the writers take their cells from
// WritableValue for that reason.
template <typename T>
const T& As(const QVariant& v) {
    return *static_cast<const T*>(v.constData());
}

// Field names become attribute and element names in XML rows. The rule is narrower than that of
// XML itself: a colon is refused, and so are surrogates, which QChar does not count as letters.
// '_x.1' passes; '1x' fails because a digit cannot start a name.
bool IsXmlName(const QString& name) {
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool start = c.isLetter() || c == u'_';
        if (i == 0 ? !start : !(start || c.isDigit() || c == u'-' || c == u'.'))
            return false;
    }
    return true;
}

// Run by WriteAny before writing and by both readers once the definitions are read, so the same
// rules hold in both directions. Names are compared case-folded: 'Code' and 'CODE' in one packet
// count as a duplicate. A size or display width of 0 is accepted.
void CheckDefinitions(const TEmFieldDefs& fields) {
    QSet<QString> seen;
    seen.reserve(fields.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const TEmFieldDef& f = fields[i];
        if (f.name.isEmpty())
            Fail(QStringLiteral("il campo n. %1 non ha nome").arg(i + 1));
        const QString key = f.name.toCaseFolded();
        if (seen.contains(key))
            Fail(QStringLiteral("campo '%1' definito più volte").arg(f.name));
        seen.insert(key);
        if (f.size < 0)
            Fail(QStringLiteral("dimensione %1 non valida per il campo '%2'").arg(f.size).arg(f.name));
        if (f.displayWidth < 0)
            Fail(QStringLiteral("larghezza %1 non valida per il campo '%2'").arg(f.displayWidth).arg(f.name));
    }
}

// The multi-argument arg() substitutes in one pass, so a '%2' inside the quoted value stays as
// text instead of being replaced by the field name.
QString RowValueError(const QString& value, const TEmFieldDef& def, qsizetype row) {
    return QStringLiteral("valore '%1' non valido per il campo '%2' (%3) alla riga %4")
        .arg(Quoted(value), def.name, FieldTypeName(def.type), QString::number(row));
}

// The value to write in the exact representation of the field, or nullptr for NULL.
const QVariant* WritableValue(const QVariant& v, const TEmFieldDef& def, qsizetype row, QVariant* scratch) {
    // An invalid variant is NULL. Otherwise the result points either to v itself or to *scratch,
    // so the caller must keep both alive, and must not refill scratch, for as long as it uses the
    // pointer.
    if (!v.isValid())
        return nullptr;
    // With the exact type no copy is made. A null QString counts as NULL, while an empty non-null
    // one is a value. An invalid date or date-time fails rather than turning into NULL. A null
    // QByteArray falls under the default and is written as an empty blob.
    if (v.userType() == ReprTypeId(def.type)) {
        switch (def.type) {
        case TEmFieldType::String:
        case TEmFieldType::Memo:
            return As<QString>(v).isNull() ? nullptr : &v;
        case TEmFieldType::Date:
            if (!As<QDate>(v).isValid())
                Fail(RowValueError(QStringLiteral("data non valida"), def, row));
            return &v;
        case TEmFieldType::DateTime:
            if (!As<QDateTime>(v).isValid())
                Fail(RowValueError(QStringLiteral("data e ora non valida"), def, row));
            return &v;
        default:
            return &v;
        }
    }
    // Another type goes through CoerceValue; a conversion that succeeds but leaves an invalid
    // variant is taken as NULL.
    if (!CoerceValue(v, def.type, scratch))
        Fail(RowValueError(v.toString(), def, row));
    return scratch->isValid() ? scratch : nullptr;
}

// These numbers are stored in the binary form, so they must keep their values. ReadBinaryValue
// takes anything above dtsZone as damage, which relies on dtsZone staying the highest.
enum DateTimeSpec : quint8 { dtsLocal = 0, dtsUtc = 1, dtsOffset = 2, dtsZone = 3 };

DateTimeSpec SpecOf(const QDateTime& dt) {
    switch (dt.timeSpec()) {
    case Qt::UTC: return dtsUtc;
    case Qt::OffsetFromUTC: return dtsOffset;
    case Qt::TimeZone: return dtsZone;
    case Qt::LocalTime: break;
    }
    return dtsLocal;
}

// Reads the wall clock as though it were UTC, so that subtracting the real offset gives the
// instant: 12:00 at +02:00 becomes 12:00 UTC minus 7200 s, that is 10:00 UTC.
qint64 WallMsecs(const QDate& d, const QTime& t) { return QDateTime(d, t, Qt::UTC).toMSecsSinceEpoch(); }

// Rebuilds a local or zoned date-time from its wall clock; the offset, when known, picks the
// instant of a repeated hour (and stands in when the wall clock does not exist here).
template <typename MakeFromWall, typename MakeFromInstant>
QDateTime RebuildWallClock(const QDate& d, const QTime& t, std::optional<int> offset, MakeFromWall fromWall,
                           MakeFromInstant fromInstant) {
    // Suppose clocks go back from +02:00 to +01:00 and 02:30 occurs twice. If fromWall picks the
    // first occurrence but the offset is 3600, the instant is computed again from that offset; it
    // reads 02:30 as well, so it replaces dt.
    QDateTime dt = fromWall();
    if (offset && (!dt.isValid() || dt.offsetFromUtc() != *offset)) {
        const QDateTime alt = fromInstant(WallMsecs(d, t) - qint64(*offset) * 1000);
        // An alternative that shows another wall clock means the offset does not fit the zone
        // rules in force here, and then the wall clock wins. If the wall clock gave no valid
        // date-time, the alternative is taken whatever it shows.
        if (!dt.isValid() || (alt.date() == d && alt.time() == t))
            dt = alt;
    }
    return dt;
}

// Builds the date-time of a packet value; an invalid result means the value cannot exist.
QDateTime BuildDateTime(const QDate& d, const QTime& t, DateTimeSpec spec, std::optional<int> offset,
                        const QByteArray& zoneId) {
    // The binary reader passes an offset for every kind of value, the text parser just when one
    // was written. The offset is ignored for UTC and counts as 0 when missing for dtsOffset.
    switch (spec) {
    case dtsUtc:
        return QDateTime(d, t, Qt::UTC);
    case dtsOffset:
        return QDateTime(d, t, Qt::OffsetFromUTC, offset.value_or(0));
    case dtsLocal:
        return RebuildWallClock(
            d, t, offset, [&] { return QDateTime(d, t, Qt::LocalTime); },
            [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime); });
    case dtsZone: {
        const QTimeZone zone(zoneId);
        // A zone id unknown on this machine falls back to the fixed offset, which keeps the
        // instant but drops the zone. Without an offset the result is invalid and the caller
        // reports it.
        if (!zone.isValid())
            return offset ? QDateTime(d, t, Qt::OffsetFromUTC, *offset) : QDateTime();
        return RebuildWallClock(
            d, t, offset, [&] { return QDateTime(d, t, zone); },
            [&](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, zone); });
    }
    }
    return QDateTime();
}

// ---------------------------------------------------------------------------------------------
// Binary form

constexpr char kMagic[8] = {'V', 'L', 'M', 'P', 'K', 'T', '\x1A', '\0'};
// ReadBinary accepts exactly this number, so raising it makes existing packets unreadable unless
// the reader learns to handle both.
constexpr quint32 kBinaryVersion = 1;
// Magic, version and total length make 20 bytes: the version starts at 8 and the length at 12.
// WriteBinary and ReadBinary use these positions as plain numbers, so a change here must be
// repeated there.
constexpr qsizetype kHeaderSize = 8 + 4 + 8;
// The row count followed by the CRC. ReadBinary finds the count at its fixed distance from the
// end, before it reads the rows.
constexpr qsizetype kTrailerSize = 4 + 4;
// Type code, flags, four 32-bit numbers and the length prefixes of two empty texts make 26 bytes.
// ReadBinary uses this to bound the field count, so it must not exceed what the smallest
// definition really takes.
constexpr qsizetype kMinFieldSize = 1 + 1 + 4 * 4 + 4 + 4;

// Bit values stored in the flags byte of a definition, so they must not change. ReadBinary ignores
// bits other than these.
enum FieldFlagBits : quint8 { ffRequired = 1, ffReadOnly = 2, ffVisible = 4 };

// Appends little-endian values to a buffer sized from an estimate and grown geometrically.
class BinWriter {
public:
    explicit BinWriter(qsizetype estimate) : m_buf(std::max<qsizetype>(estimate, 256), Qt::Uninitialized) {
        // m_base caches data(), which spares a detach check per write. Whatever resizes m_buf
        // while writing goes on must refresh it.
        m_base = m_buf.data();
    }

    void Reserve(qsizetype n) {
        // Growth may move the buffer, which invalidates pointers obtained from At(); positions
        // stay valid. Doubling keeps the number of copies low, and the second size covers a single
        // item that would not fit even in the doubled buffer.
        if (m_pos + n > m_buf.size()) {
            m_buf.resize(std::max(m_buf.size() * 2, m_pos + n + 4096));
            m_base = m_buf.data();
        }
    }
    qsizetype Pos() const { return m_pos; }
    char* At(qsizetype pos) { return m_base + pos; }

    void U8(quint8 v) {
        Reserve(1);
        m_base[m_pos++] = static_cast<char>(v);
    }
    template <typename T>
    void Put(T v) {
        Reserve(sizeof(T));
        qToLittleEndian<T>(v, m_base + m_pos);
        m_pos += sizeof(T);
    }
    // Overwrites without reserving room or moving the position, so the range must already lie
    // inside the buffer.
    template <typename T>
    void PutAt(qsizetype pos, T v) {
        qToLittleEndian<T>(v, m_base + pos);
    }
    // Appends n zero bytes and returns their position.
    qsizetype Zeros(qsizetype n) {
        // A position is returned rather than a pointer so that the caller can come back to these
        // bytes after later writes have moved the buffer, as WriteBinary does with the NULL
        // bitmap.
        Reserve(n);
        std::memset(m_base + m_pos, 0, static_cast<size_t>(n));
        m_pos += n;
        return m_pos - n;
    }
    // Stores a 32-bit length and then the raw bytes, the order in which BinReader::Bytes() takes
    // them. One Reserve covers both parts, which PutAt and memcpy depend on.
    void Bytes(const char* data, qsizetype n) {
        if (n > std::numeric_limits<quint32>::max())
            Fail(QStringLiteral("valore di %1 byte troppo grande").arg(n));
        Reserve(4 + n);
        PutAt<quint32>(m_pos, static_cast<quint32>(n));
        if (n > 0)
            std::memcpy(m_base + m_pos + 4, data, static_cast<size_t>(n));
        m_pos += 4 + n;
    }
    void Text(QStringView s) {
        // The UTF-8 length is unknown until the text is encoded, so the text goes in 4 bytes ahead
        // and its length is filled into the gap afterwards. Three bytes per unit are what
        // EncodeUtf8 demands; 'è' uses 2 of its 3.
        Reserve(4 + s.size() * 3);
        const qsizetype n = EncodeUtf8(s, m_base + m_pos + 4);
        if (n > std::numeric_limits<quint32>::max())
            Fail(QStringLiteral("testo di %1 byte troppo grande").arg(n));
        PutAt<quint32>(m_pos, static_cast<quint32>(n));
        m_pos += 4 + n;
    }
    QByteArray Finish() {
        // Cuts the spare room and moves the buffer out. m_base and m_pos are stale from here on,
        // so the writer must not be used again.
        m_buf.resize(m_pos);
        return std::move(m_buf);
    }

private:
    QByteArray m_buf;
    char* m_base = nullptr;
    qsizetype m_pos = 0;
};

// Expects a variant of the type named by ReprTypeId, as WritableValue delivers it. Rows carry no
// type tags: ReadBinaryValue must consume the same bytes in the same order, guided by the field
// definition alone.
void WriteBinaryValue(BinWriter& w, const QVariant& v, TEmFieldType type) {
    switch (type) {
    case TEmFieldType::Integer:
        w.Put<qint64>(As<qlonglong>(v));
        break;
    case TEmFieldType::Amount:
        w.Put<qint64>(As<Amount>(v).Raw());
        break;
    case TEmFieldType::Date:
        w.Put<qint64>(As<QDate>(v).toJulianDay());
        break;
    case TEmFieldType::DateTime: {
        const QDateTime& dt = As<QDateTime>(v);
        const DateTimeSpec spec = SpecOf(dt);
        // Wall clock and offset are both written whatever the kind, and a zone id follows for
        // dtsZone. On reading, BuildDateTime uses the offset to tell apart the two instants of a
        // repeated hour.
        w.U8(spec);
        w.Put<qint64>(dt.date().toJulianDay());
        w.Put<quint32>(static_cast<quint32>(dt.time().msecsSinceStartOfDay()));
        w.Put<qint32>(dt.offsetFromUtc());
        if (spec == dtsZone)
            w.Text(QString::fromLatin1(dt.timeZone().id()));
        break;
    }
    case TEmFieldType::Float: {
        // Copying the bits keeps -0, the infinities and the payload of a NaN exactly.
        quint64 bits = 0;
        const double d = As<double>(v);
        std::memcpy(&bits, &d, sizeof bits);
        w.Put<quint64>(bits);
        break;
    }
    case TEmFieldType::Boolean:
        w.U8(As<bool>(v) ? 1 : 0);
        break;
    case TEmFieldType::String:
    case TEmFieldType::Memo:
        w.Text(As<QString>(v));
        break;
    case TEmFieldType::Blob: {
        const QByteArray& b = As<QByteArray>(v);
        w.Bytes(b.constData(), b.size());
        break;
    }
    }
}

// The layout is header, field count, definitions, rows, row count, CRC. A packet with one integer
// field 'ID' without a label and one non-NULL row takes 20 + 4 + 28 + 9 + 8 = 69 bytes: 28 for the
// definition with its two name bytes, 9 for a one-byte bitmap and the number.
QByteArray WriteBinary(const TEmPacket& packet) {
    const TEmFieldDefs& fields = packet.fields;
    const qsizetype nf = fields.size();
    const qsizetype bitmapSize = (nf + 7) / 8;
    if (packet.rows.size() > std::numeric_limits<quint32>::max())
        Fail(QStringLiteral("troppe righe"));

    // The estimate just sets the starting capacity; BinWriter grows when long texts or blobs
    // exceed it.
    BinWriter w(kHeaderSize + kTrailerSize + nf * 48 + packet.rows.size() * (bitmapSize + nf * 10));
    for (const char c : kMagic)
        w.U8(static_cast<quint8>(c));
    w.Put<quint32>(kBinaryVersion);
    w.Put<quint64>(0);  // total length, set at the end

    w.Put<quint32>(static_cast<quint32>(nf));
    for (const TEmFieldDef& f : fields) {
        w.U8(TypeCode(f.type));
        w.U8((f.required ? ffRequired : 0) | (f.readOnly ? ffReadOnly : 0) | (f.visible ? ffVisible : 0));
        w.Put<qint32>(f.size);
        w.Put<qint32>(f.providerFlags);
        w.Put<qint32>(f.tag);
        w.Put<qint32>(f.displayWidth);
        w.Text(f.name);
        w.Text(f.displayLabel);
    }

    QVariant scratch;
    qsizetype rowNo = 0;
    for (const QVector<QVariant>& row : packet.rows) {
        ++rowNo;
        // Rows do not store their own length, so one with a different number of values could not
        // be matched to the definitions on reading.
        if (row.size() != nf)
            Fail(QStringLiteral("la riga %1 ha %2 valori invece di %3").arg(rowNo).arg(row.size()).arg(nf));
        // The bitmap precedes the values, yet NULLs are discovered cell by cell, so it starts as
        // zeros and bits are set along the way. With 10 fields it takes (10 + 7) / 8 = 2 bytes.
        const qsizetype bitmapPos = w.Zeros(bitmapSize);
        for (qsizetype f = 0; f < nf; ++f) {
            const QVariant* v = WritableValue(row[f], fields[f], rowNo, &scratch);
            // A set bit means NULL, and no value bytes follow for that cell. Field 9 is bit 1 of
            // byte 1. At() is asked again here because values written since Zeros() may have moved
            // the buffer.
            if (!v) {
                *w.At(bitmapPos + f / 8) = static_cast<char>(*w.At(bitmapPos + f / 8) | (1 << (f % 8)));
                continue;
            }
            WriteBinaryValue(w, *v, fields[f].type);
        }
    }

    w.Put<quint32>(static_cast<quint32>(packet.rows.size()));
    // The CRC is not written yet, so its 4 bytes are added by hand. The length must be in place
    // before the CRC is computed, because the sum runs from the first byte through the row count
    // and so covers it.
    const qsizetype total = w.Pos() + 4;
    w.PutAt<quint64>(12, static_cast<quint64>(total));
    const quint32 crc = Crc32(reinterpret_cast<const uchar*>(w.At(0)), w.Pos());
    w.Put<quint32>(crc);
    return w.Finish();
}

// Cursor over the bytes between header and trailer. It holds plain pointers, so the QByteArray
// must outlive it unchanged. Every read goes through Take(), which checks the remaining length
// before it moves.
class BinReader {
public:
    BinReader(const uchar* begin, const uchar* end) : m_p(begin), m_end(end) {}

    qsizetype Remaining() const { return m_end - m_p; }
    bool AtEnd() const { return m_p == m_end; }
    void SetRow(qsizetype row) { m_row = row; }

    // m_row stays 0 until SetRow() is called, and that tells the two messages apart: definitions
    // first, then a row number counted from 1.
    [[noreturn]] void Damaged() const {
        if (m_row > 0)
            Fail(QStringLiteral("contenuto non valido alla riga %1").arg(m_row));
        Fail(QStringLiteral("contenuto non valido nelle definizioni dei campi"));
    }
    // Compares with the bytes left instead of adding n to the pointer, which could run beyond the
    // buffer. A negative n can arise where qsizetype has 32 bits and a large stored length is cast
    // to it.
    void Need(qsizetype n) const {
        if (n < 0 || Remaining() < n)
            Damaged();
    }
    const uchar* Take(qsizetype n) {
        Need(n);
        const uchar* p = m_p;
        m_p += n;
        return p;
    }
    quint8 U8() { return *Take(1); }
    template <typename T>
    T Get() {
        return qFromLittleEndian<T>(Take(sizeof(T)));
    }
    QString Text() {
        const quint32 n = Get<quint32>();
        const uchar* p = Take(static_cast<qsizetype>(n));
        // An empty text comes back non-null, because WritableValue takes a null QString as NULL
        // and would lose the difference on the next write.
        if (n == 0)
            return QStringLiteral("");
        // Most texts are ASCII: the Latin-1 conversion is exact for them and about twice as fast.
        quint32 i = 0;
        while (i < n && p[i] < 0x80)
            ++i;
        const char* chars = reinterpret_cast<const char*>(p);
        return i == n ? QString::fromLatin1(chars, n) : QString::fromUtf8(chars, n);
    }
    QByteArray Bytes() {
        const quint32 n = Get<quint32>();
        const uchar* p = Take(static_cast<qsizetype>(n));
        // The constructor copies the bytes, so the blob does not depend on the input buffer.
        return QByteArray(reinterpret_cast<const char*>(p), n);
    }

private:
    const uchar* m_p;
    const uchar* m_end;
    qsizetype m_row = 0;
};

// Replaces the NULL in a row slot by a value built there: the dedicated QVariant constructors,
// without temporaries, make reading several times faster than assigning built variants.
template <typename... Args>
void Place(QVariant* slot, Args&&... args) {
    // The slot must hold a live QVariant. It is destroyed and a new one is built in the same
    // storage, so the vector that owns the slot notices nothing.
    slot->~QVariant();
    new (slot) QVariant(std::forward<Args>(args)...);
}

// Counterpart of WriteBinaryValue, called for cells whose NULL bit is clear. The slot belongs to
// the row vector and holds NULL until Place() replaces it.
void ReadBinaryValue(BinReader& r, const TEmFieldDef& def, qsizetype row, QVariant* slot) {
    switch (def.type) {
    case TEmFieldType::Integer:
        Place(slot, static_cast<qlonglong>(r.Get<qint64>()));
        return;
    case TEmFieldType::Amount: {
        const Amount a = Amount::FromRaw(r.Get<qint64>());
        // This constructor copies the Amount through its meta type, so the address of the local
        // variable is needed just during the call.
        Place(slot, QMetaType::fromType<Amount>(), &a);
        return;
    }
    case TEmFieldType::Date: {
        const QDate d = QDate::fromJulianDay(r.Get<qint64>());
        if (!d.isValid())
            r.Damaged();
        Place(slot, d);
        return;
    }
    case TEmFieldType::DateTime: {
        const quint8 spec = r.U8();
        const QDate d = QDate::fromJulianDay(r.Get<qint64>());
        const quint32 ms = r.Get<quint32>();
        const qint32 offset = r.Get<qint32>();
        // Tested before the zone text is read and before ms is cast to int. A day has 86400000 ms,
        // so 86399999 is the last accepted value.
        if (spec > dtsZone || !d.isValid() || ms >= 86400000u)
            r.Damaged();
        const QByteArray zone = spec == dtsZone ? r.Text().toLatin1() : QByteArray();
        const QDateTime dt = BuildDateTime(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)),
                                           static_cast<DateTimeSpec>(spec), offset, zone);
        // Parts that are each in range may still not make a date-time, so the message names the
        // field instead of reporting damage.
        if (!dt.isValid())
            Fail(QStringLiteral("data e ora non valida per il campo '%1' alla riga %2").arg(def.name).arg(row));
        Place(slot, dt);
        return;
    }
    case TEmFieldType::Float: {
        const quint64 bits = r.Get<quint64>();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        Place(slot, d);
        return;
    }
    case TEmFieldType::Boolean: {
        const quint8 b = r.U8();
        // WriteBinaryValue stores 0 or 1, so another byte is treated as damage rather than as
        // true.
        if (b > 1)
            r.Damaged();
        Place(slot, b == 1);
        return;
    }
    case TEmFieldType::String:
    case TEmFieldType::Memo:
        Place(slot, r.Text());
        return;
    case TEmFieldType::Blob:
        Place(slot, r.Bytes());
        return;
    }
    r.Damaged();
}

// ReadAny has already matched the magic. The order of the checks decides the message: version
// first, because another version may lay out the rest differently, then length, then CRC. The
// contents are interpreted after these have passed.
TEmPacket ReadBinary(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    // The smallest packet has 20 + 4 + 8 = 32 bytes: header, a field count of 0 and the trailer.
    // Passing this test is what allows the fixed positions below to be read directly.
    if (size < kHeaderSize + 4 + kTrailerSize)
        Fail(QStringLiteral("file troncato"));
    const quint32 version = qFromLittleEndian<quint32>(data + 8);
    if (version != kBinaryVersion)
        Fail(QStringLiteral("versione %1 del formato binario non supportata").arg(version));
    const quint64 declared = qFromLittleEndian<quint64>(data + 12);
    // The declared length counts the whole packet, CRC included, so it must equal the size
    // exactly. The two messages tell a packet that was cut from one with something appended.
    if (declared > static_cast<quint64>(size))
        Fail(QStringLiteral("file troncato"));
    if (declared < static_cast<quint64>(size))
        Fail(QStringLiteral("dati estranei dopo la fine del pacchetto"));
    if (Crc32(data, size - 4) != qFromLittleEndian<quint32>(data + size - 4))
        Fail(QStringLiteral("controllo di integrità fallito"));
    const quint32 rowCount = qFromLittleEndian<quint32>(data + size - kTrailerSize);

    BinReader r(data + kHeaderSize, data + size - kTrailerSize);
    TEmPacket packet;
    const quint32 nf = r.Get<quint32>();
    // Bounds the count by what the remaining bytes could hold before memory is reserved for it:
    // 100 bytes left allow at most 100 / 26 = 3 definitions.
    if (nf > static_cast<quint64>(r.Remaining() / kMinFieldSize))
        r.Damaged();
    packet.fields.reserve(nf);
    for (quint32 i = 0; i < nf; ++i) {
        TEmFieldDef f;
        const quint8 code = r.U8();
        const quint8 flags = r.U8();
        f.size = r.Get<qint32>();
        f.providerFlags = r.Get<qint32>();
        f.tag = r.Get<qint32>();
        f.displayWidth = r.Get<qint32>();
        f.name = r.Text();
        f.displayLabel = r.Text();
        // The writer stores a null label and an empty one alike, so both come back as null.
        if (f.displayLabel.isEmpty())
            f.displayLabel = QString();
        // The code was read first but is judged here, once the name is known and can appear in the
        // message.
        if (!TypeFromCode(code, &f.type))
            Fail(QStringLiteral("tipo di campo sconosciuto (codice %1) per il campo '%2'").arg(code).arg(f.name));
        f.required = flags & ffRequired;
        f.readOnly = flags & ffReadOnly;
        f.visible = flags & ffVisible;
        packet.fields.append(std::move(f));
    }
    CheckDefinitions(packet.fields);

    const qsizetype bitmapSize = (qsizetype(nf) + 7) / 8;
    if (nf == 0 && rowCount > 0)
        Fail(QStringLiteral("righe senza campi"));
    const QString badCount = QStringLiteral("numero di righe %1 non coerente con il contenuto").arg(rowCount);
    // A row takes at least its bitmap, which limits the count before rows are reserved: with 10
    // fields and 100 bytes left, more than 50 rows are refused. The test on nf also avoids
    // dividing by a bitmap size of 0.
    if (nf > 0 && rowCount > static_cast<quint64>(r.Remaining() / bitmapSize))
        Fail(badCount);
    packet.rows.reserve(rowCount);
    for (quint32 row = 1; row <= rowCount; ++row) {
        r.SetRow(row);
        const uchar* bitmap = r.Take(bitmapSize);
        // The row starts with nf invalid variants, that is NULLs, so cells whose bit is set need
        // no work.
        QVector<QVariant>& values = packet.rows.emplace_back(nf);
        QVariant* cells = values.data();
        for (quint32 f = 0; f < nf; ++f)
            if (!(bitmap[f / 8] & (1u << (f % 8))))
                ReadBinaryValue(r, packet.fields[f], row, cells + f);
    }
    // Bytes left over mean that the stored count and the rows present do not agree.
    if (!r.AtEnd())
        Fail(badCount);
    return packet;
}

// ---------------------------------------------------------------------------------------------
// XML form: texts of values

// Characters XML 1.0 can carry (tab, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD, paired surrogates).
bool IsXmlSafe(QStringView s) {
    // A text value that fails here is written as base64 by WriteXml. Surrogates are checked in
    // pairs: a high one needs a low one right after it, and a low one met on its own is refused.
    const char16_t* p = s.utf16();
    const char16_t* const end = p + s.size();
    for (; p < end; ++p) {
        const char16_t c = *p;
        if (c < 0x20) {
            if (c != u'\t' && c != u'\n' && c != u'\r')
                return false;
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            if (p + 1 >= end || p[1] < 0xDC00 || p[1] > 0xDFFF)
                return false;
            ++p;
        } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

void AppendNumber(QByteArray& out, qint64 v, int width = 0) {
    char buf[24];
    // Negating in unsigned arithmetic handles the lowest qint64, whose positive counterpart does
    // not fit in the type. Digits come out lowest first and are appended in reverse. width counts
    // digits without the sign: 7 with width 2 gives '07', -5 with width 4 gives '-0005'.
    quint64 mag = v < 0 ? 0 - static_cast<quint64>(v) : static_cast<quint64>(v);
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag);
    if (v < 0)
        out.append('-');
    for (int i = n; i < width; ++i)
        out.append('0');
    while (n > 0)
        out.append(buf[--n]);
}

// Same text as Amount::ToString ("1234.5", "-0.0001"), written without intermediate strings.
void AppendAmount(QByteArray& out, const Amount& a) {
    const qint64 raw = a.Raw();
    const quint64 mag = raw < 0 ? 0 - static_cast<quint64>(raw) : static_cast<quint64>(raw);
    if (raw < 0)
        out.append('-');
    // With a scale of 10000, raw 10050 gives units 1 and frac 50. One trailing zero goes, leaving
    // 5 with digits at 3, and the padding restores the zeros in front: '1.005'. The starting value
    // of digits must match the number of decimals in Amount::Scale.
    const quint64 units = mag / static_cast<quint64>(Amount::Scale);
    quint64 frac = mag % static_cast<quint64>(Amount::Scale);
    AppendNumber(out, static_cast<qint64>(units));
    if (frac == 0)
        return;
    int digits = 4;
    while (frac % 10 == 0) {
        frac /= 10;
        --digits;
    }
    out.append('.');
    AppendNumber(out, static_cast<qint64>(frac), digits);
}

void AppendDate(QByteArray& out, const QDate& d) {
    // The sign is written apart so that the padding still gives four year digits: -44 becomes
    // '-0044'. Years above 9999 take more digits, which ParseDatePart reads up to nine.
    const int y = d.year();
    if (y < 0)
        out.append('-');
    AppendNumber(out, y < 0 ? -qint64(y) : y, 4);
    out.append('-');
    AppendNumber(out, d.month(), 2);
    out.append('-');
    AppendNumber(out, d.day(), 2);
}

void AppendOffset(QByteArray& out, int offset) {
    out.append(offset < 0 ? '-' : '+');
    // The sign comes from the whole offset and the parts from its absolute value: -12600 gives
    // '-03:30'. Seconds are added when they are not zero, in the longer form that ParseOffset also
    // reads.
    const int a = std::abs(offset);
    AppendNumber(out, a / 3600, 2);
    out.append(':');
    AppendNumber(out, (a / 60) % 60, 2);
    if (a % 60) {
        out.append(':');
        AppendNumber(out, a % 60, 2);
    }
}

// The suffix tells ParseDateTimeText how to rebuild the value: 'Z' for UTC, a bare offset, an
// offset with the zone id in brackets, or normally nothing for local time. The digits before it
// are the wall clock of dt in its own time spec.
void AppendDateTime(QByteArray& out, const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    AppendDate(out, d);
    out.append('T');
    AppendNumber(out, t.hour(), 2);
    out.append(':');
    AppendNumber(out, t.minute(), 2);
    out.append(':');
    AppendNumber(out, t.second(), 2);
    out.append('.');
    AppendNumber(out, t.msec(), 3);
    switch (SpecOf(dt)) {
    case dtsUtc:
        out.append('Z');
        break;
    case dtsOffset:
        AppendOffset(out, dt.offsetFromUtc());
        break;
    case dtsZone:
        AppendOffset(out, dt.offsetFromUtc());
        out.append('[');
        out.append(dt.timeZone().id());
        out.append(']');
        break;
    case dtsLocal:
        // Only a repeated wall clock needs the offset to name its instant.
        if (QDateTime(d, t, Qt::LocalTime).offsetFromUtc() != dt.offsetFromUtc()) {
            AppendOffset(out, dt.offsetFromUtc());
            out.append("[local]");
        }
        break;
    }
}

// Zero is handled apart to keep the sign of -0. FloatingPointShortest asks for the fewest digits
// that still read back as the same double, so 0.1 is written as '0.1'. The words for NaN and the
// infinities are those ParseFloatText tests for.
void AppendFloat(QByteArray& out, double v) {
    if (std::isnan(v))
        out.append("NAN");
    else if (std::isinf(v))
        out.append(v < 0 ? "-INF" : "INF");
    else if (v == 0)
        out.append(std::signbit(v) ? "-0" : "0");
    else
        out.append(QByteArray::number(v, 'g', QLocale::FloatingPointShortest));
}

// Non-negative decimal of exactly `count` digits at `pos`; -1 otherwise.
int Digits(QStringView t, qsizetype pos, int count) {
    // Callers ask for at most nine digits, so the largest value, 999999999, fits in an int. A
    // range outside t gives -1, just as a non-digit does, which spares callers a length check.
    if (pos < 0 || pos + count > t.size())
        return -1;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = t[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// "[-]yyyy-MM-dd" with four to nine year digits; returns the characters used, 0 when invalid.
qsizetype ParseDatePart(QStringView t, QDate* out) {
    qsizetype i = 0;
    const bool negative = !t.isEmpty() && t[0] == u'-';
    if (negative)
        ++i;
    qsizetype yearDigits = 0;
    while (i + yearDigits < t.size() && t[i + yearDigits].unicode() >= u'0' && t[i + yearDigits].unicode() <= u'9')
        ++yearDigits;
    // Nine digits is the most that Digits() can turn into an int without overflow.
    if (yearDigits < 4 || yearDigits > 9)
        return 0;
    const int year = Digits(t, i, static_cast<int>(yearDigits));
    i += yearDigits;
    // Six characters, '-MM-dd', must follow the year. Text after them is left to the caller, which
    // is how ParseDateTimeText finds the start of the time.
    if (i + 6 > t.size() || t[i] != u'-' || t[i + 3] != u'-')
        return 0;
    const int month = Digits(t, i + 1, 2);
    const int day = Digits(t, i + 4, 2);
    if (month < 0 || day < 0)
        return 0;
    // QDate rejects days that do not exist, such as 2023-02-29, and the year 0.
    const QDate d(negative ? -year : year, month, day);
    if (!d.isValid())
        return 0;
    *out = d;
    return i + 6;
}

bool ParseDateText(QStringView t, QDate* out) {
    t = t.trimmed();
    QDate d;
    if (ParseDatePart(t, &d) != t.size())
        return false;
    *out = d;
    return true;
}

// Offset "+hh:mm" or "+hh:mm:ss" at the start of t; returns the characters used, 0 when invalid.
qsizetype ParseOffset(QStringView t, int* out) {
    // For '+05:30' the result is 5 * 3600 + 30 * 60 = 19800 with 6 characters used. Whatever
    // follows is left for the caller to accept or refuse.
    if (t.size() < 6 || (t[0] != u'+' && t[0] != u'-') || t[3] != u':')
        return 0;
    const int h = Digits(t, 1, 2), m = Digits(t, 4, 2);
    if (h < 0 || m < 0 || h > 23 || m > 59)
        return 0;
    int s = 0;
    qsizetype used = 6;
    if (t.size() >= 9 && t[6] == u':') {
        s = Digits(t, 7, 2);
        if (s < 0 || s > 59)
            return 0;
        used = 9;
    }
    const int v = h * 3600 + m * 60 + s;
    *out = t[0] == u'-' ? -v : v;
    return used;
}

// Works from left to right with i at the next unread character: date, time, optional fraction,
// then the suffix. *out is set after the whole text has been consumed and a valid date-time built,
// so a failure leaves it untouched.
bool ParseDateTimeText(QStringView t, QDateTime* out) {
    t = t.trimmed();
    QDate d;
    qsizetype i = ParseDatePart(t, &d);
    // The nine characters are the separator and 'hh:mm:ss'; a blank is accepted in place of 'T'.
    // Checking the length first allows the fixed positions to be indexed.
    if (i == 0 || i + 9 > t.size() || (t[i] != u'T' && t[i] != u' ') || t[i + 3] != u':' || t[i + 6] != u':')
        return false;
    const int h = Digits(t, i + 1, 2), mi = Digits(t, i + 4, 2), s = Digits(t, i + 7, 2);
    if (h < 0 || mi < 0 || s < 0)
        return false;
    i += 9;
    int ms = 0;
    if (i < t.size() && t[i] == u'.') {
        int n = 0;
        while (i + 1 + n < t.size() && t[i + 1 + n].unicode() >= u'0' && t[i + 1 + n].unicode() <= u'9')
            ++n;
        // One to three digits count as a decimal fraction: '.5' is 500 ms, '.05' is 50 ms and
        // '.005' is 5 ms. A finer fraction is refused, since QTime holds whole milliseconds and
        // digits would be lost.
        if (n < 1 || n > 3)
            return false;
        ms = Digits(t, i + 1, n) * (n == 1 ? 100 : n == 2 ? 10 : 1);
        i += 1 + n;
    }
    const QTime time(h, mi, s, ms);
    if (!time.isValid())
        return false;

    DateTimeSpec spec = dtsLocal;
    std::optional<int> offset;
    QByteArray zone;
    if (i < t.size() && t[i] == u'Z') {
        spec = dtsUtc;
        ++i;
    } else if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        int off = 0;
        const qsizetype used = ParseOffset(t.mid(i), &off);
        if (used == 0)
            return false;
        offset = off;
        spec = dtsOffset;
        i += used;
    }
    // The bracket refines what came before it. After an offset, '[local]' turns the value back
    // into local time and keeps the offset to pick the instant; other content is taken as a zone
    // id, with or without an offset. The bracket must end the text, must not be empty and cannot
    // follow 'Z'.
    if (i < t.size() && t[i] == u'[') {
        const qsizetype close = t.indexOf(u']', i);
        if (close != t.size() - 1 || close == i + 1 || spec == dtsUtc)
            return false;
        const QStringView id = t.mid(i + 1, close - i - 1);
        if (id == u"local") {
            if (!offset)
                return false;
            spec = dtsLocal;
        } else {
            spec = dtsZone;
            zone = id.toLatin1();
        }
        i = close + 1;
    }
    if (i != t.size())
        return false;
    const QDateTime dt = BuildDateTime(d, time, spec, offset, zone);
    if (!dt.isValid())
        return false;
    *out = dt;
    return true;
}

bool ParseAmountText(QStringView t, Amount* out) {
    t = t.trimmed();
    // The shape is checked before TryParse sees the text: an optional sign, at least one digit
    // and, after a point, at least one more. '1.' and '.5' are therefore refused.
    qsizetype i = (!t.isEmpty() && (t[0] == u'-' || t[0] == u'+')) ? 1 : 0;
    qsizetype intDigits = 0, fracDigits = 0;
    while (i < t.size() && t[i].unicode() >= u'0' && t[i].unicode() <= u'9') {
        ++i;
        ++intDigits;
    }
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && t[i].unicode() >= u'0' && t[i].unicode() <= u'9') {
            ++i;
            ++fracDigits;
        }
        if (fracDigits == 0)
            return false;
    }
    // More than four decimals would be rounded: a packet holds amounts exactly or not at all.
    if (i != t.size() || intDigits == 0 || fracDigits > 4)
        return false;
    return Amount::TryParse(t, out, Rounding::Truncate);
}

bool ParseFloatText(QStringView t, double* out) {
    t = t.trimmed();
    // The words are tested first because the character filter further down would refuse their
    // letters.
    if (t.compare(u"NAN", Qt::CaseInsensitive) == 0) {
        *out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (t.compare(u"INF", Qt::CaseInsensitive) == 0 || t.compare(u"+INF", Qt::CaseInsensitive) == 0) {
        *out = std::numeric_limits<double>::infinity();
        return true;
    }
    if (t.compare(u"-INF", Qt::CaseInsensitive) == 0) {
        *out = -std::numeric_limits<double>::infinity();
        return true;
    }
    for (const QChar c : t)
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E') || c.unicode() > 127)
            return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        return false;
    *out = v;
    return true;
}

// Serves both row values and the flags in field definitions. *out stays untouched when the text is
// none of the accepted forms.
bool ParseBooleanText(QStringView t, bool* out) {
    t = t.trimmed();
    if (t.compare(u"true", Qt::CaseInsensitive) == 0 || t == u"1") {
        *out = true;
        return true;
    }
    if (t.compare(u"false", Qt::CaseInsensitive) == 0 || t == u"0") {
        *out = false;
        return true;
    }
    return false;
}

bool DecodeBase64(QStringView t, QByteArray* out) {
    QByteArray ascii;
    ascii.reserve(t.size());
    // White space is dropped first, because the strict decoding below stops at characters outside
    // the alphabet and long base64 may be wrapped. Characters above 127 are refused before the
    // cast to char could turn them into some other byte. An empty text decodes to an empty array.
    for (const QChar c : t) {
        if (c.isSpace())
            continue;
        if (c.unicode() > 127)
            return false;
        ascii.append(static_cast<char>(c.unicode()));
    }
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return false;
    *out = std::move(result.decoded);
    return true;
}

// ---------------------------------------------------------------------------------------------
// XML form: writer

class XmlOut {
public:
    explicit XmlOut(qsizetype estimate) { m_out.reserve(estimate); }

    void Raw(const char* s) { m_out.append(s); }
    void Raw(const QByteArray& s) { m_out.append(s); }
    // Direct access for markup and for text that needs no escaping; texts with arbitrary
    // characters have to go through Escaped().
    QByteArray& Bytes() { return m_out; }

    // Escapes a text that IsXmlSafe accepted. In attributes tab and line breaks become character
    // references (attribute normalisation would turn them into blanks); in element text CR does
    // (the parser would fold CR LF into LF) and '>' only where it would close "]]>".
    void Escaped(QStringView s, bool attribute) {
        const char16_t* p = s.utf16();
        const char16_t* const begin = p;
        const char16_t* const end = p + s.size();
        for (; p < end; ++p) {
            const char16_t c = *p;
            if (c >= 0x80) {
                // A whole run of non-ASCII units is encoded in one call, so the halves of a
                // surrogate pair stay together. The buffer grows by the worst case of three bytes
                // per unit and is then cut to the bytes written.
                const char16_t* run = p;
                while (p < end && *p >= 0x80)
                    ++p;
                const qsizetype n = p - run;
                const qsizetype at = m_out.size();
                m_out.resize(at + n * 3);
                m_out.resize(at + EncodeUtf8(QStringView(run, n), m_out.data() + at));
                // The run loop stopped one past its last unit; stepping back offsets the ++p of
                // the for loop, which would otherwise skip a character.
                --p;
                continue;
            }
            switch (c) {
            case u'&': m_out.append("&amp;"); break;
            case u'<': m_out.append("&lt;"); break;
            case u'"':
                if (attribute)
                    m_out.append("&quot;");
                else
                    m_out.append('"');
                break;
            case u'>':
                if (attribute || (p - begin >= 2 && p[-1] == u']' && p[-2] == u']'))
                    m_out.append("&gt;");
                else
                    m_out.append('>');
                break;
            case u'\r': m_out.append("&#13;"); break;
            case u'\n':
                if (attribute)
                    m_out.append("&#10;");
                else
                    m_out.append('\n');
                break;
            case u'\t':
                if (attribute)
                    m_out.append("&#9;");
                else
                    m_out.append('\t');
                break;
            default:
                m_out.append(static_cast<char>(c));
                break;
            }
        }
    }

private:
    QByteArray m_out;
};

// Writes the text of a scalar (non-memo, non-blob, XML-safe) value.
void AppendScalar(XmlOut& x, const QVariant& v, TEmFieldType type) {
    // Strings are escaped for an attribute, because that is where WriteXml puts scalars; ReadRow
    // hands them to ParseValue on the way back.
    QByteArray& out = x.Bytes();
    switch (type) {
    case TEmFieldType::Integer: AppendNumber(out, As<qlonglong>(v)); break;
    case TEmFieldType::Amount: AppendAmount(out, As<Amount>(v)); break;
    case TEmFieldType::Date: AppendDate(out, As<QDate>(v)); break;
    case TEmFieldType::DateTime: AppendDateTime(out, As<QDateTime>(v)); break;
    case TEmFieldType::Float: AppendFloat(out, As<double>(v)); break;
    case TEmFieldType::Boolean: out.append(As<bool>(v) ? "true" : "false"); break;
    case TEmFieldType::String:
    case TEmFieldType::Memo: x.Escaped(As<QString>(v), true); break;
    case TEmFieldType::Blob: out.append(As<QByteArray>(v).toBase64()); break;
    }
}

// Properties equal to those of a default TEmFieldDef are left out, and ReadFieldDef starts from
// the same defaults. Changing a default in the struct therefore changes the meaning of XML packets
// already written.
void AppendFieldDef(XmlOut& x, const TEmFieldDef& f) {
    static const TEmFieldDef kDefault;
    QByteArray& out = x.Bytes();
    out.append("      <FIELD attrname=\"");
    x.Escaped(f.name, true);
    out.append("\" fieldtype=\"");
    out.append(FieldTypeName(f.type).toLatin1());
    out.append('"');
    auto number = [&](const char* name, int value, int def) {
        if (value == def)
            return;
        out.append(' ');
        out.append(name);
        out.append("=\"");
        AppendNumber(out, value);
        out.append('"');
    };
    auto flag = [&](const char* name, bool value, bool def) {
        if (value == def)
            return;
        out.append(' ');
        out.append(name);
        out.append(value ? "=\"true\"" : "=\"false\"");
    };
    number("WIDTH", f.size, kDefault.size);
    flag("required", f.required, kDefault.required);
    number("flags", f.providerFlags, kDefault.providerFlags);
    flag("readonly", f.readOnly, kDefault.readOnly);
    // An empty label is left out just like a null one. The label is free text, unlike the name,
    // which WriteXml has already checked, hence the test for characters XML cannot carry.
    if (!f.displayLabel.isEmpty()) {
        if (!IsXmlSafe(f.displayLabel))
            Fail(QStringLiteral("l'etichetta del campo '%1' contiene caratteri non ammessi").arg(f.name));
        out.append(" label=\"");
        x.Escaped(f.displayLabel, true);
        out.append('"');
    }
    number("tag", f.tag, kDefault.tag);
    flag("visible", f.visible, kDefault.visible);
    number("displaywidth", f.displayWidth, kDefault.displayWidth);
    out.append("/>\n");
}

QByteArray WriteXml(const TEmPacket& packet) {
    const TEmFieldDefs& fields = packet.fields;
    const qsizetype nf = fields.size();
    std::vector<QByteArray> names;
    names.reserve(nf);
    for (const TEmFieldDef& f : fields) {
        // Names become attribute and element names in the rows, where escaping cannot help, so an
        // unfit one stops the writing before output begins. The UTF-8 form is kept for reuse in
        // the rows.
        if (!IsXmlName(f.name))
            Fail(QStringLiteral("il nome di campo '%1' non è ammesso in un pacchetto XML").arg(f.name));
        names.push_back(f.name.toUtf8());
    }

    XmlOut x(256 + nf * 64 + packet.rows.size() * (16 + nf * 16));
    QByteArray& out = x.Bytes();
    out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DATAPACKET Version=\"1\">\n  <METADATA>\n"
               "    <FIELDS>\n");
    for (const TEmFieldDef& f : fields)
        AppendFieldDef(x, f);
    out.append("    </FIELDS>\n  </METADATA>\n  <ROWDATA>\n");

    // One scratch per field rather than one per row: values[f] may point into scratch[f] and is
    // used again when the child elements are written, after the attribute loop has gone through
    // the other fields.
    std::vector<QVariant> scratch(nf);
    std::vector<const QVariant*> values(nf);
    std::vector<qsizetype> children;
    qsizetype rowNo = 0;
    for (const QVector<QVariant>& row : packet.rows) {
        ++rowNo;
        if (row.size() != nf)
            Fail(QStringLiteral("la riga %1 ha %2 valori invece di %3").arg(rowNo).arg(row.size()).arg(nf));
        children.clear();
        out.append("    <ROW");
        for (qsizetype f = 0; f < nf; ++f) {
            const TEmFieldType type = fields[f].type;
            const QVariant* v = values[f] = WritableValue(row[f], fields[f], rowNo, &scratch[f]);
            // A NULL leaves no trace in the row. ReadRow begins with NULLs and keeps them for
            // fields it does not meet.
            if (!v)
                continue;
            // Attributes must be complete before the start tag closes, so memos, blobs and strings
            // with characters XML cannot carry are put aside here and follow as child elements.
            if (type == TEmFieldType::Memo || type == TEmFieldType::Blob ||
                (type == TEmFieldType::String && !IsXmlSafe(As<QString>(*v)))) {
                children.push_back(f);
                continue;
            }
            out.append(' ');
            out.append(names[f]);
            out.append("=\"");
            AppendScalar(x, *v, type);
            out.append('"');
        }
        if (children.empty()) {
            out.append("/>\n");
            continue;
        }
        out.append(">\n");
        for (const qsizetype f : children) {
            const QVariant& v = *values[f];
            out.append("      <");
            out.append(names[f]);
            QByteArray base64;
            bool empty = false;
            if (fields[f].type == TEmFieldType::Blob) {
                base64 = As<QByteArray>(v).toBase64();
                empty = base64.isEmpty();
            } else if (!IsXmlSafe(As<QString>(v))) {
                // Such text travels as base64 of its UTF-8 bytes, and the attribute tells ReadRow
                // to have it decoded. A lone surrogate arrives as U+FFFD, because Utf8() replaces
                // it. The text has at least one character here, so empty can stay false.
                out.append(" encoding=\"base64\"");
                base64 = Utf8(As<QString>(v)).toBase64();
            } else {
                empty = As<QString>(v).isEmpty();
            }
            // An element without content stands for an empty value, as opposed to NULL, which has
            // no element at all.
            if (empty) {
                out.append("/>\n");
                continue;
            }
            out.append('>');
            // An empty base64 at this point means plain text, since an empty blob has just been
            // dealt with.
            if (!base64.isEmpty())
                out.append(base64);
            else
                x.Escaped(As<QString>(v), false);
            out.append("</");
            out.append(names[f]);
            out.append(">\n");
        }
        out.append("    </ROW>\n");
    }
    out.append("  </ROWDATA>\n</DATAPACKET>\n");
    // out refers to the buffer inside x; the move hands it over instead of copying it.
    return std::move(out);
}

// ---------------------------------------------------------------------------------------------
// XML form: reader

class XmlPacketReader {
public:
    // The parser moves strictly forward: Next() goes from one element boundary to the next,
    // ElementText() through the inside of a value. One object reads one packet, because Read()
    // moves m_packet out. With namespace processing off, prefixes are not resolved against
    // declarations.
    explicit XmlPacketReader(const QByteArray& bytes) : m_r(bytes) { m_r.setNamespaceProcessing(false); }

    TEmPacket Read() {
        if (Next() != QXmlStreamReader::StartElement || m_r.name() != u"DATAPACKET")
            Structure(QStringLiteral("elemento 'DATAPACKET' atteso"));
        bool haveVersion = false;
        // Other attributes are refused rather than ignored. The version is compared as text, so '
        // 1 ' is accepted after trimming but '1.0' is not.
        for (const QXmlStreamAttribute& a : m_r.attributes()) {
            if (a.name() != u"Version")
                Structure(QStringLiteral("attributo '%1' inatteso in 'DATAPACKET'").arg(a.name().toString()));
            if (a.value().trimmed() != u"1")
                Fail(QStringLiteral("versione '%1' del pacchetto XML non supportata").arg(Quoted(a.value())));
            haveVersion = true;
        }
        if (!haveVersion)
            Structure(QStringLiteral("attributo 'Version' mancante in 'DATAPACKET'"));

        ExpectStart(u"METADATA");
        NoAttributes();
        ExpectStart(u"FIELDS");
        NoAttributes();
        ReadFields();
        ExpectEnd();  // METADATA

        // ROWDATA may be missing, which gives a packet with definitions and no rows. After it, or
        // in its place, the end tag of DATAPACKET must come.
        auto t = Next();
        if (t == QXmlStreamReader::StartElement && m_r.name() == u"ROWDATA") {
            NoAttributes();
            ReadRows();
            t = Next();
        }
        if (t != QXmlStreamReader::EndElement)
            Unexpected(t);
        if (Next() != QXmlStreamReader::EndDocument)
            Structure(QStringLiteral("contenuto inatteso dopo la fine del pacchetto"));
        return std::move(m_packet);
    }

private:
    // Takes the line from the parser's current position, so it has to be called before reading on
    // from the offending token.
    [[noreturn]] void Structure(const QString& what) {
        Fail(QStringLiteral("XML non valido alla riga %1: %2").arg(m_r.lineNumber()).arg(what));
    }

    [[noreturn]] void StreamError() {
        if (m_r.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            Structure(QStringLiteral("documento incompleto"));
        Structure(QStringLiteral("documento mal formato (%1)").arg(m_r.errorString()));
    }

    [[noreturn]] void Unexpected(QXmlStreamReader::TokenType t) {
        if (t == QXmlStreamReader::StartElement)
            Structure(QStringLiteral("elemento '%1' inatteso").arg(m_r.name().toString()));
        if (t == QXmlStreamReader::EndDocument)
            Structure(QStringLiteral("documento incompleto"));
        Structure(QStringLiteral("fine dell'elemento '%1' inattesa").arg(m_r.name().toString()));
    }

    // The reader stands at the end of the text: name the line where its last visible character is.
    [[noreturn]] void StrayText() {
        const QStringView text = m_r.text();
        qsizetype end = text.size();
        while (end > 0 && text[end - 1].isSpace())
            --end;
        const qint64 line = m_r.lineNumber() - text.mid(end).count(u'\n');
        Fail(QStringLiteral("XML non valido alla riga %1: testo inatteso '%2'").arg(line).arg(Quoted(text.trimmed())));
    }

    // Tokens that can happen anywhere: refused (DTD, entities), skipped (comments, instructions,
    // blank text between elements) or failing (parser errors).
    QXmlStreamReader::TokenType Filter(QXmlStreamReader::TokenType t) {
        // The calls in the first cases do not return, so they need no break and control cannot run
        // into the next case.
        switch (t) {
        case QXmlStreamReader::Invalid:
            StreamError();
        case QXmlStreamReader::DTD:
            Structure(QStringLiteral("dichiarazione DTD non ammessa"));
        case QXmlStreamReader::EntityReference:
            Structure(QStringLiteral("riferimento all'entità '%1' non ammesso").arg(m_r.name().toString()));
        default:
            return t;
        }
    }

    // The next element boundary or the end of the document; text there must be blank.
    QXmlStreamReader::TokenType Next() {
        for (;;) {
            const auto t = Filter(m_r.readNext());
            switch (t) {
            case QXmlStreamReader::Characters:
                if (!m_r.isWhitespace())
                    StrayText();
                continue;
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
            case QXmlStreamReader::NoToken:
                continue;
            default:
                return t;
            }
        }
    }

    // Leaves the parser on the start tag, so that NoAttributes() can still inspect its attributes.
    void ExpectStart(QStringView name) {
        const auto t = Next();
        if (t != QXmlStreamReader::StartElement || m_r.name() != name)
            Structure(QStringLiteral("elemento '%1' atteso").arg(name.toString()));
    }

    void ExpectEnd() {
        const auto t = Next();
        if (t != QXmlStreamReader::EndElement)
            Unexpected(t);
    }

    void NoAttributes() {
        if (!m_r.attributes().isEmpty())
            Structure(QStringLiteral("attributo '%1' inatteso in '%2'")
                          .arg(m_r.attributes().first().name().toString(), m_r.name().toString()));
    }

    // Entered on the start tag of FIELDS and left on its end tag. A FIELD must have no content,
    // which ExpectEnd() enforces after the definition has been taken from its attributes.
    void ReadFields() {
        for (;;) {
            const auto t = Next();
            if (t == QXmlStreamReader::EndElement)
                break;
            if (t != QXmlStreamReader::StartElement || m_r.name() != u"FIELD")
                Unexpected(t);
            m_packet.fields.append(ReadFieldDef());
            ExpectEnd();
        }
        CheckDefinitions(m_packet.fields);
        // The index uses the exact name, although CheckDefinitions refuses names that differ just
        // in case: a row that says 'id' does not match a field 'ID'. The stored positions are
        // indexes into fields, so the list must not change afterwards.
        m_index.reserve(m_packet.fields.size());
        for (qsizetype i = 0; i < m_packet.fields.size(); ++i)
            m_index.insert(m_packet.fields[i].name, i);
    }

    TEmFieldDef ReadFieldDef() {
        TEmFieldDef f;
        std::optional<QString> typeName;
        const QXmlStreamAttributes attributes = m_r.attributes();
        // The name is looked for in a pass of its own, so that errors in other attributes can
        // mention the field wherever attrname stands in the tag.
        for (const QXmlStreamAttribute& a : attributes)
            if (a.name() == u"attrname")
                f.name = a.value().toString();
        const QString who = f.name.isEmpty() ? QStringLiteral("senza nome") : QStringLiteral("'%1'").arg(f.name);
        // Ends in Structure(), which throws, so the two lambdas below reach their return just with
        // a value that was parsed.
        auto bad = [&](const QXmlStreamAttribute& a) {
            Structure(QStringLiteral("valore '%1' non valido per l'attributo '%2' del campo %3")
                          .arg(Quoted(a.value()), a.name().toString(), who));
        };
        auto integer = [&](const QXmlStreamAttribute& a) {
            bool ok = false;
            const int v = a.value().trimmed().toInt(&ok);
            if (!ok)
                bad(a);
            return v;
        };
        auto boolean = [&](const QXmlStreamAttribute& a) {
            bool v = false;
            if (!ParseBooleanText(a.value(), &v))
                bad(a);
            return v;
        };
        // Attributes that are absent keep the defaults of TEmFieldDef, matching what
        // AppendFieldDef leaves out. An unknown attribute is an error and not skipped, so a new
        // property cannot be read by this code without an entry here.
        for (const QXmlStreamAttribute& a : attributes) {
            const QStringView n = a.name();
            if (n == u"attrname")
                continue;
            if (n == u"fieldtype")
                typeName = a.value().trimmed().toString();
            else if (n == u"WIDTH")
                f.size = integer(a);
            else if (n == u"required")
                f.required = boolean(a);
            else if (n == u"flags")
                f.providerFlags = integer(a);
            else if (n == u"readonly")
                f.readOnly = boolean(a);
            else if (n == u"label")
                f.displayLabel = a.value().toString();
            else if (n == u"tag")
                f.tag = integer(a);
            else if (n == u"visible")
                f.visible = boolean(a);
            else if (n == u"displaywidth")
                f.displayWidth = integer(a);
            else
                Structure(QStringLiteral("attributo '%1' sconosciuto nella definizione del campo %2")
                              .arg(n.toString(), who));
        }
        if (f.name.isEmpty())
            Structure(QStringLiteral("definizione di campo senza 'attrname'"));
        if (!typeName)
            Structure(QStringLiteral("tipo mancante per il campo %1").arg(who));
        if (!FieldTypeFromName(*typeName, &f.type))
            Structure(QStringLiteral("tipo di campo '%1' sconosciuto per il campo %2").arg(Quoted(*typeName), who));
        return f;
    }

    void ReadRows() {
        for (;;) {
            const auto t = Next();
            if (t == QXmlStreamReader::EndElement)
                return;
            if (t != QXmlStreamReader::StartElement || m_r.name() != u"ROW")
                Unexpected(t);
            ReadRow();
        }
    }

    // The text passed in names the row of the packet; this adds the line in the file, which
    // differs because of the definitions and child elements.
    [[noreturn]] void RowFail(const QString& what) {
        Fail(QStringLiteral("%1 (riga %2 del file)").arg(what, QString::number(m_r.lineNumber())));
    }

    // Values usually come in field order: try the field after the last one before the hash.
    qsizetype FieldOf(QStringView name, std::vector<char>& seen) {
        const TEmFieldDefs& fields = m_packet.fields;
        // The writer leaves NULL fields out, so the next name may lie a little further on: with
        // m_next at 3, fields 3 to 7 are compared directly before the hash is asked, which saves
        // building a QString. Names may come in another order; that costs time but gives the same
        // result.
        qsizetype f = m_next < fields.size() && fields[m_next].name == name ? m_next : -1;
        for (qsizetype k = m_next + 1; f < 0 && k < fields.size() && k <= m_next + 4; ++k)
            if (fields[k].name == name)
                f = k;
        if (f < 0)
            f = m_index.value(name.toString(), -1);
        m_next = f + 1;
        if (f < 0)
            RowFail(QStringLiteral("campo '%1' non definito alla riga %2").arg(name.toString(), QString::number(m_rowNo)));
        // seen covers attributes and child elements together, so a field given both ways in one
        // row is a repetition too.
        if (seen[f])
            RowFail(QStringLiteral("campo '%1' ripetuto alla riga %2").arg(name.toString(), QString::number(m_rowNo)));
        seen[f] = 1;
        return f;
    }

    void ReadRow() {
        ++m_rowNo;
        const qsizetype nf = m_packet.fields.size();
        if (nf == 0)
            Structure(QStringLiteral("righe senza campi"));
        // Cells start as invalid variants, that is NULL, and stay so for fields the row does not
        // mention.
        QVector<QVariant> values(nf);
        std::vector<char> seen(nf, 0);
        m_next = 0;
        for (const QXmlStreamAttribute& a : m_r.attributes()) {
            const qsizetype f = FieldOf(a.name(), seen);
            // Attributes have no way to carry the encoding mark, so false is passed. A blob given
            // as an attribute is still decoded, because ParseValue does that on account of its
            // type.
            values[f] = ParseValue(a.value(), m_packet.fields[f], false);
        }
        for (;;) {
            const auto t = Next();
            if (t == QXmlStreamReader::EndElement)
                break;
            if (t != QXmlStreamReader::StartElement)
                Unexpected(t);
            // Child elements go on with the same m_next and seen as the attributes. m_next may
            // already stand past the memo or blob named here, and then the hash finds it.
            const qsizetype f = FieldOf(m_r.name(), seen);
            const TEmFieldDef& def = m_packet.fields[f];
            bool base64 = false;
            for (const QXmlStreamAttribute& a : m_r.attributes()) {
                if (a.name() != u"encoding")
                    Structure(QStringLiteral("attributo '%1' inatteso nel valore del campo '%2'")
                                  .arg(a.name().toString(), def.name));
                if (a.value() != u"base64")
                    Structure(QStringLiteral("codifica '%1' sconosciuta per il campo '%2'")
                                  .arg(Quoted(a.value()), def.name));
                base64 = true;
            }
            // The mark is meant for text that XML cannot carry, so types with a plain text form
            // refuse it. On a blob it changes nothing, because its content is read as base64 in
            // any case.
            if (base64 && def.type != TEmFieldType::String && def.type != TEmFieldType::Memo &&
                def.type != TEmFieldType::Blob)
                Structure(QStringLiteral("codifica base64 non ammessa per il campo '%1' (%2)")
                              .arg(def.name, FieldTypeName(def.type)));
            // Consumes tokens through the end tag of the value, so the following Next() sees
            // another child or the end of ROW. The attributes had to be examined before this,
            // while the parser was still on the start tag.
            const QString text = ElementText(def);
            values[f] = ParseValue(text, def, base64);
        }
        m_packet.rows.append(std::move(values));
    }

    // The text of a value element up to its end; nested elements are refused.
    QString ElementText(const TEmFieldDef& def) {
        QString text;
        for (;;) {
            // Next() cannot be used here, since it refuses text that is not blank. The content may
            // arrive in several pieces, for example around a comment, so they are joined.
            const auto t = Filter(m_r.readNext());
            switch (t) {
            case QXmlStreamReader::Characters:
                text += m_r.text();
                break;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            case QXmlStreamReader::StartElement:
                Structure(QStringLiteral("elemento '%1' inatteso nel valore del campo '%2'")
                              .arg(m_r.name().toString(), def.name));
            case QXmlStreamReader::EndElement:
                return text;
            default:
                Unexpected(t);
            }
        }
    }

    // Reads attribute values and child element texts alike; the field type decides the syntax. The
    // results have the QVariant types named by ReprTypeId.
    QVariant ParseValue(QStringView text, const TEmFieldDef& def, bool base64) {
        auto bad = [&]() { RowFail(RowValueError(text.toString(), def, m_rowNo)); };
        switch (def.type) {
        case TEmFieldType::String:
        case TEmFieldType::Memo: {
            // An empty attribute or element gives an empty non-null text, which keeps it distinct
            // from a missing one.
            if (!base64)
                return NonNullText(text);
            QByteArray utf8;
            if (!DecodeBase64(text, &utf8))
                bad();
            // Stateless makes the decoder report a sequence cut off at the end as an error instead
            // of waiting for more input. hasError() is meaningful after decode() has run.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString s = decoder.decode(utf8);
            if (decoder.hasError())
                bad();
            return s.isNull() ? QStringLiteral("") : s;
        }
        case TEmFieldType::Blob: {
            QByteArray b;
            if (!DecodeBase64(text, &b))
                bad();
            return b;
        }
        case TEmFieldType::Integer: {
            bool ok = false;
            const qint64 v = text.trimmed().toLongLong(&ok);
            if (!ok)
                bad();
            return QVariant::fromValue<qint64>(v);
        }
        case TEmFieldType::Amount: {
            Amount a;
            if (!ParseAmountText(text, &a))
                bad();
            return QVariant::fromValue(a);
        }
        case TEmFieldType::Date: {
            QDate d;
            if (!ParseDateText(text, &d))
                bad();
            return d;
        }
        case TEmFieldType::DateTime: {
            QDateTime dt;
            if (!ParseDateTimeText(text, &dt))
                bad();
            return dt;
        }
        case TEmFieldType::Float: {
            double v = 0;
            if (!ParseFloatText(text, &v))
                bad();
            return v;
        }
        case TEmFieldType::Boolean: {
            bool v = false;
            if (!ParseBooleanText(text, &v))
                bad();
            return v;
        }
        }
        // Reached when def.type is outside the enumeration. bad() throws, but the lambda does not
        // declare it, so a return has to follow.
        bad();
        return QVariant();
    }

    QXmlStreamReader m_r;
    TEmPacket m_packet;
    QHash<QString, qsizetype> m_index;
    // Number of the row being read, counted from 1 and used in messages.
    qsizetype m_rowNo = 0;
    qsizetype m_next = 0;  // field expected next in the current row
};

// ---------------------------------------------------------------------------------------------

bool StartsWith(const QByteArray& bytes, const char* prefix, qsizetype n) {
    // The length is passed in because the prefix may contain zero bytes, at which a C string would
    // end.
    return bytes.size() >= n && std::memcmp(bytes.constData(), prefix, static_cast<size_t>(n)) == 0;
}

TEmPacket ReadAny(const QByteArray& bytes) {
    if (bytes.isEmpty())
        Fail(QStringLiteral("file vuoto"));
    if (StartsWith(bytes, kMagic, sizeof kMagic))
        return ReadBinary(bytes);
    // The roles are swapped here: the question is whether a short input is a beginning of the
    // magic. kMagic converts to a QByteArray that stops at its final zero and so has 7 bytes,
    // exactly the longest input that gets this far.
    if (bytes.size() < qsizetype(sizeof kMagic) && StartsWith(kMagic, bytes.constData(), bytes.size()))
        Fail(QStringLiteral("file troncato"));
    // XML: after an optional byte order mark and blanks the first character is '<'.
    qsizetype i = 0;
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    // UTF-16 is recognised by its byte order mark and goes straight to the XML reader, because the
    // byte-wise search for '<' below does not suit two-byte characters.
    if (bytes.size() >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
        return XmlPacketReader(bytes).Read();
    // The UTF-8 mark is skipped just for this look ahead; the parser gets the bytes from their
    // start.
    if (bytes.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        i = 3;
    while (i < bytes.size() && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n'))
        ++i;
    if (i < bytes.size() && p[i] == '<')
        return XmlPacketReader(bytes).Read();
    if (i == bytes.size())
        Fail(QStringLiteral("file vuoto"));
    Fail(QStringLiteral("formato sconosciuto"));
}

QByteArray WriteAny(const TEmPacket& packet, TEmPacketFormat format) {
    // Checked once here for both forms, so the writers can count on names that are present and
    // unique. Rows without fields are refused because both readers refuse them as well.
    CheckDefinitions(packet.fields);
    if (packet.fields.isEmpty() && !packet.rows.isEmpty())
        Fail(QStringLiteral("righe senza campi"));
    return format == TEmPacketFormat::Binary ? WriteBinary(packet) : WriteXml(packet);
}

}  // namespace

// Only PacketFault is translated into EEmError; other exceptions, such as one for lack of memory,
// pass through unchanged.
QByteArray WritePacket(const TEmPacket& packet, TEmPacketFormat format) {
    try {
        return WriteAny(packet, format);
    } catch (const PacketFault& fault) {
        throw EEmError(QStringLiteral("Pacchetto dati non valido: %1").arg(fault.what));
    }
}

// sourceName is used for the error text alone; the form is recognised from the bytes and not from
// a file extension.
TEmPacket ReadPacket(const QByteArray& bytes, const QString& sourceName) {
    try {
        return ReadAny(bytes);
    } catch (const PacketFault& fault) {
        throw EEmError(QStringLiteral("%1: %2").arg(sourceName, fault.what));
    }
}

void SavePacketFile(const TEmPacket& packet, const QString& fileName, TEmPacketFormat format) {
    const QString failure = QStringLiteral("Impossibile scrivere il file '%1': %2");
    QByteArray bytes;
    try {
        // The packet is encoded completely before the file is opened, so one that cannot be
        // written does not touch the disk.
        bytes = WriteAny(packet, format);
    } catch (const PacketFault& fault) {
        throw EEmError(failure.arg(fileName, fault.what));
    }
    // QSaveFile writes to a temporary file and replaces the target at commit(). Leaving by an
    // exception before that discards the temporary file and keeps an existing target as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EEmError(failure.arg(fileName, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        // The reason is saved first, because cancelWriting() sets an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw EEmError(failure.arg(fileName, reason));
    }
    if (!file.commit())
        throw EEmError(failure.arg(fileName, file.errorString()));
}

TEmPacket LoadPacketFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EEmError(QStringLiteral("Impossibile aprire il file '%1': %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll() has no failure result: it returns what it got, possibly nothing. Without this test
    // a read error could pass for an empty or truncated packet.
    if (file.error() != QFileDevice::NoError)
        throw EEmError(QStringLiteral("Impossibile leggere il file '%1': %2").arg(fileName, file.errorString()));
    file.close();
    return ReadPacket(bytes, fileName);
}
