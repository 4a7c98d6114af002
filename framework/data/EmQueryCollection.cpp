/*
 * Carries a data set's pending changes back to its database table. Opening sends the fetched
 * packet through the delivery hook into the data set, and the provider flags of its fields later
 * shape the derived INSERT, UPDATE and DELETE texts. ApplyUpdates settles the statements for each
 * kind of change first, with every parameter tied to a field or collection parameter, and then
 * writes row by row under savepoints. The data set's own log is brought up to date after the
 * transaction has been settled, so a failure on the way leaves the written rows pending.
 */
#include "EmQueryCollection.h"

#include "EmDataStore.h"
#include "EmExceptions.h"
#include "EmTransaction.h"

#include <QRegularExpression>
#include <optional>

namespace {

// Passing names are put into SQL text without quotes, so ITEM_2 is accepted while 2ITEM and "UNIT
// PRICE" are not.
bool IsIdentifier(const QString& name) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(name).hasMatch();
}

QString KindText(TEmUpdateKind kind) {
    switch (kind) {
    case TEmUpdateKind::Insert:
        return QStringLiteral("inserimento");
    case TEmUpdateKind::Modify:
        return QStringLiteral("modifica");
    case TEmUpdateKind::Delete:
        return QStringLiteral("cancellazione");
    }
    return QString();
}

// Returns false for an unmodified record and leaves *kind unset, so callers must test the result
// before reading it.
bool KindOf(const TEmRecord& record, TEmUpdateKind* kind) {
    switch (record.status) {
    case TEmUpdateStatus::Inserted:
        *kind = TEmUpdateKind::Insert;
        return true;
    case TEmUpdateStatus::Modified:
        *kind = TEmUpdateKind::Modify;
        return true;
    case TEmUpdateStatus::Deleted:
        *kind = TEmUpdateKind::Delete;
        return true;
    case TEmUpdateStatus::Unmodified:
        break;
    }
    return false;
}

// On names that differ only in case the first field wins.
int FieldIndexIn(const TEmFieldDefs& fields, const QString& name) {
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The first table after the outermost FROM of a select; comments and parameters are ignored.
QString TableOfSelect(const QString& sql) {
    // Joining the pieces with " ? " keeps the words on either side of a parameter from running
    // together.
    const QString text = EmParseSQL(sql).segments.join(QStringLiteral(" ? "));
    const int n = static_cast<int>(text.size());
    int depth = 0;
    int i = 0;
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    while (i < n) {
        const QChar c = text.at(i);
        // Quoted text is jumped over whole, so a FROM or a parenthesis inside it is not counted. A
        // doubled quote ends one stretch and starts the next: 'it''s' is skipped in two steps.
        if (c == u'\'' || c == u'"') {
            int j = i + 1;
            while (j < n && text.at(j) != c)
                ++j;
            i = j + 1;
            continue;
        }
        if (c == u'(') {
            ++depth;
            ++i;
            continue;
        }
        if (c == u')') {
            --depth;
            ++i;
            continue;
        }
        if (!isWordChar(c)) {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && isWordChar(text.at(j)))
            ++j;
        const QString word = text.mid(i, j - i);
        i = j;
        // Whole words are compared, so DATE_FROM does not match, and only at depth 0. In SELECT A,
        // (SELECT MAX(B) FROM X) FROM Y the first FROM is met at depth 1 and passed over, and the
        // result is Y.
        if (depth != 0 || word.compare(QLatin1String("FROM"), Qt::CaseInsensitive) != 0)
            continue;
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i >= n)
            return QString();
        // A quoted name is returned with its quotes, ready to be placed in a statement.
        if (text.at(i) == u'"') {
            const int close = static_cast<int>(text.indexOf(u'"', i + 1));
            return close < 0 ? QString() : text.mid(i, close - i + 1);
        }
        // The dot is accepted so that MAIN.ITEMS comes back whole. When a subquery follows FROM,
        // the scan stops at once on its parenthesis and the result is empty, which
        // RequireUpdateTable turns into an error.
        int k = i;
        while (k < n && (isWordChar(text.at(k)) || text.at(k) == u'.'))
            ++k;
        return text.mid(i, k - i);
    }
    return QString();
}

}  // namespace

