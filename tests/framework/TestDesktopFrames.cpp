// Frames: the grid frames over a data set (rows shown without copies, the standard actions enabled
// by the data set's state, insert, delete with its question, refresh of a query collection), the
// read-only grid, and the caption and information panels.
#include "EmFrames.h"
#include "EmQueryCollection.h"
#include "EmScriptedUserPort.h"
#include "TestSupport.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Reads through the view's model with the default display role, so it returns the formatted text a
// user would see and not the stored value. Row and column count from 0.
QString Cell(const TfrEmDBRWGrid& frame, int row, int column) {
    const QAbstractItemModel* model = frame.grFrame()->model();
    return model->data(model->index(row, column)).toString();
}

// Clicks a column title as the operator does (press and release on the header).
void ClickTitle(QTableView& grid, int section) {
    QHeaderView* header = grid.horizontalHeader();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Names the actions a user can reach: an action that is enabled but hidden does not count. The
// result follows the order of the list below, whatever the order on the tool bar.
QStringList EnabledActions(const TfrEmDBRW& frame) {
    QStringList names;
    for (QAction* a : {frame.acFirst, frame.acPrior, frame.acNext, frame.acLast, frame.acInsert, frame.acDelete,
                       frame.acEdit, frame.acPost, frame.acCancel, frame.acRefresh})
        if (a->isEnabled() && a->isVisible())
            names << a->objectName();
    return names;
}

// Rows of the test table TPROVA (ID, SNOME).
void InsertNames(VelmoraTest::TestDatabase& db, std::initializer_list<std::pair<int, const char*>> rows) {
    for (const auto& [id, name] : rows)
        db.Insert("TPROVA", {{"ID", id}, {"SNOME", QString::fromLatin1(name)}});
}

class DesktopFrames : public ::testing::Test {
protected:
    // Two rows for every test: "Rossi" with 1234,5 and "Bianchi" with 10, the comma being the
    // decimal sign. Their order is not alphabetical, so sorting by name visibly swaps them.
    void SetUp() override {
        cds.AddFieldDef(QStringLiteral("SNOME"), TEmFieldType::String, 30);
        cds.AddFieldDef(QStringLiteral("FIMPORTO"), TEmFieldType::Amount);
        cds.CreateDataSet();
        cds.AppendRecord({QStringLiteral("Rossi"), QStringLiteral("1234,5")});
        cds.AppendRecord({QStringLiteral("Bianchi"), QStringLiteral("10")});
        // The tests expect to start on the first row; the sets of enabled actions depend on it.
        cds.First();
    }
    TEmScriptedUserPort port;
    TEmUserPortScope scope{port};
    TEmClientDataSet cds;
};

TEST_F(DesktopFrames, GridShowsTheRowsAndFollowsAnInsert) {
    TfrEmDBRWGrid frame;
    frame.SetDataSet(&cds);
    ASSERT_EQ(frame.grFrame()->model()->rowCount(), 2);
    EXPECT_EQ(Cell(frame, 0, 0), QStringLiteral("Rossi"));
    // The amount was entered as "1234,5"; the grid adds the thousands point and fills up to two
    // decimals.
    EXPECT_EQ(Cell(frame, 0, 1), QStringLiteral("1.234,50"));
    // On the first of two rows there is nothing before, so acFirst and acPrior are off; acPost and
    // acCancel are off because no edit is open.
    EXPECT_EQ(EnabledActions(frame), (QStringList{"acNext", "acLast", "acInsert", "acDelete", "acEdit", "acRefresh"}));

    frame.acInsert->trigger();
    EXPECT_EQ(cds.State(), TEmDataSetState::Insert);
    EXPECT_EQ(frame.grFrame()->model()->rowCount(), 3);  // the row being inserted is shown
    // During an insert, post and cancel replace insert, delete, edit and refresh, while all four
    // moves are available.
    EXPECT_EQ(EnabledActions(frame), (QStringList{"acFirst", "acPrior", "acNext", "acLast", "acPost", "acCancel"}));
    frame.acInsert->trigger();  // disabled while inserting: nothing happens
    EXPECT_EQ(frame.grFrame()->model()->rowCount(), 3);

    // Written through the data set and not through a cell editor; the frame's own post action then
    // completes the row.
    cds.FieldByName(QStringLiteral("SNOME"))->SetAsString(QStringLiteral("Verdi"));
    frame.acPost->trigger();
    EXPECT_EQ(cds.State(), TEmDataSetState::Browse);
    ASSERT_EQ(cds.RecordCount(), 3);
    QStringList names;
    for (int row = 0; row < 3; ++row)
        names << Cell(frame, row, 0);
    EXPECT_EQ(names, (QStringList{"Verdi", "Rossi", "Bianchi"}));  // inserted before the current row
    EXPECT_EQ(frame.grFrame()->currentIndex().row(), 0);

    // A refused post is one message, and the row stays in insert state.
    frame.acInsert->trigger();
    // Set after the insert has begun, so it affects just the post below. It stays in place
    // afterwards, but cancelling does not post and so does not meet it.
    cds.BeforePost = [](TEmClientDataSet&) { throw EEmError(QStringLiteral("Nome obbligatorio")); };
    frame.acPost->trigger();
    EXPECT_EQ(port.Texts(), QStringList{"Nome obbligatorio"});
    EXPECT_EQ(cds.State(), TEmDataSetState::Insert);
    frame.acCancel->trigger();
    // The grid showed four rows during the second insert; cancelling takes the unposted one away
    // and leaves the three posted.
    EXPECT_EQ(frame.grFrame()->model()->rowCount(), 3);
}

TEST_F(DesktopFrames, ClickingAColumnTitleSortsAndClickingAgainReverses) {
    cds.AppendRecord({QStringLiteral("Verdi"), QStringLiteral("5")});
    ASSERT_TRUE(cds.Locate(QStringLiteral("SNOME"), QStringLiteral("Rossi")));
    TfrEmDBROGrid frame;
    frame.SetDataSet(&cds);
    frame.resize(500, 300);
    frame.show();
    QHeaderView* header = frame.grFrame()->horizontalHeader();
    const auto names = [&] {
        QStringList list;
        for (int row = 0; row < frame.grFrame()->model()->rowCount(); ++row)
            list << Cell(frame, row, 0);
        return list;
    };
    const auto current = [&] { return Cell(frame, frame.grFrame()->currentIndex().row(), 0); };

    // A real click: the header flips its own arrow before it reports the click.
    ClickTitle(*frame.grFrame(), 0);
    EXPECT_EQ(names(), (QStringList{"Bianchi", "Rossi", "Verdi"}));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("SNOME"))->AsString(), QStringLiteral("Rossi"));
    EXPECT_EQ(current(), QStringLiteral("Rossi"));
    ClickTitle(*frame.grFrame(), 0);
    EXPECT_EQ(names(), (QStringList{"Verdi", "Rossi", "Bianchi"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickTitle(*frame.grFrame(), 1);  // amounts by value, not by text
    EXPECT_EQ(names(), (QStringList{"Verdi", "Bianchi", "Rossi"}));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(current(), QStringLiteral("Rossi"));
    EXPECT_EQ(cds.RecordCount(), 3);

    // An offered order: the title sorts by the fields given, both ways; the others by their own.
    frame.SetTitleSortOrder(1, QStringLiteral("SNOME"));
    ClickTitle(*frame.grFrame(), 0);
    ClickTitle(*frame.grFrame(), 1);
    EXPECT_EQ(names(), (QStringList{"Bianchi", "Rossi", "Verdi"}));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    ClickTitle(*frame.grFrame(), 1);
    EXPECT_EQ(names(), (QStringList{"Verdi", "Rossi", "Bianchi"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(cds.Indexes().size(), 1) << "old sort indexes are dropped";

    // Without sorting on titles a click leaves rows and arrow alone.
    frame.SetSortOnTitles(false);
    ClickTitle(*frame.grFrame(), 0);
    EXPECT_EQ(names(), (QStringList{"Verdi", "Rossi", "Bianchi"}));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_TRUE(port.Messages().isEmpty()) << port.Texts().join(u'\n').toStdString();
}

TEST_F(DesktopFrames, DeleteAsksWithNoAsDefault) {
    TfrEmDBRWGrid frame;
    frame.SetDataSet(&cds);
    // The answer must be queued before the trigger, because the question is asked while the action
    // runs.
    port.QueueAnswer(mrNo);
    frame.acDelete->trigger();
    EXPECT_EQ(cds.RecordCount(), 2);
    ASSERT_EQ(port.Messages().size(), 1);
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("Eliminare l'elemento selezionato?"));
    EXPECT_EQ(port.LastMessage().defaultButton, mbNo);

    port.QueueAnswer(mrYes);
    // The cursor is still on the first row after the refusal, so "Rossi" is deleted and "Bianchi"
    // moves up to row 0.
    frame.acDelete->trigger();
    ASSERT_EQ(frame.grFrame()->model()->rowCount(), 1);
    EXPECT_EQ(Cell(frame, 0, 0), QStringLiteral("Bianchi"));
}

TEST_F(DesktopFrames, ReadOnlyGridOffersOnlyNavigation) {
    TfrEmDBROGrid frame;
    frame.SetDataSet(&cds);
    EXPECT_EQ(EnabledActions(frame), (QStringList{"acNext", "acLast", "acRefresh"}));
    EXPECT_FALSE(frame.acNext->icon().isNull());
    EXPECT_FALSE(frame.grFrame()->model()->flags(frame.grFrame()->model()->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_EQ(frame.grFrame()->editTriggers(), QAbstractItemView::NoEditTriggers);
    frame.acLast->trigger();
    // RecNo counts from 1 while grid rows count from 0: record 2 is row 1.
    EXPECT_EQ(cds.RecNo(), 2);
    EXPECT_EQ(frame.grFrame()->currentIndex().row(), 1);
    EXPECT_EQ(EnabledActions(frame), (QStringList{"acFirst", "acPrior", "acRefresh"}));
}

TEST(DesktopFramesSql, RefreshReadsTheQueryCollectionAgain) {
    VelmoraTest::TestDatabase db;
    db.Exec(QStringLiteral("CREATE TABLE TPROVA (ID INTEGER NOT NULL PRIMARY KEY, SNOME VARCHAR(30))"));
    InsertNames(db, {{1, "Rossi"}, {2, "Bianchi"}});
    TEmQueryCollection xqc(&db.Connection());
    xqc.SetCommandText(QStringLiteral("SELECT ID, SNOME FROM TPROVA ORDER BY ID"));
    TfrEmDBRWGrid frame;
    frame.SetDataSet(&xqc);
    EXPECT_EQ(EnabledActions(frame), QStringList{"acRefresh"});  // closed: only refresh opens it
    frame.acRefresh->trigger();
    ASSERT_TRUE(xqc.Active());
    xqc.Last();

    InsertNames(db, {{3, "Verdi"}});
    frame.acRefresh->trigger();
    ASSERT_EQ(frame.grFrame()->model()->rowCount(), 3);
    EXPECT_EQ(Cell(frame, 2, 1), QStringLiteral("Verdi"));
    EXPECT_EQ(xqc.RecNo(), 2);  // the position is kept
}

TEST(DesktopFramesSql, AutoApplyWritesEachChangeAndUndoesARefusedOne) {
    VelmoraTest::TestDatabase db;
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    db.Exec(QStringLiteral("CREATE TABLE TPROVA (ID INTEGER NOT NULL PRIMARY KEY, SNOME VARCHAR(30))"));
    InsertNames(db, {{1, "Rossi"}, {2, "Bianchi"}});
    db.Exec(QStringLiteral("CREATE TRIGGER TPROVA_BD BEFORE DELETE ON TPROVA WHEN OLD.ID = 1 "
                           "BEGIN SELECT RAISE(ABORT, 'riga usata altrove'); END"));
    TEmQueryCollection xqc(&db.Connection());
    xqc.SetCommandText(QStringLiteral("SELECT ID, SNOME FROM TPROVA ORDER BY ID"));
    xqc.SetAutoBuild(true);
    xqc.Open();
    TfrEmDBRWGrid frame;
    frame.SetAutoApply(true);
    frame.SetDataSet(&xqc);

    frame.acLast->trigger();
    frame.acEdit->trigger();
    xqc.FieldByName(QStringLiteral("SNOME"))->SetAsString(QStringLiteral("Verdi"));
    frame.acPost->trigger();
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT SNOME FROM TPROVA WHERE ID = 2")).toString(), QStringLiteral("Verdi"));
    EXPECT_EQ(xqc.ChangeCount(), 0);

    port.AddRule(QStringLiteral("Eliminare"), mrYes);
    frame.acFirst->trigger();
    frame.acDelete->trigger();
    EXPECT_EQ(xqc.RecordCount(), 2);  // refused: the row is back
    EXPECT_EQ(xqc.ChangeCount(), 0);
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM TPROVA")).toInt(), 2);
    ASSERT_FALSE(port.Messages().isEmpty());
    EXPECT_TRUE(port.LastMessage().text.contains(QStringLiteral("riga usata altrove"))) << port.LastMessage().text.toStdString();
    EXPECT_EQ(port.LastMessage().flags, mbIconError);

    frame.acLast->trigger();
    frame.acDelete->trigger();
    EXPECT_EQ(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM TPROVA")).toInt(), 1);
    EXPECT_EQ(frame.grFrame()->model()->rowCount(), 1);
}

TEST(DesktopFramesPanels, CaptionAndInfoPanelHideWhenEmpty) {
    TfrEmVuoto frame;
    // isHidden() reports the label's own state. The frame is not shown here, so isVisible() would
    // be false in any case and prove nothing.
    EXPECT_TRUE(frame.CaptionLabel()->isHidden());
    frame.SetFrameCaption(QStringLiteral("Tipologie assenze"));
    EXPECT_FALSE(frame.CaptionLabel()->isHidden());
    EXPECT_EQ(frame.CaptionLabel()->text(), QStringLiteral("Tipologie assenze"));
    frame.SetInfoPanelCaption(QStringLiteral("3 elementi"));
    EXPECT_FALSE(frame.InfoPanel()->isHidden());
    frame.SetInfoPanelCaption(QString());
    EXPECT_TRUE(frame.InfoPanel()->isHidden());

    QAction* a = frame.AddAction(QStringLiteral("acUno"), QStringLiteral("Uno"));
    frame.AddSeparator();
    QAction* b = frame.AddAction(QStringLiteral("acDue"), QStringLiteral("Due"));
    // Takes the action off the bar but not out of the frame's own list. RefreshActionListList
    // fills the bar from that list: first action, separator, second action, which makes three.
    // Merely appending the missing action would leave it last.
    frame.xoaCustom()->removeAction(a);
    frame.RefreshActionListList();
    EXPECT_EQ(frame.xoaCustom()->actions().size(), 3);
    EXPECT_EQ(frame.xoaCustom()->actions().first(), a);
    EXPECT_EQ(frame.xoaCustom()->actions().last(), b);
    EXPECT_EQ(frame.FindAction(QStringLiteral("acDue")), b);
}

}  // namespace
