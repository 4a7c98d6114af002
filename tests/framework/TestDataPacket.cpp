// Data packets: exact round trips of every field type in both forms, the XML layout that people
// edit by hand, and every kind of bad input turned into one error naming its source.
#include "Amount.h"
#include "EmDataPacket.h"
#include "EmExceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <sys/resource.h>

namespace {

// Writes packets in the binary and the XML form, reads them back and compares, and feeds the
// reader bad input to check the exact message. AllTypesPacket supplies the values,
// ExpectSamePacket goes down through definitions and rows, and ReadError and ErrorOf turn an
// EEmError into its text or into a fixed marker when nothing was thrown. Binary damage is placed
// by Patched at known offsets and sealed by WithFixedCrc, so that the reader gets past the
// checksum to the check under test. The file tests look at what saving and loading leave on disk.
// The time zone and the file size limit belong to the whole process, so tests that change them put
// them back.
QString Str(const char* utf8) { return QString::fromUtf8(utf8); }

// Leaves the other attributes at their defaults, so a test sets just those it is about.
TEmFieldDef Def(const char* name, TEmFieldType type, int size = 0) {
    TEmFieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    return f;
}

// Gives an instant by its UTC clock, which is how the tests name one of two equal local times
// without ambiguity.
qint64 UtcMs(int y, int m, int d, int h, int mi) {
    return QDateTime(QDate(y, m, d), QTime(h, mi), Qt::UTC).toMSecsSinceEpoch();
}

// Bitwise CRC-32 (IEEE, as zlib): the reference the packet's table-driven one must agree with.
quint32 ReferenceCrc32(const QByteArray& data) {
    // The register starts with all bits set and is inverted at the end, as the standard asks.
    // Leaving out either step would give another checksum.
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : data) {
        c ^= static_cast<uchar>(ch);
        // One round per bit, lowest first: the polynomial is mixed in when the bit shifted out is
        // 1.
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// Rewrites the trailer's CRC so that a deliberately inconsistent packet passes the integrity check.
QByteArray WithFixedCrc(QByteArray bytes) {
    // The checksum covers everything but its own last four bytes, and is stored there
    // little-endian. The packet must have at least those four bytes.
    const quint32 crc = ReferenceCrc32(bytes.left(bytes.size() - 4));
    qToLittleEndian<quint32>(crc, bytes.data() + bytes.size() - 4);
    return bytes;
}

// Overwrites four bytes and leaves the checksum as it was. Cases that should fail on the patched
// value itself wrap the result in WithFixedCrc, unless the reader looks at that value before the
// checksum.
QByteArray Patched(QByteArray bytes, qsizetype offset, quint32 value) {
    qToLittleEndian<quint32>(value, bytes.data() + offset);
    return bytes;
}

// Every field type, with every definition attribute set away from its default on some field, and
// the values whose encoding is easy to get wrong.
TEmPacket AllTypesPacket() {
    TEmPacket p;
    TEmFieldDef id = Def("ID", TEmFieldType::Integer);
    id.required = true;
    id.providerFlags = pfInUpdate | pfInWhere | pfInKey;
    id.readOnly = true;
    id.displayLabel = Str("Identificativo \"n.\" <à>");
    id.tag = -7;
    id.visible = false;
    id.displayWidth = 12;
    TEmFieldDef nome = Def("NOME", TEmFieldType::String, 60);
    // The other extreme of the flags: ID has three set, NOME none.
    nome.providerFlags = pfNone;
    p.fields = {id,
                nome,
                Def("NOTE", TEmFieldType::Memo),
                Def("DATA", TEmFieldType::Date),
                Def("ORA", TEmFieldType::DateTime),
                Def("IMPORTO", TEmFieldType::Amount),
                Def("VALORE", TEmFieldType::Float),
                Def("FLAG", TEmFieldType::Boolean),
                Def("DATI", TEmFieldType::Blob)};

    // Each byte value once, including zero, so a blob treated as text or cut at a zero byte would
    // be noticed.
    QByteArray all256;
    for (int i = 0; i < 256; ++i)
        all256.append(static_cast<char>(i));
    const QTimeZone rome("Europe/Rome");
    // One list per field, in the order of p.fields, read downwards to form the rows. Some texts
    // are split in two literals because a hex escape takes in all hex digits that follow: "\x01"
    // directly before "char" would swallow the c.
    const QList<QList<QVariant>> columns = {
        {QVariant::fromValue<qint64>(0), QVariant::fromValue<qint64>(-1),
         QVariant::fromValue(std::numeric_limits<qint64>::min()), QVariant::fromValue(std::numeric_limits<qint64>::max()),
         QVariant::fromValue<qint64>(42)},
        {QStringLiteral(""), QStringLiteral("QRY_X"), Str("a\"b<c>&d'e ]]> f"), Str("riga1\nriga2\r\nriga3\tcol"),
         Str("àèéìòù €"), Str("ctl\x01" "char"), Str("\xF0\x9F\x98\x80 ok"), QVariant()},
        {Str("SELECT *\r\nFROM T\nWHERE A < 3 AND B > 2 & C = \"x\" OR D = 'y' ]]> fine"), Str("àèéìòù €\r\n"),
         Str("esc\x1B" "[0m"), QStringLiteral(""), Str("  spazi  \n"), Str("\r"), QVariant(), Str("\t\ttab")},
        {QDate(1899, 12, 30), QDate(1, 1, 1), QDate(9999, 12, 31), QDate(2024, 2, 29), QDate(-44, 3, 15)},
        {QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30, 123)),
         QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0, 1), Qt::UTC),
         QDateTime(QDate(2024, 6, 30), QTime(23, 59, 59, 999), Qt::OffsetFromUTC, 5 * 3600 + 30 * 60),
         QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::OffsetFromUTC, -(3 * 3600 + 30 * 60 + 15)),
         // Both instants of the repeated autumn hour: the same wall clock, one hour apart.
         QDateTime::fromMSecsSinceEpoch(UtcMs(2024, 10, 27, 0, 30), rome),
         QDateTime::fromMSecsSinceEpoch(UtcMs(2024, 10, 27, 1, 30), rome)},
        {QVariant::fromValue(Amount::FromRaw(-1)), QVariant::fromValue(Amount::FromRaw(std::numeric_limits<qint64>::max())),
         QVariant::fromValue(Amount::FromRaw(std::numeric_limits<qint64>::min())), QVariant::fromValue(Amount()),
         QVariant::fromValue(Amount::Parse(u"1234.5")), QVariant::fromValue(Amount::FromRaw(1))},
        {0.1, -0.0, 1e300, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
         std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::quiet_NaN(), 123456789.125},
        {true, false},
        {all256, QByteArray(""), QByteArray("\0\0<&>", 5)},
    };
    // The longest lists have eight values, so the packet gets nine rows with the last one.
    qsizetype rows = 0;
    for (const auto& c : columns)
        rows = std::max(rows, c.size());
    for (qsizetype r = 0; r <= rows; ++r) {  // the last row is all NULL
        QVector<QVariant> row;
        // Shorter lists are filled up with NULL. ID has five values and is NULL from the sixth row
        // on although it is marked required: the packet carries that flag and does not enforce it.
        for (const auto& c : columns)
            row.append(r < c.size() ? c[r] : QVariant());
        p.rows.append(row);
    }
    return p;
}

