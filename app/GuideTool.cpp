// Build tool: turns a Markdown file (the user guide, the notes of the version) into the PDF that
// the Help commands open. Qt lays the text out itself (QTextDocument::setMarkdown) and writes A4
// pages with QPdfWriter, with the title and the page number in the footer of every page.
//
// The fonts are named explicitly (DejaVu Sans, DejaVu Sans Mono for code) so that accents and the
// euro sign render whatever fontconfig would pick; the tool refuses to run without them. The PDF is
// written through QSaveFile: a failed run leaves no file, or the previous one untouched.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QTextStream>
#include <QAbstractTextDocumentLayout>

#include <functional>
#include <stdexcept>
#include <unistd.h>

namespace {

const QString kBodyFamily = QStringLiteral("DejaVu Sans");
const QString kCodeFamily = QStringLiteral("DejaVu Sans Mono");
constexpr qreal kBodyPoints = 10.0;
constexpr qreal kCodePoints = 9.0;
constexpr qreal kFooterPoints = 8.0;
// Page margins in millimetres; the footer sits inside the bottom margin.
constexpr qreal kMarginSide = 20.0;
constexpr qreal kMarginTop = 18.0;
constexpr qreal kMarginBottom = 22.0;
constexpr qreal kFooterOffset = 10.0;  // baseline of the footer above the bottom edge

class GuideError : public std::runtime_error {
public:
    explicit GuideError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& Message() const { return m_message; }

private:
    QString m_message;
};

struct Options {
    QString input;
    QString output;
    QString title;   // empty: the first level-1 heading
    QString author = QStringLiteral("Velmora");
};

QString Usage() {
    return QStringLiteral("Uso: velmora-guidetool <guida.md> <guida.pdf> [--titolo TESTO] [--autore TESTO]\n");
}

// Returns false for a command line that is not of the form of Usage().
bool ParseArguments(const QStringList& args, Options& options) {
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--titolo") || a == QLatin1String("--autore")) {
            if (i + 1 >= args.size() || args[i + 1].trimmed().isEmpty())
                return false;
            (a == QLatin1String("--titolo") ? options.title : options.author) = args[++i].trimmed();
        } else if (a.startsWith(QLatin1String("--"))) {
            return false;
        } else {
            positional << a;
        }
    }
    if (positional.size() != 2)
        return false;
    options.input = positional[0];
    options.output = positional[1];
    return true;
}

QString ReadMarkdown(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    QFileInfo info(path);
    if (!info.exists())
        throw GuideError(QStringLiteral("Il file \"%1\" non esiste").arg(shown));
    if (!info.isFile())
        throw GuideError(QStringLiteral("\"%1\" non è un file").arg(shown));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw GuideError(QStringLiteral("Impossibile leggere il file \"%1\": %2").arg(shown, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw GuideError(QStringLiteral("Impossibile leggere il file \"%1\": %2").arg(shown, file.errorString()));
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw GuideError(QStringLiteral("Il file \"%1\" non è un testo UTF-8 valido").arg(shown));
    if (text.trimmed().isEmpty())
        throw GuideError(QStringLiteral("Il file \"%1\" è vuoto").arg(shown));
    return text;
}

void RequireFonts() {
    const QStringList families = QFontDatabase::families();
    for (const QString& family : {kBodyFamily, kCodeFamily}) {
        if (!families.contains(family))
            throw GuideError(QStringLiteral("Carattere \"%1\" non disponibile: installare il pacchetto fonts-dejavu-core")
                                 .arg(family));
    }
}

// Code spans and blocks come from the importer with the platform's fixed font: they get the named
// monospaced family instead, a little smaller than the text.
void UseCodeFont(QTextDocument& document) {
    const QFont platformFixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QList<QPair<int, int>> ranges;  // position, length; changed afterwards, as changes merge fragments
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const QStringList families = format.fontFamilies().toStringList();
            if (format.fontFixedPitch() || families.contains(platformFixed.family()) ||
                families.contains(QStringLiteral("monospace")))
                ranges.append({fragment.position(), fragment.length()});
        }
    }
    QTextCharFormat mono;
    mono.setFontFamilies({kCodeFamily});
    mono.setFontFixedPitch(true);
    mono.setFontPointSize(kCodePoints);
    mono.setFontStyleStrategy(QFont::PreferNoShaping);
    for (const auto& [position, length] : std::as_const(ranges)) {
        QTextCursor cursor(&document);
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(mono);
    }
}

