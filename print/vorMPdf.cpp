/*
 * Fills a PDF template with one declaration's data and saves it as a named file. PrintDeclaration
 * fixes the file name, loads the print layout and the school row, then copies template pages one
 * at a time and writes each layout field onto the copy selected last. Field values pass through
 * TVorPdfFormat, which turns them into text by layout keyword, and TVorPdfDocument places that
 * text in millimetres from the top left. The order of copying and drawing therefore decides which
 * page receives what. A batch keeps the school query open and remembers used file names between
 * prints.
 */
#include "vorMPdf.h"

#include "Amount.h"
#include "DateHelpers.h"
#include "DazUUtil.h"
#include "EmUserPort.h"
#include "PesUExceptions.h"
#include "VorUXmlTfr.h"

#include <podofo/podofo.h>

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QSaveFile>
#include <functional>

using namespace PoDoFo;

namespace {

// PDF space is measured in points, 72 to the inch, while the layout gives millimetres: 10 mm
// becomes about 28.35 points. Font sizes are already in points and must not be multiplied by this.
constexpr double kPtPerMm = 72.0 / 25.4;
const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Edits in a section with this name are looked up in the school query instead of the declaration.
const QString kSchoolSection = QStringLiteral("Sost");
const QString kYearsSection = QStringLiteral("SezB2Pag2");
// A filled value in this field, inside the section named above, starts a second copy of the same
// template page.
const QString kContinuationField = QStringLiteral("STFRANNO_18");

// A stored "0" counts as nothing to print, so unset flags and plain zeros leave their place on the
// form empty. The match is exact: "0.00" is not blank and goes on to be formatted.
bool Blank(const QString& text) { return text.isEmpty() || text == u"0"; }

// The step in progress, named in the error when the PDF library fails.
template <class F>
auto Step(const QString& step, F&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const PdfError& e) {
        // Only the library's own error is translated here. An EEmError raised inside the work,
        // such as the one for a missing template file, passes through with its more precise text.
        throw EEmError(QStringLiteral("Errore PDF: %1 (%2)").arg(step, QString::fromLatin1(PdfError::ErrorName(e.GetError()))));
    }
}

Amount NumberOf(const TEmField& field) {
    switch (field.DataType()) {
    case TEmFieldType::Amount:
    case TEmFieldType::Integer:
        return field.AsAmount();
    case TEmFieldType::Float:
        return Amount::FromLongDouble(field.AsFloat());
    default: {
        Amount value;
        // Text fields are parsed after trimming, and text that is not a number stops the print
        // with the field's name instead of putting a doubtful amount on the form.
        if (!Amount::TryParse(field.AsString().trimmed(), &value))
            throw EEmError(QStringLiteral("Valore non numerico per il campo '%1': '%2'")
                               .arg(field.FieldName(), field.AsString()));
        return value;
    }
    }
}

// The date of a field; a null QDate for none.
QDate DateOf(const TEmField& field) {
    if (field.IsNull())
        return QDate();
    QDate date;
    if (field.DataType() == TEmFieldType::Date)
        date = field.AsDate();
    else if (field.DataType() == TEmFieldType::DateTime)
        date = field.AsDateTime().date();
    else {
        const QString text = field.AsString().trimmed();
        if (text.isEmpty())
            return QDate();
        // Text dates are tried as day/month/year first and as ISO second. Empty text means no
        // date, while text that fits neither form is an error, so a mistyped date is not silently
        // left off the form.
        date = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
        if (!date.isValid())
            date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            throw EEmError(QStringLiteral("Data non valida per il campo '%1': '%2'").arg(field.FieldName(), text));
    }
    // The zero date stands for "no date" and is folded into the null QDate, so callers need a
    // single validity test.
    return EmDate::IsZeroDate(date) ? QDate() : date;
}

QString RemoveFirst(QString text, QChar c) {
    // Only the first occurrence goes; further ones stay in the text.
    const qsizetype at = text.indexOf(c);
    if (at >= 0)
        text.remove(at, 1);
    return text;
}

}  // namespace

// --- Formatting ---------------------------------------------------------------------------------

TVorPdfFormat::Align TVorPdfFormat::AlignmentOf(const QString& keyword) {
    // These keywords anchor the text at its right edge, so the layout's left coordinate is then
    // where the text ends. A keyword that is neither in this list nor taCenter falls back to left
    // alignment.
    for (const char* right : {"taReal", "taInt", "taReal2", "taEuro"}) {
        if (keyword.compare(QLatin1String(right), Qt::CaseInsensitive) == 0)
            return Align::Right;
    }
    return keyword.compare(QLatin1String("taCenter"), Qt::CaseInsensitive) == 0 ? Align::Center : Align::Left;
}

QString TVorPdfFormat::CaptionLabel(const QString& keyword) {
    // "Caption=Abc" gives "Abc", the prefix being 8 characters long. An empty result tells the
    // caller that there is no label to draw.
    return keyword.startsWith(QLatin1String("Caption=")) ? keyword.mid(8) : QString();
}

