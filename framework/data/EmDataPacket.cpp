#include "EmDataPacket.h"

#include "Amount.h"
#include "EmExceptions.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStringConverter>
#include <QStringDecoder>
#include <QTimeZone>
#include <QtEndian>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Common pieces

// Internal failure: the text is what is wrong; the public functions add the source.
struct PacketFault {
    QString what;
};

[[noreturn]] void Fail(const QString& what) { throw PacketFault{what}; }

// Shows a value inside a message without letting a long or multi-line one swamp it.
QString Quoted(QStringView v) {
    constexpr qsizetype kMax = 40;
    QString s = v.size() > kMax ? v.left(kMax).toString() + QChar(0x2026) : v.toString();
    s.replace(u'\n', u' ').replace(u'\r', u' ');
    return s;
}

// The empty text that is not NULL (QStringView::toString() of an empty view gives a null QString).
QString NonNullText(QStringView v) { return v.isEmpty() ? QStringLiteral("") : v.toString(); }

// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320, as zlib): slicing by eight, and on x86
// processors with carry-less multiplication (nearly all since 2010) folding 64 bytes at a time,
// about eight times faster on a packet of a few megabytes. Both give the same result.
struct CrcTables {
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
    for (int i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s)
            tb.t[s][i] = (tb.t[s - 1][i] >> 8) ^ tb.t[0][tb.t[s - 1][i] & 0xFFu];
    return tb;
}

constexpr CrcTables kCrc = MakeCrcTables();

// Continues a CRC register (not inverted) over n bytes.
quint32 CrcTable(quint32 c, const uchar* p, qsizetype n) {
    const auto& t = kCrc.t;
    while (n >= 8) {
        const quint32 lo = qFromLittleEndian<quint32>(p) ^ c;
        const quint32 hi = qFromLittleEndian<quint32>(p + 4);
        c = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^ t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        c = t[0][(c ^ *p++) & 0xFFu] ^ (c >> 8);
    return c;
}

#if defined(__GNUC__) && defined(__x86_64__)
#define VELMORA_CRC_CLMUL 1

// One folding step: x times the constants x^(k+64) and x^k mod P (low and high halves of k),
// added to the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i CrcFold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// Continues a CRC register over n bytes, n at least 64 and a multiple of 16 (the bit-reflected
// folding and Barrett reduction of Intel's "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ").
__attribute__((target("pclmul,sse4.1"))) quint32 CrcClmul(quint32 crc, const uchar* p, qsizetype n) {
    const __m128i fold4 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);  // 4 x 128 bits
    const __m128i fold1 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);  // 128 bits
    const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);  // mu, P
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    auto load = [](const uchar* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };

    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x1 = CrcFold(x1, fold4, load(p));
        x2 = CrcFold(x2, fold4, load(p + 16));
        x3 = CrcFold(x3, fold4, load(p + 32));
        x4 = CrcFold(x4, fold4, load(p + 48));
    }
    x1 = CrcFold(CrcFold(CrcFold(x1, fold1, x2), fold1, x3), fold1, x4);
    for (; n >= 16; p += 16, n -= 16)
        x1 = CrcFold(x1, fold1, load(p));
    // 128 bits to 64, then Barrett reduction to 32.
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold1, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), fold64, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<quint32>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool HasClmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

quint32 Crc32(const uchar* p, qsizetype n) {
    quint32 c = 0xFFFFFFFFu;
#ifdef VELMORA_CRC_CLMUL
    if (n >= 64 && HasClmul()) {
        const qsizetype folded = n & ~qsizetype(15);
        c = CrcClmul(c, p, folded);
        p += folded;
        n -= folded;
    }
#endif
    return ~CrcTable(c, p, n);
}

// UTF-16 to UTF-8 into a buffer of at least 3 * s.size() bytes; a lone surrogate becomes U+FFFD
// (as a decoder would read it). Returns the bytes written.
qsizetype EncodeUtf8(QStringView s, char* dst) {
    const char16_t* p = s.utf16();
    const char16_t* const end = p + s.size();
    char* o = dst;
    while (p < end) {
#ifdef __SSE2__
        // ASCII runs, eight units at a time (the output has room: 3 bytes per unit left).
        while (end - p >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i ascii8 = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(-128)), _mm_setzero_si128());
            const int wide = _mm_movemask_epi8(ascii8) ^ 0xFFFF;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
            if (wide == 0) {
                o += 8;
                p += 8;
                continue;
            }
            const int ascii = __builtin_ctz(static_cast<unsigned>(wide)) / 2;
            o += ascii;
            p += ascii;
            break;
        }
#else
        // ASCII runs, four units at a time.
        while (end - p >= 4 && ((p[0] | p[1] | p[2] | p[3]) & 0xFF80) == 0) {
            o[0] = static_cast<char>(p[0]);
            o[1] = static_cast<char>(p[1]);
            o[2] = static_cast<char>(p[2]);
            o[3] = static_cast<char>(p[3]);
            o += 4;
            p += 4;
        }
#endif
        if (p == end)
            break;
        char32_t c = *p++;
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            continue;
        }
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
    QByteArray out(s.size() * 3, Qt::Uninitialized);
    out.resize(EncodeUtf8(s, out.data()));
    return out;
}

// UTF-8 to UTF-16; a null QString for no bytes. Unlike QString::fromUtf8 it keeps a leading
// U+FEFF (a text that starts with one reads back as written). Bytes that are not UTF-8 (only a
// damaged binary packet has them) are left to QString::fromUtf8 and its replacement characters.
QString TextFromUtf8(const char* s, qsizetype n) {
    if (n <= 0)
        return QString();
    QString out(n, Qt::Uninitialized);  // never more UTF-16 units than UTF-8 bytes
    char16_t* const first = reinterpret_cast<char16_t*>(out.data());
    char16_t* o = first;
    const auto* p = reinterpret_cast<const uchar*>(s);
    const uchar* const end = p + n;
    while (p < end) {
#ifdef __SSE2__
        // ASCII runs, sixteen or eight bytes at a time. Each byte gives at most one unit, so
        // with n bytes left the output has room for n units.
        const __m128i zero = _mm_setzero_si128();
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
            const int high = _mm_movemask_epi8(v);
            if (high == 0) {
                o += 16;
                p += 16;
                continue;
            }
            const int ascii = __builtin_ctz(static_cast<unsigned>(high));
            o += ascii;
            p += ascii;
            break;
        }
        if (end - p >= 8 && end - p < 16) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
            const int high = _mm_movemask_epi8(v) & 0xFF;
            const int ascii = high == 0 ? 8 : __builtin_ctz(static_cast<unsigned>(high));
            o += ascii;
            p += ascii;
            if (p == end || high == 0)
                continue;
        }
#endif
        if (p == end)
            break;
        const uchar b = *p;
        if (b < 0x80) {
            *o++ = b;
            ++p;
            continue;
        }
        // Two-byte sequences (Latin letters with accents) first.
        if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            *o++ = static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
            continue;
        }
        int need = 0;
        char32_t c = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            c = b & 0x07;
        } else {
            return QString::fromUtf8(s, n);
        }
        if (end - p <= need)
            return QString::fromUtf8(s, n);
        for (int i = 1; i <= need; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return QString::fromUtf8(s, n);
            c = (c << 6) | (p[i] & 0x3F);
        }
        if ((need == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (need == 3 && (c < 0x10000 || c > 0x10FFFF)))
            return QString::fromUtf8(s, n);
        p += need + 1;
        if (c >= 0x10000) {
            *o++ = QChar::highSurrogate(c);
            *o++ = QChar::lowSurrogate(c);
        } else {
            *o++ = static_cast<char16_t>(c);
        }
    }
    out.resize(o - first);
    return out;
}

// Stable codes of the binary form; never reorder.
quint8 TypeCode(TEmFieldType t) {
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

template <typename T>
const T& As(const QVariant& v) {
    return *static_cast<const T*>(v.constData());
}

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

// The case-insensitive key of an ASCII name, or false for a name with other characters.
bool AsciiFolded(QStringView name, QString& key) {
    key.resize(name.size());
    QChar* out = key.data();
    for (qsizetype c = 0; c < name.size(); ++c) {
        const char16_t u = name.at(c).unicode();
        if (u >= 0x80)
            return false;
        out[c] = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
    }
    return true;
}

void CheckDefinitions(const TEmFieldDefs& fields) {
    // Names are compared case-insensitively; an ASCII name (the usual one) is folded by a plain
    // loop, without the general case-folding path.
    QSet<QString> seen;
    seen.reserve(fields.size());
    QString key;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const TEmFieldDef& f = fields[i];
        if (f.name.isEmpty())
            Fail(QStringLiteral("il campo n. %1 non ha nome").arg(i + 1));
        if (!AsciiFolded(f.name, key))
            key = f.name.toCaseFolded();
        if (seen.contains(key))
            Fail(QStringLiteral("campo '%1' definito più volte").arg(f.name));
        seen.insert(key);
        if (f.size < 0)
            Fail(QStringLiteral("dimensione %1 non valida per il campo '%2'").arg(f.size).arg(f.name));
        if (f.displayWidth < 0)
            Fail(QStringLiteral("larghezza %1 non valida per il campo '%2'").arg(f.displayWidth).arg(f.name));
    }
}

QString RowValueError(const QString& value, const TEmFieldDef& def, qsizetype row) {
    return QStringLiteral("valore '%1' non valido per il campo '%2' (%3) alla riga %4")
        .arg(Quoted(value), def.name, FieldTypeName(def.type), QString::number(row));
}

// What both forms carry: years of at most nine digits (the XML text) and offsets from UTC below
// a day ("+hh:mm:ss"). Anything beyond is refused by the readers and the writers alike, so that
// every packet written reads back in either form.
constexpr int kMaxPacketYear = 999999999;
constexpr int kMaxPacketOffset = 24 * 3600 - 1;

bool InPacketRange(const QDate& d) { return d.year() >= -kMaxPacketYear && d.year() <= kMaxPacketYear; }

// A time zone is carried by its IANA id ("Europe/Rome", "Etc/GMT+1"). Qt also takes POSIX rules
// ("<+03>-3") for zones: they are refused, as they would need escaping in the XML form.
bool IsZoneId(QByteArrayView id) {
    if (id.isEmpty())
        return false;
    for (const char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                        c == '_' || c == '-' || c == '+';
        if (!ok)
            return false;
    }
    return true;
}

bool InPacketRange(const QDateTime& dt) {
    if (!InPacketRange(dt.date()))
        return false;
    switch (dt.timeSpec()) {
    case Qt::OffsetFromUTC: return std::abs(dt.offsetFromUtc()) <= kMaxPacketOffset;
    case Qt::TimeZone: return IsZoneId(dt.timeZone().id());
    default: return true;
    }
}

// A value of another representation, converted to the field's one (nullptr for NULL).
[[gnu::noinline]] const QVariant* CoercedValue(const QVariant& v, const TEmFieldDef& def, qsizetype row,
                                               QVariant* scratch) {
    if (!CoerceValue(v, def.type, scratch))
        Fail(RowValueError(v.toString(), def, row));
    const bool outOfRange = (scratch->userType() == QMetaType::QDate && !InPacketRange(As<QDate>(*scratch))) ||
                            (scratch->userType() == QMetaType::QDateTime && !InPacketRange(As<QDateTime>(*scratch)));
    if (outOfRange)
        Fail(RowValueError(v.toString(), def, row));
    return scratch->isValid() ? scratch : nullptr;
}

