// Writes the small seed inputs of the fuzz targets with the framework's own writer, so that they
// stay what the program writes: velmora-fuzzseeds <fuzz folder> (build target, not built by
// default). The real files (the installed query file, TfrDic.xml) are copied beside them by hand.
#include "Amount.h"
#include "EmDataPacket.h"
#include "EmExceptions.h"
#include "PesCQueryText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTextStream>
#include <QTimeZone>

#include <limits>

namespace {

// Fills only name, type and size; the flags and label are set afterwards on the packet, by field
// position. A size of 0 is left for the types declared without a length.
TEmFieldDef Def(const char* name, TEmFieldType type, int size = 0) {
    TEmFieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    return f;
}

// Every type, NULLs, the texts XML carries only as references or base64, the time specs.
TEmPacket EveryType() {
    TEmPacket p;
    // The order of this list is a contract twice over: the values of each row below follow it, and
    // the flags are set by index, so p.fields[2] is "Importo" and p.fields[5] is "Nascita". A
    // field inserted in the middle shifts both.
    p.fields = {Def("Nome", TEmFieldType::String, 20), Def("Anni", TEmFieldType::Integer),
                Def("Importo", TEmFieldType::Amount), Def("Quota", TEmFieldType::Float),
                Def("Attivo", TEmFieldType::Boolean), Def("Nascita", TEmFieldType::Date),
                Def("Calcolo", TEmFieldType::DateTime), Def("Note", TEmFieldType::Memo),
                Def("Dati", TEmFieldType::Blob)};
    p.fields[0].required = true;
    p.fields[0].displayLabel = QStringLiteral("Cognome e nome");
    p.fields[2].readOnly = true;
    p.fields[3].visible = false;
    p.fields[3].displayWidth = 8;
    p.fields[4].tag = 7;
    p.fields[5].providerFlags = 3;
    // 02:30 on 26 October 2025 happens twice in Rome, because the clocks go back that night, so
    // this value tests how a zoned time is written. The byte array is given its length of 3
    // because it starts with a zero byte, at which a plain C string would end.
    p.rows.append({QStringLiteral("Rossi Maria"), qint64(42), QVariant::fromValue(Amount::Parse(u"-1234.5678")),
                   0.1, true, QDate(1970, 1, 31),
                   QDateTime(QDate(2025, 10, 26), QTime(2, 30), QTimeZone("Europe/Rome")),
                   QStringLiteral("prima riga\r\nseconda <riga> & \"fine\"\t"), QByteArray("\x00\xff\x10", 3)});
    // Values on the edge of being lost: a control character that XML 1.0 text cannot hold, a
    // negative zero, a year before Christ, one millisecond past midnight. The empty text and the
    // empty bytes are values, unlike the QVariant() entries, which are NULL.
    p.rows.append({QStringLiteral("Città \x01"), QVariant(), QVariant(), -0.0, false, QDate(-44, 3, 15),
                   QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0, 1), Qt::UTC), QStringLiteral(""),
                   QByteArray("")});
    // The amount is one raw unit. The time is the last millisecond of a leap day at a fixed offset
    // of 3600 seconds, so it is 22:59:59.999 in UTC.
    p.rows.append({QStringLiteral("x"), qint64(-1), QVariant::fromValue(Amount::FromRaw(1)),
                   std::numeric_limits<double>::infinity(), QVariant(), QVariant(),
                   QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::OffsetFromUTC, 3600),
                   QVariant(), QVariant()});
    return p;
}

TEmPacket FieldsOnly() {
    TEmPacket p;
    // No rows are added, so this seed covers a packet that has fields and zero records.
    p.fields = {Def("STFRCODFIS", TEmFieldType::String, 16), Def("VERSIONE", TEmFieldType::Integer)};
    return p;
}

