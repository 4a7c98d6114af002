// Client data set lookups that loops lean on: fields found by name in any case and spelling
// (texts and Latin-1 literals alike, structures changed or reused), and key filters (a view of
// the rows whose fields equal given values) as they follow posts, undos and other cursors.
#include "EmExceptions.h"
#include "TestClientDataSetSupport.h"
#include "TestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace cdstest;
using VelmoraTest::ErrorOf;

namespace {

// Field name lookups are tested on data sets with a structure and no rows, where positions count
// from 0 in the order the fields were defined. The key filter tests start from five rows that the
// fixture loads afresh, change the filter or the data, and compare Ids, which reads the view
// without moving the cursor. The random test at the end has no expected list: it compares views
// patched over hundreds of changes with clones built on the spot.
TEST(ClientDataSetFieldNames, EverySpellingOfANameFindsTheSameField) {
    TEmClientDataSet ds;
    CreatePeople(ds, {});
    // -1 means no such field. A prefix (NOM), a longer word (NOMEX) and the empty name must miss,
    // and CITTÀ must not find CITTA: case is folded, accents are not.
    const struct {
        const char* name;
        int index;
    } cases[] = {{"ID", 0}, {"id", 0}, {"Nome", 1}, {"CITTA", 2}, {"citta", 2}, {"ImPoRtO", 3},
                 {"ATTIVO", 5}, {"NOM", -1}, {"NOMEX", -1}, {"", -1}, {"CITTÀ", -1}};
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.name);
        EXPECT_EQ(ds.FieldIndex(text), c.index) << c.name;
        // The Latin-1 overloads take only plain names here (the literal is UTF-8).
        if (text.toLatin1() == QByteArray(c.name)) {
            EXPECT_EQ(ds.FieldIndex(QLatin1String(c.name)), c.index) << c.name;
            EXPECT_EQ(ds.FindField(QLatin1String(c.name)), c.index < 0 ? nullptr : ds.Field(c.index)) << c.name;
        }
    }
    EXPECT_EQ(ds.FieldByName(QLatin1String("nome"))->FieldName(), QStringLiteral("NOME"));
    try {
        ds.FieldByName(QLatin1String("ASSENTE"));
        FAIL() << "nessun errore";
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Campo 'ASSENTE' non trovato"));
    }
}

TEST(ClientDataSetFieldNames, NamesBeyondAsciiCompareByTheirLowerCase) {
    TEmClientDataSet ds;
    ds.AddFieldDef(QStringLiteral("CITTÀ"), TEmFieldType::String, 20);
    ds.AddFieldDef(QStringLiteral("Straße"), TEmFieldType::Integer);
    ds.AddFieldDef(QStringLiteral("\u212Aelvin"), TEmFieldType::Integer);  // KELVIN SIGN lowers to 'k'
    ds.CreateDataSet();
    EXPECT_EQ(ds.FieldIndex(QStringLiteral("città")), 0);
    // Byte E0 is à in Latin-1, so this is the same text as above. The next line gives byte C0, À,
    // to the Latin-1 overload directly.
    EXPECT_EQ(ds.FieldIndex(QString::fromLatin1("citt\xe0")), 0);
    EXPECT_EQ(ds.FieldIndex(QLatin1String("CITT\xc0")), 0);
    EXPECT_EQ(ds.FieldIndex(QStringLiteral("STRAßE")), 1);
    // ß stays one letter in lower case, so STRAßE matches Straße and the ss spelling does not.
    // Full case folding would make them equal.
    EXPECT_EQ(ds.FieldIndex(QStringLiteral("strasse")), -1);
    EXPECT_EQ(ds.FieldIndex(QStringLiteral("kelvin")), 2);
    // A plain literal has to find a name that cannot itself be written in Latin-1, because U+212A
    // and K both lower to k.
    EXPECT_EQ(ds.FieldIndex(QLatin1String("KELVIN")), 2);
}

TEST(ClientDataSetFieldNames, ARenamedFieldIsFoundByItsNewNameOnly) {
    TEmClientDataSet ds;
    CreatePeople(ds, {});
    const QString old = QStringLiteral("CITTA");
    // Both overloads are asked before the rename, so that an answer remembered from the old
    // structure would show up as a stale 2 afterwards.
    ASSERT_EQ(ds.FieldIndex(old), 2);
    ASSERT_EQ(ds.FieldIndex(QLatin1String("CITTA")), 2);
    // The name is written straight into the definitions of the open data set, with no call
    // announcing it; lookups must notice the change themselves.
    ds.FieldDefs()[2].name = QStringLiteral("COMUNE");
    EXPECT_EQ(ds.FieldIndex(old), -1);
    EXPECT_EQ(ds.FieldIndex(QLatin1String("CITTA")), -1);
    EXPECT_EQ(ds.FieldIndex(QStringLiteral("comune")), 2);
    // Two names equal but for case: the later field answers, as for a structure built so.
    ds.FieldDefs()[4].name = QStringLiteral("Comune");
    EXPECT_EQ(ds.FieldIndex(QStringLiteral("COMUNE")), 4);
    EXPECT_EQ(ds.FieldIndex(QLatin1String("comune")), 4);
}

