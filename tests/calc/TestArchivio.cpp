// Stored declarations: the detail record stored in and loaded from TTFR_DIC.BTFRDIC (versions,
// damaged blobs), the recalculation of the grid after a manual period edit, the paper mark, the
// redemptions and the register of telematic files, on a real schema database.
#include "CalcFixture.h"
#include "DazUUtil.h"
#include "EmQueryCollection.h"
#include "EmSQLQuery.h"
#include "PesUExceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>

using namespace VelmoraTest;

namespace {

// Drives the calculation module against a database and compares what comes back with what went in.
// The helpers put a header row into TTFR_DIC, and its blob is filled either by the module's
// SaveDeclarationDetail or, going round the module, by StoreBlob. The blob is then read back as
// fields through LoadDeclarationDetail or byte for byte through StoredBlob. A header row has to
// exist before its blob is stored, because both ways need that row. TelematicFiles adds four
// declarations and follows a list of record lines into a file on disk, its row in TTFRT_TELEMATICO
// and the link from TTFR_DIC to that row. Refusals are checked by their message and by what they
// leave behind in the dataset, the tables or the folder.
class Archivio : public CalcTest {
protected:
    // A declaration header of employee 1 with no detail record yet.
    void InsertDeclaration(qint64 id, const QDate& from = D(1, 1, 2023), const QDate& to = D(31, 12, 2025)) {
        // BTFRDIC and ITFRTID are left out on purpose. Later tests rely on both being NULL: one
        // expects the "no stored data" refusal, others read a NULL ITFRTID as "in no telematic
        // file".
        Db().Insert("TTFR_DIC", {{"ITFRID", id},
                                 {"IANAID", 1},
                                 {"ITFR1_2", 1},
                                 {"DTFRDAL", from},
                                 {"DTFRAL", to},
                                 {"DTFRUTILEDAL", from},
                                 {"DTFRUTILEAL", to},
                                 {"STFRORIGINE", QStringLiteral("I")},
                                 {"LTFRCARTACEO", 0}});
    }
    // The header as the declaration list holds it.
    std::unique_ptr<TEmSQLQuery> Header(qint64 id) {
        // The query is built from the program's named command, not from SQL written here, so the
        // module gets the columns it would see in use. The caller owns the result. In calls such
        // as *Header(7) the query lives until the end of that full statement, so the module may
        // use it during the call but must not keep a reference to it.
        auto header = std::make_unique<TEmSQLQuery>();
        TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_DIC"), *header, QStringLiteral("EXECUTE"));
        header->ParamByName(QStringLiteral("ITFRID")).SetAsInteger(id);
        header->Open();
        return header;
    }
    void StoreBlob(qint64 id, const QByteArray& bytes) {
        // Writes the bytes without any check by the module, which is how damaged, foreign and old
        // records get into the table.
        TEmSQLQuery update;
        update.SetSQL(QStringLiteral("UPDATE TTFR_DIC SET BTFRDIC = :B WHERE ITFRID = :ID"));
        update.ParamByName(QStringLiteral("B")).SetAsBytes(bytes);
        update.ParamByName(QStringLiteral("ID")).SetAsInteger(id);
        // Exactly one row must change, so the declaration has to be inserted first. A failed
        // ASSERT leaves only this helper and the test goes on, which is also why the helper has to
        // return void.
        ASSERT_EQ(update.ExecSQL(), 1);
    }
    QByteArray StoredBlob(qint64 id) {
        // Reads the raw column, so a comparison with an earlier value shows any rewriting of the
        // record, even one that would load to the same fields. The row must exist.
        TEmSQLQuery select;
        select.SetSQL(QStringLiteral("SELECT BTFRDIC FROM TTFR_DIC WHERE ITFRID = :ID"));
        select.ParamByName(QStringLiteral("ID")).SetAsInteger(id);
        select.Open();
        return select.Field(0)->AsBytes();
    }
    // A new detail record with the real structure, in insert state.
    static void NewDetail(TEmClientDataSet& detail) {
        // The structure comes from the file the program itself uses, so a test follows any change
        // to the fields. The record is still open for editing on return: callers set their values
        // and then Post before they take a packet or save it.
        detail.LoadFromFile(TdmVorCalcolaTfr::StructureFile());
        detail.Append();
    }
    static void Set(TEmClientDataSet& ds, const char* field, const QVariant& value) {
        ds.FieldByName(QString::fromLatin1(field))->SetValue(value);
    }
    static QString Text(const TEmClientDataSet& ds, const char* field) {
        // A NULL and an empty text look the same here: the IBAN nobody set in the version 3 case
        // compares equal to "". Use IsNull where the difference matters.
        return ds.FieldByName(QString::fromLatin1(field))->AsString();
    }
    // A detail record of the given version with the old bank fields and no payment method, stored
    // as it is (not through the program, which would raise the version).
    void StoreOldPaymentRecord(qint64 id, int version) {
        TEmClientDataSet detail;
        NewDetail(detail);
        // The version is a parameter because the tests also need 3, where the bank fields must be
        // left alone, and 4, which must be refused.
        Set(detail, "VERSIONE", version);
        Set(detail, "STFRCOGNOME", QStringLiteral("Rossi"));
        Set(detail, "LTFRBANCA", QStringLiteral("X"));
        Set(detail, "LTFRPOSTA", QStringLiteral("0"));
        Set(detail, "STFRSTATOBANCA", QStringLiteral("IT"));
        Set(detail, "STFRECINBANCA", QStringLiteral("60"));
        Set(detail, "STFRCINBANCA", QStringLiteral("X"));
        Set(detail, "STFRBANCAABI", QStringLiteral("05428"));
        Set(detail, "STFRBANCACAB", QStringLiteral("11101"));
        Set(detail, "STFRNBANCA", QStringLiteral("000000123456"));
        detail.Post();
        StoreBlob(id, detail.DataPacket(TEmPacketFormat::Binary));
    }
};

// A value of the field's type that differs from field to field; every seventh field stays NULL and
// some texts are empty (not NULL), so that both survive too.
QVariant SampleValue(const TEmFieldDef& def, int i) {
    // Positions 3, 10, 17 and so on stay NULL. This test comes before the switch, so it applies to
    // every type, while the empty text at positions 5, 12, 19 concerns String fields alone.
    if (i % 7 == 3)
        return QVariant();
    switch (def.type) {
    case TEmFieldType::Integer:
        return QVariant::fromValue<qint64>(1000 + i);
    case TEmFieldType::String: {
        // A literal wrapped in QString gives an empty text that is not null, unlike a default
        // QString, which could be taken for NULL.
        if (i % 7 == 5)
            return QString(QLatin1String(""));
        // Accents, a quote and a double quote show up a wrong encoding or bad quoting on the way
        // to the blob and back.
        const QString text = QStringLiteral("Vàl%1 ÈÒ'\"").arg(i);
        // The text is cut to the field's size so that the value read back can equal the one set: a
        // field of size 2 gets "Và". A size of 0 or less is taken as no limit.
        return def.size > 0 ? text.left(def.size) : text;
    }
    case TEmFieldType::Date:
        return QDate(1990, 1, 1).addDays(37 * i);
    case TEmFieldType::DateTime:
        // The 123 milliseconds are there to reveal a format that keeps whole seconds only.
        return QDateTime(QDate(2020, 1, 1).addDays(i), QTime(10, i % 60, 5, 123));
    case TEmFieldType::Amount:
        // Odd positions are negative, so the sign is covered too: i = 1 gives the raw value
        // -123466790 and i = 2 gives 123476791.
        return QVariant::fromValue(Amount::FromRaw((i % 2 ? -1 : 1) * (123456789LL + 10001LL * i)));
    case TEmFieldType::Float:
        // One third has no exact binary or decimal form, so a value passed through a shortened
        // text would come back different.
        return 1.0 / 3.0 + i;
    case TEmFieldType::Boolean:
        return i % 2 == 0;
    case TEmFieldType::Memo:
        // The line break and the euro sign, which Latin-1 does not have, must both survive in a
        // memo.
        return QStringLiteral("Nota %1\r\nseconda riga: perché €").arg(i);
    case TEmFieldType::Blob:
        // The length 3 has to be given: the literal starts with a zero byte, and without a length
        // QByteArray would stop there and hold nothing of it.
        return QByteArray("\x00\x01\xFF", 3) + QByteArray::number(i);
    }
    return QVariant();
}

TEST_P(Archivio, SavedDetailLoadsBackWithEveryFieldUnchanged) {
    InsertDeclaration(7);
    TEmClientDataSet detail;
    NewDetail(detail);
    // Collects the field types met in the structure, so that the test cannot pass on a structure
    // that exercises too few of them.
    QSet<int> seen;
    for (int i = 0; i < detail.FieldCount(); ++i) {
        TEmField* field = detail.Field(i);
        field->SetValue(SampleValue(field->Def(), i));
        seen.insert(static_cast<int>(field->DataType()));
    }
    ASSERT_GE(seen.size(), 4) << "integers, texts, dates and amounts at least";
    // Must follow the loop, which may have put a sample such as 1000 + i here. That would count as
    // a version newer than 3 and be refused on loading.
    Set(detail, "VERSIONE", 3);
    Set(detail, "STFRMODVERS", QString(QLatin1String("")));  // an upgrade would fill it
    detail.Post();

    module->SaveDeclarationDetail(detail, *Header(7));

    TEmClientDataSet loaded;
    // The target is marked read-only before loading, so the load has to write into it all the same
    // and then put the mark back.
    loaded.SetReadOnly(true);
    module->LoadDeclarationDetail(*Header(7), loaded);
    ASSERT_TRUE(loaded.Active());
    EXPECT_TRUE(loaded.ReadOnly()) << "the read-only mark comes back";
    EXPECT_EQ(loaded.State(), TEmDataSetState::Browse);
    EXPECT_EQ(loaded.RecordCount(), 1);
    // The loaded record must look like data at rest: one row, browsing, with no pending change
    // that a caller could mistake for an edit by the operator.
    EXPECT_EQ(loaded.ChangeCount(), 0);
    // Checked before the loop, which walks the expected fields and so would not notice an extra
    // one in the loaded record.
    ASSERT_EQ(loaded.FieldCount(), detail.FieldCount());
    for (int i = 0; i < detail.FieldCount(); ++i) {
        const TEmField* expected = detail.Field(i);
        const TEmField* actual = loaded.FindField(expected->FieldName());
        ASSERT_NE(actual, nullptr) << expected->FieldName().toStdString();
        EXPECT_EQ(actual->DataType(), expected->DataType()) << expected->FieldName().toStdString();
        // NULL is compared separately from the value, so that a NULL turned into an empty text, or
        // the reverse, is reported as such.
        EXPECT_EQ(actual->IsNull(), expected->IsNull()) << expected->FieldName().toStdString();
        EXPECT_EQ(CompareNullable(actual->Value(), expected->Value(), expected->DataType()), 0)
            << expected->FieldName().toStdString() << ": " << actual->AsString().toStdString() << " instead of "
            << expected->AsString().toStdString();
    }
    // The module's working datasets have to be closed again after a load, or the next caller would
    // find the previous declaration's data in them.
    EXPECT_FALSE(module->cdsAppoggio.Active());
    EXPECT_FALSE(module->qquAppoggio.Active());

    // Loading and storing again changes nothing.
    const QByteArray first = StoredBlob(7);
    // The loaded dataset still carries its read-only mark, so saving must work from such a record
    // too. Equal bytes prove that neither call adds, drops or converts anything in a version 3
    // record.
    module->SaveDeclarationDetail(loaded, *Header(7));
    EXPECT_EQ(StoredBlob(7), first);
}

// A batch loads record after record: each is read by its own layout (the same fields in another
// order land by name) and checked against the structure, whatever was loaded before it.
TEST_P(Archivio, RecordsLoadedOneAfterAnotherAreEachReadByTheirOwnLayout) {
    TEmClientDataSet structure;
    NewDetail(structure);
    // Remembers each field's place in the real structure. Sample values depend on the position, so
    // without this map a field would get another value as soon as the order changed.
    QHash<QString, int> position;
    for (int i = 0; i < structure.FieldCount(); ++i)
        position.insert(structure.Field(i)->FieldName(), i);
    // Gives the expected value by field name, whatever the layout. The version is fixed at 3 and
    // the payment method is empty so that the load has nothing to refuse or upgrade.
    const auto value = [&position](const TEmFieldDef& def) {
        if (def.name == u"VERSIONE")
            return QVariant(3);
        if (def.name == u"STFRMODVERS")
            return QVariant(QString(QLatin1String("")));
        return SampleValue(def, position.value(def.name));
    };
    // The structure's fields in the order given, with the sample values, stored as they are.
    const auto store = [&](qint64 id, TEmFieldDefs defs) {
        InsertDeclaration(id);
        TEmClientDataSet record;
        // The fields are defined before the dataset is created, which lets the packet carry the
        // given order and types instead of those of the structure file.
        record.FieldDefs() = defs;
        record.CreateDataSet();
        record.Append();
        for (int i = 0; i < record.FieldCount(); ++i)
            record.Field(i)->SetValue(value(record.Field(i)->Def()));
        record.Post();
        StoreBlob(id, record.DataPacket(TEmPacketFormat::Binary));
    };
    const TEmFieldDefs defs = structure.FieldDefs();
    TEmFieldDefs backwards = defs;
    std::reverse(backwards.begin(), backwards.end());
    // One field keeps its name and place but becomes an integer, so only a comparison of the types
    // can find the difference.
    TEmFieldDefs retyped = defs;
    for (TEmFieldDef& def : retyped)
        if (def.name == u"STFRCOGNOME")
            def.type = TEmFieldType::Integer;
    store(81, defs);
    store(82, backwards);
    store(83, retyped);

    // The order is chosen for its neighbours: the two valid layouts follow each other directly,
    // and a valid record comes right after the refused 83. A layout or an error kept from the
    // previous load would show in the next one.
    for (const qint64 id : {81, 82, 83, 81, 82, 83, 82}) {
        SCOPED_TRACE(id);
        TEmClientDataSet loaded;
        const QString error = ErrorOf([&] { module->LoadDeclarationDetail(*Header(id), loaded); });
        if (id == 83) {
            EXPECT_EQ(error, QStringLiteral("Il dettaglio della dichiarazione n. 83 (Rossi Anna) non è leggibile: è un "
                                            "record di un'altra struttura (campi di altro tipo: STFRCOGNOME)"));
            EXPECT_FALSE(loaded.Active());
            continue;
        }
        ASSERT_EQ(error, QString());
        ASSERT_EQ(loaded.FieldCount(), defs.size());
        for (int i = 0; i < loaded.FieldCount(); ++i) {
            const TEmField* field = loaded.Field(i);
            // Declaration 82 was stored backwards, yet its fields must come out in the structure's
            // order: the target takes its layout from the structure and the values are matched by
            // name.
            ASSERT_EQ(field->FieldName(), defs.at(i).name);
            EXPECT_EQ(CompareNullable(field->Value(), value(defs.at(i)), field->DataType()), 0)
                << field->FieldName().toStdString() << ": " << field->AsString().toStdString();
        }
    }
}

// Records below version 3 get their payment method from the old bank fields; version 3 is taken
// as it is.
TEST_P(Archivio, OldVersionsUpgradePaymentAndVersionThreeIsTakenAsItIs) {
    struct Case {
        int version;
        const char* method;
        const char* iban;
    };
    // IBAN = country, check digits, CIN, ABI, CAB and account number, in this order.
    const Case cases[] = {{1, "B", "IT60X0542811101000000123456"},
                          {2, "B", "IT60X0542811101000000123456"},
                          {3, "", ""}};
    qint64 id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        InsertDeclaration(++id);
        StoreOldPaymentRecord(id, c.version);
        TEmClientDataSet loaded;
        module->LoadDeclarationDetail(*Header(id), loaded);
        EXPECT_EQ(Text(loaded, "STFRMODVERS"), QString::fromLatin1(c.method));
        EXPECT_EQ(Text(loaded, "STFRIBAN"), QString::fromLatin1(c.iban));
        EXPECT_EQ(Text(loaded, "STFRCOGNOME"), QStringLiteral("Rossi"));
        // The upgrade works on the loaded fields and leaves the number alone, so a caller can
        // still tell from VERSIONE that the stored record is an old one.
        EXPECT_EQ(loaded.FieldByName(QStringLiteral("VERSIONE"))->AsInteger(), c.version)
            << "loading keeps the stored version";
        EXPECT_EQ(loaded.State(), TEmDataSetState::Browse);

        // Storing raises it to 3: the next load does not convert again.
        module->SaveDeclarationDetail(loaded, *Header(id));
        TEmClientDataSet again;
        module->LoadDeclarationDetail(*Header(id), again);
        EXPECT_EQ(again.FieldByName(QStringLiteral("VERSIONE"))->AsInteger(), 3);
        EXPECT_EQ(Text(again, "STFRIBAN"), QString::fromLatin1(c.iban));
    }
}

