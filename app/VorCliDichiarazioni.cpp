/*
 * Reads declarations from the database and writes them as JSON or as an aligned text table. Parse
 * turns the command line into the mode, form, number and output kind that Run then relies on, so
 * it has to succeed first. Run connects, loads either one declaration with its details or the
 * whole list, and prints the result. The helpers share the dataset's cursor: RowJson and StateText
 * read the current row, while RowsJson, ListJson and ListTable move through all rows and leave the
 * cursor at the end.
 */
#include "VorCliDichiarazioni.h"

#include "DateHelpers.h"
#include "DazMConnessione.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmQueryCollection.h"
#include "EmSQLQuery.h"
#include "VorCDichiarazioni.h"
#include "VorCliCommands.h"
#include "VorMCalcolaTfr.h"
#include "VorUDichiarazioni.h"

#include <QJsonDocument>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <vector>

namespace VorCliDichiarazioni {

namespace {

// Marks the column that is computed by StateText; it is compared by content and never looked up
// with FieldByName.
constexpr const char* kStateColumn = "STATO";

// The columns of the listing: the field (or the state) and the title of the table.
struct TListColumn {
    const char* field;
    const char* title;
};
// The order counts for the text table only, as QJsonObject sorts its keys. The field names are
// also the JSON keys, so renaming one changes what scripts read. Removing a row without lowering
// the 11 still compiles and leaves an entry of null pointers.
constexpr std::array<TListColumn, 11> kListColumns = {{
    {"ITFRID", "ID"},
    {"ITFR1_2", "TFR"},
    {"SANACODFISCALE", "Codice fiscale"},
    {"SANACOGNOME", "Cognome"},
    {"SANANOME", "Nome"},
    {"DTFRDAL", "Data inizio"},
    {"DTFRAL", "Data fine"},
    {"DTFRUTILEDAL", "Utile dal"},
    {"DTFRUTILEAL", "Utile al"},
    {"STFRORIGINE", "Origine"},
    {kStateColumn, "Stato"},
}};

bool IsState(const TListColumn& column) {
    return qstrcmp(column.field, kStateColumn) == 0;
}

// Right-aligned columns: the numbers.
bool RightAligned(const TListColumn& column) {
    return qstrcmp(column.field, "ITFRID") == 0 || qstrcmp(column.field, "ITFR1_2") == 0;
}

}  // namespace

QJsonValue FieldJson(const TEmField& field) {
    if (field.IsNull())
        return QJsonValue(QJsonValue::Null);
    switch (field.DataType()) {
    case TEmFieldType::Integer:
        return QJsonValue(field.AsInteger());
    case TEmFieldType::Amount:
        // Formatted with four decimals, while a Float goes out as a plain JSON number.
        return QJsonValue(field.AsAmount().ToFixed(4));
    case TEmFieldType::Date: {
        const QDate date = field.AsDate();
        // A zero date stands for no date and becomes null, just as a NULL field does.
        return EmDate::IsZeroDate(date) ? QJsonValue(QJsonValue::Null) : QJsonValue(EmDate::FormatIso(date));
    }
    case TEmFieldType::DateTime: {
        const QDateTime moment = field.AsDateTime();
        // The validity test comes first, so an invalid moment also ends as null rather than as an
        // empty string.
        if (!moment.isValid() || EmDate::IsZeroDate(moment.date()))
            return QJsonValue(QJsonValue::Null);
        return QJsonValue(moment.toString(Qt::ISODateWithMs));
    }
    case TEmFieldType::Float:
        return QJsonValue(field.AsFloat());
    case TEmFieldType::Boolean:
        return QJsonValue(field.AsBoolean());
    case TEmFieldType::Blob:
        // JSON has no binary type, hence Base64. RowJson leaves blobs out, so this serves direct
        // calls.
        return QJsonValue(QString::fromLatin1(field.AsBytes().toBase64()));
    case TEmFieldType::String:
    case TEmFieldType::Memo:
        // Both leave the switch for the AsString below. Without a default branch, the compiler can
        // warn when a field type is added.
        break;
    }
    return QJsonValue(field.AsString());
}

QJsonObject RowJson(const TEmClientDataSet& row) {
    QJsonObject object;
    for (int i = 0; i < row.FieldCount(); ++i) {
        const TEmField& field = *row.Field(i);
        // A blob's key is absent from the object, not null.
        if (field.DataType() != TEmFieldType::Blob)
            object.insert(field.FieldName(), FieldJson(field));
    }
    return object;
}

// Moves the cursor, so a caller that needs a certain row afterwards must position it again. No
// rows give an empty array.
QJsonArray RowsJson(TEmClientDataSet& rows) {
    QJsonArray array;
    for (rows.First(); !rows.Eof(); rows.Next())
        array.append(RowJson(rows));
    return array;
}

// NULL and the zero date both give an empty cell. Dates are written day first here, unlike the ISO
// form of FieldJson.
QString CellText(const TEmField& field) {
    if (field.IsNull())
        return QString();
    if (field.DataType() == TEmFieldType::Date)
        return EmDate::IsZeroDate(field.AsDate()) ? QString() : field.AsDate().toString(QStringLiteral("dd/MM/yyyy"));
    return field.AsString();
}

// The size of rightAligned fixes the number of columns: missing cells count as empty and surplus
// ones are dropped. A first pass finds the widths, a second one pads: with "7" and "120" in a
// right-aligned column, the 7 gets two blanks in front.
QString TextTable(const QList<QStringList>& lines, const QList<bool>& rightAligned) {
    QList<qsizetype> widths(rightAligned.size(), 0);
    for (const QStringList& cells : lines)
        for (qsizetype c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], cells.value(c).size());
    QString text;
    for (const QStringList& cells : lines) {
        QString line;
        for (qsizetype c = 0; c < widths.size(); ++c) {
            if (c > 0)
                line += QLatin1String("  ");
            const QString cell = cells.value(c);
            line += rightAligned.at(c) ? cell.rightJustified(widths[c]) : cell.leftJustified(widths[c]);
        }
        // Removes the padding of the last left-aligned cells, so no line ends in blanks.
        while (line.endsWith(u' '))
            line.chop(1);
        text += line + u'\n';
    }
    return text;
}

