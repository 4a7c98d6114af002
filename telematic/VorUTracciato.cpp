/*
 * Builds fixed-width records from open datasets under a layout read from a packet, writes them to
 * a file, and decodes such a file into a log with a line per field. A layout must be loaded first:
 * LoadLayout passes its bytes through LoadLayoutBytes to Install, which validates the rows and
 * groups them by record type in m_records. WriteRecord then joins the text of the rows of one type
 * and appends the line to m_lines, which WriteFile turns into bytes. Decoding cuts lines by the
 * same rows and keeps three dates in the object, from line to line and from call to call, until
 * ResetDecodeDates.
 */
#include "VorUTracciato.h"

#include "ControlCodiceFiscale.h"
#include "DateHelpers.h"
#include "DazUUtil.h"
#include "EmExceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <optional>

namespace {

// A field wider than this is a typing error in the layout, not a record of the institute.
constexpr int MaxFieldWidth = 1000;

// ReadRows wants these two columns as Integer and the TextColumns as String or Memo; a layout
// missing one of them is refused.
const QString kOrd = QStringLiteral("Ord");
const QString kLen = QStringLiteral("Len");
const QStringList& TextColumns() {
    static const QStringList columns{QStringLiteral("Record"), QStringLiteral("FN"),   QStringLiteral("DS"),
                                     QStringLiteral("CType"),  QStringLiteral("Req"),  QStringLiteral("Desc"),
                                     QStringLiteral("FillingChar")};
    return columns;
}

// A type beginning with N is accepted whatever follows, and IsNumericCType and IsRightAligned look
// at the same first letter. The other types must match exactly.
bool IsKnownCType(const QString& t) {
    return t == u"F" || t == u"D" || t == u"E" || t == u"CF" || t == u"AN" || t.startsWith(u'N');
}

// After C at least one digit is required: "C12" passes, "C" and "C1a" do not. The range is
// compared by hand because QChar::isDigit would also accept digits of other scripts.
bool IsKnownReq(const QString& r) {
    if (r.isEmpty() || r == u"S" || r == u"F")
        return true;
    if (r.size() < 2 || r.at(0) != u'C')
        return false;
    return std::all_of(r.begin() + 1, r.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Numbers and dates: a value wider than its field is refused, never cut.
bool IsNumericCType(const QString& t) { return t == u"D" || t == u"E" || t.startsWith(u'N'); }
// D is left out although IsNumericCType has it: a date narrower than its field, or an empty one,
// is filled on the right.
bool IsRightAligned(const QString& t) { return t.startsWith(u'E') || t.startsWith(u'N'); }

// A character that the single-byte file can carry inside a record.
bool IsRecordChar(QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0xFF && c.unicode() != 0x7F && !(c.unicode() >= 0x80 && c.unicode() < 0xA0); }

// Delphi's Trim: blanks and control characters at both ends.
QString TrimControl(const QString& s) {
    // The text kept is the half-open range from b to e. On a text of blanks only, the first loop
    // brings b up to e and the result is empty.
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

// At least four hexadecimal digits, for messages: the letter è gives "00E8".
QString CodePoint(QChar c) { return QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'); }

// The callers join the name to a folder by plain concatenation, so separators, a colon and the two
// dot names are refused: the result must lie directly in that folder.
bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\') &&
           !name.contains(u':') && std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x20; });
}

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

}  // namespace

// --- Rows and names ------------------------------------------------------------------------------

const QStringList& TVorTracciato::DataSetNames() {
    // The same list limits what SetDataSet accepts and what the DS column of a layout may name, so
    // a new source has to be added here before a layout can use it.
    static const QStringList names{QStringLiteral("cdsDich"), QStringLiteral("cdsCalc"), QStringLiteral("cdsCalcDich"),
                                   QStringLiteral("xqcPeriodi"), QStringLiteral("qquSos")};
    return names;
}

QString TVorTracciato::TRow::Label() const { return desc + QStringLiteral(" (") + fn + u')'; }

// An empty layout table exists from the start, so m_layout is not null before the first load;
// m_loaded is what tells whether there is a layout.
TVorTracciato::TVorTracciato() : m_layout(std::make_unique<TEmClientDataSet>()) {
    m_layout->setObjectName(QStringLiteral("cdsTraccCorrente"));
}

TVorTracciato::~TVorTracciato() = default;

// A null pointer takes the name out, and SourceField then reports the archive as not available.
// The fields of the dataset are not compared with the layout here; CheckSources and SourceField do
// that.
void TVorTracciato::SetDataSet(const QString& name, TEmClientDataSet* dataSet) {
    if (!DataSetNames().contains(name))
        throw EEmError(QStringLiteral("Archivio del tracciato sconosciuto: '%1'").arg(name));
    if (dataSet)
        m_dataSets.insert(name, dataSet);
    else
        m_dataSets.remove(name);
}

TEmClientDataSet* TVorTracciato::DataSet(const QString& name) const { return m_dataSets.value(name, nullptr); }

// --- Layout --------------------------------------------------------------------------------------

QString TVorTracciato::LayoutPath(const QString& fileName) {
    if (!IsPlainFileName(fileName))
        throw EEmError(QStringLiteral("Nome del file di tracciato non valido: '%1'").arg(fileName));
    return TDazUtil::EtcPath() + QStringLiteral("Velmora/") + fileName;
}

void TVorTracciato::LoadLayout(const QString& path) {
    QFile file(path);
    if (!file.exists())
        throw EEmError(QStringLiteral("Tracciato '%1' non trovato").arg(Native(path)));
    if (!file.open(QIODevice::ReadOnly))
        throw EEmError(QStringLiteral("Impossibile aprire il tracciato '%1': %2").arg(Native(path), file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading breaks off, so only the error state tells a
    // partial layout from a whole one.
    if (file.error() != QFileDevice::NoError)
        throw EEmError(QStringLiteral("Impossibile leggere il tracciato '%1': %2").arg(Native(path), file.errorString()));
    LoadLayoutBytes(bytes, Native(path));
}

void TVorTracciato::LoadLayoutBytes(const QByteArray& bytes, const QString& sourceName) {
    TEmPacket packet;
    try {
        packet = ReadPacket(bytes, sourceName);
    } catch (const EEmError& e) {
        throw EEmError(QStringLiteral("Tracciato non valido: %1").arg(e.Message()));
    }
    Install(std::move(packet), sourceName);
}

namespace {

// The layout rows of a packet, validated, by record type in ascending Ord (bookmarks still 0).
using TRecords = QHash<QString, std::vector<TVorTracciato::TRow>>;

// Works on the packet alone and changes nothing in the object, so any error thrown here leaves the
// current layout as it was. It checks the columns first, then each row, then the first row of each
// record type.
TRecords ReadRows(const TEmPacket& packet, const QString& source) {
    const auto fail = [&](const QString& what) -> void {
        throw EEmError(QStringLiteral("Tracciato '%1': %2").arg(source, what));
    };
    // Columns are found by name, so their order in the packet does not matter.
    QHash<QString, int> column;
    for (int i = 0; i < packet.fields.size(); ++i)
        column.insert(packet.fields.at(i).name, i);
    for (const QString& name : {kOrd, kLen}) {
        if (!column.contains(name))
            fail(QStringLiteral("manca la colonna '%1'").arg(name));
        if (packet.fields.at(column.value(name)).type != TEmFieldType::Integer)
            fail(QStringLiteral("la colonna '%1' deve essere di tipo intero").arg(name));
    }
    for (const QString& name : TextColumns()) {
        if (!column.contains(name))
            fail(QStringLiteral("manca la colonna '%1'").arg(name));
        const TEmFieldType type = packet.fields.at(column.value(name)).type;
        if (type != TEmFieldType::String && type != TEmFieldType::Memo)
            fail(QStringLiteral("la colonna '%1' deve essere di testo").arg(name));
    }
    if (packet.rows.isEmpty())
        fail(QStringLiteral("nessuna riga"));

    // Ordered by Ord, which both sorts the rows and shows a repeated number: packet rows with Ord
    // 30, 10, 20 come out as 10, 20, 30.
    std::map<qint64, TVorTracciato::TRow> byOrd;
    for (int r = 0; r < packet.rows.size(); ++r) {
        const QVector<QVariant>& values = packet.rows.at(r);
        const QVariant ord = values.at(column.value(kOrd));
        if (!ord.isValid())
            fail(QStringLiteral("riga %1 senza Ord").arg(r + 1));
        const qint64 ordValue = ord.toLongLong();
        TVorTracciato::TRow row;
        const auto rowFail = [&](const QString& what) -> void {
            throw EEmError(QStringLiteral("Tracciato '%1', riga Ord %2: %3").arg(source).arg(ordValue).arg(what));
        };
        // Tested on the 64-bit value, before narrowing: 4294967297 would otherwise turn into 1 and
        // could clash with a real row.
        if (ordValue < INT_MIN || ordValue > INT_MAX)
            rowFail(QStringLiteral("Ord fuori dai limiti"));
        row.ord = static_cast<int>(ordValue);
        const auto text = [&](const char* name) { return values.at(column.value(QLatin1String(name))).toString(); };
        row.record = text("Record");
        row.fn = text("FN");
        row.ds = text("DS");
        row.cType = text("CType");
        row.req = text("Req");
        row.desc = text("Desc");
        row.fillingChar = text("FillingChar");
        const QVariant len = values.at(column.value(kLen));
        if (!len.isValid())
            rowFail(QStringLiteral("larghezza (Len) mancante"));
        const qint64 lenValue = len.toLongLong();
        if (lenValue <= 0)
            rowFail(QStringLiteral("larghezza (Len) %1 non valida: deve essere maggiore di 0").arg(lenValue));
        if (lenValue > MaxFieldWidth)
            rowFail(QStringLiteral("larghezza (Len) %1 oltre il massimo di %2").arg(lenValue).arg(MaxFieldWidth));
        row.len = static_cast<int>(lenValue);
        // Ord must be unique: emplace would silently drop the second row, and Install finds the
        // bookmark of a row by this number.
        if (byOrd.count(ordValue))
            rowFail(QStringLiteral("Ord ripetuto"));
        // One character of the single-byte range, because DecodeInto finds the rows of a line by
        // its first byte alone.
        if (row.record.size() != 1 || !IsRecordChar(row.record.at(0)) || row.record.at(0) == u' ')
            rowFail(QStringLiteral("tipo record '%1' non valido: deve essere un solo carattere").arg(row.record));
        if (!IsKnownCType(row.cType))
            rowFail(QStringLiteral("tipo di contenuto (CType) '%1' sconosciuto").arg(row.cType));
        if (!IsKnownReq(row.req))
            rowFail(QStringLiteral("regola (Req) '%1' sconosciuta").arg(row.req));
        if (row.fillingChar.size() > 1)
            rowFail(QStringLiteral("carattere di riempimento '%1' più lungo di un carattere").arg(row.fillingChar));
        if (row.fillingChar.size() == 1 && !IsRecordChar(row.fillingChar.at(0)))
            rowFail(QStringLiteral("carattere di riempimento non ammesso (U+%1)").arg(CodePoint(row.fillingChar.at(0))));
        // A fixed row is made of its filling character and reads no dataset, so DS and FN may stay
        // empty there.
        if (row.cType != u"F") {
            if (!TVorTracciato::DataSetNames().contains(row.ds))
                rowFail(QStringLiteral("archivio (DS) '%1' sconosciuto").arg(row.ds));
            if (row.fn.isEmpty())
                rowFail(QStringLiteral("nome del campo (FN) mancante"));
        }
        byOrd.emplace(ordValue, std::move(row));
    }

    TRecords records;
    // The map is walked in ascending Ord, so the rows of each type land in their vector in the
    // order in which they stand in the record.
    for (auto& [ord, row] : byOrd)
        records[row.record].push_back(row);
    // Makes each written line start with its own type, which is the byte DecodeInto looks at. For
    // record "3" the first row must be F, width 1, filled with "3". front() is there to be read,
    // since a type enters the hash only together with a row.
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        const TVorTracciato::TRow& first = it->front();
        if (first.cType != u"F" || first.len != 1 || first.fillingChar != first.record)
            throw EEmError(QStringLiteral("Tracciato '%1', riga Ord %2: il record '%3' deve iniziare con il suo tipo "
                                          "(CType \"F\", Len 1, FillingChar \"%3\")")
                               .arg(source)
                               .arg(first.ord)
                               .arg(first.record));
    }
    return records;
}

}  // namespace

void TVorTracciato::Install(TEmPacket packet, const QString& source) {
    TRecords records = ReadRows(packet, source);
    // Checked before anything is replaced: a refused layout leaves the previous one in place.
    const QString previousSource = m_source;
    // CheckSources and RowError read the members, so the new rows and name are put in place for
    // the check and swapped back if it throws. After a good check the local variable holds the old
    // rows until the method ends.
    std::swap(m_records, records);
    m_source = source;
    try {
        CheckSources();
    } catch (...) {
        std::swap(m_records, records);
        m_source = previousSource;
        throw;
    }

    auto layout = std::make_unique<TEmClientDataSet>();
    layout->setObjectName(QStringLiteral("cdsTraccCorrente"));
    layout->OpenOnPacket(std::move(packet));
    // The table follows the same order as the vectors in m_records, so moving through it matches
    // the order of the fields in a record.
    layout->SetIndexFieldNames(kOrd);
    layout->SetReadOnly(true);
    QHash<int, TEmBookmark> bookmarks;
    TEmField* ord = layout->FieldByName(kOrd);
    for (layout->First(); !layout->Eof(); layout->Next())
        bookmarks.insert(static_cast<int>(ord->AsInteger()), layout->GetBookmark());
    // Links each row to its place in the table, so that Position can go there without a search.
    // Bookmarks belong to this table, which is why they are taken again at each load.
    for (auto& rows : m_records) {
        for (TRow& row : rows)
            row.bookmark = bookmarks.value(row.ord);
    }
    layout->First();
    m_layout = std::move(layout);
    m_loaded = true;
    // It may still point into the rows of the previous layout, which are about to be destroyed.
    m_current = nullptr;
}

// Only datasets that are registered and open can be checked here; for the others a missing field
// comes to light in SourceField, when a record is written.
void TVorTracciato::CheckSources() const {
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it) {
        for (const TRow& row : it.value()) {
            if (row.cType == u"F")
                continue;
            const TEmClientDataSet* ds = DataSet(row.ds);
            if (!ds || !ds->Active())
                continue;
            QStringList names;
            // The heir record takes its cdsDich values from numbered fields, so each number from 1
            // to HeirCount must exist: FN "X" needs X1, X2 and so on, the names SourceField
            // builds. The bare name is not required.
            if (row.record == HeirRecord() && row.ds == u"cdsDich") {
                for (int heir = 1; heir <= HeirCount; ++heir)
                    names << row.fn + QString::number(heir);
            } else {
                names << row.fn;
            }
            for (const QString& name : names) {
                if (!ds->FindField(name))
                    RowError(row, QStringLiteral("campo '%1' non trovato in '%2'").arg(name, row.ds));
            }
        }
    }
}

// An unknown type gives a shared empty vector, not an error; the callers decide what that means.
// The reference points into m_records and must not be kept across a new load.
const std::vector<TVorTracciato::TRow>& TVorTracciato::RecordRows(const QString& record) const {
    static const std::vector<TRow> none;
    const auto it = m_records.constFind(record);
    return it == m_records.cend() ? none : it.value();
}

// The hash has no order of its own, so the types are sorted to give the same list each time.
QStringList TVorTracciato::RecordTypes() const {
    QStringList types = m_records.keys();
    types.sort();
    return types;
}

int TVorTracciato::RecordWidth(const QString& record) const {
    int width = 0;
    for (const TRow& row : RecordRows(record))
        width += row.len;
    return width;
}

// Does not return. SourceField relies on this when it goes on to use the pointer it has just
// tested, and FormatValue when it ends on this call without a value.
void TVorTracciato::RowError(const TRow& row, const QString& what) const {
    throw EEmError(QStringLiteral("Tracciato '%1', riga Ord %2: %3").arg(m_source).arg(row.ord).arg(what));
}

// --- Writing -------------------------------------------------------------------------------------

void TVorTracciato::SetHeirNumber(int heir) {
    // 0 means no heir. Any other number is appended to the cdsDich field names of whatever record
    // is written next, so it has to go back to 0 before a record that uses the plain names.
    if (heir < 0 || heir > HeirCount)
        throw EEmError(QStringLiteral("Numero erede %1 non valido").arg(heir));
    m_heir = heir;
}

// Appends one line to m_lines, and only when all its fields have been accepted; a refused record
// leaves m_lines unchanged and throws the error of the field.
void TVorTracciato::WriteRecord(const QString& recordType) {
    if (!m_loaded)
        throw EEmError(QStringLiteral("Tracciato non caricato"));
    const std::vector<TRow>& rows = RecordRows(recordType);
    if (rows.empty())
        throw EEmError(QStringLiteral("Tracciato '%1': nessun campo per il record di tipo '%2'").arg(m_source, recordType));

    // The counter goes up first, so that a record may print its own number; a refused record
    // gives it back.
    TEmClientDataSet* calc = DataSet(QStringLiteral("cdsCalc"));
    // The counter is optional: with cdsCalc closed, or without a field NR_REC_ plus the type, the
    // record is written uncounted.
    TEmField* counter = calc && calc->Active() ? calc->FindField(QStringLiteral("NR_REC_") + recordType) : nullptr;
    QVariant previous;
    const auto setCounter = [&](const QVariant& value) {
        // Edit and Post are paired only when the dataset was in Browse. If the caller is already
        // editing it, the value goes into that edit, and posting it is left to the caller.
        const bool browse = calc->State() == TEmDataSetState::Browse;
        if (browse)
            calc->Edit();
        counter->SetValue(value);
        if (browse)
            calc->Post();
    };
    if (counter) {
        // Kept as a variant and not as a number, so that a null counter can be put back as null.
        // With a counter at 4 the record sees 5, and a refusal restores 4.
        previous = counter->Value();
        setCounter(QVariant::fromValue<qint64>(counter->AsInteger() + 1));
    }
    // The layout table is moved only where it can be seen: for the conditional check, on the
    // refused field and, at the end, on the last field, where positioning every field left it.
    QString line;
    int width = 0;
    for (const TRow& row : rows)
        width += row.len;
    line.reserve(width);
    try {
        // RowText returns exactly row.len characters or throws, so the line ends up as wide as the
        // sum computed above.
        for (const TRow& row : rows)
            line += RowText(row);
    } catch (...) {
        // RowText set m_current to the row it was working on, so the table is left on the field
        // that was refused and the caller can read which one it was.
        if (m_current)
            Position(*m_current);
        m_current = nullptr;
        if (counter)
            setCounter(previous);
        throw;
    }
    Position(rows.back());
    m_current = nullptr;
    m_lines << line;
}

// Text of the field on which the layout table stands. The table knows only its own rows, so the
// matching TRow is found by comparing bookmarks among the rows of the same record type.
QString TVorTracciato::FieldText() {
    if (!m_loaded || !m_layout->Active() || m_layout->IsEmpty())
        throw EEmError(QStringLiteral("Tracciato non caricato"));
    const TEmBookmark here = m_layout->GetBookmark();
    for (const TRow& row : RecordRows(m_layout->FieldByName(QStringLiteral("Record"))->AsString())) {
        if (row.bookmark == here)
            return FieldText(row);
    }
    throw EEmError(QStringLiteral("Tracciato '%1': riga corrente non trovata").arg(m_source));
}

TEmField* TVorTracciato::SourceField(const TRow& row) const {
    TEmClientDataSet* ds = DataSet(row.ds);
    if (!ds)
        RowError(row, QStringLiteral("archivio '%1' non disponibile").arg(row.ds));
    if (!ds->Active())
        RowError(row, QStringLiteral("archivio '%1' non aperto").arg(row.ds));
    // Tested only in Browse: a dataset in edit or insert goes on to the field lookup whatever
    // IsEmpty says.
    if (ds->State() == TEmDataSetState::Browse && ds->IsEmpty())
        RowError(row, QStringLiteral("archivio '%1' senza righe").arg(row.ds));
    QString name = row.fn;
    // With heir 2, FN "X" is read from X2. Only cdsDich has numbered fields; the other archives
    // keep the plain name for any heir.
    if (m_heir != 0 && row.ds == u"cdsDich")
        name += QString::number(m_heir);
    TEmField* field = ds->FindField(name);
    if (!field)
        RowError(row, QStringLiteral("campo '%1' non trovato in '%2'").arg(name, row.ds));
    return field;
}

// Gives the bare value, without padding or width check, which are left to RowText. SourceField is
// called outside the try because its errors already name the layout row; conversion errors get
// that through RowError.
QString TVorTracciato::FormatValue(const TRow& row) {
    const TEmField* field = SourceField(row);
    try {
        if (row.cType == u"D") {
            // A null or zero date gives an empty text, so the field ends up made entirely of its
            // filling character.
            if (field->IsNull())
                return QString();
            const QDate d = field->AsDate();
            return EmDate::IsZeroDate(d) ? QString() : EmDate::FormatYmd(d);
        }
        // The raw amount counts ten-thousandths. 12.345 is 123450, rounds to 12.34 (123400), and
        // the division by 100 gives 1234; 12.355 rounds to 12.36 and gives 1236. After rounding
        // the division leaves no remainder.
        if (row.cType == u"E") {
            // Cents of the stored four-decimal amount, halves to even.
            const qint64 cents = field->AsAmount().RoundTo(2, Rounding::HalfEven).Raw() / 100;
            return QString::number(cents);
        }
        return field->AsString();
    } catch (const EEmError& e) {
        RowError(row, e.Message());
    }
}

void TVorTracciato::Position(const TRow& row) {
    if (row.bookmark && m_layout->Active())
        m_layout->GotoBookmark(row.bookmark);
}

// Moves the table onto the row first, which RowText does not do; WriteRecord calls RowText
// directly to spare that move for each field.
QString TVorTracciato::FieldText(const TRow& row) {
    Position(row);
    return RowText(row);
}

QString TVorTracciato::RowText(const TRow& row) {
    // Set before anything can throw, because WriteRecord uses it to find the refused field.
    m_current = &row;
    const QChar fill = row.fillingChar.isEmpty() ? QChar(u' ') : row.fillingChar.at(0);
    QString text;
    if (row.cType == u"F") {
        text.fill(fill, row.len);
    } else {
        text = FormatValue(row);
        // Runs before any cut, so a character that cannot be written refuses the field even if it
        // lies beyond the field width.
        for (QChar c : std::as_const(text)) {
            if (!IsRecordChar(c))
                throw EEmWarning(QStringLiteral("Carattere non ammesso (U+%1) nel campo: %2").arg(CodePoint(c), row.Label()));
        }
        // "ABCDEF" in a text field of 4 becomes "ABCD", while 12345 in a numeric field of 4 is
        // refused, since its first digits would be a different number.
        if (text.size() > row.len) {
            if (IsNumericCType(row.cType))
                throw EEmWarning(QStringLiteral("Valore troppo lungo: ") + row.Label());
            text.truncate(row.len);
        } else if (text.size() < row.len) {
            // Padded in one buffer: a record is hundreds of fields.
            const qsizetype missing = row.len - text.size();
            // With filling character 0 and width 8, the E value 1234 has 4 characters missing and
            // becomes 00001234. A text "AB" in width 4 gets its two filling characters at the end.
            if (IsRightAligned(row.cType)) {
                QString padded(row.len, fill);
                std::copy(text.cbegin(), text.cend(), padded.begin() + missing);
                text = std::move(padded);
            } else {
                text.resize(row.len, fill);
            }
        }
    }
    // The check sees the text at full width, so an empty value counts as blank only if its filling
    // character is a blank.
    CheckField(row, text);
    return text;
}

// S is checked here, F and fixed rows not at all. What remains, the C rules and also an empty Req,
// goes to CheckConditional if one is set. The codice fiscale check belongs to S only.
void TVorTracciato::CheckField(const TRow& row, const QString& text) {
    if (row.cType == u"F" || row.req == u"F")
        return;
    if (row.req == u"S") {
        if (TrimControl(text).isEmpty())
            throw EEmWarning(QStringLiteral("Campo obbligatorio: ") + row.Label());
        if (row.cType == u"CF" && !ControlCodiceFiscale(text))
            throw EEmWarning(QStringLiteral("Codice fiscale errato: ") + row.Label());
        return;
    }
    if (CheckConditional) {
        // The callback may read the current row of the layout table, so table and m_current are
        // put on this row first. It should use the text it is given: FieldText on the same row
        // would call it again. If it throws, m_current is not put back, and WriteRecord then
        // positions the table by it.
        const TRow* previous = m_current;
        m_current = &row;
        Position(row);
        CheckConditional(*this, text);
        m_current = previous;
    }
}

// --- Physical form -------------------------------------------------------------------------------

QByteArray TVorTracciato::FileBytes(const QStringList& lines) {
    // A line break inside a record would split it in two, and toLatin1 cannot carry characters
    // above U+00FF, so both are refused. Each character becomes one byte, so the widths of the
    // layout hold in the file too, where DecodeInto cuts by bytes.
    QByteArray bytes;
    for (int r = 0; r < lines.size(); ++r) {
        const QString& line = lines.at(r);
        for (int c = 0; c < line.size(); ++c) {
            const QChar ch = line.at(c);
            if (ch == u'\r' || ch == u'\n')
                throw EEmError(QStringLiteral("Il file telematico non può contenere un a capo all'interno di un "
                                              "record (riga %1, posizione %2)")
                                   .arg(r + 1)
                                   .arg(c + 1));
            if (ch.unicode() > 0xFF)
                throw EEmError(QStringLiteral("Il file telematico non può contenere il carattere U+%1 "
                                              "(riga %2, posizione %3)")
                                   .arg(CodePoint(ch))
                                   .arg(r + 1)
                                   .arg(c + 1));
        }
        bytes += line.toLatin1();
        // The last record gets its terminator as well; with no lines the result is empty.
        bytes += "\r\n";
    }
    return bytes;
}

void TVorTracciato::WriteFile(const QString& path) const {
    // Built before the folder or file is touched, so a refused character leaves the disk as it
    // was.
    const QByteArray bytes = FileBytes(m_lines);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw EEmError(QStringLiteral("Impossibile creare la cartella %1").arg(Native(folder)));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EEmError(QStringLiteral("Impossibile creare il file %1: %2").arg(Native(path), file.errorString()));
    // QSaveFile writes to a temporary file and replaces the target only in commit. After a short
    // write commit is not reached, and a file already at that path stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EEmError(QStringLiteral("Impossibile scrivere il file %1: %2").arg(Native(path), file.errorString()));
}

void TVorTracciato::RemoveFile(const QString& path) {
    QFile file(path);
    // A file that does not exist is not an error.
    if (file.exists() && !file.remove())
        throw EEmError(QStringLiteral("Impossibile eliminare il file %1: %2").arg(Native(path), file.errorString()));
}

// --- Decoding ------------------------------------------------------------------------------------

void TVorTracciato::ResetDecodeDates() {
    // Needed before decoding bytes that do not continue the previous ones: the dates left over
    // would otherwise enter the first sequence checks.
    m_declStart = QDate();
    m_declEnd = QDate();
    m_lastPeriodEnd = QDate();
}

QStringList TVorTracciato::DecodeBytes(const QByteArray& bytes) {
    QStringList log;
    // The view passed to the sink may point into a buffer that changes with the next field, so
    // each line is copied into the log at once.
    DecodeInto(bytes, [&log](QByteArrayView line) { log << QString::fromLatin1(line); });
    return log;
}

namespace {

// What decoding does with a field besides writing it.
enum class TDecodeRole { None, DeclarationStart, DeclarationEnd, PeriodEnd, PeriodStart };

// A layout row reduced to what decoding needs, with the start of its log line already encoded.
struct TDecodeRow {
    QByteArray head;  // FN="
    qsizetype len = 0;
    TDecodeRole role = TDecodeRole::None;
};

// A blank or all-zero date is no date (invalid, no note); anything else that is not a date is noted.
QDate ReadDecodedDate(QByteArrayView value, bool* bad) {
    *bad = false;
    const QByteArrayView v = value.trimmed();
    if (v.isEmpty() || v == "00000000")
        return QDate();
    QDate d;
    // A value of any other length, such as one from a line cut short, leaves d invalid and is
    // reported as bad.
    if (v.size() == 8) {
        int digits[8];
        bool plain = true;
        for (int i = 0; i < 8 && plain; ++i) {
            const char c = v.at(i);
            plain = c >= '0' && c <= '9';
            digits[i] = c - '0';
        }
        // "20230115" gives 2023, 1, 15. QDate itself turns an impossible month or day, such as
        // "20231301", into an invalid date. The array is used only when all eight characters were
        // digits, since the loop stops at the first that is not.
        d = plain ? QDate(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3], digits[4] * 10 + digits[5],
                          digits[6] * 10 + digits[7])
                  : QDate::fromString(QString::fromLatin1(v), QStringLiteral("yyyyMMdd"));
    }
    *bad = !d.isValid();
    return d;
}

}  // namespace

