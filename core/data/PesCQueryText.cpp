#include "PesCQueryText.h"

#include "EmExceptions.h"
#include "EmQueryCollection.h"
#include "EmSQLQuery.h"
#include "EmUserPort.h"
#include "Krypto.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Replaces the extension of the file name (the part after the last dot of its last component).
QString ChangeExtension(const QString& fileName, const QString& extension) {
    const qsizetype slash = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return (dot > slash ? fileName.left(dot) : fileName) + extension;
}

QByteArray ReadWhole(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EEmError(QStringLiteral("Impossibile leggere il file '%1': %2").arg(fileName, f.errorString()));
    return f.readAll();
}

// Bytes as text, one char per byte, so that every byte of a binary file takes part in the digest.
QString BytesAsText(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

}  // namespace

// --- TPesCert ---------------------------------------------------------------------------------

QString TPesCert::ComputeCertificate(const QString& fileName) {
    const QString text = BytesAsText(ReadWhole(fileName));
    // Lines end at CR LF, CR or LF; each line is ended by CR LF, the last one included.
    QString joined;
    joined.reserve(text.size() + text.size() / 32 + 2);
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            joined += QStringView(text).mid(start, i - start);
            joined += kCrLf;
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n) {
        joined += QStringView(text).mid(start);
        joined += kCrLf;
    }
    return Krypto(joined);
}

QString TPesCert::ReadCertificate(const QString& fileName) {
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return QString();
    QString text = BytesAsText(ReadWhole(fileName));
    text.replace(kCrLf, QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QStringLiteral("\n"), kCrLf);
    return text;
}

void TPesCert::WriteCertificate(const QString& certificate, const QString& fileName) {
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write((certificate + kCrLf).toLatin1()) < 0 || !f.commit())
        throw EEmError(QStringLiteral("Impossibile scrivere il file '%1': %2").arg(fileName, f.errorString()));
}

// --- TPesQueryText ----------------------------------------------------------------------------

TPesQueryText::TPesQueryText(QObject* parent) : TEmClientDataSet(parent) { EnsureStructure(); }

TPesQueryText::~TPesQueryText() = default;

void TPesQueryText::EnsureStructure() {
    if (Active())
        return;
    FieldDefs().clear();
    AddFieldDef(QStringLiteral("Query"), TEmFieldType::String, 60);
    AddFieldDef(QStringLiteral("Tipo"), TEmFieldType::String, 20);
    AddFieldDef(QStringLiteral("Indice"), TEmFieldType::Integer);
    AddFieldDef(QStringLiteral("SQL"), TEmFieldType::Memo);
    AddFieldDef(QStringLiteral("Commento"), TEmFieldType::Memo);
    CreateDataSet();
}

namespace {

void CheckColumns(const TEmClientDataSet& ds, const QString& fileName) {
    for (const char* name : {"Query", "Tipo", "Indice", "SQL", "Commento"}) {
        if (ds.FieldIndex(QString::fromLatin1(name)) < 0)
            throw EEmError(QStringLiteral("%1: manca la colonna '%2' del file delle query")
                               .arg(fileName, QString::fromLatin1(name)));
    }
}

}  // namespace

void TPesQueryText::LoadCertified(const QString& fileName) {
    LoadFromFile(fileName);
    CheckColumns(*this, fileName);
    if (m_certificateRequired) {
        m_certificate = TPesCert::ComputeCertificate(fileName);
        m_certificateFileName = ChangeExtension(fileName, QStringLiteral(".unxc"));
    }
}

void TPesQueryText::ConvertSource(const QString& xmlFileName) {
    LoadFromFile(xmlFileName);
    CheckColumns(*this, xmlFileName);
    const QString binary = ChangeExtension(xmlFileName, QStringLiteral(".cds"));
    const QFileInfo fi(binary);
    // Read-only means the file's own write permission is off (also for a user, such as root, whom the
    // system would let write anyway), or the process may not write it.
    if (!fi.exists() || !(fi.permissions() & QFileDevice::WriteOwner) || !fi.isWritable())
        return;
    SaveToFile(binary, TEmPacketFormat::Binary);
    TPesCert::WriteCertificate(TPesCert::ComputeCertificate(binary),
                               ChangeExtension(xmlFileName, QStringLiteral(".unxc")));
}

void TPesQueryText::SetCertificateRequired(bool required) { m_certificateRequired = required; }

