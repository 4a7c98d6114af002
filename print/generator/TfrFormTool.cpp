// Build tool for the TFR form templates of Velmora: draws the A4 pages of the TFR1 and TFR2 forms
// (boxes, labels and titles), the logo, and writes the two print layouts. Boxes and layout
// rectangles come from one table, so the place a value is written is always inside its box.
//
//   velmora-formtool --templates <folder>   Tfr1.pdf, Tfr2.pdf and Newlogo.jpg
//   velmora-formtool --layouts <folder>     StpTfr1.xml and StpTfr2.xml (committed under data/)
#include <podofo/podofo.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <cstdio>
#include <vector>

using namespace PoDoFo;

namespace {

constexpr double kPageWidthMm = 210.0;
// Frames and texts measure y downwards from the top edge, while PDF counts upwards from the
// bottom. Rect and Write subtract from this height to turn one into the other.
constexpr double kPageHeightMm = 297.0;
// PDF units are points, 72 to the inch of 25.4 mm, so 1 mm is about 2.835 pt and the 297 mm page
// is about 842 pt high.
constexpr double kPtPerMm = 72.0 / 25.4;
// Absolute paths, read when a TemplateWriter is constructed. The --layouts mode builds no writer,
// so it runs on a machine without these fonts.
const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBoldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// One printed value: where the layout writes it and the box the template draws for it.
struct Field {
    // A run of neighbouring fields with the same section becomes one Section element in the
    // layout, so the order in which fields are added decides the grouping.
    QString section;
    QString name;
    // Written as the Alignment attribute. For the box it matters only whether it is one of the
    // right-aligned keywords, taCenter or something else, which counts as left-aligned.
    QString keyword;
    QString space;  // "NO", "YES" or a pitch in millimetres
    // Baseline of the value, in whole millimetres from the top of the page; the layout stores
    // integers, so a fraction cannot be expressed here.
    int top = 0;
    // The anchor of the value: its left edge, its right edge or its centre, depending on the
    // keyword.
    int left = 0;
    // Font size in points, although top and left are millimetres. BoxOf converts it with
    // TextHeightMm: 7 points are about 2.47 mm.
    int height = 7;
    // The layout check demands a value above 0 for a note; the other fields keep 0.
    int maxLength = 0;
    QString label;  // caption over the box; empty in tables (their header names the column)
    // Used for the template's box and not written to the layout. A negative count keeps the field
    // in the layout but makes Draw skip its box; BoxOf takes the absolute value.
    int chars = 10;  // characters the box holds (cells of a comb field)
    int lines = 1;   // lines of a note
};

struct Text {
    // Template text only: nothing of it reaches the layout. The size below is in points.
    double x, y;  // millimetres from the top-left, baseline
    double size;
    QString text;
    bool bold = false;
};

struct Frame {
    double left, top, width, height;
};

struct Page {
    // Must be set before Begin, which prints it in the page heading.
    int number = 0;
    bool inLayout = true;  // pages 6 to 9 exist in the template only
    // These feed both outputs, the boxes of the PDF and the Edit elements of the XML. Texts and
    // frames go to the PDF alone.
    std::vector<Field> fields;
    std::vector<Text> texts;
    std::vector<Frame> frames;
};

bool RightAligned(const QString& keyword) {
    // For these keywords Field::left is the right-hand end of the value, so BoxOf lets the box
    // grow to the left from there.
    return keyword == u"taReal" || keyword == u"taInt" || keyword == u"taReal2" || keyword == u"taEuro";
}

double Pitch(const QString& space) {
    // The same 6.2 that the layout's Space attribute gives for "YES"; the two must stay equal or
    // the written characters would drift out of the drawn cells.
    if (space == u"YES")
        return 6.2;
    if (space == u"NO")
        return 0.0;
    return space.toDouble();
}

// --- The table ----------------------------------------------------------------------------

class FormBuilder {
public:
    // The form number changes only the heading that Begin writes. The fields are the same for 1
    // and 2, so both layouts come out with the same content.
    explicit FormBuilder(int form) : m_form(form) {}

    // The position in the vector becomes the page's position in the PDF, because Draw appends one
    // PDF page per entry. Pages 1 to 5, the four blanks and page 10 therefore have to stay in this
    // order for the printed number to match the real one.
    std::vector<Page> Build() {
        std::vector<Page> pages;
        pages.push_back(PersonalData());
        pages.push_back(SectionB());
        pages.push_back(Redemptions());
        pages.push_back(Heirs());
        pages.push_back(Payment());
        // The blanks hold places 6 to 9 so that the delegation is the tenth page of the PDF. They
        // carry the usual heading but no fields, and inLayout keeps them out of the XML.
        for (int n = 6; n <= 9; ++n) {
            Page blank;
            blank.number = n;
            blank.inLayout = false;
            Begin(blank, QStringLiteral("Pagina non utilizzata"));
            pages.push_back(blank);
        }
        pages.push_back(Delegation());
        return pages;
    }

private:
    int m_form;
    // Points at the local Page of the method now running. Begin sets it, and the helpers below
    // write through it, so each page method must call Begin before any of them and must not use
    // them after returning.
    Page* m_page = nullptr;
    // Given to each field that Add creates. Begin does not reset it, so a page that forgot to call
    // Section would file its first fields under the last section of the page before.
    QString m_section;

    // Aims the helpers at this page and writes the heading common to all pages. Coordinates are
    // millimetres, the third value is the size in points, and a missing last value means not bold.
    void Begin(Page& page, const QString& subtitle) {
        m_page = &page;
        page.texts.push_back({12, 12, 11, QStringLiteral("MODELLO TFR/%1").arg(m_form), true});
        page.texts.push_back({12, 18, 8, subtitle, true});
        page.texts.push_back({185, 18, 7, QStringLiteral("Pagina %1").arg(page.number)});
        page.texts.push_back({80, 12, 8,
                              m_form == 1 ? QStringLiteral("Comunicazione dei dati per il trattamento di fine rapporto")
                                          : QStringLiteral("Comunicazione dei dati per il TFR - personale a tempo "
                                                           "determinato")});
    }
    void Section(const QString& name) { m_section = name; }
    // Draws a bold heading with a rule above it. The rule is a frame 0.01 mm high, so its outline
    // looks like a single line; it runs from 8 to 202 mm, 4 mm above the baseline.
    void Title(double top, const QString& text) {
        m_page->texts.push_back({10, top, 8, text, true});
        m_page->frames.push_back({8, top - 4, 194, 0.01});
    }
    // An empty text is allowed: it is stored, and Write skips it when the page is drawn.
    void Caption(double x, double y, const QString& text, double size = 5.5) {
        m_page->texts.push_back({x, y, size, text});
    }
    // Returns a reference into the page's vector so that the caller can adjust height, lines or
    // maxLength. It is good only until the next field is added, since push_back may move the
    // elements.
    Field& Add(const QString& name, const QString& keyword, int top, int left, const QString& label, int chars,
               int height = 7, const QString& space = QStringLiteral("NO")) {
        Field f;
        f.section = m_section;
        f.name = name;
        f.keyword = keyword;
        f.space = space;
        f.top = top;
        f.left = left;
        f.height = height;
        f.label = label;
        f.chars = chars;
        m_page->fields.push_back(f);
        return m_page->fields.back();
    }
    // Inside this class the name Text means this method and hides the struct, which is why drawn
    // texts are pushed as braced lists without naming their type.
    Field& Text(const QString& name, int top, int left, const QString& label, int chars) {
        return Add(name, QStringLiteral("taLeftJustify"), top, left, label, chars);
    }
    // Eight cells of 3.5 mm make a comb 28 mm wide. A date at 12 mm therefore ends at 40 mm, which
    // leaves room for the next one at 50 mm.
    Field& Date(const QString& name, int top, int left, const QString& label) {
        return Add(name, QStringLiteral("taData"), top, left, label, 8, 7, QStringLiteral("3.5"));
    }
    // One character centred on the anchor. At 7 points its computed width is about 3.5 mm, so the
    // minimum of 4 mm applies and a mark at 16 mm gets a box from 14 to 18 mm.
    Field& Mark(const QString& name, int top, int left, const QString& label) {
        return Add(name, QStringLiteral("taCenter"), top, left, label, 1);
    }

