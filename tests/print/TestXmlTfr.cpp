// Print layouts: reading, the typed access and the refusals of the loader, each naming file and line.
#include "TestSupport.h"
#include "VorUXmlTfr.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

QByteArray Layout(const char* pages) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Tfr>\n") + pages + "</Tfr>\n";
}

// One page with one edit on line 4 of the file and its PrintRect on line 5.
QByteArray OneEdit(const char* editAttributes, const char* rectAttributes) {
    return Layout((QByteArray("<Page NPag=\"1\"><Section Name=\"Dati\">\n<Edit ") + editAttributes +
                   ">\n<PrintRect " + rectAttributes + "/>\n</Edit></Section></Page>\n")
                      .constData());
}

TEST(PrintLayout, ReadsPagesSectionsEditsWithTheirValues) {
    const QByteArray text = Layout(
        "<Sos><Section Name=\"S\"><Edit Name=\"A\" Alignment=\"taInt\" Space=\"NO\">"
        "<PrintRect Top=\"1\" Left=\"2\" Height=\"3\" MaxLength=\"0\"/></Edit></Section></Sos>\n"
        "<Page NPag=\"2\">\n"
        "  <Section Name=\"Sost\">\n"
        "    <Edit Name=\"STFRCODFIS\" Alignment=\"taLeftJustify\" Space=\"2.5\">\n"
        "      <PrintRect Top=\"40\" Left=\"20\" Height=\"9\" MaxLength=\"0\"/>\n"
        "    </Edit>\n"
        "    <Edit Name=\"cdsCalc.STFRIBANBANCA\" Alignment=\"taNote\" Space=\"YES\">\n"
        "      <PrintRect Top=\"50\" Left=\"21\" Height=\"8\" MaxLength=\"12\"/>\n"
        "    </Edit>\n"
        "  </Section>\n"
        "</Page>\n"
        "<Page NPag=\"1\"/>\n");
    const auto tfr = ParsePrintLayout(text, QStringLiteral("StpTfr9.xml"));
    // An ASSERT, because the next line reads through the pointer.
    ASSERT_NE(tfr->Sos(), nullptr);
    EXPECT_EQ(tfr->Sos()->Section()->Name(), QStringLiteral("S"));
    // Sos is kept apart and is not counted among the pages.
    ASSERT_EQ(tfr->Page()->Count(), 2);
    // Item takes the place in the document, not the page number: the page with NPag 2 comes first
    // in the text and stays first.
    EXPECT_EQ(tfr->Page()->Item(0)->NPag(), 2);
    EXPECT_EQ(tfr->Page()->Item(1)->NPag(), 1);
    const TXMLSectionType* section = tfr->Page()->Item(0)->Section(0);
    EXPECT_EQ(section->Name(), QStringLiteral("Sost"));
    ASSERT_EQ(section->Count(), 2);
    const TXMLEditType* edit = section->Edit(1);
    EXPECT_EQ(edit->Name(), QStringLiteral("cdsCalc.STFRIBANBANCA"));
    EXPECT_EQ(edit->Alignment(), QStringLiteral("taNote"));
    // Space "YES" stands for a fixed pitch of 6.2, while a number is taken as it is.
    EXPECT_DOUBLE_EQ(edit->Pitch(), 6.2);
    EXPECT_DOUBLE_EQ(section->Edit(0)->Pitch(), 2.5);  // "." whatever the locale (Italian here)
    EXPECT_EQ(edit->PrintRect()->Top(), 50);
    EXPECT_EQ(edit->PrintRect()->Left(), 21);
    EXPECT_EQ(edit->PrintRect()->Height(), 8);
    EXPECT_EQ(edit->PrintRect()->MaxLength(), 12);
    EXPECT_EQ(edit->Where(), QStringLiteral("StpTfr9.xml, riga 9"));
}