QString TVorPdfFormat::Text(const QString& keyword, const TEmField& field, bool redemptionPage) {
    // Each keyword selects one conversion, and an unlisted one falls through to the field's plain
    // text at the end. The redemptionPage flag matters only for taReal2 and taCheck, which outside
    // those pages also print the plain text.
    if (keyword == u"taReal")
        return NumberOf(field).ToDisplay(2);
    if (keyword == u"taReal2" && redemptionPage) {
        // The amount is built with a point and then given the locale's decimal sign. With a
        // decimal comma, 1234.5 becomes "1234.50" and then "1234,50", without thousands
        // separators.
        QString text = NumberOf(field).ToFixed(2);
        text.replace(u'.', QLocale().decimalPoint());
        return text.remove(u'.');
    }
    if (keyword == u"taData" || keyword == u"taDataF") {
        const QDate date = DateOf(field);
        // Eight digits without separators, which suits comb fields where each character takes its
        // own cell.
        return date.isValid() ? date.toString(QStringLiteral("ddMMyyyy")) : QString();
    }
    if (keyword == u"taDataG") {
        const QDate date = DateOf(field);
        return date.isValid() ? date.toString(QStringLiteral("dd   MM   yy")) : QString();
    }
    if (keyword == u"taEuro") {
        // Rounding comes before the zero test, so an amount that rounds to 0.00 prints nothing.
        // Otherwise the point becomes a blank and the text is padded to 10 characters: 1234.5
        // gives "1234 50" with three blanks in front. The padding keeps the digits in the same
        // cells of a comb field.
        const Amount value = NumberOf(field).RoundTo(2, Rounding::HalfUp);
        if (value.IsZero())
            return QString();
        return value.ToFixed(2).replace(u'.', u' ').rightJustified(10, u' ');
    }
    // One dash, one slash and one backslash are taken out at most: "02-123-45/6" becomes
    // "02123-456".
    if (keyword == u"taTel")
        return RemoveFirst(RemoveFirst(RemoveFirst(field.AsString(), u'-'), u'/'), u'\\');
    // The value itself is not looked at, because the redemption loop has already skipped blank and
    // "0" values before it asks for the text.
    if (keyword == u"taCheck" && redemptionPage)
        return QStringLiteral("X");
    return field.AsString();
}

QStringList TVorPdfFormat::NoteLines(const QString& text, int maxLength) {
    // Lines 1, 2, ... are cut from behind the first line; the first line is what remains.
    if (maxLength < 1)
        throw EEmError(QStringLiteral("Lunghezza della riga di una nota non valida: %1").arg(maxLength));
    // Index 0 is reserved for the first line, filled in at the end. With a maximum of 4,
    // "ABCDEFGHIJ" first yields "EFGH" and leaves "ABCDIJ", then yields "IJ" and leaves "ABCD", so
    // the result is ABCD, EFGH, IJ. Empty text gives one empty line. The limit must be at least 1,
    // or the loop would not shorten the text. Words are cut wherever the limit falls.
    QStringList lines{QString()};
    QString rest = text;
    while (rest.size() > maxLength) {
        lines << rest.mid(maxLength, maxLength);
        rest.remove(maxLength, maxLength);
    }
    lines[0] = rest;
    return lines;
}

// --- The document being filled ---------------------------------------------------------------

// The output document with the template appended once: a copy of template page n is a new page
// entry sharing the template's content and resources, so the file holds every font and drawing
// of the template only once. The appended template pages are removed before saving.
class TVorPdfDocument {
public:
    explicit TVorPdfDocument(const QString& templatePath) {
        Step(QStringLiteral("Caricamento modello base"), [&] {
            // Tested before loading so that the message can carry the path, which the translated
            // library error does not.
            if (!QFileInfo(templatePath).isFile())
                throw EEmError(QStringLiteral("Errore PDF: Caricamento modello base (file non trovato: %1)").arg(templatePath));
            m_template.Load(templatePath.toLocal8Bit().constData());
        });
        Step(QStringLiteral("Creazione nuovo documento"), [&] {
            // The page order is set up here: the initial A4 page at index 0, the template pages
            // from index 1, and later the copies after them. CopyPage and Finish compute their
            // indexes from this order.
            m_out.CreatePage(PdfPage::CreateStandardPageSize(ePdfPageSize_A4));
            m_templateFirst = 1;
            m_templateCount = m_template.GetPageCount();
            m_out.Append(m_template, true);
            m_font = m_out.CreateFontSubset("DejaVu Sans", false, false, false,
                                            PdfEncodingFactory::GlobalWinAnsiEncodingInstance(), kFontPath);
            SelectPage(0);
        });
    }
    // An exception can leave a page half painted. Closing the painter here ends its work while the
    // page and the output document still exist.
    ~TVorPdfDocument() { FinishPainting(); }

    int TemplatePageCount() const { return m_templateCount; }
    int CopiesCount() const { return m_copies; }