// --- The row being written ---------------------------------------------------------------------

TEmUpdateRow::TEmUpdateRow(TEmUpdateKind kind, TEmDataStore* store, TEmRecord* record)
    : m_kind(kind), m_store(store), m_record(record), m_newValues(record->values),
      m_oldValues(record->OldValues()) {}

const TEmFieldDefs& TEmUpdateRow::Fields() const { return m_store->Fields(); }

int TEmUpdateRow::FieldIndex(const QString& name) const { return m_store->FieldIndex(name); }

// Throws instead of passing -1 on, because QVector::value(-1) would quietly yield an invalid
// QVariant that looks like a NULL.
int TEmUpdateRow::RequireField(const QString& name) const {
    const int index = FieldIndex(name);
    if (index < 0)
        throw EEmError(QStringLiteral("Campo '%1' non trovato").arg(name));
    return index;
}

QVariant TEmUpdateRow::NewValue(const QString& name) const { return m_newValues.value(RequireField(name)); }

QVariant TEmUpdateRow::OldValue(const QString& name) const { return m_oldValues.value(RequireField(name)); }

void TEmUpdateRow::SetNewValue(const QString& name, const QVariant& value) { SetNewValue(RequireField(name), value); }

void TEmUpdateRow::SetNewValue(int index, const QVariant& value) {
    if (index < 0 || index >= Fields().size())
        throw EEmError(QStringLiteral("Campo numero %1 non trovato").arg(index));
    const TEmFieldDef& def = Fields().at(index);
    QVariant converted;
    // Conversion comes before any assignment, so a refused value leaves the row as it was.
    if (!CoerceValue(value, def.type, &converted))
        throw EEmError(QStringLiteral("Valore non valido per il campo '%1'").arg(def.name));
    m_newValues[index] = converted;
    // A field set twice is listed once; its latest value is the one in m_newValues.
    if (!m_changed.contains(index))
        m_changed.append(index);
    if (m_kind == TEmUpdateKind::Insert)
        m_store->SetValueUnlogged(m_record, index, converted);
}

// --- The collection ----------------------------------------------------------------------------

TEmQueryCollection::TEmQueryCollection(QObject* parent) : TEmQueryCollection(nullptr, parent) {}

// The SQL data set gets this object as its parent, which is why the destructor has nothing to
// release.
TEmQueryCollection::TEmQueryCollection(TEmSQLConnection* connection, QObject* parent)
    : TEmClientDataSet(parent), m_sql(new TEmSQLQuery(connection, this)) {}

TEmQueryCollection::~TEmQueryCollection() = default;

// Closes first, because the rows and fields on show belong to the old command text.
void TEmQueryCollection::SetCommandText(const QString& text) {
    if (Active())
        Close();
    m_sql->SetSQL(text);
}

// The hook receives the packet before the data set loads it, so what Deliver returns is what gets
// shown.
void TEmQueryCollection::DoOpen() {
    TEmPacket packet = m_sql->FetchPacket();
    OpenOnPacket(EmSql::Deliver(std::move(packet), OnDataDelivery));
}

// Worked out again at each call, so without an explicit name the table follows any change of the
// command text.
QString TEmQueryCollection::UpdateTableName() const {
    return m_updateTableName.isEmpty() ? TableOfSelect(m_sql->SQL()) : m_updateTableName;
}

QString TEmQueryCollection::RequireUpdateTable() const {
    const QString table = UpdateTableName();
    if (table.isEmpty())
        throw EEmError(QStringLiteral("Tabella da aggiornare non indicata"));
    return table;
}

