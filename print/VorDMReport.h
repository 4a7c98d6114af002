#pragma once
// The report module: the periods report of one declaration ("Stampa periodi" of the declaration
// list). The report is an HTML template of ours, filled from the module's data sets and laid out by
// QTextDocument; the preview (QPrintPreviewDialog, shown through the user port) prints it and saves
// it as PDF, and the batch program exports it straight to a PDF file.
//
// Template: etc/daz/Velmora/<name>.frf, UTF-8 HTML (the subset QTextDocument lays out) with tags:
//   {{Tfr.FIELD}}                   a field of the declaration's list row (cdsTfr)
//   {{Periodi.FIELD}}               a field of the current period row (cdsPeriodi), in the band only
//   {{#Periodi}} ... {{/Periodi}}   the band: its text is repeated for every period row, in order
//   {{Qualifiche}}                  the further qualifications of the current period row
//   {{Data}}                        the day the report is made
//   <meta name="pagina" content="orizzontale">   an A4 landscape page (portrait otherwise)
// HTML comments are dropped before filling, so a template may describe its tags in one.
// Values are written as the grids show them (dates dd/mm/yyyy with the zero date empty, amounts
// 1.234,56) and HTML-escaped, so a value is always shown literally. A tag no source knows, a band
// left open or a row field outside its band stops the report with an error naming the template.
//
// One process-wide instance (Instance()), created at start-up; its data sets are closed after
// every preview and every export.
#include "EmClientDataSet.h"
#include "EmSQLQuery.h"

#include <QObject>
#include <QString>
#include <QVariant>

class QTextDocument;

class TdmVorReport : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kUnit = "VorDMReport";
    static constexpr const char* kPeriodsReport = "PERIODI";

    explicit TdmVorReport(QObject* parent = nullptr);
    ~TdmVorReport() override;
    static TdmVorReport* Instance();  // nullptr when none exists
    // The instance; EEmError "Modulo di stampa dei report non disponibile" when none exists.
    static TdmVorReport& Required();

    // --- Components ------------------------------------------------------------------------
    TEmClientDataSet cdsTfr;      // the declaration's list row (source "Tfr")
    TEmClientDataSet cdsPeriodi;  // the declaration's period rows (source "Periodi")
    TEmSQLQuery qquAppoggio;      // scratch query on the main connection

    // --- Operations ------------------------------------------------------------------------
    // The list's current declaration and every row of the period list, previewed as "PERIODI".
    // Neither list moves.
    void ShowPeriodsReport(const TEmClientDataSet& list, const TEmClientDataSet& periods);
    // Loads the template and shows its preview modally; the data sets are closed afterwards.
    void ShowReport(const QString& name);
    // The value event: true for the variables the module computes ("Qualifiche": " - " ORE "/"
    // ITFRQSUORE " " SQARLDESC for every qualification row of the current period row).
    bool frRepGetValue(const QString& name, QVariant& value);

    // The periods report of the declaration written as a PDF file (through a temporary file: a
    // failed write leaves no file or the previous one). EEmError naming the file when it cannot be
    // written.
    void ExportPeriodsReport(const TEmClientDataSet& list, const TEmClientDataSet& periods, const QString& fileName);
    void ExportReport(const QString& name, const QString& fileName);

    // Steps of the periods report before showing: cdsTfr takes the list's current row and
    // cdsPeriodi every period row.
    void LoadPeriods(const TEmClientDataSet& list, const TEmClientDataSet& periods);
    // The name of the last report shown or exported.
    QString ReportName() const { return m_reportName; }
    // "<etc>/Velmora/<name>.frf".
    static QString TemplateFile(const QString& name);
    // The template filled from the data sets as they are now (the HTML the preview lays out).
    // EEmError "Modello di stampa non trovato: <path>" when the template is missing.
    QString FilledReport(const QString& name);
    // The filled report laid out: the document the preview and the export draw; landscape as the
    // template asks.
    void LayOut(const QString& name, QTextDocument& document, bool& landscape);

private:
    QString m_reportName;
};