[[noreturn, gnu::noinline]] void InvalidDate(const TEmFieldDef& def, qsizetype row) {
    Fail(RowValueError(def.type == TEmFieldType::Date ? QStringLiteral("data non valida")
                                                      : QStringLiteral("data e ora non valida"),
                       def, row));
}

// The value to write in the exact representation of the field, or nullptr for NULL. reprType is
// ReprTypeId(def.type), looked up once per field by the caller; this runs for every value.
[[gnu::always_inline]] inline const QVariant* WritableValue(const QVariant& v, const TEmFieldDef& def, int reprType,
                                                            qsizetype row, QVariant* scratch) {
    if (!v.isValid())
        return nullptr;
    if (v.userType() != reprType)
        return CoercedValue(v, def, row, scratch);
    switch (def.type) {
    case TEmFieldType::String:
    case TEmFieldType::Memo:
        return As<QString>(v).isNull() ? nullptr : &v;
    case TEmFieldType::Date:
        if (!As<QDate>(v).isValid() || !InPacketRange(As<QDate>(v)))
            InvalidDate(def, row);
        return &v;
    case TEmFieldType::DateTime:
        if (!As<QDateTime>(v).isValid() || !InPacketRange(As<QDateTime>(v)))
            InvalidDate(def, row);
        return &v;
    default:
        return &v;
    }
}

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

qint64 WallMsecs(const QDate& d, const QTime& t) { return QDateTime(d, t, Qt::UTC).toMSecsSinceEpoch(); }

// Rebuilds a local or zoned date-time from its wall clock; the offset, when known, picks the
// instant of a repeated hour (and stands in when the wall clock does not exist here).
template <typename MakeFromWall, typename MakeFromInstant>
QDateTime RebuildWallClock(const QDate& d, const QTime& t, std::optional<int> offset, MakeFromWall fromWall,
                           MakeFromInstant fromInstant) {
    QDateTime dt = fromWall();
    if (offset && (!dt.isValid() || dt.offsetFromUtc() != *offset)) {
        const QDateTime alt = fromInstant(WallMsecs(d, t) - qint64(*offset) * 1000);
        if (!dt.isValid() || (alt.date() == d && alt.time() == t))
            dt = alt;
    }
    return dt;
}

// Builds the date-time of a packet value; an invalid result means the value cannot exist.
QDateTime BuildDateTime(const QDate& d, const QTime& t, DateTimeSpec spec, std::optional<int> offset,
                        const QByteArray& zoneId) {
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
        if (!IsZoneId(zoneId))
            return QDateTime();
        const QTimeZone zone(zoneId);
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
constexpr quint32 kBinaryVersion = 1;
constexpr qsizetype kHeaderSize = 8 + 4 + 8;
constexpr qsizetype kTrailerSize = 4 + 4;
constexpr qsizetype kMinFieldSize = 1 + 1 + 4 * 4 + 4 + 4;

enum FieldFlagBits : quint8 { ffRequired = 1, ffReadOnly = 2, ffVisible = 4 };

// Appends little-endian values to a buffer sized from an estimate and grown geometrically.
class BinWriter {
public:
    explicit BinWriter(qsizetype estimate) : m_buf(std::max<qsizetype>(estimate, 256), Qt::Uninitialized) {
        m_base = m_buf.data();
    }

    void Reserve(qsizetype n) {
        if (m_pos + n > m_buf.size()) {
            m_buf.resize(std::max(m_buf.size() * 2, m_pos + n + 4096));
            m_base = m_buf.data();
        }
    }
    // Room for n more bytes without the geometric slack.
    void ReserveExactly(qsizetype n) {
        if (m_pos + n > m_buf.size()) {
            m_buf.reserve(m_pos + n);  // exactly: resize alone would round up to a power of two
            m_buf.resize(m_pos + n);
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
    template <typename T>
    void PutAt(qsizetype pos, T v) {
        qToLittleEndian<T>(v, m_base + pos);
    }
    // Appends n zero bytes and returns their position.
    qsizetype Zeros(qsizetype n) {
        Reserve(n);
        std::memset(m_base + m_pos, 0, static_cast<size_t>(n));
        m_pos += n;
        return m_pos - n;
    }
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
        Reserve(4 + s.size() * 3);
        const qsizetype n = EncodeUtf8(s, m_base + m_pos + 4);
        if (n > std::numeric_limits<quint32>::max())
            Fail(QStringLiteral("testo di %1 byte troppo grande").arg(n));
        PutAt<quint32>(m_pos, static_cast<quint32>(n));
        m_pos += 4 + n;
    }
    QByteArray Finish() {
        m_buf.resize(m_pos);
        return std::move(m_buf);
    }

private:
    QByteArray m_buf;
    char* m_base = nullptr;
    qsizetype m_pos = 0;
};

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
        w.U8(spec);
        w.Put<qint64>(dt.date().toJulianDay());
        w.Put<quint32>(static_cast<quint32>(dt.time().msecsSinceStartOfDay()));
        w.Put<qint32>(dt.offsetFromUtc());
        if (spec == dtsZone)
            w.Text(QString::fromLatin1(dt.timeZone().id()));
        break;
    }
    case TEmFieldType::Float: {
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

QByteArray WriteBinary(const TEmPacket& packet) {
    const TEmFieldDefs& fields = packet.fields;
    const qsizetype nf = fields.size();
    const qsizetype bitmapSize = (nf + 7) / 8;
    if (packet.rows.size() > std::numeric_limits<quint32>::max())
        Fail(QStringLiteral("troppe righe"));

    constexpr qsizetype kSampleRows = 64;
    BinWriter w(kHeaderSize + kTrailerSize + nf * 48 +
                std::min<qsizetype>(packet.rows.size(), kSampleRows) * (bitmapSize + nf * 10));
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

    std::vector<int> reprTypes;
    reprTypes.reserve(nf);
    for (const TEmFieldDef& f : fields)
        reprTypes.push_back(ReprTypeId(f.type));
    QVariant scratch;
    qsizetype rowNo = 0;
    const qsizetype rowsStart = w.Pos();
    for (const QVector<QVariant>& row : packet.rows) {
        ++rowNo;
        if (row.size() != nf)
            Fail(QStringLiteral("la riga %1 ha %2 valori invece di %3").arg(rowNo).arg(row.size()).arg(nf));
        if (rowNo == kSampleRows + 1) {
            // Texts make any estimate a guess: size the rest from the first rows, so that a large
            // packet is neither copied over as its buffer grows nor given twice the room.
            const qsizetype perRow = (w.Pos() - rowsStart) / kSampleRows;
            w.ReserveExactly((packet.rows.size() - kSampleRows) * perRow * 9 / 8 + kTrailerSize + 4096);
        }
        const qsizetype bitmapPos = w.Zeros(bitmapSize);
        for (qsizetype f = 0; f < nf; ++f) {
            const QVariant* v = WritableValue(row[f], fields[f], reprTypes[size_t(f)], rowNo, &scratch);
            if (!v) {
                *w.At(bitmapPos + f / 8) = static_cast<char>(*w.At(bitmapPos + f / 8) | (1 << (f % 8)));
                continue;
            }
            WriteBinaryValue(w, *v, fields[f].type);
        }
    }

    w.Put<quint32>(static_cast<quint32>(packet.rows.size()));
    const qsizetype total = w.Pos() + 4;
    w.PutAt<quint64>(12, static_cast<quint64>(total));
    const quint32 crc = Crc32(reinterpret_cast<const uchar*>(w.At(0)), w.Pos());
    w.Put<quint32>(crc);
    return w.Finish();
}

class BinReader {
public:
    BinReader(const uchar* begin, const uchar* end) : m_p(begin), m_end(end) {}

    qsizetype Remaining() const { return m_end - m_p; }
    bool AtEnd() const { return m_p == m_end; }
    const uchar* Position() const { return m_p; }
    void Skip(qsizetype n) { Take(n); }
    void SetRow(qsizetype row) { m_row = row; }

    [[noreturn]] void Damaged() const {
        if (m_row > 0)
            Fail(QStringLiteral("contenuto non valido alla riga %1").arg(m_row));
        Fail(QStringLiteral("contenuto non valido nelle definizioni dei campi"));
    }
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
        if (n == 0)
            return QStringLiteral("");
        return TextFromUtf8(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n));
    }
    QByteArray Bytes() {
        const quint32 n = Get<quint32>();
        const uchar* p = Take(static_cast<qsizetype>(n));
        return QByteArray(reinterpret_cast<const char*>(p), n);
    }

private:
    const uchar* m_p;
    const uchar* m_end;
    qsizetype m_row = 0;
};

// Builds a value in a row slot that still holds the NULL it was created with: the dedicated
// QVariant constructors, without temporaries, make reading several times faster than assigning
// built variants. A NULL QVariant owns nothing, so it is built over without destroying it first.
template <typename... Args>
void Place(QVariant* slot, Args&&... args) {
    Q_ASSERT(!slot->isValid());
    new (slot) QVariant(std::forward<Args>(args)...);
}

void ReadBinaryValue(BinReader& r, const TEmFieldDef& def, qsizetype row, QVariant* slot) {
    switch (def.type) {
    case TEmFieldType::Integer:
        Place(slot, static_cast<qlonglong>(r.Get<qint64>()));
        return;
    case TEmFieldType::Amount: {
        const Amount a = Amount::FromRaw(r.Get<qint64>());
        Place(slot, QMetaType::fromType<Amount>(), &a);
        return;
    }
    case TEmFieldType::Date: {
        const QDate d = QDate::fromJulianDay(r.Get<qint64>());
        if (!d.isValid() || !InPacketRange(d))
            r.Damaged();
        Place(slot, d);
        return;
    }
    case TEmFieldType::DateTime: {
        const quint8 spec = r.U8();
        const QDate d = QDate::fromJulianDay(r.Get<qint64>());
        const quint32 ms = r.Get<quint32>();
        const qint32 offset = r.Get<qint32>();
        if (spec > dtsZone || !d.isValid() || !InPacketRange(d) || ms >= 86400000u ||
            std::abs(qint64(offset)) > kMaxPacketOffset)
            r.Damaged();
        const QByteArray zone = spec == dtsZone ? r.Text().toLatin1() : QByteArray();
        const QDateTime dt = BuildDateTime(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)),
                                           static_cast<DateTimeSpec>(spec), offset, zone);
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

// The field definitions at the reader's position, checked.
TEmFieldDefs ReadBinaryDefinitions(BinReader& r) {
    TEmFieldDefs fields;
    const quint32 nf = r.Get<quint32>();
    if (nf > static_cast<quint64>(r.Remaining() / kMinFieldSize))
        r.Damaged();
    fields.reserve(nf);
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
        if (f.displayLabel.isEmpty())
            f.displayLabel = QString();
        if (!TypeFromCode(code, &f.type))
            Fail(QStringLiteral("tipo di campo sconosciuto (codice %1) per il campo '%2'").arg(code).arg(f.name));
        f.required = flags & ffRequired;
        f.readOnly = flags & ffReadOnly;
        f.visible = flags & ffVisible;
        fields.append(std::move(f));
    }
    CheckDefinitions(fields);
    return fields;
}