void TVorTracciato::DecodeInto(const QByteArray& bytes, const std::function<void(QByteArrayView)>& sink) {
    if (!m_loaded)
        throw EEmError(QStringLiteral("Tracciato non caricato"));
    // The rows of each record type, prepared once per call: the log has a line per field.
    std::array<std::optional<std::vector<TDecodeRow>>, 256> prepared;
    const auto rowsOf = [&](char type) -> const std::vector<TDecodeRow>& {
        // An empty slot means not prepared yet, an empty vector means an unknown type. The cast is
        // needed where char is signed: byte 0xE8 would give a negative index.
        std::optional<std::vector<TDecodeRow>>& slot = prepared[static_cast<unsigned char>(type)];
        if (!slot) {
            slot.emplace();
            for (const TRow& row : RecordRows(QString(QChar::fromLatin1(type)))) {
                TDecodeRow d;
                d.head = row.fn.toLatin1() + "=\"";
                d.len = row.len;
                // The role depends on the field name alone, whatever the record type.
                d.role = row.fn == u"DTFRDTINIZIO" ? TDecodeRole::DeclarationStart
                         : row.fn == u"DTFRDTFINE" ? TDecodeRole::DeclarationEnd
                         : row.fn == u"DTFRPAL"    ? TDecodeRole::PeriodEnd
                         : row.fn == u"DTFRPDAL"   ? TDecodeRole::PeriodStart
                                                   : TDecodeRole::None;
                slot->push_back(std::move(d));
            }
        }
        return *slot;
    };
    QByteArray entry;  // one log line, its buffer reused
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    while (start < size) {
        // Lines end at LF, with a CR before it dropped if present; a last line without a
        // terminator is decoded too.
        qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? size : end + 1;
        if (end < 0)
            end = size;
        QByteArrayView line(bytes.constData() + start, end - start);
        start = next;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            sink("*** riga vuota");
            continue;
        }
        const char type = line.at(0);
        // A type 1 line forgets the last period end. On other lines except type 3, a known period
        // end must equal the declaration end: with a last period to 30 June and an end of 31
        // December, the note precedes each such line until the next type 1. The dates compared are
        // those read from earlier lines.
        if (type == '1') {
            m_lastPeriodEnd = QDate();
        } else if (type != '3' && m_lastPeriodEnd.isValid() && m_lastPeriodEnd != m_declEnd) {
            sink("*** ulimo periodo non coincide con fine TFR");
        }
        const std::vector<TDecodeRow>& rows = rowsOf(type);
        if (rows.empty()) {
            entry = "*** tipo record sconosciuto: \"";
            entry += line;
            entry += '"';
            sink(entry);
            continue;
        }
        qsizetype position = 0;
        for (const TDecodeRow& row : rows) {
            // Both bounds are held to the line length. In a line of 10 bytes, a field at 8 with
            // width 5 yields 2 bytes, and the next one, at 13, starts at 10 and is empty; it still
            // gets its log line.
            const qsizetype from = qMin(position, line.size());
            const QByteArrayView value = line.sliced(from, qMin(row.len, line.size() - from));
            const char* note = nullptr;
            bool bad = false;
            switch (row.role) {
            case TDecodeRole::DeclarationStart: m_declStart = ReadDecodedDate(value, &bad); break;
            case TDecodeRole::DeclarationEnd: m_declEnd = ReadDecodedDate(value, &bad); break;
            case TDecodeRole::PeriodEnd: m_lastPeriodEnd = ReadDecodedDate(value, &bad); break;
            case TDecodeRole::PeriodStart: {
                const QDate d = ReadDecodedDate(value, &bad);
                // A period may start on the declaration start or on the day after the last period
                // end: after 30 June, 1 July is in sequence and 2 July is noted. The start must
                // stand before the end in the layout, or m_lastPeriodEnd would already be this
                // period's own end.
                if (!bad && d != m_declStart && (d.isValid() ? d.addDays(-1) : QDate()) != m_lastPeriodEnd)
                    note = " *** periodo non in sequenza ***";
                break;
            }
            case TDecodeRole::None: break;
            }
            entry.clear();
            entry += row.head;
            entry += value;
            // Notes go inside the closing quote, after the value, as in FN="20231301 *** data non
            // valida ***".
            if (note)
                entry += note;
            if (bad)
                entry += " *** data non valida ***";
            entry += '"';
            sink(entry);
            position += row.len;
        }
    }
}

