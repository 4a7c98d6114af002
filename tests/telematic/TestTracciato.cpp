// The record layout writer: field formatting, checks, counters, heir fields, the refusals of the
// layout loader, the physical form of the file and its decoding.
#include "TracciatoFixture.h"

#include "ControlCodiceFiscale.h"
#include "DazUUtil.h"
#include "EmExceptions.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

using namespace VelmoraTest;

// Sixteen characters ending in the right check letter, U. The FiscalCodeWrong case differs only in
// that last letter, so its refusal can come from the check letter alone and not from the length or
// the shape.
const QString kValidCf = QStringLiteral("RSSMRA80A01H501U");

// --- Field texts -----------------------------------------------------------------------------------

// One field of record "2" read from cdsDich (or the data set given), the value set first.
struct FieldCase {
    // Becomes part of the test's name through the generator lambda at the end of the suite, so it
    // must be unique in the suite and hold nothing but letters, digits and underscores.
    const char* name;
    QString ds, fn, cType, req, fill;
    int len;
    QVariant value;  // set on the source field; invalid = NULL
    QString expected;      // the finished text, when accepted
    QString error;         // the refusal, when refused
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as FieldCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FieldTextTest : public ::testing::TestWithParam<FieldCase> {};

// Writes a one-field record through the whole writer, so loading, reading the source, formatting,
// padding and checking are covered together. An empty error text in the case means the record must
// be accepted.
TEST_P(FieldTextTest, FormatsPadsCutsAndChecks) {
    const FieldCase& c = GetParam();
    TempRoot root;
    RunDataSets data;
    TVorTracciato writer;
    data.Register(writer);
    // Row 1 supplies the record type that must open each record, which is why the expected line
    // below is "2" followed by the field text. Row 2 is the field under test, described as
    // "Campo", the word the refusals repeat.
    writer.LoadLayout(WriteLayout(root, {TypeRow(1, QStringLiteral("2")),
                                         {2, QStringLiteral("2"), c.fn, c.ds, c.len, c.cType, c.req,
                                          QStringLiteral("Campo"), c.fill}}));
    // The value has to go into the same data set object that was registered with the writer. A
    // name other than cdsCalcDich leads to cdsDich, so a case on a third data set needs a new
    // branch here.
    TEmClientDataSet& source = c.ds == u"cdsCalcDich" ? data.cdsCalcDich : data.cdsDich;
    source.Edit();
    // An invalid QVariant leaves the field NULL, which is how the empty date cases are built.
    source.FieldByName(c.fn)->SetValue(c.value);
    source.Post();

    const QString error = ErrorOf([&] { writer.WriteRecord(QStringLiteral("2")); });
    if (c.error.isEmpty()) {
        ASSERT_EQ(error, QString());
        // ASSERT rather than EXPECT, because first() must not be called on an empty list.
        ASSERT_EQ(writer.Lines().size(), 1);
        EXPECT_EQ(writer.Lines().first(), QStringLiteral("2") + c.expected);
    } else {
        EXPECT_EQ(error, c.error);
        // A refused record leaves nothing behind, not even the type character already formatted
        // before the failing field.
        EXPECT_TRUE(writer.Lines().isEmpty());
    }
}

// Source fields shared by the cases. Their names also show up in the expected refusals, as in
// "Campo (DTFRDTNAS)", so a rename must be made in both places. The integer field serves the AN
// case too, to show that the content type and not the field's own type decides the padding.
const QString D = QStringLiteral("DTFRDTNAS"), E = QStringLiteral("FTFREUROVERS"), N = QStringLiteral("ITFR1_2"),
              T = QStringLiteral("STFRCOGNOME"), CF = QStringLiteral("STFRCODFIS");
const QString Dich = QStringLiteral("cdsDich");

// Amounts are given as decimal text because a double literal cannot hold 2.345 or 2.355 exactly,
// and the rounding cases depend on an exact tie.
QVariant Money(const char* text) { return AmountValue(text); }

INSTANTIATE_TEST_SUITE_P(
    Writer, FieldTextTest,
    ::testing::Values(
        FieldCase{"DateEmptyRequiredBlank", Dich, D, "D", "S", "", 8, {}, {}, "Campo obbligatorio: Campo (DTFRDTNAS)"},
        FieldCase{"DateEmptyRequiredZeros", Dich, D, "D", "S", "0", 8, {}, "00000000", {}},
        FieldCase{"DatePaddedRight", Dich, D, "D", "F", "", 10, QDate(2024, 3, 15), "20240315  ", {}},
        FieldCase{"DateTooLong", Dich, D, "D", "F", "", 6, QDate(2024, 3, 15), {}, "Valore troppo lungo: Campo (DTFRDTNAS)"},
        FieldCase{"AmountZero", Dich, E, "E", "F", "0", 5, Money("0"), "00000", {}},
        FieldCase{"AmountZeroBlank", Dich, E, "E", "F", "", 5, Money("0"), "    0", {}},
        FieldCase{"AmountNegative", Dich, E, "E", "F", "0", 7, Money("-12.34"), "00-1234", {}},
        FieldCase{"AmountHalfDown", Dich, E, "E", "F", "0", 4, Money("2.345"), "0234", {}},
        FieldCase{"AmountHalfUp", Dich, E, "E", "F", "0", 4, Money("2.355"), "0236", {}},
        FieldCase{"AmountTooLong", Dich, E, "E", "F", "0", 4, Money("123.45"), {}, "Valore troppo lungo: Campo (FTFREUROVERS)"},
        FieldCase{"NumberLeadingZeros", Dich, N, "N", "S", "0", 4, qint64(2), "0002", {}},
        FieldCase{"NumberTooLong", Dich, N, "NU", "F", "0", 1, qint64(12), {}, "Valore troppo lungo: Campo (ITFR1_2)"},
        FieldCase{"TextTrailingZeros", Dich, N, "AN", "F", "0", 4, qint64(2), "2000", {}},
        FieldCase{"TextCut", Dich, T, "AN", "S", "", 3, QStringLiteral("ROSSI"), "ROS", {}},
        FieldCase{"TextRequiredBlank", Dich, T, "AN", "S", "", 3, QStringLiteral("   "), {}, "Campo obbligatorio: Campo (STFRCOGNOME)"},
        FieldCase{"TextLineBreak", Dich, T, "AN", "F", "", 9, QStringLiteral("RO\nSSI"), {}, "Carattere non ammesso (U+000A) nel campo: Campo (STFRCOGNOME)"},
        FieldCase{"TextOutsideLatin1", Dich, T, "AN", "F", "", 9, QStringLiteral("WAŁĘSA"), {}, "Carattere non ammesso (U+0141) nel campo: Campo (STFRCOGNOME)"},
        FieldCase{"TextLatin1Kept", Dich, T, "AN", "F", "", 6, QStringLiteral("NICOLÒ"), "NICOLÒ", {}},
        FieldCase{"FiscalCodeValid", Dich, CF, "CF", "S", "", 18, kValidCf, kValidCf + "  ", {}},
        FieldCase{"FiscalCodeWrong", Dich, CF, "CF", "S", "", 16, QStringLiteral("RSSMRA80A01H501X"), {}, "Codice fiscale errato: Campo (STFRCODFIS)"},
        FieldCase{"FiscalCodeNotRequired", Dich, CF, "CF", "F", "", 16, QStringLiteral("XYZ"), "XYZ             ", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// No data sets are registered: the type row and the fillers take their content from the layout
// alone.
TEST(Writer, FillerRepeatsItsCharacterToItsWidth) {
    TempRoot root;
    TVorTracciato writer;
    // Widths 1, 5 and 3 make a line of 9 characters. With no filling character the first filler
    // becomes 5 blanks, the second repeats its asterisk 3 times.
    writer.LoadLayout(WriteLayout(root, {TypeRow(1, QStringLiteral("9")),
                                         {2, QStringLiteral("9"), QStringLiteral("FILLER"), QString(), 5,
                                          QStringLiteral("F"), QStringLiteral("S"), QStringLiteral("Riservato"), QString()},
                                         {3, QStringLiteral("9"), QStringLiteral("FILLER"), QString(), 3,
                                          QStringLiteral("F"), QStringLiteral("S"), QStringLiteral("Riservato"),
                                          QStringLiteral("*")}}));
    writer.WriteRecord(QStringLiteral("9"));
    // A blank filler passes although its rule says required: fillers are never checked.
    EXPECT_EQ(writer.Lines(), QStringList{QStringLiteral("9     ***")});
}

// In record "4" the heir's number is appended to field names taken from cdsDich, so STFRBENIBAN_
// with heir 3 reads STFRBENIBAN_3. Names from cdsCalcDich are used as they stand, which is why
// IBAN_BEN gives the same text for both heirs.
TEST(Writer, HeirRecordsReadTheHeirsFieldOfTheDeclarationOnly) {
    TempRoot root;
    RunDataSets data;
    TVorTracciato writer;
    data.Register(writer);
    const QString four = QStringLiteral("4");
    writer.LoadLayout(WriteLayout(
        root, {TypeRow(1, four),
               {2, four, QStringLiteral("STFRBENIBAN_"), Dich, 6, QStringLiteral("AN"), QStringLiteral("F"),
                QStringLiteral("IBAN erede"), QString()},
               {3, four, QStringLiteral("IBAN_BEN"), QStringLiteral("cdsCalcDich"), 6, QStringLiteral("AN"),
                QStringLiteral("F"), QStringLiteral("IBAN"), QString()}}));
    RunDataSets::Set(data.cdsDich, {{"STFRBENIBAN_1", QStringLiteral("UNO")}, {"STFRBENIBAN_3", QStringLiteral("TRE")}});
    RunDataSets::Set(data.cdsCalcDich, {{"IBAN_BEN", QStringLiteral("CALC")}});

    // Heir 3 goes first and heir 2 is left out, so the number must come from this call and not
    // from the count of records written so far.
    writer.SetHeirNumber(3);
    writer.WriteRecord(four);
    writer.SetHeirNumber(1);
    writer.WriteRecord(four);
    EXPECT_EQ(writer.Lines(), (QStringList{QStringLiteral("4TRE   CALC  "), QStringLiteral("4UNO   CALC  ")}));
    // The counter follows the record type and not the heir: two records of type 4 give 2.
    EXPECT_EQ(data.cdsCalc.FieldByName(QStringLiteral("NR_REC_4"))->AsInteger(), 2);
    EXPECT_NE(ErrorOf([&] { writer.SetHeirNumber(5); }), QString());
}

TEST(Writer, CountsRecordsAndGivesTheCountBackWhenARecordIsRefused) {
    TempRoot root;
    RunDataSets data;
    TVorTracciato writer;
    data.Register(writer);
    const QString three = QStringLiteral("3"), nine = QStringLiteral("9");
    // Record 9 reads the counters back as ordinary fields of cdsCalc, so it has to be written
    // after the records it counts.
    writer.LoadLayout(WriteLayout(
        root, {TypeRow(1, three),
               {2, three, QStringLiteral("GIORNI"), QStringLiteral("xqcPeriodi"), 2, QStringLiteral("N"),
                QStringLiteral("S"), QStringLiteral("Giorni"), QStringLiteral("0")},
               TypeRow(10, nine),
               {11, nine, QStringLiteral("NR_REC_3"), QStringLiteral("cdsCalc"), 3, QStringLiteral("N"),
                QStringLiteral("S"), QStringLiteral("Record 3"), QStringLiteral("0")},
               {12, nine, QStringLiteral("NR_REC_4"), QStringLiteral("cdsCalc"), 3, QStringLiteral("N"),
                QStringLiteral("S"), QStringLiteral("Record 4"), QStringLiteral("0")}}));
    // The last value, 30, is GIORNI, the field that record 3 writes in two places.
    data.xqcPeriodi.AppendRecord({1, 1, {}, {}, {}, {}, 30});
    writer.WriteRecord(three);
    writer.WriteRecord(three);
    writer.WriteRecord(nine);
    // The last line is type 9, then 002 for the two records of type 3, then 000 for type 4, of
    // which none was written. That counter is still NULL, yet the required rule lets it pass
    // because the filling character is 0.
    EXPECT_EQ(writer.Lines(), (QStringList{QStringLiteral("330"), QStringLiteral("330"), QStringLiteral("9002000")}));
    TEmField* nr3 = data.cdsCalc.FieldByName(QStringLiteral("NR_REC_3"));
    EXPECT_EQ(nr3->AsInteger(), 2);
    // Writing the NULL counter as 000 must not store a zero in the data set.
    EXPECT_TRUE(data.cdsCalc.FieldByName(QStringLiteral("NR_REC_4"))->IsNull());

    // A period that does not fit is refused: no line, and the counter stays at 2.
    RunDataSets::Set(data.xqcPeriodi, {{"GIORNI", 365}});
    // 365 needs three digits and the field has two. The error names the field by its description,
    // followed by the field name in brackets.
    EXPECT_EQ(ErrorOf([&] { writer.WriteRecord(three); }), QStringLiteral("Valore troppo lungo: Giorni (GIORNI)"));
    EXPECT_EQ(nr3->AsInteger(), 2);
    EXPECT_EQ(writer.Lines().size(), 3);
    // A type with no rows in the layout is an error that names the layout file, and not an empty
    // line.
    EXPECT_EQ(ErrorOf([&] { writer.WriteRecord(QStringLiteral("7")); }),
              QStringLiteral("Tracciato '%1': nessun campo per il record di tipo '7'")
                  .arg(QDir::toNativeSeparators(root.FilePath(QStringLiteral("etc/daz/Velmora/Prova.xml")))));
}

// Three rows with the rules C2, empty and F show which ones reach the hook: the first two do, F
// does not.
TEST(Writer, ConditionalRulesGoToTheHookWithTheRowAndTheText) {
    TempRoot root;
    RunDataSets data;
    TVorTracciato writer;
    data.Register(writer);
    const QString two = QStringLiteral("2");
    writer.LoadLayout(WriteLayout(
        root, {TypeRow(1, two),
               {2, two, QStringLiteral("MOD_VERSAMENTO"), QStringLiteral("cdsCalcDich"), 1, QStringLiteral("AN"),
                QStringLiteral("C2"), QStringLiteral("Modalità"), QString()},
               {3, two, QStringLiteral("FTFREUROVERS"), Dich, 5, QStringLiteral("E"), QString(),
                QStringLiteral("Recupero"), QStringLiteral("0")},
               {4, two, QStringLiteral("STFRNOME"), Dich, 3, QStringLiteral("AN"), QStringLiteral("F"),
                QStringLiteral("Nome"), QString()}}));
    RunDataSets::Set(data.cdsCalcDich, {{"MOD_VERSAMENTO", QStringLiteral("B")}});
    // Filled by the hook through a reference, one entry for each call, in layout order.
    QStringList seen;
    writer.CheckConditional = [&](TVorTracciato& w, const QString& text) {
        // The layout table stands on the row being written.
        seen << w.CurrentRow()->req + u'=' + text + u'/' +
                    w.cdsTraccCorrente().FieldByName(QStringLiteral("FN"))->AsString();
    };
    writer.WriteRecord(two);
    // The hook receives the finished text: the amount arrives as 00000, already padded to its 5
    // places. STFRNOME is missing from the list because its rule is F.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("C2=B/MOD_VERSAMENTO"), QStringLiteral("=00000/FTFREUROVERS")}));

    // Replaces the recording hook with one that refuses. What it throws must leave WriteRecord
    // with its message unchanged.
    writer.CheckConditional = [](TVorTracciato& w, const QString&) {
        if (w.CurrentRow()->req == u"C2")
            throw EEmWarning(QStringLiteral("Sezione F: errore nella modalità di versamento"));
    };
    EXPECT_EQ(ErrorOf([&] { writer.WriteRecord(two); }), QStringLiteral("Sezione F: errore nella modalità di versamento"));
    // Still the one line from the first call, so a refusal by the hook drops the record just as a
    // built-in check does.
    EXPECT_EQ(writer.Lines().size(), 1);
}

// --- Layout refusals -------------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    // Applied to a fresh copy of GoodLayout, where index 0 is the type row of record 2, 1 its
    // surname field, 2 the type row of record 4 and 3 its heir field.
    std::function<void(QVector<LayoutRow>&)> change;
    // Joined directly to the closing quote of the file name, so it carries its own leading comma
    // or colon.
    QString expected;  // after "Tracciato '<file>'"
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LayoutLoadTest : public ::testing::TestWithParam<LoadCase> {};

// The changes in the cases address these rows by index, so a row added or moved here shifts their
// targets. The Ord values go up in tens, which leaves room for the row 25 that one case inserts.
QVector<LayoutRow> GoodLayout() {
    const QString two = QStringLiteral("2");
    return {TypeRow(10, two),
            {20, two, QStringLiteral("STFRCOGNOME"), QStringLiteral("cdsDich"), 10, QStringLiteral("AN"),
             QStringLiteral("S"), QStringLiteral("Cognome"), QString()},
            TypeRow(30, QStringLiteral("4")),
            {40, QStringLiteral("4"), QStringLiteral("STFRBENNOME_"), QStringLiteral("cdsDich"), 10,
             QStringLiteral("AN"), QStringLiteral("S"), QStringLiteral("Nome erede"), QString()}};
}

TEST_P(LayoutLoadTest, RefusesTheRowNamingFileOrdAndFault) {
    TempRoot root;
    RunDataSets data;
    TVorTracciato writer;
    data.Register(writer);
    // A good layout is loaded first: a refused one must leave it in place.
    writer.LoadLayout(WriteLayout(root, GoodLayout(), QStringLiteral("etc/daz/Velmora/Buono.xml")));
    // Starts again from the good rows, so the single change made by the case is the only possible
    // cause of the refusal.
    QVector<LayoutRow> rows = GoodLayout();
    GetParam().change(rows);
    const QString path = WriteLayout(root, rows);
    EXPECT_EQ(ErrorOf([&] { writer.LoadLayout(path); }),
              QStringLiteral("Tracciato '%1'").arg(QDir::toNativeSeparators(path)) + GetParam().expected);
    EXPECT_TRUE(writer.LayoutSource().endsWith(QStringLiteral("Buono.xml")));
    // 1 for the type plus 10 for the surname. A half-replaced layout could keep the old source
    // name and still show another width here.
    EXPECT_EQ(writer.RecordWidth(QStringLiteral("2")), 11);
}

// Each case breaks one rule and expects the Ord of the row at fault. Rules are case-sensitive, so
// 's' is refused though 'S' is valid. An heir field is looked up with number 1 at loading:
// STFRNOME in record 4 is reported as STFRNOME1. For a repeated Ord, the third row takes 20 from
// the second.
INSTANTIATE_TEST_SUITE_P(
    Loader, LayoutLoadTest,
    ::testing::Values(
        LoadCase{"WidthZero", [](auto& r) { r[1].len = 0; },
                 ", riga Ord 20: larghezza (Len) 0 non valida: deve essere maggiore di 0"},
        LoadCase{"WidthNegative", [](auto& r) { r[1].len = -3; },
                 ", riga Ord 20: larghezza (Len) -3 non valida: deve essere maggiore di 0"},
        LoadCase{"UnknownType", [](auto& r) { r[1].cType = QStringLiteral("X"); },
                 ", riga Ord 20: tipo di contenuto (CType) 'X' sconosciuto"},
        LoadCase{"EmptyType", [](auto& r) { r[1].cType = QString(); },
                 ", riga Ord 20: tipo di contenuto (CType) '' sconosciuto"},
        LoadCase{"UnknownRule", [](auto& r) { r[1].req = QStringLiteral("s"); },
                 ", riga Ord 20: regola (Req) 's' sconosciuta"},
        LoadCase{"UnknownDataSet", [](auto& r) { r[1].ds = QStringLiteral("cdsAltro"); },
                 ", riga Ord 20: archivio (DS) 'cdsAltro' sconosciuto"},
        LoadCase{"UnknownField", [](auto& r) { r[1].fn = QStringLiteral("STFRCOGNOMI"); },
                 ", riga Ord 20: campo 'STFRCOGNOMI' non trovato in 'cdsDich'"},
        LoadCase{"HeirFieldWithoutHeirs", [](auto& r) { r[3].fn = QStringLiteral("STFRNOME"); },
                 ", riga Ord 40: campo 'STFRNOME1' non trovato in 'cdsDich'"},
        LoadCase{"LongFillingText", [](auto& r) {
                     // Goes in at index 2, between Ord 20 and 30, so the order and the record
                     // grouping stay valid and the two-character filling is the only fault.
                     r.insert(2, {25, QStringLiteral("2"), QStringLiteral("FILLER"), QString(), 5, QStringLiteral("F"),
                                  QStringLiteral("F"), QStringLiteral("Riservato"), QStringLiteral("AB")});
                 }, ", riga Ord 25: carattere di riempimento 'AB' più lungo di un carattere"},
        LoadCase{"DuplicateOrd", [](auto& r) { r[2].ord = 20; }, ", riga Ord 20: Ord ripetuto"},
        LoadCase{"LongRecordType", [](auto& r) { r[1].record = QStringLiteral("22"); },
                 ", riga Ord 20: tipo record '22' non valido: deve essere un solo carattere"},
        LoadCase{"RecordWithoutType", [](auto& r) { r[0].fillingChar = QStringLiteral("3"); },
                 ", riga Ord 10: il record '2' deve iniziare con il suo tipo (CType \"F\", Len 1, FillingChar \"2\")"},
        LoadCase{"NoRows", [](auto& r) { r.clear(); }, ": nessuna riga"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, RefusesMissingAndMalformedFiles) {
    TempRoot root;
    TVorTracciato writer;
    const QString missing = root.FilePath(QStringLiteral("etc/daz/Velmora/Velmora_2016.xml"));
    EXPECT_EQ(ErrorOf([&] { writer.LoadLayout(missing); }),
              QStringLiteral("Tracciato '%1' non trovato").arg(QDir::toNativeSeparators(missing)));

    // This file exists but its XML breaks off with elements still open, so it gets past the "non
    // trovato" check and fails in the parser.
    QFile bad(root.FilePath(QStringLiteral("etc/daz/Velmora/Rotto.xml")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<?xml version=\"1.0\"?><DATAPACKET Version=\"1\"><METADATA><FIELDS>");
    bad.close();
    const QString error = ErrorOf([&] { writer.LoadLayout(bad.fileName()); });
    // Only the beginning is compared; what follows the file name is left open.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Tracciato non valido: ") + QDir::toNativeSeparators(bad.fileName())))
        << error.toStdString();

    // A packet without the width column.
    TEmPacket packet = LayoutPacket({TypeRow(1, QStringLiteral("1"))});
    // Index 4 is Len, counting from Ord at 0. The value must be taken out of each row as well, or
    // the rows would have one value more than there are columns.
    packet.fields.remove(4);
    for (auto& row : packet.rows)
        row.remove(4);
    // Loading from bytes has no path, so the name passed along stands in for it in the message.
    EXPECT_EQ(ErrorOf([&] { writer.LoadLayoutBytes(WritePacket(packet, TEmPacketFormat::Xml), QStringLiteral("x.xml")); }),
              QStringLiteral("Tracciato 'x.xml': manca la colonna 'Len'"));
    // After three refused loads on a writer that never had a layout, nothing may be in place, and
    // writing must say so.
    EXPECT_FALSE(writer.LayoutLoaded());
    EXPECT_EQ(ErrorOf([&] { writer.WriteRecord(QStringLiteral("1")); }), QStringLiteral("Tracciato non caricato"));
}

// The loader and the decoder take any bytes: damaged layouts and files end in an EEmError, never
// in a crash (the same entry points the fuzz targets call).
TEST(Loader, AnyBytesEndInAnErrorOrALayout) {
    QFile real(RealLayoutSource());
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QByteArray good = real.readAll();
    TVorTracciato writer;
    writer.LoadLayoutBytes(good, QStringLiteral("reale"));
    // The same layout repacked in the binary format, so that damage reaches the readers of both
    // formats.
    const QByteArray binary = WritePacket(ReadPacket(good, QStringLiteral("reale")), TEmPacketFormat::Binary);
    // The fixed seed yields the same damage on each run, so a failure at a given round can be
    // repeated.
    QRandomGenerator random(20160601);
    for (int i = 0; i < 300; ++i) {
        // Even rounds damage the XML, odd rounds the binary packet, 150 of each.
        QByteArray bytes = i % 2 ? binary : good;
        // bounded(4) gives 0 to 3, hence one to four edits a round. About one in three cuts the
        // data at the chosen place, the others overwrite a single byte.
        const int edits = 1 + random.bounded(4);
        for (int e = 0; e < edits; ++e) {
            const int at = random.bounded(static_cast<int>(bytes.size()));
            if (random.bounded(3) == 0)
                bytes.truncate(at);
            else if (!bytes.isEmpty())
                bytes[at] = static_cast<char>(random.bounded(256));
        }
        // A new writer for each round, so no layout from an earlier round can influence the
        // result. Only EEmError is caught; an exception of another type ends the test as a
        // failure.
        TVorTracciato other;
        try {
            other.LoadLayoutBytes(bytes, QStringLiteral("caso"));
        } catch (const EEmError&) {
        }
        QStringList log;
        // The same bytes are then decoded as if they were a finished file, against the intact
        // layout. Decoding may not throw at all, whereas loading may end in an EEmError.
        EXPECT_NO_THROW(log = writer.DecodeBytes(bytes));
    }
}

// --- Physical form ---------------------------------------------------------------------------------

TEST(PhysicalForm, SingleBytesWithCrLfOnEveryLineWrittenWholeAndRemovable) {
    // Ò is the single byte D2 in Latin-1, where UTF-8 would take two and upset the fixed widths.
    // The last line gets its CR LF too.
    EXPECT_EQ(TVorTracciato::FileBytes({QStringLiteral("1NICOLÒ"), QStringLiteral("9")}),
              QByteArray("1NICOL\xD2\r\n9\r\n"));
    // The euro sign has no place in Latin-1. Row and position count from 1: it is the second
    // character of the second line.
    EXPECT_EQ(ErrorOf([] { TVorTracciato::FileBytes({QStringLiteral("1"), QStringLiteral("2€")}); }),
              QStringLiteral("Il file telematico non può contenere il carattere U+20AC (riga 2, posizione 2)"));

    TempRoot root;
    TVorTracciato writer;
    writer.LoadLayout(WriteLayout(root, {TypeRow(1, QStringLiteral("9"))}));
    writer.WriteRecord(QStringLiteral("9"));
    const QString path = root.FilePath(QStringLiteral("usr/Velmora/IS605001.TXT"));
    writer.WriteFile(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("9\r\n"));
    // Closed before the removal below, because Windows does not delete a file that is still open.
    file.close();
    // Nothing but the file is left in its folder (no temporary copy).
    EXPECT_EQ(QDir(root.FilePath(QStringLiteral("usr/Velmora"))).entryList(QDir::Files),
              QStringList{QStringLiteral("IS605001.TXT")});
    TVorTracciato::RemoveFile(path);
    EXPECT_FALSE(QFile::exists(path));
    // Removing a file that is already gone counts as success, so callers need not check first.
    EXPECT_NO_THROW(TVorTracciato::RemoveFile(path));
}

}  // namespace