    Page PersonalData() {
        Page page;
        page.number = 1;
        Begin(page, QStringLiteral("Quadro anagrafico e sezione A - dati del rapporto"));
        Caption(12, 26, QStringLiteral("Logo"), 5);
        Caption(70, 46, QStringLiteral("Destinatario (dipendente)"));
        page.frames.push_back({68, 47, 132, 21});
        // Areas the program covers when it prints: they carry text of the office's own use.
        for (const auto& [y, width] : {std::pair{77.0, 136.0}, {97.3, 110.0}, {130.0, 110.0}, {156.8, 110.0}})
            Caption(52, y + 4, QStringLiteral("Spazio riservato all'ufficio: non compilare (larghezza %1 mm)").arg(width),
                    6);

        Title(88, QStringLiteral("Amministrazione che rilascia il modello"));
        Section(QStringLiteral("Sost"));
        Text(QStringLiteral("SDWGDESC"), 94, 12, QStringLiteral("Denominazione"), 60);
        Text(QStringLiteral("SDWGCODMECC"), 94, 140, QStringLiteral("Codice meccanografico"), 10);
        Text(QStringLiteral("STFRCODFIS"), 94, 170, QStringLiteral("Codice fiscale"), 16);

        Title(108, QStringLiteral("Dati anagrafici del dipendente"));
        Section(QStringLiteral("Anagrafica"));
        // Sixteen cells of 4.5 mm take 72 mm, from 12 to 84 mm, and end before the box of the
        // surname, which starts at 89 mm.
        Add(QStringLiteral("STFRCODFIS"), QStringLiteral("taLeftJustify"), 114, 12, QStringLiteral("Codice fiscale"), 16,
            8, QStringLiteral("4.5"));
        Text(QStringLiteral("STFRCOGNOME"), 114, 90, QStringLiteral("Cognome"), 30);
        Text(QStringLiteral("STFRNOME"), 114, 150, QStringLiteral("Nome"), 25);
        Date(QStringLiteral("DTFRDTNAS"), 122, 12, QStringLiteral("Data di nascita"));
        Text(QStringLiteral("STFRCOMNAS"), 122, 50, QStringLiteral("Comune (o Stato estero) di nascita"), 45);
        Text(QStringLiteral("STFRPROVNAS"), 122, 140, QStringLiteral("Prov."), 2);
        Text(QStringLiteral("STFRCODQUAL"), 128, 155, QStringLiteral("Codice qualifica"), 10);
        Text(QStringLiteral("STFRINDIR"), 142, 12, QStringLiteral("Indirizzo di residenza"), 50);
        Text(QStringLiteral("STFRCAP"), 142, 100, QStringLiteral("CAP"), 5);
        Text(QStringLiteral("STFRCOMUNE"), 142, 115, QStringLiteral("Comune"), 40);
        Text(QStringLiteral("STFRPROV"), 142, 185, QStringLiteral("Prov."), 2);
        Text(QStringLiteral("STFRCOP"), 150, 12, QStringLiteral("Codice catastale"), 4);
        Add(QStringLiteral("STFRSTEL"), QStringLiteral("taTel"), 150, 35, QStringLiteral("Telefono"), 15);
        Add(QStringLiteral("STFRFAX"), QStringLiteral("taTel"), 150, 70, QStringLiteral("Fax"), 15);
        Text(QStringLiteral("STFRMAIL"), 150, 105, QStringLiteral("Posta elettronica"), 50);
        Text(QStringLiteral("STFRQUALLIV"), 168, 12, QStringLiteral("Qualifica"), 60);
        // Right-aligned, so 196 is where the number ends. Four characters at 7 points need about
        // 8.1 mm, and the box runs from about 188.9 to 197 mm.
        Add(QStringLiteral("ITFRORESERVIZIO"), QStringLiteral("taInt"), 168, 196, QStringLiteral("Ore settimanali"), 4);

        Title(178, QStringLiteral("Sezione A - Cessazione e periodo utile"));
        Section(QStringLiteral("SezA"));
        // The captions contain accented letters and are decoded as UTF-8; the field names are
        // plain ASCII, for which Latin-1 gives the same result.
        const std::pair<const char*, const char*> reasons[] = {
            {"LTFRTERMCONTR", "Termine contratto"}, {"LTFRDIMISS", "Dimissioni"},   {"LTFRINVALID", "Inabilità"},
            {"LTFRMOBILITA", "Mobilità"},           {"LTFRLICENZ", "Licenziamento"}, {"LTFRDECESSO", "Decesso"}};
        // Marks 31 mm apart, centred at 16, 47, 78, 109, 140 and 171 mm. The bound must follow the
        // number of entries in the table above.
        for (int i = 0; i < 6; ++i)
            Mark(QString::fromLatin1(reasons[i].first), 185, 16 + 31 * i, QString::fromUtf8(reasons[i].second));
        Date(QStringLiteral("DTFRDTINIZIO"), 193, 12, QStringLiteral("Inizio rapporto"));
        Date(QStringLiteral("DTFRDTPROVVINI"), 193, 50, QStringLiteral("Data atto di nomina"));
        Text(QStringLiteral("STFRNUMINI"), 193, 90, QStringLiteral("Numero atto di nomina"), 30);
        Date(QStringLiteral("DTFRDTFINE"), 201, 12, QStringLiteral("Cessazione"));
        Date(QStringLiteral("DTFRDTPROVVFINE"), 201, 50, QStringLiteral("Data atto di cessazione"));
        Text(QStringLiteral("STFRNUMFINE"), 201, 90, QStringLiteral("Numero atto di cessazione"), 30);
        Date(QStringLiteral("DTFRISCRTFR"), 209, 12, QStringLiteral("Iscrizione al TFR"));
        const std::pair<const char*, const char*> kinds[] = {{"LTFRDETERM", "Tempo determinato"},
                                                             {"LTFRINDETERM", "Tempo indeterminato"},
                                                             {"LTFRINTERO", "Tempo pieno"},
                                                             {"LTFRPARTTIME", "Tempo parziale"}};
        // Four marks 32 mm apart, centred at 65, 97, 129 and 161 mm, to the right of the date comb
        // that ends at 40 mm on the same line.
        for (int i = 0; i < 4; ++i)
            Mark(QString::fromLatin1(kinds[i].first), 209, 65 + 32 * i, QString::fromUtf8(kinds[i].second));
        Date(QStringLiteral("DTFRUTILEDAL"), 217, 12, QStringLiteral("Periodo utile dal"));
        Date(QStringLiteral("DTFRUTILEAL"), 217, 50, QStringLiteral("al"));
        Add(QStringLiteral("ITFRTOTMESI"), QStringLiteral("taInt"), 217, 110, QStringLiteral("Mesi"), 4);
        Add(QStringLiteral("ITFROTOTANNI"), QStringLiteral("taInt"), 217, 135, QStringLiteral("Anni"), 4);
        Caption(12, 224, QStringLiteral("Assenze non utili ai fini del TFR"), 6);
        // Nine rows with baselines from 230 to 286 mm, 7 mm apart. Only the first row carries
        // captions; the others pass an empty label, for which Draw writes nothing.
        for (int k = 1; k <= 9; ++k) {
            const int top = 223 + 7 * k;
            Date(QStringLiteral("DTFRASSDAL%1").arg(k), top, 20, k == 1 ? QStringLiteral("dal") : QString());
            Date(QStringLiteral("DTFRASSAL%1").arg(k), top, 60, k == 1 ? QStringLiteral("al") : QString());
            Text(QStringLiteral("STFRCODASS_A_%1").arg(k), top, 100, k == 1 ? QStringLiteral("Codice") : QString(), 2);
            Caption(12, top, QString::number(k), 7);
        }
        return page;
    }

