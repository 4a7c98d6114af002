// Client data set views: index order, filters, clones following each other's posts, Locate with
// and without an index, view signals and their batching.
#include "EmExceptions.h"
#include "TestClientDataSetSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace cdstest;

namespace {

// Ties on purpose: equal names, equal cities, NULLs, names differing only by case.
const QList<QVariantList>& PeopleRows() {
    // Built once and shared by const reference. The ID lists expected in these tests are worked
    // out from these values, so changing a name, city, amount or date here changes them too.
    static const QList<QVariantList> rows = {
        {I(1), S("anna"), S("Roma"), A("10"), D(2024, 1, 1), true},
        {I(2), S("Bruno"), S("Milano"), A("20"), D(2023, 5, 1), false},
        {I(3), S("ANNA"), S("Roma"), A("30"), N, true},
        {I(4), S("bruno"), N, A("10"), D(2024, 1, 1), N},
        {I(5), S("Carla"), S("Milano"), N, D(2022, 12, 31), false},
        {I(6), S("anna"), S("Bari"), A("20"), D(2024, 1, 1), true},
    };
    return rows;
}

class ClientDataSetViews : public ::testing::Test {
protected:
    void SetUp() override { CreatePeople(ds, PeopleRows()); }
    TEmClientDataSet ds;
};

TEST_F(ClientDataSetViews, IndexesOrderStablyWithDescendingAndCaseInsensitiveFields) {
    struct Case {
        const char* what;
        TEmIndexDef index;  // empty name: IndexFieldNames = fields
        QList<qint64> ids;
    };
    // The texts after the index name are its fields, the descending ones among them and those
    // compared without case. Equal keys stay in physical order even when descending: Bruno (2)
    // before bruno (4). NULL sorts below other values, so it comes first going up and last going
    // down. With CITTA;IMPORTO, Milano gives 2 (20) before 5 (NULL), then Roma gives 3 (30) before
    // 1 (10).
    const Case cases[] = {
        {"none", {"", "", "", ""}, {1, 2, 3, 4, 5, 6}},
        {"code point order", {"", "NOME", "", ""}, {3, 2, 5, 1, 6, 4}},
        {"case-insensitive, ties in physical order", {"ix", "NOME", "", "NOME"}, {1, 3, 6, 2, 4, 5}},
        {"descending case-insensitive", {"ix", "NOME", "NOME", "NOME"}, {5, 2, 4, 1, 3, 6}},
        {"NULL first, then descending amount", {"ix", "CITTA;IMPORTO", "IMPORTO", ""}, {4, 6, 2, 5, 3, 1}},
        {"descending NULL last", {"ix", "CITTA", "CITTA", ""}, {1, 3, 2, 5, 6, 4}},
        {"date then boolean", {"ix", "DATA;ATTIVO", "", ""}, {3, 5, 2, 4, 1, 6}},
        {"two descending", {"ix", "DATA;ID", "DATA;ID", ""}, {6, 4, 1, 2, 5, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TEmClientDataSet v;
        v.CloneCursor(ds);
        if (c.index.name.isEmpty()) {
            v.SetIndexFieldNames(c.index.fields);
        } else {
            v.AddIndex(c.index);
            v.SetIndexName(c.index.name);
        }
        EXPECT_EQ(Ids(v), c.ids);
        // Rows posted later land where a fresh sort would put them.
        v.Append();
        v.FieldByName("ID")->SetAsInteger(7);
        v.FieldByName("NOME")->SetAsString("Anna");
        v.FieldByName("DATA")->SetAsDate(QDate(2024, 1, 1));
        v.Post();
        EXPECT_EQ(CurrentId(v), 7);
        TEmClientDataSet fresh;
        // The clone takes v's index and sorts the rows from nothing, which gives the order that
        // the single insertion is checked against.
        fresh.CloneCursor(v, true);
        EXPECT_EQ(Ids(v), Ids(fresh));
        // The clones share ds's change log, so this takes row 7 away again and the next case
        // starts from six rows.
        ds.CancelUpdates();
    }
}

TEST_F(ClientDataSetViews, IndexErrorsLeaveTheOrderAsItWas) {
    ds.SetIndexFieldNames("NOME");
    const QList<qint64> before = Ids(ds);
    try {
        // The first field exists and the second does not. Nothing of the new list may take effect,
        // neither the names nor the order.
        ds.SetIndexFieldNames("NOME;NIENTE");
        FAIL();
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Campo 'NIENTE' non trovato"));
    }
    EXPECT_EQ(ds.IndexFieldNames(), QStringLiteral("NOME"));
    EXPECT_EQ(Ids(ds), before);
    try {
        ds.SetIndexName("manca");
        FAIL();
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Indice 'manca' non trovato"));
    }
    ds.AddIndex({"byCity", "CITTA", "", ""});
    // Index names are compared without case, so BYCITY is already taken.
    EXPECT_THROW(ds.AddIndex({"BYCITY", "NOME", "", ""}), EEmError);
    ds.SetIndexName("byCity");
    ds.DeleteIndex("byCity");  // the active index goes: physical order again
    EXPECT_EQ(ds.IndexName(), QString());
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 3, 4, 5, 6}));
}

