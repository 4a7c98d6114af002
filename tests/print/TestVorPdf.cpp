// Printing a declaration on the real templates and layouts: the file is judged by real readers
// (pdftotext -bbox for the text at its place, qpdf --check for the structure).
#include "CoreFixture.h"
#include "EmParamManager.h"
#include "PesUExceptions.h"
#include "VorUXmlTfr.h"
#include "vorMPdf.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <cmath>

using namespace VelmoraTest;

namespace {

// Prints declarations through TdmVorPdf, then runs pdftotext, pdfinfo and qpdf on the written file
// and asserts on what they report. The free helpers turn a PDF into positioned words and search
// them by page, text and millimetre anchor, which kPt converts to points. For each test the
// fixture builds a database, the global parameters, one declaration record and an empty redemption
// set. A test changes these, sometimes replaces the layout, calls Print and inspects the result.
// The declaration stays in edit state between prints, so its fields can be set directly, and the
// redemptions must be added before the print that shows them.
constexpr double kPt = 72.0 / 25.4;

// One word box as pdftotext reports it. The y axis points down, so yMin is the upper edge and yMax
// the lower one.
struct Word {
    int page;  // from 1
    QString text;
    double xMin, yMin, xMax, yMax;  // points from the top-left
};

// Blocks until the tool ends, for 60 seconds at most. The arguments go as a list without a shell,
// so paths need no quoting. Standard output comes first and standard error after it, so a
// complaint reaches the failure message whichever stream the tool uses.
QString RunTool(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

std::vector<Word> Words(const QString& pdf) {
    // The HTML goes beside the PDF and stays there, so a test that counts the files of the print
    // folder must not call Words first.
    const QString html = pdf + QStringLiteral(".html");
    RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, html});
    QFile file(html);
    // An EXPECT, since a function returning a value cannot use ASSERT. When the file does not
    // open, the test fails and an empty list comes back.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    std::vector<Word> words;
    // One expression finds page starts and words in document order, which is what lets the loop
    // know the page of a word. Groups 1 to 4 are the box, group 5 the text. The blank after
    // "<page" keeps other tags that begin alike from matching.
    static const QRegularExpression token(
        QStringLiteral("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    int page = 0;
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            // The counter starts at 0 and rises before the words of the page are read, so the
            // words of the first page get 1.
            ++page;
            continue;
        }
        words.push_back({page, m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                         m.captured(4).toDouble()});
    }
    return words;
}

int Pages(const QString& pdf) {
    const QString info = RunTool(QStringLiteral("pdfinfo"), {pdf});
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    // Without a match the captured text is empty and toInt gives 0, so a failed pdfinfo run shows
    // as a wrong page count.
    return pages.match(info).captured(1).toInt();
}

// The word on `page` whose baseline is near `topMm` and whose anchor (start, end or middle by the
// alignment) is near `leftMm`; nullptr when there is none.
const Word* At(const std::vector<Word>& words, int page, const QString& text, double leftMm, double topMm,
               TVorPdfFormat::Align align = TVorPdfFormat::Align::Left) {
    // The first match in the reader's order wins. The result points into the caller's vector and
    // lasts only as long as that vector is neither changed nor destroyed.
    for (const Word& w : words) {
        if (w.page != page || w.text != text)
            continue;
        // The anchor may be off by less than 2 points, about 0.7 mm. The vertical test only asks
        // that the box spans the line: for 40 mm, or 113.4 points, the box must begin above 113.9
        // and end below 112.9.
        const double anchor = align == TVorPdfFormat::Align::Left    ? w.xMin
                              : align == TVorPdfFormat::Align::Right ? w.xMax
                                                                     : (w.xMin + w.xMax) / 2;
        // The baseline lies between the box's middle and its bottom (descenders).
        if (std::abs(anchor - leftMm * kPt) < 2.0 && w.yMin < topMm * kPt + 0.5 && w.yMax > topMm * kPt - 0.5)
            return &w;
    }
    return nullptr;
}

