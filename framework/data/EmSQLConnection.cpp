#include "EmSQLConnection.h"

#include "EmExceptions.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <sqlite3.h>

#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEmSQLConnection* g_mainConnection = nullptr;
QAtomicInteger<quint64> g_connectionSerial;

QString CleanDriverText(QString text) {
    // libpq: "ERROR:  duplicate key value ...\nDETAIL:  ...\n(23505)"; keep the sentences only.
    text = text.trimmed();
    static const QRegularExpression severity(QStringLiteral("^(ERROR|FATAL|PANIC):\\s+"));
    static const QRegularExpression stateCode(QStringLiteral("\\s*\\([0-9A-Z]{5}\\)$"));
    text.remove(severity);
    text.remove(stateCode);
    return text.trimmed();
}

// Same file: the lock taken on a descriptor must be on the file the path names now (a program
// replacing the database renames a new file over it).
bool SameFile(int fd, const QString& fileName) {
    struct stat byFd {};
    struct stat byPath {};
    if (fstat(fd, &byFd) != 0 || stat(QFile::encodeName(fileName).constData(), &byPath) != 0)
        return false;
    return byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
}

// The advisory lock of the sessions on one schema of a PostgreSQL database.
constexpr const char* kPostgresUseLockKeys = "hashtext('velmora'), hashtext(current_schema())";

bool IsSavepointName(const QString& name) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(name).hasMatch();
}

}  // namespace

TEmSQLConnection* EmMainConnection() { return g_mainConnection; }

void SetEmMainConnection(TEmSQLConnection* connection) { g_mainConnection = connection; }

QString EmMaskSecrets(const QString& text) {
    static const QString kMask = QStringLiteral("***");
    // The user information of a URI: the password runs to the last '@' before the path, so that
    // an unencoded '@' in it is hidden too.
    static const QRegularExpression uri(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^\\s/@:]*:)[^\\s/]*@"));
    static const QRegularExpression key(QStringLiteral("password\\s*=\\s*"), QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    masked.replace(uri, QStringLiteral("\\1***@"));

    QString out;
    out.reserve(masked.size());
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = key.globalMatch(masked);
    qsizetype skipTo = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() < skipTo)
            continue;  // inside a value already hidden
        out += QStringView(masked).mid(from, m.capturedEnd() - from);
        qsizetype i = m.capturedEnd();
        const qsizetype n = masked.size();
        if (i < n && (masked.at(i) == u'\'' || masked.at(i) == u'"')) {
            // libpq quotes with ' and escapes with a backslash; a settings file may use ".
            const QChar quote = masked.at(i++);
            while (i < n && masked.at(i) != quote)
                i += (masked.at(i) == u'\\' && i + 1 < n) ? 2 : 1;
            if (i < n)
                ++i;  // an unclosed quote hides the rest of the text
        } else {
            while (i < n && !masked.at(i).isSpace())
                ++i;
        }
        out += kMask;
        from = skipTo = i;
    }
    out += QStringView(masked).mid(from);
    return out;
}

TEmConnectionParams TEmConnectionParams::FromConnInfo(const QString& text) {
    TEmConnectionParams p;
    p.driver = TEmDriverKind::PostgreSQL;
    QStringList others;
    int i = 0;
    const int n = text.size();
    auto fail = [&text]() {
        return EEmError(QStringLiteral("Parametri di connessione non validi: \"%1\"").arg(EmMaskSecrets(text)));
    };
    while (i < n) {
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i >= n)
            break;
        const int keyStart = i;
        while (i < n && text.at(i) != u'=' && !text.at(i).isSpace())
            ++i;
        const QString key = text.mid(keyStart, i - keyStart).toLower();
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i >= n || text.at(i) != u'=' || key.isEmpty())
            throw fail();
        ++i;
        while (i < n && text.at(i).isSpace())
            ++i;
        QString value;
        if (i < n && text.at(i) == u'\'') {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = text.at(i);
                if (c == u'\\' && i + 1 < n) {
                    value += text.at(i + 1);
                    i += 2;
                    continue;
                }
                if (c == u'\'') {
                    closed = true;
                    ++i;
                    break;
                }
                value += c;
                ++i;
            }
            if (!closed)
                throw fail();
        } else {
            while (i < n && !text.at(i).isSpace())
                value += text.at(i++);
        }
        // A dbname (or any value) may itself be a URI or a connection text that libpq or an
        // error message would show: a password in it is refused like the keyword.
        if (key == u"password" || EmMaskSecrets(value) != value)
            throw EEmError(QStringLiteral(
                "La password non può essere indicata nei parametri di connessione: usare il file delle "
                "password o il file dei servizi di PostgreSQL"));
        if (key == u"host" || key == u"hostaddr") {
            p.host = value;
        } else if (key == u"port") {
            bool ok = false;
            p.port = value.toInt(&ok);
            if (!ok || p.port <= 0 || p.port > 65535)
                throw fail();
        } else if (key == u"dbname") {
            p.database = value;
        } else if (key == u"user") {
            p.userName = value;
        } else {
            if (value.contains(u';') || value.contains(u' '))
                throw fail();  // the Qt driver joins options with ';' and passes them unquoted
            others << key + u'=' + value;
        }
    }
    p.options = others.join(u';');
    return p;
}