TEST_F(ClientDataSetViews, ChangingTheIndexKeepsTheCurrentRow) {
    ASSERT_TRUE(GoTo(ds, 5));
    // Code point order is 3, 2, 5, 1, 6, 4, so row 5 stands third; without an index it is fifth
    // again. The cursor holds on to the row, not to the position.
    ds.SetIndexFieldNames("NOME");
    EXPECT_EQ(CurrentId(ds), 5);
    EXPECT_EQ(ds.RecNo(), 3);
    ds.SetIndexFieldNames("");
    EXPECT_EQ(CurrentId(ds), 5);
    EXPECT_EQ(ds.RecNo(), 5);
}

TEST_F(ClientDataSetViews, APostedRowMovesWithTheIndexAndTheCursorFollowsIt) {
    ds.SetIndexFieldNames("IMPORTO;ID");  // 5(NULL) 1 4 2 6 3
    QList<std::pair<int, int>> moves;
    QObject::connect(&ds, &TEmClientDataSet::rowMoved, [&moves](int f, int t) { moves << std::pair{f, t}; });
    ASSERT_TRUE(GoTo(ds, 1));
    ds.Edit();
    ds.FieldByName("IMPORTO")->SetAsString("25");
    ds.Post();
    EXPECT_EQ(Ids(ds), (QList<qint64>{5, 4, 2, 6, 1, 3}));
    EXPECT_EQ(CurrentId(ds), 1);
    EXPECT_EQ(ds.RecNo(), 5);
    // Signal positions count from 0 and RecNo from 1. The target is the place once the row has
    // been taken out: from 1 to 4, which is RecNo 5.
    EXPECT_EQ(moves, (QList<std::pair<int, int>>{{1, 4}}));

    // Another cursor standing on a row keeps standing on it while rows move around it.
    TEmClientDataSet other;
    other.CloneCursor(ds, true);
    ASSERT_TRUE(GoTo(other, 2));
    ASSERT_TRUE(GoTo(ds, 3));
    ds.Edit();
    // NULL ties with row 5 on the amount, and ID 3 comes before 5, so the row goes to the very
    // front. Row 2 shifts from third to fourth.
    ds.FieldByName("IMPORTO")->Clear();  // to the front, before 2
    ds.Post();
    EXPECT_EQ(Ids(other), (QList<qint64>{3, 5, 4, 2, 6, 1}));
    EXPECT_EQ(CurrentId(other), 2);
    EXPECT_EQ(other.RecNo(), 4);
}

TEST_F(ClientDataSetViews, ARowThatStopsMatchingLeavesTheView) {
    struct Case {
        const char* what;
        qint64 edited;
        QList<qint64> view;
        qint64 current;  // 0 = empty view
    };
    // The row that follows becomes current; when the last one leaves, the one before it does.
    const Case cases[] = {
        {"first row", 1, {3, 6}, 3},
        {"middle row", 3, {1, 6}, 6},
        {"last row: the new last one", 6, {1, 3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TEmClientDataSet v;
        v.CloneCursor(ds);
        v.SetFilter("NOME = 'anna'");
        // The first option ignores case, which is how ANNA (3) matches 'anna'.
        v.SetFilterOptions({true});
        v.SetFiltered(true);
        ASSERT_EQ(Ids(v), (QList<qint64>{1, 3, 6}));
        ASSERT_TRUE(GoTo(v, c.edited));
        v.Edit();
        v.FieldByName("NOME")->SetAsString("Alba");
        v.Post();
        EXPECT_EQ(Ids(v), c.view);
        EXPECT_EQ(CurrentId(v), c.current);
        // The cursor was put on another row, so neither end flag may be set; a loop testing Eof
        // would stop too early.
        EXPECT_FALSE(v.Eof() || v.Bof());
        ds.CancelUpdates();
        EXPECT_EQ(Ids(v), (QList<qint64>{1, 3, 6}));  // the undo brings it back into the view
    }
    // The only row leaves: the view is empty.
    ds.SetFilter("ID = 2");
    ds.SetFiltered(true);
    ds.Edit();
    ds.FieldByName("ID")->SetAsInteger(20);
    ds.Post();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof() && ds.Bof());
    // An inserted row that does not match is stored but not shown.
    ds.AppendRecord({I(30)});
    EXPECT_TRUE(ds.IsEmpty());
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 7);
}

