#include "EmSQLQuery.h"

#include "DateHelpers.h"
#include "EmExceptions.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVarLengthArray>

#include <sqlite3.h>
#include <cstring>
#include <unordered_map>

namespace {

bool IsIdentStart(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool IsIdentChar(QChar c) { return IsIdentStart(c) || (c >= u'0' && c <= u'9'); }

// PostgreSQL type identifiers (pg_type.oid) the driver reports through QSqlField::typeID().
enum PgOid : int {
    PgBool = 16, PgBytea = 17, PgName = 19, PgInt8 = 20, PgInt2 = 21, PgInt4 = 23, PgText = 25,
    PgOidType = 26, PgFloat4 = 700, PgFloat8 = 701, PgBpchar = 1042, PgVarchar = 1043, PgDate = 1082,
    PgTimestamp = 1114, PgTimestampTz = 1184, PgNumeric = 1700
};

TEmFieldType TypeFromMeta(const QMetaType& type) {
    switch (type.id()) {
    case QMetaType::Bool:
        return TEmFieldType::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return TEmFieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return TEmFieldType::Float;
    case QMetaType::QDate:
        return TEmFieldType::Date;
    case QMetaType::QDateTime:
        return TEmFieldType::DateTime;
    case QMetaType::QByteArray:
        return TEmFieldType::Blob;
    default:
        return TEmFieldType::String;
    }
}

TEmFieldType DriverType(const QSqlField& field, TEmDriverKind kind) {
    if (kind == TEmDriverKind::PostgreSQL) {
        switch (field.typeID()) {
        case PgBool:
            return TEmFieldType::Boolean;
        case PgBytea:
            return TEmFieldType::Blob;
        case PgInt8:
        case PgInt2:
        case PgInt4:
        case PgOidType:
            return TEmFieldType::Integer;
        case PgFloat4:
        case PgFloat8:
            return TEmFieldType::Float;
        case PgNumeric:
            return TEmFieldType::Amount;
        case PgDate:
            return TEmFieldType::Date;
        case PgTimestamp:
        case PgTimestampTz:
            return TEmFieldType::DateTime;
        case PgName:
        case PgText:
        case PgBpchar:
        case PgVarchar:
            return TEmFieldType::String;
        default:
            break;
        }
    }
    return TypeFromMeta(field.metaType());
}

// Declared SQLite column type ("NUMERIC(18,4)", "VARCHAR(60)", "DOUBLE PRECISION") to a field type;
// false for a declaration that says nothing we know.
bool TypeFromDeclared(const QString& declared, TEmFieldType* type, int* size) {
    const QString decl = declared.trimmed().toUpper();
    const int paren = decl.indexOf(u'(');
    const QString base = (paren >= 0 ? decl.left(paren) : decl).trimmed();
    *size = 0;
    if (base.contains(u"INT")) {
        *type = TEmFieldType::Integer;
    } else if (base.contains(u"NUMERIC") || base.contains(u"DECIMAL")) {
        *type = TEmFieldType::Amount;
    } else if (base.contains(u"REAL") || base.contains(u"DOUB") || base.contains(u"FLOA")) {
        *type = TEmFieldType::Float;
    } else if (base.contains(u"TIMESTAMP") || base.contains(u"DATETIME")) {
        *type = TEmFieldType::DateTime;
    } else if (base.contains(u"DATE")) {
        *type = TEmFieldType::Date;
    } else if (base.contains(u"BOOL")) {
        *type = TEmFieldType::Boolean;
    } else if (base.contains(u"BLOB") || base.contains(u"BYTEA") || base.contains(u"BINARY")) {
        *type = TEmFieldType::Blob;
    } else if (base.contains(u"CHAR") || base.contains(u"TEXT") || base.contains(u"CLOB")) {
        *type = TEmFieldType::String;
        if (paren >= 0) {
            const int close = decl.indexOf(u')', paren);
            bool ok = false;
            const int n = decl.mid(paren + 1, close < 0 ? -1 : close - paren - 1).trimmed().toInt(&ok);
            if (ok && n > 0)
                *size = n;
        }
    } else {
        return false;
    }
    return true;
}

sqlite3_stmt* SqliteStatement(QSqlQuery& query) {
    if (query.result() == nullptr)
        return nullptr;
    const QVariant handle = query.result()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt* const*>(handle.constData());
}

QVariant NonNullText(const QString& text) {
    // The drivers bind a null QString as NULL: an empty text must stay a text.
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

bool InferType(const QVariant& value, TEmFieldType* type) {
    if (value.userType() == qMetaTypeId<Amount>()) {
        *type = TEmFieldType::Amount;
        return true;
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        *type = TEmFieldType::String;
        return true;
    case QMetaType::QDate:
        *type = TEmFieldType::Date;
        return true;
    case QMetaType::QDateTime:
        *type = TEmFieldType::DateTime;
        return true;
    case QMetaType::QByteArray:
        *type = TEmFieldType::Blob;
        return true;
    default:
        break;
    }
    const TEmFieldType t = TypeFromMeta(value.metaType());
    if (t == TEmFieldType::String && !value.canConvert<QString>())
        return false;
    *type = t;
    return true;
}

}  // namespace

// --- Parsing -----------------------------------------------------------------------------------

namespace {

TEmParsedSQL ParseSQLText(const QString& sql) {
    TEmParsedSQL p;
    QString current;
    const int n = static_cast<int>(sql.size());
    int i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            // Quoted text or name; a doubled quote stays inside.
            int j = i + 1;
            while (j < n) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            current += QStringView(sql).mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            int j = i + 2;
            while (j < n && sql.at(j) != u'\n' && sql.at(j) != u'\r')
                ++j;
            current += u' ';
            i = j;
            continue;
        }
        if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const int end = static_cast<int>(sql.indexOf(QLatin1String("*/"), i + 2));
            current += u' ';
            i = end < 0 ? n : end + 2;
            continue;
        }
        if (c == u':') {
            if (i + 1 < n && sql.at(i + 1) == u':') {
                current += QLatin1String("::");
                i += 2;
                continue;
            }
            if (i + 1 < n && IsIdentStart(sql.at(i + 1))) {
                int j = i + 1;
                while (j < n && IsIdentChar(sql.at(j)))
                    ++j;
                const QString name = sql.mid(i + 1, j - i - 1);
                p.segments << current;
                current.clear();
                p.occurrences << name;
                int index = -1;
                for (int k = 0; k < p.names.size(); ++k) {
                    if (p.names.at(k).compare(name, Qt::CaseInsensitive) == 0) {
                        index = k;
                        break;
                    }
                }
                if (index < 0) {
                    index = static_cast<int>(p.names.size());
                    p.names << name;
                }
                p.nameIndex << index;
                i = j;
                continue;
            }
        }
        current += c;
        ++i;
    }
    p.segments << current;
    return p;
}

}  // namespace