TEST(PrintLayout, WriteAccessorsAndListOperationsKeepDocumentOrder) {
    const auto tfr = ParsePrintLayout(Layout("<Page NPag=\"1\"/><Page NPag=\"2\"/>"), QStringLiteral("x.xml"));
    // Insert puts the new page before the one now at index 1, so the order becomes 1, 7, 2 once
    // its number is set.
    TXMLPageType* inserted = tfr->Page()->Insert(1);
    inserted->SetNPag(7);
    // The first Add creates a section in the page, the second an edit in that section. The edit
    // already has its PrintRect, which is used below without being created.
    TXMLEditType* edit = inserted->Add()->Add();
    edit->SetSpace(QStringLiteral("NO"));
    edit->PrintRect()->SetMaxLength(5);
    EXPECT_EQ(tfr->Page()->Count(), 3);
    EXPECT_EQ(tfr->Page()->Item(1)->NPag(), 7);
    EXPECT_EQ(tfr->Page()->Item(1)->Section(0)->Edit(0)->PrintRect()->MaxLength(), 5);
    // Remove returns the index the page had. Neither `inserted` nor `edit` is used after this
    // point.
    EXPECT_EQ(tfr->Page()->Remove(inserted), 1);
    // Deletes the page numbered 1, so the one left is the page numbered 2.
    tfr->Page()->Delete(0);
    ASSERT_EQ(tfr->Page()->Count(), 1);
    EXPECT_EQ(tfr->Page()->Item(0)->NPag(), 2);
    tfr->Page()->Clear();
    EXPECT_EQ(tfr->Page()->Count(), 0);
}

// One refused layout. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct Refusal {
    const char* name;
    QByteArray text;
    const char* message;  // the whole message after "Tracciato di stampa "
};

class PrintLayoutRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PrintLayoutRefusal, NamesFileAndLine) {
    // The whole message is compared, so a change of wording in the loader has to be made in the
    // table too.
    EXPECT_EQ(ErrorOf([&] { ParsePrintLayout(GetParam().text, QStringLiteral("StpTfr1.xml")); }),
              QStringLiteral("Tracciato di stampa ") + QString::fromUtf8(GetParam().message));
}

