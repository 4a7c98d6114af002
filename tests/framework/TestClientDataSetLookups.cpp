// Client data set lookups that loops lean on: fields found by name in any case and spelling
// (texts and Latin-1 literals alike, structures changed or reused), and key filters (a view of
// the rows whose fields equal given values) as they follow posts, undos and other cursors.
#include "EmExceptions.h"
#include "TestClientDataSetSupport.h"
#include "TestSupport.h"

#include <QRandomGenerator>

#include <algorithm>

#include <gtest/gtest.h>

using namespace cdstest;
using VelmoraTest::ErrorOf;

namespace {

// Checks two lookups of TEmClientDataSet: from a field name to its position, and from key values
// to the rows of a filtered view. The name tests build small structures and ask for a field in
// several spellings, before and after the structure changes. The key filter tests read a view
// through Ids, change rows through the view itself, a clone or the base, and read it again. The
// two random tests compare each view with one obtained another way: a fresh clone, or a scan of
// ToPacket. A key acts on a view only while SetFiltered(true) holds, so both must be set.
TEST(ClientDataSetFieldNames, EverySpellingOfANameFindsTheSameField) {
    TEmClientDataSet ds;
    // No rows are needed, since names are looked up in the structure. DefinePeople fixes the
    // positions expected below: ID 0, NOME 1, CITTA 2, IMPORTO 3, DATA 4, ATTIVO 5.
    CreatePeople(ds, {});
    // NOM and NOMEX are a shortened and a lengthened NOME, so a match on part of a name would show
    // here. CITTÀ must not find CITTA: case is ignored, accents are not.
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
            // Only "CITTÀ" is kept out by the condition: its last letter is one byte in Latin-1
            // and two in the UTF-8 literal. The empty name passes and must give -1 here too.
            EXPECT_EQ(ds.FieldIndex(QLatin1String(c.name)), c.index) << c.name;
            // FindField answers a missing name with a null pointer, and a known one with the same
            // object that Field gives for its position.
            EXPECT_EQ(ds.FindField(QLatin1String(c.name)), c.index < 0 ? nullptr : ds.Field(c.index)) << c.name;
        }
    }
    // The field reports its name as it was defined, not as it was asked for.
    EXPECT_EQ(ds.FieldByName(QLatin1String("nome"))->FieldName(), QStringLiteral("NOME"));
    try {
        // FieldByName throws where FindField returns null. FAIL is reached only if it did not
        // throw.
        ds.FieldByName(QLatin1String("ASSENTE"));
        FAIL() << "nessun errore";
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Campo 'ASSENTE' non trovato"));
    }
}

// Two names are the same when their lower case forms are equal. The fields here have letters for
// which ASCII case rules, or full case folding, would give another answer.
TEST(ClientDataSetFieldNames, NamesBeyondAsciiCompareByTheirLowerCase) {
    TEmClientDataSet ds;
    ds.AddFieldDef(QStringLiteral("CITTÀ"), TEmFieldType::String, 20);
    ds.AddFieldDef(QStringLiteral("Straße"), TEmFieldType::Integer);
    ds.AddFieldDef(QStringLiteral("\u212Aelvin"), TEmFieldType::Integer);  // KELVIN SIGN lowers to 'k'
    ds.CreateDataSet();
    EXPECT_EQ(ds.FieldIndex(QStringLiteral("città")), 0);
    // Byte E0 is à in Latin-1. This line converts it to a QString first, the next one hands byte
    // C0 (À) to the Latin-1 overload directly, and both must reach field 0.
    EXPECT_EQ(ds.FieldIndex(QString::fromLatin1("citt\xe0")), 0);
    EXPECT_EQ(ds.FieldIndex(QLatin1String("CITT\xc0")), 0);
    // ß is already lower case, so "STRAßE" and "Straße" both lower to "straße".
    EXPECT_EQ(ds.FieldIndex(QStringLiteral("STRAßE")), 1);
    // Case folding would turn ß into ss and find field 1. Lower casing leaves ß alone, so this is
    // another name.
    EXPECT_EQ(ds.FieldIndex(QStringLiteral("strasse")), -1);
    EXPECT_EQ(ds.FieldIndex(QStringLiteral("kelvin")), 2);
    // The KELVIN SIGN does not exist in Latin-1, so no Latin-1 text can equal the stored name
    // letter by letter. The match works only through the lower case "kelvin".
    EXPECT_EQ(ds.FieldIndex(QLatin1String("KELVIN")), 2);
}