TEmSQLConnection::TEmSQLConnection(QObject* parent)
    : QObject(parent),
      m_connectionName(QStringLiteral("velmora-%1").arg(++g_connectionSerial)) {}

TEmSQLConnection::~TEmSQLConnection() {
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; the server drops an unfinished transaction itself.
    }
    if (g_mainConnection == this)
        g_mainConnection = nullptr;
}

void TEmSQLConnection::OpenSQLite(const QString& fileName) {
    TEmConnectionParams p;
    p.driver = TEmDriverKind::SQLite;
    p.database = fileName;
    Open(p);
}

void TEmSQLConnection::Open(const TEmConnectionParams& params) {
    Close();
    if (params.driver == TEmDriverKind::None)
        throw EEmError(QStringLiteral("Tipo di database non indicato"));
    if (params.database.isEmpty())
        throw EEmError(QStringLiteral("Nome del database non indicato"));
    if (params.driver == TEmDriverKind::PostgreSQL) {
        static const QRegularExpression password(QStringLiteral("(^|;)\\s*password\\s*="),
                                                 QRegularExpression::CaseInsensitiveOption);
        if (password.match(params.options).hasMatch())
            throw EEmError(QStringLiteral(
                "La password non può essere indicata nei parametri di connessione: usare il file delle "
                "password o il file dei servizi di PostgreSQL"));
    }
    // SQLite would otherwise create an empty file for a missing one.
    if ((params.readOnly || params.mustExist) && params.driver == TEmDriverKind::SQLite &&
        !QFileInfo(params.database).isFile())
        throw EEmError(QStringLiteral("Impossibile aprire il database \"%1\": il file non esiste").arg(params.database));

    const bool sqlite = params.driver == TEmDriverKind::SQLite;
    // The shared lock comes before SQLite opens the file, so that the file SQLite opens is the one
    // locked (a replacement waits for the lock before renaming). A file SQLite creates is locked
    // right after.
    if (sqlite && QFileInfo(params.database).isFile())
        LockShared(params.database, params.busyTimeoutMs);
    QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
                                                m_connectionName);
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        UnlockFile(m_lockFd);
        throw EEmError(QStringLiteral("Driver del database non disponibile: %1")
                           .arg(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL")));
    }
    db.setDatabaseName(params.database);
    if (sqlite) {
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(qMax(0, params.busyTimeoutMs));
        if (params.readOnly) {
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
            // A read-only connection to a WAL database still creates its -wal and -shm files and
            // leaves them behind. With no journal of another connection beside it the file alone is
            // the whole database and may be read as immutable, which creates nothing.
            const bool journalled = QFileInfo::exists(params.database + QStringLiteral("-wal")) ||
                                    QFileInfo::exists(params.database + QStringLiteral("-journal"));
            if (!journalled) {
                options += QStringLiteral(";QSQLITE_OPEN_URI");
                db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(params.database).absoluteFilePath())
                                       .toString(QUrl::FullyEncoded) +
                                   QStringLiteral("?immutable=1"));
            }
        } else if (params.mustExist) {
            // Read-write without create: a file removed since the check above is not made again.
            options += QStringLiteral(";QSQLITE_OPEN_URI");
            db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(params.database).absoluteFilePath())
                                   .toString(QUrl::FullyEncoded) +
                               QStringLiteral("?mode=rw"));
        }
        db.setConnectOptions(options);
    } else {
        if (!params.host.isEmpty())
            db.setHostName(params.host);
        if (params.port > 0)
            db.setPort(params.port);
        if (!params.userName.isEmpty())
            db.setUserName(params.userName);
        db.setConnectOptions(params.options);
    }
    db.setNumericalPrecisionPolicy(QSql::HighPrecision);

    if (!db.open()) {
        const QString message = ErrorMessage(db.lastError(), params.database);
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        UnlockFile(m_lockFd);
        throw EEmError(QStringLiteral("Impossibile aprire il database \"%1\". %2").arg(params.database, message));
    }
    m_db = db;
    m_params = params;
    m_kind = params.driver;
    m_inTransaction = false;

    try {
        if (sqlite && m_lockFd < 0)
            LockShared(params.database, params.busyTimeoutMs);
        if (sqlite) {
            // WAL lets readers go on while a unit of work writes; foreign keys are off by default.
            if (!params.readOnly) {
                QSqlQuery q(m_db);
                if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
                    throw EEmError(ErrorMessage(q.lastError(), params.database));
                q.finish();
            }
            Execute(QStringLiteral("PRAGMA foreign_keys=ON"));
        } else {
            // Dates travel as ISO texts, whatever the server's configuration; notices (a cascade
            // of a drop, an implicit index) are not for the operator.
            Execute(QStringLiteral("SET DateStyle TO ISO, YMD"));
            Execute(QStringLiteral("SET client_min_messages TO WARNING"));
            // The PostgreSQL form of the file lock: a shared advisory lock on the schema the
            // session works in, held until it ends.
            Execute(QStringLiteral("SELECT pg_advisory_lock_shared(%1)").arg(QLatin1String(kPostgresUseLockKeys)));
            if (params.readOnly)
                Execute(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
        }
    } catch (...) {
        Close();
        throw;
    }
}