// Each text has one fault, so the message cannot depend on which check runs first. TopNotANumber
// has a letter O after the 1. In RedemptionPageNotThird the page numbered 3 is only the second
// Page element. BinaryBytes gives its length of 8 because the text starts with a zero byte, which
// would otherwise end it at once. The English endings after "XML non valido:" are Qt's own texts
// and may change with it. Entries built without Layout count their lines from their own first
// byte.
const Refusal kRefusals[] = {
    {"NoteWithoutLength", OneEdit("Name=\"STFRNOTE\" Alignment=\"taNote\" Space=\"NO\"",
                                  "Top=\"1\" Left=\"1\" Height=\"9\" MaxLength=\"0\""),
     "StpTfr1.xml, riga 5: una nota (taNote) richiede MaxLength di almeno 1"},
    {"TopNotANumber", OneEdit("Name=\"A\" Alignment=\"taInt\" Space=\"NO\"",
                              "Top=\"1O\" Left=\"1\" Height=\"9\" MaxLength=\"0\""),
     "StpTfr1.xml, riga 5: l'attributo Top (\"1O\") non è un numero intero"},
    {"HeightZero", OneEdit("Name=\"A\" Alignment=\"taInt\" Space=\"NO\"",
                           "Top=\"1\" Left=\"1\" Height=\"0\" MaxLength=\"0\""),
     "StpTfr1.xml, riga 5: l'attributo Height vale 0, deve essere tra 1 e 100"},
    {"LeftOffThePage", OneEdit("Name=\"A\" Alignment=\"taInt\" Space=\"NO\"",
                               "Top=\"1\" Left=\"400\" Height=\"9\" MaxLength=\"0\""),
     "StpTfr1.xml, riga 5: l'attributo Left vale 400, deve essere tra 0 e 210"},
    {"MaxLengthMissing", OneEdit("Name=\"A\" Alignment=\"taInt\" Space=\"NO\"", "Top=\"1\" Left=\"1\" Height=\"9\""),
     "StpTfr1.xml, riga 5: manca l'attributo MaxLength dell'elemento PrintRect"},
    {"SpaceMissing", OneEdit("Name=\"A\" Alignment=\"taInt\"", "Top=\"1\" Left=\"1\" Height=\"9\" MaxLength=\"0\""),
     "StpTfr1.xml, riga 4: manca l'attributo Space dell'elemento Edit"},
    {"SpaceWithComma", OneEdit("Name=\"A\" Alignment=\"taInt\" Space=\"2,5\"",
                               "Top=\"1\" Left=\"1\" Height=\"9\" MaxLength=\"0\""),
     "StpTfr1.xml, riga 4: l'attributo Space (\"2,5\") deve essere YES, NO o un numero tra 0 e 50 con il punto "
     "decimale"},
    {"SpaceLowerCase", OneEdit("Name=\"A\" Alignment=\"taInt\" Space=\"yes\"",
                               "Top=\"1\" Left=\"1\" Height=\"9\" MaxLength=\"0\""),
     "StpTfr1.xml, riga 4: l'attributo Space (\"yes\") deve essere YES, NO o un numero tra 0 e 50 con il punto "
     "decimale"},
    {"KeywordMisspelledCase", OneEdit("Name=\"A\" Alignment=\"TAEURO\" Space=\"NO\"",
                                      "Top=\"1\" Left=\"1\" Height=\"9\" MaxLength=\"0\""),
     "StpTfr1.xml, riga 4: la parola chiave \"TAEURO\" va scritta \"taEuro\""},
    {"UnknownDataSet", OneEdit("Name=\"cdsAltro.STFRBANCA\" Alignment=\"taInt\" Space=\"NO\"",
                               "Top=\"1\" Left=\"1\" Height=\"9\" MaxLength=\"0\""),
     "StpTfr1.xml, riga 4: l'archivio \"cdsAltro\" non esiste (solo cdsCalc)"},
    {"UnknownCalcField", OneEdit("Name=\"cdsCalc.STFRIBAN\" Alignment=\"taInt\" Space=\"NO\"",
                                 "Top=\"1\" Left=\"1\" Height=\"9\" MaxLength=\"0\""),
     "StpTfr1.xml, riga 4: il campo \"STFRIBAN\" non esiste in cdsCalc"},
    {"TypoInAttribute", OneEdit("Name=\"A\" Alignment=\"taInt\" Space=\"NO\"",
                                "Top=\"1\" Left=\"1\" Heigth=\"9\" MaxLength=\"0\""),
     "StpTfr1.xml, riga 5: l'attributo Heigth non è previsto per l'elemento PrintRect"},
    {"EditWithoutRect", Layout("<Page NPag=\"1\"><Section>\n<Edit Space=\"NO\"/></Section></Page>"),
     "StpTfr1.xml, riga 4: l'elemento Edit non ha il suo PrintRect"},
    {"WrongRoot", QByteArray("<Layout/>"), "StpTfr1.xml, riga 1: l'elemento principale deve essere Tfr, non Layout"},
    {"MisplacedElement", Layout("<Page NPag=\"1\">\n<Edit Space=\"NO\"/></Page>"),
     "StpTfr1.xml, riga 4: l'elemento Edit non è ammesso dentro Page"},
    {"PageNumberMissing", Layout("<Page>\n</Page>"), "StpTfr1.xml, riga 3: manca l'attributo NPag dell'elemento Page"},
    {"RedemptionPageNotThird", Layout("<Page NPag=\"1\"/>\n<Page NPag=\"3\"><Section/><Section/></Page>"),
     "StpTfr1.xml, riga 4: la pagina dei riscatti (NPag 3) deve essere il terzo elemento Page"},
    {"RedemptionPageOneBlock",
     Layout("<Page NPag=\"1\"/><Page NPag=\"2\"/>\n<Page NPag=\"3\"><Section/></Page>"),
     "StpTfr1.xml, riga 4: la pagina dei riscatti (NPag 3) richiede due Section, riscatto superiore e inferiore"},
    {"Unclosed", QByteArray("<Tfr>\n<Page NPag=\"1\">\n"),
     "StpTfr1.xml, riga 3: XML non valido: Premature end of document."},
    {"Doctype", QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE Tfr [<!ENTITY a \"aaaa\">]>\n<Tfr/>"),
     "StpTfr1.xml, riga 2: le dichiarazioni DOCTYPE non sono ammesse"},
    {"Empty", QByteArray(""), "StpTfr1.xml, riga 1: il file è vuoto o non contiene un tracciato"},
    {"BinaryBytes", QByteArray("\x00\xff\xfe<Tfr>", 8), "StpTfr1.xml, riga 1: XML non valido: Encountered incorrectly encoded content."},
    {"StrayText", Layout("<Page NPag=\"1\">\ntesto</Page>"), "StpTfr1.xml, riga 4: testo non previsto: \"testo\""},
};

