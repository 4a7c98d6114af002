/*
 * Inserts rows given as column and value pairs, parsing each distinct statement once. Both Insert
 * forms pass a plain range to Write, which checks the names, builds a key from them and looks for
 * a kept statement. InsertText runs only when the key is new, and values are bound by position, so
 * they must stay in column order.
 */
#include "EmRowWriter.h"

#include "EmExceptions.h"
#include "EmSQLConnection.h"
#include "EmSQLQuery.h"

#include <QSet>
#include <QStringList>
#include <QVector>

// Compares plain ASCII ranges, so accented capitals fail: ITEM_2 passes, while Item, _ITEM and
// 2ITEM do not. The empty test must come first because at(0) needs a character.
bool EmIsUpperIdentifier(const QString& name) {
    if (name.isEmpty() || name.at(0) < u'A' || name.at(0) > u'Z')
        return false;
    for (const QChar c : name)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'))
            return false;
    return true;
}

namespace {

void CheckTable(const QString& table) {
    if (!EmIsUpperIdentifier(table))
        throw EEmError(QStringLiteral("Nome di tabella non valido: \"%1\"").arg(table));
}

void CheckColumn(const QString& table, const QString& column) {
    if (!EmIsUpperIdentifier(column))
        throw EEmError(QStringLiteral("Nome di colonna non valido nella tabella %1: \"%2\"").arg(table, column));
}

}  // namespace

TEmRowWriter::TEmRowWriter(TEmSQLConnection* connection)
    : m_connection(connection), m_hasConnection(connection != nullptr) {}

TEmRowWriter::~TEmRowWriter() = default;

QString TEmRowWriter::InsertText(const QString& table, const QStringList& columns) {
    CheckTable(table);
    if (columns.isEmpty())
        throw EEmError(QStringLiteral("Nessuna colonna da scrivere nella tabella %1").arg(table));
    QSet<QString> seen;
    QStringList params;
    for (const QString& column : columns) {
        CheckColumn(table, column);
        // A repeated column would give one parameter name for two values and break the binding by
        // position in Write.
        if (seen.contains(column))
            throw EEmError(QStringLiteral("Colonna ripetuta nella tabella %1: %2").arg(table, column));
        seen.insert(column);
        params << u':' + column;
    }
    return QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) +
           QStringLiteral(") VALUES (") + params.join(QStringLiteral(", ")) + u')';
}

void TEmRowWriter::Insert(const QString& table, std::initializer_list<TEmColumnValue> columns) {
    Write(table, columns.begin(), columns.end());
}

void TEmRowWriter::Insert(const QString& table, const TEmRowValues& columns) {
    Write(table, columns.constData(), columns.constData() + columns.size());
}

void TEmRowWriter::Write(const QString& table, const TEmColumnValue* begin, const TEmColumnValue* end) {
    // Stops a writer whose connection was set at construction but has since become null.
    if (m_hasConnection && m_connection.isNull())
        throw EEmError(QStringLiteral("Connessione al database non impostata"));
    TEmSQLConnection& connection = EmSql::Require(m_connection.data());
    // Names are checked on every row: the key of a kept statement is only ever made of identifiers.
    CheckTable(table);
    // Table T with A and B gives "T,A,B". No identifier holds a comma, so different lists cannot
    // share a key; B before A is a separate statement.
    QString key = table;
    QVector<QVariant> values;
    values.reserve(static_cast<int>(end - begin));
    for (const TEmColumnValue* c = begin; c != end; ++c) {
        CheckColumn(table, c->column);
        key += u',';
        key += c->column;
        values.append(c->value);
    }
    auto it = m_statements.find(key);
    if (it == m_statements.end()) {
        QStringList columns;
        for (const TEmColumnValue* c = begin; c != end; ++c)
            columns << c->column;
        // InsertText throws on an empty or repeated column list before anything is stored, so a
        // refused row leaves no entry behind.
        auto parsed = std::make_unique<TEmParsedSQL>(EmParseSQL(InsertText(table, columns)));
        it = m_statements.emplace(key, std::move(parsed)).first;
    }
    // The parameters are the columns in their order: distinct names, one value each.
    EmSql::ExecuteKept(connection, *it->second, values);
}
