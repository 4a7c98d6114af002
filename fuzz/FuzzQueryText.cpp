// The named query file as the program loads it at start: the installed binary file
// daz_QueryText.cds with its certificate beside it, made as the build tool makes it. An accepted
// file must pass its own certificate and fail a damaged one; its statements are then handed out
// as the program does (named lookups, statement lists, parameters parsed from the SQL, the special
// version and help rows).
#include "EmExceptions.h"
#include "EmQueryCollection.h"
#include "EmSQLQuery.h"
#include "EmUserPort.h"
#include "FuzzSupport.h"
#include "PesCQueryText.h"

#include <QTextStream>

#include <vector>

namespace {

// Rows looked at per input: enough to reach every kind of statement of a small file while a large
// one stays fast.
constexpr int kRowsChecked = 64;

struct Row {
    QString name;
    QString kind;
    qint64 index = 0;
};

std::vector<Row> Rows(TPesQueryText& store) {
    std::vector<Row> rows;
    for (store.First(); !store.Eof() && rows.size() < size_t(kRowsChecked); store.Next())
        rows.push_back({store.FieldByName(QStringLiteral("Query"))->AsString(),
                        store.FieldByName(QStringLiteral("Tipo"))->AsString(),
                        store.FieldByName(QStringLiteral("Indice"))->AsInteger()});
    return rows;
}

void HandOut(TPesQueryText& store) {
    for (const Row& row : Rows(store)) {
        try {
            TEmSQLQuery query;
            store.LoadCommand(row.name, query, row.kind);
            store.LoadQuery(row.name, query, int(row.index), row.kind);
            TPesQueryText::FormatCommand(query, {QStringLiteral("="), 1});
        } catch (const EEmError&) {
        }
        try {
            QStringList list;
            store.LoadStatementList(row.name, row.kind, list);
            TEmQueryCollection collection;
            store.LoadCollection(row.name, collection);
        } catch (const EEmError&) {
        }
        (void)TPesQueryText::VersionAtLeast(store.ProgramVersion(), row.kind);
    }
    (void)store.FaqLink();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VelmoraFuzz::Init();
    const QString file = VelmoraFuzz::WriteTempFile(QStringLiteral("daz_QueryText.cds"), VelmoraFuzz::Bytes(data, size));
    const QString certificateFile = VelmoraFuzz::TempFolder() + QStringLiteral("/daz_QueryText.unxc");
    const QString certificate = TPesCert::ComputeCertificate(file);
    TPesCert::WriteCertificate(certificate, certificateFile);

    QString messages;
    QTextStream out(&messages);
    TEmConsoleUserPort console(&out);
    const TEmUserPortScope scope(console);

    TPesQueryText store;
    store.SetCertificateRequired(true);
    store.SetProgramFileName(QStringLiteral("VELMORA"));
    store.SetProgramVersion(QStringLiteral("1.0.0"));
    try {
        store.LoadCertified(file);
    } catch (const EEmError&) {
        return 0;
    }
    VelmoraFuzz::Expect(store.CertificateFileName() == certificateFile, "the certificate lies beside the file");
    VelmoraFuzz::Expect(store.CertificateValid(), "a file passes the certificate made from it");

    // A certificate of another text is refused.
    QString damaged = certificate;
    damaged[0] = damaged[0] == u'A' ? u'B' : u'A';
    TPesCert::WriteCertificate(damaged, certificateFile);
    store.LoadCertified(file);
    VelmoraFuzz::Expect(!store.CertificateValid(), "a damaged certificate is refused");

    TPesCert::WriteCertificate(certificate, certificateFile);
    store.LoadCertified(file);
    (void)store.CheckVersion(QStringLiteral("Velmora"));
    HandOut(store);
    return 0;
}