// Spacing the importer leaves out: air around headings and paragraphs, a shaded code block, table
// cells with padding and a shaded header row. Lengths are in pixels at 96 dpi; the layout scales
// them to the writer.
void StyleDocument(QTextDocument& document) {
    enum class Kind { Heading, Code, ListItem, Paragraph, TableCell };
    const auto kindOf = [](const QTextBlock& block) {
        if (!block.isValid())
            return Kind::Paragraph;
        if (QTextCursor(block).currentTable())
            return Kind::TableCell;
        if (block.blockFormat().headingLevel() > 0)
            return Kind::Heading;
        if (block.blockFormat().nonBreakableLines())
            return Kind::Code;
        return block.textList() ? Kind::ListItem : Kind::Paragraph;
    };
    QList<QPair<QTextBlock, QTextBlockFormat>> changes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const Kind kind = kindOf(block);
        const bool lastOfRun = kindOf(block.next()) != kind;
        const bool firstOfRun = kindOf(block.previous()) != kind;
        QTextBlockFormat format = block.blockFormat();
        switch (kind) {
        case Kind::Heading: {
            const int level = format.headingLevel();
            format.setTopMargin(level == 1 ? 0 : level == 2 ? 16 : 10);
            format.setBottomMargin(level == 1 ? 10 : 5);
            break;
        }
        case Kind::Code:
            // Shaded, and wrapped rather than cut at the edge of the page.
            format.setBackground(QColor(240, 240, 240));
            format.setLeftMargin(8);
            format.setNonBreakableLines(false);
            format.setTopMargin(firstOfRun ? 2 : 0);
            format.setBottomMargin(lastOfRun ? 8 : 0);
            break;
        case Kind::ListItem:
            format.setBottomMargin(lastOfRun ? 6 : 2);
            break;
        case Kind::Paragraph:
            format.setTopMargin(0);
            format.setBottomMargin(6);
            break;
        case Kind::TableCell:
            continue;
        }
        changes.append({block, format});
    }
    // Applied afterwards: the run of each block is judged on the importer's formats.
    for (const auto& [block, format] : std::as_const(changes))
        QTextCursor(block).setBlockFormat(format);
    QList<QTextTable*> tables;
    const std::function<void(QTextFrame*)> collect = [&](QTextFrame* frame) {
        for (QTextFrame* child : frame->childFrames()) {
            if (auto* table = qobject_cast<QTextTable*>(child))
                tables << table;
            collect(child);
        }
    };
    collect(document.rootFrame());
    for (QTextTable* table : std::as_const(tables)) {
        QTextTableFormat format = table->format();
        format.setCellPadding(4);
        format.setCellSpacing(0);
        format.setBorder(1);
        format.setBorderCollapse(true);
        format.setBorderBrush(QColor(150, 150, 150));
        format.setTopMargin(2);
        format.setBottomMargin(8);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        table->setFormat(format);
        for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell cell = table->cellAt(0, column);
            QTextCharFormat shaded = cell.format();
            shaded.setBackground(QColor(230, 230, 230));
            cell.setFormat(shaded);
        }
    }
}

QString FirstHeading(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 1 && !block.text().trimmed().isEmpty())
            return block.text().trimmed();
    }
    return QString();
}

// XMP of the document: Qt's writer has no author field of its own, so the title, the author and
// the tool are given here (Qt writes the title in the document information too).
QByteArray XmpMetadata(const QString& title, const QString& author) {
    const auto escaped = [](const QString& text) { return text.toHtmlEscaped().toUtf8(); };
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8();
    return QByteArray("<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                      "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
                      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
                      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
                      " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\n"
                      "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>") +
           escaped(title) +
           QByteArray("</rdf:li></rdf:Alt></dc:title>\n"
                      "<dc:creator><rdf:Seq><rdf:li>") +
           escaped(author) +
           QByteArray("</rdf:li></rdf:Seq></dc:creator>\n"
                      "<dc:language><rdf:Bag><rdf:li>it</rdf:li></rdf:Bag></dc:language>\n"
                      "<xmp:CreatorTool>velmora-guidetool</xmp:CreatorTool>\n"
                      "<xmp:CreateDate>") +
           now + QByteArray("</xmp:CreateDate>\n<pdf:Producer>Qt " QT_VERSION_STR "</pdf:Producer>\n"
                            "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>");
}