    // Appends template page n (from 1) and selects it; copying page 1 removes the initial page.
    void CopyPage(int n) {
        Step(QStringLiteral("Copia pagina %1").arg(n), [&] {
            if (n < 1 || n > m_templateCount)
                throw EEmError(QStringLiteral("Errore PDF: Copia pagina %1 (il modello ha %2 pagine)").arg(n).arg(m_templateCount));
            // The open painter still belongs to the previous page, so its drawing is completed
            // before the page tree changes.
            FinishPainting();
            PdfPagesTree* tree = m_out.GetPagesTree();
            // Template pages are counted from 1 and tree pages from 0. While the initial page
            // exists, template page 2 is at 1 + 2 - 1 = 2; once it is gone, at 0 + 2 - 1 = 1.
            PdfPage* source = tree->GetPage(m_templateFirst + n - 1);
            PdfObject* clone = m_out.GetObjects().CreateObject(*source->GetObject());
            // The clone must not keep pointing at the template's place in the page tree; it gets
            // its own place when it is inserted below.
            clone->GetDictionary().RemoveKey(PdfName("Parent"));
            // PDF lets a page inherit these four entries from its parent nodes. The clone leaves
            // that branch, so inherited values are written into it; otherwise it could lose its
            // fonts, its size or its rotation.
            for (const char* key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
                if (!clone->GetDictionary().HasKey(PdfName(key))) {
                    if (const PdfObject* inherited = source->GetInheritedKey(PdfName(key)))
                        clone->GetDictionary().AddKey(PdfName(key), *inherited);
                }
            }
            // The template's drawing is wrapped in q ... Q, so that whatever state it leaves
            // (a flipped axis, a colour) does not reach what is written on the copy.
            PdfArray contents;
            contents.push_back(Stream("q\n")->Reference());
            if (const PdfObject* old = source->GetObject()->GetDictionary().GetKey(PdfName("Contents"))) {
                // Contents may be a single reference or an array of them. Both are flattened into
                // the new array, which belongs to this copy alone while its middle entries still
                // point at the template's streams.
                if (old->IsArray())
                    for (const PdfObject& part : old->GetArray())
                        contents.push_back(part);
                else
                    contents.push_back(*old);
            }
            contents.push_back(Stream("Q\n")->Reference());
            clone->GetDictionary().AddKey(PdfName("Contents"), contents);
            // The index names the page to insert after, so the last one puts the copy at the end
            // and copies come out in the order they were requested.
            tree->InsertPage(tree->GetTotalNumberOfPages() - 1, clone);
            // Only the first copy of page 1 does this. Deleting index 0 moves every later page
            // down by one, and m_templateFirst has to follow or the next copy would take the wrong
            // template page. If page 1 is never copied, the initial page stays in the output.
            if (n == 1 && !m_initialRemoved) {
                m_out.DeletePages(0, 1);
                m_initialRemoved = true;
                --m_templateFirst;
            }
            ++m_copies;
            SelectPage(m_out.GetPageCount() - 1);
        });
    }

    // Draws one line with its baseline yMm below the top edge. With no pitch the text is placed as
    // a whole around the anchor; with a pitch each character is centred in its own cell. Size is
    // in points, the other measures in millimetres.
    void Text(double xMm, double yMm, const QString& text, double pitchMm, TVorPdfFormat::Align align, double size) {
        if (text.isEmpty())
            return;
        PdfPainter& painter = Painter();
        m_font->SetFontSize(static_cast<float>(size));
        painter.SetFont(m_font);
        painter.SetColor(0, 0, 0);
        const double x = xMm * kPtPerMm;
        // PDF's vertical axis starts at the bottom of the page, so the distance from the top is
        // subtracted from the page height.
        const double y = m_pageHeight - yMm * kPtPerMm;
        if (pitchMm <= 0) {
            const PdfString s = Utf8(text);
            const double width = m_font->GetFontMetrics()->StringWidth(s);
            const double start = align == TVorPdfFormat::Align::Right    ? x - width
                                 : align == TVorPdfFormat::Align::Center ? x - width / 2
                                                                         : x;
            painter.DrawText(start, y, s);
            return;
        }
        // A comb field: one character per cell of `pitch`, cells laid from the anchor.
        const double pitch = pitchMm * kPtPerMm;
        // Alignment moves the whole row of cells, not the single characters. Three characters at a
        // 5 mm pitch, right aligned at 100 mm, take 15 mm and start at 85 mm.
        const double total = pitch * text.size();
        double cell = align == TVorPdfFormat::Align::Right    ? x - total
                      : align == TVorPdfFormat::Align::Center ? x - total / 2
                                                              : x;
        for (const QChar c : text) {
            const PdfString s = Utf8(QString(c));
            const double width = m_font->GetFontMetrics()->StringWidth(s);
            painter.DrawText(cell + (pitch - width) / 2, y, s);
            cell += pitch;
        }
    }