TEST(ClientDataSetFieldNames, ARenamedFieldIsFoundByItsNewNameOnly) {
    TEmClientDataSet ds;
    CreatePeople(ds, {});
    const QString old = QStringLiteral("CITTA");
    // Both overloads are asked once before the rename, so an answer remembered from here would
    // show up as a wrong 2 below.
    ASSERT_EQ(ds.FieldIndex(old), 2);
    ASSERT_EQ(ds.FieldIndex(QLatin1String("CITTA")), 2);
    // The name is changed in place while the data set is open. No call announces the change, and
    // the next lookup must still notice it.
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
    // NOME is field 1 in both a and b, while DATA is field 4 in a and field 0 in b. An answer
    // carried over from one to the other is therefore wrong for DATA even where it happens to be
    // right for NOME.
    CreatePeople(a, {});
    b.AddFieldDef(QStringLiteral("DATA"), TEmFieldType::Date);
    b.AddFieldDef(QStringLiteral("NOME"), TEmFieldType::String, 10);
    b.CreateDataSet();
    c.AddFieldDef(QStringLiteral("ALTRO"), TEmFieldType::Integer);
    c.CreateDataSet();
    // From the second round on, each data set is asked again after the others have answered the
    // same text. Equal literals may share one address, so the address alone cannot decide the
    // answer.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(a.FieldIndex(QLatin1String("NOME")), 1);
        EXPECT_EQ(b.FieldIndex(QLatin1String("NOME")), 1);
        EXPECT_EQ(b.FieldIndex(QLatin1String("DATA")), 0);
        EXPECT_EQ(a.FieldIndex(QLatin1String("DATA")), 4);
        EXPECT_EQ(c.FieldIndex(QLatin1String("NOME")), -1);
    }
    // Reopened on another structure, the data set answers from the new one.
    a.Close();
    // AddFieldDef adds to the definitions already there. Without clearing them NOME would be
    // defined twice and CreateDataSet would refuse the structure.
    a.FieldDefs().clear();
    a.AddFieldDef(QStringLiteral("NOME"), TEmFieldType::String, 5);
    a.CreateDataSet();
    EXPECT_EQ(a.FieldIndex(QLatin1String("NOME")), 0);
    EXPECT_EQ(a.FieldIndex(QLatin1String("DATA")), -1);
}

// Large structures built again and again (a detail record per declaration) share the name
// index of the last ones with the same names: each data set still finds its own fields, and a
// structure of as many names with one repeated is still refused.
TEST(ClientDataSetFieldNames, LargeStructuresBuiltAgainFindTheirOwnFields) {
    // The names run from CAMPO000 to CAMPO099, the number padded to three digits: 7 gives
    // CAMPO007.
    QStringList names;
    for (int i = 0; i < 100; ++i)
        names << QStringLiteral("CAMPO%1").arg(i, 3, 10, QLatin1Char('0'));
    QStringList reversed = names;
    // The same hundred names in the opposite order: the name at i in the first list is at 99 - i
    // here, so an index shared by name set alone would give wrong positions.
    std::reverse(reversed.begin(), reversed.end());
    QStringList repeated = names;
    // Replaces CAMPO099. The list keeps its length and its first 99 names, and differs from a
    // valid one only in the last name, which repeats the first in another case.
    repeated.last() = QStringLiteral("campo000");
    const auto build = [](TEmClientDataSet& ds, const QStringList& fields) {
        for (const QString& name : fields)
            ds.AddFieldDef(name, TEmFieldType::Integer);
        ds.CreateDataSet();
    };
    // The second round builds the same structures after the data sets of the first have been
    // destroyed.
    for (int round = 0; round < 2; ++round) {
        TEmClientDataSet first, second, backwards, again;
        build(first, names);
        build(second, names);
        build(backwards, reversed);
        TEmClientDataSet twice;
        // The refused structure comes between two valid builds, so "again" also shows that a
        // failed build does not spoil the next one with the same names.
        EXPECT_EQ(ErrorOf([&] { build(twice, repeated); }), QStringLiteral("Campo 'campo000' definito più volte"));
        build(again, names);
        for (int i : {0, 1, 57, 99}) {
            EXPECT_EQ(first.FieldIndex(names.at(i)), i);
            EXPECT_EQ(second.FieldIndex(names.at(i).toLower()), i);
            EXPECT_EQ(backwards.FieldIndex(names.at(i)), 99 - i);
            // QLatin1String only points at its bytes. The temporary from toLatin1 lives to the end
            // of the comparison, which is long enough for the call but not for storing the view.
            EXPECT_EQ(again.FieldIndex(QLatin1String(names.at(i).toLatin1())), i);
        }
        // A field renamed in one of them is found by its new name there only.
        second.FieldDefs()[5].name = QStringLiteral("NUOVO");
        EXPECT_EQ(second.FieldIndex(QStringLiteral("NUOVO")), 5);
        EXPECT_EQ(second.FieldIndex(names.at(5)), -1);
        EXPECT_EQ(first.FieldIndex(names.at(5)), 5);
        EXPECT_EQ(first.FieldIndex(QStringLiteral("NUOVO")), -1);
    }
}