    // One table row of section B: amounts and counts of one month or one year.
    void Row(int top, const QString& amountSuffix, const QString& countSuffix, const QStringList& amounts,
             const QStringList& counts, const QString& code) {
        // Right-hand ends of the columns, because taEuro and taInt are right-aligned. Ten
        // characters at 6 points give a box of about 15.1 mm, so the first amount runs from about
        // 20.9 to 36 mm and the next begins at about 43.9 mm.
        static const int amountLeft[] = {35, 58, 81, 104, 127};
        // Four characters at 6 points need about 7.2 mm, which fits the 12 mm step between
        // columns. This table and the one above bound the lists a caller may pass: five amounts
        // and four counts.
        static const int countLeft[] = {145, 157, 169, 181};
        for (int i = 0; i < amounts.size(); ++i)
            Add(amounts[i] + amountSuffix, QStringLiteral("taEuro"), top, amountLeft[i], QString(), 10, 6);
        // An empty count suffix marks a row of amounts only, as in the thirteenth row of the
        // monthly tables. It gets neither counts nor an absence code.
        if (countSuffix.isEmpty())
            return;
        for (int i = 0; i < counts.size(); ++i)
            Add(counts[i] + countSuffix, QStringLiteral("taInt"), top, countLeft[i], QString(), 4, 6);
        // The code shares the suffix of the counts. Text creates it at 7 points, so the size is
        // lowered here to the 6 points of the rest of the row.
        Text(code + countSuffix, top, 184, QString(), 2).height = 6;
    }
    void TableHeader(int top, const QString& first, bool writtenAllowance) {
        // With writtenAllowance the fifth heading stays empty, which Write skips, leaving the
        // place free for the text the program prints there.
        const QStringList heads = {first, QStringLiteral("Stipendio"), QStringLiteral("I.I.S."),
                                   QStringLiteral("Tredicesima"), writtenAllowance ? QString() : QStringLiteral("RPD/CIA"),
                                   QStringLiteral("Totale"), QStringLiteral("Ore"), QStringLiteral("Ore s.u."),
                                   QStringLiteral("Gg serv."), QStringLiteral("Gg ass."), QStringLiteral("Cod.")};
        // One position per heading, so the two lists must keep the same length. Amount headings
        // start 14 mm left of the matching value in amountLeft, which is about the left edge of
        // the box: 35 gives 21.
        const double x[] = {10, 21, 44, 67, 90, 113, 139, 151, 163, 175, 184};
        for (int i = 0; i < heads.size(); ++i)
            Caption(x[i], top, heads[i], 6);
    }

