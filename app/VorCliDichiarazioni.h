#pragma once
// The declaration listing commands of the batch program:
//
//   dichiarazioni [--tfr 1|2] [--json]   the stored declarations (all, or of one form) as an aligned
//                                        table or as a JSON array of objects
//   dichiarazione ID --json              one declaration whole, as one JSON object: "testata" (the
//                                        header row), "dettaglio" (every field of the detail record),
//                                        "periodi" and "qualifiche" (its rows)
//
// The program's command table reads the command line; a TVorCliListing checks its values before
// anything starts and then runs on the started connection.
// Data goes to the output stream, every message to the error stream, so the output of --json is
// always a valid JSON document. Exit status: 0 done, 1 failed (the start, an unknown declaration, a
// detail record that cannot be read), 2 wrong usage.
//
// JSON values follow the field types: NULL (and the zero date) is null, integers are numbers,
// amounts are decimal texts with four decimals ("1451.1100"), dates ISO dates ("2025-06-30"),
// date-times ISO date-times with milliseconds, texts strings. Binary columns are left out: the detail record that
// BTFRDIC stores is given decoded as "dettaglio".
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

class QTextStream;
class TEmClientDataSet;
class TEmField;
class TdmVorCalcolaTfr;
class TdmdazConnessione;

namespace VorCli {
class TVorCliCall;
}

namespace VorCliDichiarazioni {

// The value of a field of the current row, by the rules above.
QJsonValue FieldJson(const TEmField& field);
// The current row as an object keyed by field name (binary fields left out).
QJsonObject RowJson(const TEmClientDataSet& row);
// Every row of the view from the first, as RowJson gives them; the cursor ends past the last.
QJsonArray RowsJson(TEmClientDataSet& rows);

// The text of a table cell: dates as dd/mm/yyyy, nothing for NULL and the zero date.
QString CellText(const TEmField& field);
// Lines of cells as a text table: each column as wide as its widest cell, two blanks between
// columns, the columns marked in `rightAligned` aligned right, no trailing blanks.
QString TextTable(const QList<QStringList>& lines, const QList<bool>& rightAligned);

// The state of the current declaration of the list statement QRY_TTFR_ANA, in the words of the
// declaration list's legend ("Modificabile", "Esportato", "Inviato", "Cartaceo").
QString StateText(const TEmClientDataSet& list);
// The list as JSON: per declaration ITFRID, ITFR1_2, SANACODFISCALE, SANACOGNOME, SANANOME,
// DTFRDAL, DTFRAL, DTFRUTILEDAL, DTFRUTILEAL, STFRORIGINE and STATO.
QJsonArray ListJson(TEmClientDataSet& list);
// The same columns as a table: a header line, then one line per declaration, each column as wide as
// its widest cell, dates as dd/mm/yyyy; no trailing blanks.
QString ListTable(TEmClientDataSet& list);

// One declaration by its key (QRY_TTFR_DIC, the detail record through the computation module,
// QRY_TTFR_PERIODI and QRY_TTFR_QUAL_SEL of each period). EEmError "Dichiarazione %1 non trovata"
// when there is none; the module's own EEmError when the detail record cannot be read.
QJsonObject DeclarationJson(qint64 declarationId, TdmVorCalcolaTfr& module);

class TVorCliListing {
public:
    // Reads a command line of "dichiarazioni" (options --tfr and --json) or "dichiarazione" (the
    // argument ID, option --json). False after writing the usage error for a value it refuses.
    bool Parse(const VorCli::TVorCliCall& call);
    // Connects and prepares, then writes the listing; the exit status.
    int Run(TdmdazConnessione& connection, QTextStream& out, QTextStream& err) const;

    bool Single() const { return m_single; }
    int Form() const { return m_form; }
    bool Json() const { return m_json; }
    qint64 DeclarationId() const { return m_id; }

private:
    bool m_single = false;  // "dichiarazione ID"
    int m_form = 0;         // 0 = both forms
    bool m_json = false;
    qint64 m_id = 0;
};

}  // namespace VorCliDichiarazioni
