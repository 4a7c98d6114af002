// The table model over a data set: incremental signals checked by QAbstractItemModelTester, the row
// being inserted, writing through the data set, sorting, and the view/cursor link.
#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "EmScriptedUserPort.h"
#include "TestClientDataSetSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace cdstest;

namespace {

// Collects the model tester's complaints (it reports through the "qt.modeltest" category).
class ModelTesterLog {
public:
    // The list is static and would keep the entries of an earlier log, so it is emptied before the
    // handler is installed.
    ModelTesterLog() {
        s_failures.clear();
        m_previous = qInstallMessageHandler(&ModelTesterLog::Handler);
    }
    // The Qt message handler is one for the whole process; the previous one must come back, or
    // later tests would keep writing here.
    ~ModelTesterLog() { qInstallMessageHandler(m_previous); }
    static QStringList Failures() { return s_failures; }

private:
    // Qt takes a plain function pointer without a user argument, so the handler is static and can
    // reach only static data. It does not pass messages on to the previous handler.
    static void Handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
        if (ctx.category && QByteArray(ctx.category).startsWith("qt.modeltest"))
            s_failures << msg;
        else if (type >= QtCriticalMsg)
            s_failures << msg;
    }
    static inline QStringList s_failures;
    QtMessageHandler m_previous = nullptr;
};

class WidgetModel : public ::testing::Test {
protected:
    // The values cover the display cases: a lower-case name for the case-insensitive sort, a
    // negative amount, a NULL date beside a zero date, and a NULL next to true and false in
    // ATTIVO.
    void SetUp() override {
        CreatePeople(ds, {{I(1), S("Rossi"), S("Roma"), A("1234.5"), D(2024, 3, 15), true},
                          {I(2), S("bianchi"), S("Milano"), A("-0.5"), N, false},
                          {I(3), S("Verdi"), S("Roma"), N, QDate(1899, 12, 30), N}});
    }
    // Returns the text the grid would show, since data is asked for its default display role.
    QString Cell(const TEmDataSetModel& m, int row, const char* field) {
        return m.data(m.index(row, m.ColumnOfField(QString::fromLatin1(field)))).toString();
    }
    // Reads the ids as the model orders them, through the raw field value and not the display
    // text. Column 0 must be ID. Compared with Ids(ds), it shows whether model and data set agree
    // on the order.
    QList<qint64> ModelIds(const TEmDataSetModel& m) {
        QList<qint64> out;
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.data(m.index(r, 0), TEmDataSetModel::FieldValueRole).toLongLong();
        return out;
    }
    TEmClientDataSet ds;
    TEmScriptedUserPort port;
    TEmUserPortScope scope{port};
};

