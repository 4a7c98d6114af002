// Client data set: cursor flags, insert position, edit states, validation texts, events and
// their cancelling, field conversions, bookmarks.
#include "DateHelpers.h"
#include "EmExceptions.h"
#include "TestClientDataSetSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace cdstest;

namespace {

// Drives a TEmClientDataSet through its public calls and compares rows, cursor, state and exact
// Italian message texts with expected literals. Tests on this fixture start from three known rows;
// the plain TEST cases build their own data set because they need one that is empty, closed or
// defined with other fields. Where many inputs share one check, a local struct table holds each
// action with its expected outcome, and SCOPED_TRACE names the entry that failed. Some of those
// tables run in sequence on one data set, so an entry there starts from the state the previous one
// left.
class ClientDataSetEditing : public ::testing::Test {
protected:
    // Runs on a new fixture object for each test, so no change leaks from one test to the next.
    // Tests that call Edit straight away rely on the cursor standing on Anna's row, and those that
    // check ChangeCount rely on the log starting at zero entries.
    void SetUp() override {
        // Values go by position: ID, NOME, CITTA, IMPORTO, DATA, ATTIVO. Carla's row leaves the
        // last two null.
        CreatePeople(ds, {{I(1), S("Anna"), S("Roma"), A("10"), D(2024, 1, 1), true},
                          {I(2), S("Bruno"), S("Milano"), A("20"), D(2024, 2, 1), false},
                          {I(3), S("Carla"), S("Roma"), A("30"), N, N}});
    }
    TEmClientDataSet ds;
};

TEST(ClientDataSetCursor, EofAndBofFollowTheClassicRules) {
    TEmClientDataSet ds;
    CreatePeople(ds, {});
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.Bof());
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(ds.RecNo(), 0);
    // A move in an empty but open set does not throw. Both flags stay set, and bookmark 0 means
    // that there is no current row.
    ds.Next();
    EXPECT_TRUE(ds.Eof() && ds.Bof());
    EXPECT_EQ(ds.GetBookmark(), 0u);

    // A record may give fewer values than there are fields; only a surplus is refused.
    for (int id = 1; id <= 3; ++id)
        ds.AppendRecord({I(id)});

    // The steps form a chain: each starts from the row and flags the step before it left, so
    // adding or moving an entry changes what the later ones must expect.
    struct Step {
        const char* what;
        std::function<int(TEmClientDataSet&)> act;  // returns MoveBy's result where it applies
        int moved, recNo;
        bool bof, eof;
    };
    // Reaching row 3 with Next leaves Eof false; only a further Next that cannot move sets it,
    // while Last sets it at once. The cursor is still on row 3 at Eof, so Prior goes to row 2.
    // MoveBy returns the signed number of rows really crossed: -5 from row 3 gives -2, and 10 from
    // row 2 gives 1.
    const Step steps[] = {
        {"First", [](TEmClientDataSet& d) { d.First(); return 0; }, 0, 1, true, false},
        {"Prior at first", [](TEmClientDataSet& d) { d.Prior(); return 0; }, 0, 1, true, false},
        {"Next", [](TEmClientDataSet& d) { d.Next(); return 0; }, 0, 2, false, false},
        {"Next to last", [](TEmClientDataSet& d) { d.Next(); return 0; }, 0, 3, false, false},
        {"Next past last", [](TEmClientDataSet& d) { d.Next(); return 0; }, 0, 3, false, true},
        {"Prior from Eof", [](TEmClientDataSet& d) { d.Prior(); return 0; }, 0, 2, false, false},
        {"Last", [](TEmClientDataSet& d) { d.Last(); return 0; }, 0, 3, false, true},
        {"MoveBy -5", [](TEmClientDataSet& d) { return d.MoveBy(-5); }, -2, 1, true, false},
        {"MoveBy 1", [](TEmClientDataSet& d) { return d.MoveBy(1); }, 1, 2, false, false},
        {"MoveBy 10", [](TEmClientDataSet& d) { return d.MoveBy(10); }, 1, 3, false, true},
        {"MoveBy 1 at Eof", [](TEmClientDataSet& d) { return d.MoveBy(1); }, 0, 3, false, true},
        {"SetRecNo 2", [](TEmClientDataSet& d) { d.SetRecNo(2); return 0; }, 0, 2, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.act(ds), s.moved);
        EXPECT_EQ(ds.RecNo(), s.recNo);
        EXPECT_EQ(ds.Bof(), s.bof);
        EXPECT_EQ(ds.Eof(), s.eof);
    }