TEST(ClientDataSetFieldNames, AStructureNamingAFieldTwiceIsRefused) {
    // The message names the later of the two fields, spelled as it was given. Blanks around a name
    // do not make it different, so " id" repeats ID, and a name of blanks counts as none. In the
    // longest list the repeat is the eighteenth field, far from the first.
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
        // Returns an empty text when CreateDataSet succeeds, which equals the empty message of the
        // accepted cases.
        const QString error = [&ds] {
            try {
                ds.CreateDataSet();
            } catch (const EEmError& e) {
                return e.Message();
            }
            return QString();
        }();
        EXPECT_EQ(error, QString::fromUtf8(c.message)) << c.names.join(u',').toStdString();
        // A refused structure must leave the data set closed, and an accepted one must open it.
        EXPECT_EQ(ds.Active(), error.isEmpty());
    }
}

// --- Key filters -------------------------------------------------------------------------------

class ClientDataSetKeyFilter : public ::testing::Test {
protected:
    // The rows overlap on purpose: Roma in 1, 3 and 5, amount 10 in 1, 3 and 4, the first of
    // January in 1, 4 and 5. Row 4 has no city and row 3 no date, for the NULL cases.
    void SetUp() override {
        CreatePeople(ds, {{I(1), S("anna"), S("Roma"), A("10"), D(2024, 1, 1), true},
                          {I(2), S("bruno"), S("Milano"), A("20"), D(2024, 2, 1), false},
                          {I(3), S("carla"), S("Roma"), A("10"), N, true},
                          {I(4), S("dora"), N, A("10"), D(2024, 1, 1), N},
                          {I(5), S("elio"), S("Roma"), A("30"), D(2024, 1, 1), false}});
    }
    TEmClientDataSet ds;
};

TEST_F(ClientDataSetKeyFilter, ShowsTheRowsOfTheKeyInTheirOrderOnlyWhileFiltered) {
    // Field names are separated by semicolons and need one value each. The plain number 10 must
    // match the amount field.
    ds.SetFilterKey(QStringLiteral("CITTA;IMPORTO"), {QStringLiteral("Roma"), 10});
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 3, 4, 5}));  // not filtered yet
    ds.SetFiltered(true);
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3}));
    EXPECT_EQ(CurrentId(ds), 1);
    // Leaves the cursor on row 3, which also belongs to the next key. Without this the check for
    // row 1 below could pass by chance.
    ds.Last();
    ds.SetFilterKey(QStringLiteral("citta"), {QStringLiteral("Roma")});
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3, 5}));
    EXPECT_EQ(CurrentId(ds), 1);  // a new key goes to the first row
    // Together with the text filter and the index.
    ds.SetFilter(QStringLiteral("IMPORTO > 10"));
    // Key and text filter must both hold: of the Roma rows 1, 3 and 5, only 5 has more than 10.
    EXPECT_EQ(Ids(ds), (QList<qint64>{5}));
    ds.SetFilter(QString());
    ds.SetIndexFieldNames(QStringLiteral("IMPORTO;ID"));
    ds.AddIndex({QStringLiteral("desc"), QStringLiteral("ID"), QStringLiteral("ID"), QString()});
    // The named index takes the place of the field list set just before, so the order becomes ID
    // downwards: 5, 3, 1.
    ds.SetIndexName(QStringLiteral("desc"));
    EXPECT_EQ(Ids(ds), (QList<qint64>{5, 3, 1}));
    // An empty field list removes the key. The view is still filtered and keeps its index, so all
    // five rows come back in descending order.
    ds.SetFilterKey(QString(), {});
    EXPECT_EQ(Ids(ds), (QList<qint64>{5, 4, 3, 2, 1}));
    EXPECT_EQ(ds.FilterKeyFields(), QString());
}