void ExpectSameDefinitions(const TEmFieldDefs& a, const TEmFieldDefs& b) {
    // A failed ASSERT leaves only this helper, and the caller goes on. Here it keeps the loop from
    // indexing past the shorter list.
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i].name.toStdString());
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].type, b[i].type);
        EXPECT_EQ(a[i].size, b[i].size);
        EXPECT_EQ(a[i].required, b[i].required);
        EXPECT_EQ(a[i].providerFlags, b[i].providerFlags);
        EXPECT_EQ(a[i].readOnly, b[i].readOnly);
        EXPECT_EQ(a[i].displayLabel, b[i].displayLabel);
        EXPECT_EQ(a[i].tag, b[i].tag);
        EXPECT_EQ(a[i].visible, b[i].visible);
        EXPECT_EQ(a[i].displayWidth, b[i].displayWidth);
    }
}

void ExpectSameValue(const QVariant& want, const QVariant& got, TEmFieldType type) {
    // NULL is compared first, because an invalid value has no type or content to compare further.
    ASSERT_EQ(want.isValid(), got.isValid()) << "NULL differs, got " << got.toString().toStdString();
    if (!want.isValid())
        return;
    // The stored type must survive too: an integer that comes back as a 32-bit int would still
    // convert to the same number but fails here.
    ASSERT_EQ(want.userType(), got.userType());
    switch (type) {
    case TEmFieldType::Float: {
        const double w = want.toDouble(), g = got.toDouble();
        // NaN is unequal to itself, so it is only required to come back as some NaN.
        if (std::isnan(w)) {
            EXPECT_TRUE(std::isnan(g));
        } else {
            quint64 wb, gb;
            // Comparing the bits tells -0.0 from 0.0, which == treats as equal, and lets no
            // rounding through.
            std::memcpy(&wb, &w, 8);
            std::memcpy(&gb, &g, 8);
            EXPECT_EQ(wb, gb) << w << " read back as " << g;
        }
        break;
    }
    case TEmFieldType::DateTime: {
        const QDateTime w = want.toDateTime(), g = got.toDateTime();
        // Two QDateTime values are equal when they are the same instant, whatever their zone.
        // Kind, wall clock, offset and zone id are therefore compared one by one.
        EXPECT_EQ(w.timeSpec(), g.timeSpec());
        EXPECT_EQ(w.date(), g.date());
        EXPECT_EQ(w.time(), g.time());
        EXPECT_EQ(w.offsetFromUtc(), g.offsetFromUtc());
        EXPECT_EQ(w.timeZone().id(), g.timeZone().id());
        EXPECT_EQ(w.toMSecsSinceEpoch(), g.toMSecsSinceEpoch());
        break;
    }
    case TEmFieldType::String:
    case TEmFieldType::Memo:
        EXPECT_EQ(want.toString(), got.toString());
        // An empty text must come back as empty and not as a null QString, which the writer would
        // store as NULL the next time.
        EXPECT_FALSE(got.toString().isNull());
        break;
    case TEmFieldType::Amount:
        // The raw integer is compared, so the smallest and largest amounts are checked without any
        // conversion.
        EXPECT_EQ(want.value<Amount>().Raw(), got.value<Amount>().Raw());
        break;
    default:
        EXPECT_EQ(want, got);
        break;
    }
}

void ExpectSamePacket(const TEmPacket& want, const TEmPacket& got) {
    ExpectSameDefinitions(want.fields, got.fields);
    ASSERT_EQ(want.rows.size(), got.rows.size());
    for (qsizetype r = 0; r < want.rows.size(); ++r) {
        // Checked against the wanted field count before the loop below uses it to index the row.
        ASSERT_EQ(got.rows[r].size(), want.fields.size());
        for (qsizetype f = 0; f < want.fields.size(); ++f) {
            // Rows are counted from 1, as in the reader's messages.
            SCOPED_TRACE("riga " + std::to_string(r + 1) + " campo " + want.fields[f].name.toStdString());
            ExpectSameValue(want.rows[r][f], got.rows[r][f], want.fields[f].type);
        }
    }
}

// Returns a marker instead of failing when the packet is accepted, so the comparison in the test
// shows which message was expected.
QString ReadError(const QByteArray& bytes, const QString& source = QStringLiteral("prova.cds")) {
    try {
        ReadPacket(bytes, source);
    } catch (const EEmError& e) {
        return e.Message();
    }
    return QStringLiteral("<nessun errore>");
}

