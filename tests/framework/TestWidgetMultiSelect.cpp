// The multi-selection dialog: a selection of bookmarks that survives sorting, select all/none,
// incremental search on the sort column, the status panel and the refused empty selection.
#include "EmMultiSelect.h"
#include "EmScriptedUserPort.h"
#include "TestClientDataSetSupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace cdstest;

namespace {

// Each test gets five people and a dialog already attached to them, which can be driven without
// being shown.
class WidgetMultiSelect : public ::testing::Test {
protected:
    void SetUp() override {
        CreatePeople(ds, {{I(1), S("Rossi"), S("Roma")},
                          {I(2), S("bianchi"), S("Milano")},
                          {I(3), S("Verdi"), S("Roma")},
                          {I(4), S("Neri"), S("Torino")},
                          {I(5), S("Valli"), S("Roma")}});
        dlg.SetAutoDestroy(false);
        // The order of this list fixes the column numbers used by the tests: 0 for ID, 1 for NOME,
        // 2 for CITTA.
        dlg.SetDataSet(&ds, {{"ID", "Codice"}, {"NOME", "Nome"}, {"CITTA", "Città"}});
    }
    // Goes through the selection model instead of simulating the mouse. The Rows flag extends the
    // choice to the whole row, and a plain Select adds to what is already selected.
    void ClickRow(int row, QItemSelectionModel::SelectionFlags flags) {
        dlg.Grid()->selectionModel()->select(dlg.Model()->index(row, 0), flags | QItemSelectionModel::Rows);
    }
    // Turns the bookmarks into ids by looking up the present row of each one, so the result does
    // not depend on where sorting has put it. The ids come in the dialog's order, which the tests
    // compare exactly.
    QList<qint64> SelectedIds() {
        QList<qint64> out;
        const int id = ds.FieldIndex("ID");
        for (TEmBookmark bm : dlg.SelectedBookmarks())
            out << ds.ValueAt(ds.RowOfBookmark(bm), id).toLongLong();
        return out;
    }
    TEmClientDataSet ds;
    TEmScriptedUserPort port;
    TEmUserPortScope scope{port};
    // Declared last and so destroyed first, while the data set it points to still exists.
    TfmEmMultiSelect dlg;
};

TEST_F(WidgetMultiSelect, SelectionIsKeptAcrossSortingAndCounted) {
    EXPECT_EQ(dlg.StatusPanel()->text(), "Selezionati: 0 su 5");
    ClickRow(0, QItemSelectionModel::Select);
    ClickRow(2, QItemSelectionModel::Select);
    EXPECT_EQ(dlg.SelectedCount(), 2);
    EXPECT_EQ(SelectedIds(), (QList<qint64>{1, 3}));
    EXPECT_EQ(dlg.StatusPanel()->text(), "Selezionati: 2 su 5");

    // A click on the "Nome" title sorts (bianchi, Neri, Rossi, Valli, Verdi); again, descending.
    Q_EMIT dlg.Grid()->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(Ids(ds), (QList<qint64>{2, 4, 1, 5, 3}));
    EXPECT_EQ(SelectedIds(), (QList<qint64>{1, 3}));
    EXPECT_EQ(dlg.Grid()->selectionModel()->selectedRows().size(), 2);
    // Ids 1 and 3 were on rows 0 and 2 and are now on rows 2 and 4. A selection kept by row number
    // would have passed to other people.
    EXPECT_TRUE(dlg.Grid()->selectionModel()->isRowSelected(2, QModelIndex()));  // Rossi
    EXPECT_EQ(dlg.Grid()->horizontalHeader()->sortIndicatorSection(), 1);
    Q_EMIT dlg.Grid()->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(Ids(ds), (QList<qint64>{3, 5, 1, 4, 2}));
    EXPECT_EQ(dlg.Grid()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The ids follow the order of the view: descending, "Verdi" (3) comes before "Rossi" (1).
    EXPECT_EQ(SelectedIds(), (QList<qint64>{3, 1}));

    dlg.SelectAll();
    EXPECT_EQ(dlg.SelectedCount(), 5);
    // Row 0 is "Verdi" in descending order, so id 3 is the one that leaves.
    dlg.SetSelected(ds.BookmarkAt(0), false);
    EXPECT_EQ(SelectedIds(), (QList<qint64>{5, 1, 4, 2}));
    // Rows that leave the view leave the selection.
    ds.SetFilter("CITTA='Roma'");
    ds.SetFiltered(true);
    // The filter keeps 3, 5 and 1, but 3 was already deselected, so two of three remain selected.
    EXPECT_EQ(SelectedIds(), (QList<qint64>{5, 1}));
    EXPECT_EQ(dlg.StatusPanel()->text(), "Selezionati: 2 su 3");
    dlg.SelectNone();
    EXPECT_EQ(dlg.SelectedCount(), 0);
}

TEST_F(WidgetMultiSelect, IncrementalSearchFollowsTheSortColumnWithoutSelecting) {
    ClickRow(0, QItemSelectionModel::Select);
    dlg.SortOnColumn(1);
    // Typed in capitals, yet it finds "Valli": the search ignores case, like the sort.
    QTest::keyClicks(dlg.SearchEdit(), "VA");
    EXPECT_EQ(CurrentId(ds), 5);
    EXPECT_EQ(dlg.Grid()->currentIndex().row(), ds.RecNo() - 1);
    // The search moves the cursor to id 5 and leaves the selection alone, so a search cannot
    // change what OK returns.
    EXPECT_EQ(SelectedIds(), (QList<qint64>{1}));
    EXPECT_FALSE(dlg.IncrementalSearch("Zorro"));
    // A failed search keeps the cursor on the last match.
    EXPECT_EQ(CurrentId(ds), 5);

    dlg.SortOnColumn(0);  // a number column: the typed value itself
    EXPECT_TRUE(dlg.IncrementalSearch("4"));
    EXPECT_EQ(CurrentId(ds), 4);
    // "4x" is not a number, so it finds nothing instead of stopping at the 4.
    EXPECT_FALSE(dlg.IncrementalSearch("4x"));
}

TEST_F(WidgetMultiSelect, OkNeedsASelectionWhenRequired) {
    dlg.SetRequireSelection(true);
    port.AcceptDialog("TfmEmMultiSelect", {}, 1);
    // OK is refused with nothing selected, and Execute ends with 0 as if cancelled.
    EXPECT_EQ(dlg.Execute(), 0);
    EXPECT_EQ(port.Texts(), QStringList{"Selezionare almeno un elemento"});
    // The handler runs while the dialog is open, so the selection is there when OK checks it. Row
    // 3 is "Neri", id 4, as no sort is active.
    port.AcceptDialog("TfmEmMultiSelect", [this](QDialog&) {
        ClickRow(3, QItemSelectionModel::Select);
        return 1;
    });
    EXPECT_EQ(dlg.Execute(), 1);
    EXPECT_EQ(SelectedIds(), (QList<qint64>{4}));
}

}  // namespace