// An open data set answers with its store's fields; a closed one falls back to its field
// definitions, so statements can be derived before opening if those are filled in.
TEmFieldDefs TEmQueryCollection::WriteFields() const {
    const TEmFieldDefs fields = Active() ? Store()->Fields() : FieldDefs();
    if (fields.isEmpty())
        throw EEmError(QStringLiteral("Campi non disponibili: aprire il data set prima di derivarne le istruzioni"));
    return fields;
}

namespace {

// Columns keep the order of the fields. Names are checked only for fields flagged pfInUpdate, so a
// computed column with an odd name does no harm once that flag is off.
QStringList WrittenColumns(const TEmFieldDefs& fields, const QString& table) {
    QStringList columns;
    for (const TEmFieldDef& f : fields) {
        if ((f.providerFlags & pfInUpdate) == 0)
            continue;
        if (!IsIdentifier(f.name))
            throw EEmError(QStringLiteral("Il campo '%1' non può essere scritto nella tabella %2").arg(f.name, table));
        columns << f.name;
    }
    if (columns.isEmpty())
        throw EEmError(QStringLiteral("Nessun campo da scrivere nella tabella %1").arg(table));
    return columns;
}

}  // namespace

QString TEmQueryCollection::WhereClause() const {
    const TEmFieldDefs fields = WriteFields();
    const QString table = RequireUpdateTable();
    // With WhereAll a change made by another user to any pfInWhere column makes the row go
    // unfound; with WhereKeyOnly such a change goes unnoticed and may be overwritten.
    const int flag = m_updateMode == TEmUpdateMode::WhereKeyOnly ? pfInKey : pfInWhere;
    QStringList terms;
    for (const TEmFieldDef& f : fields) {
        if ((f.providerFlags & flag) == 0 || f.type == TEmFieldType::Memo || f.type == TEmFieldType::Blob)
            continue;
        if (!IsIdentifier(f.name))
            throw EEmError(QStringLiteral("Il campo '%1' non può identificare le righe della tabella %2").arg(f.name, table));
        // Amounts compare at their four decimals: a value SQLite holds as a double then matches
        // the one read back, whatever binary neighbour it was stored as.
        const QString column = f.type == TEmFieldType::Amount ? QStringLiteral("ROUND(%1, 4)").arg(f.name) : f.name;
        const QString old = f.type == TEmFieldType::Amount ? QStringLiteral("ROUND(:OLD_%1, 4)").arg(f.name)
                                                           : QStringLiteral(":OLD_%1").arg(f.name);
        // In SQL, NULL = NULL is not true, hence the second half of each term. A text field NOTE
        // gives (NOTE = :OLD_NOTE OR (NOTE IS NULL AND :OLD_NOTE IS NULL)); an amount PRICE has
        // ROUND(PRICE, 4) = ROUND(:OLD_PRICE, 4) as its first half.
        terms << QStringLiteral("(%1 = %2 OR (%3 IS NULL AND :OLD_%3 IS NULL))").arg(column, old, f.name);
    }
    if (terms.isEmpty())
        throw EEmError(QStringLiteral("Nessun campo identifica le righe della tabella %1").arg(table));
    return terms.join(QStringLiteral(" AND "));
}

// For table T with writable fields ID and NAME the text is INSERT INTO T (ID, NAME) VALUES (:ID,
// :NAME); PrepareWrite later resolves those parameters back to the fields.
QString TEmQueryCollection::BuildInsertSQL() const {
    const QString table = RequireUpdateTable();
    const QStringList columns = WrittenColumns(WriteFields(), table);
    QStringList values;
    for (const QString& c : columns)
        values << u':' + c;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

QString TEmQueryCollection::BuildUpdateSQL() const {
    const QString table = RequireUpdateTable();
    QStringList assignments;
    // Every writable column is assigned, changed or not, so one text serves all modified rows.
    for (const QString& c : WrittenColumns(WriteFields(), table))
        assignments << QStringLiteral("%1 = :%1").arg(c);
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, assignments.join(QStringLiteral(", ")), WhereClause());
}