TEST_F(ClientDataSetKeyFilter, ANullValueMatchesOnlyNullAndKeysAreConvertedToTheFieldType) {
    ds.SetFiltered(true);
    // An invalid QVariant stands for NULL. It selects row 4, the one without a city, and does not
    // mean "any city".
    ds.SetFilterKey(QStringLiteral("CITTA"), {QVariant()});
    EXPECT_EQ(Ids(ds), (QList<qint64>{4}));
    // The text becomes a date before comparing. Row 3 has no date and stays out.
    ds.SetFilterKey(QStringLiteral("DATA"), {QStringLiteral("2024-01-01")});
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 4, 5}));
    // "10,00" becomes the amount 10, which rows 1, 3 and 4 have. Row 4 drops out because its
    // ATTIVO is NULL, which does not match true.
    ds.SetFilterKey(QStringLiteral("IMPORTO;ATTIVO"), {QStringLiteral("10,00"), true});
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3}));
    ds.SetFilterKey(QStringLiteral("ID"), {qint64(2)});
    EXPECT_EQ(Ids(ds), (QList<qint64>{2}));
}

TEST_F(ClientDataSetKeyFilter, ErrorsLeaveTheViewAsItWas) {
    ds.SetFiltered(true);
    ds.SetFilterKey(QStringLiteral("CITTA"), {QStringLiteral("Roma")});
    // One case for each way a new key can fail: an unknown field, a value that does not convert,
    // and a number of values other than the number of fields.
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
        // After each failure the rows and the key fields must still be those of Roma, so nothing
        // of the refused key may have been applied.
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
    // A valid value after two refused ones must still move the view.
    ds.SetFilterKey(QStringLiteral("ID"), {3});
    EXPECT_EQ(Ids(ds), (QList<qint64>{3}));
}

TEST_F(ClientDataSetKeyFilter, PostsEnterAndLeaveTheViewAndUndoBringsRowsBack) {
    ds.SetFiltered(true);
    ds.SetFilterKey(QStringLiteral("CITTA"), {QStringLiteral("Roma")});
    // The new row has no city until it is filled in. It belongs to the view once it is posted with
    // Roma, and the cursor must then stand on it.
    ds.Append();
    ds.FieldByName(QLatin1String("ID"))->SetAsInteger(6);
    ds.FieldByName(QLatin1String("CITTA"))->SetAsString(QStringLiteral("Roma"));
    ds.Post();
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3, 5, 6}));
    EXPECT_EQ(CurrentId(ds), 6);
    // Taken after row 6 was posted and before the edits below, so going back to it keeps row 6 and
    // undoes the rest.
    const int savePoint = ds.SavePoint();
    ASSERT_TRUE(ds.Locate(QStringLiteral("ID"), 3));
    ds.Edit();
    ds.FieldByName(QLatin1String("CITTA"))->SetAsString(QStringLiteral("Bari"));
    ds.Post();
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 5, 6}));
    // A row changed through another cursor enters the view.
    TEmClientDataSet other;
    // Without the second argument the clone does not take over the filter: it can locate row 2, a
    // Milano row that ds does not show.
    other.CloneCursor(ds);
    ASSERT_TRUE(other.Locate(QStringLiteral("ID"), 2));
    other.Edit();
    other.FieldByName(QLatin1String("CITTA"))->SetAsString(QStringLiteral("Roma"));
    other.Post();
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 5, 6}));
    // Undoes both edits, including the one made through the other cursor: row 3 is in Roma again,
    // and row 2 leaves the view.
    ds.SetSavePoint(savePoint);
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3, 5, 6}));
    // A clone that keeps the settings keeps the key.
    TEmClientDataSet same;
    same.CloneCursor(ds, true);
    EXPECT_EQ(Ids(same), Ids(ds));
}