    void Box(double left, double top, double width, double height, bool white) {
        PdfPainter& painter = Painter();
        if (white)
            painter.SetColor(1, 1, 1);
        else
            painter.SetColor(0, 0, 0);
        // A rectangle is given by its lower left corner, hence top plus height: a box at 55.6 mm,
        // 7.9 mm high, has its lower edge 63.5 mm from the top. White boxes hide what the template
        // draws beneath them.
        painter.Rectangle(left * kPtPerMm, m_pageHeight - (top + height) * kPtPerMm, width * kPtPerMm,
                          height * kPtPerMm);
        painter.Fill();
        // Black is put back so that a white fill does not carry over to the next drawing on this
        // page.
        painter.SetColor(0, 0, 0);
    }

    void Image(const QString& path, double left, double top, double scale) {
        Step(QStringLiteral("Impossibile modificare logo"), [&] {
            if (!QFileInfo(path).isFile())
                throw EEmError(QStringLiteral("Errore PDF: Impossibile modificare logo (file non trovato: %1)").arg(path));
            QImageReader reader(path);
            const QImage probe = reader.read();
            if (probe.isNull())
                throw EEmError(QStringLiteral("Errore PDF: Impossibile modificare logo (file non leggibile: %1)").arg(path));
            // The picture is read once through Qt just for its resolution; 96 dpi is assumed when
            // it declares none.
            const double dpi = probe.dotsPerMeterX() > 0 ? probe.dotsPerMeterX() * 0.0254 : 96.0;
            auto image = std::make_unique<PdfImage>(&m_out);
            image->LoadFromJpeg(path.toLocal8Bit().constData());
            // Converts pixels to points. At 96 dpi and scale 0.75 the factor is 72 / 96 * 0.75 =
            // 0.5625, so 200 pixels take 112.5 points. The scaled height is then subtracted
            // because the image is placed by its lower edge.
            const double factor = 72.0 / dpi * scale;
            const double height = image->GetHeight() * factor;
            Painter().DrawImage(left * kPtPerMm, m_pageHeight - top * kPtPerMm - height, image.get(), factor, factor);
            m_images.push_back(std::move(image));
        });
    }

    // Call this once, after the last drawing. It removes the template range by index, so a second
    // call would delete filled copies instead.
    QByteArray Finish() {
        return Step(QStringLiteral("Salvataggio file"), [&] {
            FinishPainting();
            m_out.DeletePages(m_templateFirst, m_templateCount);
            m_out.GetInfo()->SetCreator(PdfString("Velmora"));
            PdfRefCountedBuffer buffer;
            PdfOutputDevice device(&buffer);
            m_out.Write(&device);
            // The length is taken from the device, which counts what was written, and the bytes
            // are copied out before the local buffer goes away.
            return QByteArray(buffer.GetBuffer(), static_cast<qsizetype>(device.GetLength()));
        });
    }

private:
    PdfMemDocument m_template;
    PdfMemDocument m_out;
    PdfFont* m_font = nullptr;
    std::unique_ptr<PdfPainter> m_painter;
    // Holds the images until the document is destroyed. Being declared after m_out, they are
    // released before the document they were created on.
    std::vector<std::unique_ptr<PdfImage>> m_images;
    PdfPage* m_page = nullptr;
    double m_pageHeight = 0;
    // Zero-based index of the first appended template page: 1 while the initial page exists, 0
    // afterwards.
    int m_templateFirst = 1;
    int m_templateCount = 0;
    int m_copies = 0;
    bool m_initialRemoved = false;

    static PdfString Utf8(const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        return PdfString(reinterpret_cast<const pdf_utf8*>(utf8.constData()));
    }
    PdfObject* Stream(const char* text) {
        PdfObject* object = m_out.GetObjects().CreateObject();
        object->GetStream()->Set(text);
        return object;
    }
    void SelectPage(int index) {
        // Painting on the old page must end before m_page changes, since the painter is bound to
        // the page it was opened on.
        FinishPainting();
        m_page = m_out.GetPage(index);
        m_pageHeight = m_page->GetMediaBox().GetHeight();
    }
    PdfPainter& Painter() {
        // The painter is opened at the first drawing, so a page that receives nothing is never
        // painted on.
        if (!m_painter) {
            m_painter = std::make_unique<PdfPainter>();
            m_painter->SetPage(m_page);
        }
        return *m_painter;
    }
    void FinishPainting() {
        if (m_painter) {
            m_painter->FinishPage();
            m_painter.reset();
        }
    }
};

