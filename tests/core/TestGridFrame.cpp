// The editable grid frame on a real database from the real schema, offscreen with the scripted user
// port: write-on-post, refused rows as one message that keeps the operator on the row, the delete
// question, duplication, keys for inserted rows and reopening by key.
#include "CoreFixture.h"
#include "DazRDBES.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmScriptedUserPort.h"

#include <QAction>
#include <QTableView>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// The lower bound leaves out any types with smaller keys, and the ordering gives the sequence 20,
// 21, 22 that the tests of acNext and acLast rely on. ITATFID must stay the first column, because
// SetUpdateFlags treats the first field as the row's key.
const QString kSelect = QStringLiteral(
    "SELECT ITATFID, STATFCOD, STATFDESC FROM TTATF_TIPIASSENZA WHERE ITATFID >= 20 ORDER BY ITATFID");

}  // namespace

// Absence types 20 "A1", 21 "B2", 22 "C3"; 21 is referenced by a tag. Keys of new rows come from
// the TYGEN counter of the table (at 100).
class GridFrame : public SchemaTest {
protected:
    // Builds the rows, then the port, then the frame and its dataset. Each test starts with the
    // dataset open in browse state and nothing pending.
    void SetUp() override {
        SchemaTest::SetUp();
        // A skip in the base SetUp returns from that function only, so without this check the
        // inserts below would still run for an engine that was skipped.
        if (IsSkipped())
            return;
        Db().Insert("TTATF_TIPIASSENZA", {{"ITATFID", 20}, {"STATFCOD", QStringLiteral("A1")},
                                          {"STATFDESC", QStringLiteral("Uno")}});
        Db().Insert("TTATF_TIPIASSENZA", {{"ITATFID", 21}, {"STATFCOD", QStringLiteral("B2")},
                                          {"STATFDESC", QStringLiteral("Due")}});
        Db().Insert("TTATF_TIPIASSENZA", {{"ITATFID", 22}, {"STATFCOD", QStringLiteral("C3")},
                                          {"STATFDESC", QStringLiteral("Tre")}});
        // This reference to row 21 is what makes the database refuse its deletion in the delete
        // test.
        Db().Insert("TTAG_TAGASSENZE", {{"ITAGID", 1}, {"STAGCOD", QStringLiteral("MAL")}, {"ITATFID", 21}});
        // With the counter at 100 the first key handed out is 101, the number the insert test
        // expects.
        Db().Insert("TYGEN", {{"SYGENTABELLA", QStringLiteral("TTATF_TIPIASSENZA")}, {"IYGENVALORE", 100}});
        Db().Connection().SetKeyGenerator([](const QString& table) { return TDazUtil::NextId(table); });

        // The scope is opened before the frame exists and closed after it is gone, so messages
        // raised at any moment of the frame's life reach the scripted port.
        m_scope = std::make_unique<TEmUserPortScope>(m_port);
        m_frame = std::make_unique<TfrDazDBRWGridES>();
        TEmQueryCollection& ds = *m_frame->xqcMain();
        ds.SetCommandText(kSelect);
        // Runs just before a row is written. AssignNewId gets the kind of update and supplies the
        // key of an inserted row; returning Default lets the normal write go on. The lambda uses
        // m_frame, so the frame must be alive whenever the dataset writes.
        ds.BeforeUpdateRecord = [this](TEmUpdateKind kind, TEmUpdateRow& row) {
            m_frame->AssignNewId(kind, row);
            return TEmUpdateRecordAction::Default;
        };
        ds.Open();
        // Comes after Open because it works on the dataset's fields. The first field, ITATFID,
        // identifies the row in the WHERE clause, and the others are just updated.
        TfrDazDBES::SetUpdateFlags(ds, pfInUpdate);
        // Hiding the key also keeps it out of duplication, which copies visible fields.
        ds.FieldByName(QStringLiteral("ITATFID"))->SetVisible(false);
    }
    // Reverse order of SetUp: the frame goes before the port scope and the database it uses. After
    // a skipped SetUp both pointers are still null and the resets do nothing.
    void TearDown() override {
        m_frame.reset();
        m_scope.reset();
        SchemaTest::TearDown();
    }

