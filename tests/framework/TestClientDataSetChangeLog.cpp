// Client data set change log (save points, undo, merge, cancel, revert, the store's per-row
// operations for the SQL layer) and packets (save, load, a bad file leaving the data set as it was).
#include "EmDataStore.h"
#include "EmExceptions.h"
#include "TestClientDataSetSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cdstest;

namespace {

class ClientDataSetChangeLog : public ::testing::Test {
protected:
    void SetUp() override {
        CreatePeople(ds, {{I(1), S("Anna"), S("Roma"), A("10")},
                          {I(2), S("Bruno"), S("Milano"), A("20")},
                          {I(3), S("Carla"), S("Roma"), A("30")}});
    }
    // Rows of the store in physical order, as "ID:NOME".
    QStringList Rows() const {
        QStringList out;
        for (const auto& row : ds.ToPacket().rows)
            out << QStringLiteral("%1:%2").arg(row[0].toLongLong()).arg(row[1].toString());
        return out;
    }
    void Rename(qint64 id, const char* name) {
        ASSERT_TRUE(GoTo(ds, id));
        ds.Edit();
        ds.FieldByName("NOME")->SetAsString(name);
        ds.Post();
    }
    void Add(qint64 id, const char* name) { ds.AppendRecord({I(id), S(name)}); }
    void Remove(qint64 id) {
        ASSERT_TRUE(GoTo(ds, id));
        ds.Delete();
    }
    TEmClientDataSet ds;
};

TEST_F(ClientDataSetChangeLog, EveryPostAndDeleteIsOneEntryWithItsStatus) {
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(ds.UpdateStatus(), TEmUpdateStatus::Unmodified);
    Rename(1, "Alba");
    EXPECT_EQ(ds.UpdateStatus(), TEmUpdateStatus::Modified);
    Rename(1, "Alma");  // a second edit of the same row is a second entry
    Add(4, "Dario");
    EXPECT_EQ(ds.UpdateStatus(), TEmUpdateStatus::Inserted);
    Rename(4, "Dora");
    EXPECT_EQ(ds.UpdateStatus(), TEmUpdateStatus::Inserted);  // still a new row
    Remove(2);
    EXPECT_EQ(ds.ChangeCount(), 5);
    ds.Insert();
    EXPECT_EQ(ds.UpdateStatus(), TEmUpdateStatus::Inserted);
    ds.Cancel();  // cancelled edits leave no entry
    ds.Edit();
    ds.Cancel();
    EXPECT_EQ(ds.ChangeCount(), 5);

    // The original values are those of the last merge, whatever came in between.
    ASSERT_TRUE(GoTo(ds, 1));
    const TEmRecord* r = ds.Store()->PendingRecords().front();
    EXPECT_EQ(r->values[1].toString(), QStringLiteral("Alma"));
    EXPECT_EQ(r->original[1].toString(), QStringLiteral("Anna"));
    EXPECT_EQ(r->OldValues()[1].toString(), QStringLiteral("Anna"));
}

TEST_F(ClientDataSetChangeLog, SettingASavePointBackUndoesEveryLaterChange) {
    Rename(1, "Alba");
    const int savePoint = ds.SavePoint();
    const QStringList atSavePoint = Rows();
    Add(4, "Dario");
    Rename(2, "Bea");
    Remove(1);
    ASSERT_TRUE(GoTo(ds, 3));
    ds.Insert();
    ds.FieldByName("ID")->SetAsInteger(5);
    ds.Post();
    Rename(5, "Elio");
    EXPECT_EQ(Rows(), (QStringList{"2:Bea", "5:Elio", "3:Carla", "4:Dario"}));
    ds.SetSavePoint(savePoint);
    EXPECT_EQ(Rows(), atSavePoint);
    EXPECT_EQ(ds.ChangeCount(), savePoint);
    EXPECT_THROW(ds.SetSavePoint(savePoint + 1), EEmError);

    // Undo all the way back, one entry at a time.
    EXPECT_TRUE(ds.UndoLastChange());
    EXPECT_EQ(Rows(), (QStringList{"1:Anna", "2:Bruno", "3:Carla"}));
    EXPECT_FALSE(ds.UndoLastChange());
}

TEST_F(ClientDataSetChangeLog, UndoLastChangeFollowsTheRowWhenAsked) {
    Remove(2);  // cursor on 3
    ds.UndoLastChange(false);
    EXPECT_EQ(CurrentId(ds), 3);
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 3}));
    Remove(2);
    ds.UndoLastChange(true);
    EXPECT_EQ(CurrentId(ds), 2);
    Rename(1, "Alba");
    ds.Last();
    ds.UndoLastChange(true);
    EXPECT_EQ(CurrentId(ds), 1);
    EXPECT_EQ(ds.FieldByName("NOME")->AsString(), QStringLiteral("Anna"));
    // An undone insert: the cursor on it stands on the row that takes its place.
    ASSERT_TRUE(GoTo(ds, 2));
    ds.Insert();
    ds.FieldByName("ID")->SetAsInteger(9);
    ds.Post();
    ds.UndoLastChange();
    EXPECT_EQ(CurrentId(ds), 2);
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 3}));
}