TEST_F(WidgetModel, FollowsEveryKindOfChangeConsistently) {
    // Must exist before the tester, which would otherwise report its first findings to another
    // handler.
    ModelTesterLog log;
    TEmDataSetModel model(&ds);
    // In Warning mode a broken rule is logged instead of ending the program, so the findings can
    // be checked together at the end.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(4);
    ds.FieldByName("NOME")->SetAsString("Neri");
    ds.Post();
    EXPECT_EQ(ModelIds(model), (QList<qint64>{1, 2, 3, 4}));

    // First and Next put the cursor on the second row, so the insert opens at model row 1.
    ds.First();
    ds.Next();
    ds.Insert();  // before the second row
    EXPECT_EQ(model.InsertRow(), 1);
    // The row being inserted counts although it is not posted: four records and one more.
    EXPECT_EQ(model.rowCount(), 5);
    ds.FieldByName("ID")->SetAsInteger(5);
    EXPECT_EQ(model.data(model.index(1, 0), TEmDataSetModel::FieldValueRole).toLongLong(), 5);
    ds.Post();
    EXPECT_EQ(ModelIds(model), (QList<qint64>{1, 5, 2, 3, 4}));

    ds.Insert();
    ds.Cancel();
    EXPECT_EQ(model.rowCount(), 5);
    // Minus one means that no row is being inserted; Cancel must remove the extra row and this
    // mark together.
    EXPECT_EQ(model.InsertRow(), -1);

    GoTo(ds, 3);
    ds.Edit();
    ds.FieldByName("NOME")->SetAsString("Gialli");
    EXPECT_EQ(Cell(model, 3, "NOME"), "Gialli");  // the edit buffer shows before Post
    ds.Post();
    ds.Delete();
    EXPECT_EQ(ModelIds(model), (QList<qint64>{1, 5, 2, 4}));
    EXPECT_EQ(resets.count(), 0) << "single-row changes must not reset the model";

    // An index makes posted rows move; another cursor's changes reach this model too.
    ds.SetIndexFieldNames("NOME");
    TEmClientDataSet clone;
    clone.CloneCursor(ds);
    // Changing the index may reset the model, so the count restarts here and covers just the row
    // moves that follow.
    resets.clear();
    // "Rossi" becomes "Zeta" and moves to the end of the name order. The change is made by the
    // clone, so the model has to learn of it without any call on ds.
    GoTo(clone, 1);
    clone.Edit();
    clone.FieldByName("NOME")->SetAsString("Zeta");
    clone.Post();
    EXPECT_EQ(ModelIds(model), Ids(ds));
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(6);
    ds.FieldByName("NOME")->SetAsString("Aldo");
    ds.Post();
    EXPECT_EQ(ModelIds(model), Ids(ds));
    // The row inserted earlier as id 5 has no name and sorts first, so "Aldo" lands on row 1.
    EXPECT_EQ(model.CurrentRow(), 1);  // NULL name first, then "Aldo"
    EXPECT_EQ(resets.count(), 0);

    // While this cursor inserts, another one removes and adds rows around the row being inserted.
    ds.SetIndexFieldNames("");
    ds.Last();
    ds.Insert();
    const int insertAt = model.InsertRow();
    // At least one row must stand above the insert position, or the clone would have nothing to
    // remove there.
    ASSERT_GE(insertAt, 1);
    clone.First();
    clone.Delete();
    // A row removed above moves the pending row up by one; a stored position left unchanged would
    // point to the wrong row.
    EXPECT_EQ(model.InsertRow(), insertAt - 1);
    clone.Append();
    clone.FieldByName("ID")->SetAsInteger(7);
    clone.Post();
    // The data set does not count the pending row among its records, the model does.
    EXPECT_EQ(model.rowCount(), ds.RecordCount() + 1);
    ds.FieldByName("ID")->SetAsInteger(8);
    ds.Post();
    EXPECT_EQ(ModelIds(model), Ids(ds));
    EXPECT_EQ(model.InsertRow(), -1);

    ds.SetFilter("CITTA='Roma'");
    ds.SetFiltered(true);
    EXPECT_EQ(ModelIds(model), Ids(ds));
    ds.SetFiltered(false);
    // With controls disabled the model hears nothing of the emptying as it happens, so it has to
    // catch up when they are enabled again.
    ds.DisableControls();
    ds.EmptyDataSet();
    ds.EnableControls();
    EXPECT_EQ(model.rowCount(), 0);
    ds.Close();
    // A closed data set has no fields to show; reopening must bring all six columns back.
    EXPECT_EQ(model.columnCount(), 0);
    ds.Open();
    EXPECT_EQ(model.columnCount(), 6);
    // Comes last so that it covers the signals of all the changes above, including those whose
    // resulting order was right.
    EXPECT_TRUE(log.Failures().isEmpty()) << log.Failures().join('\n').toStdString();
}