// Needs identifying fields but no pfInUpdate ones, unlike the insert and the update.
QString TEmQueryCollection::BuildDeleteSQL() const {
    return QStringLiteral("DELETE FROM %1 WHERE %2").arg(RequireUpdateTable(), WhereClause());
}

// All three texts are built before any list is replaced, so an error in one of them leaves the
// existing lists untouched.
void TEmQueryCollection::AutoBuildSQL() {
    const QString insert = BuildInsertSQL();
    const QString update = BuildUpdateSQL();
    const QString del = BuildDeleteSQL();
    m_insertSQL = QStringList{insert};
    m_updateSQL = QStringList{update};
    m_deleteSQL = QStringList{del};
}

// A list that was set wins over derivation. Derived texts are not stored, so later changes to
// flags, table or update mode take effect at the next call. An empty result is left for
// ApplyUpdates to report.
QStringList TEmQueryCollection::StatementsFor(TEmUpdateKind kind) const {
    const QStringList& list = kind == TEmUpdateKind::Insert   ? m_insertSQL
                              : kind == TEmUpdateKind::Modify ? m_updateSQL
                                                              : m_deleteSQL;
    if (!list.isEmpty() || !m_autoBuild)
        return list;
    switch (kind) {
    case TEmUpdateKind::Insert:
        return {BuildInsertSQL()};
    case TEmUpdateKind::Modify:
        return {BuildUpdateSQL()};
    case TEmUpdateKind::Delete:
        return {BuildDeleteSQL()};
    }
    return list;
}

QString TEmQueryCollection::GeneratorName() const {
    return m_generatorName.isEmpty() ? UpdateTableName() : m_generatorName;
}

qint64 TEmQueryCollection::GenerateID() {
    const QString name = GeneratorName();
    if (name.isEmpty())
        throw EEmError(QStringLiteral("Generatore di chiavi non indicato"));
    return EmSql::Require(Connection()).GenerateID(name);
}

namespace {

// Where each parameter of a write statement takes its value from.
struct ParamSource {
    enum Kind { NewValue, OldValue, Param } kind = NewValue;
    // Position in the row's value lists; stays -1 when the value comes from a collection
    // parameter.
    int field = -1;
    QString param;
};

struct PreparedStatement {
    TEmParsedSQL sql;
    QVector<ParamSource> sources;  // one per distinct name
};

// Resolves names to field positions once per statement, so writing a row needs no field lookup.
// Sources follow the order of sql.names, and the values are later gathered in that same order.
PreparedStatement PrepareWrite(const QString& text, const TEmFieldDefs& fields, const TEmParams& params) {
    PreparedStatement s;
    s.sql = EmParseSQL(text);
    for (const QString& name : s.sql.names) {
        ParamSource src;
        // The prefix counts only if the rest names a field. With a field PRICE, :OLD_PRICE is its
        // old value, even if a field OLD_PRICE exists too; with OLD_PRICE alone, it is that
        // field's new value.
        const bool old = name.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive) &&
                         FieldIndexIn(fields, name.mid(4)) >= 0;
        if (old) {
            src.kind = ParamSource::OldValue;
            src.field = FieldIndexIn(fields, name.mid(4));
        } else if ((src.field = FieldIndexIn(fields, name)) >= 0) {
            src.kind = ParamSource::NewValue;
        } else if (params.FindParam(name) != nullptr) {
            src.kind = ParamSource::Param;
            src.param = name;
        } else {
            throw EEmError(QStringLiteral("Parametro '%1' non trovato").arg(name));
        }
        s.sources.append(src);
    }
    return s;
}

}  // namespace