TEST_F(ClientDataSetChangeLog, MergeAcceptsEverythingAndDeletedRowsAreGone) {
    Rename(1, "Alba");
    Remove(2);
    Add(4, "Dario");
    ds.MergeChangeLog();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_FALSE(ds.UndoLastChange());
    EXPECT_TRUE(ds.PendingRecords().empty());
    EXPECT_EQ(Rows(), (QStringList{"1:Alba", "3:Carla", "4:Dario"}));
    ds.CancelUpdates();
    EXPECT_EQ(Rows(), (QStringList{"1:Alba", "3:Carla", "4:Dario"}));
    for (TEmRecord* r : ds.Store()->LiveRecords()) {
        EXPECT_EQ(r->status, TEmUpdateStatus::Unmodified);
        EXPECT_TRUE(r->original.isEmpty());
    }
    // The next change keeps the merged values as its original.
    Rename(4, "Dora");
    EXPECT_EQ(ds.PendingRecords().front()->original[1].toString(), QStringLiteral("Dario"));
}

TEST_F(ClientDataSetChangeLog, CancelUpdatesRestoresTheRowsInTheirOrder) {
    ds.SetIndexFieldNames("NOME");
    // More changes than a few rows, so that the views are rebuilt once rather than patched.
    for (int id = 10; id < 40; ++id)
        Add(id, "Zeno");
    Rename(3, "Aldo");
    Remove(1);
    ASSERT_TRUE(GoTo(ds, 2));
    ds.CancelUpdates();
    EXPECT_EQ(Rows(), (QStringList{"1:Anna", "2:Bruno", "3:Carla"}));
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(CurrentId(ds), 2);  // the row it stood on survived
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 3}));
}

TEST_F(ClientDataSetChangeLog, RevertRecordUndoesOnlyTheCurrentRow) {
    Rename(1, "Alba");
    Rename(2, "Bea");
    Rename(1, "Alma");
    Add(4, "Dario");
    ASSERT_TRUE(GoTo(ds, 1));
    ds.RevertRecord();
    EXPECT_EQ(ds.UpdateStatus(), TEmUpdateStatus::Unmodified);
    EXPECT_EQ(Rows(), (QStringList{"1:Anna", "2:Bea", "3:Carla", "4:Dario"}));
    EXPECT_EQ(ds.ChangeCount(), 2);
    ASSERT_TRUE(GoTo(ds, 4));
    ds.RevertRecord();  // an inserted row disappears: the cursor goes to the new last row
    EXPECT_EQ(Rows(), (QStringList{"1:Anna", "2:Bea", "3:Carla"}));
    EXPECT_EQ(CurrentId(ds), 3);
    EXPECT_EQ(ds.ChangeCount(), 1);
}