TEST_P(Archivio, NewerVersionIsRefusedAndNothingIsLoaded) {
    InsertDeclaration(5);
    StoreOldPaymentRecord(5, 4);
    TEmClientDataSet loaded;
    // The exception is caught by its type, which ErrorOf would not check: a newer version is a
    // warning to the user, not a damaged record. Any other exception escapes and fails the test.
    try {
        module->LoadDeclarationDetail(*Header(5), loaded);
        FAIL() << "a version 4 record must be refused";
    } catch (const EPesWarning& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Aggiornare il programma Velmora"));
    }
    EXPECT_FALSE(loaded.Active());
    EXPECT_FALSE(module->cdsAppoggio.Active());

    // A structure file of a newer program (a record carrying version 4) is refused the same way,
    // even for a stored record of version 3.
    InsertDeclaration(6);
    // Has to be stored before the structure file is replaced below. NewDetail reads that same
    // file, so afterwards it would start from the version 4 record already in it.
    StoreOldPaymentRecord(6, 3);
    TEmClientDataSet structure;
    NewDetail(structure);
    Set(structure, "VERSIONE", 4);
    structure.Post();
    // Overwrites the file at the path the program reads its structure from, so the following load
    // meets the version 4 record in the structure, not in the blob.
    structure.SaveToFile(TdmVorCalcolaTfr::StructureFile(), TEmPacketFormat::Xml);
    EXPECT_EQ(ErrorOf([&] { module->LoadDeclarationDetail(*Header(6), loaded); }),
              QStringLiteral("Aggiornare il programma Velmora"));
    EXPECT_FALSE(loaded.Active());
}