TEmPacket ReadBinary(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < kHeaderSize + 4 + kTrailerSize)
        Fail(QStringLiteral("file troncato"));
    const quint32 version = qFromLittleEndian<quint32>(data + 8);
    if (version != kBinaryVersion)
        Fail(QStringLiteral("versione %1 del formato binario non supportata").arg(version));
    const quint64 declared = qFromLittleEndian<quint64>(data + 12);
    if (declared > static_cast<quint64>(size))
        Fail(QStringLiteral("file troncato"));
    if (declared < static_cast<quint64>(size))
        Fail(QStringLiteral("dati estranei dopo la fine del pacchetto"));
    if (Crc32(data, size - 4) != qFromLittleEndian<quint32>(data + size - 4))
        Fail(QStringLiteral("controllo di integrità fallito"));
    const quint32 rowCount = qFromLittleEndian<quint32>(data + size - kTrailerSize);

    BinReader r(data + kHeaderSize, data + size - kTrailerSize);
    TEmPacket packet;
    // The stored records of one structure (a detail record per declaration) all carry the same
    // definitions, hundreds of names and labels: the bytes of the last definitions read and
    // found valid are kept with what they gave, and the same bytes give the same definitions
    // again, shared, without decoding or checking them again.
    thread_local struct {
        QByteArray bytes;
        TEmFieldDefs fields;
    } lastDefinitions;
    const uchar* definitionsStart = r.Position();
    const qsizetype known = lastDefinitions.bytes.size();
    if (known > 0 && r.Remaining() >= known &&
        std::memcmp(definitionsStart, lastDefinitions.bytes.constData(), size_t(known)) == 0) {
        r.Skip(known);
        packet.fields = lastDefinitions.fields;
    } else {
        packet.fields = ReadBinaryDefinitions(r);
        lastDefinitions.bytes =
            QByteArray(reinterpret_cast<const char*>(definitionsStart), r.Position() - definitionsStart);
        lastDefinitions.fields = packet.fields;
    }
    const quint32 nf = static_cast<quint32>(packet.fields.size());

    const qsizetype bitmapSize = (qsizetype(nf) + 7) / 8;
    if (nf == 0 && rowCount > 0)
        Fail(QStringLiteral("righe senza campi"));
    const QString badCount = QStringLiteral("numero di righe %1 non coerente con il contenuto").arg(rowCount);
    if (nf > 0 && rowCount > static_cast<quint64>(r.Remaining() / bitmapSize))
        Fail(badCount);
    packet.rows.reserve(rowCount);
    for (quint32 row = 1; row <= rowCount; ++row) {
        r.SetRow(row);
        const uchar* bitmap = r.Take(bitmapSize);
        QVector<QVariant>& values = packet.rows.emplace_back(nf);
        QVariant* cells = values.data();
        for (quint32 f = 0; f < nf; ++f)
            if (!(bitmap[f / 8] & (1u << (f % 8))))
                ReadBinaryValue(r, packet.fields[f], row, cells + f);
    }
    if (!r.AtEnd())
        Fail(badCount);
    return packet;
}

// ---------------------------------------------------------------------------------------------
// XML form: texts of values

