#pragma once
// The SQL data set: a client data set whose rows come from one statement run on a connection.
//
//  * Parameters are written ":NAME" (letters, digits, '_'; not starting with a digit) and found
//    outside quoted texts ('...'), quoted names ("...") and comments (-- and /* */); "::" is a
//    PostgreSQL cast, never a parameter. Values are always bound, never spliced into the text.
//    A name used twice is one parameter with one value, bound at each place it occurs.
//  * Result column names are upper-cased (PostgreSQL folds unquoted names to lower case).
//  * The type of each result column: a hint given with SetFieldType wins; otherwise the column's
//    declared type (SQLite: the declared type of the table column; PostgreSQL: the type of a
//    column read from a table); otherwise the connection's field type hook; otherwise the type the
//    driver reports. Amounts are read back rounded to four decimals.
//  * A data-delivery hook sees the fetched rows before they become visible and may edit or
//    delete them; the data set then shows the result with an empty change log.
#include "EmClientDataSet.h"
#include "EmSQLConnection.h"
#include <QHash>
#include <QPointer>
#include <QSqlQuery>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A statement split at its parameters.
struct TEmParsedSQL {
    QStringList segments;     // text around the parameters, comments removed; occurrences + 1 items
    QStringList occurrences;  // the name of each parameter occurrence, in text order
    QVector<int> nameIndex;   // for each occurrence, its position in `names`
    QStringList names;        // distinct names (compared case-insensitively), by first occurrence

    // The text for the driver: each occurrence as '?' for SQLite; on PostgreSQL each distinct name
    // as one numbered parameter ($1, $2, ...), so that the server gives a name one type wherever it
    // occurs (":OLD_X IS NULL" alone would have none).
    QString Render(TEmDriverKind kind) const;
};
TEmParsedSQL EmParseSQL(const QString& sql);

// One parameter of a statement. Without a data type the type follows the value set; the typed
// setters fix it. Getters convert like fields: NULL reads as 0, "" or the zero date.
class TEmParam {
public:
    explicit TEmParam(const QString& name) : m_name(name) {}

    const QString& Name() const { return m_name; }
    std::optional<TEmFieldType> DataType() const { return m_type; }
    void SetDataType(TEmFieldType type);  // converts a value already set (EEmError when it does not fit)

    bool IsNull() const { return !m_value.isValid(); }
    const QVariant& Value() const { return m_value; }
    // Converted to the data type when one is set (EEmError naming the parameter when it does not
    // fit); otherwise the type follows the value (qint64, QString, QDate, Amount, double, ...).
    void SetValue(const QVariant& value);
    void Clear() { m_value = QVariant(); }  // NULL

    qint64 AsInteger() const;
    QString AsString() const;
    QDate AsDate() const;
    QDateTime AsDateTime() const;
    Amount AsAmount() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;
    void SetAsInteger(qint64 value);
    void SetAsString(const QString& value);  // a null QString is the empty text, not NULL
    void SetAsDate(const QDate& value);       // the zero date is bound as NULL
    void SetAsDateTime(const QDateTime& value);
    void SetAsAmount(const Amount& value);
    void SetAsFloat(double value);
    void SetAsBoolean(bool value);
    void SetAsBytes(const QByteArray& value);

private:
    QVariant Converted(TEmFieldType type) const;

    QString m_name;
    std::optional<TEmFieldType> m_type;
    QVariant m_value;
};

class TEmParams {
public:
    TEmParams() = default;
    TEmParams(const TEmParams&) = delete;
    TEmParams& operator=(const TEmParams&) = delete;

    int Count() const { return static_cast<int>(m_items.size()); }
    TEmParam& operator[](int index) const { return *m_items.at(static_cast<size_t>(index)); }
    TEmParam* FindParam(const QString& name) const;   // case-insensitive
    TEmParam& ParamByName(const QString& name) const;  // EEmError "Parametro '%1' non trovato"
    QStringList Names() const;
    void Clear() { m_items.clear(); }
    // Replaces the list by the given names; parameters whose name stays keep their object and value.
    void Rebuild(const QStringList& names, bool keepValues);

private:
    std::vector<std::unique_ptr<TEmParam>> m_items;
};

using TEmDataDelivery = std::function<void(TEmClientDataSet& rows)>;

struct TEmFieldTypeHint {
    TEmFieldType type = TEmFieldType::String;
    int size = 0;
};

class TEmSQLQuery : public TEmClientDataSet {
    Q_OBJECT
public:
    explicit TEmSQLQuery(QObject* parent = nullptr);
    explicit TEmSQLQuery(TEmSQLConnection* connection, QObject* parent = nullptr);
    ~TEmSQLQuery() override;

    // The connection set, else the main connection at the time of use (nullptr when neither).
    TEmSQLConnection* Connection() const;
    void SetConnection(TEmSQLConnection* connection);