// A blob that cannot be read is refused naming the declaration, the target stays closed and a
// recalculation writes nothing over it.
TEST_P(Archivio, UnreadableDetailIsRefusedNamingTheDeclarationAndLeftUntouched) {
    TEmClientDataSet detail;
    NewDetail(detail);
    Set(detail, "VERSIONE", 3);
    Set(detail, "STFRCOGNOME", QStringLiteral("Rossi"));
    detail.Post();
    const QByteArray good = detail.DataPacket(TEmPacketFormat::Binary);
    QByteArray flipped = good;
    // XOR with a value other than zero always alters the byte, whatever it held. The size stays
    // the same, so a check of the length alone would not find the damage.
    flipped[flipped.size() / 2] = static_cast<char>(flipped.at(flipped.size() / 2) ^ 0x5A);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {{"one byte changed", flipped},
                 {"truncated", good.left(good.size() - 9)},
                 {"not a packet", QByteArray("dati qualsiasi")}};
    qint64 id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InsertDeclaration(++id);
        StoreBlob(id, c.bytes);
        TEmClientDataSet loaded;
        const QString error = ErrorOf([&] { module->LoadDeclarationDetail(*Header(id), loaded); });
        // Just the beginning is compared, because the reason that follows may differ between the
        // three kinds of damage.
        EXPECT_TRUE(error.startsWith(QStringLiteral("Il dettaglio della dichiarazione n. %1 non è leggibile").arg(id)))
            << error.toStdString();
        EXPECT_FALSE(loaded.Active());

        TEmClientDataSet periods;
        // A grid without rows and with a single field is enough here: the recalculation has to
        // fail, and the comparison of the blob after it shows that nothing was stored on the way.
        CreateFields(periods, {{"ANNO", TEmFieldType::Integer, 0}});
        EXPECT_FALSE(ErrorOf([&] { module->RecalculateTotals(*Header(id), periods); }).isEmpty());
        EXPECT_EQ(StoredBlob(id), c.bytes);
    }

    InsertDeclaration(50);  // no detail stored at all
    TEmClientDataSet loaded;
    EXPECT_EQ(ErrorOf([&] { module->LoadDeclarationDetail(*Header(50), loaded); }),
              QStringLiteral("Il dettaglio della dichiarazione n. 50 non è leggibile: nessun dato memorizzato"));
    EXPECT_FALSE(loaded.Active());
}