TEST_F(ClientDataSetChangeLog, TheStoreServesTheSqlLayerRowByRow) {
    Rename(3, "Cloe");
    Add(4, "Dario");
    Remove(1);
    Add(5, "Elio");
    Remove(5);  // inserted and deleted again: nothing to write
    Rename(3, "Clara");
    TEmDataStore& store = *ds.Store();
    std::vector<TEmRecord*> pending = store.PendingRecords();
    ASSERT_EQ(pending.size(), 3u);  // in the order of the first change of each row
    EXPECT_EQ(pending[0]->values[0].toLongLong(), 3);
    EXPECT_EQ(pending[0]->status, TEmUpdateStatus::Modified);
    EXPECT_EQ(pending[0]->OldValues()[1].toString(), QStringLiteral("Carla"));
    EXPECT_EQ(pending[1]->status, TEmUpdateStatus::Inserted);
    EXPECT_EQ(pending[2]->status, TEmUpdateStatus::Deleted);
    EXPECT_EQ(pending[2]->OldValues()[1].toString(), QStringLiteral("Anna"));

    // A value set while applying is not a change: no entry, and undoing the row's logged changes
    // keeps it.
    TEmClientDataSet view;
    view.CloneCursor(ds);
    view.SetIndexFieldNames("ID");
    const int count = ds.ChangeCount();
    store.SetValueUnlogged(pending[1], 0, I(0));
    EXPECT_EQ(Ids(view).front(), 0);  // cursors follow the value
    store.SetValueUnlogged(pending[0], 2, S("Lecce"));
    EXPECT_EQ(ds.ChangeCount(), count);
    ds.UndoLastChange();  // Clara -> Cloe
    EXPECT_EQ(pending[0]->values[1].toString(), QStringLiteral("Cloe"));
    EXPECT_EQ(pending[0]->values[2].toString(), QStringLiteral("Lecce"));
    ASSERT_TRUE(GoTo(ds, 3));
    ds.RevertRecord();
    EXPECT_EQ(pending[0]->values[1].toString(), QStringLiteral("Carla"));
    EXPECT_EQ(pending[0]->values[2].toString(), QStringLiteral("Lecce"));
    EXPECT_EQ(pending[0]->status, TEmUpdateStatus::Unmodified);

    // A written row leaves the log without touching the others.
    Rename(3, "Cloe");
    pending = store.PendingRecords();  // now 4, 1, 3
    ASSERT_EQ(pending.size(), 3u);
    ASSERT_EQ(pending[2]->values[0].toLongLong(), 3);
    store.AcceptRecord(pending[2]);
    EXPECT_EQ(pending[2]->status, TEmUpdateStatus::Unmodified);
    EXPECT_TRUE(pending[2]->original.isEmpty());
    store.AcceptRecord(pending[1]);  // the deleted row is gone for good
    EXPECT_EQ(ds.PendingRecords().size(), 1u);  // the insert (the inserted-deleted row stays hidden)
    EXPECT_EQ(ds.ChangeCount(), 3);             // its entry and the inserted-deleted pair
    // Reverting a deleted row brings it back into the views.
    Remove(2);
    std::vector<TEmRecord*> now = store.PendingRecords();
    ASSERT_EQ(now.back()->status, TEmUpdateStatus::Deleted);
    store.RevertRecord(now.back());
    EXPECT_EQ(Ids(view), (QList<qint64>{0, 2, 3}));
    EXPECT_EQ(ds.PendingRecords().size(), 1u);
}

TEST_F(ClientDataSetChangeLog, WithoutLoggingChangesAreMergedAsMade) {
    ds.SetLogChanges(false);
    Rename(1, "Alba");
    Remove(2);
    Add(4, "Dario");
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_TRUE(ds.PendingRecords().empty());
    ds.CancelUpdates();
    EXPECT_EQ(Rows(), (QStringList{"1:Alba", "3:Carla", "4:Dario"}));
    ds.SetLogChanges(true);
    Remove(4);
    EXPECT_EQ(ds.ChangeCount(), 1);
}