TEmParsedSQL EmParseSQL(const QString& sql) {
    // A batch loads the same few dozen statement texts for every employee, and splitting one
    // costs more than looking it up. The result depends on the text alone; the parts are shared
    // (copy on write), so a hit costs a hash of the text. Per thread, so no lock is needed; the
    // bound keeps texts built from outside values (filters) from piling up.
    constexpr int kMaxKept = 512;
    thread_local QHash<QString, TEmParsedSQL> kept;
    const auto found = kept.constFind(sql);
    if (found != kept.constEnd())
        return *found;
    if (kept.size() >= kMaxKept)
        kept.clear();
    return *kept.insert(sql, ParseSQLText(sql));
}

QString TEmParsedSQL::Render(TEmDriverKind kind) const {
    QString out = segments.value(0);
    for (int k = 0; k < occurrences.size(); ++k) {
        if (kind == TEmDriverKind::PostgreSQL) {
            // "abc$1" would read as one identifier on PostgreSQL.
            if (!out.isEmpty() && (IsIdentChar(out.back()) || out.back() == u'$'))
                out += u' ';
            out += u'$' + QString::number(nameIndex.at(k) + 1);
        } else {
            out += u'?';
        }
        out += segments.value(k + 1);
    }
    return out;
}

// --- Parameters --------------------------------------------------------------------------------

QVariant TEmParam::Converted(TEmFieldType type) const {
    QVariant out;
    if (!CoerceValue(m_value, type, &out))
        throw EEmError(QStringLiteral("Valore non valido per il parametro '%1' (%2)")
                           .arg(m_name, FieldTypeName(type)));
    return out;
}

void TEmParam::SetDataType(TEmFieldType type) {
    if (m_value.isValid())
        m_value = Converted(type);
    m_type = type;
}

void TEmParam::SetValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        m_value = QVariant();
        return;
    }
    TEmFieldType type;
    if (m_type) {
        type = *m_type;
    } else if (!InferType(value, &type)) {
        throw EEmError(QStringLiteral("Valore non valido per il parametro '%1' (%2)")
                           .arg(m_name, QString::fromLatin1(value.typeName())));
    }
    QVariant out;
    if (!CoerceValue(value, type, &out))
        throw EEmError(QStringLiteral("Valore non valido per il parametro '%1' (%2)")
                           .arg(m_name, FieldTypeName(type)));
    if ((type == TEmFieldType::String || type == TEmFieldType::Memo) && out.isValid() && out.toString().isNull())
        out = QStringLiteral("");
    m_type = type;
    m_value = out;
}

qint64 TEmParam::AsInteger() const { return IsNull() ? 0 : Converted(TEmFieldType::Integer).toLongLong(); }
QString TEmParam::AsString() const { return IsNull() ? QString() : Converted(TEmFieldType::String).toString(); }
QDate TEmParam::AsDate() const { return IsNull() ? EmDate::ZeroDate() : Converted(TEmFieldType::Date).toDate(); }
QDateTime TEmParam::AsDateTime() const {
    return IsNull() ? QDateTime(EmDate::ZeroDate(), QTime(0, 0)) : Converted(TEmFieldType::DateTime).toDateTime();
}
Amount TEmParam::AsAmount() const { return IsNull() ? Amount() : Converted(TEmFieldType::Amount).value<Amount>(); }
double TEmParam::AsFloat() const { return IsNull() ? 0.0 : Converted(TEmFieldType::Float).toDouble(); }
bool TEmParam::AsBoolean() const { return IsNull() ? false : Converted(TEmFieldType::Boolean).toBool(); }
QByteArray TEmParam::AsBytes() const { return IsNull() ? QByteArray() : Converted(TEmFieldType::Blob).toByteArray(); }