TEST_F(ClientDataSetViews, FiltersApplyOnlyWhenFiltered) {
    QList<qint64> probed;
    ds.SetFilterPredicate([&probed](TEmClientDataSet& d) {
        // The fields read the candidate row, not the current one.
        probed << d.FieldByName("ID")->AsInteger();
        return d.FieldByName("IMPORTO")->AsAmount() >= Amount::FromUnits(20);
    });
    EXPECT_EQ(ds.RecordCount(), 6);  // set but not Filtered: classic OnFilterRecord
    EXPECT_TRUE(probed.isEmpty());
    ds.SetFilter("CITTA <> 'Bari'");
    EXPECT_EQ(ds.RecordCount(), 6);
    // The text drops 4 (NULL city) and 6 (Bari). The predicate then sees 1, 2, 3 and 5, with 10,
    // 20, 30 and NULL, and keeps 2 and 3.
    ds.SetFiltered(true);
    EXPECT_EQ(Ids(ds), (QList<qint64>{2, 3}));  // both: text and predicate
    EXPECT_EQ(probed.size(), 4);                // the predicate runs on what the text lets through
    EXPECT_TRUE(ds.Bof());
    ds.SetFilterPredicate(nullptr);
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 3, 5}));  // NULL CITTA matches no comparison

    try {
        // The expression breaks off after the equals sign. It must be refused before it replaces
        // the old filter, which goes on showing 1, 2, 3 and 5.
        ds.SetFilter("CITTA = ");
        FAIL();
    } catch (const EEmError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Filtro non valido: CITTA = "))) << e.what();
    }
    EXPECT_EQ(ds.Filter(), QStringLiteral("CITTA <> 'Bari'"));
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 3, 5}));

    ds.SetFilter("NOME = 'ANNA'");
    EXPECT_EQ(Ids(ds), QList<qint64>{3});
    // Changing the option alone renews the view; the text need not be set again.
    ds.SetFilterOptions({true});
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 3, 6}));
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 6);
}

