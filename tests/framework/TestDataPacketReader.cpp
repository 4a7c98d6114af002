// Data packets, the parts a hand-written reader and the fast text and CRC paths could get wrong:
// XML that people edit by hand (quotes, comments, line ends, references, other encodings),
// malformed and truncated XML refused with the right line, texts whose encoding crosses the
// block boundaries of the fast paths, and the binary CRC for every length around its blocks.
#include "EmDataPacket.h"
#include "TestSupport.h"

#include <QStringEncoder>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using VelmoraTest::ErrorOf;

// These tests feed bytes to ReadPacket and compare the resulting rows, or the error text, with
// values written by hand. Document supplies a small XML packet around given rows and keeps the
// line count fixed, so the error tests can name exact lines. The later tests go the other way:
// they build a TEmPacket in memory, pass it through WritePacket and expect ReadPacket to return
// the same values. ErrorOf turns a failing read into text, and an empty text stands for success.
// ReferenceCrc32 gives a slow, independent result to hold the packet's own checksum against.
QString Str(const char* utf8) { return QString::fromUtf8(utf8); }

// Decodes the name as UTF-8, so a field may be called "Città"; the remaining members of the
// definition keep their defaults.
TEmFieldDef Def(const char* name, TEmFieldType type) {
    TEmFieldDef f;
    f.name = QString::fromUtf8(name);
    f.type = type;
    return f;
}

// A packet with a string S, an integer N and a memo M; `rows` goes inside ROWDATA.
QByteArray Document(const char* rows, const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") {
    return QByteArray(declaration) +
           "<DATAPACKET Version=\"1\">\n"                              // 2
           "  <METADATA>\n"                                            // 3
           "    <FIELDS>\n"                                            // 4
           "      <FIELD attrname=\"S\" fieldtype=\"string\"/>\n"      // 5
           "      <FIELD attrname=\"N\" fieldtype=\"integer\"/>\n"     // 6
           "      <FIELD attrname=\"M\" fieldtype=\"memo\"/>\n"        // 7
           "    </FIELDS>\n"                                           // 8
           "  </METADATA>\n"                                           // 9
           "  <ROWDATA>\n" +                                           // 10
           QByteArray(rows) +                                          // from 11
           "  </ROWDATA>\n"
           "</DATAPACKET>\n";
}

// Bitwise CRC-32 (IEEE, as zlib).
quint32 ReferenceCrc32(const QByteArray& data) {
    // Starts from all ones and is complemented at the end, as the standard requires; empty input
    // therefore gives 0.
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : data) {
        // Without the cast a byte such as 0x80 could be sign-extended where char is signed, and
        // would then flip the upper 24 bits of the register too.
        c ^= static_cast<uchar>(ch);
        // One step per bit, lowest bit first, which is why the register shifts right and the
        // polynomial is in its reflected form.
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

}  // namespace