TEST(ClientDataSetFieldNames, TheSameLiteralOnDataSetsOfOtherStructures) {
    // One literal, asked of a data set and then of others where it names another field or none:
    // each answers from its own structure.
    TEmClientDataSet a, b, c;
    CreatePeople(a, {});
    b.AddFieldDef(QStringLiteral("DATA"), TEmFieldType::Date);
    b.AddFieldDef(QStringLiteral("NOME"), TEmFieldType::String, 10);
    b.CreateDataSet();
    c.AddFieldDef(QStringLiteral("ALTRO"), TEmFieldType::Integer);
    c.CreateDataSet();
    // In the repeated rounds a question follows answers from other data sets. DATA is 0 in b and 4
    // in a right after, so a position remembered for the literal alone would be wrong.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(a.FieldIndex(QLatin1String("NOME")), 1);
        EXPECT_EQ(b.FieldIndex(QLatin1String("NOME")), 1);
        EXPECT_EQ(b.FieldIndex(QLatin1String("DATA")), 0);
        EXPECT_EQ(a.FieldIndex(QLatin1String("DATA")), 4);
        EXPECT_EQ(c.FieldIndex(QLatin1String("NOME")), -1);
    }
    // Reopened on another structure, the data set answers from the new one.
    a.Close();
    // The old definitions go first. AddFieldDef appends, so NOME would otherwise come seventh and
    // clash with the NOME already there.
    a.FieldDefs().clear();
    a.AddFieldDef(QStringLiteral("NOME"), TEmFieldType::String, 5);
    a.CreateDataSet();
    EXPECT_EQ(a.FieldIndex(QLatin1String("NOME")), 0);
    EXPECT_EQ(a.FieldIndex(QLatin1String("DATA")), -1);
}

TEST(ClientDataSetFieldNames, AStructureNamingAFieldTwiceIsRefused) {
    // The error names the later field in its own spelling, and with two clashes the first repeat
    // met: nome, not Id. A leading space does not count in the comparison (' id' equals ID) but
    // stays in the message, and a name of spaces alone counts as none. Straße and STRASSE are two
    // names, as in lookups. In the last case the repeat comes after sixteen other names.
    const struct {
        QStringList names;
        const char* message;  // empty: accepted
    } cases[] = {
        {{"ID", "NOME", "nome", "Id"}, "Campo 'nome' definito più volte"},
        {{"ID", "CITTÀ", "città"}, "Campo 'città' definito più volte"},
        {{"ID", " id"}, "Campo ' id' definito più volte"},
        {{"ID", "NOME "}, ""},
        {{"ID", "  "}, "Campo senza nome nelle definizioni"},
        {{"Straße", "STRASSE"}, ""},
        {{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "q", "a"},
         "Campo 'a' definito più volte"},
    };
    for (const auto& c : cases) {
        TEmClientDataSet ds;
        for (const QString& name : c.names)
            ds.AddFieldDef(name, TEmFieldType::Integer);
        // AddFieldDef above takes clashing names without complaint; the check comes in
        // CreateDataSet. An empty text here means the structure was accepted.
        const QString error = [&ds] {
            try {
                ds.CreateDataSet();
            } catch (const EEmError& e) {
                return e.Message();
            }
            return QString();
        }();
        EXPECT_EQ(error, QString::fromUtf8(c.message)) << c.names.join(u',').toStdString();
        EXPECT_EQ(ds.Active(), error.isEmpty());
    }
}

// --- Key filters -------------------------------------------------------------------------------

class ClientDataSetKeyFilter : public ::testing::Test {
protected:
    void SetUp() override {
        // Roma is in rows 1, 3 and 5, the amount 10 in 1, 3 and 4. Row 4 has no city and row 3 no
        // date, for the NULL cases.
        CreatePeople(ds, {{I(1), S("anna"), S("Roma"), A("10"), D(2024, 1, 1), true},
                          {I(2), S("bruno"), S("Milano"), A("20"), D(2024, 2, 1), false},
                          {I(3), S("carla"), S("Roma"), A("10"), N, true},
                          {I(4), S("dora"), N, A("10"), D(2024, 1, 1), N},
                          {I(5), S("elio"), S("Roma"), A("30"), D(2024, 1, 1), false}});
    }
    TEmClientDataSet ds;
};