    Page SectionB() {
        Page page;
        page.number = 2;
        Begin(page, QStringLiteral("Sezione B - retribuzioni utili"));
        // Name stems in the order of Row's columns. The suffix completes them: FTFRSTIPENDIO_
        // becomes FTFRSTIPENDIO_3 for the third month of B-1 and FTFRSTIPENDIO_B3 for that of B-3.
        const QStringList monthAmounts = {QStringLiteral("FTFRSTIPENDIO_"), QStringLiteral("FTFRIIS_"),
                                          QStringLiteral("FTFR13MA_"), QStringLiteral("FTFRALINDENN_"),
                                          QStringLiteral("FTFRTOTALE_")};
        const QStringList monthCounts = {QStringLiteral("ITFRORE_"), QStringLiteral("ITFRORESU_"),
                                         QStringLiteral("ITFRGGSERV_"), QStringLiteral("ITFRGGASS_")};
        // The yearly tables have stems of their own, so that year 3 (FTFRSTIPA_3) does not collide
        // with month 3 (FTFRSTIPENDIO_3).
        const QStringList yearAmounts = {QStringLiteral("FTFRSTIPA_"), QStringLiteral("FTFRIISA_"),
                                         QStringLiteral("FTFR13MAA_"), QStringLiteral("FTFRALINDENNA_"),
                                         QStringLiteral("FTFRTOTA_")};
        const QStringList yearCounts = {QStringLiteral("ITFROREA_"), QStringLiteral("ITFRORESUA_"),
                                        QStringLiteral("ITFRGGSERVA_"), QStringLiteral("ITFRGGASSA_")};
        // Thirteen captions, one per row of the monthly tables; the loops index them with m - 1,
        // so twelve entries would not be enough.
        const QStringList months = {QStringLiteral("Gen"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                    QStringLiteral("Apr"), QStringLiteral("Mag"), QStringLiteral("Giu"),
                                    QStringLiteral("Lug"), QStringLiteral("Ago"), QStringLiteral("Set"),
                                    QStringLiteral("Ott"), QStringLiteral("Nov"), QStringLiteral("Dic"),
                                    QStringLiteral("Agg.")};

        // B-1: the first year, month by month; the header's allowance column is written by the
        // program ("RPD/CIA" at 90 mm, 44 mm).
        Title(28, QStringLiteral("B-1 Primo anno: retribuzioni mensili"));
        Section(QStringLiteral("SezB1"));
        Text(QStringLiteral("STFRANNO"), 35, 40, QStringLiteral("Anno"), 4);
        TableHeader(44, QStringLiteral("Mese"), true);
        // Rows at 49 to 109 mm, 5 mm apart. The thirteenth passes an empty count suffix, so Row
        // stops after its amounts.
        for (int m = 1; m <= 13; ++m) {
            const int top = 44 + 5 * m;
            Caption(10, top, months[m - 1], 6);
            Row(top, QString::number(m), m <= 12 ? QString::number(m) : QString(), monthAmounts, monthCounts,
                QStringLiteral("STFRCODASS_"));
        }

        // B-2: the middle years; years 18 to 25 go on a copy of this page, in the rows of 1 to 8.
        Title(119, QStringLiteral("B-2 Anni intermedi: retribuzioni annue"));
        TableHeader(125, QStringLiteral("Anno"), false);
        // The year names the fields and the row places them, so two years can share a place: year
        // 18 in row 1 is written at 130 mm, exactly where year 1 is.
        const auto yearRow = [&](int year, int row) {
            const int top = 125 + 5 * row;
            // The year has to be added before the amounts. For year 18 this makes STFRANNO_18 the
            // first field of its section, and whatever came before it would be written on the
            // original page instead of the copy.
            Add(QStringLiteral("STFRANNO_%1").arg(year), QStringLiteral("taLeftJustify"), top, 11, QString(), 4, 6);
            Row(top, QString::number(year), QString::number(year), yearAmounts, yearCounts,
                QStringLiteral("STFRCODASSA_"));
        };
        Section(QStringLiteral("SezB2"));
        // Seventeen rows from 130 to 210 mm, which end before the title of B-3 at 220 mm.
        for (int year = 1; year <= 17; ++year)
            yearRow(year, year);

        // B-3: the last year, month by month.
        Title(220, QStringLiteral("B-3 Ultimo anno: retribuzioni mensili"));
        Section(QStringLiteral("SezB3"));
        Text(QStringLiteral("STFRANNO_B"), 226, 40, QStringLiteral("Anno"), 4);
        TableHeader(232, QStringLiteral("Mese"), false);
        // These rows are only 4 mm apart, from 236 to 284 mm. A box at 6 points is about 3.5 mm
        // high, so neighbours still do not touch.
        for (int m = 1; m <= 13; ++m) {
            const int top = 232 + 4 * m;
            Caption(10, top, months[m - 1], 6);
            Row(top, QStringLiteral("B%1").arg(m), m <= 12 ? QStringLiteral("B%1").arg(m) : QString(), monthAmounts,
                monthCounts, QStringLiteral("STFRCODASS_"));
        }

        // Last: once STFRANNO_18 is met, the rest is written on the copy of the page.
        Section(QStringLiteral("SezB2Pag2"));
        // An index rather than a reference, because the fields added next may move the vector's
        // storage. From here to the end the counts are turned negative: the fields reach the
        // layout, but Draw leaves their boxes out.
        const size_t firstCopyField = page.fields.size();
        for (int year = 18; year <= 25; ++year)
            yearRow(year, year - 17);
        // The copy's boxes are those of years 1 to 8: the template draws them once.
        for (size_t i = firstCopyField; i < page.fields.size(); ++i)
            page.fields[i].chars = -page.fields[i].chars;
        return page;
    }

    // Adds one redemption at the given vertical offset. Both calls use the same field names, and
    // only the section set by the caller tells them apart, so Section must be called before each
    // block.
    void RedemptionBlock(int offset, bool upper) {
        const int o = offset;
        Caption(10, 52 + o, upper ? QStringLiteral("Riscatto (primo del foglio)") : QStringLiteral("Riscatto (secondo del foglio)"), 7);
        if (upper)
            Add(QStringLiteral("STFRCODFIS"), QStringLiteral("taLeftJustify"), 36, 60, QStringLiteral("Codice fiscale del dipendente"),
                16, 8, QStringLiteral("4.5"));
        // From here on the offset is part of each baseline: 59 in the upper block becomes 164 in
        // the lower one. The tax code above has none, since it is printed once per sheet.
        Date(QStringLiteral("DRISDAL"), 59 + o, 12, QStringLiteral("Periodo riscattato dal"));
        Date(QStringLiteral("DRISAL"), 59 + o, 50, QStringLiteral("al"));
        Add(QStringLiteral("IRISPOSNUM"), QStringLiteral("taLeftJustify"), 59 + o, 110, QStringLiteral("Posizione n."), 10);
        Add(QStringLiteral("IRISDELNUM"), QStringLiteral("taLeftJustify"), 66 + o, 40, QStringLiteral("Provvedimento n."), 10);
        Date(QStringLiteral("DRISDELDATA"), 66 + o, 50, QStringLiteral("del"));
        Add(QStringLiteral("IRISRATENUM"), QStringLiteral("taInt"), 66 + o, 110, QStringLiteral("Numero rate"), 4);
        // taCheck is not a centred keyword, so the box starts 1 mm left of the anchor: from 13 to
        // 17 mm here, unlike the boxes made by Mark.
        Add(QStringLiteral("LRIS1RATATRA"), QStringLiteral("taCheck"), 73 + o, 14, QStringLiteral("Prima rata trattenuta"), 1);
        Text(QStringLiteral("SRIS1RATAMESE"), 73 + o, 50, QStringLiteral("mese"), 10);
        Add(QStringLiteral("IRIS1RATAANNO"), QStringLiteral("taInt"), 73 + o, 100, QStringLiteral("anno"), 4);
        Add(QStringLiteral("LRISULTRATATRA"), QStringLiteral("taCheck"), 80 + o, 14, QStringLiteral("Ultima rata trattenuta"), 1);
        Text(QStringLiteral("SRISULTRATAMESE"), 80 + o, 50, QStringLiteral("mese"), 10);
        Add(QStringLiteral("IRISULTRATAANNO"), QStringLiteral("taInt"), 80 + o, 100, QStringLiteral("anno"), 4);
        Add(QStringLiteral("IRISTOTNRRATE"), QStringLiteral("taInt"), 87 + o, 40, QStringLiteral("Rate trattenute"), 4);
        Add(QStringLiteral("FRISCOMPL"), QStringLiteral("taReal2"), 87 + o, 100, QStringLiteral("Importo complessivo"), 12);
        Add(QStringLiteral("LRISNOPAGESO"), QStringLiteral("taCheck"), 94 + o, 14, QStringLiteral("Non pagato: esonero"), 1);
        Add(QStringLiteral("LRISNOPAGCESSSRV"), QStringLiteral("taCheck"), 94 + o, 60, QStringLiteral("Non pagato: cessazione"), 1);
        Add(QStringLiteral("LRISRATEINTERR"), QStringLiteral("taCheck"), 101 + o, 14, QStringLiteral("Pagamento interrotto"), 1);
        Text(QStringLiteral("SRISINTERRDESC"), 101 + o, 50, QStringLiteral("Motivo"), 60).lines = 2;
        Text(QStringLiteral("SRISRIPRMESE"), 115 + o, 30, QStringLiteral("Ripreso nel mese"), 10);
        Add(QStringLiteral("IRISRIPRANNO"), QStringLiteral("taInt"), 115 + o, 70, QStringLiteral("anno"), 4);
        Text(QStringLiteral("SRISPROSMESE"), 115 + o, 90, QStringLiteral("Proseguito fino al mese"), 10);
        Add(QStringLiteral("IRISPROSANNO"), QStringLiteral("taInt"), 115 + o, 130, QStringLiteral("anno"), 4);
        Add(QStringLiteral("IRIS2PRATENUM"), QStringLiteral("taInt"), 122 + o, 40, QStringLiteral("Rate del secondo periodo"), 4);
        Add(QStringLiteral("FRIS2PCOMPL"), QStringLiteral("taReal2"), 122 + o, 100, QStringLiteral("Importo"), 12);
        Add(QStringLiteral("LRISNOTRATT"), QStringLiteral("taCheck"), 129 + o, 14, QStringLiteral("Nessuna trattenuta"), 1);
        Text(QStringLiteral("SRISNOTRATTDESC"), 129 + o, 50, QStringLiteral("Motivo"), 60).lines = 2;
        Add(QStringLiteral("LRISPAGUNSOL"), QStringLiteral("taCheck"), 146 + o, 14, QStringLiteral("Pagato in unica soluzione"), 1);
        Date(QStringLiteral("DRISPAGUNSOLDATA"), 146 + o, 50, QStringLiteral("in data"));
        Caption(100, 153 + o, QStringLiteral("Versato su c.c.p."), 6);
        // A small box with no field behind it: it is drawn on the template but has no entry in the
        // layout.
        m_page->frames.push_back({113.5, 149.5 + o, 3, 5});
        Add(QStringLiteral("FRISCCPEURO"), QStringLiteral("taReal2"), 153 + o, 150, QStringLiteral("Importo versato"), 12);
    }

    Page Redemptions() {
        Page page;
        page.number = 3;
        Begin(page, QStringLiteral("Sezione C - riscatti e ricongiunzioni"));
        // The section is set before its block because Add copies the current name into each field.
        // With an offset of 105 mm the lower block starts at 157 mm, just below the last baseline
        // of the upper one at 153 mm.
        Section(QStringLiteral("RiscattoSuperiore"));
        RedemptionBlock(0, true);
        Section(QStringLiteral("RiscattoInferiore"));
        RedemptionBlock(105, false);
        return page;
    }

    Page Heirs() {
        Page page;
        page.number = 4;
        Begin(page, QStringLiteral("Sezione E - decesso del dipendente e aventi diritto"));
        Section(QStringLiteral("SezE"));
        Mark(QStringLiteral("LTFRDECSERV"), 40, 16, QStringLiteral("Decesso in servizio"));
        Mark(QStringLiteral("LTFRDECDOPOSERV"), 40, 60, QStringLiteral("Decesso dopo la cessazione"));
        Date(QStringLiteral("DTFRDECESSO"), 40, 110, QStringLiteral("Data del decesso"));
        // Baselines of the four IBAN lines, unevenly spaced. The other lines of a block are placed
        // from them, so moving one number moves a whole block: 144 puts the title at 116, the
        // names at 126 and the birth data at 135 mm.
        const int ibanLines[] = {144, 182, 221, 258};
        for (int n = 1; n <= 4; ++n) {
            const int y = ibanLines[n - 1];
            Title(y - 28, QStringLiteral("Avente diritto n. %1").arg(n));
            Add(QStringLiteral("STFRBENCODFIS_%1").arg(n), QStringLiteral("taLeftJustify"), y - 18, 12,
                QStringLiteral("Codice fiscale"), 16, 8, QStringLiteral("4.5"));
            Text(QStringLiteral("STFRBENCOGNOME_%1").arg(n), y - 18, 90, QStringLiteral("Cognome"), 30);
            Text(QStringLiteral("STFRBENNOME_%1").arg(n), y - 18, 150, QStringLiteral("Nome"), 25);
            Date(QStringLiteral("DTFRBENDTNAS_%1").arg(n), y - 9, 12, QStringLiteral("Data di nascita"));
            Text(QStringLiteral("STFRBENCOMNAS_%1").arg(n), y - 9, 50, QStringLiteral("Comune di nascita"), 40);
            Text(QStringLiteral("STFRBENPROVNAS_%1").arg(n), y - 9, 130, QStringLiteral("Prov."), 2);
            Text(QStringLiteral("STFRBENPPAREN_%1").arg(n), y - 9, 145, QStringLiteral("Parentela"), 25);
            // "Modalità" is completed by the program's "/IBAN" at 39 mm.
            Caption(25, y, QStringLiteral("Modalità"), 8);
            // No label here or on the next field: a caption above the box would add nothing, as
            // the text to the left on the same baseline already introduces them.
            Text(QStringLiteral("STFRBENMODVERS_%1").arg(n), y, 55, QString(), 1);
            // 34 characters is the greatest length of an IBAN. At 7 points they need a box of
            // about 54 mm, from 64 to 118 mm.
            Text(QStringLiteral("STFRBENIBAN_%1").arg(n), y, 65, QString(), 34);
        }
        return page;
    }

    Page Payment() {
        Page page;
        page.number = 5;
        Begin(page, QStringLiteral("Sezioni F, G, H e annotazioni"));
        Title(28, QStringLiteral("Sezione F - modalità di pagamento"));
        Section(QStringLiteral("SezF"));
        Mark(QStringLiteral("cdsCalc.STFRBANCA"), 36, 16, QStringLiteral("Banca"));
        Text(QStringLiteral("cdsCalc.STFRIBANBANCA"), 36, 30, QStringLiteral("IBAN bancario"), 34);
        Mark(QStringLiteral("cdsCalc.STFRPOSTA"), 44, 16, QStringLiteral("Posta"));
        Text(QStringLiteral("cdsCalc.STFRIBANPOSTA"), 44, 30, QStringLiteral("IBAN postale"), 34);
        Text(QStringLiteral("cdsCalc.STFRALTRA"), 52, 16, QStringLiteral("Altra modalità"), 60);
        Text(QStringLiteral("cdsCalc.STFRIBANCARTA"), 52, 140, QStringLiteral("Carta / IBAN"), 34).height = 6;
        for (const double y : {55.6, 64.1})
            Caption(73, y + 5, QStringLiteral("Spazio riservato all'ufficio: non compilare"), 6);
        Caption(12, 80, QStringLiteral("Recapito per le comunicazioni"), 6);
        Text(QStringLiteral("STFRINDIRIC"), 86, 12, QStringLiteral("Indirizzo"), 50);
        Text(QStringLiteral("STFRCAPIC"), 86, 100, QStringLiteral("CAP"), 5);
        Text(QStringLiteral("STFRCOMUNEIC"), 86, 115, QStringLiteral("Comune"), 40);
        Text(QStringLiteral("STFRPROVIC"), 86, 185, QStringLiteral("Prov."), 2);
        Add(QStringLiteral("STFRSTELIC"), QStringLiteral("taTel"), 94, 12, QStringLiteral("Telefono"), 15);
        Add(QStringLiteral("STFRFAXIC"), QStringLiteral("taTel"), 94, 50, QStringLiteral("Fax"), 15);
        Text(QStringLiteral("STFRMAILIC"), 94, 90, QStringLiteral("Posta elettronica"), 50);

        Title(106, QStringLiteral("Sezione G - trattenute e versamenti"));
        Section(QStringLiteral("SezG"));
        Mark(QStringLiteral("LTFRNOSOTTENTE"), 114, 16, QStringLiteral("Nessuna sottoscrizione"));
        Mark(QStringLiteral("LTFRSOTTENTE"), 114, 60, QStringLiteral("Sottoscrizione"));
        Mark(QStringLiteral("LTFRINPDAPAUT"), 114, 104, QStringLiteral("Autorizzazione all'istituto"));
        Add(QStringLiteral("FTFREUROVERS"), QStringLiteral("taReal"), 122, 80, QStringLiteral("Importo versato (euro)"), 14);

        Title(132, QStringLiteral("Sezione H - previdenza complementare"));
        Section(QStringLiteral("SezH"));
        Mark(QStringLiteral("LTFRNOFONDOPENS"), 140, 16, QStringLiteral("Non iscritto a fondi"));
        Mark(QStringLiteral("LTFRFONDOPENS"), 140, 60, QStringLiteral("Iscritto al fondo"));
        Text(QStringLiteral("STFRNOMEFONDOPENS"), 148, 12, QStringLiteral("Nome del fondo"), 60);
        Date(QStringLiteral("DTFRFONDO"), 156, 12, QStringLiteral("Data di adesione"));
        Date(QStringLiteral("DTFRFONDOSER"), 156, 60, QStringLiteral("Data di adesione in servizio"));

        Title(166, QStringLiteral("Annotazioni"));
        Section(QStringLiteral("Note"));
        // The reference is used at once, before the next field is added, since that may move the
        // vector and leave it pointing at the old storage.
        Field& note = Add(QStringLiteral("STFRNOTE"), QStringLiteral("taNote"), 174, 12, QString(), 95, 8);
        // Equal to the character count given above, so the length written to the layout and the
        // width of the drawn box agree.
        note.maxLength = 95;
        // Affects the box alone. At 8 points BoxOf allows 4 mm per further line, so the box
        // reaches down to about 227 mm, clear of the mark at 240 mm.
        note.lines = 14;
        Mark(QStringLiteral("LTFRDELEGA"), 240, 16, QStringLiteral("Delega alla riscossione (pagina 10)"));
        Date(QStringLiteral("DTFRPROTO"), 248, 12, QStringLiteral("Data protocollo"));
        Text(QStringLiteral("STFRPROTO"), 248, 50, QStringLiteral("Numero protocollo"), 20);
        Add(QStringLiteral("DTFRDTMODELLO"), QStringLiteral("taDataG"), 262, 12, QStringLiteral("Data"), 12);
        // Sections belong to a page, so this opens a second Sost element, separate from the one on
        // page 1.
        Section(QStringLiteral("Sost"));
        Text(QStringLiteral("SPACOISCRINPDAP"), 262, 60, QStringLiteral("Codice di iscrizione INPDAP dell'amministrazione"), 20);
        Add(QStringLiteral("SPACOFUNZTFR"), QStringLiteral("taCenter"), 272, 12, QStringLiteral("Il funzionario incaricato"), 40);
        Add(QStringLiteral("SDWGDIRIGENTE"), QStringLiteral("taCenter"), 272, 150, QStringLiteral("Il dirigente scolastico"), 40);
        return page;
    }

    Page Delegation() {
        Page page;
        page.number = 10;
        Begin(page, QStringLiteral("Delega alla riscossione"));
        Section(QStringLiteral("Delegante"));
        Caption(12, 36, QStringLiteral("Il sottoscritto"), 7);
        Text(QStringLiteral("STFRCOGNOME"), 44, 12, QStringLiteral("Cognome"), 30);
        Text(QStringLiteral("STFRNOME"), 44, 80, QStringLiteral("Nome"), 25);
        // The narrower pitch gives 16 cells of 4.2 mm, 67.2 mm in all, so the comb starting at 130
        // mm ends at 197.2 mm.
        Add(QStringLiteral("STFRCODFIS"), QStringLiteral("taLeftJustify"), 44, 130, QStringLiteral("Codice fiscale"), 16, 7,
            QStringLiteral("4.2"));
        Title(60, QStringLiteral("delega alla riscossione del trattamento di fine rapporto"));
        Section(QStringLiteral("Delegato"));
        Add(QStringLiteral("STFRDELCODFIS"), QStringLiteral("taLeftJustify"), 70, 12, QStringLiteral("Codice fiscale"), 16, 8,
            QStringLiteral("4.5"));
        Text(QStringLiteral("STFRDELCOGNOME"), 70, 90, QStringLiteral("Cognome"), 30);
        Text(QStringLiteral("STFRDELNOME"), 70, 150, QStringLiteral("Nome"), 25);
        Date(QStringLiteral("DTFRDELDTNAS"), 78, 12, QStringLiteral("Data di nascita"));
        Text(QStringLiteral("STFRDELCOMNAS"), 78, 50, QStringLiteral("Comune di nascita"), 45);
        Text(QStringLiteral("STFRDELPROVNAS"), 78, 140, QStringLiteral("Prov."), 2);
        Text(QStringLiteral("STFRDELINDIR"), 86, 12, QStringLiteral("Indirizzo"), 50);
        Text(QStringLiteral("STFRDELCAP"), 86, 100, QStringLiteral("CAP"), 5);
        Text(QStringLiteral("STFRDELCOMUNE"), 86, 115, QStringLiteral("Comune"), 40);
        Text(QStringLiteral("STFRDELPROV"), 86, 185, QStringLiteral("Prov."), 2);
        Text(QStringLiteral("STFRDELCOP"), 94, 12, QStringLiteral("Codice catastale"), 4);
        Add(QStringLiteral("STFRDELSTEL"), QStringLiteral("taTel"), 94, 40, QStringLiteral("Telefono"), 15);
        Text(QStringLiteral("STFRDELMAIL"), 94, 80, QStringLiteral("Posta elettronica"), 50);
        Caption(120, 130, QStringLiteral("Firma del delegante"), 7);
        page.frames.push_back({120, 132, 80, 12});
        return page;
    }
};

// --- Boxes ------------------------------------------------------------------------------------

double TextHeightMm(int points) { return points * 25.4 / 72.0; }

// The box of a field in millimetres from the top-left: it holds `chars` characters of the field's
// size (or its comb cells), written from the anchor with the field's alignment.
Frame BoxOf(const Field& f) {
    // The count is negative for fields whose box is not drawn; the size is computed from its
    // absolute value.
    const int chars = std::abs(f.chars);
    const double pitch = Pitch(f.space);
    // A comb is exactly its cells. Otherwise a character is allowed 0.62 of the text height, plus
    // 2 mm of margin and at least 4 mm in all: 5 characters at 7 points give 5 x 2.47 x 0.62 + 2,
    // about 9.7 mm.
    const double width = pitch > 0 ? chars * pitch : std::max(4.0, chars * TextHeightMm(f.height) * 0.62 + 2.0);
    // Left-aligned text starts 1 mm inside the box. The cases below replace this: a comb starts at
    // the anchor itself, right-aligned text ends 1 mm before the right edge, and a centred box has
    // the anchor in its middle.
    double left = f.left - 1.0;
    if (pitch > 0)
        left = f.left;
    else if (RightAligned(f.keyword))
        left = f.left + 1.0 - width;
    else if (f.keyword == u"taCenter")
        left = f.left - width / 2.0;
    // The step between lines is half the point size, taken as millimetres and rounded down by the
    // integer division: 4 mm at 8 points, 3 mm at 7. Fourteen lines at 8 points add 13 x 4 = 52
    // mm.
    const double lineGap = f.lines > 1 ? (f.lines - 1) * (f.height / 2) : 0;
    // The value stands on its baseline, so the box rises above f.top by 0.8 of the text height
    // plus 0.6 mm of clearance, about 2.6 mm at 7 points.
    const double top = f.top - TextHeightMm(f.height) * 0.8 - 0.6;
    // The bottom edge lies 1.2 mm under the last baseline. A single line at 7 points gives a box
    // about 3.8 mm high.
    double height = f.top + 1.2 + lineGap - top;
    // The descriptions of a redemption go on with a second line at 27 mm, 7 mm lower.
    if (f.name == u"SRISINTERRDESC" || f.name == u"SRISNOTRATTDESC")
        return {26.0, top, 176.0, f.top + 8.2 - top};
    return {left, top, width, height};
}

// --- PDF drawing ---------------------------------------------------------------------------

class TemplateWriter {
public:
    TemplateWriter() {
        // The subset embeds just the glyphs in use. The WinAnsi encoding includes the accented
        // Italian letters of the captions. An error raised here reaches the handler in main, as
        // the writer is built inside its try block.
        m_font = m_doc.CreateFontSubset("DejaVu Sans", false, false, false,
                                        PdfEncodingFactory::GlobalWinAnsiEncodingInstance(), kFontPath);
        m_bold = m_doc.CreateFontSubset("DejaVu Sans Bold", true, false, false,
                                        PdfEncodingFactory::GlobalWinAnsiEncodingInstance(), kBoldFontPath);
    }
    // Appends one page to the document: first the frames, then each field's box with its label,
    // then the free texts on top. Calls must follow the page order.
    void Draw(const Page& page) {
        PdfPage* pdfPage = m_doc.CreatePage(PdfPage::CreateStandardPageSize(ePdfPageSize_A4));
        PdfPainter painter;
        painter.SetPage(pdfPage);
        painter.SetStrokeWidth(0.5);
        painter.SetStrokingColor(0.35, 0.35, 0.35);
        for (const Frame& frame : page.frames)
            Rect(painter, frame);
        for (const Field& f : page.fields) {
            // These fields belong to years 18 to 25, whose places coincide with boxes already
            // drawn for years 1 to 8.
            if (f.chars < 0)
                continue;
            const Frame box = BoxOf(f);
            const double pitch = Pitch(f.space);
            if (pitch > 0) {
                // One rectangle per cell: a date gets eight of 3.5 mm side by side, together as
                // wide as the box that BoxOf computed.
                for (int k = 0; k < f.chars; ++k)
                    Rect(painter, {box.left + k * pitch, box.top, pitch, box.height});
            } else {
                Rect(painter, box);
            }
            // The label sits 0.7 mm above the box and starts at its left edge, which for
            // right-aligned and centred fields is not the anchor.
            if (!f.label.isEmpty())
                Write(painter, {box.left, box.top - 0.7, 5.5, f.label});
        }
        painter.SetColor(0, 0, 0);
        for (const Text& t : page.texts)
            Write(painter, t);
        // PdfPainter needs this before it is destroyed, to complete the page's content.
        painter.FinishPage();
    }
    void Save(const QString& path) {
        m_doc.GetInfo()->SetCreator(PdfString("Velmora"));
        m_doc.GetInfo()->SetTitle(PdfString(reinterpret_cast<const pdf_utf8*>(QFileInfoName(path).toUtf8().constData())));
        // The document is built in memory first, so WriteFile receives the finished bytes and an
        // error while generating leaves the file on disk untouched.
        PdfRefCountedBuffer buffer;
        PdfOutputDevice device(&buffer);
        m_doc.Write(&device);
        // The length is taken from the device, which knows how much was written. QByteArray makes
        // its own copy of the bytes.
        WriteFile(path, QByteArray(buffer.GetBuffer(), static_cast<qsizetype>(device.GetLength())));
    }
    // Static, so that layouts can be written without constructing a writer and loading its fonts.
    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QSaveFile file(path);
        // QSaveFile writes to a temporary file and replaces the target on commit. The chain stops
        // at the first failure, so a short write never reaches commit and an earlier file keeps
        // its content.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            std::fprintf(stderr, "velmora-formtool: impossibile scrivere %s\n", qPrintable(path));
            // Ends the whole run with status 1: files already written stay, and later ones are not
            // produced.
            std::exit(1);
        }
    }

private:
    PdfMemDocument m_doc;
    // Both fonts belong to m_doc, so they are not deleted here and must not be used after it is
    // gone.
    PdfFont* m_font = nullptr;
    PdfFont* m_bold = nullptr;

