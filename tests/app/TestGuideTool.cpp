// The build tool that turns Markdown into the PDF documents of the Help commands, run as the build
// runs it, and the two documents the build installs in the root, read back with the real PDF tools.
#include "CoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// A default ToolRun stands for a program that never started, crashed or ran out of time: exit code
// -1 and no output. No check for 0, 1 or 2 can pass on it by mistake.
struct ToolRun {
    int exitCode = -1;  // -1: did not end normally
    QString out;
    QString err;
};

ToolRun RunProgram(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets a Qt program run on a machine without a display. The rest of the environment is kept,
    // so programs are still found through PATH.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    ToolRun r;
    // The limit is one minute. waitForFinished also returns false when the program could not be
    // started, and a process still running is killed when p is destroyed on return.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

ToolRun Tool(const QStringList& args) { return RunProgram(QStringLiteral(VELMORA_GUIDE_TOOL), args); }

// The text of the PDF as poppler extracts it, without the line breaks of the layout.
QString PdfText(const QString& pdf) {
    // The last argument "-" sends the text to standard output, and the encoding matches the UTF-8
    // decoding in RunProgram.
    const ToolRun r = RunProgram(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                                             QStringLiteral("-")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Every run of blanks and line breaks becomes one space. That is why two cells of a table row
    // can be looked for as "Modificabile verde".
    return r.out.simplified();
}

// With meta the whole XMP metadata comes back and the key is not used. Otherwise the value of one
// line is returned, or an empty string if the key is missing.
QString PdfInfo(const QString& pdf, const QString& key, bool meta = false) {
    QStringList args{pdf};
    if (meta)
        args.prepend(QStringLiteral("-meta"));
    const ToolRun r = RunProgram(QStringLiteral("pdfinfo"), args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    if (meta)
        return r.out;
    for (const QString& line : r.out.split(u'\n')) {
        // The colon makes the key match whole. For "Pages" a line like "Pages:   3" is cut after 6
        // characters and trimmed to "3".
        if (line.startsWith(key + u':'))
            return line.mid(key.size() + 1).trimmed();
    }
    return QString();
}

void ExpectQpdfCheckPasses(const QString& pdf) {
    const ToolRun r = RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
}

// The file is flushed and closed when f goes out of scope, so the tool started next reads the full
// content.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty. For the guide sources this then fails the check for
// the leading "# ".
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class GuideToolTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // Each test gets its own folder, deleted with everything in it when the test ends.
    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(GuideToolTest, MarkdownWithAccentsBecomesAPdfThatReadsBack) {
    const QString md = Path(QStringLiteral("prova.md"));
    Write(md, "# Guida di prova\n\n"
              "Perché la qualità è già così: l'importo è di 1.234,56 € per l'unità.\n\n"
              "## Elenco\n\n- primo `velmora-cli verifica`\n- secondo\n\n"
              "| Stato | Colore |\n|---|---|\n| Modificabile | verde |\n");
    const QString pdf = Path(QStringLiteral("uscita/prova.pdf"));  // the folder is created
    // The typographic apostrophe in the author's name also checks that arguments outside ASCII
    // reach the metadata unharmed.
    const ToolRun r = Tool({md, pdf, QStringLiteral("--autore"), QStringLiteral("Segreteria dell’istituto")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A successful run prints nothing on either channel.
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());

    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Guida di prova"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Perché la qualità è già così: l'importo è di 1.234,56 € per l'unità.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("velmora-cli verifica")));
    EXPECT_TRUE(text.contains(QStringLiteral("Modificabile verde")));
    EXPECT_TRUE(text.contains(QStringLiteral("Pagina 1 di 1")));
    ExpectQpdfCheckPasses(pdf);
    EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Title")), QStringLiteral("Guida di prova"));
    EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Page size")), QStringLiteral("595 x 842 pts (A4)"));
    // The author is looked for in the XMP metadata. The "<" at the end of the expected text makes
    // sure the name stops there, with nothing added.
    EXPECT_TRUE(PdfInfo(pdf, QString(), true).contains(QStringLiteral("<dc:creator><rdf:Seq><rdf:li>Segreteria dell’istituto<")));

    // A text longer than a page goes on over numbered pages, nothing lost at the breaks; --titolo
    // replaces the heading as the title of the document and of the footers.
    QByteArray longText = "# Lungo\n\n";
    // The paragraphs are numbered so that one lost at a page break can be named.
    for (int i = 1; i <= 120; ++i)
        longText += "Paragrafo numero " + QByteArray::number(i) + " con qualche parola in più.\n\n";
    Write(md, longText);
    ASSERT_EQ(Tool({md, pdf, QStringLiteral("--titolo"), QStringLiteral("Prova lunga")}).exitCode, 0);
    const int pages = PdfInfo(pdf, QStringLiteral("Pages")).toInt();
    ASSERT_GT(pages, 1);
    const QString all = PdfText(pdf);
    // The word "con" after the number is needed: without it, number 1 would also be found in
    // "numero 12" and a missing paragraph could go unnoticed.
    for (int i = 1; i <= 120; ++i)
        EXPECT_TRUE(all.contains(QStringLiteral("Paragrafo numero %1 con").arg(i))) << i;
    // Both %1 are replaced by the same number, so with 3 pages this is "Pagina 3 di 3", the footer
    // of the last page.
    EXPECT_TRUE(all.contains(QStringLiteral("Prova lunga Pagina %1 di %1").arg(pages))) << all.toStdString();
    EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Title")), QStringLiteral("Prova lunga"));
    ExpectQpdfCheckPasses(pdf);
}

TEST_F(GuideToolTest, AFailureSaysWhyInItalianAndLeavesNoHalfWrittenPdf) {
    // The byte E9 is "é" in Latin-1, but followed by a space it is not a valid UTF-8 sequence.
    Write(Path(QStringLiteral("latin1.md")), "# Titolo\n\nPerch\xe9 no\n");
    Write(Path(QStringLiteral("vuoto.md")), "  \n\n");
    Write(Path(QStringLiteral("senzatitolo.md")), "Solo un paragrafo, nessun titolo.\n");
    Write(Path(QStringLiteral("buono.md")), "# Titolo\n\nTesto.\n");
    // A plain file whose name is later used as a folder in an output path, so that creating the
    // folder must fail.
    Write(Path(QStringLiteral("unfile")), "x");
    struct Case {
        const char* label;
        QString input;
        QString output;
        const char* message;
    };
    const Case cases[] = {
        {"missing input", Path(QStringLiteral("manca.md")), Path(QStringLiteral("manca.pdf")), "non esiste"},
        {"folder as input", m_dir.path(), Path(QStringLiteral("cartella.pdf")), "non è un file"},
        {"not UTF-8", Path(QStringLiteral("latin1.md")), Path(QStringLiteral("latin1.pdf")), "non è un testo UTF-8 valido"},
        {"empty", Path(QStringLiteral("vuoto.md")), Path(QStringLiteral("vuoto.pdf")), "è vuoto"},
        {"no title", Path(QStringLiteral("senzatitolo.md")), Path(QStringLiteral("senzatitolo.pdf")), "non ha un titolo"},
        {"folder cannot be made", Path(QStringLiteral("buono.md")), Path(QStringLiteral("unfile/sotto/guida.pdf")),
         "Impossibile creare la cartella"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ToolRun r = Tool({c.input, c.output});
        // Exit code 1 means that the conversion failed; a wrong command line gives 2, checked at
        // the end.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(c.output));
    }

    // A failed run keeps the document of the previous one as it was.
    const QString pdf = Path(QStringLiteral("guida.pdf"));
    ASSERT_EQ(Tool({Path(QStringLiteral("buono.md")), pdf}).exitCode, 0);
    const QByteArray before = Read(pdf);
    EXPECT_EQ(Tool({Path(QStringLiteral("latin1.md")), pdf}).exitCode, 1);
    EXPECT_EQ(Read(pdf), before);
    // The pattern and the Hidden filter also catch a temporary file left beside the document under
    // a name that begins the same way.
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("guida.pdf*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("guida.pdf")});

    // A wrong command line shows the usage.
    const ToolRun usage = Tool({Path(QStringLiteral("buono.md"))});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(usage.err.startsWith(QStringLiteral("Uso: velmora-guidetool"))) << usage.err.toStdString();
}

// The build installs both documents of the Help commands, each titled as its source.
TEST(InstalledGuide, TheBuildRootHoldsBothDocumentsWithTheirTitles) {
    struct Document {
        const char* source;
        const char* pdf;
    };
    for (const Document d : {Document{"data/doc/guida.md", "istruzioni.pdf"},
                             Document{"data/doc/notizie.md", "Vor_notizie.pdf"}}) {
        SCOPED_TRACE(d.pdf);
        // The expected title comes from the source itself, so the guides can be renamed without
        // touching this test.
        const QString firstLine = QString::fromUtf8(Read(SourcePath(QLatin1String(d.source)))).section(u'\n', 0, 0);
        ASSERT_TRUE(firstLine.startsWith(QStringLiteral("# ")));
        // Drops the heading mark: "# Guida" gives "Guida".
        const QString title = firstLine.mid(2).trimmed();
        const QString pdf = QStringLiteral(VELMORA_BUILD_ROOT "/etc/daz/Velmora/") + QLatin1String(d.pdf);
        // A missing document ends the whole test here, because the PDF tools below would have
        // nothing to read.
        ASSERT_TRUE(QFileInfo(pdf).isFile()) << pdf.toStdString();
        EXPECT_TRUE(PdfText(pdf).startsWith(title)) << title.toStdString();
        EXPECT_EQ(PdfInfo(pdf, QStringLiteral("Title")), title);
        ExpectQpdfCheckPasses(pdf);
    }
}