// A well-formed packet of another structure (a period row stored by mistake, a detail without its
// key fields, a field of another kind) is refused naming the declaration and its employee; nothing
// is loaded and a recalculation does not store the empty fields over it.
TEST_P(Archivio, DetailRecordOfAnotherStructureIsRefusedNamingTheDeclarationAndItsEmployee) {
    const auto packet = [](const QVector<std::tuple<const char*, TEmFieldType, int>>& fields,
                           const QVariantList& values) {
        // Builds a packet that is sound in itself, with one row whose values are matched to the
        // fields by position. The refusal can then come only from comparing its fields with the
        // structure.
        TEmClientDataSet record;
        CreateFields(record, fields);
        record.AppendRecord(values);
        return record.DataPacket(TEmPacketFormat::Binary);
    };
    // The employee's name in this message is not taken from the record: two of the packets below
    // hold another first name and two hold no name at all. It can therefore be shown even when the
    // detail is useless.
    const QString head = QStringLiteral("Il dettaglio della dichiarazione n. %1 (Rossi Anna) non è leggibile: è un "
                                        "record di un'altra struttura (%2)");
    // Unexpected fields are named before missing ones, separated by a semicolon. Only the four key
    // fields count as missing: the third packet has six fields, lacks many others of a real
    // detail, and is refused for SCAMPONUOVO alone. The fourth has no VERSIONE, and just the type
    // of ITFR1_2 is reported.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"a period row",
         packet({{"ANNO", TEmFieldType::Integer, 0}, {"IMESID", TEmFieldType::Integer, 0}, {"ORE", TEmFieldType::Integer, 0}},
                {2024, 3, 36}),
         "campi non previsti: ANNO, IMESID, ORE; mancano i campi: STFRCODFIS, STFRCOGNOME, STFRNOME, ITFR1_2"},
        {"known fields, no key fields",
         packet({{"VERSIONE", TEmFieldType::Integer, 0}, {"STFRNOTE", TEmFieldType::Memo, 0}}, {3, QStringLiteral("x")}),
         "mancano i campi: STFRCODFIS, STFRCOGNOME, STFRNOME, ITFR1_2"},
        {"a detail with one field more",
         packet({{"STFRCODFIS", TEmFieldType::String, 16}, {"STFRCOGNOME", TEmFieldType::String, 60},
                 {"STFRNOME", TEmFieldType::String, 60}, {"ITFR1_2", TEmFieldType::Integer, 0},
                 {"VERSIONE", TEmFieldType::Integer, 0}, {"SCAMPONUOVO", TEmFieldType::String, 5}},
                {QStringLiteral("RSSMRA70A01B963X"), QStringLiteral("Rossi"), QStringLiteral("Mario"), 1, 3,
                 QStringLiteral("x")}),
         "campi non previsti: SCAMPONUOVO"},
        {"a key field of another kind",
         packet({{"STFRCODFIS", TEmFieldType::String, 16}, {"STFRCOGNOME", TEmFieldType::String, 60},
                 {"STFRNOME", TEmFieldType::String, 60}, {"ITFR1_2", TEmFieldType::Date, 0}},
                {QStringLiteral("RSSMRA70A01B963X"), QStringLiteral("Rossi"), QStringLiteral("Mario"), D(1, 1, 2024)}),
         "campi di altro tipo: ITFR1_2"},
    };
    qint64 id = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InsertDeclaration(++id);
        StoreBlob(id, c.bytes);
        TEmClientDataSet loaded;
        // The order of the two arg calls matters: each fills the lowest marker still open, so the
        // number goes to %1 and the reason to %2.
        EXPECT_EQ(ErrorOf([&] { module->LoadDeclarationDetail(*Header(id), loaded); }),
                  head.arg(id).arg(QString::fromUtf8(c.reason)));
        EXPECT_FALSE(loaded.Active());
        EXPECT_FALSE(module->cdsAppoggio.Active());

        TEmClientDataSet periods;
        CreateFields(periods, {{"ANNO", TEmFieldType::Integer, 0}});
        EXPECT_FALSE(ErrorOf([&] { module->RecalculateTotals(*Header(id), periods); }).isEmpty());
        EXPECT_EQ(StoredBlob(id), c.bytes);
    }
}

