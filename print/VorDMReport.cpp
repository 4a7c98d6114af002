/*
 * Fills an HTML template with one declaration's data and turns the result into a print preview or
 * a PDF file. For the periods report, LoadPeriods first copies the rows into cdsTfr and
 * cdsPeriodi; ShowReport or ExportReport then runs LayOut, which loads the HTML from FilledReport
 * into a QTextDocument. TReportFiller does the filling: it cuts the template into tokens and walks
 * them, moving the data set cursors as bands repeat. The data sets must be loaded before the
 * layout, but the finished document no longer depends on them. Guard objects close them on the way
 * out, also when an EEmError is thrown.
 */
#include "VorDMReport.h"

#include "DateHelpers.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmUserPort.h"
#include "PesUUtil.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QPageSize>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <QToolBar>
#include <vector>

namespace {

// Set by the constructor, so a later instance takes the place of an earlier one. QPointer turns
// null by itself when the object is destroyed, so Instance() cannot return a dangling pointer.
QPointer<TdmVorReport> g_instance;

const QString kOpen = QStringLiteral("{{");
const QString kClose = QStringLiteral("}}");

// One piece of a template: literal text or the content of a {{...}} tag.
struct TReportToken {
    // Value covers the tags without a leading # or /, dotted or not; the method Value() tells the
    // two apart when the token is rendered.
    enum Kind { Text, Value, BandStart, BandEnd };
    Kind kind = Text;
    QString text;  // the literal text, the tag's name ("Tfr.SANACOGNOME", "Qualifiche") or the band's source
};

// A value as the grids show it: dates dd/mm/yyyy (the zero date as nothing), amounts 1.234,56.
QString ShownValue(const TEmField& field) {
    // Null is settled before the typed reads. Null, the zero date and an invalid moment all come
    // out as an empty string, so the template shows a gap instead of stopping.
    if (field.IsNull())
        return QString();
    switch (field.DataType()) {
    case TEmFieldType::Date: {
        const QDate date = field.AsDate();
        return EmDate::IsZeroDate(date) ? QString() : EmDate::FormatItalian(date);
    }
    case TEmFieldType::DateTime: {
        const QDateTime moment = field.AsDateTime();
        return moment.isValid() ? moment.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
    }
    default:
        return field.DisplayText();
    }
}

// Fills a template from the module's sources; every error names the template file.
class TReportFiller {
public:
    TReportFiller(TdmVorReport& module, QString path) : m_module(module), m_path(std::move(path)) {}

    // Works in two passes, tokens first and rendering after, because a band has to be walked once
    // per row. m_tokens is appended to and not cleared, so a filler serves for one text.
    QString Fill(QString text) {
        // Comments are never shown: they may describe the tags without being filled.
        static const QRegularExpression comment(QStringLiteral("<!--.*?-->"),
                                                QRegularExpression::DotMatchesEverythingOption);
        // The lazy match ends at the nearest "-->": in "<!--a--> x <!--b-->" the " x " between the
        // comments survives. Removal must come before Tokenize, or tags described in a comment
        // would be filled or refused.
        text.remove(comment);
        Tokenize(text);
        QString out;
        out.reserve(text.size() * 2);
        Render(0, static_cast<int>(m_tokens.size()), out);
        return out;
    }

private:
    [[noreturn]] void Fail(const QString& detail) const {
        throw EEmError(QStringLiteral("Modello di stampa %1: %2").arg(QDir::toNativeSeparators(m_path), detail));
    }