    TEmQueryCollection& Ds() { return *m_frame->xqcMain(); }
    // Reads the database directly, past the dataset, so a test can tell a written value from one
    // that is merely shown. The column name is spliced into the text because a column cannot be
    // bound as a parameter. A missing row gives an empty string.
    QString Stored(int id, const QString& column) {
        return Db().Scalar(QStringLiteral("SELECT %1 FROM TTATF_TIPIASSENZA WHERE ITATFID = :ITATFID").arg(column),
                           {{"ITATFID", id}})
            .toString();
    }
    // The ASSERT leaves this helper but not the calling test; the test goes on with the cursor
    // wherever it was, marked as failed.
    void Go(int id) { ASSERT_TRUE(Ds().Locate(QStringLiteral("ITATFID"), id)); }
    // Changes the field in the dataset's current row. The tests call it with the row in edit or
    // insert, and nothing reaches the database before acPost.
    void Set(const QString& field, const QVariant& value) { Ds().FieldByName(field)->SetValue(value); }

    // Members are destroyed in reverse order, so the port must stay declared before the scope that
    // refers to it.
    TEmScriptedUserPort m_port;
    std::unique_ptr<TEmUserPortScope> m_scope;
    std::unique_ptr<TfrDazDBRWGridES> m_frame;
};

TEST_P(GridFrame, PostedEditAndInsertAreWrittenAtOnceAndTheNewRowGetsTheTablesKey) {
    Go(20);
    m_frame->acEdit->trigger();
    Set(QStringLiteral("STATFDESC"), QStringLiteral("Uno corretto"));
    m_frame->acPost->trigger();
    // Read without any separate apply step: acPost alone has to bring the change to the database.
    EXPECT_EQ(Stored(20, QStringLiteral("STATFDESC")), QStringLiteral("Uno corretto"));

    m_frame->acInsert->trigger();
    Set(QStringLiteral("STATFCOD"), QStringLiteral("D4"));
    Set(QStringLiteral("STATFDESC"), QStringLiteral("Quattro"));
    m_frame->acPost->trigger();

    EXPECT_TRUE(m_port.Messages().isEmpty()) << m_port.Texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(Stored(101, QStringLiteral("STATFCOD")), QStringLiteral("D4"));
    // Zero pending changes shows that the written rows were also accepted in the dataset;
    // otherwise a later write would send them again.
    EXPECT_EQ(Ds().ChangeCount(), 0);
    EXPECT_EQ(Ds().FieldByName(QStringLiteral("ITATFID"))->AsInteger(), 101);  // the key is shown
    // The stored counter stands at exactly 101, so the insert consumed one number, from 100 to
    // 101, and the row did not draw a second key.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT IYGENVALORE FROM TYGEN WHERE SYGENTABELLA = 'TTATF_TIPIASSENZA'"))
                  .toLongLong(),
              101);
}

TEST_P(GridFrame, RefusedModificationIsOneMessageAndKeepsTheOperatorOnTheRowUntilCancelled) {
    Go(21);
    m_frame->acEdit->trigger();
    Set(QStringLiteral("STATFCOD"), QStringLiteral("A1"));  // the code of row 20: unique index
    Set(QStringLiteral("STATFDESC"), QStringLiteral("Nuova"));
    m_frame->acPost->trigger();

    // The count is asserted before LastMessage is read, since with no message there would be
    // nothing to inspect.
    ASSERT_EQ(m_port.Messages().size(), 1);
    const TEmUserMessage first = m_port.LastMessage();
    EXPECT_EQ(first.kind, TEmUserMessage::Box);
    EXPECT_EQ(first.flags, int(mbIconError));
    EXPECT_TRUE(first.text.startsWith(QStringLiteral("Errore del database"))) << first.text.toStdString();
    // The frame keeps the error text as long as the row is refused; this remembered text is what
    // is shown again when the operator tries to leave.
    EXPECT_EQ(m_frame->PendingErrorText(), first.text);
    EXPECT_EQ(Ds().State(), TEmDataSetState::Edit);
    // After the refusal the two sides differ on purpose: the dataset holds the typed A1 and
    // "Nuova" so that they can be corrected, while the database still has B2.
    EXPECT_EQ(Ds().FieldByName(QStringLiteral("STATFCOD"))->AsString(), QStringLiteral("A1"));
    EXPECT_EQ(Ds().FieldByName(QStringLiteral("STATFDESC"))->AsString(), QStringLiteral("Nuova"));
    EXPECT_EQ(Stored(21, QStringLiteral("STATFCOD")), QStringLiteral("B2"));

    // Leaving the row repeats the message and the cursor stays.
    m_frame->acNext->trigger();
    ASSERT_EQ(m_port.Messages().size(), 2);
    EXPECT_EQ(m_port.LastMessage().text, first.text);
    EXPECT_EQ(Ds().FieldByName(QStringLiteral("ITATFID"))->AsInteger(), 21);
    EXPECT_EQ(Ds().FieldByName(QStringLiteral("STATFCOD"))->AsString(), QStringLiteral("A1"));

    // Cancelling clears the message and the change.
    m_frame->acCancel->trigger();
    // Still two messages: cancelling must not ask or complain. It drops the pending error together
    // with the edit, which is what frees the cursor for acNext below.
    EXPECT_EQ(m_port.Messages().size(), 2);
    EXPECT_TRUE(m_frame->PendingErrorText().isEmpty());
    EXPECT_EQ(Ds().State(), TEmDataSetState::Browse);
    EXPECT_EQ(Ds().FieldByName(QStringLiteral("STATFCOD"))->AsString(), QStringLiteral("B2"));
    EXPECT_EQ(Ds().ChangeCount(), 0);
    m_frame->acNext->trigger();
    EXPECT_EQ(Ds().FieldByName(QStringLiteral("ITATFID"))->AsInteger(), 22);
    EXPECT_EQ(m_port.Messages().size(), 2);
}