TEST_P(Archivio, MissingDeclarationIsNamed) {
    // The header is made by hand, because Header(99) would give a query without rows and so no
    // number to look for.
    TEmClientDataSet header;
    CreateFields(header, {{"ITFRID", TEmFieldType::Integer, 0}});
    header.AppendRecord({99});
    TEmClientDataSet detail;
    EXPECT_EQ(ErrorOf([&] { module->LoadDeclarationDetail(header, detail); }),
              QStringLiteral("Dichiarazione n. 99 non trovata"));
    // Loading has failed, so the same dataset is filled again from the structure. The save then
    // has a valid record and can fail only for the absent row.
    NewDetail(detail);
    Set(detail, "VERSIONE", 3);
    detail.Post();
    EXPECT_EQ(ErrorOf([&] { module->SaveDeclarationDetail(detail, header); }),
              QStringLiteral("Dichiarazione n. 99 non trovata: dettaglio non memorizzato"));
}

// Useful period 2023-2025: 2023 month by month, 2024 as middle year 1, 2025 month by month. Every
// month one full-time row of 2000.00 base salary, 100.00 IIS, 50.00 RPD+CIA, 175.00 13th month.
TEST_P(Archivio, RecalculationAfterChangedBaseSalaryChangesOnlyTheGrid) {
    InsertDeclaration(3, D(1, 1, 2023), D(31, 12, 2025));
    // Runs on across the years, giving the rows the keys 1 to 36.
    int rowId = 0;
    for (int year = 2023; year <= 2025; ++year) {
        for (int month = 1; month <= 12; ++month) {
            const QDate first(year, month, 1);
            // The dates follow the calendar, while GIORNI is 30 in every month, February and the
            // months of 31 days included.
            Db().Insert("TTFRP_PERIODI", {{"ITFRPID", ++rowId},
                                          {"ITFRID", 3},
                                          {"DTFRPDAL", first},
                                          {"DTFRPAL", QDate(year, month, first.daysInMonth())},
                                          {"ANNO", year},
                                          {"IMESID", month},
                                          {"GIORNI", 30},
                                          {"ASSENZE", 0},
                                          {"ORE", 36},
                                          {"IQARID", 2},
                                          {"ITFRPORE", 2160},
                                          {"ITFRPORERPD", 2160},
                                          {"ITFRPORECIA", 2160},
                                          {"ITFRPSUORE", 36},
                                          {"STFRPASSPRES", QStringLiteral("P")},
                                          {"STFRPRETRIBUITO", QStringLiteral("S")},
                                          {"FTFRPSTIPENDIO", AmountValue("2000")},
                                          {"FTFRPIIS", AmountValue("100")},
                                          {"FTFRPRPDCIA", AmountValue("50")},
                                          {"FTFRP13MA", AmountValue("175")}});
        }
    }
    // The stored record: personal data, months, an absence interval and its yearly days, and the
    // grid as the computation left it.
    TEmClientDataSet detail;
    NewDetail(detail);
    // With version 3 the load inside the recalculation converts nothing, so a difference found at
    // the end comes from the totals.
    Set(detail, "VERSIONE", 3);
    Set(detail, "STFRCOGNOME", QStringLiteral("Rossi"));
    Set(detail, "STFRNOME", QStringLiteral("Anna"));
    Set(detail, "STFRCODFIS", QStringLiteral("RSSNNA70A41B963X"));
    Set(detail, "ITFRTOTMESI", 36);
    // An interval and its day count that agree, 3 to 10 May being 8 days with both ends included.
    // The recalculation must leave them as they are.
    Set(detail, "DTFRASSDAL1", D(3, 5, 2024));
    Set(detail, "DTFRASSAL1", D(10, 5, 2024));
    Set(detail, "STFRCODASS_A_1", QStringLiteral("01"));
    Set(detail, "ITFRGGASSA_1", 8);
    Set(detail, "STFRCODASSA_1", QStringLiteral("01"));
    Set(detail, "LTFRINTERO", QStringLiteral("X"));
    Set(detail, "LTFRPARTTIME", QStringLiteral("0"));
    Set(detail, "STFRANNO", QStringLiteral("2023"));
    // These amounts are the ones from before the edit. Three of them have to change, to 2100,
    // 24100 and 24150, while the last, for 2025, has to stay at 24000. A recalculation that did
    // nothing would therefore be noticed.
    Set(detail, "FTFRSTIPENDIO_3", QStringLiteral("2000"));
    Set(detail, "FTFRSTIPENDIO_13", QStringLiteral("24000"));
    Set(detail, "FTFRSTIPA_1", QStringLiteral("24000"));
    Set(detail, "FTFRSTIPENDIO_B13", QStringLiteral("24000"));
    detail.Post();
    module->SaveDeclarationDetail(detail, *Header(3));

    // The operator raises the base salary of March 2023 and June 2024.
    TEmQueryCollection periods;
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_PERIODI"), periods, QStringLiteral("SELECT"));
    periods.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(3);
    periods.Open();
    ASSERT_EQ(periods.RecordCount(), 36);
    for (const auto& [year, month, salary] : {std::tuple{2023, 3, "2100"}, std::tuple{2024, 6, "2150"}}) {
        // Year and month together identify the row, as every month occurs three times. The ASSERT
        // stops the test before an edit could land on the wrong row.
        ASSERT_TRUE(periods.Locate(QStringLiteral("ANNO;IMESID"), QVariantList{year, month}));
        periods.Edit();
        periods.FieldByName(QStringLiteral("FTFRPSTIPENDIO"))->SetAsString(QString::fromLatin1(salary));
        periods.Post();
    }

    // Takes the edited period rows as its source and the stored blob as its base. It replaces the
    // amounts in the grid, keeps the other fields and stores the record again, so no separate save
    // follows here.
    module->RecalculateTotals(*Header(3), periods);

    TEmClientDataSet loaded;
    module->LoadDeclarationDetail(*Header(3), loaded);
    auto amount = [&](const char* field) { return loaded.FieldByName(QString::fromLatin1(field))->AsAmount(); };
    // March 2023: 2100 + 100 + 50 + 175; the year 11 x 2000 + 2100 and 12 x 2325 + 100.
    EXPECT_EQ(amount("FTFRSTIPENDIO_3"), Amount::Parse(u"2100"));
    // In the untouched February, 2000 + 100 + 50 + 175 gives 2325. March has 100 more, hence 2425.
    // No total was in the stored record, so both must have been computed.
    EXPECT_EQ(amount("FTFRTOTALE_3"), Amount::Parse(u"2425"));
    EXPECT_EQ(amount("FTFRSTIPENDIO_2"), Amount::Parse(u"2000"));
    EXPECT_EQ(amount("FTFRTOTALE_2"), Amount::Parse(u"2325"));
    EXPECT_EQ(amount("FTFRSTIPENDIO_13"), Amount::Parse(u"24100"));
    // Twelve times the 50.00 of RPD+CIA, a column the edit did not touch.
    EXPECT_EQ(amount("FTFRALINDENN_13"), Amount::Parse(u"600"));
    EXPECT_EQ(amount("FTFRTOTALE_13"), Amount::Parse(u"28000"));
    // 2024 as one row: 11 x 2000 + 2150, plus 1200 IIS, 600 RPD+CIA and 2100 13th month.
    EXPECT_EQ(amount("FTFRSTIPA_1"), Amount::Parse(u"24150"));
    // 24150 + 1200 + 600 + 2100. The middle year has a single row, so the change of one month
    // appears only in its yearly amounts.
    EXPECT_EQ(amount("FTFRTOTA_1"), Amount::Parse(u"28050"));
    // 2025 had no change.
    EXPECT_EQ(amount("FTFRSTIPENDIO_B6"), Amount::Parse(u"2000"));
    EXPECT_EQ(amount("FTFRSTIPENDIO_B13"), Amount::Parse(u"24000"));
    EXPECT_EQ(amount("FTFRTOTALE_B13"), Amount::Parse(u"27900"));
    // What the totals do not cover keeps its stored value.
    EXPECT_EQ(Text(loaded, "STFRCOGNOME"), QStringLiteral("Rossi"));
    EXPECT_EQ(Text(loaded, "STFRNOME"), QStringLiteral("Anna"));
    EXPECT_EQ(Text(loaded, "STFRCODFIS"), QStringLiteral("RSSNNA70A41B963X"));
    EXPECT_EQ(loaded.FieldByName(QStringLiteral("ITFRTOTMESI"))->AsInteger(), 36);
    EXPECT_EQ(loaded.FieldByName(QStringLiteral("DTFRASSDAL1"))->AsDate(), D(3, 5, 2024));
    EXPECT_EQ(loaded.FieldByName(QStringLiteral("DTFRASSAL1"))->AsDate(), D(10, 5, 2024));
    EXPECT_EQ(Text(loaded, "STFRCODASS_A_1"), QStringLiteral("01"));
    EXPECT_EQ(loaded.FieldByName(QStringLiteral("ITFRGGASSA_1"))->AsInteger(), 8);
    EXPECT_EQ(Text(loaded, "STFRCODASSA_1"), QStringLiteral("01"));
    // A field that was NULL must stay NULL and not become an empty or zero date.
    EXPECT_TRUE(loaded.FieldByName(QStringLiteral("DTFRASSDAL2"))->IsNull());
    EXPECT_EQ(Text(loaded, "LTFRINTERO"), QStringLiteral("X"));
    EXPECT_EQ(module->Detail(), nullptr) << "no reference to the freed record remains";
}