    // Cuts the text in one pass from left to right. For "a{{X}}b", open is 1 and close is 4, so
    // the tokens are Text "a", Value "X" and Text "b", with `at` resuming at 6. Empty literals
    // between adjacent tags produce no token.
    void Tokenize(const QString& text) {
        qsizetype at = 0;
        while (at < text.size()) {
            const qsizetype open = text.indexOf(kOpen, at);
            if (open < 0) {
                m_tokens.push_back({TReportToken::Text, text.mid(at)});
                break;
            }
            if (open > at)
                m_tokens.push_back({TReportToken::Text, text.mid(at, open - at)});
            const qsizetype close = text.indexOf(kClose, open + kOpen.size());
            if (close < 0)
                Fail(QStringLiteral("tag non chiuso: %1").arg(text.mid(open, 40)));
            // Trimmed here and again after the # or /, so "{{ # Periodi }}" names the same band as
            // "{{#Periodi}}".
            const QString tag = text.mid(open + kOpen.size(), close - open - kOpen.size()).trimmed();
            if (tag.startsWith(u'#'))
                m_tokens.push_back({TReportToken::BandStart, tag.mid(1).trimmed()});
            else if (tag.startsWith(u'/'))
                m_tokens.push_back({TReportToken::BandEnd, tag.mid(1).trimmed()});
            else
                m_tokens.push_back({TReportToken::Value, tag});
            at = close + kClose.size();
        }
    }

    // Maps a template name to a data set, whatever its case, and returns null for an unknown one
    // so that the caller can word the error with the whole tag. A new source is added here.
    TEmClientDataSet* Source(const QString& name) const {
        if (name.compare(QLatin1String("Tfr"), Qt::CaseInsensitive) == 0)
            return &m_module.cdsTfr;
        if (name.compare(QLatin1String("Periodi"), Qt::CaseInsensitive) == 0)
            return &m_module.cdsPeriodi;
        return nullptr;
    }

    // The end of the band opened at `start`, bands of the same source nested inside it counted.
    int BandEnd(int start, int end) const {
        // With #Periodi, text, #Periodi, /Periodi, /Periodi at 0 to 4 and start 0, depth rises to
        // 1 at 2, falls back to 0 at 3, and 4 is returned. The search stops at the enclosing
        // range's end, so bands that cross each other are refused.
        int depth = 0;
        for (int i = start + 1; i < end; ++i) {
            const TReportToken& t = m_tokens[i];
            if (t.kind == TReportToken::BandStart && t.text.compare(m_tokens[start].text, Qt::CaseInsensitive) == 0)
                ++depth;
            else if (t.kind == TReportToken::BandEnd && t.text.compare(m_tokens[start].text, Qt::CaseInsensitive) == 0) {
                if (depth == 0)
                    return i;
                --depth;
            }
        }
        Fail(QStringLiteral("banda {{#%1}} senza {{/%1}}").arg(m_tokens[start].text));
    }

    // Writes the tokens from begin up to, but not including, end. A band calls this again on its
    // inner tokens once per row, so values inside it read whichever row the cursor stands on at
    // that moment.
    void Render(int begin, int end, QString& out) {
        for (int i = begin; i < end; ++i) {
            const TReportToken& t = m_tokens[i];
            switch (t.kind) {
            case TReportToken::Text:
                out += t.text;
                break;
            case TReportToken::Value:
                // Escaping happens here, after the value is formatted, so that a "<" or "&" in the
                // data cannot turn into markup when setHtml parses the result.
                out += Value(t.text).toHtmlEscaped();
                break;
            case TReportToken::BandEnd:
                // A matched end tag is skipped by its band's branch, so one met here has no
                // opening tag in the current range.
                Fail(QStringLiteral("{{/%1}} senza {{#%1}}").arg(t.text));
            case TReportToken::BandStart: {
                TEmClientDataSet* rows = Source(t.text);
                if (!rows)
                    Fail(QStringLiteral("sorgente sconosciuta {{#%1}}").arg(t.text));
                // Looked up before the rows are tested, so an unclosed band stops the report even
                // when its source is closed or empty. The tags inside a band without rows are not
                // evaluated, so a wrong field name there shows up only once rows exist.
                const int bandEnd = BandEnd(i, end);
                // Registers the source for the time of the loop; Value() consults this list to
                // accept its fields. Being a list, it also keeps track of nested bands.
                m_openBands.append(rows);
                if (rows->Active()) {
                    for (rows->First(); !rows->Eof(); rows->Next())
                        Render(i + 1, bandEnd, out);
                }
                m_openBands.removeLast();
                // Jumps to the end tag; the loop's own ++i then steps past it.
                i = bandEnd;
                break;
            }
            }
        }
    }