    // The usual loop sees every row once.
    QList<qint64> seen;
    // Next on row 3 sets Eof without moving, and arriving on row 3 does not, which is why the last
    // row is visited before the loop ends.
    for (ds.First(); !ds.Eof(); ds.Next())
        seen << CurrentId(ds);
    EXPECT_EQ(seen, (QList<qint64>{1, 2, 3}));
}

// On a closed set the flags and the count can still be read and answer as for an empty one, while
// moving throws. Fields exist only while the set is open, so FindField gives nullptr and
// FieldByName throws even for a defined name.
TEST(ClientDataSetCursor, ClosedDataSetRefusesMoves) {
    TEmClientDataSet ds;
    DefinePeople(ds);
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecordCount(), 0);
    // EXPECT_THROW checks only the exception type, so the text is compared in a catch block. FAIL
    // records the failure and leaves the test, which covers the case where nothing is thrown.
    try {
        ds.First();
        FAIL() << "First on a closed data set";
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Operazione non possibile: il data set non è aperto"));
    }
    EXPECT_EQ(ds.FindField("ID"), nullptr);
    EXPECT_THROW(ds.FieldByName("ID"), EEmError);
}

TEST_F(ClientDataSetEditing, InsertGoesBeforeTheCurrentRowAndAppendAtTheEnd) {
    ASSERT_TRUE(GoTo(ds, 2));
    ds.Insert();
    EXPECT_EQ(ds.State(), TEmDataSetState::Insert);
    // Until Post the new row lives only in the edit buffer and has no place in the view, so both
    // its position and its bookmark read as zero.
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_EQ(ds.GetBookmark(), 0u);
    ds.FieldByName("ID")->SetAsInteger(10);
    ds.Post();
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 10, 2, 3}));
    EXPECT_EQ(CurrentId(ds), 10);
    // The posted row took the place of ID 2, which moved to position 3, and the cursor stays on
    // the new row.
    EXPECT_EQ(ds.RecNo(), 2);

    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(11);
    ds.Post();
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 10, 2, 3, 11}));
    EXPECT_EQ(CurrentId(ds), 11);

    // Cancel drops the buffer: the cursor is back where it was.
    ds.First();
    ds.Insert();
    ds.FieldByName("ID")->SetAsInteger(12);
    ds.Cancel();
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 10, 2, 3, 11}));
    EXPECT_EQ(CurrentId(ds), 1);
}

TEST_F(ClientDataSetEditing, RepeatedInsertsAtOnePlaceKeepTheirOrder) {
    // Each insert lands before the previous one: far more than the spacing between two
    // neighbouring rows allows without renumbering.
    ASSERT_TRUE(GoTo(ds, 2));
    QList<qint64> expected{1};
    for (int k = 0; k < 70; ++k) {
        ds.Insert();
        ds.FieldByName("ID")->SetAsInteger(100 + k);
        ds.Post();
        // After Post the cursor is on the new row, so the next Insert lands just before it. After
        // k = 0 and k = 1 the order is 1, 101, 100, 2, 3, which inserting at index 1 of the
        // expected list reproduces.
        expected.insert(1, 100 + k);
    }
    expected << 2 << 3;
    EXPECT_EQ(Ids(ds), expected);
    // Before the very first row too.
    ds.First();
    for (int k = 0; k < 30; ++k) {
        ds.Insert();
        ds.FieldByName("ID")->SetAsInteger(500 + k);
        ds.Post();
        // The same pattern at the top of the list: every new row becomes the first, so the
        // expected list grows at its front and ends up starting with 529.
        expected.prepend(500 + k);
    }
    EXPECT_EQ(Ids(ds), expected);
    // The physical order is what a packet keeps.
    EXPECT_EQ(PhysicalIds(ds), expected);
}

