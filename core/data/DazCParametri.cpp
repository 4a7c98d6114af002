/*
 * Reads and writes the program's settings in an INI file and turns the database ones into
 * connection parameters. Getters go through Value and setters through SetValue; each call opens
 * the file again, so the object itself holds nothing but a file name. Most getters replace a
 * missing or unusable value with a default, while SQLiteFile and ConnectionParams throw EEmError
 * rather than let the program open the wrong database. Storing a setting does not apply it: a new
 * certificate key, for instance, takes effect through ApplyCertificateKey.
 */
#include "DazCParametri.h"

#include "DazUUtil.h"
#include "EmExceptions.h"
#include "Krypto.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kDefaultOrder = QStringLiteral("CODICE");
const QString kKeyOrder = QStringLiteral("ACOMGRID/ORD");
const QString kKeyQuerySource = QStringLiteral("SVILUPPO/SORGENTE_QUERY");
const QString kKeyTool = QStringLiteral("STRUMENTI/PIANO_CONTI_2019");
const QString kKeyCertificate = QStringLiteral("CERTIFICATO/CHIAVE");
const QString kKeyDriver = QStringLiteral("DATABASE/DRIVER");
const QString kKeyFile = QStringLiteral("DATABASE/FILE");
const QString kKeyConnInfo = QStringLiteral("DATABASE/CONNESSIONE");
const QString kKeyBusyTimeout = QStringLiteral("DATABASE/ATTESA_MS");
constexpr int kDefaultBusyTimeoutMs = 10000;
constexpr int kKeyLength = 10;

// The year is padded to four digits, so 2024 gives LIQ_CORRENTE2024 and 33 gives LIQ_CORRENTE0033.
QString LiqSection(int year) { return QStringLiteral("LIQ_CORRENTE%1").arg(year, 4, 10, QLatin1Char('0')); }

// The base is joined without a separator, so it must end with a slash. An empty path stays empty
// instead of turning into the base folder. A path with ".." can climb out of the base; SQLiteFile
// checks for that itself.
QString ToAbsolute(const QString& path, const QString& base) {
    if (path.isEmpty())
        return QString();
    return QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QDir::cleanPath(base + path);
}

}  // namespace

TDazParametri::TDazParametri() = default;

TDazParametri::TDazParametri(const QString& fileName) : m_fileName(fileName) {}

// Without an explicit name the path is worked out at each call, so it follows UsrPath.
QString TDazParametri::FileName() const {
    return m_fileName.isEmpty() ? TDazUtil::UsrPath() + QString::fromLatin1(kFileName) : m_fileName;
}

QVariant TDazParametri::Value(const QString& key, const QVariant& defaultValue) const {
    const QString file = FileName();
    // Reading creates nothing: a root without settings stays as it is.
    if (!QFileInfo::exists(file))
        return defaultValue;
    QSettings settings(file, QSettings::IniFormat);
    const QVariant value = settings.value(key);
    if (settings.status() != QSettings::NoError || !value.isValid())
        return defaultValue;
    return value;
}

void TDazParametri::SetValue(const QString& key, const QVariant& value) {
    const QString file = FileName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return;  // a file that cannot be parsed is not overwritten
    settings.setValue(key, value);
    // Writes at once instead of waiting for the destructor, and takes in keys that another process
    // has changed meanwhile.
    settings.sync();  // a failed write is ignored
}

QString TDazParametri::AcomGridOrder() const {
    const QString order = Value(kKeyOrder).toString();
    return order.isEmpty() ? kDefaultOrder : order;
}

void TDazParametri::SetAcomGridOrder(const QString& order) { SetValue(kKeyOrder, order); }

TDazLiqCorrente TDazParametri::LiqCorrente(int year) const {
    const QString section = LiqSection(year);
    // A missing key, text such as "12a" and a number too large for an int all give 0, so callers
    // cannot tell them from a stored 0.
    auto read = [&](const char* key) {
        bool ok = false;
        const int v = Value(section + u'/' + QLatin1String(key)).toString().toInt(&ok);
        return ok ? v : 0;
    };
    TDazLiqCorrente value;
    value.id = read("ID");
    value.mese = read("MESE");
    value.gruppo = read("GRUPPO");
    return value;
}

void TDazParametri::SetLiqCorrente(int year, const TDazLiqCorrente& value) {
    const QString section = LiqSection(year);
    SetValue(section + QStringLiteral("/ID"), value.id);
    SetValue(section + QStringLiteral("/MESE"), value.mese);
    SetValue(section + QStringLiteral("/GRUPPO"), value.gruppo);
}

QString TDazParametri::QuerySourcePath() const { return Value(kKeyQuerySource).toString().trimmed(); }

void TDazParametri::SetQuerySourcePath(const QString& path) { SetValue(kKeyQuerySource, path); }

QString TDazParametri::ChartOfAccountsTool() const { return Value(kKeyTool).toString().trimmed(); }

QString TDazParametri::ChartOfAccountsToolPath() const {
    return ToAbsolute(ChartOfAccountsTool(), TDazUtil::RootPath());
}

void TDazParametri::SetChartOfAccountsTool(const QString& path) { SetValue(kKeyTool, path); }

// The stored key is not trimmed, so spaces count towards the ten characters; any other length
// falls back to the default key.
QString TDazParametri::CertificateKey() const {
    const QString key = Value(kKeyCertificate).toString();
    return key.size() == kKeyLength ? key : KryptoDefaultKey();
}