void TEmSQLConnection::Close() {
    if (!m_db.isValid() && m_kind == TEmDriverKind::None)
        return;
    if (m_inTransaction && m_db.isOpen()) {
        m_inTransaction = false;
        m_db.rollback();
    }
    m_inTransaction = false;
    ReleaseFailedStatements();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    UnlockFile(m_lockFd);
    m_kind = TEmDriverKind::None;
}

void TEmSQLConnection::LockShared(const QString& fileName, int timeoutMs) {
    UnlockFile(m_lockFd);
    const QByteArray path = QFile::encodeName(fileName);
    int waited = 0;
    constexpr int kStepMs = 20;
    for (;;) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;  // SQLite reports a file it cannot read; nothing to lock then
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            if (SameFile(fd, fileName)) {
                m_lockFd = fd;
                return;
            }
            ::close(fd);  // replaced while we waited: lock the new file
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK && error != EINTR)
            return;  // no advisory locks on this file system
        if (waited >= timeoutMs)
            throw EEmError(BusyMessage(fileName));
        QThread::msleep(kStepMs);
        waited += kStepMs;
    }
}

bool TEmSQLConnection::TryLockExclusive(const QString& fileName, int& fd) {
    UnlockFile(fd);
    fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, fileName))
        return true;
    UnlockFile(fd);
    return false;
}

bool TEmSQLConnection::TryLockExclusive() {
    CheckConnected();
    if (m_kind != TEmDriverKind::PostgreSQL)
        throw EEmError(QStringLiteral("Blocco esclusivo del database non disponibile per questa connessione"));
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT pg_try_advisory_lock(%1)").arg(QLatin1String(kPostgresUseLockKeys))) || !q.next())
        throw EEmError(ErrorMessage(q.lastError(), m_params.database));
    return q.value(0).toBool();
}

void TEmSQLConnection::UnlockFile(int& fd) {
    if (fd < 0)
        return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
}

bool TEmSQLConnection::Connected() const { return m_db.isValid() && m_db.isOpen(); }

void TEmSQLConnection::CheckConnected() const {
    if (!Connected())
        throw EEmError(QStringLiteral("Connessione al database non aperta"));
}

TEmDriverKind TEmSQLConnection::DriverKind() const { return m_kind; }

const TEmConnectionParams& TEmSQLConnection::Params() const { return m_params; }

QString TEmSQLConnection::DatabaseName() const { return m_params.database; }

QString TEmSQLConnection::UserName() const {
    if (m_kind == TEmDriverKind::PostgreSQL && !m_params.userName.isEmpty())
        return m_params.userName;
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    return user;
}

QString TEmSQLConnection::ConnectionName() const { return m_connectionName; }

QSqlDatabase TEmSQLConnection::Database() const { return m_db; }

bool TEmSQLConnection::InTransaction() const { return m_inTransaction; }

void TEmSQLConnection::StartTransaction() {
    CheckConnected();
    if (m_inTransaction)
        throw EEmTransactionBusy();
    if (m_kind == TEmDriverKind::SQLite) {
        // IMMEDIATE takes the write lock at once: a unit of work never fails half way for a
        // writer that started later.
        ExecControl(QStringLiteral("BEGIN IMMEDIATE"));
    } else if (!m_db.transaction()) {
        throw EEmError(ErrorMessage(m_db.lastError(), m_params.database));
    }
    m_inTransaction = true;
}

void TEmSQLConnection::Commit() {
    CheckConnected();
    if (!m_inTransaction)
        throw EEmError(QStringLiteral("Nessuna transazione attiva"));
    if (!m_db.commit()) {
        const QString message = ErrorMessage(m_db.lastError(), m_params.database);
        // PostgreSQL ends a failed transaction at COMMIT; SQLite keeps it open (a busy database).
        m_inTransaction = m_kind == TEmDriverKind::SQLite && !SqliteAutocommit();
        if (!m_inTransaction)
            ReleaseFailedStatements();
        throw EEmError(message);
    }
    m_inTransaction = false;
    ReleaseFailedStatements();
}