// The lambda names each case after its entry, so a failure shows the kind of refusal instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Cases, PrintLayoutRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrintLayout, MissingFileNamesItsPath) {
    // The loader looks under this temporary root, which holds no layout, and the expected path
    // starts with it.
    TempRoot root;
    EXPECT_EQ(ErrorOf([] { LoadPrintLayout(2); }),
              QStringLiteral("Tracciato di stampa non trovato: ") + root.Path() + QStringLiteral("/etc/daz/Velmora/StpTfr2.xml"));
}

TEST(PrintLayout, MalformedFileNamesItsPathAndLine) {
    TempRoot root;
    // The same place where LoadPrintLayout(1) looks for its file.
    QFile file(root.FilePath(QStringLiteral("etc/daz/Velmora/StpTfr1.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(OneEdit("Name=\"A\" Alignment=\"taInt\" Space=\"NO\"", "Top=\"x\" Left=\"1\" Height=\"9\" MaxLength=\"0\""));
    // Closing writes out the buffered bytes, so the loader reads the complete file.
    file.close();
    // Loaded from disk, the layout is named by its full path, while the parser alone shows the
    // name it was given.
    EXPECT_EQ(ErrorOf([] { LoadPrintLayout(1); }),
              QStringLiteral("Tracciato di stampa %1, riga 5: l'attributo Top (\"x\") non è un numero intero")
                  .arg(file.fileName()));
}

// The installed layouts are read and checked as the program reads them.
TEST(PrintLayout, InstalledLayoutsLoad) {
    for (int form : {1, 2}) {
        // Reads the source tree directly, so no temporary root is needed. A layout that breaks a
        // loader rule raises an error and fails the test.
        const QString path = QStringLiteral(VELMORA_SOURCE_DIR "/data/etc/daz/Velmora/StpTfr%1.xml").arg(form);
        const auto tfr = LoadPrintLayoutFile(path);
        // At least six pages are needed in each form; the exact number is left open.
        EXPECT_GE(tfr->Page()->Count(), 6) << path.toStdString();
    }
}

// The committed layouts are what the template tool writes from the table its boxes come from, so a
// value never lands outside its box; a hand edit of either shows here.
TEST(PrintLayout, CommittedLayoutsMatchTheTemplateTable) {
    // The tool writes here and not over the committed files; the folder is removed when the test
    // ends.
    QTemporaryDir dir;
    QProcess tool;
    tool.start(QStringLiteral(VELMORA_FORM_TOOL), {QStringLiteral("--layouts"), dir.path()});
    // If the tool does not finish within 60 seconds or ends with an error, there is nothing to
    // compare, so both checks stop the test.
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    for (int form : {1, 2}) {
        QFile written(dir.filePath(QStringLiteral("StpTfr%1.xml").arg(form)));
        QFile committed(QStringLiteral(VELMORA_SOURCE_DIR "/data/etc/daz/Velmora/StpTfr%1.xml").arg(form));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
        // Compares byte for byte, so even a changed blank or line ending counts. Testing the
        // result of == keeps the failure message short instead of printing both files.
        EXPECT_TRUE(written.readAll() == committed.readAll()) << "StpTfr" << form << ".xml differs from the table";
    }
}

}  // namespace