// Catches EEmError only. Any other exception leaves the action and fails the test, so a wrong kind
// of error is not taken for a refusal.
QString ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EEmError& e) {
        return e.Message();
    }
    return QStringLiteral("<nessun errore>");
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content. The bytes reach the disk when f is destroyed at the end of the
// function, so the caller can read the file at once.
void WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Local time follows TZ; Qt re-reads it on every conversion.
class ScopedLocalZone {
public:
    // The old value is saved before the new one is put in place, and tzset makes the C library
    // take it up.
    explicit ScopedLocalZone(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedLocalZone() {
        // An unset TZ means the system's zone, while an empty one is a setting of its own. The
        // flag tells them apart, so that the variable is removed again if it was not there.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// Each test of this suite runs once for each packet form, which GetParam supplies.
class DataPacketRoundTrip : public ::testing::TestWithParam<TEmPacketFormat> {};

// Makes the form part of the test's name, so a failure says which one broke. Such names may hold
// only letters, digits and underscores.
std::string FormatName(const ::testing::TestParamInfo<TEmPacketFormat>& info) {
    return info.param == TEmPacketFormat::Binary ? "Binary" : "Xml";
}

}  // namespace

TEST_P(DataPacketRoundTrip, KeepsEveryTypeDefinitionAndNullExactly) {
    // AllTypesPacket contains times in this zone. Without the system's zone data they would be
    // invalid, and the comparison would fail for a misleading reason.
    ASSERT_TRUE(QTimeZone("Europe/Rome").isValid());
    const TEmPacket packet = AllTypesPacket();
    const QByteArray bytes = WritePacket(packet, GetParam());
    ExpectSamePacket(packet, ReadPacket(bytes, QStringLiteral("prova")));
    // Deterministic: the same packet gives the same bytes.
    EXPECT_EQ(bytes, WritePacket(packet, GetParam()));
}

TEST_P(DataPacketRoundTrip, KeepsPacketsWithoutRowsOrFields) {
    TEmPacket noRows;
    noRows.fields = {Def("A", TEmFieldType::Integer), Def("B", TEmFieldType::Memo)};
    // Definitions must survive even when there are no rows to go with them.
    ExpectSamePacket(noRows, ReadPacket(WritePacket(noRows, GetParam()), QStringLiteral("x")));
    // A packet with neither fields nor rows is valid as well.
    ExpectSamePacket(TEmPacket(), ReadPacket(WritePacket(TEmPacket(), GetParam()), QStringLiteral("x")));
}

TEST_P(DataPacketRoundTrip, LocalTimeKeepsTheInstantOfTheRepeatedHourAndTheWallClockAcrossZones) {
    TEmPacket p;
    p.fields = {Def("ORA", TEmFieldType::DateTime)};
    QByteArray bytes;
    {
        // The zone lasts to the end of the inner block, so it is put back before the next one is
        // set. The object needs a name: a temporary would restore TZ at once.
        ScopedLocalZone rome("Europe/Rome");
        // 02:30 local happens twice on 27/10/2024; both must come back as the same instant.
        p.rows = {{QDateTime::fromMSecsSinceEpoch(UtcMs(2024, 10, 27, 0, 30), Qt::LocalTime)},
                  {QDateTime::fromMSecsSinceEpoch(UtcMs(2024, 10, 27, 1, 30), Qt::LocalTime)},
                  {QDateTime(QDate(2024, 7, 1), QTime(10, 0))}};
        // Makes sure that the two rows really show the same clock time: 00:30 UTC is 02:30 at two
        // hours ahead, and 01:30 UTC is 02:30 at one hour ahead.
        ASSERT_EQ(p.rows[0][0].toDateTime().time(), p.rows[1][0].toDateTime().time());
        bytes = WritePacket(p, GetParam());
        // This comparison includes the instant, so it has to run while Rome is still the local
        // zone.
        ExpectSamePacket(p, ReadPacket(bytes, QStringLiteral("x")));
    }
    // Read in another zone, a local value keeps its wall clock (a date-time in a school record is
    // a wall-clock reading, not an instant).
    ScopedLocalZone newYork("America/New_York");
    // Only the summer row is looked at. It shows ten o'clock in New York as it did in Rome, which
    // makes it another instant.
    const QDateTime summer = ReadPacket(bytes, QStringLiteral("x")).rows[2][0].toDateTime();
    EXPECT_EQ(summer.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(summer.date(), QDate(2024, 7, 1));
    EXPECT_EQ(summer.time(), QTime(10, 0));
}

INSTANTIATE_TEST_SUITE_P(Formats, DataPacketRoundTrip,
                         ::testing::Values(TEmPacketFormat::Binary, TEmPacketFormat::Xml), FormatName);

// The writer converts a value to the type of its field, or refuses the packet with the field and
// row in the message.
TEST(DataPacket, WriterConvertsOtherRepresentationsAndRefusesWhatDoesNotFit) {
    TEmPacket p;
    p.fields = {Def("N", TEmFieldType::Integer), Def("IMPORTO", TEmFieldType::Amount), Def("D", TEmFieldType::Date),
                Def("S", TEmFieldType::String)};
    // None of the four values has the type its field uses: a 32-bit integer, an amount with a
    // comma, a date as text, and a null text.
    p.rows = {{QVariant(7), QVariant(QStringLiteral("12,5")), QVariant(QStringLiteral("2024-01-31")), QVariant(QString())}};
    for (const TEmPacketFormat format : {TEmPacketFormat::Binary, TEmPacketFormat::Xml}) {
        const TEmPacket back = ReadPacket(WritePacket(p, format), QStringLiteral("x"));
        EXPECT_EQ(back.rows[0][0].userType(), QMetaType::LongLong);
        EXPECT_EQ(back.rows[0][0].toLongLong(), 7);
        // The raw value counts ten-thousandths: 12.5 is 125000.
        EXPECT_EQ(back.rows[0][1].value<Amount>(), Amount::FromRaw(125000));
        EXPECT_EQ(back.rows[0][2].toDate(), QDate(2024, 1, 31));
        EXPECT_FALSE(back.rows[0][3].isValid()) << "a null QString is NULL";
    }

    TEmPacket bad = p;
    // The first row is valid, so the message must point at row 2.
    bad.rows = {p.rows[0], {QVariant(1), QVariant(QStringLiteral("abc")), QVariant(), QVariant()}};
    EXPECT_EQ(ErrorOf([&] { WritePacket(bad, TEmPacketFormat::Binary); }),
              Str("Pacchetto dati non valido: valore 'abc' non valido per il campo 'IMPORTO' (amount) alla riga 2"));
    // A row must have one value for each of the four fields.
    bad.rows = {{QVariant(1)}};
    EXPECT_EQ(ErrorOf([&] { WritePacket(bad, TEmPacketFormat::Xml); }),
              Str("Pacchetto dati non valido: la riga 1 ha 1 valori invece di 4"));
    // Without rows only the rules on definitions can fail in the cases that follow.
    bad.rows.clear();
    // "n" repeats "N", since names are compared without case. The message gives the later
    // spelling.
    bad.fields[3].name = QStringLiteral("n");
    EXPECT_EQ(ErrorOf([&] { WritePacket(bad, TEmPacketFormat::Binary); }),
              Str("Pacchetto dati non valido: campo 'n' definito più volte"));
    // In XML the field name becomes an attribute or element name, which cannot contain a space.
    // The binary form stores it as text with a length and has no such limit.
    bad.fields[3].name = QStringLiteral("DUE PAROLE");
    EXPECT_EQ(ErrorOf([&] { WritePacket(bad, TEmPacketFormat::Xml); }),
              Str("Pacchetto dati non valido: il nome di campo 'DUE PAROLE' non è ammesso in un pacchetto XML"));
    EXPECT_NO_THROW(WritePacket(bad, TEmPacketFormat::Binary)) << "the binary form takes any name";
    // A row without fields would leave nothing to write for it, so its existence would be lost.
    TEmPacket rowsWithoutFields;
    rowsWithoutFields.rows = {{}};
    EXPECT_EQ(ErrorOf([&] { WritePacket(rowsWithoutFields, TEmPacketFormat::Xml); }),
              Str("Pacchetto dati non valido: righe senza campi"));
}

TEST(DataPacket, LoneSurrogateReadsBackAsReplacementCharacterInBothForms) {
    TEmPacket p;
    p.fields = {Def("S", TEmFieldType::String), Def("M", TEmFieldType::Memo)};
    // Half of a surrogate pair is no character and has no UTF-8 encoding. The writer replaces it
    // with U+FFFD instead of failing, so this text does not come back as it went in.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    p.rows = {{lone, lone}};
    const QString expected = QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral("b");
    for (const TEmPacketFormat format : {TEmPacketFormat::Binary, TEmPacketFormat::Xml}) {
        const TEmPacket back = ReadPacket(WritePacket(p, format), QStringLiteral("x"));
        EXPECT_EQ(back.rows[0][0].toString(), expected);
        // The memo is checked as well because XML writes it as an element, whereas the string goes
        // into an attribute.
        EXPECT_EQ(back.rows[0][1].toString(), expected);
    }
}

// The named query file is edited by hand: one line per scalar row, memos as elements that keep
// their line breaks, attributes in field order, only what XML needs escaped.
TEST(DataPacket, XmlLayoutIsReadableAndStable) {
    TEmPacket p;
    TEmFieldDef query = Def("Query", TEmFieldType::String, 60);
    // Written as required="true" below. The other fields have the default and show no such
    // attribute.
    query.required = true;
    p.fields = {query, Def("Tipo", TEmFieldType::String, 20), Def("Indice", TEmFieldType::Integer),
                Def("SQL", TEmFieldType::Memo), Def("Commento", TEmFieldType::Memo)};
    auto i = [](qint64 v) { return QVariant::fromValue(v); };
    // The rows cover in turn scalars alone, memos with line breaks and special characters, line
    // break and tab in an attribute with an empty memo, and a character that XML cannot hold.
    p.rows = {
        {Str("VER_VELMORA.EXE"), Str("1.2.0"), i(0), QVariant(), QVariant()},
        {Str("QRY_X"), Str("SELECT"), i(0), Str("SELECT A\r\nFROM T\r\nWHERE A < :ID AND B > 0 & \"C\" = 'd'"),
         Str("Già \"fatto\" <b> & più\ntesto")},
        {Str("QRY_Y"), Str("due\nrighe\ttab"), i(1), Str(""), QVariant()},
        {Str("QRY_Z"), Str("a\x01" "b"), i(2), QVariant(), QVariant()},
    };
    // A parser turns CR LF into LF, and line breaks and tabs in attributes into blanks, so these
    // are written as character references where they would be lost. Empty text gives an empty
    // element, whereas NULL gives nothing at all. The control character U+0001 is not allowed in
    // XML 1.0 even as a reference, so that text moves from an attribute to a base64 element.
    const QByteArray expected = QByteArray(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<DATAPACKET Version=\"1\">\n"
        "  <METADATA>\n"
        "    <FIELDS>\n"
        "      <FIELD attrname=\"Query\" fieldtype=\"string\" WIDTH=\"60\" required=\"true\"/>\n"
        "      <FIELD attrname=\"Tipo\" fieldtype=\"string\" WIDTH=\"20\"/>\n"
        "      <FIELD attrname=\"Indice\" fieldtype=\"integer\"/>\n"
        "      <FIELD attrname=\"SQL\" fieldtype=\"memo\"/>\n"
        "      <FIELD attrname=\"Commento\" fieldtype=\"memo\"/>\n"
        "    </FIELDS>\n"
        "  </METADATA>\n"
        "  <ROWDATA>\n"
        "    <ROW Query=\"VER_VELMORA.EXE\" Tipo=\"1.2.0\" Indice=\"0\"/>\n"
        "    <ROW Query=\"QRY_X\" Tipo=\"SELECT\" Indice=\"0\">\n"
        "      <SQL>SELECT A&#13;\nFROM T&#13;\nWHERE A &lt; :ID AND B > 0 &amp; \"C\" = 'd'</SQL>\n"
        "      <Commento>Gi\xC3\xA0 \"fatto\" &lt;b> &amp; pi\xC3\xB9\ntesto</Commento>\n"
        "    </ROW>\n"
        "    <ROW Query=\"QRY_Y\" Tipo=\"due&#10;righe&#9;tab\" Indice=\"1\">\n"
        "      <SQL/>\n"
        "    </ROW>\n"
        "    <ROW Query=\"QRY_Z\" Indice=\"2\">\n"
        "      <Tipo encoding=\"base64\">YQFi</Tipo>\n"
        "    </ROW>\n"
        "  </ROWDATA>\n"
        "</DATAPACKET>\n");
    const QByteArray xml = WritePacket(p, TEmPacketFormat::Xml);
    // Compared as standard strings so that a mismatch is printed as readable text.
    EXPECT_EQ(QString::fromUtf8(xml).toStdString(), QString::fromUtf8(expected).toStdString());
    // The exact layout must also read back to the same values, so a change of layout cannot pass
    // on its looks alone.
    ExpectSamePacket(p, ReadPacket(xml, QStringLiteral("x")));
}

TEST(DataPacket, XmlReaderAcceptsHandEditedForms) {
    // BOM, CRLF line ends, comments, a memo given as an attribute, a scalar given as an element,
    // blanks around a number, an element with a CDATA section, a type name in capitals.
    const QByteArray xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<!-- file delle query -->\r\n"
        "<DATAPACKET Version=\"1\">\r\n"
        "  <METADATA><FIELDS>\r\n"
        "    <FIELD attrname=\"Query\" fieldtype=\"STRING\" WIDTH=\"60\"/>\r\n"
        "    <FIELD attrname=\"Indice\" fieldtype=\"integer\"/>\r\n"
        "    <FIELD attrname=\"SQL\" fieldtype=\"memo\"/>\r\n"
        "    <FIELD attrname=\"Ok\" fieldtype=\"boolean\"/>\r\n"
        "  </FIELDS></METADATA>\r\n"
        "  <ROWDATA>\r\n"
        "    <!-- prima riga -->\r\n"
        "    <ROW Query=\"QRY_A\" SQL=\"SELECT 1&#13;&#10;FROM T\" Ok=\"1\"><Indice> 3 </Indice></ROW>\r\n"
        "    <ROW Query=\"\"><SQL><![CDATA[SELECT * FROM T WHERE A < 3 & B > 1]]></SQL></ROW>\r\n"
        "  </ROWDATA>\r\n"
        "</DATAPACKET>\r\n";
    const TEmPacket p = ReadPacket(xml, QStringLiteral("x"));
    // A wrong number of fields or rows stops the test here, before the lines below index them.
    ASSERT_EQ(p.fields.size(), 4);
    EXPECT_EQ(p.fields[0].type, TEmFieldType::String);
    EXPECT_EQ(p.fields[0].size, 60);
    ASSERT_EQ(p.rows.size(), 2);
    EXPECT_EQ(p.rows[0][0].toString(), Str("QRY_A"));
    // The blanks around the 3 in the element are dropped.
    EXPECT_EQ(p.rows[0][1].toLongLong(), 3);
    // The line break was given as character references, which keep both CR and LF even in an
    // attribute.
    EXPECT_EQ(p.rows[0][2].toString(), Str("SELECT 1\r\nFROM T"));
    // "1" is accepted for true.
    EXPECT_EQ(p.rows[0][3], QVariant(true));
    EXPECT_TRUE(p.rows[1][0].isValid()) << "an empty attribute is the empty text, not NULL";
    // Qt treats a null and an empty text as equal, so this line alone would not tell them apart.
    // The check of isValid above does.
    EXPECT_EQ(p.rows[1][0].toString(), QString());
    // A field that a row does not mention is NULL.
    EXPECT_FALSE(p.rows[1][1].isValid());
    // Inside CDATA the characters < and & need no escape and arrive as they are.
    EXPECT_EQ(p.rows[1][2].toString(), Str("SELECT * FROM T WHERE A < 3 & B > 1"));
    EXPECT_FALSE(p.rows[1][3].isValid());
}

TEST(DataPacket, BinaryTrailerHoldsRowCountAndStandardCrc) {
    const TEmPacket packet = AllTypesPacket();
    const QByteArray bytes = WritePacket(packet, TEmPacketFormat::Binary);
    // Eight bytes at offset 12 hold the size of the whole packet, header and trailer included.
    EXPECT_EQ(qFromLittleEndian<quint64>(bytes.constData() + 12), static_cast<quint64>(bytes.size()));
    // The trailer is the last eight bytes: the row count, then the checksum over everything before
    // it.
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + bytes.size() - 8), static_cast<quint32>(packet.rows.size()));
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + bytes.size() - 4), ReferenceCrc32(bytes.left(bytes.size() - 4)));
}