TEST_F(ClientDataSetKeyFilter, ShowsTheRowsOfTheKeyInTheirOrderOnlyWhileFiltered) {
    ds.SetFilterKey(QStringLiteral("CITTA;IMPORTO"), {QStringLiteral("Roma"), 10});
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 3, 4, 5}));  // not filtered yet
    ds.SetFiltered(true);
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3}));
    EXPECT_EQ(CurrentId(ds), 1);
    ds.Last();
    ds.SetFilterKey(QStringLiteral("citta"), {QStringLiteral("Roma")});
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3, 5}));
    EXPECT_EQ(CurrentId(ds), 1);  // a new key goes to the first row
    // Together with the text filter and the index.
    ds.SetFilter(QStringLiteral("IMPORTO > 10"));
    EXPECT_EQ(Ids(ds), (QList<qint64>{5}));
    ds.SetFilter(QString());
    ds.SetIndexFieldNames(QStringLiteral("IMPORTO;ID"));
    ds.AddIndex({QStringLiteral("desc"), QStringLiteral("ID"), QStringLiteral("ID"), QString()});
    // The named index takes over from the field names set above: falling ID gives 5, 3, 1, where
    // IMPORTO;ID would give 1, 3, 5.
    ds.SetIndexName(QStringLiteral("desc"));
    EXPECT_EQ(Ids(ds), (QList<qint64>{5, 3, 1}));
    // No fields and no values remove the key. Filtered stays on, with nothing left to filter by.
    ds.SetFilterKey(QString(), {});
    EXPECT_EQ(Ids(ds), (QList<qint64>{5, 4, 3, 2, 1}));
    EXPECT_EQ(ds.FilterKeyFields(), QString());
}

TEST_F(ClientDataSetKeyFilter, ANullValueMatchesOnlyNullAndKeysAreConvertedToTheFieldType) {
    ds.SetFiltered(true);
    // An invalid QVariant stands for NULL and finds row 4 by its missing city, whereas NULL
    // satisfies no comparison in a text filter.
    ds.SetFilterKey(QStringLiteral("CITTA"), {QVariant()});
    EXPECT_EQ(Ids(ds), (QList<qint64>{4}));
    ds.SetFilterKey(QStringLiteral("DATA"), {QStringLiteral("2024-01-01")});
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 4, 5}));
    // The text has a decimal comma and becomes the amount 10. Row 4 has that amount too, but its
    // NULL in ATTIVO does not equal true.
    ds.SetFilterKey(QStringLiteral("IMPORTO;ATTIVO"), {QStringLiteral("10,00"), true});
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3}));
    ds.SetFilterKey(QStringLiteral("ID"), {qint64(2)});
    EXPECT_EQ(Ids(ds), (QList<qint64>{2}));
}

TEST_F(ClientDataSetKeyFilter, ErrorsLeaveTheViewAsItWas) {
    ds.SetFiltered(true);
    ds.SetFilterKey(QStringLiteral("CITTA"), {QStringLiteral("Roma")});
    // An unknown field, a value that does not convert and a wrong count are tried over the working
    // Roma key, which must survive whole.
    const struct {
        const char* fields;
        QVariantList values;
        const char* message;
    } cases[] = {
        {"PAESE", {1}, "Campo 'PAESE' non trovato"},
        {"ID", {QStringLiteral("uno")}, "Valore non valido per il campo 'ID': 'uno'"},
        {"ID;NOME", {1}, "Filtro su 2 campi con 1 valori"},
    };
    for (const auto& c : cases) {
        try {
            ds.SetFilterKey(QString::fromLatin1(c.fields), c.values);
            ADD_FAILURE() << c.fields << ": nessun errore";
        } catch (const EEmError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
        EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3, 5})) << c.fields;
        EXPECT_EQ(ds.FilterKeyFields(), QStringLiteral("CITTA"));
    }
    // The same fields with other values take a shorter way: its errors leave the view as well.
    ds.SetFilterKey(QStringLiteral("ID"), {2});
    EXPECT_EQ(ErrorOf([&] { ds.SetFilterKey(QStringLiteral("ID"), {QStringLiteral("uno")}); }),
              QStringLiteral("Valore non valido per il campo 'ID': 'uno'"));
    EXPECT_EQ(ErrorOf([&] { ds.SetFilterKey(QStringLiteral("ID"), {1, 2}); }),
              QStringLiteral("Filtro su 1 campi con 2 valori"));
    EXPECT_EQ(Ids(ds), (QList<qint64>{2}));
    ds.SetFilterKey(QStringLiteral("ID"), {3});
    EXPECT_EQ(Ids(ds), (QList<qint64>{3}));
}