TEST_P(GridFrame, RefusedInsertKeepsTheNewRowInEditAndCorrectingItWritesIt) {
    m_frame->acInsert->trigger();
    Set(QStringLiteral("STATFCOD"), QStringLiteral("C3"));  // taken
    m_frame->acPost->trigger();
    ASSERT_EQ(m_port.Messages().size(), 1);
    // The test accepts any state other than Browse; what matters is that the new row is still open
    // for correction.
    EXPECT_NE(Ds().State(), TEmDataSetState::Browse);
    // The single C3 is that of row 22, so the refused insert left nothing behind.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTATF_TIPIASSENZA WHERE STATFCOD = 'C3'")).toInt(), 1);

    // Corrects the same row without a new acInsert, so posting again must write the insert that
    // was refused before.
    Set(QStringLiteral("STATFCOD"), QStringLiteral("E5"));
    m_frame->acPost->trigger();
    EXPECT_EQ(m_port.Messages().size(), 1);
    EXPECT_TRUE(m_frame->PendingErrorText().isEmpty());
    EXPECT_EQ(Ds().State(), TEmDataSetState::Browse);
    // Exactly one E5 row: the refused attempt and the successful one must not both end up in the
    // table.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTATF_TIPIASSENZA WHERE STATFCOD = 'E5'")).toInt(), 1);
    EXPECT_EQ(Ds().ChangeCount(), 0);
}

TEST_P(GridFrame, DeleteAsksWithNoAsDefaultAndOnlyYesDeletes) {
    Go(22);
    m_frame->acDelete->trigger();  // unanswered: the default button
    ASSERT_EQ(m_port.Messages().size(), 1);
    // Copied before the second question is asked, and checked for its kind, its buttons and its
    // default, because an operator who just presses Enter must not delete anything.
    const TEmUserMessage question = m_port.LastMessage();
    EXPECT_EQ(question.kind, TEmUserMessage::Dialog);
    EXPECT_EQ(question.buttons, TEmMsgDlgButtons(mbYes | mbNo));
    EXPECT_EQ(question.defaultButton, mbNo);
    EXPECT_EQ(Ds().RecordCount(), 3);
    EXPECT_EQ(Ds().FieldByName(QStringLiteral("ITATFID"))->AsInteger(), 22);
    EXPECT_EQ(Ds().ChangeCount(), 0);

    // Queued before the trigger because the question is answered while the action is still
    // running. An answer queued afterwards would come too late and the default No would apply.
    m_port.QueueAnswer(mrYes);
    m_frame->acDelete->trigger();
    EXPECT_EQ(m_port.Messages().size(), 2);  // the question only
    EXPECT_EQ(Ds().RecordCount(), 2);
    // A null scalar means the row is gone from the database as well, not just from the grid.
    EXPECT_TRUE(Db().Scalar(QStringLiteral("SELECT STATFCOD FROM TTATF_TIPIASSENZA WHERE ITATFID = 22")).isNull());
}