void TEmParam::SetAsInteger(qint64 value) {
    m_type = TEmFieldType::Integer;
    m_value = QVariant::fromValue(value);
}

void TEmParam::SetAsString(const QString& value) {
    m_type = TEmFieldType::String;
    m_value = NonNullText(value);
}

void TEmParam::SetAsDate(const QDate& value) {
    m_type = TEmFieldType::Date;
    m_value = value.isValid() ? QVariant(value) : QVariant();
}

void TEmParam::SetAsDateTime(const QDateTime& value) {
    m_type = TEmFieldType::DateTime;
    m_value = value.isValid() ? QVariant(value) : QVariant();
}

void TEmParam::SetAsAmount(const Amount& value) {
    m_type = TEmFieldType::Amount;
    m_value = QVariant::fromValue(value);
}

void TEmParam::SetAsFloat(double value) {
    m_type = TEmFieldType::Float;
    m_value = value;
}

void TEmParam::SetAsBoolean(bool value) {
    m_type = TEmFieldType::Boolean;
    m_value = value;
}

void TEmParam::SetAsBytes(const QByteArray& value) {
    m_type = TEmFieldType::Blob;
    m_value = value.isNull() ? QByteArray("") : value;
}

TEmParam* TEmParams::FindParam(const QString& name) const {
    for (const auto& p : m_items)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

TEmParam& TEmParams::ParamByName(const QString& name) const {
    TEmParam* p = FindParam(name);
    if (p == nullptr)
        throw EEmError(QStringLiteral("Parametro '%1' non trovato").arg(name));
    return *p;
}

QStringList TEmParams::Names() const {
    QStringList names;
    for (const auto& p : m_items)
        names << p->Name();
    return names;
}

void TEmParams::Rebuild(const QStringList& names, bool keepValues) {
    std::vector<std::unique_ptr<TEmParam>> items;
    for (const QString& name : names) {
        std::unique_ptr<TEmParam> kept;
        if (keepValues) {
            for (auto& old : m_items) {
                if (old && old->Name().compare(name, Qt::CaseInsensitive) == 0) {
                    kept = std::move(old);
                    break;
                }
            }
        }
        items.push_back(kept ? std::move(kept) : std::make_unique<TEmParam>(name));
    }
    m_items = std::move(items);
}

// --- Execution ---------------------------------------------------------------------------------

namespace EmSql {

TEmSQLConnection& Require(TEmSQLConnection* connection) {
    TEmSQLConnection* c = connection != nullptr ? connection : EmMainConnection();
    if (c == nullptr)
        throw EEmError(QStringLiteral("Connessione al database non impostata"));
    c->CheckConnected();
    return *c;
}

QVariant ToDriverValue(const QVariant& value, TEmDriverKind kind) {
    if (!value.isValid() || value.isNull())
        return QVariant();
    const bool sqlite = kind == TEmDriverKind::SQLite;
    if (value.userType() == qMetaTypeId<Amount>()) {
        const Amount a = value.value<Amount>();
        if (!sqlite)
            return a.ToString();  // the server reads the numeric text exactly
        // SQLite keeps NUMERIC values as integers or doubles: a whole amount goes as an integer,
        // any other as the double nearest to its decimal text, which reads back to the same amount.
        if (a.Raw() % Amount::Scale == 0)
            return QVariant::fromValue(a.Units());
        return a.NearestDouble();
    }
    switch (value.typeId()) {
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        if (EmDate::IsZeroDate(d))
            return QVariant();
        return sqlite ? QVariant(EmDate::FormatIso(d)) : QVariant(d);
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid() || EmDate::IsZeroDate(dt.date()))
            return QVariant();
        const QString format = dt.time().msec() != 0 ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                     : QStringLiteral("yyyy-MM-dd HH:mm:ss");
        return QLocale::c().toString(dt, format);
    }
    case QMetaType::Bool:
        return sqlite ? QVariant::fromValue<qint64>(value.toBool() ? 1 : 0) : QVariant(value.toBool());
    case QMetaType::QString:
        return NonNullText(value.toString());
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        return b.isNull() ? QVariant(QByteArray("")) : QVariant(b);
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
        return QVariant::fromValue(value.toLongLong());
    default:
        return value;
    }
}