    // A name without a dot goes to frRepGetValue first and then to the built-in Data; a dotted
    // name is split at its first dot into source and field. Anything left unresolved ends in Fail,
    // so a misspelt tag does not print as blank.
    QString Value(const QString& name) {
        const qsizetype dot = name.indexOf(u'.');
        if (dot < 0) {
            QVariant value;
            if (m_module.frRepGetValue(name, value))
                return value.toString();
            if (name.compare(QLatin1String("Data"), Qt::CaseInsensitive) == 0)
                return EmDate::FormatItalian(QDate::currentDate());
            Fail(QStringLiteral("variabile sconosciuta {{%1}}").arg(name));
        }
        const QString sourceName = name.left(dot).trimmed();
        const QString fieldName = name.mid(dot + 1).trimmed();
        TEmClientDataSet* source = Source(sourceName);
        if (!source)
            Fail(QStringLiteral("sorgente sconosciuta {{%1}}").arg(name));
        // The list row is one row: it is read anywhere. Rows of a band only inside their band.
        if (source != &m_module.cdsTfr && !m_openBands.contains(source))
            Fail(QStringLiteral("{{%1}} fuori dalla banda {{#%2}}").arg(name, sourceName));
        // A closed source has no fields to check against and gives an empty value. An open one has
        // the field name checked before the row count, so a misspelt field is reported even when
        // there are no rows.
        if (!source->Active())
            return QString();
        const TEmField* field = source->FindField(fieldName);
        if (!field)
            Fail(QStringLiteral("campo sconosciuto {{%1}}").arg(name));
        if (source->IsEmpty())
            return QString();
        return ShownValue(*field);
    }