namespace {

// The instalment details that do not apply are never printed, whatever the row holds.
bool Suppressed(const QString& field, TEmClientDataSet& row) {
    // A mark counts as off when it is "0" or null.
    const auto off = [&](const char* mark) { return row.FieldByName(QLatin1StringView(mark))->AsString() == u"0"
                                                    || row.FieldByName(QLatin1StringView(mark))->IsNull(); };
    static const QStringList first = {QStringLiteral("SRIS1RATAMESE"), QStringLiteral("IRIS1RATAANNO")};
    static const QStringList last = {QStringLiteral("SRISULTRATAMESE"), QStringLiteral("IRISULTRATAANNO")};
    static const QStringList interrupted = {
        QStringLiteral("SRISINTERRDESC"), QStringLiteral("SRISRIPRMESE"),    QStringLiteral("IRISRIPRANNO"),
        QStringLiteral("SRISPROSMESE"),   QStringLiteral("IRISPROSANNO"),    QStringLiteral("IRIS2PRATENUM"),
        QStringLiteral("LRISNOTRATT"),    QStringLiteral("SRISNOTRATTDESC"), QStringLiteral("LRISPAGUNSOL"),
        QStringLiteral("DRISPAGUNSOLDATA"), QStringLiteral("FRISCCPEURO"),  QStringLiteral("FRIS2PCOMPL")};
    // Layout names may come in any case, while the lists hold capitals. Each list hangs on its own
    // mark: with LRIS1RATATRA at "0", SRIS1RATAMESE and IRIS1RATAANNO are dropped, and the other
    // two groups still follow their own marks.
    const QString name = field.toUpper();
    return (first.contains(name) && off("LRIS1RATATRA")) || (last.contains(name) && off("LRISULTRATATRA")) ||
           (interrupted.contains(name) && off("LRISRATEINTERR"));
}

// Two redemptions per copy of the page: odd rows in the upper block (first section), even rows in
// the lower one (second section).
void PrintRedemptionPages(TVorPdfDocument& pdf, const TXMLPageType& page, TEmClientDataSet& declaration,
                          TEmClientDataSet& redemptions) {
    const int n = page.NPag();
    int index = 0;
    for (redemptions.First(); !redemptions.Eof(); redemptions.Next(), ++index) {
        // Row 0 opens a copy and fills its upper block, row 1 fills the lower block of the same
        // copy, row 2 opens the next. Three rows thus give two copies, the second with an empty
        // lower block. The layout page must supply both sections.
        const bool upper = index % 2 == 0;
        if (upper)
            pdf.CopyPage(n);
        const TXMLSectionType& section = *page.Section(upper ? 0 : 1);
        for (int e = 0; e < section.Count(); ++e) {
            const TXMLEditType& edit = *section.Edit(e);
            const TXMLPrintRectType& r = *edit.PrintRect();
            const double pitch = edit.Pitch();
            const QString keyword = edit.Alignment();
            const auto align = TVorPdfFormat::AlignmentOf(keyword);
            const QString name = edit.Name();
            if (name.isEmpty())
                continue;
            // The fiscal code is read from the declaration, not from the redemption row, and only
            // for the upper block.
            if (upper && name == u"STFRCODFIS") {
                pdf.Text(r.Left(), r.Top(), declaration.FieldByName(name)->AsString(), pitch, align, r.Height());
                continue;
            }
            const TEmField* f = nullptr;
            try {
                f = redemptions.FieldByName(name);
            } catch (const EEmError& error) {
                // The layout position is added to the message, so a wrong field name can be found
                // in the layout and not only in the data.
                throw EEmError(QStringLiteral("%1 (tracciato di stampa %2)").arg(error.Message(), edit.Where()));
            }
            const QString value = f->AsString();
            if (keyword == u"taNote") {
                const QStringList lines = TVorPdfFormat::NoteLines(value, r.MaxLength());
                // Height serves as the font size in points and, halved, as the line distance in
                // millimetres: at size 8 the lines are 4 mm apart.
                for (int k = 0; k < lines.size(); ++k)
                    pdf.Text(r.Left(), r.Top() + k * r.Height() / 2, lines[k], pitch, align, r.Height());
                continue;
            }
            if (Blank(value))
                continue;
            QString text;
            try {
                text = TVorPdfFormat::Text(keyword, *f, true);
            } catch (const EEmError& error) {
                throw EEmError(QStringLiteral("%1 (tracciato di stampa %2)").arg(error.Message(), edit.Where()));
            }
            const QString label = TVorPdfFormat::CaptionLabel(keyword);
            if (!label.isEmpty())
                pdf.Text(r.Left() - 6, r.Top(), label, pitch, align, r.Height());
            if (Suppressed(name, redemptions))
                text.clear();
            if (text.isEmpty())
                continue;
            if (name.compare(QLatin1String("FRISCCPEURO"), Qt::CaseInsensitive) == 0)
                pdf.Box(114, upper ? 150 : 255, 2, 4, false);
            const bool description = name.compare(QLatin1String("SRISINTERRDESC"), Qt::CaseInsensitive) == 0 ||
                                     name.compare(QLatin1String("SRISNOTRATTDESC"), Qt::CaseInsensitive) == 0;
            if (description && text.size() >= 60) {
                // Cut at the last blank of the first 60 characters; the rest goes on at 27 mm.
                const qsizetype blank = text.left(60).lastIndexOf(u' ');
                const QString first = blank >= 0 ? text.left(blank) : QString();
                const QString second = blank >= 0 ? text.mid(blank + 1) : text;
                pdf.Text(r.Left(), r.Top(), first, pitch, align, r.Height());
                pdf.Text(27, r.Top() + 7, second, pitch, align, r.Height());
                continue;
            }
            pdf.Text(r.Left(), r.Top(), text, pitch, align, r.Height());
        }
    }
    // Leaves the cursor on the first row instead of past the end.
    redemptions.First();
}

}  // namespace