TEST(ClientDataSetKeyFilterRandom, PatchedKeyViewsEqualRebuiltOnes) {
    // The seed is fixed, so a failure comes back at the same step on each run.
    QRandomGenerator rng(20261218);
    TEmClientDataSet base;
    DefinePeople(base);
    base.CreateDataSet();
    const char* cities[] = {"Roma", "Milano", "Bari"};
    // One city in five is NULL, and the others are drawn from the three names.
    const auto city = [&]() { return rng.bounded(5) ? QVariant(QString::fromLatin1(cities[rng.bounded(3)])) : N; };
    for (int id = 1; id <= 60; ++id)
        base.AppendRecord({I(id), N, city(), QVariant::fromValue(Amount::FromUnits(rng.bounded(3)))});
    std::vector<std::unique_ptr<TEmClientDataSet>> cursors;
    for (int k = 0; k < 4; ++k) {
        auto c = std::make_unique<TEmClientDataSet>();
        c->CloneCursor(base);
        // Cursor k uses city and amount k % 3, so cursors 0 and 3 have the same key, Roma and 0.
        // Cursor 3 adds an index on ID, which tests patching in sorted order as well.
        c->SetFilterKey(QStringLiteral("CITTA;IMPORTO"), {QString::fromLatin1(cities[k % 3]), k % 3});
        c->SetFiltered(true);
        if (k == 3)
            c->SetIndexFieldNames(QStringLiteral("ID"));
        cursors.push_back(std::move(c));
    }
    // Starts above the 60 IDs already used, so each ID stays unique and a wrong row shows in the
    // lists.
    qint64 nextId = 100;
    for (int step = 0; step < 800; ++step) {
        // Two steps in three go through one of the filtered cursors and the rest through the base,
        // so views must follow their own changes and those of others.
        TEmClientDataSet& c = rng.bounded(3) ? *cursors[rng.bounded(int(cursors.size()))] : base;
        const int op = rng.bounded(10);
        if (!c.IsEmpty())
            c.SetRecNo(1 + rng.bounded(c.RecordCount()));
        // An empty view has no row to edit or delete, so it gets a new one whatever was drawn. Odd
        // draws insert before the current row, even ones append.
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
        // Comparing is slow, so it is done every twentieth step and on each of the last nineteen,
        // 781 to 799.
        if (step % 20 == 0 || step > 780) {
            for (size_t k = 0; k < cursors.size(); ++k) {
                TEmClientDataSet fresh;
                // The clone takes the key, filter and index of the cursor and builds its rows
                // anew, while the cursor has had its view patched since the start.
                fresh.CloneCursor(*cursors[k], true);
                ASSERT_EQ(Ids(*cursors[k]), Ids(fresh)) << "cursor " << k << " step " << step;
            }
        }
    }
}