    static QString QFileInfoName(const QString& path) { return path.section(u'/', -1); }
    static void Rect(PdfPainter& painter, const Frame& f) {
        // PDF places a rectangle by its lower left corner. A frame with top 111 and height 4 has
        // its lower edge at 297 - 111 - 4 = 182 mm from the bottom, about 516 pt.
        painter.Rectangle(f.left * kPtPerMm, (kPageHeightMm - f.top - f.height) * kPtPerMm, f.width * kPtPerMm,
                          f.height * kPtPerMm);
        // Rectangle only adds to the current path; the outline appears with this call.
        painter.Stroke();
    }
    void Write(PdfPainter& painter, const Text& t) {
        if (t.text.isEmpty())
            return;
        PdfFont* font = t.bold ? m_bold : m_font;
        // The size is a property of the font object, which is shared by texts of different sizes,
        // so it has to be set for each text and before SetFont passes the font to the painter.
        font->SetFontSize(static_cast<float>(t.size));
        painter.SetFont(font);
        // DrawText starts at the baseline, so y needs only the flip and no correction for the text
        // height.
        painter.DrawText(t.x * kPtPerMm, (kPageHeightMm - t.y) * kPtPerMm,
                         PdfString(reinterpret_cast<const pdf_utf8*>(t.text.toUtf8().constData())));
    }
};