// Works on the current row of the list, so it must be called inside the loop over the rows.
QString StateText(const TEmClientDataSet& list) {
    return TVorDichiarazioni::Caption(TVorDichiarazioni::State(list)).trimmed();
}

QJsonArray ListJson(TEmClientDataSet& list) {
    QJsonArray array;
    for (list.First(); !list.Eof(); list.Next()) {
        QJsonObject object;
        for (const TListColumn& column : kListColumns) {
            const QString name = QString::fromLatin1(column.field);
            object.insert(name, IsState(column) ? QJsonValue(StateText(list)) : FieldJson(*list.FieldByName(name)));
        }
        array.append(object);
    }
    return array;
}

QString ListTable(TEmClientDataSet& list) {
    QList<QStringList> lines;
    QStringList titles;
    QList<bool> right;
    for (const TListColumn& column : kListColumns) {
        titles << QString::fromUtf8(column.title);
        right << RightAligned(column);
    }
    // The titles are a line like the others, so they count for the widths: "Codice fiscale" makes
    // its column at least 14 wide. An empty list prints the titles alone.
    lines << titles;
    for (list.First(); !list.Eof(); list.Next()) {
        QStringList cells;
        for (const TListColumn& column : kListColumns)
            cells << (IsState(column) ? StateText(list) : CellText(*list.FieldByName(QString::fromLatin1(column.field))));
        lines << cells;
    }
    return TextTable(lines, right);
}