// Integer key filters (the rows of one month) take their rows from a per-store index kept up to
// date with every change: a view moved to a key after the rows changed must show exactly the
// rows a scan finds, in physical order or in the order of its index.
class ClientDataSetMonthKey : public ::testing::Test {
protected:
    // Odd IDs are in month 3 and even ones in month 4, and DAL falls from 9 to 4, so ordering by
    // it reverses the rows. Merging the log leaves only the changes of the test itself to undo.
    void SetUp() override {
        ds.AddFieldDef(QStringLiteral("ID"), TEmFieldType::Integer);
        ds.AddFieldDef(QStringLiteral("ANNO"), TEmFieldType::Integer);
        ds.AddFieldDef(QStringLiteral("IMESID"), TEmFieldType::Integer);
        ds.AddFieldDef(QStringLiteral("DAL"), TEmFieldType::Integer);
        ds.CreateDataSet();
        for (int id = 1; id <= 6; ++id)
            ds.AppendRecord({I(id), I(2024), I(id % 2 ? 3 : 4), I(10 - id)});
        ds.MergeChangeLog();
        ds.SetFilterKey(QStringLiteral("ANNO;IMESID"), {2024, 3});
        ds.SetFiltered(true);
    }
    // Keeps the fields and changes only the value, as a caller paging through months would.
    void Month(int month) { ds.SetFilterKey(QStringLiteral("ANNO;IMESID"), {2024, month}); }
    TEmClientDataSet ds;
};

TEST_F(ClientDataSetMonthKey, AMonthShownAgainHasTheRowsInsertedChangedAndDeletedMeanwhile) {
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3, 5}));
    Month(4);
    EXPECT_EQ(Ids(ds), (QList<qint64>{2, 4, 6}));
    // Changes made while another month is shown.
    ASSERT_TRUE(GoTo(ds, 4));
    ds.Insert();  // before row 4 in physical order
    ds.FieldByName(QLatin1String("ID"))->SetAsInteger(7);
    ds.FieldByName(QLatin1String("ANNO"))->SetAsInteger(2024);
    ds.FieldByName(QLatin1String("IMESID"))->SetAsInteger(3);
    ds.Post();
    ASSERT_TRUE(GoTo(ds, 6));
    ds.Edit();
    ds.FieldByName(QLatin1String("IMESID"))->SetAsInteger(3);
    ds.Post();
    Month(3);
    // The physical order is now 1, 2, 3, 7, 4, 5, 6. Without the month 4 rows 2 and 4 that leaves
    // 1, 3, 7, 5, 6, with row 7 in the place where it was inserted.
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3, 7, 5, 6}));
    const int savePoint = ds.SavePoint();
    ASSERT_TRUE(GoTo(ds, 3));
    ds.Delete();
    ASSERT_TRUE(GoTo(ds, 1));
    ds.Edit();
    ds.FieldByName(QLatin1String("IMESID"))->Clear();  // a NULL month matches no month
    ds.Post();
    // Leaving the month and coming back makes the view take its rows by key again, rather than
    // keep the ones it was already showing.
    Month(4);
    Month(3);
    EXPECT_EQ(Ids(ds), (QList<qint64>{7, 5, 6}));
    ds.SetSavePoint(savePoint);  // the undone changes come back in the index as well
    Month(4);
    // Row 6 was moved to month 3 before the save point, so it does not return to month 4.
    EXPECT_EQ(Ids(ds), (QList<qint64>{2, 4}));
    Month(3);
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3, 7, 5, 6}));
    ds.SetIndexFieldNames(QStringLiteral("DAL"));
    EXPECT_EQ(Ids(ds), (QList<qint64>{7, 6, 5, 3, 1}));  // 7 has no DAL: NULL first
    ds.SetIndexFieldNames(QString());
    // Merged deletions and an emptied data set leave nothing behind.
    ASSERT_TRUE(GoTo(ds, 5));
    ds.Delete();
    // After the merge the deletion of row 5 is final, and the row must not turn up when the month
    // is shown again.
    ds.MergeChangeLog();
    Month(4);
    Month(3);
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3, 7, 6}));
    // Rows 1, 3, 7 and 6 were in month 3. If the index kept them, they would appear next to row 8
    // below.
    ds.EmptyDataSet();
    ds.AppendRecord({I(8), I(2024), I(3), N});
    Month(4);
    EXPECT_TRUE(Ids(ds).isEmpty());
    Month(3);
    EXPECT_EQ(Ids(ds), (QList<qint64>{8}));
}