TEST(DataPacket, BadBinaryInputIsRefusedWithItsReason) {
    const QByteArray good = WritePacket(AllTypesPacket(), TEmPacketFormat::Binary);
    // One string field, one row: field name length at 42, the row's string length at 52.
    TEmPacket small;
    small.fields = {Def("S", TEmFieldType::String)};
    small.rows = {{Str("abc")}};
    const QByteArray smallBytes = WritePacket(small, TEmPacketFormat::Binary);
    // Guards the offsets used below: if the layout moves, the test stops here instead of patching
    // some other bytes.
    ASSERT_EQ(qFromLittleEndian<quint32>(smallBytes.constData() + 52), 3u);

    QByteArray flipped = good;
    // Flips one bit in the middle and leaves size and checksum alone, so only the integrity check
    // can find it.
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
    QByteArray wrongMagic = good;
    // One of the first eight bytes, which identify the format.
    wrongMagic[5] = 'X';
    QByteArray badType = good;
    // Offset 24 holds the type of the first field, right after the field count at 20.
    badType[24] = 42;
    QByteArray badBool = smallBytes;
    badBool[20 + 4] = 7;  // the field becomes boolean: the row's first value byte is 3

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
    };
    // Magic and version are patched without a new checksum and still get their own message, so
    // they are checked before it, and so is the size. The first three bytes of a good packet are a
    // cut file, while "hello" does not begin like one. Huge counts and lengths must be refused
    // before being relied on. A row count of 4294967295 cannot fit the content and is refused
    // outright, while 2 is possible and fails when the second row turns out to be missing.
    const Case cases[] = {
        {"empty", QByteArray(), "file vuoto"},
        {"cut inside the magic", good.left(3), "file troncato"},
        {"cut inside the header", good.left(19), "file troncato"},
        {"cut in the middle", good.left(good.size() / 2), "file troncato"},
        {"last byte missing", good.left(good.size() - 1), "file troncato"},
        {"one byte too many", good + QByteArray(1, '\0'), "dati estranei dopo la fine del pacchetto"},
        {"flipped byte", flipped, "controllo di integrità fallito"},
        {"wrong magic", wrongMagic, "formato sconosciuto"},
        {"unknown version", Patched(good, 8, 2), "versione 2 del formato binario non supportata"},
        {"unknown field type", WithFixedCrc(badType), "tipo di campo sconosciuto (codice 42) per il campo 'ID'"},
        {"huge field count", WithFixedCrc(Patched(good, 20, 0xFFFFFFF0u)), "contenuto non valido nelle definizioni dei campi"},
        {"huge name length", WithFixedCrc(Patched(smallBytes, 42, 0xFFFFFFF0u)), "contenuto non valido nelle definizioni dei campi"},
        {"huge text length", WithFixedCrc(Patched(smallBytes, 52, 0x7FFFFFFFu)), "contenuto non valido alla riga 1"},
        {"huge row count", WithFixedCrc(Patched(smallBytes, smallBytes.size() - 8, 0xFFFFFFFFu)),
         "numero di righe 4294967295 non coerente con il contenuto"},
        {"row count too small", WithFixedCrc(Patched(smallBytes, smallBytes.size() - 8, 0)),
         "numero di righe 0 non coerente con il contenuto"},
        {"row count too large", WithFixedCrc(Patched(smallBytes, smallBytes.size() - 8, 2)), "contenuto non valido alla riga 2"},
        {"boolean neither 0 nor 1", WithFixedCrc(badBool), "contenuto non valido alla riga 1"},
        {"plain text", QByteArray("hello"), "formato sconosciuto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each message starts with the source name passed to the reader, here the default of
        // ReadError.
        EXPECT_EQ(ReadError(c.bytes).toStdString(), ("prova.cds: " + Str(c.message)).toStdString());
    }
}

