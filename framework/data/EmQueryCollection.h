#pragma once
// The query collection: an in-memory data set fed from its own SQL data set, that writes its
// changes back with statement lists.
//
//  * Open runs the command text and fetches every row (the SQL data set's data-delivery hook runs
//    first, then the collection's). Filters, indexes and Locate are the data set's own.
//  * InsertSQL, UpdateSQL and DeleteSQL hold the statements run, in order, for each inserted,
//    modified or deleted row. In them ":NAME" is the row's new value of field NAME, ":OLD_NAME" the
//    value the database holds (for an insert, the new one); any other name is taken from the
//    collection's parameters. AutoBuildSQL derives the three lists from the provider flags.
//  * ApplyUpdates writes the pending rows in the order of their first change, each inside a
//    savepoint, in a transaction of its own unless one is already active. The first update or
//    delete statement of a row must find the row ("Record modificato o eliminato da un altro
//    utente" otherwise). A refused row goes to OnReconcileError, whose action decides:
//      Skip     the change stays pending (the proposed action, and the one without a handler);
//      Cancel   the change is undone in the data set;
//      Merge,
//      Correct  the database is accepted as it is: the change leaves the log unwritten;
//      Abort    stop; with its own transaction nothing this call wrote stays.
//    Skip and Abort count as errors; more than maxErrors of them (-1 = no limit) stop the call
//    and, with its own transaction, leave nothing written. Rows written are accepted in the data
//    set only once their writing is final (committed, or inside the caller's transaction).
#include "EmSQLQuery.h"
#include <QStringList>
#include <functional>

enum class TEmUpdateKind { Modify, Insert, Delete };
enum class TEmUpdateMode { WhereAll, WhereKeyOnly };
enum class TEmReconcileAction { Skip, Abort, Merge, Correct, Cancel };
// What BeforeUpdateRecord did with a row: nothing (the statements run), wrote it itself (the
// change is accepted as written), or left it (the change stays pending, not an error).
enum class TEmUpdateRecordAction { Default, Handled, Skip };

class TEmDataStore;
struct TEmRecord;

// The row being written, as the write statements see it.
class TEmUpdateRow {
public:
    TEmUpdateRow(TEmUpdateKind kind, TEmDataStore* store, TEmRecord* record);

    TEmUpdateKind Kind() const { return m_kind; }
    const TEmFieldDefs& Fields() const;
    int FieldIndex(const QString& name) const;  // case-insensitive; -1 when absent
    const QVector<QVariant>& NewValues() const { return m_newValues; }
    const QVector<QVariant>& OldValues() const { return m_oldValues; }
    QVariant NewValue(const QString& name) const;  // EEmError "Campo '%1' non trovato"
    QVariant OldValue(const QString& name) const;
    // Changes the value written (a key assigned before the insert), converted to the field's type.
    // The data set shows it without a new change log entry: an inserted row at once, a modified
    // row once written (its old values must keep identifying the database row until then).
    void SetNewValue(const QString& name, const QVariant& value);
    void SetNewValue(int field, const QVariant& value);  // by position ("the first field")
    // Fields whose value SetNewValue changed.
    const QVector<int>& ChangedFields() const { return m_changed; }

private:
    int RequireField(const QString& name) const;

    TEmUpdateKind m_kind;
    TEmDataStore* m_store;
    TEmRecord* m_record;
    QVector<QVariant> m_newValues;
    QVector<QVariant> m_oldValues;
    QVector<int> m_changed;
};

class TEmReconcileError {
public:
    TEmReconcileError(TEmUpdateKind kind, const QString& message, TEmUpdateRow& row)
        : m_kind(kind), m_message(message), m_row(row) {}
    TEmUpdateKind Kind() const { return m_kind; }
    const QString& Message() const { return m_message; }
    const TEmUpdateRow& Row() const { return m_row; }
    QVariant NewValue(const QString& name) const { return m_row.NewValue(name); }
    QVariant OldValue(const QString& name) const { return m_row.OldValue(name); }
    TEmReconcileAction ProposedAction() const { return TEmReconcileAction::Skip; }

private:
    TEmUpdateKind m_kind;
    QString m_message;
    TEmUpdateRow& m_row;
};

class TEmQueryCollection : public TEmClientDataSet {
    Q_OBJECT
public:
    explicit TEmQueryCollection(QObject* parent = nullptr);
    explicit TEmQueryCollection(TEmSQLConnection* connection, QObject* parent = nullptr);
    ~TEmQueryCollection() override;