TEST(ClientDataSetMonthKeyRandom, KeyViewsEqualAScanOfTheRowsAfterAnyChange) {
    QRandomGenerator rng(20261230);
    TEmClientDataSet base;
    base.AddFieldDef(QStringLiteral("ID"), TEmFieldType::Integer);
    base.AddFieldDef(QStringLiteral("ANNO"), TEmFieldType::Integer);
    base.AddFieldDef(QStringLiteral("IMESID"), TEmFieldType::Integer);
    base.AddFieldDef(QStringLiteral("DAL"), TEmFieldType::Integer);
    base.CreateDataSet();
    // One row in eight has no month and so belongs to none of the keys asked for.
    const auto month = [&]() { return rng.bounded(8) ? I(1 + rng.bounded(3)) : N; };
    // Only five values and NULL for dozens of rows, so many rows tie on DAL and their order among
    // themselves is tested too.
    const auto day = [&]() { return rng.bounded(6) ? I(rng.bounded(5)) : N; };
    qint64 nextId = 1;
    for (; nextId <= 40; ++nextId)
        base.AppendRecord({I(nextId), I(2024), month(), day()});
    TEmClientDataSet byMonth;
    byMonth.CloneCursor(base);
    byMonth.SetFiltered(true);
    TEmClientDataSet byDay;  // the same keys with an index, past and below the small-sort size
    byDay.CloneCursor(base);
    byDay.SetIndexFieldNames(QStringLiteral("DAL"));
    byDay.SetFiltered(true);
    int savePoint = base.SavePoint();
    for (int step = 0; step < 600; ++step) {
        // byDay is never edited itself, so it shows whether a view follows changes made entirely
        // elsewhere.
        TEmClientDataSet& c = rng.bounded(2) ? byMonth : base;
        const int op = rng.bounded(12);
        if (!c.IsEmpty())
            c.SetRecNo(1 + rng.bounded(c.RecordCount()));
        if (op < 3 || c.IsEmpty()) {
            op % 2 ? c.Insert() : c.Append();
            c.FieldByName(QLatin1String("ID"))->SetAsInteger(nextId++);
            c.FieldByName(QLatin1String("ANNO"))->SetAsInteger(2024);
            c.FieldByName(QLatin1String("IMESID"))->SetValue(month());
            c.FieldByName(QLatin1String("DAL"))->SetValue(day());
            c.Post();
        } else if (op < 7) {
            c.Edit();
            c.FieldByName(QLatin1String("IMESID"))->SetValue(month());
            c.FieldByName(QLatin1String("DAL"))->SetValue(day());
            c.Post();
        } else if (op < 9) {
            c.Delete();
        } else if (op == 9) {
            c.UndoLastChange(rng.bounded(2));
        } else if (op == 10 && rng.bounded(4) == 0) {
            base.SetSavePoint(savePoint);
        } else {
            // Reached by 11, and by 10 in three cases out of four. The save point is taken again
            // after the merge, so that a later return goes back no further than the last merge.
            base.MergeChangeLog();
            savePoint = base.SavePoint();
        }
        for (TEmClientDataSet* view : {&byMonth, &byDay}) {
            const int m = 1 + rng.bounded(3);
            view->SetFilterKey(QStringLiteral("ANNO;IMESID"), {2024, m});
            // The rows of the month by a scan: physical order, then stable by DAL (NULL first).
            QList<QVariantList> rows;
            // ToPacket gives the rows in physical order without using the key index, which makes
            // it an independent reference. ANNO is 2024 in each row, so comparing the month is
            // enough.
            for (const auto& row : base.ToPacket().rows)
                if (row[2].isValid() && row[2].toLongLong() == m)
                    rows.append({row[0], row[3]});
            if (view == &byDay)
                std::stable_sort(rows.begin(), rows.end(), [](const QVariantList& a, const QVariantList& b) {
                    // NULL sorts before any value and two NULLs are equal: NULL against 0 gives
                    // true, 0 against NULL and NULL against NULL give false. The sort needs such a
                    // consistent order, and its stability keeps ties in physical order.
                    return !a[1].isValid() ? b[1].isValid() : (b[1].isValid() && a[1].toLongLong() < b[1].toLongLong());
                });
            QList<qint64> expected;
            for (const QVariantList& row : rows)
                expected << row[0].toLongLong();
            ASSERT_EQ(Ids(*view), expected) << "step " << step << " month " << m << (view == &byDay ? " by DAL" : "");
        }
    }
}

}  // namespace
