#pragma once
// The named query store: every business statement of the program is a row of the named query file,
// handed out by name. One store exists for the whole process (QueryStore()).
//
// Rows: Query (name), Tipo (kind: SELECT, EXECUTE, INSERT, UPDATE, DELETE, RICERCA; the minimum
// version in the "VER_" row), Indice (position in a list), SQL, Commento. Lookups are exact and
// case-sensitive, except that LoadQuery upper-cases the name it is given.
//
// The installed file is a binary data packet ("daz_QueryText.cds") with a certificate file beside it
// (".unxc"): the keyed digest of the file's text, so that a file edited by hand is refused at start.
#include "EmClientDataSet.h"

#include <QStringList>
#include <QVariantList>
#include <optional>

class TEmSQLQuery;
class TEmQueryCollection;

// Certificates of files (stateless).
class TPesCert {
public:
    // The file read as text, each line ended by CR LF, digested with Krypto (32 letters A-Z).
    // EEmError naming the file when it cannot be read.
    static QString ComputeCertificate(const QString& fileName);
    // The file's text with its line breaks as CR LF; a missing final line break is not added.
    // Empty when the file does not exist.
    static QString ReadCertificate(const QString& fileName);
    // Writes the certificate as the file's only line, followed by CR LF (written whole or not at all).
    static void WriteCertificate(const QString& certificate, const QString& fileName);
};

class TPesQueryText : public TEmClientDataSet {
    Q_OBJECT
public:
    static constexpr const char* kUnit = "pesCQueryText";

    explicit TPesQueryText(QObject* parent = nullptr);
    ~TPesQueryText() override;

    // Replaces the rows with the file's; with the certificate required, computes and remembers the
    // file's certificate and the name of its certificate file (extension ".unxc").
    void LoadCertified(const QString& fileName);
    // Loads the XML source and, when the binary file beside it (".cds") exists and is writable,
    // saves the rows into it and writes its certificate. Writes nothing otherwise.
    void ConvertSource(const QString& xmlFileName);
    void SetCertificateRequired(bool required);
    bool CertificateRequired() const { return m_certificateRequired; }
    // Compares the certificate file with the remembered certificate (once: the latter is cleared).
    bool CertificateValid();
    // True when the program may start; shows the error messages itself (user port, icon 16).
    bool CheckVersion(const QString& programName);
    // Dotted versions: components 1 to 3 compared as integers (a fourth is ignored); identical
    // texts pass; a missing or non-numeric component fails.
    static bool VersionAtLeast(const QString& current, const QString& minimum);

    // Puts the statement (upper-cased name, kind, index) into the query; an empty kind is "EXECUTE".
    void LoadQuery(const QString& name, TEmSQLQuery& query, int index = 0,
                   const QString& kind = QStringLiteral("EXECUTE"));
    // Puts the statement (name as given, kind) into the command text and rebuilds the parameters.
    void LoadCommand(const QString& name, TEmSQLQuery& query, const QString& kind);
    void LoadCommand(const QString& name, TEmQueryCollection& collection, const QString& kind);
    // The select (kind SELECT) and the INSERT, UPDATE and DELETE lists of a query collection.
    void LoadCollection(const QString& name, TEmQueryCollection& collection);
    // The statements (name, kind, 0), (name, kind, 1), ... up to the first missing index.
    void LoadStatementList(const QString& name, const QString& kind, QStringList& list);
    QString QueryText(const QString& name, const QString& kind);

    // Fills the %s / %d placeholders of the command text with the values, then rebuilds the
    // parameters. Only texts the program builds itself go here, never user input.
    static void FormatCommand(TEmSQLQuery& query, const QVariantList& values);
    static void FormatCommand(TEmQueryCollection& collection, const QVariantList& values);
    static void RebuildParams(TEmSQLQuery& query);
    static void RebuildParams(TEmQueryCollection& collection);

    // CR LF, "Ultima operazione DB: " and the last statement handed out; empty for warnings,
    // assertion failures, and before the first statement.
    QString LastOperationSuffix(const std::exception& error) const;
    const QString& LastOperation() const { return m_lastOperation; }

    // Caption (Commento) and link (SQL) of the program's "FAQ_" row; none without that row.
    struct TFaqLink {
        QString caption;
        QString url;
    };
    std::optional<TFaqLink> FaqLink();

    // The running program as the special rows name it: file name upper-cased ("VELMORA",
    // "VELMORA-CLI", "VELMORA.EXE"), its version, and the application title for messages.
    // Default to the running process; tests and tools may set them.
    QString ProgramFileName() const;
    void SetProgramFileName(const QString& name) { m_programFileName = name; }
    QString ProgramVersion() const;
    void SetProgramVersion(const QString& version) { m_programVersion = version; }
    QString ApplicationTitle() const;
    void SetApplicationTitle(const QString& title) { m_applicationTitle = title; }

    const QString& CertificateFileName() const { return m_certificateFileName; }

private:
    // Locates the row; false when there is none or its SQL is empty.
    bool Find(const QString& name, const QString& kind, int index);
    bool FindSpecial(const QString& name);
    QString TextOrAssert(const QString& name, const QString& kind, int index, const QString& message);
    void EnsureStructure();

    bool m_certificateRequired = false;
    QString m_certificate;
    QString m_certificateFileName;
    QString m_lastOperation;
    QString m_programFileName;
    QString m_programVersion;
    QString m_applicationTitle;
};

// The process-wide store, created on first use.
TPesQueryText& QueryStore();

// Report definitions copied from the report file into the database at every connection.
class TPesReport : public TEmClientDataSet {
    Q_OBJECT
public:
    explicit TPesReport(QObject* parent = nullptr);
    // Runs "QRY_YRPT" (its %s filled with "=" when `flag` is true, empty otherwise) once per row of
    // the report file, in file order. Does nothing when the file does not exist.
    static void ImportReports(TEmSQLQuery& query, const QString& reportFileName, bool flag);
};

// printf-like filling of %s, %d and %% with the given values (EEmError when they do not match).
QString EmFormat(const QString& format, const QVariantList& values);