// Stored records of one structure are read one after the other: each read gives the definitions
// and rows of its own bytes, whatever was read before it, and damage after definitions seen
// before is still found.
TEST(DataPacket, EachBinaryReadGivesItsOwnDefinitionsWhateverWasReadBefore) {
    const TEmPacket all = AllTypesPacket();
    // Same names and types in the same order, but another label and size, so definitions
    // recognised by names and types alone would come back wrong.
    TEmPacket relabelled = all;
    relabelled.fields[0].displayLabel = Str("Codice ìnterno");
    relabelled.fields[1].size = relabelled.fields[1].size + 1;
    // The required flag is turned round in each field and the last one becomes a memo, so its blob
    // values have to become text too.
    TEmPacket retyped = all;
    for (TEmFieldDef& f : retyped.fields)
        f.required = !f.required;
    retyped.fields.last().type = TEmFieldType::Memo;
    for (QVector<QVariant>& row : retyped.rows)
        row.last() = row.last().isNull() ? QVariant() : QVariant(Str("testo"));
    // Drops the last field, which makes these definitions the beginning of the full ones.
    TEmPacket fewer = all;
    fewer.fields.removeLast();
    for (QVector<QVariant>& row : fewer.rows)
        row.removeLast();
    const QByteArray allBytes = WritePacket(all, TEmPacketFormat::Binary);
    // Each structure is read directly after a different one, and the full one also directly after
    // itself.
    const TEmPacket* const order[] = {&all, &all, &relabelled, &all, &retyped, &fewer, &all, &retyped};
    for (const TEmPacket* want : order)
        ExpectSamePacket(*want, ReadPacket(WritePacket(*want, TEmPacketFormat::Binary), QStringLiteral("prova")));

    // Known definitions, damaged rows; then damaged definitions of a known length.
    const quint32 rows = qFromLittleEndian<quint32>(allBytes.constData() + allBytes.size() - 8);
    // One row more than there is: nine rows are present, so reading must fail at row 10, after
    // definitions that are in order.
    const QByteArray moreRows = WithFixedCrc(Patched(allBytes, allBytes.size() - 8, rows + 1));
    // Puts the same definitions right before the damaged packet, so the rows are checked even if
    // the definitions need no second look.
    ReadPacket(allBytes, QStringLiteral("prova"));
    EXPECT_EQ(ReadError(moreRows), Str("prova.cds: contenuto non valido alla riga %1").arg(rows + 1));
    // Changes one byte within the definitions and keeps their length, so length alone cannot
    // identify them.
    QByteArray badType = allBytes;
    badType[24] = 42;
    EXPECT_EQ(ReadError(WithFixedCrc(badType)), Str("prova.cds: tipo di campo sconosciuto (codice 42) per il campo 'ID'"));
    // The refused packets must not have changed what a good one gives.
    ExpectSamePacket(all, ReadPacket(allBytes, QStringLiteral("prova")));
}