// Each case holds exactly one row, so the surrounding comments, instructions and line ends must
// add no row of their own.
TEST(DataPacketReader, AcceptsWhatHandEditedXmlMayHold) {
    struct Case {
        const char* name;
        const char* rows;
        // S is compared as text and must also be non-null, even when the source gives an empty
        // element.
        QString s;  // expected values of the single row
        qint64 n;
        // A null QString here means that the row has no M at all, which differs from an empty
        // memo.
        QString m;
    };
    // Line ends are the subtle part: a raw CR LF or lone CR in text becomes one LF, and in an
    // attribute CR LF becomes one blank, while &#13; stays a real CR. In the CDATA case "]] ]>"
    // does not close the section because a blank splits it; the following "]]>" does.
    const Case cases[] = {
        {"single quotes around a double quote", "<ROW S='a\"b' N='1'/>\n", Str("a\"b"), 1, QString()},
        {"blanks around = and before />, blanks in the end tag", "<ROW S = \"x\"  N\n=\t'2' ><M>m</M ></ROW >\n",
         Str("x"), 2, Str("m")},
        {"comment and instruction between rows and inside a value",
         "<!-- prima -->\n<?nota x?>\n<ROW S=\"a\" N=\"3\"><M>ab<!-- c -->cd<?p?>ef</M></ROW>\n<!-- fine -->\n",
         Str("a"), 3, Str("abcdef")},
        {"CR LF and a lone CR in text, CR LF in an attribute", "<ROW S=\"a\r\nb\" N=\"4\"><M>1\r\n2\r3</M></ROW>\r\n",
         Str("a b"), 4, Str("1\n2\n3")},
        {"character references and the five entities",
         "<ROW S=\"&#65;&#x42;&#x63;&#x1F600;&lt;&gt;&amp;&apos;&quot;\" N=\"&#53;\"><M>&#13;&#10;&#x9;&amp;</M></ROW>\n",
         Str("ABc\xF0\x9F\x98\x80<>&'\""), 5, Str("\r\n\t&")},
        {"CDATA beside text, with brackets and markup inside",
         "<ROW S=\"c\" N=\"6\"><M>a<![CDATA[<b> & ]] ]>]]>z<![CDATA[]]></M></ROW>\n", Str("c"), 6, Str("a<b> & ]] ]>z")},
        {"a scalar given as an element, a memo given as an attribute", "<ROW M=\"riga&#10;due\"><N> 7 </N><S></S></ROW>\n",
         Str(""), 7, Str("riga\ndue")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEmPacket p;
        const QString error = ErrorOf([&] { p = ReadPacket(Document(c.rows), QStringLiteral("q.xml")); });
        // Must stop the test here: after a failed read p has no row for the checks below to index.
        ASSERT_EQ(error.toStdString(), "");
        ASSERT_EQ(p.rows.size(), 1);
        EXPECT_EQ(p.rows[0][0].toString(), c.s);
        // QString's == treats null and empty as equal, so the comparison above would not notice a
        // null value for an empty S.
        EXPECT_FALSE(p.rows[0][0].toString().isNull());
        EXPECT_EQ(p.rows[0][1].toLongLong(), c.n);
        EXPECT_EQ(p.rows[0][2].toString(), c.m);
        // An absent memo must be an invalid variant, not an empty string; the first case covers
        // this.
        EXPECT_EQ(p.rows[0][2].isValid(), !c.m.isNull());
    }
}

TEST(DataPacketReader, ReadsOtherEncodingsAsDeclaredOrMarked) {
    // Built without a declaration, since each encoding below puts its own in front before the
    // whole text is encoded.
    const QString text = QString::fromUtf8(Document("<ROW S=\"Città è\" N=\"1\"><M>più</M></ROW>\n", ""));
    auto encoded = [&](QStringConverter::Encoding e, bool bom, const char* declaration) {
        // The byte order mark is written only on request; the Latin-1 case goes without one and
        // relies on its declaration.
        QStringEncoder encoder(e, bom ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
        // The encoder returns a lazy result that refers to its input, so it is turned into a
        // QByteArray while the joined string still exists.
        return QByteArray(encoder(QString::fromLatin1(declaration) + text));
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The accented letters make a wrong choice visible: "à" is the single byte E0 in ISO-8859-1
    // but C3 A0 in UTF-8. The big endian case has nothing but its mark to identify it.
    const Case cases[] = {
        {"ISO-8859-1", encoded(QStringConverter::Latin1, false, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n")},
        {"UTF-16 little endian with its mark", encoded(QStringConverter::Utf16LE, true, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n")},
        {"UTF-16 big endian with its mark, no declaration", encoded(QStringConverter::Utf16BE, true, "")},
        {"UTF-8 with its mark", encoded(QStringConverter::Utf8, true, "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEmPacket p;
        ASSERT_EQ(ErrorOf([&] { p = ReadPacket(c.bytes, QStringLiteral("q.xml")); }).toStdString(), "");
        ASSERT_EQ(p.rows.size(), 1);
        EXPECT_EQ(p.rows[0][0].toString(), Str("Città è"));
        EXPECT_EQ(p.rows[0][2].toString(), Str("più"));
    }
}

TEST(DataPacketReader, RefusesMalformedAndTruncatedXmlNamingTheLine) {
    const QByteArray good = Document("<ROW S=\"a\" N=\"1\"><M>x</M></ROW>\n");  // row on line 11
    // Shows that the uncut document reads, so a refusal below comes from the change made to it.
    ASSERT_EQ(ReadPacket(good, QStringLiteral("q.xml")).rows.size(), 1);
    // Keeps what precedes the first occurrence of the given text, which must therefore occur in
    // the good document.
    auto cut = [&](const char* before) { return good.left(good.indexOf(before)); };
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;  // after "q.xml: XML non valido alla riga "
    };
    const Case cases[] = {
        {"cut inside a character reference", cut("x</M>").append("&#1"), "11: documento incompleto"},
        {"cut inside an entity name", cut("x</M>").append("&am"), "11: documento incompleto"},
        {"cut inside a two-byte character", cut("x</M>").append("\xC3"), "11: documento incompleto"},
        {"cut inside a comment that spans lines", cut("  </ROWDATA>").append("  <!-- nota\n\n\n"), "12: documento incompleto"},
        {"cut after the last end tag's name", good.left(good.lastIndexOf('>')), "13: documento incompleto"},
        {"end tag that does not match", Document("<ROW S=\"a\"><M>x</N></ROW>\n"), "11: documento mal formato ("},
        {"attribute given twice", Document("<ROW S=\"a\" N=\"1\" S=\"b\"/>\n"), "11: documento mal formato ("},
        {"'<' in an attribute", Document("<ROW S=\"a<b\"/>\n"), "11: documento mal formato ("},
        {"attribute without quotes", Document("<ROW N=1/>\n"), "11: documento mal formato ("},
        {"control character in text", Document("<ROW><M>a\x01</M></ROW>\n"), "11: documento mal formato ("},
        {"reference to a control character", Document("<ROW><M>a&#1;</M></ROW>\n"), "11: documento mal formato ("},
        {"reference beyond Unicode", Document("<ROW><M>&#x110000;</M></ROW>\n"), "11: documento mal formato ("},
        {"']]>' in text", Document("<ROW><M>a]]>b</M></ROW>\n"), "11: documento mal formato ("},
        {"bytes that are not UTF-8", Document("<ROW S=\"ok\"/>\n<ROW S=\"\xE0\"/>\n"), "12: documento mal formato ("},
        {"name that starts with a digit", Document("<ROW 1S=\"a\"/>\n"), "11: documento mal formato ("},
        {"declaration not at the start", "\n" + good, "2: documento mal formato ("},
        {"unsupported XML version", Document("", "<?xml version=\"1.1\"?>\n"), "1: documento mal formato ("},
        {"unknown encoding", Document("", "<?xml version=\"1.0\" encoding=\"nessuna\"?>\n"), "1: documento mal formato ("},
        {"second root", good + "<DATAPACKET/>\n", "14: documento mal formato ("},
        {"DTD over several lines", Document("", "<?xml version=\"1.0\"?>\n<!DOCTYPE D [\n<!ENTITY e \"x\">\n]>\n"),
         "4: dichiarazione DTD non ammessa"},
        {"text after a comment between rows", Document("<!-- c --> x\n"), "11: testo inatteso 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = QStringLiteral("q.xml: XML non valido alla riga ") + Str(c.message);
        const QString got = ErrorOf([&] { ReadPacket(c.bytes, QStringLiteral("q.xml")); });
        // Compares the beginning only, so the detail after the open parenthesis may change without
        // touching these cases.
        EXPECT_TRUE(got.startsWith(expected)) << got.toStdString() << "\n  expected: " << expected.toStdString();
    }
}

// The fast paths widen or narrow 8 and 16 units at a time: put every kind of character at every
// place around those blocks, and a U+FEFF first (a decoder must not take it for a byte order mark).
TEST(DataPacketReader, TextsRoundTripWhateverTheirCharactersAndTheirPlaces) {
    TEmPacket p;
    // The third field's name is itself non-ASCII, so names go through both formats along with the
    // values.
    p.fields = {Def("S", TEmFieldType::String), Def("M", TEmFieldType::Memo), Def("Città", TEmFieldType::String)};
    // The kinds take two, three and four bytes in UTF-8, the emoji being two UTF-16 units; the
    // last holds characters with a meaning in XML markup.
    const QString kinds[] = {Str("à"), Str("€"), Str("\xF0\x9F\x98\x80"), QString(QChar(0xFEFF)), Str("<&\"'>")};
    for (const QString& k : kinds) {
        // Forty filler characters surround the kind at every offset, so it slides over the edges
        // at 8, 16 and 32. With at = 15 a two-unit emoji fills positions 15 and 16 and straddles
        // an edge.
        for (int at = 0; at <= 40; ++at) {
            const QString s = QString(at, u'a') + k + QString(40 - at, u'b');
            // The CR LF in the memo must survive XML, where a raw one would be read back as LF.
            // The third value starts with the kind at every length, which puts U+FEFF first.
            p.rows.append({s, s + Str("\r\n") + s, k + QString(at, u'z')});
        }
    }
    for (const TEmPacketFormat format : {TEmPacketFormat::Binary, TEmPacketFormat::Xml}) {
        SCOPED_TRACE(format == TEmPacketFormat::Binary ? "binary" : "xml");
        const TEmPacket back = ReadPacket(WritePacket(p, format), QStringLiteral("x"));
        ASSERT_EQ(back.fields[2].name, Str("Città"));
        // Equal sizes are required before the loop, which indexes both packets with the same row
        // number.
        ASSERT_EQ(back.rows.size(), p.rows.size());
        for (qsizetype r = 0; r < p.rows.size(); ++r)
            for (int f = 0; f < 3; ++f)
                ASSERT_EQ(back.rows[r][f].toString(), p.rows[r][f].toString()) << "row " << r << " field " << f;
    }
}

// The CRC runs in blocks of 64 and 16 bytes with a byte-wise tail: every packet length over
// several blocks must give the standard value.
TEST(DataPacketReader, BinaryCrcIsTheStandardOneForEveryLength) {
    TEmPacket p;
    p.fields = {Def("B", TEmFieldType::Blob)};
    // 160 bytes cover two blocks of 64 and two of 16 before counting what the packet adds around
    // the blob, and the steps of one produce the tails between.
    for (int n = 0; n <= 160; ++n) {
        QByteArray blob(n, Qt::Uninitialized);
        // The loop fills every byte of the uninitialized array. The values wrap modulo 256 and
        // shift with n: for n = 3 they begin 3, 40, 77, so misplaced or skipped bytes change the
        // sum.
        for (int i = 0; i < n; ++i)
            blob[i] = static_cast<char>(i * 37 + n);
        p.rows = {{blob}};
        const QByteArray bytes = WritePacket(p, TEmPacketFormat::Binary);
        // The last four bytes hold the CRC in little endian order, computed over everything before
        // them; they must be left out of the reference input.
        ASSERT_EQ(qFromLittleEndian<quint32>(bytes.constData() + bytes.size() - 4), ReferenceCrc32(bytes.left(bytes.size() - 4)))
            << "packet of " << bytes.size() << " bytes";
        // Reading back also shows that the reader accepts the checksum at this length, the empty
        // blob included.
        ASSERT_EQ(ReadPacket(bytes, QStringLiteral("x")).rows[0][0].toByteArray(), blob);
    }
}