TEST_F(ClientDataSetEditing, PostRefusesMissingRequiredAndTooLongValuesWithTheirTexts) {
    ds.FieldByName("NOME")->SetRequired(true);
    struct Case {
        const char* what;
        std::function<void(TEmClientDataSet&)> fill;
        QString message;
        // Length, format and type are checked as soon as a value is set. A missing required value
        // can be judged only at Post, because until then it may still be filled in.
        bool atPost;  // refused by Post rather than by the setter
    };
    // The size limit is tested one character over (21 against 20), and the date is well formed but
    // names a day that does not exist. An amount of 1.5 is refused by an integer field rather than
    // rounded, although reading an amount as an integer does round.
    const Case cases[] = {
        {"required missing", [](TEmClientDataSet& d) { d.FieldByName("ID")->SetAsInteger(9); },
         QStringLiteral("Il campo 'Nome' è obbligatorio"), true},
        {"required cleared", [](TEmClientDataSet& d) { d.FieldByName("NOME")->Clear(); },
         QStringLiteral("Il campo 'Nome' è obbligatorio"), true},
        {"too long",
         [](TEmClientDataSet& d) { d.FieldByName("NOME")->SetAsString(QString(21, u'x')); },
         QStringLiteral("Il campo 'Nome' ammette al massimo 20 caratteri"), false},
        {"not an amount", [](TEmClientDataSet& d) { d.FieldByName("IMPORTO")->SetAsString("abc"); },
         QStringLiteral("Valore non valido per il campo 'IMPORTO': 'abc'"), false},
        {"not a date", [](TEmClientDataSet& d) { d.FieldByName("DATA")->SetAsString("31/02/2024"); },
         QStringLiteral("Valore non valido per il campo 'DATA': '31/02/2024'"), false},
        {"fraction into integer", [](TEmClientDataSet& d) { d.FieldByName("ID")->SetAsAmount(Amount::Parse(u"1.5")); },
         QStringLiteral("Valore non valido per il campo 'ID': '1.5'"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ds.Insert();
        try {
            c.fill(ds);
            // Only the two required cases may get past fill and go on to Post; for the others,
            // reaching this point already means that the setter failed to refuse.
            if (!c.atPost)
                FAIL() << "the setter accepted the value";
            ds.Post();
            FAIL() << "Post accepted the row";
        } catch (const EEmError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // Nothing was posted and the buffer is still there to be corrected.
        EXPECT_EQ(ds.State(), TEmDataSetState::Insert);
        EXPECT_EQ(ds.RecordCount(), 3);
        // Drops the rejected buffer so that the next case begins with a fresh insert and the same
        // three rows.
        ds.Cancel();
    }
    // Corrected, the row posts; a text of exactly the size is accepted, the empty text is a value.
    ds.Insert();
    // ID is left null here and the row still posts, as NOME is the only field this test made
    // required.
    ds.FieldByName("NOME")->SetAsString(QString(20, u'y'));
    ds.FieldByName("CITTA")->SetAsString("");
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_FALSE(ds.FieldByName("CITTA")->IsNull());
    EXPECT_TRUE(ds.FieldByName("IMPORTO")->IsNull());
}

TEST_F(ClientDataSetEditing, SettersNeedEditStateAndWritableFields) {
    // Runs the call and returns the text of the error it raised. If nothing is thrown it returns a
    // marker that matches no expected text, so a missing error fails the comparison visibly.
    const auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const EEmError& e) {
            return e.Message();
        }
        return QStringLiteral("(nessun errore)");
    };
    EXPECT_EQ(message([&] { ds.FieldByName("NOME")->SetAsString("x"); }),
              QStringLiteral("Il data set non è in modifica o inserimento"));
    // A read-only field does not stop Edit; the refusal comes from its own setter. The data set's
    // read-only flag below acts earlier, refusing Edit, Delete and Append themselves.
    ds.FieldByName("CITTA")->SetReadOnly(true);
    ds.Edit();
    EXPECT_EQ(message([&] { ds.FieldByName("CITTA")->SetAsString("x"); }),
              QStringLiteral("Il campo 'CITTA' è in sola lettura"));
    ds.Cancel();
    ds.SetReadOnly(true);
    EXPECT_EQ(message([&] { ds.Edit(); }), QStringLiteral("Il data set è in sola lettura"));
    EXPECT_EQ(message([&] { ds.Delete(); }), QStringLiteral("Il data set è in sola lettura"));
    EXPECT_EQ(message([&] { ds.Append(); }), QStringLiteral("Il data set è in sola lettura"));
    EXPECT_EQ(message([&] { ds.FieldByName("NIENTE"); }), QStringLiteral("Campo 'NIENTE' non trovato"));
}

TEST_F(ClientDataSetEditing, EditChangesTheStoreOnlyAtPost) {
    // The clone reads the same store through its own cursor, so it shows what has really been
    // stored while ds shows its edit buffer. It must keep seeing "Anna" until Post.
    TEmClientDataSet other;
    other.CloneCursor(ds);
    ds.Edit();
    ds.FieldByName("NOME")->SetAsString("Annamaria");
    EXPECT_TRUE(ds.Modified());
    EXPECT_EQ(ds.FieldByName("NOME")->AsString(), QStringLiteral("Annamaria"));
    EXPECT_EQ(other.FieldByName("NOME")->AsString(), QStringLiteral("Anna"));
    ds.Post();
    EXPECT_FALSE(ds.Modified());
    EXPECT_EQ(other.FieldByName("NOME")->AsString(), QStringLiteral("Annamaria"));

    ds.Edit();
    ds.FieldByName("NOME")->SetAsString("X");
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("NOME")->AsString(), QStringLiteral("Annamaria"));
}