void WritePdf(const Options& options, const QString& markdown) {
    QTextDocument document;
    QFont body(kBodyFamily);
    body.setPointSizeF(kBodyPoints);
    // No ligatures: "fi" stays two letters for searching and copying text from the PDF.
    body.setStyleStrategy(QFont::PreferNoShaping);
    document.setDefaultFont(body);
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    UseCodeFont(document);
    StyleDocument(document);
    const QString title = options.title.isEmpty() ? FirstHeading(document) : options.title;
    if (title.isEmpty())
        throw GuideError(QStringLiteral("Il file \"%1\" non ha un titolo (una riga \"# Titolo\"): indicarlo con --titolo")
                             .arg(QDir::toNativeSeparators(options.input)));

    const QString shown = QDir::toNativeSeparators(options.output);
    const QFileInfo target(options.output);
    if (!QDir().mkpath(target.absolutePath()))
        throw GuideError(QStringLiteral("Impossibile creare la cartella \"%1\"")
                             .arg(QDir::toNativeSeparators(target.absolutePath())));
    QSaveFile file(options.output);
    if (!file.open(QIODevice::WriteOnly))
        throw GuideError(QStringLiteral("Impossibile creare il file \"%1\": %2").arg(shown, file.errorString()));

    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("velmora-guidetool"));
    writer.setDocumentXmpMetadata(XmpMetadata(title, options.author));

    QPainter painter;
    if (!painter.begin(&writer)) {
        file.cancelWriting();
        throw GuideError(QStringLiteral("Impossibile scrivere il PDF \"%1\"").arg(shown));
    }
    const qreal dotsPerMm = writer.resolution() / 25.4;
    const QRectF page(QPointF(0, 0), writer.pageLayout().fullRectPixels(writer.resolution()).size());
    const QRectF text(kMarginSide * dotsPerMm, kMarginTop * dotsPerMm, page.width() - 2 * kMarginSide * dotsPerMm,
                      page.height() - (kMarginTop + kMarginBottom) * dotsPerMm);

    // Laid out for the writer itself: point sizes become its dots, and each page of the layout is
    // exactly the text area of a sheet.
    document.documentLayout()->setPaintDevice(&writer);
    document.setDocumentMargin(0);
    document.setPageSize(text.size());
    const int pages = document.pageCount();

    QFont footerFont(kBodyFamily);
    footerFont.setPointSizeF(kFooterPoints);
    footerFont.setStyleStrategy(QFont::PreferNoShaping);
    const qreal footerBaseline = page.height() - kFooterOffset * dotsPerMm;
    for (int index = 0; index < pages; ++index) {
        if (index > 0 && !writer.newPage()) {
            painter.end();
            file.cancelWriting();
            throw GuideError(QStringLiteral("Impossibile scrivere il PDF \"%1\"").arg(shown));
        }
        painter.save();
        painter.translate(text.left(), text.top() - index * text.height());
        const QRectF clip(0, index * text.height(), text.width(), text.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = clip;
        context.palette.setColor(QPalette::Text, Qt::black);
        painter.setClipRect(clip);
        document.documentLayout()->draw(&painter, context);
        painter.restore();

        painter.save();
        painter.setFont(footerFont);
        painter.setPen(QPen(QColor(110, 110, 110), 0.3 * dotsPerMm));
        const qreal ruleY = footerBaseline - 4.5 * dotsPerMm;
        painter.drawLine(QPointF(text.left(), ruleY), QPointF(text.right(), ruleY));
        const QRectF footer(text.left(), ruleY, text.width(), footerBaseline - ruleY + 1.5 * dotsPerMm);
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignBottom, title);
        painter.drawText(footer, Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("Pagina %1 di %2").arg(index + 1).arg(pages));
        painter.restore();
    }
    if (!painter.end()) {
        file.cancelWriting();
        throw GuideError(QStringLiteral("Impossibile scrivere il PDF \"%1\"").arg(shown));
    }
    if (!file.commit())
        throw GuideError(QStringLiteral("Impossibile scrivere il file \"%1\": %2").arg(shown, file.errorString()));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");  // a build machine has no display
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Outside a desktop session Qt warns on stderr, which carries only the tool's messages:
        // name a private runtime folder instead (Qt checks it belongs to the user alone).
        const QString runtime = QDir::tempPath() + QStringLiteral("/runtime-velmora-%1").arg(getuid());
        if (QDir().mkpath(runtime) &&
            QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    Options options;
    if (!ParseArguments(app.arguments(), options)) {
        err << Usage();
        return 2;
    }
    try {
        RequireFonts();
        WritePdf(options, ReadMarkdown(options.input));
    } catch (const GuideError& e) {
        err << e.Message() << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    return 0;
}