TEST_P(Archivio, MarkSentOnPaperTellsWhetherTheDeclarationExists) {
    InsertDeclaration(1);
    InsertDeclaration(2);
    EXPECT_TRUE(module->MarkSentOnPaper(1));
    // An unknown number is answered with false and not with an exception, so the caller has to
    // look at the result.
    EXPECT_FALSE(module->MarkSentOnPaper(404));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT LTFRCARTACEO FROM TTFR_DIC WHERE ITFRID = 1")).toInt(), 1);
    // The second declaration shows that the update is limited to the number given: it must keep
    // the 0 it was inserted with.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT LTFRCARTACEO FROM TTFR_DIC WHERE ITFRID = 2")).toInt(), 0);
}

TEST_P(Archivio, RedemptionsOfTheDeclarationOpenInPeriodOrder) {
    InsertDeclaration(1);
    InsertDeclaration(2);
    // The rows are set up so that key order and period order disagree: key 1 starts in 1990 and
    // key 2 in 1985. Key 3 has the earliest period but belongs to declaration 2, so it would come
    // first if the filter were missing.
    Db().Insert("TRIS_RISCATTI", {{"IRISID", 1}, {"ITFRID", 1}, {"DRISDAL", QDate(1990, 9, 1)},
                                  {"DRISAL", QDate(1994, 6, 30)}, {"IRISPOSNUM", 77},
                                  {"FRISCOMPL", AmountValue("1234.5600")},
                                  {"SRIS1RATAMESE", QStringLiteral("GENNAIO")}});
    Db().Insert("TRIS_RISCATTI", {{"IRISID", 2}, {"ITFRID", 1}, {"DRISDAL", QDate(1985, 1, 1)},
                                  {"DRISAL", QDate(1986, 12, 31)}});
    Db().Insert("TRIS_RISCATTI", {{"IRISID", 3}, {"ITFRID", 2}, {"DRISDAL", QDate(1980, 1, 1)},
                                  {"DRISAL", QDate(1980, 12, 31)}});
    TEmQueryCollection redemptions;
    module->OpenRedemptions(*Header(1), redemptions);
    ASSERT_TRUE(redemptions.Active());
    ASSERT_EQ(redemptions.RecordCount(), 2);
    redemptions.First();
    // Key 2 comes first because its period starts in 1985.
    EXPECT_EQ(redemptions.FieldByName(QStringLiteral("IRISID"))->AsInteger(), 2);
    redemptions.Next();
    EXPECT_EQ(redemptions.FieldByName(QStringLiteral("DRISAL"))->AsDate(), D(30, 6, 1994));
    EXPECT_EQ(redemptions.FieldByName(QStringLiteral("IRISPOSNUM"))->AsInteger(), 77);
    // The amount was stored with four decimals. The comparison is by value, so 1234.5600 and
    // 1234.56 are equal.
    EXPECT_EQ(redemptions.FieldByName(QStringLiteral("FRISCOMPL"))->AsAmount(), Amount::Parse(u"1234.56"));
    EXPECT_EQ(redemptions.FieldByName(QStringLiteral("SRIS1RATAMESE"))->AsString(), QStringLiteral("GENNAIO"));
}

