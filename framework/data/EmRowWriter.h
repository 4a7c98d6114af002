#pragma once
// Writes rows given as "column -> value" into a table: the demo school, test fixtures and
// benchmarks fill their databases with it.
//
//  * Every value is bound, never spliced into the text: integers, texts (a null QString is the
//    empty text), dates as the SQL layer stores them (the zero date and an invalid date as NULL),
//    amounts exactly, date-times, floats, booleans, bytes. An invalid QVariant is NULL.
//  * Table and column names come from the program, yet each is checked to be an upper-case
//    identifier (A-Z, then A-Z, 0-9 or '_') before it enters the statement: anything else is
//    refused with an EEmError.
//  * One statement per table and column list, parsed once; SQLite keeps it compiled (the SQL
//    layer's statement cache), so a writer may be kept across connection closes.
//  * Failures are EEmError "Errore del database: ..." as for any statement.
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <unordered_map>

class TEmSQLConnection;
struct TEmParsedSQL;

// One column of a row and its value, in field representation.
struct TEmColumnValue {
    TEmColumnValue(const char* name, const QVariant& v) : column(QString::fromLatin1(name)), value(v) {}
    TEmColumnValue(const QString& name, const QVariant& v) : column(name), value(v) {}
    QString column;
    QVariant value;
};
using TEmRowValues = QList<TEmColumnValue>;

// True for an upper-case SQL identifier: a letter A-Z, then letters A-Z, digits or '_'.
bool EmIsUpperIdentifier(const QString& name);

class TEmRowWriter {
public:
    // The connection given, else the main connection at the time of each write.
    explicit TEmRowWriter(TEmSQLConnection* connection = nullptr);
    explicit TEmRowWriter(TEmSQLConnection& connection) : TEmRowWriter(&connection) {}
    ~TEmRowWriter();
    TEmRowWriter(const TEmRowWriter&) = delete;
    TEmRowWriter& operator=(const TEmRowWriter&) = delete;

    // Inserts one row. EEmError "Nome di tabella non valido: ..." / "Nome di colonna non valido:
    // ..." for a name that is not an upper-case identifier, "Colonna ripetuta ..." for a column
    // given twice, "Nessuna colonna ..." for an empty row.
    void Insert(const QString& table, std::initializer_list<TEmColumnValue> columns);
    void Insert(const QString& table, const TEmRowValues& columns);

    // The INSERT text the writer runs for the table and columns (names checked as above).
    static QString InsertText(const QString& table, const QStringList& columns);

private:
    void Write(const QString& table, const TEmColumnValue* begin, const TEmColumnValue* end);

    QPointer<TEmSQLConnection> m_connection;
    bool m_hasConnection = false;
    std::unordered_map<QString, std::unique_ptr<TEmParsedSQL>> m_statements;  // "TABLE,COL1,COL2"
};
