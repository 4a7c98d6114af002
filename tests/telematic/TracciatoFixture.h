/*
 * Supplies what a test needs to drive TVorTracciato without the dialog: a layout to load and data
 * sets to read from. A layout is either made up from LayoutRow values, turned into a packet and
 * saved as XML by WriteLayout, or the installed one named by RealLayoutSource. RunDataSets builds
 * its tables in the constructor; Register then hands their addresses to a writer, and Set changes
 * the current row between one written record and the next. The RunDataSets object must therefore
 * stay in place for as long as the writer uses it.
 */
#pragma once
// Fixtures of the layout writer tests: layout files written as real data packets, and the data sets
// the file-creation dialog registers, with the real structure of the declaration detail record.
#include "CoreFixture.h"
#include "EmClientDataSet.h"
#include "EmDataPacket.h"
#include "VorUTracciato.h"

#include <QDir>
#include <QFile>
#include <memory>

namespace VelmoraTest {

// One layout row as written into a test layout file.
struct LayoutRow {
    // TypeRow fills this struct by position, so reordering the members would silently shift its
    // values.
    int ord;
    QString record, fn, ds;
    int len;
    QString cType, req, desc, fillingChar;
};

// The order of the add calls fixes the column positions, and the values of each row below must
// follow it. Rows are taken as they come: nothing sorts them by ord or checks them for duplicates.
inline TEmPacket LayoutPacket(const QVector<LayoutRow>& rows) {
    TEmPacket packet;
    const auto add = [&](const char* name, TEmFieldType type, int size = 0) {
        TEmFieldDef def;
        def.name = QString::fromLatin1(name);
        def.type = type;
        def.size = size;
        packet.fields << def;
    };
    add("Ord", TEmFieldType::Integer);
    add("Record", TEmFieldType::String, 1);
    add("FN", TEmFieldType::String, 30);
    add("DS", TEmFieldType::String, 20);
    add("Len", TEmFieldType::Integer);
    add("CType", TEmFieldType::String, 4);
    add("Req", TEmFieldType::String, 4);
    add("Desc", TEmFieldType::String, 100);
    add("FillingChar", TEmFieldType::String, 10);
    // The two integers are stored as 64-bit values; the texts go in unchanged, with no check
    // against the sizes declared above.
    for (const LayoutRow& r : rows)
        packet.rows << QVector<QVariant>{QVariant::fromValue<qint64>(r.ord), r.record, r.fn, r.ds,
                                         QVariant::fromValue<qint64>(r.len), r.cType, r.req, r.desc, r.fillingChar};
    return packet;
}

// Writes the rows as an XML layout file and returns its path.
inline QString WriteLayout(const TempRoot& root, const QVector<LayoutRow>& rows,
                           const QString& name = QStringLiteral("etc/daz/Velmora/Prova.xml")) {
    const QString path = root.FilePath(name);
    SavePacketFile(LayoutPacket(rows), path, TEmPacketFormat::Xml);
    return path;
}

// The type field every record starts with.
inline LayoutRow TypeRow(int ord, const QString& record) {
    // A constant row has no source, so the data set name is left null and the record type itself
    // goes into fillingChar. For record 2 this gives a field one character wide with 2 as its
    // filler.
    return {ord, record, QStringLiteral("TIPO_RECORD"), QString(), 1, QStringLiteral("F"), QStringLiteral("F"),
            QStringLiteral("Tipo record"), record};
}

inline QString RealLayoutSource() { return SourcePath(QStringLiteral("data/etc/daz/Velmora/Velmora_2016.xml")); }

// The data sets of a run, shaped as the file-creation dialog creates them; cdsDich has the real
// structure of the declaration detail record, with one row.
struct RunDataSets {
    TEmClientDataSet cdsDich, cdsCalc, cdsCalcDich, xqcPeriodi, qquSos;