    TEmSQLQuery* GetSqlDataSet() const { return m_sql; }
    TEmSQLConnection* Connection() const { return m_sql->Connection(); }
    void SetConnection(TEmSQLConnection* connection) { m_sql->SetConnection(connection); }

    // --- Select -----------------------------------------------------------------------------
    QString CommandText() const { return m_sql->SQL(); }
    void SetCommandText(const QString& text);  // closes; parameters follow the text
    void RebuildParams() { m_sql->RebuildParams(); }
    TEmParams& Params() { return m_sql->Params(); }
    TEmParam& ParamByName(const QString& name) const { return m_sql->ParamByName(name); }
    TEmParam* FindParam(const QString& name) const { return m_sql->FindParam(name); }
    void SetFieldType(const QString& column, TEmFieldType type, int size = 0) {
        m_sql->SetFieldType(column, type, size);
    }
    // Kept for the forms that set it; every row is fetched at Open whatever its value (-1 = all).
    int PacketRecords() const { return m_packetRecords; }
    void SetPacketRecords(int records) { m_packetRecords = records; }

    // Runs after the SQL data set's own hook, on the rows the collection is about to show.
    TEmDataDelivery OnDataDelivery;

    // --- Writing ----------------------------------------------------------------------------
    QStringList& InsertSQL() { return m_insertSQL; }
    QStringList& UpdateSQL() { return m_updateSQL; }
    QStringList& DeleteSQL() { return m_deleteSQL; }
    const QStringList& InsertSQL() const { return m_insertSQL; }
    const QStringList& UpdateSQL() const { return m_updateSQL; }
    const QStringList& DeleteSQL() const { return m_deleteSQL; }
    void SetInsertSQL(const QStringList& statements) { m_insertSQL = statements; }
    void SetUpdateSQL(const QStringList& statements) { m_updateSQL = statements; }
    void SetDeleteSQL(const QStringList& statements) { m_deleteSQL = statements; }

    // The table written by the derived statements: the one set, else the first table named after
    // the outermost FROM of the command text (empty when there is none).
    QString UpdateTableName() const;
    void SetUpdateTableName(const QString& table) { m_updateTableName = table; }
    TEmUpdateMode UpdateMode() const { return m_updateMode; }
    void SetUpdateMode(TEmUpdateMode mode) { m_updateMode = mode; }

    // Replaces the three lists with statements derived from the fields' provider flags (pfInUpdate
    // columns are written; pfInWhere, or pfInKey with WhereKeyOnly, identify the row, NULL-safe;
    // memos and blobs never identify a row). EEmError without fields, table or identifying column.
    void AutoBuildSQL();
    // When true, ApplyUpdates derives the statements of a kind whose list is empty.
    bool AutoBuild() const { return m_autoBuild; }
    void SetAutoBuild(bool autoBuild) { m_autoBuild = autoBuild; }
    QString BuildInsertSQL() const;
    QString BuildUpdateSQL() const;
    QString BuildDeleteSQL() const;

    // Writes the pending changes; returns the number of errors (see above). A call made from one
    // of its own callbacks (an after-post handler reached from them) writes nothing and returns 0:
    // the running call writes what was pending when it started.
    int ApplyUpdates(int maxErrors);

    std::function<TEmReconcileAction(TEmReconcileError&)> OnReconcileError;
    // Called for each row before its statements; may write the row itself, leave it, or change the
    // values written (TEmUpdateRow::SetNewValue). An exception makes the row refused.
    std::function<TEmUpdateRecordAction(TEmUpdateKind, TEmUpdateRow&)> BeforeUpdateRecord;

    // --- Keys -------------------------------------------------------------------------------
    // The generator asked by GenerateID: the one set, else UpdateTableName().
    QString GeneratorName() const;
    void SetGeneratorName(const QString& name) { m_generatorName = name; }
    qint64 GenerateID();  // next key from the connection's key generator

protected:
    void DoOpen() override;

private:
    TEmFieldDefs WriteFields() const;
    QStringList StatementsFor(TEmUpdateKind kind) const;
    QString WhereClause() const;
    QString RequireUpdateTable() const;
    void WriteRow(TEmSQLConnection& connection, TEmUpdateRow& row, const QVector<TEmParsedSQL>& statements);

    TEmSQLQuery* m_sql;
    QStringList m_insertSQL;
    QStringList m_updateSQL;
    QStringList m_deleteSQL;
    QString m_updateTableName;
    QString m_generatorName;
    TEmUpdateMode m_updateMode = TEmUpdateMode::WhereAll;
    bool m_autoBuild = false;
    int m_packetRecords = -1;
    quint64 m_savepointSerial = 0;
    bool m_applying = false;
};