void TVorTracciato::DecodeFile(const QString& sourcePath, const QString& logName) {
    if (!IsPlainFileName(logName))
        throw EEmError(QStringLiteral("Nome del file di log non valido: '%1'").arg(logName));
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw EEmError(QStringLiteral("Impossibile aprire il file %1: %2").arg(Native(sourcePath), source.errorString()));
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        throw EEmError(QStringLiteral("Impossibile leggere il file %1: %2").arg(Native(sourcePath), source.errorString()));
    source.close();
    if (!m_loaded)
        throw EEmError(QStringLiteral("Tracciato non caricato"));
    // The log is written as it is made, a block at a time (a whole file's log is several times
    // the file); a folder or file that cannot be made is reported once the file has been read.
    const QString folder = TDazUtil::LogPath();
    // Joined as it stands, so LogPath has to end with a separator.
    const QString path = folder + logName;
    QSaveFile file(path);
    QString failure;
    if (!QDir().mkpath(folder))
        failure = QStringLiteral("Impossibile creare la cartella %1").arg(Native(folder));
    else if (!file.open(QIODevice::WriteOnly))
        failure = QStringLiteral("Impossibile creare il file %1: %2").arg(Native(path), file.errorString());
    constexpr qsizetype kBlock = 1 << 20;
    QByteArray out;
    out.reserve(kBlock + 4096);
    bool writeFailed = false;
    // After a failed write nothing more is written, but the buffer is still emptied so that it
    // does not grow while decoding runs to its end.
    const auto flush = [&] {
        if (!writeFailed && !out.isEmpty() && file.write(out) != out.size())
            writeFailed = true;
        out.clear();
    };
    // Dates carry over between calls only once a whole file has been read.
    const QDate start = m_declStart, end = m_declEnd, last = m_lastPeriodEnd;
    try {
        DecodeInto(bytes, [&](QByteArrayView line) {
            // With no log to write to, the lines are dropped but decoding goes on, so the dates
            // advance and its own errors come first.
            if (!failure.isEmpty())
                return;
            out += line;
            out += "\r\n";
            if (out.size() >= kBlock)
                flush();
        });
    } catch (...) {
        // Undoes what the lines before the error changed. The log errors further down do not
        // restore the dates, as the file has been decoded to its end by then.
        m_declStart = start;
        m_declEnd = end;
        m_lastPeriodEnd = last;
        throw;
    }
    if (!failure.isEmpty())
        throw EEmError(failure);
    // Writes what is left below a full block; it must come before commit, which closes the file.
    flush();
    if (writeFailed || !file.commit())
        throw EEmError(QStringLiteral("Impossibile scrivere il file %1: %2").arg(Native(path), file.errorString()));
}