TEST_F(WidgetModel, DisplaysItalianTextsAndAlignsNumbers) {
    TEmDataSetModel model(&ds);
    struct Case {
        int row;
        const char* field;
        const char* text;
    };
    // NULL and the zero date both show as empty text, while a false flag shows "No", so an unknown
    // value is not taken for a negative one.
    for (const Case& c : {Case{0, "IMPORTO", "1.234,50"}, Case{1, "IMPORTO", "-0,50"}, Case{2, "IMPORTO", ""},
                          Case{0, "DATA", "15/03/2024"}, Case{1, "DATA", ""}, Case{2, "DATA", ""},
                          Case{0, "ATTIVO", "Sì"}, Case{1, "ATTIVO", "No"}, Case{2, "ATTIVO", ""},
                          Case{0, "ID", "1"}})
        EXPECT_EQ(Cell(model, c.row, c.field), QString::fromUtf8(c.text)) << c.field << " row " << c.row;
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Nome");
    // Only the horizontal flag is tested, as the role may also carry a vertical alignment.
    EXPECT_TRUE(model.data(model.index(0, model.ColumnOfField("IMPORTO")), Qt::TextAlignmentRole)
                    .value<Qt::Alignment>()
                    .testFlag(Qt::AlignRight));
    // Editors get the amount without grouping or padding, 1234,5, where the display shows
    // 1.234,50.
    EXPECT_EQ(model.data(model.index(0, model.ColumnOfField("IMPORTO")), Qt::EditRole).toString(), "1234,5");
    // The zero date reaches an editor as an invalid QDate and not as 30/12/1899.
    EXPECT_EQ(model.data(model.index(2, model.ColumnOfField("DATA")), Qt::EditRole).toDate(), QDate());

    ds.FieldByName("CITTA")->SetVisible(false);
    // Built after the field was hidden, so its columns leave CITTA out: five of six, and a lookup
    // of the hidden field gives -1.
    TEmDataSetModel visibleOnly(&ds);
    EXPECT_EQ(visibleOnly.ColumnOfField("CITTA"), -1);
    EXPECT_EQ(visibleOnly.columnCount(), 5);
}

TEST_F(WidgetModel, ColumnListSetsCaptionsAndRefusesUnknownFields) {
    TEmDataSetModel model(&ds);
    TEmGridColumn code{"ID", "Codice", 6};
    TEmGridColumn mark{"ATTIVO", "Attivo"};
    // Gets the field value, which the isValid check guards, so the NULL of row 2 gives "0" like a
    // false one.
    mark.displayText = [](const QVariant& v) { return v.isValid() && v.toBool() ? QString("X") : QString("0"); };
    // NOME is given without a caption and falls back to "Nome", the one it has without a column
    // list.
    model.SetColumns({code, {"NOME"}, mark});
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.Column(0).caption, "Codice");
    EXPECT_EQ(model.Column(0).width, 6);
    EXPECT_EQ(model.Column(1).caption, "Nome");
    EXPECT_EQ(Cell(model, 0, "ATTIVO"), "X");
    EXPECT_EQ(Cell(model, 2, "ATTIVO"), "0");
    // The refusal must come before the old columns are dropped: the three set above are still
    // there afterwards.
    EXPECT_THROW(model.SetColumns({{"NONESISTE"}}), EEmAssertion);
    EXPECT_EQ(model.columnCount(), 3);
}

TEST_F(WidgetModel, EditingWritesThroughTheDataSet) {
    TEmDataSetModel model(&ds);
    const int nome = model.ColumnOfField("NOME"), importo = model.ColumnOfField("IMPORTO");

    // An unchanged value committed by an editor leaves the data set browsing.
    EXPECT_TRUE(model.setData(model.index(0, nome), QString("Rossi")));
    EXPECT_EQ(ds.State(), TEmDataSetState::Browse);

    // Another row: the cursor moves there, the row enters Edit and stays unposted.
    ASSERT_TRUE(model.setData(model.index(1, importo), QString("1.234,56")));
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(ds.State(), TEmDataSetState::Edit);
    EXPECT_EQ(ds.FieldByName("IMPORTO")->AsAmount(), Amount::Parse(u"1234.56"));
    // Entering Edit does not count as a change; the row is counted once it is posted.
    EXPECT_EQ(ds.ChangeCount(), 0);
    // Editing a third row posts the second first, as leaving a row does.
    ASSERT_TRUE(model.setData(model.index(2, nome), QString("Verdini")));
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(ds.RecNo(), 3);
    ds.Post();

    // A value that does not fit: one message, false, nothing written.
    EXPECT_FALSE(model.setData(model.index(0, importo), QString("12x")));
    EXPECT_EQ(port.LastMessage().text, "Valore non valido per il campo 'IMPORTO': '12x'");
    EXPECT_EQ(port.LastMessage().flags, mbIconError);
    // The failed write may have left the row in Edit, so the state is cleared before the old
    // amount is checked.
    ds.Cancel();
    EXPECT_EQ(Cell(model, 0, "IMPORTO"), "1.234,50");

    // Emptying a date or an amount sets NULL; AutoPost posts at once.
    model.SetAutoPost(true);
    ASSERT_TRUE(model.setData(model.index(0, model.ColumnOfField("DATA")), QDate()));
    // Back to Browse means the value was posted within setData itself.
    EXPECT_EQ(ds.State(), TEmDataSetState::Browse);
    EXPECT_TRUE(ds.FieldByName("DATA")->IsNull());

    // The row being inserted is edited in its buffer; read-only fields and models refuse.
    model.SetAutoPost(false);
    ds.Append();
    // Three records occupy rows 0 to 2, so the appended one is row 3.
    ASSERT_EQ(model.InsertRow(), 3);
    // The text "9" is converted for the integer field and stays in the buffer, so the state
    // remains Insert until Post.
    ASSERT_TRUE(model.setData(model.index(3, 0), QString("9")));
    EXPECT_EQ(ds.State(), TEmDataSetState::Insert);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 9);
    ds.Post();
    EXPECT_EQ(ModelIds(model), (QList<qint64>{1, 2, 3, 9}));
    ds.FieldByName("NOME")->SetReadOnly(true);
    EXPECT_FALSE(model.flags(model.index(0, nome)).testFlag(Qt::ItemIsEditable));
    model.SetReadOnly(true);
    // IMPORTO itself is writable, so this refusal comes from the model's own flag.
    EXPECT_FALSE(model.setData(model.index(0, importo), QString("1")));
}