// A small named query file: version and help rows, a select with parameters, a statement list,
// a collection.
TEmPacket QueryFile() {
    TEmPacket p;
    p.fields = {Def("Query", TEmFieldType::String, 60), Def("Tipo", TEmFieldType::String, 20),
                Def("Indice", TEmFieldType::Integer), Def("SQL", TEmFieldType::Memo),
                Def("Commento", TEmFieldType::Memo)};
    // Takes the five values in the order of the fields above. Source strings are read as UTF-8,
    // unlike the field names, which go through Latin-1.
    auto row = [&p](const char* q, const char* t, qint64 i, const char* sql, const char* c) {
        p.rows.append({QString::fromUtf8(q), QString::fromUtf8(t), i, QString::fromUtf8(sql), QString::fromUtf8(c)});
    };
    row("VER_VELMORA", "1.0.0.0", 0, "", "Versione minima del programma desktop");
    row("FAQ_VELMORA", "", 0, "https://example.org/faq", "Domande frequenti");
    // In SQL only :IANNO is a parameter here: ':X' stands inside a quoted text and :Y inside a
    // comment, which the line break at the end closes.
    row("QRY_ANNO", "SELECT", 0, "SELECT * FROM TANNO WHERE IANNO = :IANNO AND S <> ':X' -- :Y\n", "Anni");
    row("QRY_ANNO", "INSERT", 0, "INSERT INTO TANNO (IANNO) VALUES (:IANNO)", "");
    // Same query and kind as the row before; the index, 0 and then 1, keeps the two statements of
    // the list apart and in order.
    row("QRY_ANNO", "INSERT", 1, "UPDATE TANNO SET S = %s WHERE IANNO = %d", "");
    row("QRY_ANNO", "UPDATE", 0, "UPDATE TANNO SET S = :S WHERE IANNO = :OLD_IANNO", "");
    row("QRY_ANNO", "DELETE", 0, "DELETE FROM TANNO WHERE IANNO = :OLD_IANNO", "");
    // The %s stands where an operator belongs: with "=" put in, the condition reads 1 = 1.
    row("QRY_YRPT", "EXECUTE", 0, "INSERT INTO TRPT (A) SELECT :A WHERE 1 %s 1", "Rapporti");
    return p;
}

// A detail structure of a few fields of every kind the computation writes.
TEmPacket Structure() {
    TEmPacket p;
    // Has no rows, so the record the detail target appends is the only one and its count of file
    // rows is 1 - 1 = 0. VERSIONE is included because that target looks it up and clears it before
    // upgrading the payment fields.
    p.fields = {Def("STFRCODFIS", TEmFieldType::String, 16), Def("DTFRDTNAS", TEmFieldType::Date),
                Def("DTFRDTMODELLO", TEmFieldType::DateTime), Def("ITFRTOTMESI", TEmFieldType::Integer),
                Def("FTFRTOTALE_13", TEmFieldType::Amount), Def("LTFRBANCA", TEmFieldType::String, 1),
                Def("STFRMODVERS", TEmFieldType::String, 1), Def("STFRIBAN", TEmFieldType::String, 34),
                Def("STFRNOTE", TEmFieldType::Memo), Def("VERSIONE", TEmFieldType::Integer)};
    p.fields[0].displayLabel = QStringLiteral("Codice fiscale");
    return p;
}

void Save(const QString& folder, const QString& name, const TEmPacket& packet, TEmPacketFormat format) {
    // Creates the missing parent folders too and accepts a folder that is already there, so
    // several seeds can share one.
    QDir().mkpath(folder);
    SavePacketFile(packet, folder + u'/' + name, format);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    // The argument list starts with the program's own name, so a size of 2 means exactly one
    // argument. Wrong usage returns 2, a failed write 1.
    if (app.arguments().size() != 2) {
        err << "Uso: velmora-fuzzseeds <cartella fuzz>\n";
        return 2;
    }
    const QString corpus = app.arguments().at(1) + QStringLiteral("/corpus");
    // The first EEmError ends the run: seeds saved before it stay on disk, those after it are not
    // written.
    try {
        Save(corpus + QStringLiteral("/packet_xml"), QStringLiteral("every_type.xml"), EveryType(), TEmPacketFormat::Xml);
        Save(corpus + QStringLiteral("/packet_xml"), QStringLiteral("fields_only.xml"), FieldsOnly(), TEmPacketFormat::Xml);
        Save(corpus + QStringLiteral("/packet_binary"), QStringLiteral("every_type.cds"), EveryType(), TEmPacketFormat::Binary);
        Save(corpus + QStringLiteral("/packet_binary"), QStringLiteral("fields_only.cds"), FieldsOnly(), TEmPacketFormat::Binary);
        Save(corpus + QStringLiteral("/querytext"), QStringLiteral("small.cds"), QueryFile(), TEmPacketFormat::Binary);
        Save(corpus + QStringLiteral("/querytext"), QStringLiteral("small.xml"), QueryFile(), TEmPacketFormat::Xml);
        Save(corpus + QStringLiteral("/tfrdic"), QStringLiteral("small.xml"), Structure(), TEmPacketFormat::Xml);
    } catch (const EEmError& e) {
        err << e.Message() << "\n";
        return 1;
    }
    return 0;
}