TEST_F(ClientDataSetEditing, EditOnAnEmptyDataSetInserts) {
    ds.EmptyDataSet();
    ASSERT_TRUE(ds.IsEmpty());
    // There is no row to edit, so Edit opens an insert instead of throwing, and Post then adds a
    // normal row.
    ds.Edit();
    EXPECT_EQ(ds.State(), TEmDataSetState::Insert);
    ds.FieldByName("ID")->SetAsInteger(7);
    ds.Post();
    EXPECT_EQ(Ids(ds), QList<qint64>{7});
}

TEST_F(ClientDataSetEditing, CheckBrowseModePostsChangesAndDropsUntouchedInserts) {
    // Runs while the new row is being prepared. Values set here land in the buffer without marking
    // it modified, which lets an untouched insert be told apart from one the user typed in.
    ds.OnNewRecord = [](TEmClientDataSet& d) { d.FieldByName("CITTA")->SetAsString("Torino"); };
    ds.Insert();
    EXPECT_EQ(ds.FieldByName("CITTA")->AsString(), QStringLiteral("Torino"));
    EXPECT_FALSE(ds.Modified());  // defaults do not count as a change
    ds.Next();                    // moving checks browse mode: nothing typed, nothing posted
    EXPECT_EQ(ds.State(), TEmDataSetState::Browse);
    EXPECT_EQ(ds.RecordCount(), 3);

    ds.Append();
    // Setting the ID marks the buffer as modified, so the First that follows posts the row before
    // moving. The default city is stored along with it.
    ds.FieldByName("ID")->SetAsInteger(4);
    ds.First();  // typed: posted
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 3, 4}));
    ASSERT_TRUE(GoTo(ds, 4));
    EXPECT_EQ(ds.FieldByName("CITTA")->AsString(), QStringLiteral("Torino"));
}