QSqlQuery Execute(TEmSQLConnection& connection, const TEmParsedSQL& sql, const QVector<QVariant>& values) {
    connection.CheckConnected();
    const TEmDriverKind kind = connection.DriverKind();
    QSqlQuery query(connection.Database());
    // PostgreSQL results arrive whole anyway; a scrollable one tells which table each column
    // comes from. SQLite streams its rows.
    query.setForwardOnly(kind != TEmDriverKind::PostgreSQL);
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    const QString text = sql.Render(kind);
    if (sql.occurrences.isEmpty()) {
        // Statements without parameters run unprepared: PostgreSQL prepares DML only.
        if (!query.exec(text))
            throw EEmError(TEmSQLConnection::ErrorMessage(query.lastError()));
        return query;
    }
    if (!query.prepare(text))
        throw EEmError(TEmSQLConnection::ErrorMessage(query.lastError()));
    if (kind == TEmDriverKind::PostgreSQL) {
        for (int k = 0; k < sql.names.size(); ++k)
            query.addBindValue(ToDriverValue(values.value(k), kind));
    } else {
        for (int k = 0; k < sql.occurrences.size(); ++k)
            query.addBindValue(ToDriverValue(values.value(sql.nameIndex.at(k)), kind));
    }
    if (!query.exec()) {
        const QString message = TEmSQLConnection::ErrorMessage(query.lastError());
        connection.KeepFailedStatement(std::move(query));
        throw EEmError(message);
    }
    return query;
}

TEmPacket ReadRows(TEmSQLConnection& connection, QSqlQuery& query, const QHash<QString, TEmFieldTypeHint>& hints) {
    if (!query.isSelect())
        throw EEmError(QStringLiteral("L'istruzione SQL non restituisce righe"));
    const TEmDriverKind kind = connection.DriverKind();
    const QSqlRecord record = query.record();
    sqlite3_stmt* stmt = kind == TEmDriverKind::SQLite ? SqliteStatement(query) : nullptr;
    const int count = record.count();

    TEmPacket packet;
    QSet<QString> used;
    for (int i = 0; i < count; ++i) {
        const QSqlField field = record.field(i);
        QString name = field.name().toUpper();
        if (used.contains(name)) {
            int n = 1;
            while (used.contains(name + u'_' + QString::number(n)))
                ++n;
            name += u'_' + QString::number(n);
        }
        used.insert(name);

        const TEmFieldType driverType = DriverType(field, kind);
        TEmFieldType type = driverType;
        int size = 0;
        const auto hint = hints.constFind(name);
        if (hint != hints.constEnd()) {
            type = hint->type;
            size = hint->size;
        } else {
            bool declared = false;
            if (kind == TEmDriverKind::SQLite) {
                const char* decl = stmt != nullptr ? sqlite3_column_decltype(stmt, i) : nullptr;
                if (decl != nullptr && *decl != '\0')
                    declared = TypeFromDeclared(QString::fromUtf8(decl), &type, &size);
            } else {
                declared = !field.tableName().isEmpty();
                if (type == TEmFieldType::String && (field.typeID() == PgVarchar || field.typeID() == PgBpchar) &&
                    field.length() > 0)
                    size = field.length();
            }
            if (!declared && connection.FieldTypeHook()) {
                const std::optional<TEmFieldType> hooked = connection.FieldTypeHook()(name, driverType);
                if (hooked && *hooked != type) {
                    type = *hooked;
                    size = 0;
                }
            }
        }
        TEmFieldDef def;
        def.name = name;
        def.type = type;
        def.size = (type == TEmFieldType::String) ? size : 0;
        def.required = false;  // the database enforces its own NOT NULL columns
        packet.fields.append(def);
    }

    // SQLite keeps a text longer than its declared width: the column is widened to what was read,
    // so that the rows can still be edited and posted, and a value too long for a field it is
    // copied into is refused there, naming whom it concerns.
    QVarLengthArray<int, 32> sized;
    for (int i = 0; i < count; ++i)
        if (packet.fields.at(i).size > 0)
            sized.append(i);
    while (query.next()) {
        QVector<QVariant> row(count);
        for (int i = 0; i < count; ++i) {
            if (query.isNull(i))
                continue;
            const QVariant raw = query.value(i);
            if (!CoerceValue(raw, packet.fields.at(i).type, &row[i]))
                throw EEmError(QStringLiteral("Valore non valido nella colonna '%1' (%2): \"%3\"")
                                   .arg(packet.fields.at(i).name, FieldTypeName(packet.fields.at(i).type),
                                        raw.toString()));
        }
        for (int i : sized) {
            const QVariant& value = row.at(i);
            if (value.isValid() && value.typeId() == QMetaType::QString) {
                const int length = int(static_cast<const QString*>(value.constData())->size());
                if (length > packet.fields.at(i).size)
                    packet.fields[i].size = length;
            }
        }
        packet.rows.append(std::move(row));
    }
    if (query.lastError().type() != QSqlError::NoError)
        throw EEmError(TEmSQLConnection::ErrorMessage(query.lastError()));
    return packet;
}

TEmPacket Deliver(TEmPacket packet, const TEmDataDelivery& hook) {
    if (!hook)
        return packet;
    const TEmFieldDefs fields = packet.fields;
    TEmClientDataSet rows;
    rows.OpenOnPacket(std::move(packet));
    hook(rows);
    if (!rows.Active()) {
        TEmPacket empty;
        empty.fields = fields;
        return empty;
    }
    rows.CheckBrowseMode();
    rows.MergeChangeLog();
    return rows.ToPacket();
}