TEST_F(ClientDataSetViews, AClonedCursorSeesThePostsOfTheOtherWithItsOwnPosition) {
    TEmClientDataSet clone;
    clone.SetIndexFieldNames("ID");
    clone.CloneCursor(ds);  // its own (physical) settings stay
    clone.AddIndex({"desc", "ID", "ID", ""});
    clone.SetIndexName("desc");
    EXPECT_EQ(Ids(clone), (QList<qint64>{6, 5, 4, 3, 2, 1}));
    ASSERT_TRUE(GoTo(clone, 3));
    ASSERT_TRUE(GoTo(ds, 3));
    ds.Next();  // ds on 4

    // Appending makes row 7 current in ds. The clone stays on 3, although 7 enters ahead of it in
    // the descending view.
    ds.AppendRecord({I(7), S("Dora")});
    EXPECT_EQ(Ids(clone), (QList<qint64>{7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(CurrentId(clone), 3);

    // The clone goes on to the next row of its own order, which is 2 and not 4.
    clone.Delete();  // ID 3, through the clone
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(CurrentId(ds), 7);  // ds had moved to the appended row
    EXPECT_EQ(CurrentId(clone), 2);
    ASSERT_TRUE(GoTo(ds, 4));
    clone.First();
    clone.Next();
    clone.Next();  // 5
    TEmClientDataSet third;
    third.CloneCursor(clone);  // stands on the source's row
    EXPECT_EQ(CurrentId(third), 5);
    ASSERT_TRUE(GoTo(third, 4));
    // The deletion comes from another cursor, yet ds cannot stay on a row that is gone, so it goes
    // to the next in its order.
    third.Delete();  // the row ds stands on
    EXPECT_EQ(CurrentId(ds), 5);

    // Both share one change log and field attributes.
    EXPECT_EQ(ds.ChangeCount(), 3);
    EXPECT_EQ(clone.ChangeCount(), 3);
    clone.FieldByName("NOME")->SetDisplayLabel("Nominativo");
    EXPECT_EQ(ds.FieldByName("NOME")->DisplayLabel(), QStringLiteral("Nominativo"));

    // With keepSettings the clone takes filter and index.
    ds.SetFilter("ID > 4");
    ds.SetFiltered(true);
    ds.SetIndexFieldNames("NOME");
    TEmClientDataSet same;
    same.CloneCursor(ds, true);
    EXPECT_EQ(Ids(same), Ids(ds));
    EXPECT_EQ(same.Filter(), ds.Filter());

    // Closing one cursor leaves the rows to the others.
    ds.Close();
    EXPECT_EQ(clone.RecordCount(), 5);
}

TEST_F(ClientDataSetViews, AnEditInProgressOnARowDeletedElsewhereIsDropped) {
    TEmClientDataSet other;
    other.CloneCursor(ds);
    ds.Edit();
    ds.FieldByName("NOME")->SetAsString("X");
    // The clone started on ds's row, so this deletes ID 1 while ds is editing it. The typed X goes
    // with the row and no error is raised.
    other.Delete();
    EXPECT_EQ(ds.State(), TEmDataSetState::Browse);
    EXPECT_EQ(CurrentId(ds), 2);
}

// Locate through the index's binary search must find what a plain scan of the view finds.
TEST_F(ClientDataSetViews, LocateFindsTheFirstMatchOfTheViewWithAndWithoutAnIndex) {
    for (int id = 7; id <= 40; ++id)
        ds.AppendRecord({I(id), S(id % 3 ? "Dario" : "dora"), S(id % 2 ? "Roma" : "Rovigo"),
                         QVariant::fromValue(Amount::FromUnits(id % 5))});
    // Names sharing a prefix: after a partial key the next field is not ordered within the run.
    for (int id = 41; id <= 48; ++id)
        ds.AppendRecord({I(id), S(id % 2 ? "Darione" : "Dari"), S(id % 4 < 2 ? "Bari" : "Roma")});
    // The matches member states the search as a plain test on the current row. Locate is judged by
    // it, so a new search needs one that means exactly the same.
    struct Search {
        const char* fields;
        QVariant values;
        TEmLocateOptions options;
        std::function<bool(TEmClientDataSet&)> matches;  // the same condition, plainly
    };
    const auto f = [](TEmClientDataSet& d, const char* n) { return d.FieldByName(n); };
    // The options are ignore case and partial key, in that order. Partial applies to both fields
    // of a search, not to the last alone: Dari with Ro accepts Darione in Roma. Under NOME;CITTA
    // the cities start over at each longer name (Dari in Bari and Roma, then Dario in Roma), so
    // the run cannot be halved by city. Dario with Bari finds its matches among the Darione rows.
    const Search searches[] = {
        {"NOME", S("anna"), {}, [&](TEmClientDataSet& d) { return f(d, "NOME")->AsString() == "anna"; }},
        {"NOME", S("ANNA"), {true, false},
         [&](TEmClientDataSet& d) { return f(d, "NOME")->AsString().toLower() == "anna"; }},
        {"NOME", S("D"), {false, true},
         [&](TEmClientDataSet& d) { return f(d, "NOME")->AsString().startsWith("D"); }},
        {"NOME", S("d"), {true, true},
         [&](TEmClientDataSet& d) { return f(d, "NOME")->AsString().toLower().startsWith("d"); }},
        {"NOME;CITTA", QVariantList{S("dora"), S("Rovigo")}, {},
         [&](TEmClientDataSet& d) {
             return f(d, "NOME")->AsString() == "dora" && f(d, "CITTA")->AsString() == "Rovigo";
         }},
        {"CITTA;NOME", QVariantList{S("ro"), S("DARIO")}, {true, true},
         [&](TEmClientDataSet& d) {
             return f(d, "CITTA")->AsString().toLower().startsWith("ro") &&
                    f(d, "NOME")->AsString().toLower().startsWith("dario");
         }},
        {"NOME;CITTA", QVariantList{S("Dari"), S("Ro")}, {false, true},
         [&](TEmClientDataSet& d) {
             return f(d, "NOME")->AsString().startsWith("Dari") && f(d, "CITTA")->AsString().startsWith("Ro");
         }},
        {"NOME;CITTA", QVariantList{S("Dario"), S("Bari")}, {false, true},
         [&](TEmClientDataSet& d) {
             return f(d, "NOME")->AsString().startsWith("Dario") && f(d, "CITTA")->AsString().startsWith("Bari");
         }},
        {"CITTA", N, {}, [&](TEmClientDataSet& d) { return f(d, "CITTA")->IsNull(); }},
        {"IMPORTO;NOME", QVariantList{S("3"), S("Dario")}, {},
         [&](TEmClientDataSet& d) {
             return !f(d, "IMPORTO")->IsNull() && f(d, "IMPORTO")->AsAmount() == Amount::FromUnits(3) &&
                    f(d, "NOME")->AsString() == "Dario";
         }},
        {"NOME", S("Zeno"), {}, [&](TEmClientDataSet& d) { return f(d, "NOME")->AsString() == "Zeno"; }},
        {"NOME", S("Dario"), {}, [&](TEmClientDataSet& d) { return f(d, "NOME")->AsString() == "Dario"; }},
    };
    // Some orders do not suit some searches: when looking for ANNA without case on the second
    // index, ANNA and anna lie far apart in code point order. The result must equal the scan's
    // there too.
    const TEmIndexDef indexes[] = {
        {"", "", "", ""},
        {"ix", "NOME;CITTA", "", ""},
        {"ix", "NOME;CITTA", "", "NOME;CITTA"},
        {"ix", "NOME;CITTA", "NOME", "NOME"},
        {"ix", "CITTA;NOME;ID", "CITTA;ID", "CITTA"},
        {"ix", "IMPORTO;NOME", "IMPORTO", ""},
    };
    for (const TEmIndexDef& index : indexes) {
        TEmClientDataSet v;
        v.CloneCursor(ds);
        if (!index.name.isEmpty()) {
            v.AddIndex(index);
            v.SetIndexName(index.name);
        }
        for (const Search& s : searches) {
            SCOPED_TRACE(QStringLiteral("%1 %2 on [%3 desc %4 ci %5]")
                             .arg(s.fields, s.values.toStringList().join(',') + s.values.toString(),
                                  index.fields, index.descFields, index.caseInsFields)
                             .toStdString());
            // Record numbers start at 1, so 0 is free to mean no match.
            int expected = 0;
            for (v.First(); !v.Eof(); v.Next()) {
                if (s.matches(v)) {
                    expected = v.RecNo();
                    break;
                }
            }
            // From the last row, a search that began at the cursor would miss earlier matches. It
            // also makes a miss visible, since the cursor must still be there afterwards.
            v.Last();
            EXPECT_EQ(v.Locate(s.fields, s.values, s.options), expected != 0);
            EXPECT_EQ(v.RecNo(), expected != 0 ? expected : v.RecordCount());  // not found: stays
        }
    }
}

TEST_F(ClientDataSetViews, LookupReturnsValuesWithoutMoving) {
    ds.SetIndexFieldNames("NOME;CITTA");
    ASSERT_TRUE(GoTo(ds, 2));
    // One result field gives its value; several give a list in the order asked, as on the next
    // line, where the NULL amount keeps its place. No match gives an invalid QVariant.
    EXPECT_EQ(ds.Lookup("NOME;CITTA", QVariantList{S("anna"), S("Roma")}, "ID"), I(1));
    EXPECT_EQ(ds.Lookup("ID", 5, "NOME;IMPORTO"), (QVariantList{S("Carla"), N}));
    EXPECT_FALSE(ds.Lookup("ID", 99, "NOME").isValid());
    EXPECT_EQ(CurrentId(ds), 2);
    // A key that cannot become the field's type is an error, not a miss, and so is one value for
    // two fields.
    EXPECT_THROW(ds.Lookup("ID", S("uno"), "NOME"), EEmError);
    EXPECT_THROW(ds.Lookup("ID;NOME", 1, "NOME"), EEmError);
}

// Writes down ds's signals as short texts in the order they arrive, so a test can compare the
// whole sequence and notice one too many. The lambdas write through this, so the log has to stay
// at one address while ds sends signals.
struct SignalLog {
    explicit SignalLog(TEmClientDataSet& ds) {
        QObject::connect(&ds, &TEmClientDataSet::rowsReset, [this] { events << "reset"; });
        QObject::connect(&ds, &TEmClientDataSet::rowInserted, [this](int r) { events << QStringLiteral("ins %1").arg(r); });
        QObject::connect(&ds, &TEmClientDataSet::rowRemoved, [this](int r) { events << QStringLiteral("rem %1").arg(r); });
        QObject::connect(&ds, &TEmClientDataSet::rowChanged, [this](int r) { events << QStringLiteral("chg %1").arg(r); });
        QObject::connect(&ds, &TEmClientDataSet::rowMoved,
                         [this](int f, int t) { events << QStringLiteral("mov %1 %2").arg(f).arg(t); });
        QObject::connect(&ds, &TEmClientDataSet::currentChanged, [this](int r) { events << QStringLiteral("cur %1").arg(r); });
        QObject::connect(&ds, &TEmClientDataSet::stateChanged, [this](TEmDataSetState s) {
            events << QStringLiteral("state %1").arg(int(s));
        });
    }
    QStringList events;
};

TEST_F(ClientDataSetViews, SignalsReportViewPositions) {
    ds.SetIndexFieldNames("ID");
    TEmClientDataSet other;
    other.CloneCursor(ds, true);
    SignalLog log(ds);
    other.AppendRecord({I(0)});  // goes first in ds's view; ds stays on ID 1, now at row 1
    EXPECT_EQ(log.events, (QStringList{"ins 0", "cur 1"}));
    log.events.clear();
    ASSERT_TRUE(GoTo(other, 4));
    other.Delete();
    // No cur follows: the removed row lies after ds's current one, whose position stays 1.
    EXPECT_EQ(log.events, QStringList{"rem 4"});
    log.events.clear();
    ASSERT_TRUE(GoTo(other, 2));
    other.Edit();
    other.FieldByName("NOME")->SetAsString("Bea");
    other.Post();
    EXPECT_EQ(log.events, QStringList{"chg 2"});
    log.events.clear();
    // The view is 0, 1, 2, 3, 5, 6 at this point. 2 becomes 9 and goes to the end, position 5, and
    // chg gives the place after the move.
    other.Edit();
    other.FieldByName("ID")->SetAsInteger(9);
    other.Post();
    EXPECT_EQ(log.events, (QStringList{"mov 2 5", "chg 5"}));  // ds stays on ID 1, row 1
    log.events.clear();
    ds.Edit();
    EXPECT_EQ(log.events, QStringList{"state 2"});
}

TEST_F(ClientDataSetViews, DisableControlsBatchesTheSignals) {
    SignalLog log(ds);
    ds.DisableControls();
    ds.DisableControls();  // nested
    for (int id = 10; id < 20; ++id)
        ds.AppendRecord({I(id)});
    ds.First();
    ds.Delete();
    // The calls are counted. This one undoes the inner DisableControls, and the signals stay held
    // back.
    ds.EnableControls();
    EXPECT_TRUE(log.events.isEmpty());
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.EnableControls();
    EXPECT_FALSE(ds.ControlsDisabled());
    // The inserts, the move and the deletion become one reset. The current row and the state come
    // after it, once and with their final values, when a listener has already dropped its old
    // rows.
    EXPECT_EQ(log.events, (QStringList{"reset", "cur 0", "state 1"}));
    log.events.clear();
    ds.DisableControls();
    ds.EnableControls();  // nothing happened: nothing to reset
    EXPECT_TRUE(log.events.isEmpty());
}

// Random posts, inserts, deletes and undos through several cursors with different filters and
// indexes: each view patched row by row must equal the view built from scratch.
TEST(ClientDataSetViewsRandom, PatchedViewsEqualRebuiltOnes) {
    QRandomGenerator rng(20240315);
    TEmClientDataSet base;
    DefinePeople(base);
    base.CreateDataSet();
    // Case pairs beyond ASCII (folding), texts longer than the sort keys' inline part, a NUL, and
    // letters outside the basic plane: the full sort and the row-by-row patching must agree.
    const char* names[] = {"anna", "Anna", "bruno", "Carla", "dora", "Élodie", "élodie", "straße", "STRASSE",
                           "İlker", "ılker", "ǅemal", "ǆemal", "𐐀lfa", "𐐨lfa", "Mario Rossi di Sopra",
                           "MARIO ROSSI DI SOTTO", "Mario Rossi di sopra", "nul\0", "nul", "", "𐐀lfb"};
    constexpr int kNames = int(std::size(names));
    // Name 18 has a NUL at its end: without the explicit length 4 it would stop there and equal
    // name 19. The number is its place in the array, so it must change if names are put before it.
    const auto name = [&](int i) { return QString::fromUtf8(names[i], i == 18 ? 4 : -1); };
    for (int id = 1; id <= 80; ++id)
        base.AppendRecord({I(id), rng.bounded(12) ? QVariant(name(rng.bounded(kNames))) : N, N,
                           QVariant::fromValue(Amount::FromUnits(rng.bounded(8)))});

    struct Setup {
        const char* filter;
        TEmIndexDef index;
    };
    // The first index compares names without case and then takes the higher amount first; the
    // second orders names downwards by code point. The third and fourth setups filter on fields
    // that the edits change, so rows come and go. The last shows physical order with no filter.
    const Setup setups[] = {
        {"", {"ix", "NOME;IMPORTO", "IMPORTO", "NOME"}},
        {"", {"ix", "NOME;ID", "NOME", ""}},
        {"IMPORTO >= 3", {"", "", "", ""}},
        {"NOME <> 'dora'", {"ix", "IMPORTO", "IMPORTO", ""}},
        {"", {"", "", "", ""}},
    };
    // Held by pointer because a QObject can be neither copied nor moved when the vector grows.
    std::vector<std::unique_ptr<TEmClientDataSet>> cursors;
    for (const Setup& s : setups) {
        auto c = std::make_unique<TEmClientDataSet>();
        c->CloneCursor(base);
        if (*s.filter) {
            c->SetFilter(s.filter);
            c->SetFiltered(true);
        }
        if (!s.index.name.isEmpty()) {
            c->AddIndex(s.index);
            c->SetIndexName(s.index.name);
        }
        cursors.push_back(std::move(c));
    }
    qint64 nextId = 100;
    for (int step = 0; step < 1500; ++step) {
        TEmClientDataSet& c = *cursors[rng.bounded(int(cursors.size()))];
        // 0 to 2 insert, 3 to 6 edit, 7 and 8 delete, 9 undoes. An empty view inserts whatever the
        // number, having no row to edit or delete.
        const int op = rng.bounded(10);
        if (!c.IsEmpty())
            c.SetRecNo(1 + rng.bounded(c.RecordCount()));
        if (op < 3 || c.IsEmpty()) {
            op % 2 ? c.Insert() : c.Append();
            c.FieldByName("ID")->SetAsInteger(nextId++);
            c.FieldByName("NOME")->SetAsString(name(rng.bounded(kNames)));
            c.FieldByName("IMPORTO")->SetAsInteger(rng.bounded(8));
            c.Post();
        } else if (op < 7) {
            // Remembered before the post, which can push the row out of the view and leave the
            // cursor on another.
            const qint64 id = CurrentId(c);
            c.Edit();
            if (rng.bounded(2))
                c.FieldByName("NOME")->SetAsString(name(rng.bounded(kNames)));
            c.FieldByName("IMPORTO")->SetAsInteger(rng.bounded(8));
            c.Post();
            // Still shown: the cursor is on it; otherwise it left the view.
            if (CurrentId(c) != id) {
                EXPECT_FALSE(c.Locate("ID", I(id))) << "step " << step;
            }
        } else if (op < 9) {
            c.Delete();
        } else {
            c.UndoLastChange(rng.bounded(2));
        }
        // Every 25th step is compared, then steps 1451 to 1499 one by one.
        if (step % 25 == 0 || step > 1450) {
            for (size_t k = 0; k < cursors.size(); ++k) {
                TEmClientDataSet fresh;
                fresh.CloneCursor(*cursors[k], true);
                ASSERT_EQ(Ids(*cursors[k]), Ids(fresh)) << "cursor " << k << " step " << step;
                // The cursor is checked beside the rows: 0 on an empty view, otherwise a record
                // number from 1 to the count.
                const int rec = cursors[k]->RecNo();
                ASSERT_TRUE(cursors[k]->IsEmpty() ? rec == 0 : rec >= 1 && rec <= cursors[k]->RecordCount());
            }
        }
    }
    // The same rows once the log is merged.
    base.MergeChangeLog();
    // base has neither filter nor index, so this compares physical order: the view that lived
    // through the steps and the merge against one built now.
    TEmClientDataSet fresh;
    fresh.CloneCursor(base);
    EXPECT_EQ(Ids(base), Ids(fresh));
}

}  // namespace