// Non-negative decimal of exactly `count` digits at `pos`; -1 otherwise.
int Digits(QStringView t, qsizetype pos, int count) {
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
    if (yearDigits < 4 || yearDigits > 9)
        return 0;
    const int year = Digits(t, i, static_cast<int>(yearDigits));
    i += yearDigits;
    if (i + 6 > t.size() || t[i] != u'-' || t[i + 3] != u'-')
        return 0;
    const int month = Digits(t, i + 1, 2);
    const int day = Digits(t, i + 4, 2);
    if (month < 0 || day < 0)
        return 0;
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

bool ParseDateTimeText(QStringView t, QDateTime* out) {
    t = t.trimmed();
    QDate d;
    qsizetype i = ParseDatePart(t, &d);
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

// The output of the XML writer, written through a raw pointer into a buffer sized from an
// estimate and grown geometrically: appending each piece to a QByteArray cost more than all the
// rest of the writer. Every writer asks for the room it needs first.
class XmlOut {
public:
    explicit XmlOut(qsizetype estimate) : m_buf(std::max<qsizetype>(estimate, 1024), Qt::Uninitialized) {
        m_p = m_buf.data();
        m_end = m_p + m_buf.size();
    }

    // At least n writable bytes at the returned position; Commit() moves past what was written.
    char* Room(qsizetype n) {
        if (m_end - m_p < n)
            Grow(n);
        return m_p;
    }
    void Commit(char* to) { m_p = to; }

    void Put(char c) {
        *Room(1) = c;
        ++m_p;
    }
    void Put(const char* s, qsizetype n) {
        std::memcpy(Room(n), s, static_cast<size_t>(n));
        m_p += n;
    }
    void Put(const QByteArray& b) { Put(b.constData(), b.size()); }
    template <std::size_t N>
    void Lit(const char (&s)[N]) {
        Put(s, N - 1);
    }

    // Room for n more bytes without the geometric slack.
    void ReserveExactly(qsizetype n) {
        if (m_end - m_p < n) {
            const qsizetype used = m_p - m_buf.data();
            m_buf.reserve(used + n);  // exactly: resize alone would round up to a power of two
            m_buf.resize(used + n);
            m_p = m_buf.data() + used;
            m_end = m_buf.data() + m_buf.size();
        }
    }

    qsizetype Mark() const { return m_p - m_buf.constData(); }
    void Rewind(qsizetype mark) { m_p = m_buf.data() + mark; }

    QByteArray Finish() {
        m_buf.resize(m_p - m_buf.data());
        return std::move(m_buf);
    }

    // Writes a text escaped for an attribute value or for element content and returns true, or
    // returns false at the first character XML 1.0 cannot carry (the caller rewinds). In
    // attributes tab and line breaks become character references (attribute normalisation would
    // turn them into blanks); in element text CR does (the parser would fold CR LF into LF) and
    // '>' only where it would close "]]>".
    bool Escaped(QStringView s, bool attribute) {
        const char16_t* p = s.utf16();
        const char16_t* const begin = p;
        const char16_t* const end = p + s.size();
        while (p < end) {
            // A chunk at a time: "&quot;" is the longest expansion of one unit, and no unit needs
            // more than 3 UTF-8 bytes (a pair that straddles the chunk end writes 4 for two).
            constexpr qsizetype kChunk = 1024;
            const char16_t* const stop = p + std::min<qsizetype>(end - p, kChunk);
            char* o = Room(kChunk * 6);
            while (p < stop) {
                const char16_t c = *p;
                if (c >= 0x80) {
                    if (c < 0x800) {
                        o[0] = static_cast<char>(0xC0 | (c >> 6));
                        o[1] = static_cast<char>(0x80 | (c & 0x3F));
                        o += 2;
                    } else if (c < 0xD800 || (c > 0xDFFF && c < 0xFFFE)) {
                        o[0] = static_cast<char>(0xE0 | (c >> 12));
                        o[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                        o[2] = static_cast<char>(0x80 | (c & 0x3F));
                        o += 3;
                    } else if (c <= 0xDBFF && end - p >= 2 && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
                        const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (p[1] - 0xDC00);
                        o[0] = static_cast<char>(0xF0 | (u >> 18));
                        o[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
                        o[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                        o[3] = static_cast<char>(0x80 | (u & 0x3F));
                        o += 4;
                        ++p;
                    } else {
                        return false;  // lone surrogate, U+FFFE, U+FFFF
                    }
                    ++p;
                    continue;
                }
                switch (c) {
                case u'&': o = Copy(o, "&amp;"); break;
                case u'<': o = Copy(o, "&lt;"); break;
                case u'"':
                    if (attribute)
                        o = Copy(o, "&quot;");
                    else
                        *o++ = '"';
                    break;
                case u'>':
                    if (attribute || (p - begin >= 2 && p[-1] == u']' && p[-2] == u']'))
                        o = Copy(o, "&gt;");
                    else
                        *o++ = '>';
                    break;
                case u'\r': o = Copy(o, "&#13;"); break;
                case u'\n':
                    if (attribute)
                        o = Copy(o, "&#10;");
                    else
                        *o++ = '\n';
                    break;
                case u'\t':
                    if (attribute)
                        o = Copy(o, "&#9;");
                    else
                        *o++ = '\t';
                    break;
                default:
                    if (c < 0x20)
                        return false;
                    *o++ = static_cast<char>(c);
                    break;
                }
                ++p;
            }
            m_p = o;
        }
        return true;
    }

    // Decimal digits of `mag`, left-padded with zeros to `width`.
    void Unsigned(quint64 mag, int width = 0) {
        char buf[24];
        int n = 0;
        do {
            buf[n++] = static_cast<char>('0' + mag % 10);
            mag /= 10;
        } while (mag);
        char* o = Room(24 + width);
        for (int i = n; i < width; ++i)
            *o++ = '0';
        while (n > 0)
            *o++ = buf[--n];
        m_p = o;
    }
    void Number(qint64 v, int width = 0) {
        if (v < 0)
            Put('-');
        Unsigned(v < 0 ? 0 - static_cast<quint64>(v) : static_cast<quint64>(v), width);
    }

private:
    template <std::size_t N>
    static char* Copy(char* o, const char (&s)[N]) {
        std::memcpy(o, s, N - 1);
        return o + N - 1;
    }

    void Grow(qsizetype n) {
        const qsizetype used = m_p - m_buf.data();
        m_buf.resize(std::max(m_buf.size() * 2, used + n + 4096));
        m_p = m_buf.data() + used;
        m_end = m_buf.data() + m_buf.size();
    }

    QByteArray m_buf;
    char* m_p = nullptr;
    char* m_end = nullptr;
};

// Same text as Amount::ToString ("1234.5", "-0.0001"), written without intermediate strings.
void AppendAmount(XmlOut& out, const Amount& a) {
    const qint64 raw = a.Raw();
    const quint64 mag = raw < 0 ? 0 - static_cast<quint64>(raw) : static_cast<quint64>(raw);
    if (raw < 0)
        out.Put('-');
    out.Unsigned(mag / static_cast<quint64>(Amount::Scale));
    quint64 frac = mag % static_cast<quint64>(Amount::Scale);
    if (frac == 0)
        return;
    int digits = 4;
    while (frac % 10 == 0) {
        frac /= 10;
        --digits;
    }
    out.Put('.');
    out.Unsigned(frac, digits);
}

void AppendDate(XmlOut& out, const QDate& d) {
    int y = 0, m = 0, day = 0;
    d.getDate(&y, &m, &day);
    if (y < 0)
        out.Put('-');
    out.Unsigned(static_cast<quint64>(std::abs(y)), 4);
    out.Put('-');
    out.Unsigned(static_cast<quint64>(m), 2);
    out.Put('-');
    out.Unsigned(static_cast<quint64>(day), 2);
}

void AppendOffset(XmlOut& out, int offset) {
    out.Put(offset < 0 ? '-' : '+');
    const int a = std::abs(offset);
    out.Unsigned(static_cast<quint64>(a / 3600), 2);
    out.Put(':');
    out.Unsigned(static_cast<quint64>((a / 60) % 60), 2);
    if (a % 60) {
        out.Put(':');
        out.Unsigned(static_cast<quint64>(a % 60), 2);
    }
}

void AppendDateTime(XmlOut& out, const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    AppendDate(out, d);
    out.Put('T');
    out.Unsigned(static_cast<quint64>(t.hour()), 2);
    out.Put(':');
    out.Unsigned(static_cast<quint64>(t.minute()), 2);
    out.Put(':');
    out.Unsigned(static_cast<quint64>(t.second()), 2);
    out.Put('.');
    out.Unsigned(static_cast<quint64>(t.msec()), 3);
    switch (SpecOf(dt)) {
    case dtsUtc:
        out.Put('Z');
        break;
    case dtsOffset:
        AppendOffset(out, dt.offsetFromUtc());
        break;
    case dtsZone:
        AppendOffset(out, dt.offsetFromUtc());
        out.Put('[');
        out.Put(dt.timeZone().id());
        out.Put(']');
        break;
    case dtsLocal:
        // Only a repeated wall clock needs the offset to name its instant.
        if (QDateTime(d, t, Qt::LocalTime).offsetFromUtc() != dt.offsetFromUtc()) {
            AppendOffset(out, dt.offsetFromUtc());
            out.Lit("[local]");
        }
        break;
    }
}

void AppendFloat(XmlOut& out, double v) {
    if (std::isnan(v))
        out.Lit("NAN");
    else if (std::isinf(v))
        v < 0 ? out.Lit("-INF") : out.Lit("INF");
    else if (v == 0)
        std::signbit(v) ? out.Lit("-0") : out.Lit("0");
    else
        out.Put(QByteArray::number(v, 'g', QLocale::FloatingPointShortest));
}

// Writes the text of a value held as an attribute (any type but memo and blob).
void AppendScalar(XmlOut& out, const QVariant& v, TEmFieldType type) {
    switch (type) {
    case TEmFieldType::Integer: out.Number(As<qlonglong>(v)); break;
    case TEmFieldType::Amount: AppendAmount(out, As<Amount>(v)); break;
    case TEmFieldType::Date: AppendDate(out, As<QDate>(v)); break;
    case TEmFieldType::DateTime: AppendDateTime(out, As<QDateTime>(v)); break;
    case TEmFieldType::Float: AppendFloat(out, As<double>(v)); break;
    case TEmFieldType::Boolean: As<bool>(v) ? out.Lit("true") : out.Lit("false"); break;
    case TEmFieldType::String:
    case TEmFieldType::Memo:
    case TEmFieldType::Blob: break;  // never attributes of their own accord
    }
}

void AppendFieldDef(XmlOut& out, const TEmFieldDef& f) {
    static const TEmFieldDef kDefault;
    out.Lit("      <FIELD attrname=\"");
    out.Escaped(f.name, true);  // an XML name: always safe
    out.Lit("\" fieldtype=\"");
    out.Put(FieldTypeName(f.type).toLatin1());
    out.Put('"');
    auto number = [&](const char* name, int value, int def) {
        if (value == def)
            return;
        out.Put(' ');
        out.Put(name, static_cast<qsizetype>(std::strlen(name)));
        out.Lit("=\"");
        out.Number(value);
        out.Put('"');
    };
    auto flag = [&](const char* name, bool value, bool def) {
        if (value == def)
            return;
        out.Put(' ');
        out.Put(name, static_cast<qsizetype>(std::strlen(name)));
        value ? out.Lit("=\"true\"") : out.Lit("=\"false\"");
    };
    number("WIDTH", f.size, kDefault.size);
    flag("required", f.required, kDefault.required);
    number("flags", f.providerFlags, kDefault.providerFlags);
    flag("readonly", f.readOnly, kDefault.readOnly);
    if (!f.displayLabel.isEmpty()) {
        out.Lit(" label=\"");
        if (!out.Escaped(f.displayLabel, true))
            Fail(QStringLiteral("l'etichetta del campo '%1' contiene caratteri non ammessi").arg(f.name));
        out.Put('"');
    }
    number("tag", f.tag, kDefault.tag);
    flag("visible", f.visible, kDefault.visible);
    number("displaywidth", f.displayWidth, kDefault.displayWidth);
    out.Lit("/>\n");
}

QByteArray WriteXml(const TEmPacket& packet) {
    const TEmFieldDefs& fields = packet.fields;
    const qsizetype nf = fields.size();
    std::vector<QByteArray> names;
    std::vector<int> reprTypes;
    names.reserve(nf);
    reprTypes.reserve(nf);
    for (const TEmFieldDef& f : fields) {
        if (!IsXmlName(f.name))
            Fail(QStringLiteral("il nome di campo '%1' non è ammesso in un pacchetto XML").arg(f.name));
        names.push_back(f.name.toUtf8());
        reprTypes.push_back(ReprTypeId(f.type));
    }

    constexpr qsizetype kSampleRows = 64;
    XmlOut out(256 + nf * 64 + std::min<qsizetype>(packet.rows.size(), kSampleRows) * (16 + nf * 16));
    out.Lit("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DATAPACKET Version=\"1\">\n  <METADATA>\n"
            "    <FIELDS>\n");
    for (const TEmFieldDef& f : fields)
        AppendFieldDef(out, f);
    out.Lit("    </FIELDS>\n  </METADATA>\n  <ROWDATA>\n");

    std::vector<QVariant> scratch(nf);
    std::vector<const QVariant*> values(nf);
    std::vector<qsizetype> children;
    qsizetype rowNo = 0;
    const qsizetype rowsStart = out.Mark();
    for (const QVector<QVariant>& row : packet.rows) {
        ++rowNo;
        if (row.size() != nf)
            Fail(QStringLiteral("la riga %1 ha %2 valori invece di %3").arg(rowNo).arg(row.size()).arg(nf));
        if (rowNo == kSampleRows + 1) {
            // As for the binary form: size the rest from the first rows.
            const qsizetype perRow = (out.Mark() - rowsStart) / kSampleRows;
            out.ReserveExactly((packet.rows.size() - kSampleRows) * perRow * 9 / 8 + 4096);
        }
        children.clear();
        out.Lit("    <ROW");
        for (qsizetype f = 0; f < nf; ++f) {
            const TEmFieldType type = fields[f].type;
            const QVariant* v = values[f] = WritableValue(row[f], fields[f], reprTypes[f], rowNo, &scratch[f]);
            if (!v)
                continue;
            if (type == TEmFieldType::Memo || type == TEmFieldType::Blob) {
                children.push_back(f);
                continue;
            }
            const qsizetype mark = out.Mark();
            out.Put(' ');
            out.Put(names[f]);
            out.Lit("=\"");
            if (type != TEmFieldType::String) {
                AppendScalar(out, *v, type);
            } else if (!out.Escaped(As<QString>(*v), true)) {
                // A text XML cannot carry goes to an element in base64.
                out.Rewind(mark);
                children.push_back(f);
                continue;
            }
            out.Put('"');
        }
        if (children.empty()) {
            out.Lit("/>\n");
            continue;
        }
        out.Lit(">\n");
        for (const qsizetype f : children) {
            const QVariant& v = *values[f];
            out.Lit("      <");
            out.Put(names[f]);
            if (fields[f].type == TEmFieldType::Blob) {
                const QByteArray base64 = As<QByteArray>(v).toBase64();
                if (base64.isEmpty()) {
                    out.Lit("/>\n");
                    continue;
                }
                out.Put('>');
                out.Put(base64);
            } else {
                const QString& text = As<QString>(v);
                if (text.isEmpty()) {
                    out.Lit("/>\n");
                    continue;
                }
                const qsizetype mark = out.Mark();
                out.Put('>');
                if (!out.Escaped(text, false)) {
                    out.Rewind(mark);
                    out.Lit(" encoding=\"base64\">");
                    out.Put(Utf8(text).toBase64());
                }
            }
            out.Lit("</");
            out.Put(names[f]);
            out.Lit(">\n");
        }
        out.Lit("    </ROW>\n");
    }
    out.Lit("  </ROWDATA>\n</DATAPACKET>\n");
    return out.Finish();
}

// ---------------------------------------------------------------------------------------------
// XML form: reader
//
// A strict reader for the XML that packets are made of, working on the UTF-8 bytes (a document
// in another encoding is converted first). It checks what a general XML 1.0 parser checks for
// such documents: the declaration, names, matching end tags, unique attributes, legal characters
// and well-formed UTF-8, the five predefined entities and character references; comments and
// processing instructions are skipped, CDATA sections are text. A DTD and every other entity are
// refused. Only the values are decoded into QStrings, and only once.

[[noreturn]] void XmlFault(qint64 line, const QString& what) {
    Fail(QStringLiteral("XML non valido alla riga %1: %2").arg(line).arg(what));
}

enum XmlByteClass : quint8 {
    xbNameStart = 1,  // ASCII letters and '_'
    xbName = 2,       // and digits, '-', '.' (':' needs a look)
    xbSpace = 4,      // blank, tab, LF, CR
    xbMarkup = 8,     // legal ASCII characters
    xbText = 16,      // taken as they are in element text ('<', '&', ']' and CR need a look)
    xbAttr = 32,      // taken as they are in an attribute value (quotes, '<', '&', tab and line breaks need one)
};

struct XmlByteClasses {
    quint8 c[256];
};

constexpr XmlByteClasses MakeXmlByteClasses() {
    XmlByteClasses t{};
    for (int b = 0; b < 128; ++b) {
        const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        const bool digit = b >= '0' && b <= '9';
        const bool legal = b >= 0x20 || b == '\t' || b == '\n' || b == '\r';
        quint8 v = 0;
        if (letter || b == '_')
            v |= xbNameStart | xbName;
        if (digit || b == '-' || b == '.')
            v |= xbName;
        if (b == ' ' || b == '\t' || b == '\n' || b == '\r')
            v |= xbSpace;
        if (legal)
            v |= xbMarkup;
        if (legal && b != '<' && b != '&' && b != ']' && b != '\r')
            v |= xbText;
        if (b >= 0x20 && b != '<' && b != '&' && b != '"' && b != '\'')
            v |= xbAttr;
        t.c[b] = v;
    }
    return t;
}

constexpr XmlByteClasses kXmlBytes = MakeXmlByteClasses();

inline quint8 XmlClass(char b) { return kXmlBytes.c[static_cast<uchar>(b)]; }

bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Names beyond ASCII: letters start them; digits, marks and the middle dot may follow.
bool IsNameStartChar(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_Letter:
        return true;
    default:
        return false;
    }
}

bool IsNameChar(char32_t c) {
    if (c == 0xB7 || IsNameStartChar(c))
        return true;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
        return true;
    default:
        return false;
    }
}

void AppendUtf8(std::string* out, char32_t c) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Splits a document into elements and text, with the token boundaries and error lines of a
// general streaming parser: errors are thrown as "XML non valido alla riga N: ..." with the line
// where the parser stands when it sees them, and a document that ends too early is "documento
// incompleto" at its last line (or where the comment, CDATA section or instruction it ends in
// began). The lexer never reads outside [begin, end).
class XmlLexer {
public:
    enum class Token { StartElement, EndElement, Characters, EndDocument };

    // UTF-8 bytes of the input (or of the decoded attribute values).
    struct Span {
        const char* p = nullptr;
        qsizetype n = 0;

        template <std::size_t N>
        bool Is(const char (&lit)[N]) const {
            return n == qsizetype(N - 1) && std::memcmp(p, lit, N - 1) == 0;
        }
        QString ToString() const { return TextFromUtf8(p, n); }
    };

    XmlLexer(const char* begin, const char* end) : m_begin(begin), m_end(end), m_p(begin), m_tokenEnd(begin) {}

    // Reads the XML declaration when the document starts with one; returns the encoding it names
    // (empty when none). Like the rest of a document it is read first and judged afterwards.
    Span ReadDeclaration() {
        const char* p = m_p;
        if (m_end - p == 5 && std::memcmp(p, "<?xml", 5) == 0)
            Incomplete();
        if (m_end - p < 6 || std::memcmp(p, "<?xml", 5) != 0 || !((XmlClass(p[5]) & xbSpace) || p[5] == '?'))
            return {};  // no declaration, or an instruction such as <?xml-stylesheet ...?>
        p += 5;
        auto blanks = [&] {
            const char* const from = p;
            while (p < m_end && (XmlClass(*p) & xbSpace))
                ++p;
            return p != from;
        };
        struct Pseudo {
            Span name, value;
        };
        std::vector<Pseudo> attributes;
        bool blank = blanks();
        if (!blank || !Starts(p, "version"))
            BadChar(p, QStringLiteral("'version' atteso"));
        for (;;) {
            if (p == m_end)
                Incomplete();
            if (*p == '?') {
                Expect(p + 1, '>', "'>' atteso");
                p += 2;
                break;
            }
            if (!blank)
                BadChar(p, QStringLiteral("'?>' atteso"));
            Pseudo a;
            const char* const name = p;
            p = ScanName(p, "'?>' atteso");
            a.name = Span{name, p - name};
            blanks();
            Expect(p, '=', "'=' atteso");
            ++p;
            blanks();
            if (p == m_end)
                Incomplete();
            const char quote = *p;
            if (quote != '"' && quote != '\'')
                BadChar(p, QStringLiteral("virgolette attese"));
            const char* const value = ++p;
            while (p < m_end && *p != quote) {
                if (*p == '<' || *p == '&')
                    BadChar(p, QStringLiteral("carattere '%1' non ammesso nella dichiarazione XML")
                                   .arg(QLatin1Char(*p)));
                p = (XmlClass(*p) & xbMarkup) ? p + 1 : OtherChar(p);
            }
            if (p == m_end)
                Incomplete();
            a.value = Span{value, p - value};
            ++p;
            attributes.push_back(a);
            blank = blanks();
        }
        m_p = m_tokenEnd = p;
        // The version first; then encoding and standalone, in that order, the last of each counting.
        if (!attributes[0].name.Is("version"))
            Malformed(p, QStringLiteral("'version' atteso"));
        if (!attributes[0].value.Is("1.0"))
            Malformed(p, QStringLiteral("versione XML '%1' non supportata")
                             .arg(Quoted(attributes[0].value.ToString())));
        Span encoding;
        bool standalone = false;
        QString error;  // the last problem found is the one reported
        for (size_t i = 1; i < attributes.size(); ++i) {
            const Pseudo& a = attributes[i];
            if (a.name.Is("encoding")) {
                encoding = a.value;
                const QString name = Quoted(a.value.ToString());
                if (standalone)
                    error = QStringLiteral("'encoding' deve precedere 'standalone'");
                if (!IsEncodingName(a.value))
                    error = QStringLiteral("nome di codifica '%1' non valido").arg(name);
                else if (!QStringDecoder(QByteArray(a.value.p, a.value.n).constData()).isValid())
                    error = QStringLiteral("codifica '%1' non supportata").arg(name);
            } else if (a.name.Is("standalone")) {
                standalone = true;
                if (!a.value.Is("yes") && !a.value.Is("no"))
                    error = QStringLiteral("'standalone' ammette solo 'yes' o 'no'");
            } else {
                error = QStringLiteral("attributo '%1' non valido nella dichiarazione XML").arg(a.name.ToString());
            }
        }
        if (!error.isEmpty())
            Malformed(p, error);
        return encoding;
    }

    Token Next() {
        if (m_pendingEnd) {
            // An empty element <X/> is a start followed by its end, at the same place.
            m_pendingEnd = false;
            CloseElement();
            return Token::EndElement;
        }
        for (;;) {
            if (m_stack.empty()) {
                // Before or after the root: blanks, comments and instructions only.
                while (m_p < m_end && (XmlClass(*m_p) & xbSpace))
                    ++m_p;
                if (m_p == m_end) {
                    if (!m_rootDone)
                        Incomplete();
                    m_tokenEnd = m_p;
                    return Token::EndDocument;
                }
                if (*m_p != '<')
                    BadChar(m_p, OutsideRoot());
            } else {
                if (m_p == m_end)
                    Incomplete();
                if (*m_p != '<') {
                    Text();
                    return Token::Characters;
                }
            }
            const char* const lt = m_p;
            if (lt + 1 == m_end)
                Incomplete();
            switch (lt[1]) {
            case '/':
                if (m_stack.empty())
                    BadChar(lt + 1, OutsideRoot());
                EndTag();
                return Token::EndElement;
            case '?':
                Instruction();
                continue;
            case '!':
                if (Starts(lt, "<!--")) {
                    Comment();
                    continue;
                }
                if (Starts(lt, "<!DOCTYPE"))
                    Doctype();
                if (!m_stack.empty() && Starts(lt, "<![CDATA[")) {
                    CData();
                    return Token::Characters;
                }
                BadChar(lt + 2, m_stack.empty() ? QStringLiteral("'<!--' o '<!DOCTYPE' atteso")
                                                  : QStringLiteral("'<!--' o '<![CDATA[' atteso"));
            default:
                if (m_rootDone)
                    Malformed(lt, OutsideRoot());
                StartTag();
                return Token::StartElement;
            }
        }
    }

    // The element of the last start or end.
    Span Name() const { return m_name; }

    qsizetype AttributeCount() const { return qsizetype(m_attrs.size()); }
    Span AttributeName(qsizetype i) const { return m_attrs[size_t(i)].name; }
    Span AttributeValue(qsizetype i) const {
        const Attribute& a = m_attrs[size_t(i)];
        return a.decodedAt < 0 ? a.value : Span{m_decoded.data() + a.decodedAt, a.value.n};
    }

    // Text of the last Characters token: literal blanks only (not a CDATA section, not a
    // reference to a blank).
    bool IsWhitespace() const {
        if (m_textCData || m_textRefs)
            return false;
        for (const char* p = m_textBegin; p < m_textEnd; ++p)
            if (!(XmlClass(*p) & xbSpace))
                return false;
        return true;
    }

    // Appends the UTF-8 text of the last Characters token with line ends normalised to LF and
    // references resolved.
    void AppendText(std::string* out) const {
        if (!m_textDecode) {
            out->append(m_textBegin, static_cast<size_t>(m_textEnd - m_textBegin));
            return;
        }
        for (const char* p = m_textBegin; p < m_textEnd;) {
            if (*p == '\r') {
                out->push_back('\n');
                if (++p < m_textEnd && *p == '\n')
                    ++p;
            } else if (*p == '&' && !m_textCData) {
                char32_t c = 0;
                p = Reference(p, &c);
                AppendUtf8(out, c);
            } else {
                out->push_back(*p++);
            }
        }
    }

    // Line of the place just after the last token, where a general parser would stand.
    qint64 TokenLine() const { return LineAt(m_tokenEnd); }

    [[noreturn]] void MalformedHere(const QString& detail) const { Malformed(m_p, detail); }

    // A document is refused as a whole when any of it is not UTF-8, before anything in it is read.
    // A sequence cut by the end of the input is left out, as a stream decoder waiting for the rest
    // of it would: the document then ends before it.
    void CheckUtf8() {
        const char* p = m_p;
        while (p < m_end) {
            while (m_end - p >= 8) {
                quint64 v;
                std::memcpy(&v, p, 8);
                if (v & 0x8080808080808080ull)
                    break;
                p += 8;
            }
            while (p < m_end && static_cast<uchar>(*p) < 0x80)
                ++p;
            if (p == m_end)
                return;
            if (!Utf8Sequence(p, &p)) {
                if (IsCutSequence(p)) {
                    m_end = p;
                    return;
                }
                BadChar(p, QStringLiteral("codifica UTF-8 non valida"));
            }
        }
    }

private:
    struct Attribute {
        Span name;
        Span value;                // the raw value, or its length when decoded
        qsizetype decodedAt = -1;  // offset in m_decoded when the value needed decoding
    };

    // Line breaks are LF, CR LF or a lone CR.
    qint64 LineAt(const char* at) const {
        qint64 line = 1;
        for (const char* p = m_begin; p < at; ++p)
            if (*p == '\n' || (*p == '\r' && p + 1 < m_end && p[1] != '\n'))
                ++line;
        return line;
    }

    // `at` is the place after what was read.
    [[noreturn]] void Malformed(const char* at, const QString& detail) const {
        XmlFault(LineAt(at), QStringLiteral("documento mal formato (%1)").arg(detail));
    }
    // The character at `at` was read and is not the one expected (a line break read counts).
    [[noreturn]] void BadChar(const char* at, const QString& detail) const {
        const bool lineBreak = at < m_end && (*at == '\n' || *at == '\r');
        XmlFault(LineAt(at) + (lineBreak ? 1 : 0), QStringLiteral("documento mal formato (%1)").arg(detail));
    }
    // The document ends too early: a general parser names its last line, or, inside a comment, a
    // CDATA section, an instruction or a DTD, the line where that began.
    [[noreturn]] void Incomplete(const char* from = nullptr) const {
        XmlFault(LineAt(from ? from : m_end), QStringLiteral("documento incompleto"));
    }

    void Expect(const char* p, char c, const char* what) const {
        if (p >= m_end)
            Incomplete();
        if (*p != c)
            BadChar(p, QString::fromUtf8(what));
    }

    QString OutsideRoot() const {
        return m_rootDone ? QStringLiteral("contenuto dopo la fine del documento")
                          : QStringLiteral("elemento iniziale atteso");
    }

    // Whether the input at p starts with lit; a document that ends inside it is incomplete.
    template <std::size_t N>
    bool Starts(const char* p, const char (&lit)[N]) const {
        const qsizetype len = qsizetype(N - 1);
        const qsizetype have = std::min(len, qsizetype(m_end - p));
        if (std::memcmp(p, lit, static_cast<size_t>(have)) != 0)
            return false;
        if (have < len)
            Incomplete();
        return true;
    }

    static bool IsEncodingName(Span s) {
        if (s.n == 0 || !((s.p[0] >= 'A' && s.p[0] <= 'Z') || (s.p[0] >= 'a' && s.p[0] <= 'z')))
            return false;
        for (qsizetype i = 1; i < s.n; ++i) {
            const char c = s.p[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-'))
                return false;
        }
        return true;
    }

    // Decodes the UTF-8 sequence at p (a byte from 0x80 up): false when it is not one (overlong
    // forms, surrogates and code points beyond U+10FFFF are not UTF-8, nor is a sequence cut by
    // the end of the input).
    bool Utf8Sequence(const char* p, const char** next, char32_t* out = nullptr) const {
        const uchar b0 = static_cast<uchar>(*p);
        int need = 0;
        char32_t c = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            c = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            c = b0 & 0x07;
        } else {
            return false;
        }
        if (m_end - p <= need)
            return false;
        for (int i = 1; i <= need; ++i) {
            const uchar b = static_cast<uchar>(p[i]);
            if ((b & 0xC0) != 0x80 || (i == 1 && ((b0 == 0xE0 && b < 0xA0) || (b0 == 0xED && b > 0x9F) ||
                                                  (b0 == 0xF0 && b < 0x90) || (b0 == 0xF4 && b > 0x8F))))
                return false;
            c = (c << 6) | (b & 0x3F);
        }
        *next = p + need + 1;
        if (out)
            *out = c;
        return true;
    }

    // Whether the bytes from p to the end are the start of a UTF-8 sequence that the end cuts.
    bool IsCutSequence(const char* p) const {
        const uchar b0 = static_cast<uchar>(*p);
        const qsizetype need = b0 >= 0xC2 && b0 <= 0xDF   ? 1
                               : b0 >= 0xE0 && b0 <= 0xEF ? 2
                               : b0 >= 0xF0 && b0 <= 0xF4 ? 3
                                                          : 0;
        if (need == 0 || m_end - p > need)
            return false;
        for (const char* q = p + 1; q < m_end; ++q) {
            const uchar b = static_cast<uchar>(*q);
            if ((b & 0xC0) != 0x80 || (q == p + 1 && ((b0 == 0xE0 && b < 0xA0) || (b0 == 0xED && b > 0x9F) ||
                                                      (b0 == 0xF0 && b < 0x90) || (b0 == 0xF4 && b > 0x8F))))
                return false;
        }
        return true;
    }

    // The UTF-8 sequence at p (a byte from 0x80 up) as one legal character; returns the place after it.
    const char* Utf8Char(const char* p, char32_t* out = nullptr) const {
        const char* next = nullptr;
        char32_t c = 0;
        if (!Utf8Sequence(p, &next, &c))
            BadChar(p, QStringLiteral("codifica UTF-8 non valida"));
        if (c == 0xFFFE || c == 0xFFFF)
            BadChar(p, QStringLiteral("carattere non ammesso"));
        if (out)
            *out = c;
        return next;
    }

    // Whether the character at p (a control character or from 0x80 up) is one XML cannot carry.
    bool IsIllegalAt(const char* p) const {
        if (static_cast<uchar>(*p) < 0x80)
            return true;
        const char* next = nullptr;
        char32_t c = 0;
        return !Utf8Sequence(p, &next, &c) || c == 0xFFFE || c == 0xFFFF;
    }

    // A character that needs a look in text, comments and the like: refused when it is a control
    // character, checked as UTF-8 otherwise.
    const char* OtherChar(const char* p) const {
        if (static_cast<uchar>(*p) < 0x80)
            BadChar(p, QStringLiteral("carattere non ammesso"));
        return Utf8Char(p);
    }

    // The name at p; its first character must start a name. Returns the place after it. A colon
    // may join two parts ("a:b"); one that does not is left to the caller as the next character.
    const char* ScanName(const char* p, const char* what, bool colonAllowed = true) const {
        if (p == m_end)
            Incomplete();
        if (static_cast<uchar>(*p) < 0x80) {
            if (!(XmlClass(*p) & xbNameStart))
                BadChar(p, QString::fromUtf8(what));
            ++p;
        } else {
            char32_t c = 0;
            const char* next = Utf8Char(p, &c);
            if (!IsNameStartChar(c))
                BadChar(p, QString::fromUtf8(what));
            p = next;
        }
        bool colon = false;
        for (;;) {
            while (p < m_end && (XmlClass(*p) & xbName))
                ++p;
            if (p == m_end)
                return p;
            if (*p == ':') {
                if (!colonAllowed || colon || p + 1 == m_end || !StartsName(p + 1))
                    return p;
                colon = true;
                ++p;
                continue;
            }
            if (static_cast<uchar>(*p) < 0x80)
                return p;
            char32_t c = 0;
            const char* next = Utf8Char(p, &c);
            if (!IsNameChar(c))
                return p;
            p = next;
        }
    }

    bool StartsName(const char* p) const {
        if (static_cast<uchar>(*p) < 0x80)
            return XmlClass(*p) & xbNameStart;
        const char* next = nullptr;
        char32_t c = 0;
        return Utf8Sequence(p, &next, &c) && IsNameStartChar(c);
    }

    // Whether p ('&') starts a well-formed reference to an entity other than the predefined ones.
    bool IsUnknownEntity(const char* p) const {
        ++p;
        if (p == m_end || !StartsName(p))
            return false;
        const char* const name = p;
        p = ScanName(p, "");
        if (p == m_end || *p != ';')
            return false;
        const Span n{name, p - name};
        return !(n.Is("lt") || n.Is("gt") || n.Is("amp") || n.Is("apos") || n.Is("quot"));
    }

    // A reference at p ('&'): the predefined entities and character references, nothing else.
    const char* Reference(const char* p, char32_t* out) const {
        ++p;
        if (p == m_end)
            Incomplete();
        char32_t c = 0;
        if (*p == '#') {
            ++p;
            const bool hex = p < m_end && *p == 'x';
            if (hex)
                ++p;
            bool digits = false;
            bool tooBig = false;
            for (; p < m_end; ++p) {
                const char ch = *p;
                int d = 0;
                if (ch >= '0' && ch <= '9')
                    d = ch - '0';
                else if (hex && ch >= 'a' && ch <= 'f')
                    d = ch - 'a' + 10;
                else if (hex && ch >= 'A' && ch <= 'F')
                    d = ch - 'A' + 10;
                else
                    break;
                digits = true;
                if (!tooBig) {
                    c = c * (hex ? 16 : 10) + static_cast<char32_t>(d);
                    tooBig = c > 0x10FFFF;
                }
            }
            Expect(p, ';', "';' atteso");
            if (!digits || tooBig || !IsXmlChar(c))
                Malformed(p + 1, QStringLiteral("riferimento a carattere non valido"));
        } else {
            const char* const name = p;
            p = ScanName(p, "nome di entità atteso dopo '&'");
            Expect(p, ';', "';' atteso");
            const Span n{name, p - name};
            if (n.Is("lt"))
                c = '<';
            else if (n.Is("gt"))
                c = '>';
            else if (n.Is("amp"))
                c = '&';
            else if (n.Is("apos"))
                c = '\'';
            else if (n.Is("quot"))
                c = '"';
            else
                Malformed(p + 1, QStringLiteral("entità '%1' non dichiarata").arg(Quoted(n.ToString())));
        }
        if (out)
            *out = c;
        return p + 1;
    }

    void StartTag() {
        const char* p = m_p + 1;
        const char* const nameBegin = p;
        p = ScanName(p, "nome di elemento atteso");
        m_name = Span{nameBegin, p - nameBegin};
        m_attrs.clear();
        m_decoded.clear();
        for (;;) {
            const char* const afterPrevious = p;
            while (p < m_end && (XmlClass(*p) & xbSpace))
                ++p;
            if (p == m_end)
                Incomplete();
            if (*p == '>') {
                ++p;
                break;
            }
            if (*p == '/') {
                Expect(p + 1, '>', "'>' atteso");
                p += 2;
                m_pendingEnd = true;
                break;
            }
            if (p == afterPrevious)
                BadChar(p, QStringLiteral("'>' o '/' atteso"));
            Attribute a;
            const char* const attrName = p;
            p = ScanName(p, "'>' o '/' atteso");
            a.name = Span{attrName, p - attrName};
            while (p < m_end && (XmlClass(*p) & xbSpace))
                ++p;
            Expect(p, '=', "'=' atteso");
            ++p;
            while (p < m_end && (XmlClass(*p) & xbSpace))
                ++p;
            if (p == m_end)
                Incomplete();
            if (*p != '"' && *p != '\'')
                BadChar(p, QStringLiteral("virgolette attese"));
            p = AttributeValue(p, &a);
            m_attrs.push_back(a);
        }
        m_p = m_tokenEnd = p;
        CheckUniqueAttributes();
        m_stack.push_back(m_name);
    }

    // The quoted value at p; normalised as XML wants it (tab and line breaks become blanks,
    // references are resolved) into m_decoded when it holds any of them.
    const char* AttributeValue(const char* p, Attribute* a) {
        const char quote = *p++;
        const char* const begin = p;
        bool plain = true;
        for (;;) {
            while (p < m_end && (XmlClass(*p) & xbAttr))
                ++p;
            if (p == m_end)
                Incomplete();
            const char b = *p;
            if (b == quote)
                break;
            if (b == '"' || b == '\'') {
                ++p;
            } else if (b == '<') {
                BadChar(p, QStringLiteral("carattere '<' non ammesso nel valore di un attributo"));
            } else if (b == '&') {
                plain = false;
                p = Reference(p, nullptr);
            } else if (b == '\t' || b == '\n' || b == '\r') {
                plain = false;
                ++p;
            } else {
                p = OtherChar(p);
            }
        }
        if (plain) {
            a->value = Span{begin, p - begin};
            return p + 1;
        }
        a->decodedAt = qsizetype(m_decoded.size());
        for (const char* q = begin; q < p;) {
            const char b = *q;
            if (b == '&') {
                char32_t c = 0;
                q = Reference(q, &c);
                AppendUtf8(&m_decoded, c);
            } else if (b == '\t' || b == '\n' || b == '\r') {
                m_decoded.push_back(' ');
                if (b == '\r' && q + 1 < p && q[1] == '\n')
                    ++q;
                ++q;
            } else {
                m_decoded.push_back(b);
                ++q;
            }
        }
        a->value = Span{nullptr, qsizetype(m_decoded.size()) - a->decodedAt};
        return p + 1;
    }

    void CheckUniqueAttributes() const {
        const size_t n = m_attrs.size();
        auto same = [&](size_t i, size_t j) {
            const Span a = m_attrs[i].name, b = m_attrs[j].name;
            return a.n == b.n && std::memcmp(a.p, b.p, static_cast<size_t>(a.n)) == 0;
        };
        auto fail = [&](size_t i) {
            Malformed(m_tokenEnd, QStringLiteral("attributo '%1' ripetuto").arg(m_attrs[i].name.ToString()));
        };
        if (n <= 8) {
            for (size_t i = 1; i < n; ++i)
                for (size_t j = 0; j < i; ++j)
                    if (same(i, j))
                        fail(i);
            return;
        }
        // Rows have one attribute per field: a small open-addressing table keeps this linear.
        size_t size = 16;
        while (size < 2 * n)
            size <<= 1;
        m_slots.assign(size, -1);
        for (size_t i = 0; i < n; ++i) {
            const Span name = m_attrs[i].name;
            quint64 h = 14695981039346656037ull;
            for (qsizetype k = 0; k < name.n; ++k)
                h = (h ^ static_cast<uchar>(name.p[k])) * 1099511628211ull;
            size_t slot = static_cast<size_t>(h) & (size - 1);
            while (m_slots[slot] >= 0) {
                if (same(i, size_t(m_slots[slot])))
                    fail(i);
                slot = (slot + 1) & (size - 1);
            }
            m_slots[slot] = qsizetype(i);
        }
    }

    void EndTag() {
        const char* p = m_p + 2;
        const char* const nameBegin = p;
        p = ScanName(p, "nome di elemento atteso");
        m_name = Span{nameBegin, p - nameBegin};
        while (p < m_end && (XmlClass(*p) & xbSpace))
            ++p;
        Expect(p, '>', "'>' atteso");
        m_p = m_tokenEnd = p + 1;
        const Span open = m_stack.back();
        if (open.n != m_name.n || std::memcmp(open.p, m_name.p, static_cast<size_t>(open.n)) != 0)
            Malformed(m_p, QStringLiteral("fine dell'elemento '%1' invece di '%2'")
                               .arg(m_name.ToString(), open.ToString()));
        CloseElement();
    }

    void CloseElement() {
        m_name = m_stack.back();
        m_stack.pop_back();
        m_rootDone = m_stack.empty();
    }

    void Text() {
        const char* p = m_p;
        m_textBegin = p;
        m_textCData = m_textRefs = m_textDecode = false;
        for (;;) {
            while (p < m_end && (XmlClass(*p) & xbText))
                ++p;
            if (p == m_end)
                Incomplete();  // text is always followed by an end tag
            const char b = *p;
            if (b == '<')
                break;
            if (b == '&') {
                if (p != m_textBegin && IsUnknownEntity(p))
                    break;  // the text before it is a token of its own; the next one fails
                m_textRefs = m_textDecode = true;
                p = Reference(p, nullptr);
            } else if (b == '\r') {
                m_textDecode = true;
                ++p;
            } else if (b == ']') {
                if (m_end - p >= 3 && p[1] == ']' && p[2] == '>')
                    Malformed(p + 3, QStringLiteral("sequenza ']]>' non ammessa nel testo"));
                ++p;
            } else if (p != m_textBegin && IsIllegalAt(p)) {
                break;  // the text before it is a token of its own; the next one fails
            } else {
                p = OtherChar(p);
            }
        }
        m_textEnd = m_p = m_tokenEnd = p;
    }

    void CData() {
        const char* p = m_p + 9;
        m_textBegin = p;
        m_textCData = true;
        m_textRefs = m_textDecode = false;
        for (;;) {
            while (p < m_end && (XmlClass(*p) & xbMarkup) && *p != ']' && *p != '\r')
                ++p;
            if (p == m_end)
                Incomplete(m_p);
            const char b = *p;
            if (b == ']') {
                if (m_end - p >= 3 && p[1] == ']' && p[2] == '>')
                    break;
                ++p;
            } else if (b == '\r') {
                m_textDecode = true;
                ++p;
            } else {
                p = OtherChar(p);
            }
        }
        m_textEnd = p;
        m_p = m_tokenEnd = p + 3;
    }

    void Comment() {
        const char* p = m_p + 4;
        for (;;) {
            while (p < m_end && (XmlClass(*p) & xbMarkup) && *p != '-')
                ++p;
            if (p == m_end)
                Incomplete(m_p);
            if (*p != '-') {
                p = OtherChar(p);
                continue;
            }
            if (p + 1 == m_end)
                Incomplete(m_p);
            if (p[1] != '-') {
                ++p;
                continue;
            }
            if (p + 2 == m_end)
                Incomplete(m_p);
            Expect(p + 2, '>', "'--' non ammesso in un commento");
            m_p = m_tokenEnd = p + 3;
            return;
        }
    }

    void Instruction() {
        const char* p = m_p + 2;
        const char* const target = p;
        p = ScanName(p, "nome dell'istruzione atteso", false);
        if (p - target == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
            Malformed(p, QStringLiteral("dichiarazione XML non all'inizio del documento"));
        if (p == m_end)
            Incomplete();
        if (*p != '?' && !(XmlClass(*p) & xbSpace))
            BadChar(p, QStringLiteral("'?>' atteso"));
        if (*p == '?') {
            Expect(p + 1, '>', "'>' atteso");
            m_p = m_tokenEnd = p + 2;
            return;
        }
        for (;;) {
            while (p < m_end && (XmlClass(*p) & xbMarkup) && *p != '?')
                ++p;
            if (p == m_end)
                Incomplete(m_p);
            if (*p != '?') {
                p = OtherChar(p);
                continue;
            }
            if (p + 1 == m_end)
                Incomplete(m_p);
            if (p[1] == '>') {
                m_p = m_tokenEnd = p + 2;
                return;
            }
            ++p;
        }
    }

    // A DTD is refused wherever it stands; the error names the line where it ends.
    [[noreturn]] void Doctype() const {
        char quote = 0;
        int depth = 0;
        for (const char* p = m_p + 9; p < m_end; ++p) {
            const char c = *p;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                depth = std::max(0, depth - 1);
            } else if (c == '>' && depth == 0) {
                XmlFault(LineAt(p + 1), QStringLiteral("dichiarazione DTD non ammessa"));
            }
        }
        Incomplete(m_p);
    }

    const char* const m_begin;
    const char* m_end;
    const char* m_p;
    const char* m_tokenEnd;
    std::vector<Span> m_stack;  // open elements
    bool m_rootDone = false;
    bool m_pendingEnd = false;
    Span m_name;
    std::vector<Attribute> m_attrs;
    std::string m_decoded;
    mutable std::vector<qsizetype> m_slots;
    const char* m_textBegin = nullptr;
    const char* m_textEnd = nullptr;
    bool m_textCData = false;
    bool m_textRefs = false;
    bool m_textDecode = false;
};

class XmlPacketReader {
public:
    using Token = XmlLexer::Token;
    using Span = XmlLexer::Span;

    XmlPacketReader(const char* begin, const char* end) : m_x(begin, end) {}

    XmlLexer& Lexer() { return m_x; }

    TEmPacket Read() {
        if (Next() != Token::StartElement || !m_x.Name().Is("DATAPACKET"))
            Structure(QStringLiteral("elemento 'DATAPACKET' atteso"));
        bool haveVersion = false;
        for (qsizetype i = 0; i < m_x.AttributeCount(); ++i) {
            if (!m_x.AttributeName(i).Is("Version"))
                Structure(QStringLiteral("attributo '%1' inatteso in 'DATAPACKET'")
                              .arg(m_x.AttributeName(i).ToString()));
            const QString value = m_x.AttributeValue(i).ToString();
            if (QStringView(value).trimmed() != u"1")
                Fail(QStringLiteral("versione '%1' del pacchetto XML non supportata").arg(Quoted(value)));
            haveVersion = true;
        }
        if (!haveVersion)
            Structure(QStringLiteral("attributo 'Version' mancante in 'DATAPACKET'"));

        ExpectStart("METADATA");
        NoAttributes();
        ExpectStart("FIELDS");
        NoAttributes();
        ReadFields();
        ExpectEnd();  // METADATA

        auto t = Next();
        if (t == Token::StartElement && m_x.Name().Is("ROWDATA")) {
            NoAttributes();
            ReadRows();
            t = Next();
        }
        if (t != Token::EndElement)
            Unexpected(t);
        if (Next() != Token::EndDocument)
            Structure(QStringLiteral("contenuto inatteso dopo la fine del pacchetto"));
        return std::move(m_packet);
    }

private:
    [[noreturn]] void Structure(const QString& what) { XmlFault(m_x.TokenLine(), what); }

    [[noreturn]] void Unexpected(Token t) {
        if (t == Token::StartElement)
            Structure(QStringLiteral("elemento '%1' inatteso").arg(m_x.Name().ToString()));
        if (t == Token::EndDocument)
            Structure(QStringLiteral("documento incompleto"));
        Structure(QStringLiteral("fine dell'elemento '%1' inattesa").arg(m_x.Name().ToString()));
    }

    // The lexer stands at the end of the text: name the line where its last visible character is.
    [[noreturn]] void StrayText() {
        std::string utf8;
        m_x.AppendText(&utf8);
        const QString text = TextFromUtf8(utf8.data(), qsizetype(utf8.size()));
        qsizetype end = text.size();
        while (end > 0 && text[end - 1].isSpace())
            --end;
        const qint64 line = m_x.TokenLine() - QStringView(text).mid(end).count(u'\n');
        XmlFault(line, QStringLiteral("testo inatteso '%1'").arg(Quoted(text.trimmed())));
    }

    // The next element boundary or the end of the document; text there must be blank.
    Token Next() {
        for (;;) {
            const Token t = m_x.Next();
            if (t != Token::Characters)
                return t;
            if (!m_x.IsWhitespace())
                StrayText();
        }
    }

    template <std::size_t N>
    void ExpectStart(const char (&name)[N]) {
        if (Next() != Token::StartElement || !m_x.Name().Is(name))
            Structure(QStringLiteral("elemento '%1' atteso").arg(QLatin1String(name)));
    }

    void ExpectEnd() {
        const auto t = Next();
        if (t != Token::EndElement)
            Unexpected(t);
    }

    void NoAttributes() {
        if (m_x.AttributeCount() > 0)
            Structure(QStringLiteral("attributo '%1' inatteso in '%2'")
                          .arg(m_x.AttributeName(0).ToString(), m_x.Name().ToString()));
    }

    void ReadFields() {
        for (;;) {
            const auto t = Next();
            if (t == Token::EndElement)
                break;
            if (t != Token::StartElement || !m_x.Name().Is("FIELD"))
                Unexpected(t);
            m_packet.fields.append(ReadFieldDef());
            ExpectEnd();
        }
        CheckDefinitions(m_packet.fields);
        const qsizetype nf = m_packet.fields.size();
        m_names.reserve(nf);
        m_index.reserve(nf);
        for (qsizetype i = 0; i < nf; ++i) {
            m_names.push_back(m_packet.fields[i].name.toUtf8());
            m_index.insert(m_names.back(), i);
        }
        m_seen.assign(size_t(nf), 0);
    }

    TEmFieldDef ReadFieldDef() {
        struct Attr {
            QString name, value;
        };
        std::vector<Attr> attributes;
        for (qsizetype i = 0; i < m_x.AttributeCount(); ++i)
            attributes.push_back({m_x.AttributeName(i).ToString(), NonNullText(m_x.AttributeValue(i).ToString())});
        TEmFieldDef f;
        std::optional<QString> typeName;
        for (const Attr& a : attributes)
            if (a.name == u"attrname")
                f.name = a.value;
        const QString who = f.name.isEmpty() ? QStringLiteral("senza nome") : QStringLiteral("'%1'").arg(f.name);
        auto bad = [&](const Attr& a) {
            Structure(QStringLiteral("valore '%1' non valido per l'attributo '%2' del campo %3")
                          .arg(Quoted(a.value), a.name, who));
        };
        auto integer = [&](const Attr& a) {
            bool ok = false;
            const int v = QStringView(a.value).trimmed().toInt(&ok);
            if (!ok)
                bad(a);
            return v;
        };
        auto boolean = [&](const Attr& a) {
            bool v = false;
            if (!ParseBooleanText(a.value, &v))
                bad(a);
            return v;
        };
        for (const Attr& a : attributes) {
            const QString& n = a.name;
            if (n == u"attrname")
                continue;
            if (n == u"fieldtype")
                typeName = a.value.trimmed();
            else if (n == u"WIDTH")
                f.size = integer(a);
            else if (n == u"required")
                f.required = boolean(a);
            else if (n == u"flags")
                f.providerFlags = integer(a);
            else if (n == u"readonly")
                f.readOnly = boolean(a);
            else if (n == u"label")
                f.displayLabel = a.value;
            else if (n == u"tag")
                f.tag = integer(a);
            else if (n == u"visible")
                f.visible = boolean(a);
            else if (n == u"displaywidth")
                f.displayWidth = integer(a);
            else
                Structure(QStringLiteral("attributo '%1' sconosciuto nella definizione del campo %2").arg(n, who));
        }
        if (f.name.isEmpty())
            Structure(QStringLiteral("definizione di campo senza 'attrname'"));
        // What the writer refuses is refused here too: a packet read is always saved again.
        if (!IsXmlName(f.name))
            Structure(QStringLiteral("il nome di campo '%1' non è ammesso in un pacchetto XML").arg(Quoted(f.name)));
        if (!typeName)
            Structure(QStringLiteral("tipo mancante per il campo %1").arg(who));
        if (!FieldTypeFromName(*typeName, &f.type))
            Structure(QStringLiteral("tipo di campo '%1' sconosciuto per il campo %2").arg(Quoted(*typeName), who));
        return f;
    }

    void ReadRows() {
        for (;;) {
            const auto t = Next();
            if (t == Token::EndElement)
                return;
            if (t != Token::StartElement || !m_x.Name().Is("ROW"))
                Unexpected(t);
            ReadRow();
        }
    }

    [[noreturn]] void RowFail(const QString& what) {
        Fail(QStringLiteral("%1 (riga %2 del file)").arg(what, QString::number(m_x.TokenLine())));
    }

    // Values usually come in field order: try the field after the last one before the hash.
    qsizetype FieldOf(Span name) {
        const qsizetype nf = qsizetype(m_names.size());
        qsizetype f = -1;
        for (qsizetype k = m_next; f < 0 && k < nf && k <= m_next + 4; ++k) {
            const QByteArray& candidate = m_names[size_t(k)];
            if (candidate.size() == name.n && std::memcmp(candidate.constData(), name.p, size_t(name.n)) == 0)
                f = k;
        }
        if (f < 0)
            f = m_index.value(QByteArray::fromRawData(name.p, name.n), -1);
        m_next = f + 1;
        if (f < 0)
            RowFail(QStringLiteral("campo '%1' non definito alla riga %2")
                        .arg(name.ToString(), QString::number(m_rowNo)));
        if (m_seen[size_t(f)])
            RowFail(QStringLiteral("campo '%1' ripetuto alla riga %2").arg(name.ToString(), QString::number(m_rowNo)));
        m_seen[size_t(f)] = 1;
        return f;
    }

    void ReadRow() {
        ++m_rowNo;
        const qsizetype nf = m_packet.fields.size();
        if (nf == 0)
            Structure(QStringLiteral("righe senza campi"));
        QVector<QVariant>& values = m_packet.rows.emplace_back(nf);
        QVariant* const cells = values.data();
        std::fill(m_seen.begin(), m_seen.end(), 0);
        m_next = 0;
        for (qsizetype i = 0; i < m_x.AttributeCount(); ++i) {
            const qsizetype f = FieldOf(m_x.AttributeName(i));
            ParseValue(m_x.AttributeValue(i), m_packet.fields[f], false, cells + f);
        }
        for (;;) {
            const auto t = Next();
            if (t == Token::EndElement)
                break;
            if (t != Token::StartElement)
                Unexpected(t);
            const qsizetype f = FieldOf(m_x.Name());
            const TEmFieldDef& def = m_packet.fields[f];
            bool base64 = false;
            for (qsizetype i = 0; i < m_x.AttributeCount(); ++i) {
                if (!m_x.AttributeName(i).Is("encoding"))
                    Structure(QStringLiteral("attributo '%1' inatteso nel valore del campo '%2'")
                                  .arg(m_x.AttributeName(i).ToString(), def.name));
                if (!m_x.AttributeValue(i).Is("base64"))
                    Structure(QStringLiteral("codifica '%1' sconosciuta per il campo '%2'")
                                  .arg(Quoted(m_x.AttributeValue(i).ToString()), def.name));
                base64 = true;
            }
            if (base64 && def.type != TEmFieldType::String && def.type != TEmFieldType::Memo &&
                def.type != TEmFieldType::Blob)
                Structure(QStringLiteral("codifica base64 non ammessa per il campo '%1' (%2)")
                              .arg(def.name, FieldTypeName(def.type)));
            ElementText(def);
            ParseValue(Span{m_text.data(), qsizetype(m_text.size())}, def, base64, cells + f);
        }
    }

    // The text of a value element up to its end, into m_text; nested elements are refused.
    void ElementText(const TEmFieldDef& def) {
        m_text.clear();
        for (;;) {
            const auto t = m_x.Next();
            switch (t) {
            case Token::Characters:
                m_x.AppendText(&m_text);
                break;
            case Token::StartElement:
                Structure(QStringLiteral("elemento '%1' inatteso nel valore del campo '%2'")
                              .arg(m_x.Name().ToString(), def.name));
            case Token::EndElement:
                return;
            default:
                Unexpected(t);
            }
        }
    }

    void ParseValue(Span text, const TEmFieldDef& def, bool base64, QVariant* slot) {
        if (!base64 && (def.type == TEmFieldType::String || def.type == TEmFieldType::Memo)) {
            Place(slot, text.n == 0 ? QStringLiteral("") : TextFromUtf8(text.p, text.n));
            return;
        }
        // Numbers and dates are short ASCII texts: widen them on the stack.
        constexpr qsizetype kShort = 64;
        char16_t buffer[kShort];
        bool ascii = text.n <= kShort;
        for (qsizetype i = 0; ascii && i < text.n; ++i) {
            ascii = static_cast<uchar>(text.p[i]) < 0x80;
            buffer[i] = static_cast<uchar>(text.p[i]);
        }
        if (ascii) {
            Place(slot, ParseValueText(QStringView(buffer, text.n), def, base64));
        } else {
            const QString wide = TextFromUtf8(text.p, text.n);
            Place(slot, ParseValueText(wide, def, base64));
        }
    }

    QVariant ParseValueText(QStringView text, const TEmFieldDef& def, bool base64) {
        auto bad = [&]() { RowFail(RowValueError(text.toString(), def, m_rowNo)); };
        switch (def.type) {
        case TEmFieldType::String:
        case TEmFieldType::Memo: {
            if (!base64)
                return NonNullText(text);
            QByteArray utf8;
            if (!DecodeBase64(text, &utf8))
                bad();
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
        bad();
        return QVariant();
    }

    XmlLexer m_x;
    TEmPacket m_packet;
    std::vector<QByteArray> m_names;  // UTF-8 field names
    QHash<QByteArray, qsizetype> m_index;
    std::vector<char> m_seen;
    std::string m_text;
    qsizetype m_rowNo = 0;
    qsizetype m_next = 0;  // field expected next in the current row
};

bool IsUtf16(QStringConverter::Encoding e) {
    return e == QStringConverter::Utf16 || e == QStringConverter::Utf16LE || e == QStringConverter::Utf16BE;
}

// Reads a UTF-8 document (`utf16` when it was converted from UTF-16, whose declaration must then
// name UTF-16); `original` is the whole input, read again when the declaration names an 8-bit
// encoding.
TEmPacket ReadXmlUtf8(const char* begin, const char* end, bool utf16, bool hadUtf8Bom, const QByteArray& original) {
    XmlPacketReader reader(begin, end);
    const XmlLexer::Span declared = reader.Lexer().ReadDeclaration();
    if (declared.n == 0) {
        if (!utf16)
            reader.Lexer().CheckUtf8();
        return reader.Read();
    }
    const QByteArray name(declared.p, declared.n);
    const QString shown = Quoted(QString::fromLatin1(name));
    const auto known = QStringConverter::encodingForName(name.constData());
    const QString mismatch = QStringLiteral("la codifica '%1' dichiarata non corrisponde al contenuto").arg(shown);
    if (utf16) {
        if (!known || !IsUtf16(*known))
            reader.Lexer().MalformedHere(mismatch);
        return reader.Read();
    }
    if (known && *known == QStringConverter::Utf8) {
        reader.Lexer().CheckUtf8();
        return reader.Read();
    }
    if (hadUtf8Bom || (known && IsUtf16(*known)))
        reader.Lexer().MalformedHere(mismatch);
    // An 8-bit encoding (ISO-8859-1, windows-1252...): convert the whole document and read it again.
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        reader.Lexer().MalformedHere(QStringLiteral("codifica '%1' non supportata").arg(shown));
    const QString text = decoder.decode(original);
    if (decoder.hasError())
        reader.Lexer().MalformedHere(QStringLiteral("contenuto non valido nella codifica '%1'").arg(shown));
    const QByteArray utf8 = text.toUtf8();
    XmlPacketReader converted(utf8.constData(), utf8.constData() + utf8.size());
    converted.Lexer().ReadDeclaration();
    return converted.Read();
}

TEmPacket ReadXml(const QByteArray& bytes) {
    const auto* u = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    // UTF-16 with its byte order mark, or without one when it starts with '<' and a zero byte.
    std::optional<QStringConverter::Encoding> utf16;
    if (n >= 2 && u[0] == 0xFF && u[1] == 0xFE)
        utf16 = QStringConverter::Utf16LE;
    else if (n >= 2 && u[0] == 0xFE && u[1] == 0xFF)
        utf16 = QStringConverter::Utf16BE;
    else if (n >= 2 && u[0] == '<' && u[1] == 0)
        utf16 = QStringConverter::Utf16LE;
    if (utf16) {
        QStringDecoder decoder(*utf16);  // skips the byte order mark
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            XmlFault(1, QStringLiteral("documento mal formato (codifica UTF-16 non valida)"));
        const QByteArray utf8 = text.toUtf8();
        return ReadXmlUtf8(utf8.constData(), utf8.constData() + utf8.size(), true, false, bytes);
    }
    const bool bom = n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF;
    const char* const begin = bytes.constData() + (bom ? 3 : 0);
    return ReadXmlUtf8(begin, bytes.constData() + n, false, bom, bytes);
}

// ---------------------------------------------------------------------------------------------

bool StartsWith(const QByteArray& bytes, const char* prefix, qsizetype n) {
    return bytes.size() >= n && std::memcmp(bytes.constData(), prefix, static_cast<size_t>(n)) == 0;
}

TEmPacket ReadAny(const QByteArray& bytes) {
    if (bytes.isEmpty())
        Fail(QStringLiteral("file vuoto"));
    if (StartsWith(bytes, kMagic, sizeof kMagic))
        return ReadBinary(bytes);
    if (bytes.size() < qsizetype(sizeof kMagic) && StartsWith(kMagic, bytes.constData(), bytes.size()))
        Fail(QStringLiteral("file troncato"));
    // XML: after an optional byte order mark and blanks the first character is '<'.
    qsizetype i = 0;
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
        return ReadXml(bytes);
    if (bytes.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        i = 3;
    while (i < bytes.size() && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n'))
        ++i;
    if (i < bytes.size() && p[i] == '<')
        return ReadXml(bytes);
    if (i == bytes.size())
        Fail(QStringLiteral("file vuoto"));
    Fail(QStringLiteral("formato sconosciuto"));
}

// A structure written again and again (a detail record of hundreds of fields, stored at every
// save) has its names checked once: the names of the last definitions found valid are kept, and
// the same names in the same order are valid again (no empty name, no two alike).
void CheckDefinitionsOnce(const TEmFieldDefs& fields) {
    thread_local QStringList validNames;
    bool same = !fields.isEmpty() && fields.size() == validNames.size();
    for (qsizetype i = 0; same && i < fields.size(); ++i) {
        const TEmFieldDef& f = fields[i];
        same = f.size >= 0 && f.displayWidth >= 0 && f.name == validNames[i];
    }
    if (same)
        return;
    validNames.clear();
    CheckDefinitions(fields);
    QStringList names;
    names.reserve(fields.size());
    for (const TEmFieldDef& f : fields)
        names << f.name;
    validNames = std::move(names);
}

QByteArray WriteAny(const TEmPacket& packet, TEmPacketFormat format) {
    CheckDefinitionsOnce(packet.fields);
    if (packet.fields.isEmpty() && !packet.rows.isEmpty())
        Fail(QStringLiteral("righe senza campi"));
    return format == TEmPacketFormat::Binary ? WriteBinary(packet) : WriteXml(packet);
}

}  // namespace

QByteArray WritePacket(const TEmPacket& packet, TEmPacketFormat format) {
    try {
        return WriteAny(packet, format);
    } catch (const PacketFault& fault) {
        throw EEmError(QStringLiteral("Pacchetto dati non valido: %1").arg(fault.what));
    }
}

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
        bytes = WriteAny(packet, format);
    } catch (const PacketFault& fault) {
        throw EEmError(failure.arg(fileName, fault.what));
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EEmError(failure.arg(fileName, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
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
    if (file.error() != QFileDevice::NoError)
        throw EEmError(QStringLiteral("Impossibile leggere il file '%1': %2").arg(fileName, file.errorString()));
    file.close();
    // A structure file is read again for every record it shapes (a detail record per declaration
    // of a batch): the last file read stays parsed and is reused while its bytes are the same.
    thread_local struct {
        QString name;
        QByteArray bytes;
        TEmPacket packet;
    } last;
    if (last.name == fileName && last.bytes == bytes)
        return last.packet;
    TEmPacket packet = ReadPacket(bytes, fileName);
    last.name = fileName;
    last.bytes = bytes;
    last.packet = packet;
    return packet;
}