TEST(DataPacket, BadXmlInputIsRefusedWithItsReasonAndLine) {
    const QByteArray good =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"                          // 1
        "<DATAPACKET Version=\"1\">\n"                                          // 2
        "  <METADATA>\n"                                                        // 3
        "    <FIELDS>\n"                                                        // 4
        "      <FIELD attrname=\"CODICE\" fieldtype=\"string\" WIDTH=\"10\"/>\n"  // 5
        "      <FIELD attrname=\"IMPORTO\" fieldtype=\"amount\"/>\n"             // 6
        "      <FIELD attrname=\"NOTE\" fieldtype=\"memo\"/>\n"                  // 7
        "    </FIELDS>\n"                                                       // 8
        "  </METADATA>\n"                                                       // 9
        "  <ROWDATA>\n"                                                         // 10
        "    <ROW CODICE=\"A\" IMPORTO=\"1.5\"/>\n"                             // 11
        "    <ROW CODICE=\"B\" IMPORTO=\"2\"/>\n"                               // 12
        "    <ROW CODICE=\"C\" IMPORTO=\"3\"><NOTE>x</NOTE></ROW>\n"            // 13
        "  </ROWDATA>\n"                                                        // 14
        "</DATAPACKET>\n";                                                      // 15
    // The text must be valid before it is altered. Otherwise each case below could fail for a
    // reason of its own.
    ASSERT_EQ(ReadPacket(good, QStringLiteral("q.xml")).rows.size(), 3);
    // Works on a copy of the valid text. Checking that the searched text is there catches a case
    // that would change nothing, and because replace changes each occurrence, the text must be one
    // that appears once.
    auto with = [&](const char* from, const char* to) {
        QByteArray b = good;
        EXPECT_TRUE(b.contains(from)) << from;
        return b.replace(from, to);
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;
        bool prefixOnly = false;  // the rest is the parser's own detail
    };
    const Case cases[] = {
        {"ill-typed amount", with("IMPORTO=\"3\"", "IMPORTO=\"abc\""),
         "valore 'abc' non valido per il campo 'IMPORTO' (amount) alla riga 3 (riga 13 del file)"},
        {"value looking like a placeholder", with("IMPORTO=\"3\"", "IMPORTO=\"%1%2\""),
         "valore '%1%2' non valido per il campo 'IMPORTO' (amount) alla riga 3 (riga 13 del file)"},
        {"amount with five decimals", with("\"1.5\"", "\"1.00001\""),
         "valore '1.00001' non valido per il campo 'IMPORTO' (amount) alla riga 1 (riga 11 del file)"},
        {"amount with a comma", with("\"1.5\"", "\"1,5\""),
         "valore '1,5' non valido per il campo 'IMPORTO' (amount) alla riga 1 (riga 11 del file)"},
        {"empty amount", with("IMPORTO=\"2\"", "IMPORTO=\"\""),
         "valore '' non valido per il campo 'IMPORTO' (amount) alla riga 2 (riga 12 del file)"},
        {"unknown field type", with("\"amount\"", "\"money\""),
         "XML non valido alla riga 6: tipo di campo 'money' sconosciuto per il campo 'IMPORTO'"},
        {"missing field type", with(" fieldtype=\"memo\"", ""), "XML non valido alla riga 7: tipo mancante per il campo 'NOTE'"},
        {"unknown definition attribute", with("WIDTH=\"10\"", "LARGHEZZA=\"10\""),
         "XML non valido alla riga 5: attributo 'LARGHEZZA' sconosciuto nella definizione del campo 'CODICE'"},
        {"bad width", with("WIDTH=\"10\"", "WIDTH=\"dieci\""),
         "XML non valido alla riga 5: valore 'dieci' non valido per l'attributo 'WIDTH' del campo 'CODICE'"},
        {"field defined twice", with("attrname=\"NOTE\"", "attrname=\"codice\""), "campo 'codice' definito più volte"},
        {"unknown attribute in a row", with("CODICE=\"B\"", "CODICE=\"B\" PIPPO=\"1\""),
         "campo 'PIPPO' non definito alla riga 2 (riga 12 del file)"},
        {"field given twice", with("<NOTE>x</NOTE>", "<CODICE>D</CODICE>"),
         "campo 'CODICE' ripetuto alla riga 3 (riga 13 del file)"},
        {"element inside a value", with("<NOTE>x</NOTE>", "<NOTE>x<B/></NOTE>"),
         "XML non valido alla riga 13: elemento 'B' inatteso nel valore del campo 'NOTE'"},
        {"unknown encoding", with("<NOTE>", "<NOTE encoding=\"hex\">"),
         "XML non valido alla riga 13: codifica 'hex' sconosciuta per il campo 'NOTE'"},
        {"bad base64", with("<NOTE>x", "<NOTE encoding=\"base64\">!!"),
         "valore '!!' non valido per il campo 'NOTE' (memo) alla riga 3 (riga 13 del file)"},
        {"text between rows", with("  </ROWDATA>", "  testo\n  </ROWDATA>"), "XML non valido alla riga 14: testo inatteso 'testo'"},
        {"unknown element", with("  <ROWDATA>", "  <PARAMS/>\n  <ROWDATA>"), "XML non valido alla riga 10: elemento 'PARAMS' inatteso"},
        {"not a packet", QByteArray("<?xml version=\"1.0\"?>\n<Layout/>\n"), "XML non valido alla riga 2: elemento 'DATAPACKET' atteso"},
        {"other version", with("Version=\"1\"", "Version=\"2\""), "versione '2' del pacchetto XML non supportata"},
        {"DTD", with("?>\n<DATAPACKET", "?>\n<!DOCTYPE DATAPACKET [<!ENTITY e \"x\">]>\n<DATAPACKET"),
         "XML non valido alla riga 2: dichiarazione DTD non ammessa"},
        {"undeclared entity", with("<NOTE>x", "<NOTE>&e;"), "XML non valido alla riga 13: documento mal formato (", true},
        {"truncated", good.left(good.indexOf("IMPORTO=\"2\"")), "XML non valido alla riga 12: documento incompleto"},
        {"content after the packet", good + "<ALTRO/>\n", "XML non valido alla riga 16: documento mal formato (", true},
        {"blank only", QByteArray(" \r\n\t"), "file vuoto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Joined with + and not with arg, so that the "%1%2" in one of the messages stays as it
        // is.
        const QString expected = "q.xml: " + Str(c.message);
        const QString got = ReadError(c.bytes, QStringLiteral("q.xml"));
        // Where the message ends in the text of the XML parser, only the part before it is
        // compared, since that text may differ between Qt versions.
        if (c.prefixOnly)
            EXPECT_TRUE(got.startsWith(expected)) << got.toStdString();
        else
            EXPECT_EQ(got.toStdString(), expected.toStdString());
    }
}

TEST(DataPacketFile, SavesAndLoadsBothFormatsAndLoadLeavesADamagedFileAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TEmPacket packet = AllTypesPacket();
    for (const TEmPacketFormat format : {TEmPacketFormat::Binary, TEmPacketFormat::Xml}) {
        const QString path = dir.filePath(format == TEmPacketFormat::Binary ? "dati.cds" : "dati.xml");
        SavePacketFile(packet, path, format);
        // LoadPacketFile is not told the format and has to find it out for both files.
        ExpectSamePacket(packet, LoadPacketFile(path));

        QByteArray damaged = FileBytes(path);
        // Cuts off the last third, which leaves either form incomplete.
        damaged.chop(damaged.size() / 3);
        WriteFileBytes(path, damaged);
        const QString message = ErrorOf([&] { LoadPacketFile(path); });
        // Only the start is compared, since the reason differs between the two forms. The path
        // tells the user which file is damaged.
        EXPECT_TRUE(message.startsWith(path + ": ")) << message.toStdString();
        // A failed load must not change or remove the file, which someone may still want to
        // recover.
        EXPECT_EQ(FileBytes(path), damaged);
    }
    const QString missing = dir.filePath("manca.cds");
    EXPECT_EQ(ErrorOf([&] { LoadPacketFile(missing); }),
              QStringLiteral("Impossibile aprire il file '%1': No such file or directory").arg(missing));
    // Trying to open a missing file must not create it.
    EXPECT_FALSE(QFile::exists(missing));
}

// The first field in order that breaks a rule of the definitions is the one named; names are
// the same whatever their case.
TEST(DataPacket, DefinitionErrorsNameTheFirstOffendingField) {
    // Def reads names as Latin-1, so the name is set afterwards from UTF-8 to keep the accented
    // letters.
    const auto def = [](const char* name, int size = 0) {
        TEmFieldDef d = Def("", TEmFieldType::String, size);
        d.name = QString::fromUtf8(name);
        return d;
    };
    // Fields are checked in order, and the first one at fault ends the search. In the third case
    // field 1 has a bad size and is named although field 2 repeats it. In the fourth, one field
    // breaks both rules, and the repeat is reported before the size. The unnamed field is given by
    // its number, counted from 1.
    const struct {
        const char* what;
        TEmFieldDefs fields;
        const char* error;
    } cases[] = {
        {"later spelling", {def("Alfa"), def("beta"), def("ALFA"), def("BETA")}, "campo 'ALFA' definito più volte"},
        {"accented names", {def("Città"), def("nome"), def("CITTÀ")}, "campo 'CITTÀ' definito più volte"},
        {"bad size before the repeat", {def("a", -1), def("A")}, "dimensione -1 non valida per il campo 'a'"},
        {"repeat before its own bad size", {def("a"), def("A", -1)}, "campo 'A' definito più volte"},
        {"unnamed before the repeat", {def("x"), def(""), def("X")}, "il campo n. 2 non ha nome"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TEmPacket packet;
        packet.fields = c.fields;
        EXPECT_EQ(ErrorOf([&] { WritePacket(packet, TEmPacketFormat::Binary); }),
                  QStringLiteral("Pacchetto dati non valido: ") + QString::fromUtf8(c.error));
    }
    // One name is the beginning of another here. Names are compared whole, so none of them is a
    // repeat.
    TEmPacket fine;
    fine.fields = {def("Alfa"), def("Alfabeto"), def("alf")};
    EXPECT_EQ(ErrorOf([&] { WritePacket(fine, TEmPacketFormat::Binary); }), QStringLiteral("<nessun errore>"));
}

// A file read again is the file as it is now: same name, same size, rewritten within the same
// instant, or damaged since the last read.
TEST(DataPacketFile, AFileReadAgainGivesItsPresentContent) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("struttura.xml");
    TEmPacket packet;
    packet.fields = {Def("S", TEmFieldType::String)};
    packet.rows = {{Str("uno")}};
    // "uno" and "due" have the same length, so both files have the same size, and the second save
    // may fall within the same time stamp. Neither can show that the content changed.
    SavePacketFile(packet, path, TEmPacketFormat::Xml);
    EXPECT_EQ(LoadPacketFile(path).rows.at(0).at(0).toString(), QStringLiteral("uno"));
    packet.rows = {{Str("due")}};
    SavePacketFile(packet, path, TEmPacketFormat::Xml);
    TEmPacket again = LoadPacketFile(path);
    EXPECT_EQ(again.rows.at(0).at(0).toString(), QStringLiteral("due"));
    // Changing the packet returned leaves the next read alone.
    again.rows[0][0] = Str("cambiato");
    // Still "due": the packet returned before belongs to its caller, and changing it must not
    // reach a later load.
    EXPECT_EQ(LoadPacketFile(path).rows.at(0).at(0).toString(), QStringLiteral("due"));
    QFile damaged(path);
    // Opening for writing empties the file, so only the cut start tag is left in it.
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("<DATAPACKET");
    // Closing writes out the buffered bytes. Without it the load could still find an empty file.
    damaged.close();
    // Any error will do here. What matters is that the rows read earlier are not returned for a
    // file that is now damaged.
    EXPECT_NE(ErrorOf([&] { LoadPacketFile(path); }), QStringLiteral("<nessun errore>"));
}

TEST(DataPacketFile, FailedSaveLeavesTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("dati.cds");
    TEmPacket old;
    old.fields = {Def("S", TEmFieldType::String)};
    old.rows = {{Str("vecchio")}};
    SavePacketFile(old, path, TEmPacketFormat::Binary);
    const QByteArray oldBytes = FileBytes(path);

    // The disk refuses the write half way (a file size limit applies to root too, unlike a
    // read-only folder).
    TEmPacket big;
    big.fields = {Def("B", TEmFieldType::Blob)};
    // One MiB of data against the limit of 64 KiB set below, so the save fails part of the way
    // through.
    big.rows = {{QByteArray(1 << 20, 'x')}};
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an ordinary error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
    // without special rights.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString message = ErrorOf([&] { SavePacketFile(big, path, TEmPacketFormat::Binary); });
    // Put back before the checks, so that neither they nor the output of the test run under the
    // small limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Impossibile scrivere il file '%1': ").arg(path))) << message.toStdString();
    // The old content must be there byte for byte, which rules out writing directly over the file.
    EXPECT_EQ(FileBytes(path), oldBytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("dati.cds")}) << "no temporary file left";

    // A packet that cannot be written touches nothing.
    TEmPacket badName = old;
    badName.fields[0].name = QStringLiteral("DUE PAROLE");
    EXPECT_EQ(ErrorOf([&] { SavePacketFile(badName, path, TEmPacketFormat::Xml); }),
              QStringLiteral("Impossibile scrivere il file '%1': il nome di campo 'DUE PAROLE' non è ammesso in un "
                             "pacchetto XML")
                  .arg(path));
    EXPECT_EQ(FileBytes(path), oldBytes);

    // A folder that cannot exist.
    const QString underFile = path + QStringLiteral("/dentro.cds");
    EXPECT_TRUE(ErrorOf([&] { SavePacketFile(old, underFile, TEmPacketFormat::Binary); })
                    .startsWith(QStringLiteral("Impossibile scrivere il file '%1': ").arg(underFile)));
    EXPECT_EQ(FileBytes(path), oldBytes);
}