bool TPesQueryText::CertificateValid() {
    if (!m_certificateRequired)
        return true;
    const QString onFile = TPesCert::ReadCertificate(m_certificateFileName);
    const QString expected = m_certificate + kCrLf;
    const bool valid = !m_certificateFileName.isEmpty() && !m_certificate.isEmpty() && onFile == expected;
    m_certificate.clear();
    return valid;
}

bool TPesQueryText::VersionAtLeast(const QString& current, const QString& minimum) {
    if (current == minimum)
        return true;
    const QStringList a = current.split(u'.');
    const QStringList b = minimum.split(u'.');
    int ca[3];
    int cb[3];
    // All six components are converted first: any missing or non-numeric one fails the test.
    for (int i = 0; i < 3; ++i) {
        bool okA = false;
        bool okB = false;
        ca[i] = i < a.size() ? a[i].trimmed().toInt(&okA) : 0;
        cb[i] = i < b.size() ? b[i].trimmed().toInt(&okB) : 0;
        if (!okA || !okB)
            return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (ca[i] != cb[i])
            return ca[i] > cb[i];
    }
    return true;
}

bool TPesQueryText::CheckVersion(const QString& programName) {
    if (!CertificateValid()) {
        QString text = QStringLiteral("Certificato query non trovato od errato.");
        if (!programName.isEmpty())
            text += QStringLiteral(" Aggiornare il programma \"%1\"").arg(programName);
        EmMessageBox(text, 16);
        return false;
    }
    const QString row = QStringLiteral("VER_") + ProgramFileName();
    QString minimum;
    bool allowed = false;
    if (FindSpecial(row)) {
        minimum = FieldByName(QStringLiteral("Tipo"))->AsString();
        allowed = VersionAtLeast(ProgramVersion(), minimum);
    }
    if (!allowed) {
        EmMessageBox(QStringLiteral("AGGIORNARE IL PROGRAMMA \"%1\".%2Versione minima richiesta: %3.")
                         .arg(ApplicationTitle(), kCrLf, minimum),
                     16);
        return false;
    }
    return true;
}

bool TPesQueryText::Find(const QString& name, const QString& kind, int index) {
    if (!Active())
        return false;
    const bool found = Locate(QStringLiteral("Query;Tipo;Indice"),
                              QVariantList{name, kind, QVariant::fromValue<qint64>(index)});
    return found && !FieldByName(QStringLiteral("SQL"))->AsString().isEmpty();
}

bool TPesQueryText::FindSpecial(const QString& name) {
    return Active() && Locate(QStringLiteral("Query"), name);
}

QString TPesQueryText::TextOrAssert(const QString& name, const QString& kind, int index, const QString& message) {
    if (!Find(name, kind, index))
        throw EEmAssertion(message, QString::fromLatin1(kUnit));
    m_lastOperation = name;
    return FieldByName(QStringLiteral("SQL"))->AsString();
}

void TPesQueryText::LoadQuery(const QString& name, TEmSQLQuery& query, int index, const QString& kind) {
    query.Close();
    query.SetSQL(QString());
    const QString effectiveKind = kind.isEmpty() ? QStringLiteral("EXECUTE") : kind;
    query.SetSQL(TextOrAssert(name.toUpper(), effectiveKind, index, QStringLiteral("Query: ") + name));
}

void TPesQueryText::LoadCommand(const QString& name, TEmSQLQuery& query, const QString& kind) {
    query.Close();
    query.SetSQL(QString());
    query.SetSQL(TextOrAssert(name, kind, 0, QStringLiteral("Query: ") + name));
    RebuildParams(query);
}

void TPesQueryText::LoadCommand(const QString& name, TEmQueryCollection& collection, const QString& kind) {
    collection.Close();
    collection.SetCommandText(QString());
    collection.SetCommandText(TextOrAssert(name, kind, 0, QStringLiteral("Query: ") + name));
    RebuildParams(collection);
}

void TPesQueryText::LoadCollection(const QString& name, TEmQueryCollection& collection) {
    LoadCommand(name, collection, QStringLiteral("SELECT"));
    LoadStatementList(name, QStringLiteral("INSERT"), collection.InsertSQL());
    LoadStatementList(name, QStringLiteral("UPDATE"), collection.UpdateSQL());
    LoadStatementList(name, QStringLiteral("DELETE"), collection.DeleteSQL());
    if (collection.CommandText().isEmpty())
        throw EEmAssertion(QStringLiteral("Query: ") + name, QString::fromLatin1(kUnit));
}