void TDazParametri::SetCertificateKey(const QString& key) {
    // Checked before writing, because CertificateKey would silently ignore a key of another
    // length.
    if (key.size() != kKeyLength)
        throw EEmError(QStringLiteral("La chiave del certificato deve essere di %1 caratteri").arg(kKeyLength));
    SetValue(kKeyCertificate, key);
}

void TDazParametri::ApplyCertificateKey() const { SetKryptoKey(CertificateKey()); }

// Normalised so that " sqlite " matches SQLITE. An unknown word is returned as it is, for
// ConnectionParams to show in its error.
QString TDazParametri::DatabaseDriverText() const {
    const QString text = Value(kKeyDriver).toString().trimmed().toUpper();
    return text.isEmpty() ? QStringLiteral("SQLITE") : text;
}

// None means an unrecognised word; a missing setting already counts as SQLITE.
TEmDriverKind TDazParametri::DatabaseDriver() const {
    const QString text = DatabaseDriverText();
    if (text == u"SQLITE")
        return TEmDriverKind::SQLite;
    if (text == u"POSTGRESQL")
        return TEmDriverKind::PostgreSQL;
    return TEmDriverKind::None;
}

void TDazParametri::SetDatabaseDriver(TEmDriverKind driver) {
    if (driver == TEmDriverKind::None)
        throw EEmError(QStringLiteral("Tipo di database non indicato"));
    SetValue(kKeyDriver, driver == TEmDriverKind::PostgreSQL ? QStringLiteral("POSTGRESQL") : QStringLiteral("SQLITE"));
}

// A relative name is taken from the user folder and must stay inside it; an absolute path may lie
// anywhere.
QString TDazParametri::SQLiteFile() const {
    const QString file = Value(kKeyFile).toString().trimmed();
    const QString usr = TDazUtil::UsrPath();
    if (file.isEmpty())
        return usr + QStringLiteral("velmora.sqlite");
    // Builds the exception and leaves the throw to the caller, so each refusal visibly ends the
    // function.
    const auto refuse = [&](const QString& why) {
        return EEmError(QStringLiteral("Nome del database non valido nel file %1 ([DATABASE] FILE): %2")
                            .arg(QDir::toNativeSeparators(FileName()), why));
    };
    for (const QChar c : file) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            throw refuse(QStringLiteral("contiene un carattere di controllo"));
    }
    // SQLite reads ":memory:" and similar names as databases of its own, never as files.
    if (file.startsWith(u':'))
        throw refuse(QStringLiteral("\"%1\" non è il nome di un file").arg(file));
    if (QDir::isAbsolutePath(file))
        return QDir::cleanPath(file);
    const QString path = ToAbsolute(file, usr);
    // Compared after cleaning: with the folder /srv/usr/, "../usr2/a" becomes /srv/usr2/a and is
    // refused, thanks to the folder's final slash. "." becomes /srv/usr and fails in the same way.
    if (!path.startsWith(usr) || path.size() == usr.size())
        throw refuse(QStringLiteral("\"%1\" esce dalla cartella %2").arg(file, QDir::toNativeSeparators(usr)));
    return path;
}

int TDazParametri::BusyTimeoutMs() const {
    bool ok = false;
    const int value = Value(kKeyBusyTimeout).toString().trimmed().toInt(&ok);
    // Zero is a valid wait and is kept; a negative number or other text gives 10000.
    return ok && value >= 0 ? value : kDefaultBusyTimeoutMs;
}

void TDazParametri::SetBusyTimeoutMs(int milliseconds) { SetValue(kKeyBusyTimeout, milliseconds); }

// Stored unchecked: a bad name is refused only when SQLiteFile reads it.
void TDazParametri::SetSQLiteFile(const QString& fileName) { SetValue(kKeyFile, fileName); }

QString TDazParametri::PostgresConnInfo() const { return Value(kKeyConnInfo).toString().trimmed(); }

void TDazParametri::SetPostgresConnInfo(const QString& connInfo) {
    TEmConnectionParams::FromConnInfo(connInfo);  // refuses a password before anything is written
    SetValue(kKeyConnInfo, connInfo);
}

TEmConnectionParams TDazParametri::ConnectionParams() const {
    switch (DatabaseDriver()) {
    case TEmDriverKind::SQLite: {
        TEmConnectionParams p;
        p.driver = TEmDriverKind::SQLite;
        p.database = SQLiteFile();
        p.busyTimeoutMs = BusyTimeoutMs();
        return p;
    }
    case TEmDriverKind::PostgreSQL: {
        TEmConnectionParams p = TEmConnectionParams::FromConnInfo(PostgresConnInfo());
        // Set after parsing, so the wait comes from its own setting for both drivers.
        p.busyTimeoutMs = BusyTimeoutMs();
        return p;
    }
    case TEmDriverKind::None:
        break;
    }
    throw EEmError(QStringLiteral("Tipo di database non valido nel file %1: \"%2\" (valori ammessi: SQLITE, POSTGRESQL)")
                       .arg(FileName(), DatabaseDriverText()));
}

// Created on first use without a file name, so it works on the file in the user folder.
TDazParametri& DazParametri() {
    static TDazParametri settings;
    return settings;
}