TEST_P(GridFrame, RefusedDeleteRestoresTheRowAndNamesTheRelatedData) {
    Go(21);
    m_port.QueueAnswer(mrYes);
    m_frame->acDelete->trigger();
    // Two messages: the question, answered yes, and then the refusal.
    ASSERT_EQ(m_port.Messages().size(), 2);
    const QString text = m_port.LastMessage().text;
    // Compares the beginning only, since the rest of the text comes from the database and differs
    // between engines.
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("Impossibile eseguire la cancellazione in quanto esistono dati correlati:\r\n\r\nErrore del database")))
        << text.toStdString();
    EXPECT_EQ(m_port.LastMessage().flags, int(mbIconError));
    EXPECT_EQ(Ds().RecordCount(), 3);
    EXPECT_EQ(Ds().ChangeCount(), 0);
    // Unlike a refused post, a refused delete leaves no pending error: the row is restored as it
    // was, so the operator has nothing to correct and may move on.
    EXPECT_TRUE(m_frame->PendingErrorText().isEmpty());
    EXPECT_TRUE(Ds().Locate(QStringLiteral("ITATFID"), 21));
    EXPECT_EQ(Stored(21, QStringLiteral("STATFCOD")), QStringLiteral("B2"));
    m_frame->acLast->trigger();  // nothing holds the cursor any more
    EXPECT_EQ(Ds().FieldByName(QStringLiteral("ITATFID"))->AsInteger(), 22);
}

TEST_P(GridFrame, DuplicateCopiesVisibleUpdatableFieldsOntoTheNextRowAndNothingOnTheLast) {
    // Copying the code would also put A1 on row 21 while row 20 has it, and the unique index would
    // refuse the post below.
    Ds().FieldByName(QStringLiteral("STATFCOD"))->SetProviderFlags(pfNone);  // not written: not copied
    m_frame->acDuplica->setVisible(true);  // shown by the frames that offer it
    Go(20);
    // Copies from the current row 20 onto the following row 21 and leaves that one in edit.
    // STATFDESC becomes "Uno", while the code stays B2 and the hidden key stays 21.
    m_frame->acDuplica->trigger();
    EXPECT_EQ(Ds().State(), TEmDataSetState::Edit);
    EXPECT_EQ(Ds().FieldByName(QStringLiteral("ITATFID"))->AsInteger(), 21);  // hidden key: kept
    EXPECT_EQ(Ds().FieldByName(QStringLiteral("STATFCOD"))->AsString(), QStringLiteral("B2"));
    EXPECT_EQ(Ds().FieldByName(QStringLiteral("STATFDESC"))->AsString(), QStringLiteral("Uno"));
    m_frame->acPost->trigger();
    EXPECT_EQ(Stored(21, QStringLiteral("STATFDESC")), QStringLiteral("Uno"));

    // Row 22 has no successor. The method is called directly, so the check does not depend on
    // whether the action is enabled there; it must neither open an edit nor add a row.
    Go(22);
    m_frame->DuplicateRow();
    EXPECT_EQ(Ds().State(), TEmDataSetState::Browse);
    EXPECT_EQ(Ds().FieldByName(QStringLiteral("ITATFID"))->AsInteger(), 22);
    EXPECT_EQ(Ds().ChangeCount(), 0);
    EXPECT_TRUE(m_port.Messages().isEmpty());
}

TEST_P(GridFrame, OpenForKeyRequeriesOnlyForAnotherKeyOrWhenForced) {
    TEmQueryCollection& ds = Ds();
    // Closed first, so that OpenForKey is what opens the new statement and fills its :ITATFID
    // parameter.
    ds.Close();
    ds.SetCommandText(QStringLiteral(
        "SELECT ITATFID, STATFCOD, STATFDESC FROM TTATF_TIPIASSENZA WHERE ITATFID = :ITATFID"));
    m_frame->OpenForKey(QStringLiteral("ITATFID"), 20, false);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("STATFDESC"))->AsString(), QStringLiteral("Uno"));
    // Changes the row behind the dataset's back. From here on, "Uno" means the loaded rows were
    // kept and "Cambiata" means the query ran again.
    Db().Exec(QStringLiteral("UPDATE TTATF_TIPIASSENZA SET STATFDESC = 'Cambiata' WHERE ITATFID = 20"));

    // Same key and not forced: the rows already loaded stay, stale value included.
    m_frame->OpenForKey(QStringLiteral("ITATFID"), 20, false);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("STATFDESC"))->AsString(), QStringLiteral("Uno"));
    m_frame->OpenForKey(QStringLiteral("ITATFID"), 20, true);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("STATFDESC"))->AsString(), QStringLiteral("Cambiata"));
    // A different key is enough to run the query again without forcing it.
    m_frame->OpenForKey(QStringLiteral("ITATFID"), 22, false);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("STATFCOD"))->AsString(), QStringLiteral("C3"));
}

INSTANTIATE_TEST_SUITE_P(Engines, GridFrame, VELMORA_BACKENDS);