    RunDataSets() {
        // The file gives the structure; the blank row appended after it is the one Set later
        // edits.
        cdsDich.LoadFromFile(SourcePath(QStringLiteral("data/etc/daz/Velmora/TfrDic.xml")));
        cdsDich.Append();
        cdsDich.Post();

        cdsCalc.AddFieldDef(QStringLiteral("DATA_PRODUZIONE"), TEmFieldType::Date);
        cdsCalc.AddFieldDef(QStringLiteral("ID_SW"), TEmFieldType::String, 4);
        cdsCalc.AddFieldDef(QStringLiteral("VER_SW"), TEmFieldType::Date);
        // Makes NR_REC_1 to NR_REC_4. The AppendRecord call below passes three values for seven
        // fields, so these counters start without one.
        for (int i = 1; i <= 4; ++i)
            cdsCalc.AddFieldDef(QStringLiteral("NR_REC_%1").arg(i), TEmFieldType::Integer);
        cdsCalc.CreateDataSet();
        cdsCalc.AppendRecord({QDate(2016, 5, 20), QStringLiteral("KERU"), QDate(2008, 6, 1)});

        const QList<QPair<const char*, int>> codes = {
            {"CAUSA_CESS", 3}, {"RAPP_LAVORO", 1}, {"COD_RECUPERO", 1}, {"TIPO_RAPPORTO", 1},
            {"MOD_VERSAMENTO", 1}, {"CIN", 1}, {"ABI", 4}, {"CAB", 5}, {"CC", 12},
            {"MOD_VERS_BEN", 1}, {"IBAN_BEN", 34}, {"IBAN", 34}, {"CODFIS_DIP", 16}};
        for (const auto& [name, size] : codes)
            cdsCalcDich.AddFieldDef(QString::fromLatin1(name), TEmFieldType::String, size);
        cdsCalcDich.CreateDataSet();
        // One blank row, so that Set has a row to edit.
        cdsCalcDich.Append();
        cdsCalcDich.Post();

        const auto I = TEmFieldType::Integer, S = TEmFieldType::String, A = TEmFieldType::Amount;
        // Declaration in the layout test appends its values in exactly this order, so a field
        // added or moved here must be matched there. No row is created: the periods belong to each
        // test.
        const QList<QPair<const char*, TEmFieldType>> periods = {
            {"ITFRPID", I}, {"ITFRID", I}, {"DTFRPDAL", TEmFieldType::Date}, {"DTFRPAL", TEmFieldType::Date},
            {"ANNO", I}, {"IMESID", I}, {"GIORNI", I}, {"ITFRPORE", I}, {"ITFRPSUORE", I},
            {"STFRPASSPRES", S}, {"STFRPRETRIBUITO", S}, {"SQARSDESC", S}, {"FRAZIONE", S},
            {"FTFRPSTIPENDIO", A}, {"FTFRPIIS", A}, {"FTFRP13MA", A}, {"FTFRPRPDCIA", A}, {"FTFRPALTREIND", A}};
        for (const auto& [name, type] : periods)
            xqcPeriodi.AddFieldDef(QString::fromLatin1(name), type);
        xqcPeriodi.CreateDataSet();

        for (const char* name : {"SDWGCODMECC", "SDWGCODFISCALE", "SDWGDESC", "SPACOISCRINPDAP", "SPACOREFTFR",
                                 "SDWGINDIRIZZO", "SDWGCAP", "SCOMDESC", "SPROSIGLA", "SDWGTELEFONO", "SDWGEMAIL"})
            qquSos.AddFieldDef(QString::fromLatin1(name), TEmFieldType::String);
        qquSos.CreateDataSet();
        qquSos.Append();
        qquSos.Post();
    }

    void Register(TVorTracciato& writer) {
        // The names are the ones a layout row gives in its DS column to say where its value comes
        // from.
        writer.SetDataSet(QStringLiteral("cdsDich"), &cdsDich);
        writer.SetDataSet(QStringLiteral("cdsCalc"), &cdsCalc);
        writer.SetDataSet(QStringLiteral("cdsCalcDich"), &cdsCalcDich);
        writer.SetDataSet(QStringLiteral("xqcPeriodi"), &xqcPeriodi);
        writer.SetDataSet(QStringLiteral("qquSos"), &qquSos);
    }

    // Sets fields of the current row of a data set.
    static void Set(TEmClientDataSet& ds, const QList<QPair<const char*, QVariant>>& values) {
        // Edits in place: fields that are not listed keep their earlier values, so several calls
        // can build up one row. The row must already exist, which the constructor sees to for all
        // the sets but xqcPeriodi, and each name must be a field of the set, as the result of the
        // lookup is used directly.
        ds.Edit();
        for (const auto& [name, value] : values)
            ds.FieldByName(QString::fromLatin1(name))->SetValue(value);
        ds.Post();
    }
};

}  // namespace VelmoraTest