int RowsAffected(QSqlQuery& query) {
    if (query.isSelect()) {
        int n = 0;
        while (query.next())
            ++n;
        if (query.lastError().type() != QSqlError::NoError)
            throw EEmError(TEmSQLConnection::ErrorMessage(query.lastError()));
        return n;
    }
    return query.numRowsAffected();
}

}  // namespace EmSql

// A compiled statement kept per connection and text (see TStatementCache).
struct EmSql::TKeptStatement {
    QSqlQuery query;
    bool prepared = false;
    bool busy = false;  // being run or read now: a nested run of the same text compiles its own
    quint64 lastUse = 0;
};

namespace {

// Compiled statements of SQLite connections, by connection and statement text. A computation
// runs the same few dozen statements for every employee, and compiling one costs about as much
// as running it. A statement is reset as soon as its rows are read (a running statement would
// keep SQLite from committing), so a kept one holds no lock. Entries die with the driver that
// compiled them: closing a connection (or opening it again) replaces its driver, and the old
// statements are dropped the next time the cache is used; SQLite finalizes them at the close.
// PostgreSQL keeps prepared statements on the server, where freeing one fails while a
// transaction is aborted: its statements are compiled for each run, as before.
//
// Entries are shared: a run or a batch holds the one it took, so the cache dropping a table (the
// connection closed and was used again) or forgetting a failed statement never frees a statement
// in use; the holder's copy dies with it. Qt finalizes the statement at the close either way.
class TStatementCache {
public:
    using Entry = EmSql::TKeptStatement;

    // The entry for `text` on `connection` (created unprepared), or nullptr when it is busy.
    std::shared_ptr<Entry> Acquire(TEmSQLConnection& connection, const QString& text) {
        QSqlDriver* driver = connection.Database().driver();
        auto found = m_tables.find(&connection);
        if (found == m_tables.end() || found->second.driver.data() != driver || driver == nullptr) {
            // Before taking the table: dropping the dead ones may drop this one too.
            DropDeadTables();
            found = m_tables.try_emplace(&connection).first;
            found->second.entries.clear();
            found->second.driver = driver;
        }
        Table& table = found->second;
        auto it = table.entries.find(text);
        if (it == table.entries.end()) {
            if (table.entries.size() >= kMaxStatements)
                EvictOldest(table);
            auto entry = std::make_shared<Entry>();
            entry->query = QSqlQuery(connection.Database());
            entry->query.setForwardOnly(true);
            entry->query.setNumericalPrecisionPolicy(QSql::HighPrecision);
            it = table.entries.emplace(text, std::move(entry)).first;
        }
        const std::shared_ptr<Entry>& entry = it->second;
        if (entry->busy)
            return nullptr;
        entry->busy = true;
        entry->lastUse = ++m_clock;
        return entry;
    }

    // A statement that failed is compiled again next time. Only `entry` itself is dropped: the
    // text may have been compiled anew since by another run.
    void Forget(TEmSQLConnection& connection, const QString& text, const Entry* entry) {
        const auto table = m_tables.find(&connection);
        if (table == m_tables.end())
            return;
        const auto it = table->second.entries.find(text);
        if (it != table->second.entries.end() && it->second.get() == entry)
            table->second.entries.erase(it);
    }

private:
    static constexpr size_t kMaxStatements = 128;
    struct Table {
        QPointer<QSqlDriver> driver;
        std::unordered_map<QString, std::shared_ptr<Entry>> entries;
    };

    void EvictOldest(Table& table) {
        auto oldest = table.entries.end();
        for (auto it = table.entries.begin(); it != table.entries.end(); ++it)
            if (!it->second->busy && (oldest == table.entries.end() || it->second->lastUse < oldest->second->lastUse))
                oldest = it;
        if (oldest != table.entries.end())
            table.entries.erase(oldest);
    }

    // Tables of connections whose driver is gone (closed or destroyed connections).
    void DropDeadTables() {
        for (auto it = m_tables.begin(); it != m_tables.end();) {
            if (it->second.driver.isNull())
                it = m_tables.erase(it);
            else
                ++it;
        }
    }

    std::unordered_map<const TEmSQLConnection*, Table> m_tables;
    quint64 m_clock = 0;
};

// A connection is used on one thread: each thread keeps its own statements.
TStatementCache& StatementCache() {
    thread_local TStatementCache cache;
    return cache;
}

}  // namespace

// --- Statements run for many rows -------------------------------------------------------------