// --- Telematic files ------------------------------------------------------------------------

class TelematicFiles : public Archivio {
protected:
    void SetUp() override {
        Archivio::SetUp();
        // A skip in the base SetUp returns from that function only. Without this check the inserts
        // would run although the setup was not completed.
        if (IsSkipped())
            return;
        for (qint64 id = 1; id <= 4; ++id)
            InsertDeclaration(id);
    }
    QString Register(const QDate& today, const QList<qint64>& ids,
                     const QStringList& lines = {QStringLiteral("1TESTATA"), QStringLiteral("9CODA")}) {
        // The date is passed in and not read from the clock, which keeps the expected file names
        // fixed. The name comes back through the reference, and an exception passes on to the
        // caller, so refusals are tested by wrapping this call in ErrorOf.
        QString fileName;
        module->RegisterTelematicFile(lines, ids, fileName, QStringLiteral("20160101"), today);
        return fileName;
    }
    void InsertFile(qint64 id, const char* name) {
        // Stands for a file registered earlier: just the key and the name, which is what the next
        // progressive is worked out from. Nothing is written to disk.
        Db().Insert("TTFRT_TELEMATICO", {{"ITFRTID", id}, {"STFRTNOMEFILEEXP", QString::fromLatin1(name)}});
    }
    QString Folder() const { return TdmVorCalcolaTfr::TelematicFolder(); }
};

TEST_P(TelematicFiles, FolderIsBelowTheInstallationRoot) {
    EXPECT_EQ(TdmVorCalcolaTfr::TelematicFolder(), TDazUtil::RootPath() + QStringLiteral("usr/Velmora/"));
}

TEST_P(TelematicFiles, NamesCountWithinTheMonthAndStartAgainInTheNext) {
    // The folder must not exist yet, so the first registration has to create it.
    EXPECT_FALSE(QDir(Folder()).exists());
    // The name is IS, the last digit of the year, two digits for the month and a progressive of at
    // least three digits: December 2025 gives 5, 12 and 001. The extension is on the file but not
    // in the table.
    EXPECT_EQ(Register(D(1, 12, 2025), {1}), Folder() + QStringLiteral("IS512001.TXT"));
    EXPECT_EQ(Register(D(31, 12, 2025), {2}), Folder() + QStringLiteral("IS512002.TXT"));
    EXPECT_EQ(Register(D(1, 1, 2026), {3}), Folder() + QStringLiteral("IS601001.TXT"));
    // October: the month's two digits follow the year's last one.
    EXPECT_EQ(Register(D(15, 10, 2029), {4}), Folder() + QStringLiteral("IS910001.TXT"));
    for (const char* name : {"IS512001", "IS512002", "IS601001", "IS910001"})
        EXPECT_TRUE(QFile::exists(Folder() + QString::fromLatin1(name) + QStringLiteral(".TXT"))) << name;
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRT_TELEMATICO")).toInt(), 4);
}

TEST_P(TelematicFiles, ProgressiveGrowsPastNineHundredNinetyNine) {
    InsertFile(500, "IS512998");
    InsertFile(501, "IS512999");
    InsertFile(502, "IS511050");   // another month
    InsertFile(503, "IS412900");   // the same month ten years before
    // Brings the key counter level with the rows inserted by hand, so the next registration takes
    // key 504 and cannot collide with them.
    Db().Exec(QStringLiteral("UPDATE TYGEN SET IYGENVALORE = 503 WHERE SYGENTABELLA = 'TTFRT_TELEMATICO'"));
    EXPECT_EQ(Register(D(10, 12, 2025), {1}), Folder() + QStringLiteral("IS5121000.TXT"));
    // This second call is the one that proves the progressive is compared as a number. As text,
    // IS512999 sorts after IS5121000, so taking the greatest name would give 1000 once more.
    EXPECT_EQ(Register(D(11, 12, 2025), {2}), Folder() + QStringLiteral("IS5121001.TXT"));
    // Continues from IS511050. The December files do not count here, just as IS412900 did not
    // affect December, since its prefix differs.
    EXPECT_EQ(Register(D(12, 11, 2025), {3}), Folder() + QStringLiteral("IS511051.TXT"));
}