// Both forms carry the same dates: nine-digit years, offsets below a day, zones by IANA id. The
// edges write and read back in either form; beyond them the writers refuse (the readers too).
TEST(DataPacket, DatesBeyondWhatBothFormsCarryAreRefusedAndTheEdgesRoundTrip) {
    const QTime t(10, 0);
    struct Case {
        const char* name;
        QVariant value;
        bool writable;
    };
    // An offset may go up to one second less than a day: 86399 passes and 86400 does not.
    // "Etc/GMT+1" contains a sign but is a real zone id, so a sign alone must not lead to refusal,
    // while a POSIX rule is no id that a reader could look up.
    const Case cases[] = {
        {"last nine-digit year", QDate(999999999, 12, 31), true},
        {"first negative nine-digit year", QDate(-999999999, 1, 1), true},
        {"ten-digit year", QDate(1000000000, 1, 1), false},
        {"offset of a second less than a day", QDateTime(QDate(2025, 1, 1), t, Qt::OffsetFromUTC, -86399), true},
        {"offset of a day", QDateTime(QDate(2025, 1, 1), t, Qt::OffsetFromUTC, 86400), false},
        {"IANA zone with a sign", QDateTime(QDate(2025, 1, 1), t, QTimeZone("Etc/GMT+1")), true},
        {"POSIX rule for a zone", QDateTime(QDate(2025, 1, 1), t, QTimeZone("<+03>-3")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The field type follows the value, so a plain date is not written into a date-time field.
        const bool isDate = c.value.userType() == QMetaType::QDate;
        TEmPacket p;
        p.fields = {Def("V", isDate ? TEmFieldType::Date : TEmFieldType::DateTime)};
        p.rows = {{c.value}};
        for (const TEmPacketFormat format : {TEmPacketFormat::Binary, TEmPacketFormat::Xml}) {
            const QString error = ErrorOf([&] {
                const TEmPacket back = ReadPacket(WritePacket(p, format), QStringLiteral("x"));
                // Reached only if both writing and reading succeed. For the refused values the
                // exception has left the lambda before this.
                EXPECT_EQ(back.rows[0][0], c.value);
            });
            // Both forms must give the same verdict, so data accepted by one can be saved in the
            // other.
            EXPECT_EQ(error == QStringLiteral("<nessun errore>"), c.writable) << error.toStdString();
        }
    }
}