// The characters written in the comb of `cells` cells of `pitchMm` from `leftMm` on the line at
// `topMm`, in order (the reader sees each character of a comb as a word of its own).
QString Comb(const std::vector<Word>& words, int page, double leftMm, double topMm, int cells, double pitchMm) {
    QString text;
    for (const Word& w : words) {
        // Both edges of a box must lie inside the comb, with no tolerance. Eight cells of 3.5 mm
        // from 12 mm reach from 12 to 40 mm, so a character pushed past the last cell drops out
        // and the compared text comes out short.
        if (w.page == page && w.xMin >= leftMm * kPt && w.xMax <= (leftMm + cells * pitchMm) * kPt &&
            w.yMin < topMm * kPt + 0.5 && w.yMax > topMm * kPt - 0.5)
            text += w.text;
    }
    return text;
}

bool OnPage(const std::vector<Word>& words, int page, const QString& text) {
    // Compares whole words and ignores the position. The reader splits at blanks, so of "Luca
    // Neri" only "Luca" or "Neri" can be found.
    return std::any_of(words.begin(), words.end(), [&](const Word& w) { return w.page == page && w.text == text; });
}

// Holds everything a print needs. The module is built with the fixture object, before SetUp
// creates the database, and TearDown takes the parts down in the reverse order of their use.
class PdfPrint : public ::testing::Test {
protected:
    void SetUp() override {
        LoadQuerySource();
        db = std::make_unique<SchemaDatabase>();
        const QString velmora = db->Root().Path() + QStringLiteral("/etc/daz/Velmora/");
        // The folder must exist before the copies below, because QFile::copy does not create it.
        QDir().mkpath(velmora);
        // The PDF templates and the logo come from the build tree, the layouts and the dictionary
        // from the source tree. Tests change or delete these copies under the temporary root, so
        // the originals stay untouched.
        for (const char* name : {"Tfr1.pdf", "Tfr2.pdf", "Newlogo.jpg"})
            QFile::copy(QStringLiteral(VELMORA_BUILD_ROOT "/etc/daz/Velmora/") + QLatin1String(name),
                        velmora + QLatin1String(name));
        for (const char* name : {"StpTfr1.xml", "StpTfr2.xml", "TfrDic.xml"})
            QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/")) + QLatin1String(name),
                        velmora + QLatin1String(name));
        // The school's key 7 appears three times: here, in the parameter row below and in
        // EMUP_DwgId. Change one and the others must follow.
        db->Insert("TDWG_ISTITUTI", {{"IDWGID", 7},
                                     {"SDWGDESC", QStringLiteral("Istituto Comprensivo Dante Alighieri")},
                                     {"SDWGCODMECC", QStringLiteral("RMIC812007")},
                                     {"SDWGCODFISCALE", QStringLiteral("97012345678")},
                                     {"SDWGDIRIGENTE", QStringLiteral("Maria Bianchi")}});
        db->Insert("TPACO_PARAMISTITUTO", {{"IPACOID", 70},
                                           {"IDWGID", 7},
                                           {"SPACOISCRINPDAP", QStringLiteral("INP98765")},
                                           {"SPACOFUNZTFR", QStringLiteral("Luca Neri")}});
        params.SetConnection(&db->Connection());
        params.SetParams(QStringLiteral("EMUP_DwgId"), 7);
        TEmParamManager::SetGlobal(&params);

        // Needs the dictionary copied above. The fields of the declaration come from it, since
        // none is defined in code here.
        detail.LoadFromFile(velmora + QStringLiteral("TfrDic.xml"));
        detail.Append();
        Set("STFRCODFIS", "VRDGPP80A01H501U");
        Set("STFRCOGNOME", "Verdi");
        Set("STFRNOME", "Giuseppe");
        Set("STFRINDIR", "Via Roma 1");
        Set("STFRCAP", "00100");
        Set("STFRCOMUNE", "Roma");
        Set("STFRPROV", "RM");
        Set("STFRMODVERS", "B");
        Set("STFRIBAN", "IT60X0542811101000000123456");
        // This date ends up in the file names that the tests expect, as 20160831.
        detail.FieldByName(QStringLiteral("DTFRDTFINE"))->SetAsDate(QDate(2016, 8, 31));
        detail.FieldByName(QStringLiteral("FTFREUROVERS"))->SetAsAmount(Amount::Parse(u"1234.5"));
        detail.Post();
        // The posted record goes back into edit state, so a test can call Set at once and Print
        // can begin with a Post.
        detail.Edit();