TEST_F(ClientDataSetEditing, EventsFireInTheClassicOrder) {
    QStringList log;
    // Builds a handler that appends its own name to the shared log, so one list shows the order
    // across different events.
    const auto note = [&log](const char* name) {
        return [&log, name](TEmClientDataSet&) { log << QString::fromLatin1(name); };
    };
    ds.BeforeInsert = note("BeforeInsert");
    ds.AfterInsert = note("AfterInsert");
    ds.OnNewRecord = note("OnNewRecord");
    ds.BeforeEdit = note("BeforeEdit");
    ds.AfterEdit = note("AfterEdit");
    ds.BeforePost = note("BeforePost");
    ds.AfterPost = note("AfterPost");
    ds.BeforeCancel = note("BeforeCancel");
    ds.AfterCancel = note("AfterCancel");
    ds.BeforeDelete = note("BeforeDelete");
    ds.AfterDelete = note("AfterDelete");
    ds.BeforeScroll = note("BeforeScroll");
    ds.AfterScroll = note("AfterScroll");

    struct Case {
        const char* what;
        std::function<void(TEmClientDataSet&)> act;
        QStringList events;
    };
    // Cases run in turn on the same data set. Append scrolls as part of the insert, so its Post
    // adds no scroll events. A move during an edit finishes the whole post before scrolling
    // starts, and a delete scrolls between its own Before and After events. A failed Locate has
    // already announced the scroll but never reports AfterScroll, as the cursor did not move.
    const Case cases[] = {
        {"append and post",
         [](TEmClientDataSet& d) {
             d.Append();
             d.FieldByName("ID")->SetAsInteger(4);
             d.Post();
         },
         {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost", "AfterPost"}},
        {"edit and cancel",
         [](TEmClientDataSet& d) {
             d.Edit();
             d.Cancel();
         },
         {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}},
        {"edit, then move", 
         [](TEmClientDataSet& d) {
             d.Edit();
             d.FieldByName("NOME")->SetAsString("Z");
             d.First();
         },
         {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}},
        {"delete", [](TEmClientDataSet& d) { d.Delete(); },
         {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
        {"locate not found", [](TEmClientDataSet& d) { d.Locate("ID", I(99)); }, {"BeforeScroll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log also holds the events of earlier cases, so it is emptied just before the action.
        log.clear();
        c.act(ds);
        EXPECT_EQ(log, c.events);
    }
}

TEST_F(ClientDataSetEditing, AbortInABeforeEventCancelsTheOperation) {
    const auto abort = [](TEmClientDataSet&) { throw EEmAbort(); };
    struct Case {
        const char* what;
        // Arming can include preparation: the BeforePost and BeforeCancel cases first open an edit
        // and change the ID, so that there is a pending buffer whose survival can be checked.
        std::function<void(TEmClientDataSet&)> arm;
        std::function<void(TEmClientDataSet&)> act;
        TEmDataSetState state;  // after the abort
        QList<qint64> stored;   // the rows of the store, untouched
        qint64 current;
    };
    // In the last two cases the current ID reads 50 or 60 from the buffer while the store still
    // holds 1, 2, 3. The state stays Edit, so the user could go on editing.
    const Case cases[] = {
        {"BeforeInsert", [&](TEmClientDataSet& d) { d.BeforeInsert = abort; },
         [](TEmClientDataSet& d) { d.Insert(); }, TEmDataSetState::Browse, {1, 2, 3}, 1},
        {"BeforeEdit", [&](TEmClientDataSet& d) { d.BeforeEdit = abort; },
         [](TEmClientDataSet& d) { d.Edit(); }, TEmDataSetState::Browse, {1, 2, 3}, 1},
        {"BeforeDelete", [&](TEmClientDataSet& d) { d.BeforeDelete = abort; },
         [](TEmClientDataSet& d) { d.Delete(); }, TEmDataSetState::Browse, {1, 2, 3}, 1},
        {"BeforeScroll", [&](TEmClientDataSet& d) { d.BeforeScroll = abort; },
         [](TEmClientDataSet& d) { d.Next(); }, TEmDataSetState::Browse, {1, 2, 3}, 1},
        {"BeforePost",
         [&](TEmClientDataSet& d) {
             d.Edit();
             d.FieldByName("ID")->SetAsInteger(50);
             d.BeforePost = abort;
         },
         [](TEmClientDataSet& d) { d.Post(); }, TEmDataSetState::Edit, {1, 2, 3}, 50},
        {"BeforeCancel",
         [&](TEmClientDataSet& d) {
             d.Edit();
             d.FieldByName("ID")->SetAsInteger(60);
             d.BeforeCancel = abort;
         },
         [](TEmClientDataSet& d) { d.Cancel(); }, TEmDataSetState::Edit, {1, 2, 3}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own data set because the aborting handler stays attached and an edit
        // may be left open.
        TEmClientDataSet d;
        CreatePeople(d, {{I(1)}, {I(2)}, {I(3)}});
        c.arm(d);
        // The abort must reach the caller as an exception, not be swallowed by the data set.
        EXPECT_THROW(c.act(d), EEmAbort);
        EXPECT_EQ(d.State(), c.state);
        EXPECT_EQ(PhysicalIds(d), c.stored);
        EXPECT_EQ(CurrentId(d), c.current);  // in Edit the buffer is kept
        EXPECT_EQ(d.ChangeCount(), 0);
    }
}

TEST_F(ClientDataSetEditing, ErrorInAnAfterEventLeavesTheOperationDone) {
    ds.AfterPost = [](TEmClientDataSet&) { throw EEmError(QStringLiteral("dopo")); };
    ds.Edit();
    ds.FieldByName("NOME")->SetAsString("Alba");
    // The handler throws once the row is already stored and logged. The caller sees the error, yet
    // the state is Browse and the change counts as one entry, so the error is no sign that the
    // post was undone.
    EXPECT_THROW(ds.Post(), EEmError);
    EXPECT_EQ(ds.State(), TEmDataSetState::Browse);
    EXPECT_EQ(ds.FieldByName("NOME")->AsString(), QStringLiteral("Alba"));
    EXPECT_EQ(ds.ChangeCount(), 1);

    ds.AfterPost = nullptr;
    // Unlike an After event, OnNewRecord runs while the row is still being set up, so an error
    // there can abandon the insert altogether.
    ds.OnNewRecord = [](TEmClientDataSet&) { throw EEmError(QStringLiteral("nuovo")); };
    EXPECT_THROW(ds.Append(), EEmError);  // a failing OnNewRecord drops the new row
    EXPECT_EQ(ds.State(), TEmDataSetState::Browse);
    EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(ClientDataSetEditing, AppendRecordConvertsValuesAndLeavesNothingOnError) {
    // Every value is converted to its field's type: text to integer, double to amount, ISO text to
    // date, and "S" to true. The null city stays null.
    ds.AppendRecord({QStringLiteral("4"), S("Dario"), N, 12.5, S("2024-03-15"), S("S")});
    ASSERT_TRUE(GoTo(ds, 4));
    EXPECT_EQ(ds.FieldByName("IMPORTO")->AsAmount(), Amount::Parse(u"12.5"));
    EXPECT_EQ(ds.FieldByName("DATA")->AsDate(), QDate(2024, 3, 15));
    EXPECT_TRUE(ds.FieldByName("ATTIVO")->AsBoolean());
    EXPECT_TRUE(ds.FieldByName("CITTA")->IsNull());

    // The fourth value cannot be converted, so the whole record is dropped and the set returns to
    // Browse. This differs from a failing setter in a manual insert, which keeps the buffer open
    // for correction.
    try {
        ds.AppendRecord({I(5), S("Elena"), N, S("dodici")});
        FAIL();
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Valore non valido per il campo 'IMPORTO': 'dodici'"));
    }
    EXPECT_EQ(ds.State(), TEmDataSetState::Browse);
    EXPECT_EQ(ds.RecordCount(), 4);
    // Seven values for six fields are refused outright.
    EXPECT_THROW(ds.AppendRecord({I(1), N, N, N, N, N, N}), EEmError);  // more values than fields
}

TEST(ClientDataSetFields, ConversionsFollowTheFieldRules) {
    TEmClientDataSet ds;
    ds.AddFieldDef("I", TEmFieldType::Integer);
    ds.AddFieldDef("S", TEmFieldType::String, 10);
    ds.AddFieldDef("D", TEmFieldType::Date);
    ds.AddFieldDef("T", TEmFieldType::DateTime);
    ds.AddFieldDef("A", TEmFieldType::Amount);
    ds.AddFieldDef("F", TEmFieldType::Float);
    ds.AddFieldDef("B", TEmFieldType::Boolean);
    ds.AddFieldDef("M", TEmFieldType::Memo);
    ds.CreateDataSet();
    // All the conversions below work on this single pending row, which is never posted.
    ds.Append();

    struct Case {
        const char* field;
        QVariant value;
        QString asString, display;
    };
    // AsString gives the full value with a decimal comma and no grouping, while DisplayText is
    // made for reading: 1234.5 gives "1234,5" and "1.234,50". The amount -0.005 shows as "-0,01",
    // as half a cent rounds away from zero, but its AsString keeps all three decimals.
    const Case cases[] = {
        {"I", I(-1234), "-1234", "-1234"},
        {"S", S("Città"), "Città", "Città"},
        {"D", D(2024, 3, 5), "05/03/2024", "05/03/2024"},
        {"T", QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)), "05/03/2024 08:09:10", "05/03/2024 08:09:10"},
        {"A", A("1234.5"), "1234,5", "1.234,50"},
        {"A", A("-0.005"), "-0,005", "-0,01"},
        {"F", 1234.25, "1234,25", "1.234,25"},
        {"B", true, "True", "Sì"},
        {"B", false, "False", "No"},
        {"M", S("riga 1\nriga 2"), "riga 1\nriga 2", "riga 1\nriga 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value.toString().toStdString());
        TEmField* f = ds.FieldByName(c.field);
        f->SetValue(c.value);
        EXPECT_EQ(f->AsString(), c.asString);
        EXPECT_EQ(f->DisplayText(), c.display);
        // AsString reads back through SetAsString.
        f->SetAsString(c.asString);
        EXPECT_EQ(f->Value(), c.value);
        f->Clear();
        EXPECT_TRUE(f->IsNull());
        EXPECT_EQ(f->AsString(), QString());
        EXPECT_EQ(f->DisplayText(), QString());
    }

    // NULL reads as zero values; an empty text clears a field that is not a text.
    EXPECT_EQ(ds.FieldByName("I")->AsInteger(), 0);
    EXPECT_EQ(ds.FieldByName("A")->AsAmount(), Amount());
    // A null date reads as the zero date constant rather than as an invalid QDate.
    EXPECT_EQ(ds.FieldByName("D")->AsDate(), EmDate::ZeroDate());
    EXPECT_FALSE(ds.FieldByName("B")->AsBoolean());
    ds.FieldByName("I")->SetAsInteger(5);
    ds.FieldByName("I")->SetAsString("");
    EXPECT_TRUE(ds.FieldByName("I")->IsNull());
    ds.FieldByName("S")->SetAsString("");
    EXPECT_FALSE(ds.FieldByName("S")->IsNull());

    // Cross-type reads.
    struct Read {
        const char* field;
        QVariant value;
        qint64 asInteger;
    };
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, while 2.4999 gives 2. Blanks
    // around the digits of a text are ignored, and true reads as 1.
    const Read reads[] = {
        {"A", A("2.5"), 3}, {"A", A("-2.5"), -3}, {"A", A("2.4999"), 2}, {"F", 2.5, 3},
        {"S", S(" 42 "), 42}, {"B", true, 1},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.field);
        ds.FieldByName(r.field)->SetValue(r.value);
        EXPECT_EQ(ds.FieldByName(r.field)->AsInteger(), r.asInteger);
    }
    ds.FieldByName("S")->SetAsString("12,30");
    EXPECT_EQ(ds.FieldByName("S")->AsAmount(), Amount::Parse(u"12.3"));
    ds.FieldByName("S")->SetAsString("nome");
    try {
        // A text that is not a number throws when read as an integer, with the same wording a
        // refused setter uses, rather than reading as zero.
        ds.FieldByName("S")->AsInteger();
        FAIL();
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Valore non valido per il campo 'S': 'nome'"));
    }
    // The sum is slightly more than 0.3 in binary floating point; the rounding removes that
    // excess, so the comparison with exactly 0.3 holds.
    ds.FieldByName("A")->SetAsFloat(0.1 + 0.2);  // a double enters rounded to four decimals
    EXPECT_EQ(ds.FieldByName("A")->AsAmount(), Amount::Parse(u"0.3"));
    // The boolean setter takes the display word "No" as well as the "False" that AsString
    // produces.
    ds.FieldByName("B")->SetAsString("No");
    EXPECT_FALSE(ds.FieldByName("B")->AsBoolean());
}

TEST_F(ClientDataSetEditing, FieldChangeNotifiesOnChangeAndTheSignal) {
    QList<int> changed;
    QObject::connect(&ds, &TEmClientDataSet::fieldChanged, [&changed](int f) { changed << f; });
    int calls = 0;
    // The handler already reads the new value from the field, so it runs after the buffer has been
    // updated.
    ds.FieldByName("CITTA")->OnChange = [&calls](TEmField& f) {
        ++calls;
        EXPECT_EQ(f.AsString(), QStringLiteral("Bari"));
    };
    ds.Edit();
    ds.FieldByName("CITTA")->SetAsString("Bari");
    ds.Post();
    // One assignment gives one call and one signal; Edit and Post add none. The signal carries the
    // field's zero-based index, and CITTA is the third field, hence 2.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(changed, QList<int>{2});
}

TEST_F(ClientDataSetEditing, BookmarksSurviveDeletesOfOtherRows) {
    ds.AppendRecord({I(4)});
    ds.AppendRecord({I(5)});
    ASSERT_TRUE(GoTo(ds, 3));
    const TEmBookmark b3 = ds.GetBookmark();
    ASSERT_TRUE(GoTo(ds, 5));
    const TEmBookmark b5 = ds.GetBookmark();
    // The result is negative when the first bookmark's row comes before the second's.
    EXPECT_LT(ds.CompareBookmarks(b3, b5), 0);

    ds.First();
    ds.Delete();  // ID 1: the cursor stands on the row that took its place
    EXPECT_EQ(CurrentId(ds), 2);
    ASSERT_TRUE(GoTo(ds, 4));
    ds.Delete();
    EXPECT_EQ(CurrentId(ds), 5);
    ds.Delete();  // the last row: the cursor stands on the new last row
    EXPECT_EQ(CurrentId(ds), 3);
    EXPECT_FALSE(ds.Eof());

    EXPECT_TRUE(ds.BookmarkValid(b3));
    EXPECT_FALSE(ds.BookmarkValid(b5));
    ds.First();
    ds.GotoBookmark(b3);
    EXPECT_EQ(CurrentId(ds), 3);
    try {
        ds.GotoBookmark(b5);
        FAIL();
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Record non trovato"));
    }
    // The failed jump left the cursor on the row where it stood.
    EXPECT_EQ(CurrentId(ds), 3);

    // A bookmark of a row hidden by the filter is not valid in this view; the undone delete
    // brings the row back under its old bookmark.
    ds.SetFilter("ID <> 3");
    ds.SetFiltered(true);
    EXPECT_FALSE(ds.BookmarkValid(b3));
    ds.SetFiltered(false);
    // The newest log entry is the deletion of ID 5, as the filter calls add none. This undo
    // therefore restores that row alone and puts the cursor on it; 1 and 4 stay deleted, leaving
    // 2, 3 and 5.
    ds.UndoLastChange();
    EXPECT_TRUE(ds.BookmarkValid(b5));

    EXPECT_EQ(CurrentId(ds), 5);
    // Each delete of the last row steps the cursor back, from 5 to 3 to 2, until the set is empty.
    ds.Delete();
    ds.Delete();
    ds.Delete();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof() && ds.Bof());
    try {
        // Deleting needs a current row, so on an empty set it throws, whereas a move there does
        // nothing.
        ds.Delete();
        FAIL();
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Impossibile eliminare: il data set è vuoto"));
    }
}

TEST(ClientDataSetStructure, CreateDataSetChecksTheDefinitions) {
    TEmClientDataSet ds;
    try {
        ds.CreateDataSet();
        FAIL();
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Nessuna definizione di campo"));
    }
    ds.AddFieldDef("ID", TEmFieldType::Integer);
    // Names are compared without regard to case, so this duplicates "ID". The message quotes the
    // later spelling, and the error comes from CreateDataSet, not from adding the definition.
    ds.AddFieldDef("id", TEmFieldType::String);
    try {
        ds.CreateDataSet();
        FAIL();
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Campo 'id' definito più volte"));
    }
    EXPECT_FALSE(ds.Active());
    // The failed creation left the definitions in place and editable, so removing the duplicate is
    // enough for the next attempt to succeed.
    ds.FieldDefs().removeLast();
    ds.CreateDataSet();
    // The structure is fixed once the set is open, so a further definition is refused.
    EXPECT_THROW(ds.AddFieldDef("X", TEmFieldType::Integer), EEmError);
    EXPECT_EQ(ds.FieldIndex("id"), 0);
    // Lookups in any letter case give the same field object, while FieldNames keeps the spelling
    // of the definition.
    EXPECT_EQ(ds.FindField("Id"), ds.Field(0));
    EXPECT_EQ(ds.FieldNames(), QStringList{"ID"});
}

}  // namespace