TEST_P(TelematicFiles, FileHoldsOneRecordALineInSingleBytesAndDeclarationsPointToIt) {
    const QStringList lines = {QStringLiteral("1INTESTAZIONE  "), QStringLiteral("2CITTÀ ° è"),
                               QStringLiteral("9")};
    // Declaration 1 is listed twice: a repeated number must be linked once and must not count as a
    // missing declaration.
    const QString fileName = Register(D(5, 3, 2026), {1, 3, 1}, lines);
    // The accented letters and the degree sign take one byte each, the two trailing spaces of the
    // first line are kept, and the last line ends with CR LF too. Mind the hex escapes when
    // changing this text: they take in any hex digits that follow directly, and here a space or a
    // backslash ends them.
    const QByteArray expected("1INTESTAZIONE  \r\n2CITT\xC0 \xB0 \xE8\r\n9\r\n");

    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);

    TEmSQLQuery row;
    row.SetSQL(QStringLiteral("SELECT ITFRTID, STFRTNOMEFILEEXP, STFRVERSIONE, BTFRTFILEEXP, DTFRTCREAZIONE, DTFRTINVIO "
                              "FROM TTFRT_TELEMATICO"));
    row.Open();
    ASSERT_EQ(row.RecordCount(), 1);
    const qint64 fileId = row.FieldByName(QStringLiteral("ITFRTID"))->AsInteger();
    EXPECT_EQ(fileId, 1) << "the key comes from the table's counter";
    EXPECT_EQ(row.FieldByName(QStringLiteral("STFRTNOMEFILEEXP"))->AsString(), QStringLiteral("IS603001"));
    EXPECT_EQ(row.FieldByName(QStringLiteral("STFRVERSIONE"))->AsString(), QStringLiteral("20160101"));
    // The table keeps the same bytes as the file on disk, so the encoding must be done once and
    // used for both.
    EXPECT_EQ(row.FieldByName(QStringLiteral("BTFRTFILEEXP"))->AsBytes(), expected);
    EXPECT_FALSE(row.FieldByName(QStringLiteral("DTFRTCREAZIONE"))->IsNull());
    // Registering sets the creation date only; the sending date stays NULL.
    EXPECT_TRUE(row.FieldByName(QStringLiteral("DTFRTINVIO"))->IsNull());

    for (qint64 id : {1, 3})
        EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT ITFRTID FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).toLongLong(),
                  fileId);
    // Declarations not in the list must keep a NULL link.
    for (qint64 id : {2, 4})
        EXPECT_TRUE(Db().Scalar(QStringLiteral("SELECT ITFRTID FROM TTFR_DIC WHERE ITFRID = %1").arg(id)).isNull());
}

// A character the file cannot carry is refused before anything is registered or written.
TEST_P(TelematicFiles, LineThatTheFileCannotCarryIsRefusedBeforeAnythingIsWritten) {
    // Each case is the second line of the file, and positions count from 1 with the record type
    // included: in "2PREZZO 5€" the euro sign is the tenth character. In the second case Ź cannot
    // be carried either, but the first such character, at position 2, is the one reported. A line
    // break would split one record into two, so it has its own message.
    const struct {
        QString line;
        QString error;
    } cases[] = {
        {QStringLiteral("2PREZZO 5€"),
         QStringLiteral("Il file telematico non può contenere il carattere '€' (U+20AC), riga 2, posizione 10: "
                        "correggere i dati della dichiarazione")},
        {QStringLiteral("2ŁÓDŹ"),
         QStringLiteral("Il file telematico non può contenere il carattere 'Ł' (U+0141), riga 2, posizione 2: "
                        "correggere i dati della dichiarazione")},
        {QStringLiteral("2DUE\r\n3RIGHE"),
         QStringLiteral("Il file telematico non può contenere un a capo all'interno di un record (riga 2, "
                        "posizione 5)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        QString fileName;
        EXPECT_EQ(ErrorOf([&] {
                      module->RegisterTelematicFile({QStringLiteral("1TESTATA"), c.line}, {1}, fileName,
                                                    QStringLiteral("20160101"), D(5, 3, 2026));
                  }),
                  c.error);
    }
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRT_TELEMATICO")).toInt(), 0);
    // The counter must still be 0: the lines are checked before a key is drawn, so a refusal
    // leaves no gap in the numbering.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT IYGENVALORE FROM TYGEN WHERE SYGENTABELLA = 'TTFRT_TELEMATICO'")).toInt(), 0);
    EXPECT_TRUE(Db().Scalar(QStringLiteral("SELECT ITFRTID FROM TTFR_DIC WHERE ITFRID = 1")).isNull());
    EXPECT_FALSE(QDir(Folder()).exists());
}

// A file without declarations, or listing one the database does not hold, is never written.
TEST_P(TelematicFiles, DeclarationsThatCannotBeLinkedAreRefusedAndNoFileIsWritten) {
    EXPECT_EQ(ErrorOf([&] { Register(D(5, 3, 2026), {}); }),
              QStringLiteral("Nessuna dichiarazione da inserire nel file telematico"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRT_TELEMATICO")).toInt(), 0);

    // The duplicate is removed before counting, so 2 and 99 make two declarations, of which one
    // was found. The message already has the file name, which means the name is settled before the
    // links are checked, and the file is written after them.
    EXPECT_EQ(ErrorOf([&] { Register(D(5, 3, 2026), {2, 99, 2}); }),
              QStringLiteral("Dichiarazioni del file IS603001 non trovate: collegate 1 su 2"));
    EXPECT_FALSE(QDir(Folder()).exists());
}

// The statements have run when the file cannot be written: the caller's transaction decides.
TEST_P(TelematicFiles, FileThatCannotBeWrittenRaisesTheFileError) {
    // Folder() ends with a slash. cleanPath removes it, since a path with a trailing slash could
    // not be opened as a file.
    QFile blocker(QDir::cleanPath(Folder()));  // a plain file where the folder should be
    // The parent folders have to exist before the blocking file can be created in them.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(blocker.fileName()).path()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString fileName;
    const QString error = ErrorOf([&] {
        module->RegisterTelematicFile({QStringLiteral("1TESTATA")}, {2}, fileName, QStringLiteral("20160101"),
                                      D(5, 3, 2026));
    });
    EXPECT_TRUE(error.startsWith(QStringLiteral("Impossibile creare la cartella"))) << error.toStdString();
    // The name is handed back although the call failed, so a filled fileName does not mean that
    // the file exists.
    EXPECT_EQ(fileName, Folder() + QStringLiteral("IS603001.TXT"));
    // The row and the link in the next check are still there after the error. The module does not
    // undo them itself, so a caller that wants all or nothing has to roll back.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT STFRTNOMEFILEEXP FROM TTFRT_TELEMATICO")).toString(),
              QStringLiteral("IS603001"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT ITFRTID FROM TTFR_DIC WHERE ITFRID = 2")).toInt(), 1);
}

// Runs each test once for every engine in VELMORA_BACKENDS.
INSTANTIATE_TEST_SUITE_P(Engines, Archivio, VELMORA_BACKENDS);
// Needed in addition to the line above: tests belong to the suite named in TEST_P, so the derived
// fixture does not take part in the other instantiation, nor does it run the Archivio tests again.
INSTANTIATE_TEST_SUITE_P(Engines, TelematicFiles, VELMORA_BACKENDS);

}  // namespace