        // The columns of "QRY_TFR_RISC", typed as the schema declares them.
        redemptions.FieldDefs().clear();
        for (const char* name :
             {"IRISID", "ITFRID", "DRISDAL", "DRISAL", "IRISPOSNUM", "IRISDELNUM", "DRISDELDATA", "IRISRATENUM",
              "LRIS1RATATRA", "SRIS1RATAMESE", "IRIS1RATAANNO", "LRISULTRATATRA", "SRISULTRATAMESE", "IRISULTRATAANNO",
              "IRISTOTNRRATE", "FRISCOMPL", "LRISNOPAGESO", "LRISNOPAGCESSSRV", "LRISRATEINTERR", "SRISINTERRDESC",
              "SRISRIPRMESE", "IRISRIPRANNO", "SRISPROSMESE", "IRISPROSANNO", "IRIS2PRATENUM", "FRIS2PCOMPL",
              "LRISNOTRATT", "SRISNOTRATTDESC", "LRISPAGUNSOL", "DRISPAGUNSOLDATA", "FRISCCPEURO"}) {
            // The position and resolution numbers are texts such as "123/2001".
            const QLatin1String field(name);
            const char kind = field == QLatin1String("IRISPOSNUM") || field == QLatin1String("IRISDELNUM") ? 'S' : name[0];
            redemptions.AddFieldDef(field,
                                    kind == 'D'   ? TEmFieldType::Date
                                    : kind == 'F' ? TEmFieldType::Amount
                                    : kind == 'S' ? TEmFieldType::String
                                                  : TEmFieldType::Integer,
                                    kind == 'S' ? 150 : 0);
        }
        redemptions.CreateDataSet();
    }
    void TearDown() override {
        // The global pointer refers to a member of this fixture, so it is cleared before the
        // object goes away. The module is then released before the database.
        TEmParamManager::SetGlobal(nullptr);
        module.reset();
        db.reset();
    }

    // Writes to the current record, which must be in edit state; SetUp and Print both leave it so.
    void Set(const char* field, const char* value) {
        detail.FieldByName(QLatin1String(field))->SetAsString(QString::fromUtf8(value));
    }
    // Adds one posted row covering a full year from the given day. The description is stored even
    // when `interrupted` is 0, which lets a test prove that it is then left out of the print.
    void Redemption(int id, const QDate& from, int interrupted, const QString& description) {
        redemptions.Append();
        // Passes each value as text, amounts included, so these are written with a decimal comma,
        // as in "310,25".
        const auto set = [&](const char* name, const QVariant& value) {
            redemptions.FieldByName(QLatin1String(name))->SetAsString(value.toString());
        };
        set("IRISID", id);
        set("ITFRID", 1);
        redemptions.FieldByName(QStringLiteral("DRISDAL"))->SetAsDate(from);
        // The last day is included: a start on 1 September 1990 ends on 31 August 1991.
        redemptions.FieldByName(QStringLiteral("DRISAL"))->SetAsDate(from.addYears(1).addDays(-1));
        set("IRISPOSNUM", QStringLiteral("%1/%2").arg(1000 + id).arg(from.year()));
        set("LRIS1RATATRA", 0);
        set("SRIS1RATAMESE", QStringLiteral("Settembre"));  // not printed: first instalment not withheld
        set("LRISULTRATATRA", 0);
        set("LRISRATEINTERR", interrupted);
        set("SRISINTERRDESC", description);
        set("SRISRIPRMESE", QStringLiteral("Ottobre"));
        set("FRISCOMPL", QStringLiteral("310,25"));
        set("FRISCCPEURO", QStringLiteral("55"));
        redemptions.Post();
    }
    // Prints form 1 and checks the file's structure; returns its path.
    QString Print(int form = 1, qint64 id = 0) {
        // Posts the pending field values before the module reads the record. Edit follows the
        // print, so the next Set or Print finds the state it needs.
        detail.Post();
        module->PrintDeclaration(detail, redemptions, false, form, id);
        detail.Edit();
        int code = -1;
        // qpdf gives 0 only when it has neither errors nor warnings to report, so a file it can
        // read but complains about fails here too.
        const QString out = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), module->LastFile()}, &code);
        EXPECT_EQ(code, 0) << out.toStdString();
        // The temporary root does not outlast the test, so this variable names an existing folder
        // that keeps a copy. QFile::copy does not overwrite: a file of the same name already kept
        // there stays as it is.
        if (!qEnvironmentVariableIsEmpty("VELMORA_TEST_KEEP_PDF"))
            QFile::copy(module->LastFile(), qEnvironmentVariable("VELMORA_TEST_KEEP_PDF") + u'/' +
                                                QFileInfo(module->LastFile()).fileName());
        return module->LastFile();
    }
    // Replaces the layout of form 1 in the temporary root and must run before the print meant to
    // use it. A failing ASSERT leaves only this helper; the calling test goes on. The file is
    // closed when the function returns.
    void WriteLayout(const QByteArray& xml) {
        QFile file(db->Root().Path() + QStringLiteral("/etc/daz/Velmora/StpTfr1.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml);
    }

    std::unique_ptr<SchemaDatabase> db;
    TEmParamManager params;
    TEmClientDataSet detail;
    TEmClientDataSet redemptions;
    std::unique_ptr<TdmVorPdf> module = std::make_unique<TdmVorPdf>();
};

// The keywords on a page of their own: each printed text is looked up at its anchor.
TEST_F(PdfPrint, KeywordsWriteTheirTextAtTheAnchor) {
    Set("STFRSTEL", "1-2-3/4");
    Set("STFRNOTE", "ABCDEFGHIJKLMNOPQRSTUVWXY");  // 25 characters
    detail.FieldByName(QStringLiteral("DTFRDTMODELLO"))->SetAsDateTime(QDateTime(QDate(2016, 3, 7), QTime(9, 30)));
    // The edits stand at least 20 mm apart, so a word found at one line cannot belong to another.
    // FTFREUROVERS is there twice to show one amount under two keywords.
    WriteLayout(R"(<Tfr><Page NPag="1"><Section Name="K">
<Edit Name="FTFREUROVERS" Alignment="taEuro" Space="NO"><PrintRect Top="40" Left="100" Height="9" MaxLength="0"/></Edit>
<Edit Name="FTFREUROVERS" Alignment="taReal" Space="NO"><PrintRect Top="60" Left="100" Height="9" MaxLength="0"/></Edit>
<Edit Name="DTFRDTMODELLO" Alignment="taDataG" Space="NO"><PrintRect Top="80" Left="20" Height="9" MaxLength="0"/></Edit>
<Edit Name="STFRSTEL" Alignment="taTel" Space="NO"><PrintRect Top="100" Left="20" Height="9" MaxLength="0"/></Edit>
<Edit Name="STFRNOTE" Alignment="taNote" Space="NO"><PrintRect Top="120" Left="20" Height="9" MaxLength="10"/></Edit>
<Edit Name="STFRCAP" Alignment="taLeftJustify" Space="2.5"><PrintRect Top="160" Left="20" Height="9" MaxLength="0"/></Edit>
<Edit Name="STFRCOMUNE" Alignment="taCenter" Space="NO"><PrintRect Top="180" Left="100" Height="9" MaxLength="0"/></Edit>
<Edit Name="STFRPROV" Alignment="Caption=Prov." Space="NO"><PrintRect Top="200" Left="60" Height="9" MaxLength="0"/></Edit>
<Edit Name="STFRNOME" Alignment="taEuro" Space="NO"><PrintRect Top="220" Left="60" Height="9" MaxLength="0"/></Edit>
</Section></Page></Tfr>)");
    detail.FieldByName(QStringLiteral("STFRNOME"))->SetAsString(QStringLiteral("0"));  // "0" prints nothing
    const auto words = Words(Print());
    using A = TVorPdfFormat::Align;
    // The amount 1234.5 under taEuro becomes "1234 50", which the reader splits in two, so only
    // "50" ends at 100 mm. The note of 25 characters breaks at 10 into 10, 10 and 5. With height 9
    // its lines fall at 120, 120 + 9/2 = 124 in whole millimetres, and 120 + 9 = 129. The caption
    // stands at 60 - 6 = 54 mm.
    struct Case {
        const char* what;
        const char* text;
        double left, top;
        A align;
    } cases[] = {
        {"taEuro: integer part, blank, decimals, right-aligned", "50", 100, 40, A::Right},
        {"taReal: Italian grouping", "1.234,50", 100, 60, A::Right},
        {"taDataG", "07", 20, 80, A::Left},
        {"taTel: first '-' and first '/' removed", "12-34", 20, 100, A::Left},
        {"taNote line 0 at Top", "ABCDEFGHIJ", 20, 120, A::Left},
        {"taNote line 1 at 9/2 = 4 mm", "KLMNOPQRST", 20, 124, A::Left},
        {"taNote line 2 at 9 mm", "UVWXY", 20, 129, A::Left},
        {"taCenter", "Roma", 100, 180, A::Center},
        {"Caption= label 6 mm to the left", "Prov.", 54, 200, A::Left},
    };
    for (const Case& c : cases)
        EXPECT_NE(At(words, 1, QString::fromLatin1(c.text), c.left, c.top, c.align), nullptr) << c.what;
    // Space 2.5: "00100" one character per 2.5 mm cell from the anchor, each centred in its cell:
    // from 20 mm plus half the blank of a cell to the last cell's end less the same.
    const Word* comb = At(words, 1, QStringLiteral("00100"), 20 + (2.5 - 2.02) / 2, 160);
    // An ASSERT, because the next line reads through the pointer.
    ASSERT_NE(comb, nullptr);
    // Five characters span four steps of 2.5 mm plus one character width of 2.02 mm, 12.02 mm in
    // all. At this pitch the reader is expected to join them into one word, unlike the wider combs
    // read by Comb.
    EXPECT_NEAR((comb->xMax - comb->xMin) / kPt, 4 * 2.5 + 2.02, 0.3);
    EXPECT_FALSE(std::any_of(words.begin(), words.end(), [](const Word& w) { return std::abs(w.yMax - 220 * kPt) < 4; }))
        << "a value \"0\" prints nothing";
}

TEST(PdfFormat, KeywordTexts) {
    TEmClientDataSet ds;
    ds.AddFieldDef(QStringLiteral("A"), TEmFieldType::Amount);
    ds.AddFieldDef(QStringLiteral("D"), TEmFieldType::Date);
    ds.AddFieldDef(QStringLiteral("S"), TEmFieldType::String, 40);
    ds.CreateDataSet();
    // The values follow the order of the field definitions: amount, date, text.
    ds.AppendRecord({QVariant::fromValue(Amount::Parse(u"1234.5")), QDate(2016, 3, 7), QStringLiteral("1-2-3/4")});
    const TEmField& a = *ds.FieldByName(QStringLiteral("A"));
    const TEmField& d = *ds.FieldByName(QStringLiteral("D"));
    const TEmField& s = *ds.FieldByName(QStringLiteral("S"));
    // The redemption flag changes some keywords: taCheck turns a text into "X" only with it. The
    // amount under taReal2 has no thousands point, while taReal gives "1.234,50". For taTel,
    // "1-2-3/4" loses its first '-' to give "12-3/4", then its first '/' to give "12-34". Keywords
    // with no rule for a text return it unchanged.
    struct Case {
        const char* keyword;
        const TEmField* field;
        bool redemption;
        const char* text;
    } cases[] = {
        {"taEuro", &a, false, "   1234 50"},  {"taReal", &a, false, "1.234,50"},  {"taReal2", &a, true, "1234,50"},
        {"taReal2", &s, false, "1-2-3/4"},    {"taDataG", &d, false, "07   03   16"}, {"taData", &d, false, "07032016"},
        {"taDataF", &d, false, "07032016"},   {"taTel", &s, false, "12-34"},       {"taCheck", &s, true, "X"},
        {"taCheck", &s, false, "1-2-3/4"},    {"taInt", &s, false, "1-2-3/4"},     {"Caption=Tel.", &s, false, "1-2-3/4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TVorPdfFormat::Text(QString::fromLatin1(c.keyword), *c.field, c.redemption), QString::fromLatin1(c.text))
            << c.keyword;
    EXPECT_EQ(TVorPdfFormat::NoteLines(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY"), 10),
              (QStringList{QStringLiteral("ABCDEFGHIJ"), QStringLiteral("KLMNOPQRST"), QStringLiteral("UVWXY")}));
    // The alignment is found whatever the case of the keyword, although the layout loader refuses
    // this spelling.
    EXPECT_EQ(TVorPdfFormat::AlignmentOf(QStringLiteral("TAEURO")), TVorPdfFormat::Align::Right);
    // A text that is not a number raises an error under taEuro, and the message names both the
    // field and the value.
    EXPECT_EQ(ErrorOf([&] { TVorPdfFormat::Text(QStringLiteral("taEuro"), s, false); }),
              QStringLiteral("Valore non numerico per il campo 'S': '1-2-3/4'"));
}

// A living employee without delegation: pages 1, 2 and 5 of the layout; years 18 to 25 add a copy
// of page 2 holding them in the rows of years 1 to 8.
TEST_F(PdfPrint, YearsFromEighteenGoOnACopyOfPageTwo) {
    // The rows of page 2 are 5 mm apart from 130 mm. Year 18 takes row 1 of the copy and year 25
    // row 8, at 130 + 7 * 5 = 165 mm.
    Set("STFRANNO_1", "1990");
    Set("STFRANNO_18", "2007");
    Set("STFRANNO_25", "2014");
    detail.FieldByName(QStringLiteral("FTFRSTIPA_18"))->SetAsAmount(Amount::Parse(u"21000"));
    const auto words = Words(Print());
    // Pages 1, 2 and 5 plus the copy. The copy follows page 2 directly, so the last page of the
    // layout is now the fourth.
    EXPECT_EQ(Pages(module->LastFile()), 4);
    EXPECT_NE(At(words, 2, QStringLiteral("1990"), 11, 130), nullptr);
    EXPECT_NE(At(words, 3, QStringLiteral("2007"), 11, 130), nullptr);
    EXPECT_NE(At(words, 3, QStringLiteral("2014"), 11, 165), nullptr);
    EXPECT_NE(At(words, 3, QStringLiteral("00"), 35, 130, TVorPdfFormat::Align::Right), nullptr);
    // The same caption at the same place on both pages shows that the added page really is a copy
    // of page 2.
    EXPECT_NE(At(words, 2, QStringLiteral("RPD/CIA"), 90, 44), nullptr);
    EXPECT_NE(At(words, 3, QStringLiteral("RPD/CIA"), 90, 44), nullptr);
    EXPECT_NE(At(words, 1, QStringLiteral("Verdi"), 70, 51), nullptr);  // the fixed address block
    EXPECT_NE(At(words, 1, QStringLiteral("RMIC812007"), 140, 94), nullptr);  // the school's data ("Sost")
    EXPECT_NE(At(words, 4, QStringLiteral("IT60X0542811101000000123456"), 30, 36), nullptr);  // cdsCalc
    // The school's INPDAP registration and the official in charge, beside the head's signature.
    EXPECT_NE(At(words, 4, QStringLiteral("INP98765"), 60, 262), nullptr);
    EXPECT_TRUE(OnPage(words, 4, QStringLiteral("Neri")));

    // A year "0" counts as none. Year 25 still holds 2014, yet the copy disappears.
    Set("STFRANNO_18", "0");
    Print();
    EXPECT_EQ(Pages(module->LastFile()), 3);
}

// Three redemptions: two copies of page 3, the second with its upper block only.
TEST_F(PdfPrint, ThreeRedemptionsGiveTwoCopiesOfPageThree) {
    // Forty letters, a blank and nineteen more make 60 characters, which do not fit the first line
    // of the description.
    Redemption(1, QDate(1990, 9, 1), 1, QString(40, u'a') + u' ' + QString(19, u'b'));  // 60: cut after 40
    Redemption(2, QDate(1992, 9, 1), 0, QStringLiteral("non stampato"));
    Redemption(3, QDate(1994, 9, 1), 0, QString());
    const auto words = Words(Print());
    // Two redemptions share a page, so three need two copies of it; with pages 1, 2 and 5 that
    // makes five.
    EXPECT_EQ(Pages(module->LastFile()), 5);
    EXPECT_EQ(Comb(words, 3, 12, 59, 8, 3.5), QStringLiteral("01091990"));
    EXPECT_EQ(Comb(words, 3, 12, 59 + 105, 8, 3.5), QStringLiteral("01091992"));
    EXPECT_EQ(Comb(words, 4, 12, 59, 8, 3.5), QStringLiteral("01091994"));
    // Looks below 160 mm, just above the dates of the lower block at 59 + 105 = 164 mm. Only words
    // made wholly of digits count, because printed captions may stand there.
    EXPECT_FALSE(std::any_of(words.begin(), words.end(), [](const Word& w) {
        return w.page == 4 && w.yMin > 160 * kPt && w.text.contains(QRegularExpression(QStringLiteral("^[0-9]+$")));
    })) << "the lower block of the second copy is empty";
    EXPECT_TRUE(OnPage(words, 3, QStringLiteral("1001/1990"))) << "a position number is a text";
    // The second line starts further left, at 27 mm instead of 50, and 7 mm lower.
    EXPECT_NE(At(words, 3, QString(40, u'a'), 50, 101), nullptr);
    EXPECT_NE(At(words, 3, QString(19, u'b'), 27, 108), nullptr);
    EXPECT_FALSE(OnPage(words, 3, QStringLiteral("stampato"))) << "interruption details without LRISRATEINTERR";
    // The declaration's fiscal code in the upper block, in its comb of 4.5 mm cells from 60 mm.
    EXPECT_EQ(Comb(words, 3, 60, 36, 16, 4.5), QStringLiteral("VRDGPP80A01H501U"));
    // The fiscal code is repeated on each copy. Its 16 cells of 4.5 mm take 72 mm, from 60 to 132
    // mm.
    EXPECT_EQ(Comb(words, 4, 60, 36, 16, 4.5), QStringLiteral("VRDGPP80A01H501U"));
    EXPECT_NE(At(words, 3, QStringLiteral("310,25"), 100, 87, TVorPdfFormat::Align::Right), nullptr);  // taReal2
}

TEST_F(PdfPrint, DelegationPageOnlyWithItsMark) {
    // A delegate's name alone adds no page; only the mark LTFRDELEGA does.
    Set("STFRDELCOGNOME", "Neri");
    Print();
    EXPECT_EQ(Pages(module->LastFile()), 3);
    Set("LTFRDELEGA", "X");
    const auto words = Words(Print());
    EXPECT_EQ(Pages(module->LastFile()), 4);
    // The position matters here, since the school's official is called Neri as well.
    EXPECT_NE(At(words, 4, QStringLiteral("Neri"), 90, 70), nullptr);
    // The delegation mark is still set, so the two optional pages add up: 3 + 1 + 1.
    Set("LTFRDECSERV", "X");
    Print();
    EXPECT_EQ(Pages(module->LastFile()), 5);  // and the heirs page for a death in service
}

TEST(PdfFileName, BuiltFromLettersAndDigitsOnly) {
    struct Case {
        const char* code;
        const char* name;  // empty: refused
    } cases[] = {
        {"VRDGPP80A01H501U", "TFR1_VRDGPP80A01H501U_20160831.pdf"},
        {"../../etc/passwd", "TFR1_etcpasswd_20160831.pdf"},
        {"VRD.GPP/80\\A", "TFR1_VRDGPP80A_20160831.pdf"},
        {" VRD GPP ", "TFR1_VRDGPP_20160831.pdf"},
        {"...", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        QString name;
        // The name is assigned inside the lambda, so it stays empty when the code is refused and
        // only the error text is filled.
        const QString error = ErrorOf([&] { name = TdmVorPdf::FileNameFor(1, QString::fromUtf8(c.code), QDate(2016, 8, 31)); });
        // An empty expected name marks a refusal. Dots, slashes, backslashes and blanks are
        // dropped, so "../../etc/passwd" shrinks to "etcpasswd" and cannot lead out of the folder,
        // while "..." leaves nothing and is refused.
        if (*c.name)
            EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.code;
        else
            EXPECT_TRUE(error.startsWith(QStringLiteral("Codice fiscale mancante o non valido"))) << c.code;
    }
    // A null date is refused even with a usable code, because the name would lack its last part.
    EXPECT_EQ(ErrorOf([] { TdmVorPdf::FileNameFor(2, QStringLiteral("X1"), QDate()); }),
              QStringLiteral("Data di cessazione mancante per X1: impossibile dare un nome al file di stampa"));
}

TEST_F(PdfPrint, SameNameTwiceInABatchKeepsBothFiles) {
    // The code is reduced to VRDGPP for the file name, so the clash below is between cleaned
    // names.
    Set("STFRCODFIS", "../VRD/GPP");
    module->BeginBatch();
    const QString first = Print(1, 41);
    const QString second = Print(1, 42);
    module->EndBatch();
    EXPECT_EQ(first, TdmVorPdf::PrintFolder() + QStringLiteral("TFR1_VRDGPP_20160831.pdf"));
    // Only the second file of a name within the batch gets the id added; the first keeps the plain
    // name.
    EXPECT_EQ(second, TdmVorPdf::PrintFolder() + QStringLiteral("TFR1_VRDGPP_20160831_42.pdf"));
    EXPECT_TRUE(QFile::exists(first));
    // Outside a batch the file of that name is replaced.
    EXPECT_EQ(Print(1, 43), first);
    // Three prints leave two files, the third having replaced the first. Print runs only qpdf,
    // which writes nothing here, so the count holds.
    EXPECT_EQ(QDir(TdmVorPdf::PrintFolder()).entryList(QDir::Files).size(), 2);
}

TEST_F(PdfPrint, MissingTemplateNamesTheStepAndSavesNothing) {
    QFile::remove(db->Root().Path() + QStringLiteral("/etc/daz/Velmora/Tfr2.pdf"));
    // Posts by hand and calls the module directly, because Print would go on to check a file that
    // was never written.
    detail.Post();
    const QString error = ErrorOf([&] { module->PrintDeclaration(detail, redemptions, false, 2); });
    EXPECT_EQ(error, QStringLiteral("Errore PDF: Caricamento modello base (file non trovato: %1)")
                         .arg(db->Root().Path() + QStringLiteral("/etc/daz/Velmora/Tfr2.pdf")));
    // The list is also empty when the folder does not exist, so either outcome passes.
    EXPECT_TRUE(QDir(TdmVorPdf::PrintFolder()).entryList(QDir::Files).isEmpty());
}

// The school data are read for every print outside a batch and once per batch: a form printed
// after the school's data changed shows them as they are now.
TEST_F(PdfPrint, TheSchoolIsReadAgainForEveryPrintAndEveryBatch) {
    WriteLayout(R"(<Tfr><Page NPag="1"><Section Name="Sost">
<Edit Name="SDWGDESC" Alignment="taLeftJustify" Space="NO"><PrintRect Top="94" Left="12" Height="7" MaxLength="0"/></Edit>
</Section></Page></Tfr>)");
    const auto rename = [&](const char* name) {
        db->Exec(QStringLiteral("UPDATE TDWG_ISTITUTI SET SDWGDESC = :D WHERE IDWGID = 7"), {{"D", QString::fromLatin1(name)}});
    };
    // Collects the words of all pages without their positions, since only the school's name is of
    // interest.
    const auto printed = [&](const QString& file) {
        QStringList words;
        for (const Word& w : Words(file))
            words << w.text;
        return words;
    };
    rename("Primo");
    EXPECT_TRUE(printed(Print()).contains(QStringLiteral("Primo")));
    rename("Secondo");
    EXPECT_TRUE(printed(Print()).contains(QStringLiteral("Secondo")));

    // The name changes after BeginBatch and still shows, so the school is read at the first print
    // of a batch and not when the batch opens.
    module->BeginBatch();
    rename("Terzo");
    EXPECT_TRUE(printed(Print(1, 1)).contains(QStringLiteral("Terzo")));
    module->EndBatch();
    rename("Quarto");
    // A new batch must not reuse what the previous one read, so the name changed in between has to
    // appear.
    module->BeginBatch();
    EXPECT_TRUE(printed(Print(1, 2)).contains(QStringLiteral("Quarto")));
    module->EndBatch();
}

// Another folder (the batch program's --cartella) takes the files; none goes to the print folder.
TEST_F(PdfPrint, AnotherFolderTakesTheFiles) {
    // Nothing here creates this folder, so the print has to make it, parent included. It is given
    // without a final slash, unlike PrintFolder, whose value takes the file name directly.
    const QString folder = db->Root().Path() + QStringLiteral("/altrove/stampe");
    module->SetFolder(folder);
    EXPECT_EQ(Print(), folder + QStringLiteral("/TFR1_VRDGPP80A01H501U_20160831.pdf"));
    EXPECT_FALSE(QFileInfo::exists(TdmVorPdf::PrintFolder() + QStringLiteral("TFR1_VRDGPP80A01H501U_20160831.pdf")));
}

}  // namespace
