#pragma once
// The record layout writer of the telematic file: no widgets, owned by the file-creation dialog
// (TfmvorFile), which keeps its operation names and delegates to it.
//
// The layout table (cdsTraccCorrente, ascending Ord, one row per field of one record type) is read
// at run time from a data packet file (etc/daz/Velmora/Velmora_2016.xml). A record is produced by
// visiting the rows of its type and formatting each field from the data set the row names:
//
//   CType  text                                         padded on the (first filling character)
//   "F"    the filling character repeated Len times      -
//   "D"    date "yyyymmdd"; an empty date gives ""       right
//   "E"    amount in cents (halves to even), signed      left
//   "N…"   the field's text (any type starting with N)    left
//   "CF"   the field's text; with Req "S" a fiscal code   right
//   "AN"   the field's text                               right
//
// Types "D", "E" and "N…" are numbers or dates: a value wider than Len is refused ("Valore troppo
// lungo: "), never cut; "CF" and "AN" texts are cut to Len. Req: "S" required, "F" no check,
// "" and "C<digits>" go to the conditional check hook. Every record type starts with a row of type
// "F", width 1, whose filling text is the type itself (the decoder reads a line's type from it).
//
// Every failure is an EEmError; the loader and the decoder take any bytes and never crash.
#include "EmClientDataSet.h"