TEST_F(WidgetModel, HeaderSortTogglesTheIndexDirection) {
    TEmDataSetModel model(&ds);
    QSignalSpy sorts(&model, &TEmDataSetModel::sortChanged);
    const int nome = model.ColumnOfField("NOME");
    // Minus one stands for no sort, the state before the first toggle.
    EXPECT_EQ(model.SortColumn(), -1);
    EXPECT_EQ(model.ToggleSort(nome), Qt::AscendingOrder);
    EXPECT_EQ(Ids(ds), (QList<qint64>{2, 1, 3}));  // case-insensitive: bianchi, Rossi, Verdi
    EXPECT_EQ(model.ToggleSort(nome), Qt::DescendingOrder);
    EXPECT_EQ(Ids(ds), (QList<qint64>{3, 1, 2}));
    // The sort column and direction must agree with the index after a reversal too, since a header
    // indicator is drawn from them.
    EXPECT_EQ(model.SortColumn(), nome);
    EXPECT_EQ(model.SortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(ModelIds(model), Ids(ds));
    EXPECT_EQ(ds.Indexes().size(), 1) << "old sort indexes are dropped";
    // Another column starts ascending and does not inherit the descending order of the name.
    EXPECT_EQ(model.ToggleSort(0), Qt::AscendingOrder);
    // One signal for each of the three toggles.
    EXPECT_EQ(sorts.count(), 3);
    // An index set elsewhere shows as the sort column.
    ds.SetIndexFieldNames("IMPORTO");
    EXPECT_EQ(model.SortColumn(), model.ColumnOfField("IMPORTO"));
    // Column 99 does not exist, and asking for it is a programming error and not a request to
    // remove the sort.
    EXPECT_THROW(model.SortByColumn(99, Qt::AscendingOrder), EEmAssertion);
}

TEST_F(WidgetModel, CursorLinkKeepsViewAndDataSetTogether) {
    TEmDataSetModel model(&ds);
    QTableView view;
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    // The link aligns the view as soon as it is made, before any cursor move.
    new TEmGridCursorLink(&view, &model);
    EXPECT_EQ(view.currentIndex().row(), 0);

    // The view counts rows from 0 and RecNo from 1, so row 2 is record 3.
    view.setCurrentIndex(model.index(2, 1));
    EXPECT_EQ(ds.RecNo(), 3);
    ds.First();
    EXPECT_EQ(view.currentIndex().row(), 0);
    ds.Append();
    // The row being inserted becomes current in the view although it has no record yet; Cancel
    // returns to the row left before Append.
    EXPECT_EQ(view.currentIndex().row(), 3);
    ds.Cancel();
    EXPECT_EQ(view.currentIndex().row(), 0);

    // A refused move is reported and the view goes back to the cursor's row.
    ds.BeforeScroll = [](TEmClientDataSet&) { throw EEmError("Correggere la riga"); };
    view.setCurrentIndex(model.index(1, 1));
    // Gives a queued return of the view the chance to run before its current row is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(port.LastMessage().text, "Correggere la riga");
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(view.currentIndex().row(), 0);
}

}  // namespace