void TPesQueryText::LoadStatementList(const QString& name, const QString& kind, QStringList& list) {
    list.clear();
    for (int index = 0; Find(name, kind, index); ++index) {
        list.append(FieldByName(QStringLiteral("SQL"))->AsString());
        m_lastOperation = name;
    }
}

QString TPesQueryText::QueryText(const QString& name, const QString& kind) {
    return TextOrAssert(name, kind, 0, QStringLiteral("Query : ") + name);
}

void TPesQueryText::FormatCommand(TEmSQLQuery& query, const QVariantList& values) {
    query.SetSQL(EmFormat(query.SQL(), values));
    RebuildParams(query);
}

void TPesQueryText::FormatCommand(TEmQueryCollection& collection, const QVariantList& values) {
    collection.SetCommandText(EmFormat(collection.CommandText(), values));
    RebuildParams(collection);
}

void TPesQueryText::RebuildParams(TEmSQLQuery& query) { query.RebuildParams(); }

void TPesQueryText::RebuildParams(TEmQueryCollection& collection) { collection.RebuildParams(); }

QString TPesQueryText::LastOperationSuffix(const std::exception& error) const {
    if (dynamic_cast<const EEmWarning*>(&error) || dynamic_cast<const EEmAssertion*>(&error) ||
        m_lastOperation.isEmpty())
        return QString();
    return kCrLf + QStringLiteral("Ultima operazione DB: ") + m_lastOperation;
}

std::optional<TPesQueryText::TFaqLink> TPesQueryText::FaqLink() {
    if (!FindSpecial(QStringLiteral("FAQ_") + ProgramFileName()))
        return std::nullopt;
    return TFaqLink{FieldByName(QStringLiteral("Commento"))->AsString(), FieldByName(QStringLiteral("SQL"))->AsString()};
}

QString TPesQueryText::ProgramFileName() const {
    if (!m_programFileName.isEmpty())
        return m_programFileName;
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUpper();
}

QString TPesQueryText::ProgramVersion() const {
    if (!m_programVersion.isEmpty())
        return m_programVersion;
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral(VELMORA_VERSION) : v;
}

QString TPesQueryText::ApplicationTitle() const {
    return m_applicationTitle.isEmpty() ? QStringLiteral("Velmora") : m_applicationTitle;
}

TPesQueryText& QueryStore() {
    static TPesQueryText store;
    return store;
}

// --- TPesReport -------------------------------------------------------------------------------

TPesReport::TPesReport(QObject* parent) : TEmClientDataSet(parent) {}

void TPesReport::ImportReports(TEmSQLQuery& query, const QString& reportFileName, bool flag) {
    if (!QFileInfo::exists(reportFileName))
        return;
    TPesReport reports;
    reports.LoadFromFile(reportFileName);
    query.Close();
    QueryStore().LoadQuery(QStringLiteral("QRY_YRPT"), query);
    TPesQueryText::FormatCommand(query, {flag ? QStringLiteral("=") : QString()});
    static const char* const columns[] = {"IYRFOID",   "SYRPTDESC", "IYRPTVERSION", "SYRPTNOTE",
                                          "BYRPTREPORT", "BYRPTVAR", "IYRPTID"};
    for (reports.First(); !reports.Eof(); reports.Next()) {
        for (const char* column : columns) {
            const QString name = QString::fromLatin1(column);
            query.ParamByName(name).SetValue(reports.FieldByName(name)->Value());
        }
        query.ExecSQL();
    }
}

// --- EmFormat ---------------------------------------------------------------------------------

QString EmFormat(const QString& format, const QVariantList& values) {
    QString out;
    out.reserve(format.size() + 32);
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i + 1 >= format.size())
            throw EEmError(QStringLiteral("Formato non valido: '%1'").arg(format));
        const QChar spec = format[++i];
        if (spec == u'%') {
            out += u'%';
            continue;
        }
        if (spec != u's' && spec != u'd')
            throw EEmError(QStringLiteral("Formato non valido: '%1'").arg(format));
        if (next >= values.size())
            throw EEmError(QStringLiteral("Valori insufficienti per il formato: '%1'").arg(format));
        const QVariant& v = values[next++];
        if (spec == u'd') {
            bool ok = false;
            const qlonglong n = v.toLongLong(&ok);
            if (!ok)
                throw EEmError(QStringLiteral("Valore non intero per il formato: '%1'").arg(v.toString()));
            out += QString::number(n);
        } else {
            out += v.toString();
        }
    }
    return out;
}