// --- Layout writing --------------------------------------------------------------------------

QByteArray LayoutXml(const std::vector<Page>& pages) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeComment(QStringLiteral(" Written by velmora-formtool from the table of the form templates: edit the "
                                    "table, not this file. "));
    xml.writeStartElement(QStringLiteral("Tfr"));
    for (const Page& page : pages) {
        // Without this the blank pages 6 to 9 would appear as Page elements with no sections.
        if (!page.inLayout)
            continue;
        xml.writeStartElement(QStringLiteral("Page"));
        xml.writeAttribute(QStringLiteral("NPag"), QString::number(page.number));
        // A null string means that no Section element is open yet on this page; it starts anew for
        // each page.
        QString open;
        for (const Field& f : page.fields) {
            // Compares with the previous field only. On page 5 this yields SezF, SezG, SezH, Note
            // and Sost in turn; a name that came back later on the same page would open a second
            // element of that name.
            if (f.section != open) {
                if (!open.isNull())
                    xml.writeEndElement();
                open = f.section;
                xml.writeStartElement(QStringLiteral("Section"));
                xml.writeAttribute(QStringLiteral("Name"), f.section);
            }
            xml.writeStartElement(QStringLiteral("Edit"));
            xml.writeAttribute(QStringLiteral("Name"), f.name);
            xml.writeAttribute(QStringLiteral("Alignment"), f.keyword);
            xml.writeAttribute(QStringLiteral("Space"), f.space);
            // The attributes written next belong to PrintRect, so those of Edit have to come
            // before this call. An empty element closes itself, and the writeEndElement that
            // follows closes Edit.
            xml.writeEmptyElement(QStringLiteral("PrintRect"));
            xml.writeAttribute(QStringLiteral("Top"), QString::number(f.top));
            xml.writeAttribute(QStringLiteral("Left"), QString::number(f.left));
            xml.writeAttribute(QStringLiteral("Height"), QString::number(f.height));
            xml.writeAttribute(QStringLiteral("MaxLength"), QString::number(f.maxLength));
            xml.writeEndElement();
        }
        // Closes the last section of the page. With no fields none was opened, and an extra end
        // call would close the Page element too early.
        if (!open.isNull())
            xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

// --- Logo --------------------------------------------------------------------------------------

// Our own mark: a book opening on a stylised V, with the program's name. 360 x 150 pixels at
// 150 dpi: about 61 x 25 mm, 46 x 19 mm at the program's scale of 0.75.
QImage Logo() {
    // No alpha channel, which suits the JPEG it is saved as.
    QImage image(360, 150, QImage::Format_RGB32);
    // Dots per metre: 150 / 0.0254 is about 5906.
    image.setDotsPerMeterX(5906);
    image.setDotsPerMeterY(5906);
    // A new QImage has undefined pixels, so it must be filled before drawing.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x1f, 0x4e, 0x8c);
    const QColor gold(0xd4, 0x9a, 0x1e);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawEllipse(QRectF(10, 15, 120, 120));
    // The V is a filled outline: down and up along the outer edge from 38 to 102, back along the
    // inner one from 88 to 52. It is symmetrical about x = 70, the centre of the circle, like the
    // gold bar above it.
    QPainterPath v;
    v.moveTo(38, 45);
    v.lineTo(70, 112);
    v.lineTo(102, 45);
    v.lineTo(88, 45);
    v.lineTo(70, 86);
    v.lineTo(52, 45);
    v.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(v);
    p.setBrush(gold);
    p.drawRect(QRectF(40, 34, 60, 6));
    QFont font(QStringLiteral("DejaVu Sans"));
    // Sized in pixels, not points, so the lettering keeps its proportion to the drawing whatever
    // resolution the image declares.
    font.setPixelSize(44);
    font.setBold(true);
    p.setFont(font);
    p.setPen(blue);
    p.drawText(QRectF(140, 30, 215, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velmora"));
    font.setPixelSize(17);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(0x44, 0x44, 0x44));
    p.drawText(QRectF(142, 88, 215, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Ufficio TFR della scuola"));
    // Ends painting explicitly, so that no painter is still active on the image when it is
    // returned.
    p.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform when constructed. The
    // offscreen platform lets the tool run without a display; the application itself is needed for
    // the text in the logo.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The first argument is the program itself, so a valid call has three. The count is tested
    // first, which keeps the indexing within range.
    if (args.size() != 3 || (args[1] != u"--templates" && args[1] != u"--layouts")) {
        std::fprintf(stderr, "uso: velmora-formtool --templates|--layouts <cartella>\n");
        // Status 2 stands for wrong usage; failures while generating give 1.
        return 2;
    }
    // Turns off the library's own messages; the handler below reports the error in a single line.
    PdfError::EnableLogging(false);
    const QString folder = args[2];
    // Creates missing parent folders too. The result is not tested here: a folder that could not
    // be made shows up as a write error on the first file.
    QDir().mkpath(folder);
    try {
        for (int form : {1, 2}) {
            const std::vector<Page> pages = FormBuilder(form).Build();
            if (args[1] == u"--layouts") {
                TemplateWriter::WriteFile(folder + QStringLiteral("/StpTfr%1.xml").arg(form), LayoutXml(pages));
                // Layout mode ends its turn here, before any font is loaded or PDF document
                // created.
                continue;
            }
            // A new writer for each form, since it holds one document and would otherwise carry
            // the pages of form 1 into the second file.
            TemplateWriter writer;
            for (const Page& page : pages)
                writer.Draw(page);
            writer.Save(folder + QStringLiteral("/Tfr%1.pdf").arg(form));
        }
        if (args[1] == u"--templates") {
            QSaveFile logo(folder + QStringLiteral("/Newlogo.jpg"));
            // The image is encoded straight into the open QSaveFile, and the target is replaced
            // only if encoding and commit both succeed. It is done once, as the two forms share
            // the logo.
            if (!logo.open(QIODevice::WriteOnly) || !Logo().save(&logo, "JPG", 92) || !logo.commit()) {
                std::fprintf(stderr, "velmora-formtool: impossibile scrivere il logo\n");
                return 1;
            }
        }
    } catch (const PdfError& e) {
        std::fprintf(stderr, "velmora-formtool: errore PDF %s\n", PdfError::ErrorName(e.GetError()));
        return 1;
    }
    return 0;
}