// The toolbar and the flags, without a database.
TEST(GridFrameToolbar, ActionsCarryTheirCaptionsShortcutsAndOrderWithDuplicaHidden) {
    TfrDazDBRWGridES frame;
    struct Row {
        QAction* action;
        const char* caption;
        QKeySequence key;
    };
    // The table's order is the expected order of the toolbar, so moving an action in the frame
    // means moving its row here.
    const Row rows[] = {
        {frame.acFirst, "&Primo", QKeySequence(Qt::CTRL | Qt::Key_Home)},
        {frame.acPrior, "Pre&cedente", QKeySequence(Qt::CTRL | Qt::Key_Up)},
        {frame.acNext, "&Successivo", QKeySequence(Qt::CTRL | Qt::Key_Down)},
        {frame.acLast, "&Ultimo", QKeySequence(Qt::CTRL | Qt::Key_End)},
        {frame.acInsert, "&Inserisci", QKeySequence(Qt::CTRL | Qt::Key_Insert)},
        {frame.acDelete, "C&ancella", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
        {frame.acEdit, "&Modifica", QKeySequence(Qt::Key_F2)},
        {frame.acPost, "C&onferma", QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {frame.acCancel, "A&nnulla", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {frame.acRefresh, "Aggi&orna", QKeySequence(Qt::Key_F5)},
        {frame.acDuplica, "&Duplica", QKeySequence(Qt::Key_F3)},
    };
    // Separators are left out so that positions can be compared with the table; their places are
    // checked further down.
    QList<QAction*> buttons;
    for (QAction* a : frame.alFrame())
        if (!a->isSeparator())
            buttons << a;
    // An ASSERT because the loop uses the same index for both lists, and a longer action list
    // would read past the end of rows.
    ASSERT_EQ(buttons.size(), int(std::size(rows)));
    for (int i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i], rows[i].action) << i;
        // The ampersand is part of the compared text, so a changed mnemonic fails as well as a
        // changed word.
        EXPECT_EQ(rows[i].action->text(), QString::fromUtf8(rows[i].caption));
        EXPECT_EQ(rows[i].action->shortcut(), rows[i].key) << rows[i].caption;
        EXPECT_FALSE(rows[i].action->icon().isNull()) << rows[i].caption;
    }
    // Visibility is a property of the action itself, so it can be checked although the frame is
    // never shown.
    EXPECT_FALSE(frame.acDuplica->isVisible());
    EXPECT_FALSE(frame.DuplicaSeparator()->isVisible());
    // Separators after Ultimo, Modifica and Aggiorna.
    const QList<QAction*>& all = frame.alFrame();
    EXPECT_TRUE(all.at(all.indexOf(frame.acLast) + 1)->isSeparator());
    EXPECT_TRUE(all.at(all.indexOf(frame.acEdit) + 1)->isSeparator());
    EXPECT_TRUE(all.at(all.indexOf(frame.acRefresh) + 1)->isSeparator());
    EXPECT_EQ(frame.grDati()->objectName(), QStringLiteral("grDati"));
    // Closed: nothing to do, and a disabled action triggered through its shortcut stays silent.
    EXPECT_FALSE(frame.acDuplica->isEnabled());
    EXPECT_FALSE(frame.acInsert->isEnabled());
    // The port is put in place just for this trigger and records any message that inserting into a
    // closed dataset might raise.
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    frame.acInsert->trigger();
    EXPECT_TRUE(port.Messages().isEmpty());
}

TEST(GridFrameToolbar, SetUpdateFlagsLeavesOnlyTheFirstFieldIdentifyingARow) {
    TEmClientDataSet ds;
    // ID and A are defined with the last argument true; all three fields must end up not required,
    // so that a missing value does not stop a row before it reaches the database.
    ds.AddFieldDef(QStringLiteral("ID"), TEmFieldType::Integer, 0, true);
    ds.AddFieldDef(QStringLiteral("A"), TEmFieldType::String, 10, true);
    ds.AddFieldDef(QStringLiteral("B"), TEmFieldType::Integer);
    ds.CreateDataSet();
    // Run with two flag values to show that the first field gets pfInUpdate and pfInWhere whatever
    // the caller passes, while the others take exactly the passed value, even pfNone.
    for (int flags : {int(pfNone), int(pfInUpdate)}) {
        TfrDazDBES::SetUpdateFlags(ds, flags);
        EXPECT_EQ(ds.Field(0)->ProviderFlags(), pfInUpdate | pfInWhere);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(ds.Field(i)->Required());
        EXPECT_EQ(ds.Field(1)->ProviderFlags(), flags);
        EXPECT_EQ(ds.Field(2)->ProviderFlags(), flags);
    }
}