TEST_F(ClientDataSetKeyFilter, PostsEnterAndLeaveTheViewAndUndoBringsRowsBack) {
    ds.SetFiltered(true);
    ds.SetFilterKey(QStringLiteral("CITTA"), {QStringLiteral("Roma")});
    ds.Append();
    ds.FieldByName(QLatin1String("ID"))->SetAsInteger(6);
    ds.FieldByName(QLatin1String("CITTA"))->SetAsString(QStringLiteral("Roma"));
    ds.Post();
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3, 5, 6}));
    EXPECT_EQ(CurrentId(ds), 6);
    // Taken after row 6 was posted, so going back here undoes the later edits and keeps that row.
    const int savePoint = ds.SavePoint();
    ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), 3));
    ds.Edit();
    ds.FieldByName(QLatin1String("CITTA"))->SetAsString(QStringLiteral("Bari"));
    ds.Post();
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 5, 6}));
    // A row changed through another cursor enters the view.
    TEmClientDataSet other;
    // Without the second argument the clone does not take the key, so it can reach row 2, in
    // Milano and outside ds's view.
    other.CloneCursor(ds);
    ASSERT_TRUE(other.Locate(QStringLiteral("ID"), 2));
    other.Edit();
    other.FieldByName(QLatin1String("CITTA"))->SetAsString(QStringLiteral("Roma"));
    other.Post();
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 5, 6}));
    // Undoes both edits, including the one made through the other cursor: 3 is in Roma again and
    // enters, 2 is in Milano again and leaves.
    ds.SetSavePoint(savePoint);
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3, 5, 6}));
    // A clone that keeps the settings keeps the key.
    TEmClientDataSet same;
    same.CloneCursor(ds, true);
    EXPECT_EQ(Ids(same), Ids(ds));
}

TEST(ClientDataSetKeyFilterRandom, PatchedKeyViewsEqualRebuiltOnes) {
    QRandomGenerator rng(20261218);
    TEmClientDataSet base;
    DefinePeople(base);
    base.CreateDataSet();
    const char* cities[] = {"Roma", "Milano", "Bari"};
    const auto city = [&]() { return rng.bounded(5) ? QVariant(QString::fromLatin1(cities[rng.bounded(3)])) : N; };
    for (int id = 1; id <= 60; ++id)
        base.AppendRecord({I(id), N, city(), QVariant::fromValue(Amount::FromUnits(rng.bounded(3)))});
    std::vector<std::unique_ptr<TEmClientDataSet>> cursors;
    for (int k = 0; k < 4; ++k) {
        auto c = std::make_unique<TEmClientDataSet>();
        c->CloneCursor(base);
        // Cursors 0 to 2 look for Roma with 0, Milano with 1 and Bari with 2. Cursor 3 repeats the
        // key of cursor 0 but orders by ID.
        c->SetFilterKey(QStringLiteral("CITTA;IMPORTO"), {QString::fromLatin1(cities[k % 3]), k % 3});
        c->SetFiltered(true);
        if (k == 3)
            c->SetIndexFieldNames(QStringLiteral("ID"));
        cursors.push_back(std::move(c));
    }
    qint64 nextId = 100;
    for (int step = 0; step < 800; ++step) {
        // About one step in three goes through base, which has no filter and can change rows that
        // the keyed views do not show.
        TEmClientDataSet& c = rng.bounded(3) ? *cursors[rng.bounded(int(cursors.size()))] : base;
        // 0 to 2 insert, 3 to 6 edit, 7 and 8 delete, 9 undoes. An empty view inserts whatever the
        // number, having no row to edit or delete.
        const int op = rng.bounded(10);
        if (!c.IsEmpty())
            c.SetRecNo(1 + rng.bounded(c.RecordCount()));
        if (op < 3 || c.IsEmpty()) {
            op % 2 ? c.Insert() : c.Append();
            c.FieldByName(QLatin1String("ID"))->SetAsInteger(nextId++);
            c.FieldByName(QLatin1String("CITTA"))->SetValue(city());
            c.FieldByName(QLatin1String("IMPORTO"))->SetAsInteger(rng.bounded(3));
            c.Post();
        } else if (op < 7) {
            c.Edit();
            c.FieldByName(QLatin1String("CITTA"))->SetValue(city());
            c.FieldByName(QLatin1String("IMPORTO"))->SetAsInteger(rng.bounded(3));
            c.Post();
        } else if (op < 9) {
            c.Delete();
        } else {
            c.UndoLastChange(rng.bounded(2));
        }
        // Every twentieth step is compared, then steps 781 to 799 one by one.
        if (step % 20 == 0 || step > 780) {
            for (size_t k = 0; k < cursors.size(); ++k) {
                TEmClientDataSet fresh;
                // The clone takes key and index and builds its view from the stored rows now,
                // while the cursor's own view was patched change by change.
                fresh.CloneCursor(*cursors[k], true);
                ASSERT_EQ(Ids(*cursors[k]), Ids(fresh)) << "cursor " << k << " step " << step;
            }
        }
    }
}

}  // namespace