// --- The module -----------------------------------------------------------------------------

TdmVorPdf::TdmVorPdf(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("dmVorPdf"));
    qquSos.setObjectName(QStringLiteral("qquSos"));
    cdsCalc.setObjectName(QStringLiteral("cdsCalc"));
    // These are static switches of the library, so they apply to the whole process and not just to
    // this object.
    PdfError::EnableLogging(false);
    PdfError::EnableDebug(false);
}

TdmVorPdf::~TdmVorPdf() = default;

QString TdmVorPdf::PrintFolder() { return TDazUtil::RootPath() + QStringLiteral("usr/StampaTfr/"); }

QString TdmVorPdf::FileNameFor(int formNumber, const QString& fiscalCode, const QDate& endDate) {
    // Only ASCII letters and digits: nothing of a free text can make a path, a hidden file or a
    // name the file systems of the office refuse.
    QString code;
    for (const QChar c : fiscalCode) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            code += c;
    }
    // Tested after filtering, so a code made only of punctuation or blanks is refused just like an
    // empty one. A code such as "AB-1 2" continues as "AB12".
    if (code.isEmpty())
        throw EPesWarning(QStringLiteral("Codice fiscale mancante o non valido (\"%1\"): impossibile dare un nome "
                                         "al file di stampa")
                              .arg(fiscalCode));
    if (EmDate::IsZeroDate(endDate))
        throw EPesWarning(QStringLiteral("Data di cessazione mancante per %1: impossibile dare un nome al file di "
                                         "stampa")
                              .arg(code));
    return QStringLiteral("TFR%1_%2_%3.pdf").arg(formNumber).arg(code, endDate.toString(QStringLiteral("yyyyMMdd")));
}

