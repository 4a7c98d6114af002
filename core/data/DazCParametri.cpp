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
constexpr int kKeyLength = 10;

QString LiqSection(int year) { return QStringLiteral("LIQ_CORRENTE%1").arg(year, 4, 10, QLatin1Char('0')); }

QString ToAbsolute(const QString& path, const QString& base) {
    if (path.isEmpty())
        return QString();
    return QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QDir::cleanPath(base + path);
}

}  // namespace

TDazParametri::TDazParametri() = default;

TDazParametri::TDazParametri(const QString& fileName) : m_fileName(fileName) {}

QString TDazParametri::FileName() const {
    return m_fileName.isEmpty() ? TDazUtil::UsrPath() + QString::fromLatin1(kFileName) : m_fileName;
}

QVariant TDazParametri::Value(const QString& key, const QVariant& defaultValue) const {
    const QString file = FileName();
    if (!QFileInfo::exists(file)) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        return defaultValue;
    }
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
    settings.sync();  // a failed write is ignored
}

QString TDazParametri::AcomGridOrder() const {
    const QString order = Value(kKeyOrder).toString();
    return order.isEmpty() ? kDefaultOrder : order;
}

void TDazParametri::SetAcomGridOrder(const QString& order) { SetValue(kKeyOrder, order); }

TDazLiqCorrente TDazParametri::LiqCorrente(int year) const {
    const QString section = LiqSection(year);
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

QString TDazParametri::CertificateKey() const {
    const QString key = Value(kKeyCertificate).toString();
    return key.size() == kKeyLength ? key : KryptoDefaultKey();
}

void TDazParametri::SetCertificateKey(const QString& key) {
    if (key.size() != kKeyLength)
        throw EEmError(QStringLiteral("La chiave del certificato deve essere di %1 caratteri").arg(kKeyLength));
    SetValue(kKeyCertificate, key);
}

void TDazParametri::ApplyCertificateKey() const { SetKryptoKey(CertificateKey()); }

QString TDazParametri::DatabaseDriverText() const {
    const QString text = Value(kKeyDriver).toString().trimmed().toUpper();
    return text.isEmpty() ? QStringLiteral("SQLITE") : text;
}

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

QString TDazParametri::SQLiteFile() const {
    const QString file = Value(kKeyFile).toString().trimmed();
    const QString usr = TDazUtil::UsrPath();
    return file.isEmpty() ? usr + QStringLiteral("velmora.sqlite") : ToAbsolute(file, usr);
}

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
        return p;
    }
    case TEmDriverKind::PostgreSQL:
        return TEmConnectionParams::FromConnInfo(PostgresConnInfo());
    case TEmDriverKind::None:
        break;
    }
    throw EEmError(QStringLiteral("Tipo di database non valido nel file %1: \"%2\" (valori ammessi: SQLITE, POSTGRESQL)")
                       .arg(FileName(), DatabaseDriverText()));
}

TDazParametri& DazParametri() {
    static TDazParametri settings;
    return settings;
}