QJsonObject DeclarationJson(qint64 declarationId, TdmVorCalcolaTfr& module) {
    TEmSQLQuery header;
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_DIC"), header, QStringLiteral("EXECUTE"));
    header.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(declarationId);
    header.Open();
    // Checked before the other queries run; Run turns the error into a message and status 1, with
    // nothing yet written to the output.
    if (header.IsEmpty())
        throw EEmError(QStringLiteral("Dichiarazione %1 non trovata").arg(declarationId));

    TEmClientDataSet detail;
    module.LoadDeclarationDetail(header, detail);

    TEmSQLQuery periods;
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_PERIODI"), periods, QStringLiteral("SELECT"));
    periods.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(declarationId);
    periods.Open();

    // The qualification rows of every period, period by period in the periods' order.
    QJsonArray qualifications;
    TEmSQLQuery periodQualifications;
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_QUAL_SEL"), periodQualifications, QStringLiteral("EXECUTE"));
    for (periods.First(); !periods.Eof(); periods.Next()) {
        // One query object serves all periods: it is closed, given the next period's key and
        // opened again, since rows already fetched do not follow a changed parameter.
        periodQualifications.Close();
        periodQualifications.ParamByName(QStringLiteral("ITFRPID"))
            .SetAsInteger(periods.FieldByName(QStringLiteral("ITFRPID"))->AsInteger());
        periodQualifications.Open();
        // The rows go into one flat array: two periods with 2 and 3 rows give 5 entries, not two
        // nested lists.
        for (const QJsonValue& row : RowsJson(periodQualifications))
            qualifications.append(row);
    }
    periodQualifications.Close();

    QJsonObject declaration;
    declaration.insert(QStringLiteral("testata"), RowJson(header));
    // RowJson reads the current row, so the cursor is placed explicitly after the load.
    detail.First();
    declaration.insert(QStringLiteral("dettaglio"), RowJson(detail));
    // The loop above left the periods at their end; RowsJson starts again from the first.
    declaration.insert(QStringLiteral("periodi"), RowsJson(periods));
    declaration.insert(QStringLiteral("qualifiche"), qualifications);
    return declaration;
}

bool TVorCliListing::Parse(const VorCli::TVorCliCall& call) {
    // The command's name chooses the mode, so renaming it in the table must be matched here.
    m_single = call.Command().name == QLatin1String("dichiarazione");
    m_form = 0;
    m_json = call.IsSet(QStringLiteral("json"));
    m_id = 0;
    // The status from UsageError is dropped: the caller sees only false, with the message already
    // written.
    const auto refuse = [&call](const QString& reason) {
        call.UsageError(reason);
        return false;
    };
    if (m_single) {
        // A missing argument arrives as an empty string and is refused by the same test.
        const std::optional<qint64> id = VorCli::PositiveNumber(call.Argument(0));
        if (!id)
            return refuse(QStringLiteral("Numero di dichiarazione non valido: %1").arg(call.Argument(0)));
        m_id = *id;
        // One declaration is given only as JSON; the option is asked for so that a plain form can
        // come later without changing what a script already gets.
        if (!m_json)
            return refuse(QStringLiteral("Opzione --json mancante"));
        return true;
    }
    // Each value is checked and the last one wins: "--tfr 1 --tfr 2" leaves 2, but "--tfr 3 --tfr
    // 1" is refused for the 3. Without the option, m_form stays 0.
    for (const QString& value : call.Values(QStringLiteral("tfr"))) {
        if (value != QLatin1String("1") && value != QLatin1String("2"))
            return refuse(QStringLiteral("Modello TFR non valido: %1 (1 o 2)").arg(value));
        m_form = value.toInt();
    }
    return true;
}

int TVorCliListing::Run(TdmdazConnessione& connection, QTextStream& out, QTextStream& err) const {
    try {
        if (!connection.ConnectAndPrepare() || !connection.xqoMain.Connected()) {
            // The reason was shown through the port, which writes it to the error stream.
            err << "Avvio non riuscito\n";
            return 1;
        }
        if (m_single) {
            TdmVorCalcolaTfr module;
            // The object is complete before anything is printed, so an error while loading leaves
            // no half-written JSON.
            const QJsonObject declaration = DeclarationJson(m_id, module);
            out << QJsonDocument(declaration).toJson(QJsonDocument::Indented);
            return 0;
        }
        TEmQueryCollection list;
        VorDichiarazioni::OpenListOfForm(list, m_form);
        if (m_json)
            out << QJsonDocument(ListJson(list)).toJson(QJsonDocument::Indented);
        else
            out << ListTable(list);
        list.Close();
        return 0;
    } catch (const EEmError& e) {
        err << e.Message() << "\n";
    } catch (const std::exception& e) {
        err << QString::fromUtf8(e.what()) << "\n";
    }
    // Both handlers arrive here, giving the same status as a failed start.
    return 1;
}

}  // namespace VorCliDichiarazioni