int TEmQueryCollection::ApplyUpdates(int maxErrors) {
    if (!Active() || m_applying)
        return 0;
    // Clears the flag on every way out, exceptions included; otherwise one failed call would make
    // all later ones return 0.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    };
    CheckBrowseMode();  // may run an after-post handler that applies the updates itself
    // Set after CheckBrowseMode so that a call made by its handler is not turned away, and before
    // the pending list is read, so the list reflects what that call did.
    const Guard guard(m_applying);
    // Holding the shared pointer keeps the store alive while the raw record pointers below are in
    // use, even if a callback closes the data set.
    const std::shared_ptr<TEmDataStore> store = Store();
    const std::vector<TEmRecord*> pending = store->PendingRecords();
    if (pending.empty())
        return 0;
    TEmSQLConnection& connection = EmSql::Require(Connection());

    // Every statement is derived and checked before anything is written.
    const TEmFieldDefs fields = store->Fields();
    // Indexed by the enum's value: Modify 0, Insert 1, Delete 2. Another kind would need larger
    // arrays.
    QVector<PreparedStatement> statements[3];
    bool prepared[3] = {false, false, false};
    for (TEmRecord* record : pending) {
        TEmUpdateKind kind;
        // Only kinds that occur among the pending rows are prepared, once each: fifty modified
        // rows need one pass and no insert statements.
        if (!KindOf(*record, &kind) || prepared[static_cast<int>(kind)])
            continue;
        const QStringList texts = StatementsFor(kind);
        if (texts.isEmpty())
            throw EEmError(QStringLiteral("Istruzioni SQL di %1 non definite").arg(KindText(kind)));
        for (const QString& text : texts)
            statements[static_cast<int>(kind)].append(PrepareWrite(text, fields, m_sql->Params()));
        prepared[static_cast<int>(kind)] = true;
    }

    // Inside a caller's unit of work the rows become part of it; otherwise the call is one of its own.
    std::optional<TEmTransaction> own;
    // The savepoints below undo single rows in both cases; this decides who commits the whole.
    if (!connection.InTransaction())
        own.emplace(&connection);
    const bool ownTransaction = own.has_value();
    // Accepted once the writing is final, with the values BeforeUpdateRecord changed in a
    // modified row.
    struct Written {
        TEmRecord* record;
        QVector<QPair<int, QVariant>> changed;
    };
    std::vector<Written> written;
    std::vector<TEmRecord*> resolved;  // accepted as the database holds them, unwritten
    int errors = 0;
    bool stopped = false;
    try {
        for (TEmRecord* record : pending) {
            TEmUpdateKind kind;
            if (!KindOf(*record, &kind))
                continue;
            TEmUpdateRow row(kind, store.get(), record);
            // The serial is a member, so names go on from one call to the next (EM_APPLY_1,
            // EM_APPLY_2) and do not repeat within a caller's transaction that spans several calls
            // of this collection.
            const QString savepoint = QStringLiteral("EM_APPLY_%1").arg(++m_savepointSerial);
            connection.Savepoint(savepoint);
            bool failed = false;
            QString message;
            TEmUpdateRecordAction action = TEmUpdateRecordAction::Default;
            try {
                if (BeforeUpdateRecord)
                    action = BeforeUpdateRecord(kind, row);
                if (action == TEmUpdateRecordAction::Default) {
                    const QVector<PreparedStatement>& list = statements[static_cast<int>(kind)];
                    // The position matters: only statement 0 has to find a row, so a later one,
                    // say on a detail table, may match nothing.
                    for (int k = 0; k < list.size(); ++k) {
                        const PreparedStatement& s = list.at(k);
                        QVector<QVariant> values;
                        values.reserve(s.sources.size());
                        for (const ParamSource& src : s.sources) {
                            switch (src.kind) {
                            case ParamSource::NewValue:
                                // Read after BeforeUpdateRecord has run, so values it set through
                                // SetNewValue are the ones bound.
                                values.append(row.NewValues().value(src.field));
                                break;
                            case ParamSource::OldValue:
                                values.append(row.OldValues().value(src.field));
                                break;
                            case ParamSource::Param:
                                // Fetched at each execution, so a handler can give a parameter a
                                // different value for each row.
                                values.append(m_sql->ParamByName(src.param).Value());
                                break;
                            }
                        }
                        QSqlQuery query = EmSql::Execute(connection, s.sql, values);
                        const int affected = EmSql::RowsAffected(query);
                        // The row's own statement comes first: finding nothing means someone else
                        // changed or removed the row since it was read.
                        if (k == 0 && kind != TEmUpdateKind::Insert && affected == 0)
                            throw EEmError(QStringLiteral("Record modificato o eliminato da un altro utente"));
                    }
                }
            } catch (const EEmAbort&) {
                // An abort is not a refused row: it skips OnReconcileError, and the outer handler
                // rolls back the call's own transaction.
                connection.RollbackToSavepoint(savepoint);
                connection.ReleaseSavepoint(savepoint);
                throw;
            } catch (const EEmError& e) {
                // Only noted here and dealt with after the try, so an exception thrown by
                // OnReconcileError itself ends the call instead of being taken for a refused row.
                failed = true;
                message = e.Message();
            }
            if (!failed) {
                connection.ReleaseSavepoint(savepoint);
                if (action != TEmUpdateRecordAction::Skip) {
                    // The row object dies with this iteration, so the changed values are copied.
                    // An insert needs no copy, since SetNewValue has already put its values in the
                    // store.
                    Written w{record, {}};
                    if (kind == TEmUpdateKind::Modify)
                        for (int field : row.ChangedFields())
                            w.changed.append({field, row.NewValues().at(field)});
                    written.push_back(std::move(w));
                }
                continue;
            }
            // Undoes all of the row's statements, including those that succeeded, before the
            // handler is asked. Rolling back to a savepoint leaves it in place, hence the release
            // that follows.
            connection.RollbackToSavepoint(savepoint);
            connection.ReleaseSavepoint(savepoint);

            TEmReconcileError error(kind, message, row);
            TEmReconcileAction reconcile = error.ProposedAction();
            if (OnReconcileError)
                reconcile = OnReconcileError(error);
            switch (reconcile) {
            case TEmReconcileAction::Skip:
                ++errors;
                break;
            case TEmReconcileAction::Abort:
                ++errors;
                stopped = true;
                break;
            case TEmReconcileAction::Cancel:
                store->RevertRecord(record);
                break;
            case TEmReconcileAction::Merge:
            case TEmReconcileAction::Correct:
                resolved.push_back(record);
                break;
            }
            // With maxErrors 0 the first error stops the call, with 2 the third does; a negative
            // limit leaves stopping to Abort.
            if (stopped || (maxErrors >= 0 && errors > maxErrors)) {
                stopped = true;
                break;
            }
        }
        // Without a transaction of its own the call neither commits nor rolls back, even when
        // stopped: rows already written stay in the caller's transaction.
        if (own) {
            if (stopped)
                own->Rollback();
            else
                own->Commit();
        }
    } catch (...) {
        // A transaction that has already ended must not be rolled back again.
        if (own && own->Active()) {
            try {
                own->Rollback();
            } catch (...) {
                // The first failure is the one to report.
            }
        }
        throw;
    }

    // After a stop with its own transaction the written rows were rolled back and must stay
    // pending; in a caller's transaction they are still in place and are accepted.
    if (!(stopped && ownTransaction)) {
        for (const Written& w : written) {
            store->AcceptRecord(w.record);
            // Follows the acceptance, so the handler's values appear in the row without becoming a
            // new pending change.
            for (const auto& [field, value] : w.changed)
                store->SetValueUnlogged(w.record, field, value);
        }
    }
    // Accepted even after a rollback, because these rows had nothing written that could be lost.
    for (TEmRecord* record : resolved)
        store->AcceptRecord(record);
    // Cancelled, merged and corrected rows are not in the count.
    return errors;
}