    TdmVorReport& m_module;
    QString m_path;
    std::vector<TReportToken> m_tokens;
    // Sources whose bands are being rendered, outermost first.
    QList<TEmClientDataSet*> m_openBands;
};

// The pattern expects name before content, both in double quotes and with nothing but spaces
// between them; a tag written otherwise, or another content value, leaves the page portrait.
bool AsksLandscape(const QString& text) {
    static const QRegularExpression meta(
        QStringLiteral("<meta\\s+name\\s*=\\s*\"pagina\"\\s+content\\s*=\\s*\"([^\"]*)\""),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = meta.match(text);
    return match.hasMatch() && match.captured(1).trimmed().compare(QLatin1String("orizzontale"), Qt::CaseInsensitive) == 0;
}

// The document's title (the template's <title>, filled), or the report's name.
QString DocumentTitle(const QTextDocument& document, const QString& name) {
    const QString title = document.metaInformation(QTextDocument::DocumentTitle).trimmed();
    return title.isEmpty() ? name : title;
}

// Writes the laid-out document as an A4 PDF through a temporary file renamed at the end.
void WritePdf(const QTextDocument& document, bool landscape, const QString& title, const QString& fileName) {
    const QString shown = QDir::toNativeSeparators(fileName);
    // QSaveFile writes to a temporary file and replaces the target on commit(). Leaving this
    // function before the commit discards the temporary file and keeps the old PDF.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EEmError(QStringLiteral("Impossibile creare il file PDF %1: %2").arg(shown, file.errorString()));
    {
        // The inner block ends the writer's life before commit(), so nothing can still be writing
        // to the device when the file is renamed.
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Velmora"));
        document.print(&writer);
    }
    if (!file.commit())
        throw EEmError(QStringLiteral("Impossibile scrivere il file PDF %1: %2").arg(shown, file.errorString()));
}

// Closes the module's data sets when an operation ends, also on error.
struct TCloseDataSets {
    // Not owned: the guard must be a local of a method running on this object.
    QObject* owner;
    ~TCloseDataSets() { TPesUtil::CloseDataSets(owner); }
};

}  // namespace

TdmVorReport::TdmVorReport(QObject* parent)
    : QObject(parent), cdsTfr(this), cdsPeriodi(this), qquAppoggio(this) {
    setObjectName(QStringLiteral("dmVorReport"));
    cdsTfr.setObjectName(QStringLiteral("cdsTfr"));
    cdsPeriodi.setObjectName(QStringLiteral("cdsPeriodi"));
    qquAppoggio.setObjectName(QStringLiteral("qquAppoggio"));
    g_instance = this;
}

TdmVorReport::~TdmVorReport() = default;

TdmVorReport* TdmVorReport::Instance() {
    return g_instance.data();
}

TdmVorReport& TdmVorReport::Required() {
    TdmVorReport* module = Instance();
    if (!module)
        throw EEmError(QStringLiteral("Modulo di stampa dei report non disponibile"));
    return *module;
}

// The parts are joined without a separator, so EtcPath() has to end with one.
QString TdmVorReport::TemplateFile(const QString& name) {
    return TDazUtil::EtcPath() + QStringLiteral("Velmora/") + name + QStringLiteral(".frf");
}

// Replaces the contents of both data sets. Field definitions are cleared along with the rows, so
// the structure left by an earlier load does not mix with the lists passed now. An empty or closed
// declaration list is refused before anything is touched.
void TdmVorReport::LoadPeriods(const TEmClientDataSet& list, const TEmClientDataSet& periods) {
    if (!list.Active() || list.IsEmpty())
        throw EEmError(QStringLiteral("Nessuna dichiarazione da stampare"));
    cdsTfr.Close();
    cdsTfr.FieldDefs().clear();
    TPesDataSet::AppendRecord(list, cdsTfr);

    cdsPeriodi.Close();
    cdsPeriodi.FieldDefs().clear();
    // cdsPeriodi stays closed in this case; the template's band then renders nothing.
    if (!periods.Active())
        return;
    // A cursor of its own on the same rows, in the order and filter the list shows: the grid
    // over the period list stays where it is.
    TEmClientDataSet rows;
    rows.CloneCursor(const_cast<TEmClientDataSet&>(periods), true);
    if (rows.IsEmpty()) {
        // No append will run to fill cdsPeriodi, so its structure is copied and created
        // explicitly. The result is an open data set with fields and no rows.
        cdsPeriodi.FieldDefs() = periods.FieldDefs();
        cdsPeriodi.CreateDataSet();
        return;
    }
    for (rows.First(); !rows.Eof(); rows.Next())
        TPesDataSet::AppendRecord(rows, cdsPeriodi);
}

void TdmVorReport::ShowPeriodsReport(const TEmClientDataSet& list, const TEmClientDataSet& periods) {
    // Declared before the load so that a failure halfway through LoadPeriods also closes what was
    // already filled.
    TCloseDataSets closing{this};
    LoadPeriods(list, periods);
    ShowReport(QString::fromLatin1(kPeriodsReport));
}

void TdmVorReport::ExportPeriodsReport(const TEmClientDataSet& list, const TEmClientDataSet& periods,
                                       const QString& fileName) {
    TCloseDataSets closing{this};
    LoadPeriods(list, periods);
    ExportReport(QString::fromLatin1(kPeriodsReport), fileName);
}

// Runs against the data sets as they stand and leaves them open, but a band over a source moves
// that source's cursor to its end.
QString TdmVorReport::FilledReport(const QString& name) {
    const QString path = TemplateFile(name);
    QFile file(path);
    if (!file.exists())
        throw EEmError(QStringLiteral("Modello di stampa non trovato: %1").arg(QDir::toNativeSeparators(path)));
    if (!file.open(QIODevice::ReadOnly))
        throw EEmError(QStringLiteral("Impossibile leggere il modello di stampa %1: %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
    const QString text = QString::fromUtf8(file.readAll());
    return TReportFiller(*this, path).Fill(text);
}

void TdmVorReport::LayOut(const QString& name, QTextDocument& document, bool& landscape) {
    const QString html = FilledReport(name);
    // Read from the filled text, because the orientation is needed for the printer or PDF writer
    // and not for the document itself.
    landscape = AsksLandscape(html);
    // No ligatures: "fi" stays two letters, so the PDF's text is searched and copied as written.
    QFont font = document.defaultFont();
    font.setStyleStrategy(QFont::PreferNoShaping);
    document.setDefaultFont(font);
    document.setHtml(html);
}

void TdmVorReport::ExportReport(const QString& name, const QString& fileName) {
    // Stored before the layout, so ReportName() already gives this name when the template turns
    // out to be missing or wrong.
    m_reportName = name;
    TCloseDataSets closing{this};
    QTextDocument document;
    bool landscape = false;
    LayOut(name, document, landscape);
    WritePdf(document, landscape, DocumentTitle(document, name), fileName);
}

void TdmVorReport::ShowReport(const QString& name) {
    m_reportName = name;
    TCloseDataSets closing{this};
    // Declared before the preview, so it outlives the dialog whose handlers hold it by reference.
    QTextDocument document;
    bool landscape = false;
    LayOut(name, document, landscape);
    const QString title = DocumentTitle(document, name);

    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDocName(title);
    printer.setCreator(QStringLiteral("Velmora"));
    QPrintPreviewDialog preview(&printer);
    preview.setObjectName(QStringLiteral("frRep"));
    preview.setWindowTitle(QStringLiteral("Anteprima di stampa - %1").arg(title));
    // The preview emits this whenever it needs its pages, for instance after a change of page
    // setup, so the same document may be drawn several times. No data set is read here.
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
            [&document](QPrinter* target) { document.print(target); });

    // Saving as PDF beside the preview's own printing (whose dialog also prints to a file).
    auto* save = new QAction(QStringLiteral("Salva PDF"), &preview);
    save->setObjectName(QStringLiteral("acSalvaPdf"));
    save->setToolTip(QStringLiteral("Salva il report in un file PDF"));
    if (auto* bar = preview.findChild<QToolBar*>())
        bar->addAction(save);
    else
        preview.addAction(save);
    // Orientation and title are captured by value, the document and the dialog by reference; the
    // latter two stay alive while the modal call below runs.
    connect(save, &QAction::triggered, &preview, [&preview, &document, landscape, title] {
        // An exception must not leave a slot and pass through Qt's event loop, so a failed write
        // is shown here and the preview stays open.
        try {
            QFileDialog dialog(&preview, QStringLiteral("Salva il report in PDF"), QDir::homePath(),
                               QStringLiteral("Documenti PDF (*.pdf)"));
            dialog.setObjectName(QStringLiteral("dlgSalvaPdf"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setDefaultSuffix(QStringLiteral("pdf"));
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            if (EmShowModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return;
            WritePdf(document, landscape, title, dialog.selectedFiles().constFirst());
        } catch (const std::exception& e) {
            EmShowError(e);
        }
    });
    EmShowModal(preview);
}

// Returning false means "not my variable" and lets the filler try its own names; true with an
// empty value means the variable is known but has nothing to show.
bool TdmVorReport::frRepGetValue(const QString& name, QVariant& value) {
    if (name.compare(QLatin1String("Qualifiche"), Qt::CaseInsensitive) != 0)
        return false;
    value = QString();
    // Without period rows (another report, or none loaded) there is no period to describe.
    if (!cdsPeriodi.Active() || cdsPeriodi.IsEmpty())
        return true;
    struct Closing {
        // Closes the shared scratch query on return and on error alike, so that the next user does
        // not find it open.
        TEmSQLQuery& query;
        ~Closing() { query.Close(); }
    } closing{qquAppoggio};
    qquAppoggio.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_QUAL_SEL"), qquAppoggio, QStringLiteral("EXECUTE"));
    // Takes the key from the row cdsPeriodi stands on, so inside the band the query runs again for
    // each period row that shows the tag.
    qquAppoggio.ParamByName(QStringLiteral("ITFRPID"))
        .SetAsInteger(cdsPeriodi.FieldByName(QStringLiteral("ITFRPID"))->AsInteger());
    qquAppoggio.Open();
    QString text;
    for (qquAppoggio.First(); !qquAppoggio.Eof(); qquAppoggio.Next()) {
        // The separator leads each entry, so the text can follow another value directly: ORE 10,
        // ITFRQSUORE 18 and SQARLDESC "X" give " - 10/18 X". No rows give an empty string.
        text += QStringLiteral(" - ") + qquAppoggio.FieldByName(QStringLiteral("ORE"))->AsString() + u'/' +
                qquAppoggio.FieldByName(QStringLiteral("ITFRQSUORE"))->AsString() + u' ' +
                qquAppoggio.FieldByName(QStringLiteral("SQARLDESC"))->AsString();
    }
    value = text;
    return true;
}