TEST_F(ClientDataSetChangeLog, EmptyDataSetIsLoggedLikeDeletes) {
    TEmClientDataSet clone;
    clone.CloneCursor(ds);
    ds.SetFilter("ID = 1");
    ds.SetFiltered(true);
    ds.EmptyDataSet();  // every row, not just the filtered ones
    EXPECT_TRUE(clone.IsEmpty());
    EXPECT_EQ(ds.ChangeCount(), 3);
    ds.CancelUpdates();
    EXPECT_EQ(Ids(clone), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(Ids(ds), QList<qint64>{1});
}

// --- Packets ------------------------------------------------------------------------------------

class ClientDataSetPackets : public ClientDataSetChangeLog {
protected:
    QString File(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(ClientDataSetPackets, SaveAndLoadKeepRowsInPhysicalOrder) {
    ds.SetIndexFieldNames("NOME");
    ds.FieldByName("IMPORTO")->SetRequired(true);
    ASSERT_TRUE(GoTo(ds, 2));
    ds.Insert();
    ds.FieldByName("ID")->SetAsInteger(4);
    ds.FieldByName("NOME")->SetAsString("Zeno");
    ds.FieldByName("IMPORTO")->SetAsString("0,0001");
    ds.Post();
    for (TEmPacketFormat format : {TEmPacketFormat::Binary, TEmPacketFormat::Xml}) {
        SCOPED_TRACE(int(format));
        ds.SaveToFile(File("dati.pkt"), format);
        TEmClientDataSet loaded;
        loaded.LoadFromFile(File("dati.pkt"));
        EXPECT_EQ(PhysicalIds(loaded), (QList<qint64>{1, 4, 2, 3}));
        EXPECT_EQ(loaded.ChangeCount(), 0);  // a packet carries no change log
        EXPECT_TRUE(loaded.FieldByName("IMPORTO")->Required());
        ASSERT_TRUE(GoTo(loaded, 4));
        EXPECT_EQ(loaded.FieldByName("IMPORTO")->AsAmount(), Amount::FromRaw(1));
        EXPECT_TRUE(loaded.FieldByName("DATA")->IsNull());

        TEmClientDataSet fromBytes;
        fromBytes.SetDataPacket(ds.DataPacket(format));
        EXPECT_EQ(PhysicalIds(fromBytes), (QList<qint64>{1, 4, 2, 3}));
    }
}

TEST_F(ClientDataSetPackets, ABadFileLeavesTheDataSetAsItWas) {
    ds.SaveToFile(File("buono.pkt"));
    QFile good(File("buono.pkt"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    QFile bad(File("troncato.pkt"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(bytes.left(bytes.size() - 5));
    bad.close();

    Rename(2, "Bea");
    ds.SetFilter("CITTA = 'Roma' OR ID = 2");
    ds.SetFiltered(true);
    ds.SetIndexFieldNames("NOME");
    ASSERT_TRUE(GoTo(ds, 3));
    TEmField* nome = ds.FieldByName("NOME");
    for (const char* name : {"troncato.pkt", "manca.pkt"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(ds.LoadFromFile(File(name)), EEmError);
        EXPECT_TRUE(ds.Active());
        EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 3}));
        EXPECT_EQ(CurrentId(ds), 3);
        EXPECT_EQ(ds.ChangeCount(), 1);
        EXPECT_EQ(ds.FieldByName("NOME"), nome);
    }
    EXPECT_THROW(ds.SetDataPacket(QByteArray("non un pacchetto")), EEmError);
    EXPECT_EQ(ds.ChangeCount(), 1);

    // A good file replaces this cursor's rows only: a clone keeps the old ones.
    TEmClientDataSet clone;
    clone.CloneCursor(ds);
    ds.LoadFromFile(File("buono.pkt"));
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(Ids(ds), (QList<qint64>{1, 2, 3}));  // the filter and index stay
    EXPECT_EQ(ds.FieldByName("NOME"), nome);         // same structure, same field objects
    ASSERT_TRUE(GoTo(ds, 2));
    EXPECT_EQ(ds.FieldByName("NOME")->AsString(), QStringLiteral("Bruno"));
    ASSERT_TRUE(GoTo(clone, 2));
    EXPECT_EQ(clone.FieldByName("NOME")->AsString(), QStringLiteral("Bea"));
    EXPECT_EQ(clone.ChangeCount(), 1);
}

TEST_F(ClientDataSetPackets, OpenAfterCloseReopensTheRowsItWasLoadedWith) {
    QList<QString> events;
    ds.BeforeOpen = [&events](TEmClientDataSet&) { events << "BeforeOpen"; };
    ds.AfterOpen = [&events](TEmClientDataSet&) { events << "AfterOpen"; };
    ds.BeforeClose = [&events](TEmClientDataSet&) { events << "BeforeClose"; };
    ds.AfterClose = [&events](TEmClientDataSet&) { events << "AfterClose"; };
    ds.Close();
    EXPECT_EQ(ds.State(), TEmDataSetState::Inactive);
    ds.Open();  // created with CreateDataSet: empty again
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_EQ(events, (QList<QString>{"BeforeClose", "AfterClose", "BeforeOpen", "AfterOpen"}));

    TEmPacket p;
    p.fields = ds.FieldDefs();
    p.rows = {{I(7), S("Gino"), N, N, N, N}};
    ds.OpenOnPacket(p);
    Rename(7, "Gina");
    ds.Close();
    ds.Open();
    EXPECT_EQ(Ids(ds), QList<qint64>{7});
    EXPECT_EQ(ds.FieldByName("NOME")->AsString(), QStringLiteral("Gino"));

    // A packet row of the wrong length is refused before anything changes.
    p.rows = {{I(8)}};
    EXPECT_THROW(ds.OpenOnPacket(p), EEmError);
    EXPECT_EQ(Ids(ds), QList<qint64>{7});

    // A closed clone reopens on its source's rows while they exist.
    TEmClientDataSet clone;
    clone.CloneCursor(ds);
    clone.Close();
    clone.Open();
    EXPECT_EQ(Ids(clone), QList<qint64>{7});
}

}  // namespace