namespace {

sqlite3* SqliteHandle(TEmSQLConnection& connection) {
    const QSqlDriver* driver = connection.Database().driver();
    const QVariant handle = driver != nullptr ? driver->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

QString SqliteError(sqlite3* db) {
    const QString text =
        QString(reinterpret_cast<const QChar*>(sqlite3_errmsg16(db)));
    return TEmSQLConnection::ErrorMessage(QSqlError(QString(), text, QSqlError::StatementError));
}

// True when binding `a` in place of `b` would hand the driver the same thing: same type, same
// nullness and equal values, doubles bit for bit (0.0 and -0.0 compare equal but are not).
bool SameBinding(const QVariant& a, const QVariant& b) {
    if (a.metaType() != b.metaType() || a.isNull() != b.isNull())
        return false;
    if (a.typeId() == QMetaType::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

// Binds a driver value (EmSql::ToDriverValue for SQLite) the way Qt's SQLite driver does.
int BindSqlite(sqlite3_stmt* stmt, int position, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(stmt, position);
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return sqlite3_bind_int64(stmt, position, *static_cast<const qlonglong*>(value.constData()));
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, position, *static_cast<const double*>(value.constData()));
    case QMetaType::QByteArray: {
        const QByteArray* bytes = static_cast<const QByteArray*>(value.constData());
        return sqlite3_bind_blob(stmt, position, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(stmt, position, value.toLongLong());
    default: {
        const QString text = value.toString();
        return sqlite3_bind_text16(stmt, position, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    }
    }
}

// Binds a value in field representation as ToDriverValue then BindSqlite would, without the
// intermediate variant for the kinds period and detail rows are made of.
int BindSqliteDirect(sqlite3_stmt* stmt, int position, const QVariant& given, TEmDriverKind kind) {
    if (!given.isValid() || given.isNull())
        return sqlite3_bind_null(stmt, position);
    const int type = given.userType();
    switch (type) {
    case QMetaType::LongLong:
        return sqlite3_bind_int64(stmt, position, *static_cast<const qlonglong*>(given.constData()));
    case QMetaType::Int:
        return sqlite3_bind_int64(stmt, position, *static_cast<const int*>(given.constData()));
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, position, *static_cast<const double*>(given.constData()));
    case QMetaType::Bool:
        return sqlite3_bind_int64(stmt, position, *static_cast<const bool*>(given.constData()) ? 1 : 0);
    case QMetaType::QString: {
        // An empty text stays a text: a null pointer would bind NULL.
        const QString* text = static_cast<const QString*>(given.constData());
        if (text->isEmpty())
            return sqlite3_bind_text(stmt, position, "", 0, SQLITE_STATIC);
        // Codes and short texts in ASCII go as UTF-8 at once: SQLite would convert UTF-16 itself.
        if (text->size() <= 64) {
            char ascii[64];
            const QChar* chars = text->constData();
            const qsizetype n = text->size();
            qsizetype i = 0;
            for (; i < n && chars[i].unicode() < 0x80; ++i)
                ascii[i] = char(chars[i].unicode());
            if (i == n)
                return sqlite3_bind_text(stmt, position, ascii, int(n), SQLITE_TRANSIENT);
        }
        return sqlite3_bind_text16(stmt, position, text->utf16(), int(text->size() * sizeof(QChar)),
                                   SQLITE_TRANSIENT);
    }
    case QMetaType::QDate: {
        const QDate* date = static_cast<const QDate*>(given.constData());
        if (date->year() >= 1000 && date->year() <= 9999 && !EmDate::IsZeroDate(*date)) {
            // The ISO text of a date, written without a QString (the rows are mostly dates).
            char text[11];
            const int y = date->year(), m = date->month(), d = date->day();
            text[0] = char('0' + y / 1000 % 10);
            text[1] = char('0' + y / 100 % 10);
            text[2] = char('0' + y / 10 % 10);
            text[3] = char('0' + y % 10);
            text[4] = '-';
            text[5] = char('0' + m / 10);
            text[6] = char('0' + m % 10);
            text[7] = '-';
            text[8] = char('0' + d / 10);
            text[9] = char('0' + d % 10);
            text[10] = '\0';
            return sqlite3_bind_text(stmt, position, text, 10, SQLITE_TRANSIENT);
        }
        break;
    }
    default:
        if (type == qMetaTypeId<Amount>()) {
            // A whole amount as an integer, any other as its nearest double (as ToDriverValue).
            const Amount a = *static_cast<const Amount*>(given.constData());
            if (a.Raw() % Amount::Scale == 0)
                return sqlite3_bind_int64(stmt, position, a.Units());
            return sqlite3_bind_double(stmt, position, a.NearestDouble());
        }
        break;
    }
    return BindSqlite(stmt, position, EmSql::ToDriverValue(given, kind));
}

}  // namespace

TEmStatementBatch::TEmStatementBatch(TEmSQLConnection& connection, const QString& sql)
    : m_connection(connection), m_parsed(EmParseSQL(sql)), m_kind(connection.DriverKind()) {
    connection.CheckConnected();
    const QString text = m_parsed.Render(m_kind);
    if (m_kind == TEmDriverKind::SQLite) {
        if (SqliteHandle(connection) == nullptr)
            throw EEmError(QStringLiteral("Errore del database: connessione SQLite non disponibile"));
        // Compiled through Qt, so that closing the connection finalizes it with the others.
        m_text = text;
        m_kept = StatementCache().Acquire(connection, text);
        if (m_kept == nullptr) {
            m_query = QSqlQuery(connection.Database());
            m_query.setForwardOnly(true);
        }
        QSqlQuery& query = SqliteQuery();
        if (m_kept == nullptr || !m_kept->prepared) {
            if (!query.prepare(text)) {
                const QString message = TEmSQLConnection::ErrorMessage(query.lastError());
                if (m_kept != nullptr)
                    StatementCache().Forget(connection, text, m_kept.get());
                throw EEmError(message);
            }
            if (m_kept != nullptr)
                m_kept->prepared = true;
        }
        m_stmt = SqliteStatement(query);
        if (m_stmt == nullptr) {
            if (m_kept != nullptr)
                StatementCache().Forget(connection, text, m_kept.get());
            throw EEmError(QStringLiteral("Errore del database: istruzione SQL vuota"));
        }
        return;
    }
    m_bound.resize(m_parsed.names.size());
    Prepare(text);
}

void TEmStatementBatch::Prepare(const QString& text) {
    m_query = QSqlQuery(m_connection.Database());
    m_query.setForwardOnly(true);
    m_isBound.fill(false, m_parsed.names.size());
    if (!m_query.prepare(text))
        throw EEmError(TEmSQLConnection::ErrorMessage(m_query.lastError()));
    m_prepared = true;
}

QSqlQuery& TEmStatementBatch::SqliteQuery() { return m_kept != nullptr ? m_kept->query : m_query; }

bool TEmStatementBatch::SqliteLive() { return m_stmt != nullptr && SqliteStatement(SqliteQuery()) == m_stmt; }

// Touches only the statement it holds: the connection object may be gone by now.
TEmStatementBatch::~TEmStatementBatch() {
    if (m_kind != TEmDriverKind::SQLite)
        return;
    if (SqliteLive()) {
        auto* stmt = static_cast<sqlite3_stmt*>(m_stmt);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);  // no copy of this batch's last row stays with the statement
    }
    if (m_kept != nullptr)
        m_kept->busy = false;
}

void TEmStatementBatch::Execute(const QVector<QVariant>& values) {
    QVarLengthArray<const QVariant*, 64> given(values.size());
    for (qsizetype k = 0; k < values.size(); ++k)
        given[k] = &values.at(k);
    Run(given.constData(), int(given.size()));
}

void TEmStatementBatch::ExecuteInPlace(const QVector<const QVariant*>& values) {
    Run(values.constData(), int(values.size()));
}

void TEmStatementBatch::Run(const QVariant* const* values, int count) {
    static const QVariant kNull;
    const auto value = [&](int index) -> const QVariant& {
        return index < count && values[index] != nullptr ? *values[index] : kNull;
    };
    if (m_stmt != nullptr) {
        // The connection may have been closed (and opened again) since: Qt then finalized the
        // statement, which must not run.
        if (!m_connection.Connected() || !SqliteLive())
            throw EEmError(QStringLiteral("Connessione al database non aperta"));
        auto* stmt = static_cast<sqlite3_stmt*>(m_stmt);
        sqlite3* db = sqlite3_db_handle(stmt);
        const auto fail = [&](bool reset) {
            const QString message = SqliteError(db);
            if (reset)
                sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            // Not kept for later runs; this batch goes on with it.
            if (m_kept != nullptr)
                StatementCache().Forget(m_connection, m_text, m_kept.get());
            throw EEmError(message);
        };
        for (int k = 0; k < m_parsed.occurrences.size(); ++k) {
            if (BindSqliteDirect(stmt, k + 1, value(m_parsed.nameIndex.at(k)), m_kind) != SQLITE_OK)
                fail(false);
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            fail(true);
        // Every run binds every parameter again: nothing of this row can leak into the next.
        sqlite3_reset(stmt);
        return;
    }
    // Bound values stay on the statement from one run to the next, and binding is costly in Qt
    // (a placeholder name is built per call): a value is bound again only when it differs, in
    // type or in value, from the one the previous run left. PostgreSQL numbers each distinct
    // name once. A statement that failed was handed to the connection: the next row compiles anew.
    if (!m_prepared)
        Prepare(m_parsed.Render(m_kind));
    for (int k = 0; k < m_parsed.names.size(); ++k) {
        QVariant driverValue = EmSql::ToDriverValue(value(k), m_kind);
        if (m_isBound.at(k) && SameBinding(driverValue, m_bound.at(k)))
            continue;
        m_query.bindValue(k, driverValue);
        m_bound[k] = std::move(driverValue);
        m_isBound[k] = true;
    }
    if (!m_query.exec()) {
        const QString message = TEmSQLConnection::ErrorMessage(m_query.lastError());
        m_connection.KeepFailedStatement(std::move(m_query));
        m_query = QSqlQuery();
        m_prepared = false;
        throw EEmError(message);
    }
    m_query.finish();
}

// --- The SQL data set --------------------------------------------------------------------------

TEmSQLQuery::TEmSQLQuery(QObject* parent) : TEmClientDataSet(parent) {}

TEmSQLQuery::TEmSQLQuery(TEmSQLConnection* connection, QObject* parent)
    : TEmClientDataSet(parent), m_connection(connection) {}

TEmSQLQuery::~TEmSQLQuery() = default;

TEmSQLConnection* TEmSQLQuery::Connection() const {
    return m_connection ? m_connection.data() : EmMainConnection();
}

void TEmSQLQuery::SetConnection(TEmSQLConnection* connection) { m_connection = connection; }

void TEmSQLQuery::SetSQL(const QString& sql) {
    if (Active())
        Close();
    m_sql = sql;
    m_parsed = EmParseSQL(sql);
    m_params.Rebuild(m_parsed->names, true);
}

void TEmSQLQuery::RebuildParams() {
    m_parsed = EmParseSQL(m_sql);
    m_params.Rebuild(m_parsed->names, false);
}

void TEmSQLQuery::SetFieldType(const QString& column, TEmFieldType type, int size) {
    m_hints.insert(column.toUpper(), TEmFieldTypeHint{type, size});
}

TEmParsedSQL TEmSQLQuery::Parsed() {
    if (!m_parsed)
        m_parsed = EmParseSQL(m_sql);
    return *m_parsed;
}

namespace {

// One run of a statement: a kept compiled statement on SQLite, a fresh one otherwise. The
// statement is reset and given back when the run goes out of scope.
class TStatementRun {
public:
    TStatementRun(TEmSQLConnection& connection, const TEmParsedSQL& sql, const QVector<QVariant>& values)
        : m_connection(connection) {
        connection.CheckConnected();
        const TEmDriverKind kind = connection.DriverKind();
        if (kind == TEmDriverKind::SQLite) {
            m_text = sql.Render(kind);
            m_entry = StatementCache().Acquire(connection, m_text);
        }
        if (m_entry == nullptr) {
            m_own = EmSql::Execute(connection, sql, values);
            return;
        }
        QSqlQuery& query = m_entry->query;
        try {
            if (!m_entry->prepared) {
                if (!query.prepare(m_text))
                    throw EEmError(TEmSQLConnection::ErrorMessage(query.lastError()));
                m_entry->prepared = true;
            }
            for (int k = 0; k < sql.occurrences.size(); ++k)
                query.bindValue(k, EmSql::ToDriverValue(values.value(sql.nameIndex.at(k)), kind));
            if (!query.exec())
                throw EEmError(TEmSQLConnection::ErrorMessage(query.lastError()));
        } catch (...) {
            Drop();
            throw;
        }
    }
    ~TStatementRun() {
        if (m_entry != nullptr) {
            m_entry->query.finish();
            m_entry->busy = false;
        }
    }
    TStatementRun(const TStatementRun&) = delete;
    TStatementRun& operator=(const TStatementRun&) = delete;

    QSqlQuery& Query() { return m_entry != nullptr ? m_entry->query : m_own; }

    // Reading the rows failed half way: the statement is not kept.
    void Drop() {
        if (m_entry == nullptr)
            return;
        StatementCache().Forget(m_connection, m_text, m_entry.get());
        m_entry.reset();
    }

private:
    TEmSQLConnection& m_connection;
    QString m_text;
    std::shared_ptr<TStatementCache::Entry> m_entry;
    QSqlQuery m_own;
};

QVector<QVariant> ParamValues(const TEmParsedSQL& parsed, const TEmParams& params) {
    QVector<QVariant> values;
    values.reserve(parsed.names.size());
    for (const QString& name : parsed.names) {
        const TEmParam* p = params.FindParam(name);
        values.append(p != nullptr ? p->Value() : QVariant());
    }
    return values;
}

}  // namespace

int EmSql::ExecuteKept(TEmSQLConnection& connection, const TEmParsedSQL& sql, const QVector<QVariant>& values) {
    TStatementRun run(connection, sql, values);
    try {
        return RowsAffected(run.Query());
    } catch (...) {
        run.Drop();
        throw;
    }
}

TEmPacket TEmSQLQuery::FetchPacket() {
    if (m_sql.trimmed().isEmpty())
        throw EEmError(QStringLiteral("Istruzione SQL non impostata"));
    TEmSQLConnection& connection = EmSql::Require(Connection());
    const TEmParsedSQL parsed = Parsed();
    TEmPacket packet;
    {
        TStatementRun run(connection, parsed, ParamValues(parsed, m_params));
        try {
            packet = EmSql::ReadRows(connection, run.Query(), m_hints);
        } catch (...) {
            run.Drop();
            throw;
        }
    }  // the statement ends here: SQLite cannot commit while one is running
    return EmSql::Deliver(std::move(packet), OnDataDelivery);
}

void TEmSQLQuery::DoOpen() { OpenOnPacket(FetchPacket()); }

int TEmSQLQuery::ExecSQL() {
    if (m_sql.trimmed().isEmpty())
        throw EEmError(QStringLiteral("Istruzione SQL non impostata"));
    TEmSQLConnection& connection = EmSql::Require(Connection());
    const TEmParsedSQL parsed = Parsed();
    m_rowsAffected = -1;
    m_rowsAffected = EmSql::ExecuteKept(connection, parsed, ParamValues(parsed, m_params));
    return m_rowsAffected;
}