QString TdmVorPdf::Folder() const {
    if (m_folder.isEmpty())
        return PrintFolder();
    QString folder = QDir(m_folder).absolutePath();
    // Callers get a trailing slash in either case; the test avoids doubling it when the folder is
    // the root.
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

void TdmVorPdf::BeginBatch() {
    // The caller must pair this with EndBatch even when a print throws, because PrintDeclaration
    // does not leave batch mode itself. Until then the school row is reused and names keep
    // collecting.
    m_batch = true;
    m_batchNames.clear();
    qquSos.Close();  // read at the batch's first print
}

void TdmVorPdf::EndBatch() {
    m_batch = false;
    m_batchNames.clear();
    qquSos.Close();
}

void TdmVorPdf::FillPaymentTexts(const TEmClientDataSet& declaration) {
    // The in-memory table is defined on first use and only emptied afterwards, so it holds exactly
    // one row, that of the current declaration.
    if (!cdsCalc.Active()) {
        cdsCalc.Close();
        cdsCalc.FieldDefs().clear();
        cdsCalc.AddFieldDef(QStringLiteral("STFRBANCA"), TEmFieldType::String, 1);
        cdsCalc.AddFieldDef(QStringLiteral("STFRPOSTA"), TEmFieldType::String, 1);
        cdsCalc.AddFieldDef(QStringLiteral("STFRALTRA"), TEmFieldType::String, 100);
        cdsCalc.AddFieldDef(QStringLiteral("STFRIBANBANCA"), TEmFieldType::String, 100);
        cdsCalc.AddFieldDef(QStringLiteral("STFRIBANPOSTA"), TEmFieldType::String, 100);
        cdsCalc.AddFieldDef(QStringLiteral("STFRIBANCARTA"), TEmFieldType::String, 100);
        cdsCalc.CreateDataSet();
    } else {
        cdsCalc.EmptyDataSet();
    }
    cdsCalc.Append();
    const QString method = declaration.FieldByName(QStringLiteral("STFRMODVERS"))->AsString();
    const QString iban = declaration.FieldByName(QStringLiteral("STFRIBAN"))->AsString();
    const auto set = [&](const char* name, const QString& value) {
        cdsCalc.FieldByName(QLatin1StringView(name))->SetAsString(value);
    };
    // One code fills one group of fields and the rest stay unset. Codes A and D print no IBAN, and
    // L puts it inside the sentence instead of a field of its own. An unknown code leaves the row
    // empty, but its fields can still be looked up.
    if (method == u"B") {
        set("STFRBANCA", QStringLiteral("X"));
        set("STFRIBANBANCA", iban);
    } else if (method == u"P") {
        set("STFRPOSTA", QStringLiteral("X"));
        set("STFRIBANPOSTA", iban);
    } else if (method == u"C") {
        set("STFRALTRA", QStringLiteral("su Carta di Credito Prepagata N./IBAN"));
        set("STFRIBANCARTA", iban);
    } else if (method == u"A") {
        set("STFRALTRA", QStringLiteral("tramite assegno circolare non trasferibile"));
    } else if (method == u"D") {
        set("STFRALTRA", QStringLiteral("tramite bonifico domiciliato"));
    } else if (method == u"L") {
        set("STFRALTRA", QStringLiteral("tramite libretto postale IBAN ") + iban);
    }
    cdsCalc.Post();
}

const TEmField* TdmVorPdf::FieldOf(const TXMLEditType& edit, bool schoolSection, TEmClientDataSet& declaration) const {
    const QString name = edit.Name();
    const qsizetype dot = name.indexOf(u'.');
    try {
        // The section takes precedence over the name: in the school section even a dotted name is
        // looked up whole in the school query. Elsewhere "cdsCalc.STFRBANCA" has its dot at 7, and
        // the part after it, "STFRBANCA", is sought in the payment texts.
        if (schoolSection)
            return qquSos.FieldByName(name);
        if (dot >= 0)
            return cdsCalc.FieldByName(name.mid(dot + 1));  // the layout admits cdsCalc only
        return declaration.FieldByName(name);
    } catch (const EEmError& e) {
        throw EEmError(QStringLiteral("%1 (tracciato di stampa %2)").arg(e.Message(), edit.Where()));
    }
}

void TdmVorPdf::PrintDeclaration(TEmClientDataSet& declaration, TEmClientDataSet& redemptions, bool open,
                                 int formNumber, qint64 declarationId) {
    // The name first: a declaration that cannot be named is refused before any work.
    const QString fiscalCode = declaration.FieldByName(QStringLiteral("STFRCODFIS"))->AsString();
    const QDate endDate = DateOf(*declaration.FieldByName(QStringLiteral("DTFRDTFINE")));
    QString fileName = FileNameFor(formNumber, fiscalCode, endDate);
    // Names are compared in capitals, since two that differ only in case would be one file on some
    // file systems. The suffix is the declaration's id, or a running number without one, and goes
    // in before the 4 characters of ".pdf".
    if (m_batch && m_batchNames.contains(fileName.toUpper())) {
        const QString suffix = declarationId > 0 ? QString::number(declarationId)
                                                 : QString::number(m_batchNames.size() + 1);
        fileName.insert(fileName.size() - 4, u'_' + suffix);
    }
    const QString folder = Folder();
    if (!QDir().mkpath(folder))
        throw EEmError(QStringLiteral("Impossibile creare la cartella di stampa %1").arg(folder));
    const QString path = QDir(folder).absoluteFilePath(fileName);
    // The finished path must still lie directly in the print folder; a name that led elsewhere
    // would stop here, before any file is written.
    if (QFileInfo(path).absolutePath() != QDir(folder).absolutePath())
        throw EEmError(QStringLiteral("Nome del file di stampa non valido: %1").arg(fileName));

    // The layout is owned here until the method returns, and the page, section and edit references
    // used below point into it.
    const std::unique_ptr<TXMLTfrType> layout = LoadPrintLayout(formNumber);
    // Outside a batch every print reads the school as it is now.
    if (!m_batch)
        qquSos.Close();
    // Within a batch the query stays open after the first print, so later declarations reuse the
    // same school row.
    if (!qquSos.Active()) {
        TDazUtil::LoadQuery(QStringLiteral("QRY_SED"), qquSos);
        qquSos.ParamByName(QStringLiteral("IDWGID")).SetAsInteger(TDazUtil::CurrentSchool());
        qquSos.Open();
    }

    TVorPdfDocument pdf(TDazUtil::EtcPath() + QStringLiteral("Velmora/Tfr%1.pdf").arg(formNumber));
    // Must run before the page loop, because FieldOf reads dotted names from the row filled here.
    FillPaymentTexts(declaration);
    const auto field = [&](const char* name) { return declaration.FieldByName(QLatin1StringView(name))->AsString(); };
    const auto left = TVorPdfFormat::Align::Left;

    // The initial page holds the name in large type; copying template page 1 removes it.
    pdf.Text(1, 71, field("STFRCOGNOME") + QStringLiteral("  ") + field("STFRNOME"), 0, left, 52);

    const auto writeText = [&](const QString& text, double x, double y, int size, const QString& keyword,
                               double pitch) { pdf.Text(x, y, text, pitch, TVorPdfFormat::AlignmentOf(keyword), size); };
    const auto writeNote = [&](const QString& text, const TXMLEditType& edit, double pitch) {
        const TXMLPrintRectType& r = *edit.PrintRect();
        const QStringList lines = TVorPdfFormat::NoteLines(text, r.MaxLength());
        for (int k = 0; k < lines.size(); ++k)
            writeText(lines[k], r.Left(), r.Top() + k * r.Height() / 2, r.Height(), edit.Alignment(), pitch);
    };
    // Drawings tied to a template page and not to the layout. They run right after the copy is
    // made and before its fields, or the white boxes would cover values already written.
    const auto fixedDrawings = [&](int n) {
        if (n == 1) {
            pdf.Image(TDazUtil::EtcPath() + QStringLiteral("Velmora/Newlogo.jpg"), 1, 25, 0.75);
            pdf.Box(50, 77, 136, 5.4, true);
            pdf.Box(50, 97.3, 110, 5.4, true);
            pdf.Box(50, 130, 110, 5.4, true);
            pdf.Box(50, 156.8, 110, 5.4, true);
            pdf.Text(70, 51, field("STFRCOGNOME") + u' ' + field("STFRNOME"), 0, left, 7);
            pdf.Text(70, 56, field("STFRINDIR"), 0, left, 7);
            pdf.Text(70, 65, field("STFRCAP") + u' ' + field("STFRCOMUNE") + u' ' + field("STFRPROV"), 0, left, 7);
        } else if (n == 2) {
            pdf.Text(90, 44, QStringLiteral("RPD/CIA"), 0, left, 9);
        } else if (n == 4) {
            for (const int y : {144, 182, 221, 258})
                pdf.Text(39, y, QStringLiteral("/IBAN"), 0, left, 8);
        } else if (n == 5) {
            pdf.Box(71, 55.6, 130, 7.9, true);
            pdf.Box(71, 64.1, 130, 7.9, true);
        }
    };

    const TXMLPageTypeList& pages = *layout->Page();
    for (int p = 0; p < pages.Count(); ++p) {
        const TXMLPageType& page = *pages.Item(p);
        const int n = page.NPag();
        // Page 3 is copied by the redemption routine, once for every two rows, and is left out
        // when there are none. Pages 4 and 10 appear only when the declaration carries an "X" in
        // the matching fields.
        if (n == 3) {
            if (redemptions.Active() && !redemptions.IsEmpty())
                PrintRedemptionPages(pdf, page, declaration, redemptions);
            continue;
        }
        if (n == 4 && field("LTFRDECSERV") != u"X" && field("LTFRDECDOPOSERV") != u"X")
            continue;
        if (n == 10 && field("LTFRDELEGA") != u"X")
            continue;
        pdf.CopyPage(n);
        fixedDrawings(n);
        for (int s = 0; s < page.Count(); ++s) {
            const TXMLSectionType& section = *page.Section(s);
            const bool school = section.Name() == kSchoolSection;
            for (int e = 0; e < section.Count(); ++e) {
                const TXMLEditType& edit = *section.Edit(e);
                const TXMLPrintRectType& r = *edit.PrintRect();
                const double pitch = edit.Pitch();
                if (edit.Name().isEmpty())
                    continue;
                const TEmField& f = *FieldOf(edit, school, declaration);
                const QString value = f.AsString();
                // When the continuation field is filled, the same template page is copied again
                // and becomes the selected one. This field and those after it in the layout land
                // on the new copy, so their order in the layout matters. The heading is written
                // again because fixedDrawings runs only for the first copy. A blank value skips
                // just this field and opens no page.
                if (section.Name() == kYearsSection && f.FieldName().compare(kContinuationField, Qt::CaseInsensitive) == 0) {
                    if (Blank(value))
                        continue;
                    pdf.CopyPage(n);
                    pdf.Text(90, 44, QStringLiteral("RPD/CIA"), 0, left, 9);
                }
                const QString keyword = edit.Alignment();
                // Handled before the blank test, so a note that reads "0" is printed. An empty
                // note yields one empty line, which draws nothing.
                if (keyword == u"taNote") {
                    writeNote(value, edit, pitch);
                    continue;
                }
                if (Blank(value))
                    continue;
                QString text;
                try {
                    text = TVorPdfFormat::Text(keyword, f, false);
                } catch (const EEmError& error) {
                    throw EEmError(QStringLiteral("%1 (tracciato di stampa %2)").arg(error.Message(), edit.Where()));
                }
                const QString label = TVorPdfFormat::CaptionLabel(keyword);
                // The caption stands 6 mm to the left of its value and shares its size, alignment
                // and pitch.
                if (!label.isEmpty())
                    writeText(label, r.Left() - 6, r.Top(), r.Height(), keyword, pitch);
                writeText(text, r.Left(), r.Top(), r.Height(), keyword, pitch);
            }
        }
    }

    // The document is completed in memory first, so a failure in the PDF library occurs before the
    // target file is touched.
    const QByteArray bytes = pdf.Finish();
    // Written beside and renamed over: a failed save leaves the previous file (or none), never half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EEmError(QStringLiteral("Errore PDF: Salvataggio file (%1: %2)").arg(path, file.errorString()));
    m_lastFile = path;
    // The name is recorded only after a successful save, so a failed print does not force a suffix
    // on a later one.
    if (m_batch)
        m_batchNames.insert(fileName.toUpper());
    if (open)
        EmOpenDocument(path);
}