#include <QByteArrayView>
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TVorTracciato {
public:
    // Names a layout row may give in DS.
    static const QStringList& DataSetNames();  // cdsDich cdsCalc cdsCalcDich xqcPeriodi qquSos
    // The record type whose cdsDich fields carry the heir number, and how many heirs there are.
    static QString HeirRecord() { return QStringLiteral("4"); }
    static constexpr int HeirCount = 4;

    // One layout row as loaded (validated).
    struct TRow {
        int ord = 0;
        QString record, fn, ds, cType, req, desc, fillingChar;
        int len = 0;
        TEmBookmark bookmark = 0;  // its row in cdsTraccCorrente
        // "Desc (FN)": the field label used in every message.
        QString Label() const;
    };

    // Called for every field whose Req is neither "S" nor "F", with the writer positioned on the
    // field (CurrentRow(), cdsTraccCorrente) and the finished text; throws to refuse the record.
    using TCheckConditional = std::function<void(TVorTracciato& writer, const QString& text)>;

    TVorTracciato();
    ~TVorTracciato();
    TVorTracciato(const TVorTracciato&) = delete;
    TVorTracciato& operator=(const TVorTracciato&) = delete;

    // --- Data sets ---------------------------------------------------------------------------
    // Registers the data set a DS name stands for (EEmError for a name not in DataSetNames()).
    // The writer does not own it; nullptr unregisters.
    void SetDataSet(const QString& name, TEmClientDataSet* dataSet);
    TEmClientDataSet* DataSet(const QString& name) const;  // nullptr when not registered

    // --- Layout ------------------------------------------------------------------------------
    // <etc>/Velmora/<fileName>: where the dialog's layout file lives.
    static QString LayoutPath(const QString& fileName);
    // Loads and validates the layout file. Refused, with the file name, the row's Ord and what is
    // wrong, and leaving the previous layout in place: a missing or malformed file, a missing
    // column, a duplicate Ord, a Record that is not one character, a width of 0 or less, an unknown
    // CType or Req, a filling text longer than one character, a record whose first field is not
    // its type, a DS not in DataSetNames(), an empty FN, and (see CheckSources) a field missing
    // from an open registered data set.
    void LoadLayout(const QString& path);
    // The same from bytes (sourceName stands for the file in messages); for tests and fuzzing.
    void LoadLayoutBytes(const QByteArray& bytes, const QString& sourceName);
    // Checks every non-filler row against the registered data sets that are open: the field must
    // exist (in record HeirRecord() a cdsDich field with each heir suffix 1..HeirCount). Rows of
    // unregistered or closed data sets are checked when their field is read. Called by LoadLayout;
    // the dialog may call it again once every data set is open.
    void CheckSources() const;
    bool LayoutLoaded() const { return m_loaded; }
    const QString& LayoutSource() const { return m_source; }
    TEmClientDataSet& cdsTraccCorrente() { return *m_layout; }
    // Rows of one record type in ascending Ord (empty when the layout has none).
    const std::vector<TRow>& RecordRows(const QString& record) const;
    QStringList RecordTypes() const;  // ascending
    // Sum of the widths of a record type's rows: the length of every line of that type.
    int RecordWidth(const QString& record) const;

    // --- Writing -----------------------------------------------------------------------------
    // Counts the record in cdsCalc's "NR_REC_" + type (when that field exists; empty counts as 0),
    // builds the line from the rows of the type and appends it to Lines(). A type without rows,
    // and any refused field, raise EEmError; then neither the counter nor the lines change.
    void WriteRecord(const QString& recordType);
    // The finished text of the field cdsTraccCorrente stands on, with its checks.
    QString FieldText();
    // The same for a given row (the writer positions cdsTraccCorrente on it first).
    QString FieldText(const TRow& row);
    // The checks of a finished field text: "Campo obbligatorio: ", "Codice fiscale errato: ",
    // the conditional hook.
    void CheckField(const TRow& row, const QString& text);
    TCheckConditional CheckConditional;
    // The layout row being written (valid inside the hook).
    const TRow* CurrentRow() const { return m_current; }

    // 0 outside heir records; 1..HeirCount while the record of that heir is written.
    int HeirNumber() const { return m_heir; }
    void SetHeirNumber(int heir);  // EEmError outside 0..HeirCount

    const QStringList& Lines() const { return m_lines; }
    void ClearLines() { m_lines.clear(); }

    // --- Physical form -----------------------------------------------------------------------
    // The file's bytes: every line ended by CR LF, one byte per character (Latin-1), no BOM.
    // EEmError naming line and position for a character outside Latin-1 or a line break inside a
    // record, instead of writing a '?' or a split record.
    static QByteArray FileBytes(const QStringList& lines);
    // Writes FileBytes(Lines()) whole or not at all (temporary file, then rename); creates the
    // folder. RemoveFile takes it away again when the run that wrote it fails later.
    void WriteFile(const QString& path) const;
    static void RemoveFile(const QString& path);

    // --- Decoding ----------------------------------------------------------------------------
    // Writes the field-by-field log of a produced file to <log folder>/<logName> (Latin-1, CR LF,
    // written whole). logName is a plain file name (EEmError for a path). The dates below persist
    // across calls, as for several files decoded in one session.
    void DecodeFile(const QString& sourcePath, const QString& logName);
    // The log lines of the given file bytes (any bytes: read as Latin-1, lines split at LF with a
    // trailing CR dropped). Needs a loaded layout (EEmError otherwise).
    QStringList DecodeBytes(const QByteArray& bytes);
    void ResetDecodeDates();

private:
    // DecodeBytes line by line: each log line goes to `sink` as it is made, so a whole file's log
    // is never held as a list.
    void DecodeInto(const QByteArray& bytes, const std::function<void(QByteArrayView)>& sink);
    void Install(TEmPacket packet, const QString& source);
    QString FormatValue(const TRow& row);
    // FieldText(row) without positioning the layout table (CheckField positions it for the hook).
    QString RowText(const TRow& row);
    void Position(const TRow& row);
    TEmField* SourceField(const TRow& row) const;
    [[noreturn]] void RowError(const TRow& row, const QString& what) const;

    std::unique_ptr<TEmClientDataSet> m_layout;
    QHash<QString, TEmClientDataSet*> m_dataSets;
    QHash<QString, std::vector<TRow>> m_records;
    QString m_source;
    bool m_loaded = false;
    const TRow* m_current = nullptr;
    int m_heir = 0;
    QStringList m_lines;
    // Decoder state: declaration start, declaration end, last period end (invalid = 0).
    QDate m_declStart, m_declEnd, m_lastPeriodEnd;
};