void TEmSQLConnection::Rollback() {
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    if (!Connected())
        return;
    // SQLite may already have rolled back by itself after a severe error (disk full, I/O).
    if (m_kind == TEmDriverKind::SQLite && SqliteAutocommit())
        return;
    const bool done = m_db.rollback();
    ReleaseFailedStatements();
    if (!done)
        throw EEmError(ErrorMessage(m_db.lastError(), m_params.database));
}

void TEmSQLConnection::Savepoint(const QString& name) {
    if (!m_inTransaction || !IsSavepointName(name))
        throw EEmError(QStringLiteral("Punto di salvataggio \"%1\" non utilizzabile fuori da una transazione")
                           .arg(name));
    ExecControl(QStringLiteral("SAVEPOINT ") + name);
}

void TEmSQLConnection::ReleaseSavepoint(const QString& name) {
    if (!m_inTransaction || !IsSavepointName(name))
        throw EEmError(QStringLiteral("Punto di salvataggio \"%1\" non utilizzabile fuori da una transazione")
                           .arg(name));
    ExecControl(QStringLiteral("RELEASE SAVEPOINT ") + name);
}

void TEmSQLConnection::RollbackToSavepoint(const QString& name) {
    if (!m_inTransaction || !IsSavepointName(name))
        throw EEmError(QStringLiteral("Punto di salvataggio \"%1\" non utilizzabile fuori da una transazione")
                           .arg(name));
    ExecControl(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
    ReleaseFailedStatements();
}

void TEmSQLConnection::Execute(const QString& sql) {
    CheckConnected();
    QSqlQuery q(m_db);
    if (!q.exec(sql))
        throw EEmError(ErrorMessage(q.lastError(), m_params.database));
    q.finish();
}

void TEmSQLConnection::ExecControl(const QString& sql) { Execute(sql); }

bool TEmSQLConnection::SqliteAutocommit() const {
    if (m_kind != TEmDriverKind::SQLite || !m_db.isOpen())
        return true;
    const QVariant handle = m_db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    return db == nullptr || sqlite3_get_autocommit(db) != 0;
}

void TEmSQLConnection::KeepFailedStatement(QSqlQuery query) {
    if (m_kind == TEmDriverKind::PostgreSQL && m_inTransaction)
        m_failedStatements.push_back(std::move(query));
}

void TEmSQLConnection::ReleaseFailedStatements() { m_failedStatements.clear(); }

void TEmSQLConnection::SetKeyGenerator(TEmKeyGenerator generator) { m_keyGenerator = std::move(generator); }

bool TEmSQLConnection::HasKeyGenerator() const { return static_cast<bool>(m_keyGenerator); }

qint64 TEmSQLConnection::GenerateID(const QString& generatorName) {
    if (!m_keyGenerator)
        throw EEmError(QStringLiteral("Generatore di chiavi non disponibile per \"%1\"").arg(generatorName));
    CheckConnected();
    return m_keyGenerator(generatorName);
}

void TEmSQLConnection::SetFieldTypeHook(TEmFieldTypeHook hook) { m_fieldTypeHook = std::move(hook); }

const TEmFieldTypeHook& TEmSQLConnection::FieldTypeHook() const { return m_fieldTypeHook; }

bool TEmSQLConnection::IsBusyError(const QSqlError& error) {
    // The Qt driver gives SQLite's result code as the native code: SQLITE_BUSY 5, SQLITE_LOCKED 6,
    // possibly as an extended code.
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    if (numeric && ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED))
        return true;
    return error.databaseText().contains(QLatin1String("database is locked")) ||
           error.databaseText().contains(QLatin1String("database table is locked"));
}

QString TEmSQLConnection::BusyMessage(const QString& databaseName) {
    QString name = databaseName;
    if (name.isEmpty() && g_mainConnection)
        name = g_mainConnection->DatabaseName();
    return name.isEmpty()
               ? QStringLiteral("Il database è in uso da un'altra operazione: riprovare tra qualche istante")
               : QStringLiteral("Il database \"%1\" è in uso da un'altra operazione: riprovare tra qualche istante")
                     .arg(name);
}

QString TEmSQLConnection::ErrorMessage(const QSqlError& error, const QString& databaseName) {
    // PostgreSQL reports its own lock waits with state codes; the text below is SQLite's.
    if (error.type() != QSqlError::NoError && error.nativeErrorCode().size() <= 4 && IsBusyError(error))
        return BusyMessage(databaseName);
    QString text = CleanDriverText(error.databaseText());
    if (text.isEmpty())
        text = CleanDriverText(error.driverText());
    if (text.isEmpty())
        text = QStringLiteral("errore sconosciuto");
    return QStringLiteral("Errore del database: ") + text;
}