    const QString& SQL() const { return m_sql; }
    // Closes the data set; the parameters follow the new text, keeping the values of names that stay.
    void SetSQL(const QString& sql);
    void RebuildParams();  // parameters from the text, all NULL
    TEmParams& Params() { return m_params; }
    const TEmParams& Params() const { return m_params; }
    TEmParam& ParamByName(const QString& name) const { return m_params.ParamByName(name); }
    TEmParam* FindParam(const QString& name) const { return m_params.FindParam(name); }

    // Type of a result column (by name, case-insensitive), winning over what the database says.
    void SetFieldType(const QString& column, TEmFieldType type, int size = 0);
    void ClearFieldTypes() { m_hints.clear(); }
    const QHash<QString, TEmFieldTypeHint>& FieldTypes() const { return m_hints; }

    // Runs the statement (rows it returns are read and dropped) and returns RowsAffected().
    int ExecSQL();
    // Rows written by the last ExecSQL; for a statement that returns rows (RETURNING), the rows
    // returned. -1 before any execution.
    int RowsAffected() const { return m_rowsAffected; }

    // Runs the statement and gives its rows after the data-delivery hook, without opening.
    TEmPacket FetchPacket();

    TEmDataDelivery OnDataDelivery;

protected:
    void DoOpen() override;

private:
    TEmParsedSQL Parsed();

    QPointer<TEmSQLConnection> m_connection;
    QString m_sql;
    std::optional<TEmParsedSQL> m_parsed;
    TEmParams m_params;
    QHash<QString, TEmFieldTypeHint> m_hints;  // upper-cased column names
    int m_rowsAffected = -1;
};

namespace EmSql {
struct TKeptStatement;  // a compiled statement kept per connection and text
}

// One statement run for many rows (the period rows of a declaration), compiled once. Each run
// takes one value per distinct parameter name of the text, in field representation, bound as
// EmSql::Execute binds them. On SQLite the statement is bound and stepped through the engine's
// own interface: Qt's binding costs more than writing the row. There it is also the statement the
// connection keeps for the text (as for ExecSQL), so a save after a save compiles nothing; while
// a batch holds it, a run of the same text compiles its own, and a statement that failed is not
// kept. Failures are EEmError "Errore del database: ..." as for any statement. A batch whose
// connection closed fails with "Connessione al database non aperta" and is destroyed safely.
class TEmStatementBatch {
public:
    TEmStatementBatch(TEmSQLConnection& connection, const QString& sql);
    ~TEmStatementBatch();
    TEmStatementBatch(const TEmStatementBatch&) = delete;
    TEmStatementBatch& operator=(const TEmStatementBatch&) = delete;

    const QStringList& Names() const { return m_parsed.names; }  // distinct names, by first use
    void Execute(const QVector<QVariant>& values);
    // The same with the values where they are stored (nullptr: NULL), read during the call only.
    void ExecuteInPlace(const QVector<const QVariant*>& values);

private:
    void Prepare(const QString& text);  // other drivers
    void Run(const QVariant* const* values, int count);

    // SQLite: the statement still compiled as taken (a close finalizes it).
    bool SqliteLive();
    QSqlQuery& SqliteQuery();

    TEmSQLConnection& m_connection;
    TEmParsedSQL m_parsed;
    TEmDriverKind m_kind;
    QString m_text;                            // the driver's text (SQLite)
    std::shared_ptr<EmSql::TKeptStatement> m_kept;  // SQLite: the connection's kept statement
    void* m_stmt = nullptr;  // sqlite3_stmt, compiled by Qt for m_kept's query or m_query
    QSqlQuery m_query;       // other drivers; SQLite when the kept statement was busy
    bool m_prepared = false;
    QVector<QVariant> m_bound;
    QVector<bool> m_isBound;
};

// --- For the SQL layer (query collections, enumerations) ---------------------------------------
namespace EmSql {

// The connection to use: the one given, else the main one; EEmError when none is open.
TEmSQLConnection& Require(TEmSQLConnection* connection);
// A value in field representation as the driver binds it (the zero date and NULL as NULL, amounts
// exactly, dates as ISO texts on SQLite).
QVariant ToDriverValue(const QVariant& value, TEmDriverKind kind);
// Prepares, binds (one value per distinct name of `sql`, field representation) and runs.
// EEmError "Errore del database: ..." on failure.
QSqlQuery Execute(TEmSQLConnection& connection, const TEmParsedSQL& sql, const QVector<QVariant>& values);
// Reads every row of an executed statement into a packet, typing columns as described above.
TEmPacket ReadRows(TEmSQLConnection& connection, QSqlQuery& query,
                   const QHash<QString, TEmFieldTypeHint>& hints);
// Gives the rows to a data-delivery hook and returns what it left, change log merged.
TEmPacket Deliver(TEmPacket packet, const TEmDataDelivery& hook);
// Rows affected by an executed statement; reads the returned rows first when there are any.
int RowsAffected(QSqlQuery& query);
// Runs a statement as ExecSQL does (SQLite keeps it compiled for the next run of the same text)
// and returns the rows it affected.
int ExecuteKept(TEmSQLConnection& connection, const TEmParsedSQL& sql, const QVector<QVariant>& values);

}  // namespace EmSql
