// The row display dialogs offscreen with the scripted user port: the columns of each dialog, the
// caption with the employee, OK and Annulla, and in the periods dialog the weekly hours edited in
// the Ore column only, which become the minutes of the row.
#include "EmDataSetModel.h"
#include "EmScriptedUserPort.h"
#include "PesFMostra.h"
#include "PesMEstraiPeriodi.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// Takes day, month, year, while QDate wants year, month, day, so the literals below read in the
// order the dialogs show: D(1, 9, 2024) is displayed as 01/09/2024.
QDate D(int day, int month, int year) {
    return QDate(year, month, day);
}

QStringList Headers(const TfmPesMostra& dialog) {
    QStringList headers;
    const TEmDataSetModel& model = *dialog.dsMostra();
    for (int c = 0; c < model.columnCount(); ++c)
        headers << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return headers;
}

// The column is looked up by field name, so a check on a value doesn't depend on where the dialog
// places that column.
QString Cell(const TfmPesMostra& dialog, int row, const QString& field) {
    const TEmDataSetModel& model = *dialog.dsMostra();
    return model.data(model.index(row, model.ColumnOfField(field)), Qt::DisplayRole).toString();
}

// Services as the services query delivers them, with or without the legal position.
void MakeServices(TEmClientDataSet& rows, bool legalPosition) {
    rows.AddFieldDef(QStringLiteral("FINERETR"), TEmFieldType::Date);
    rows.AddFieldDef(QStringLiteral("INIZIORETR"), TEmFieldType::Date);
    rows.AddFieldDef(QStringLiteral("SQARLDESC"), TEmFieldType::String, 50);
    rows.AddFieldDef(QStringLiteral("ORE"), TEmFieldType::Float);
    rows.AddFieldDef(QStringLiteral("ORECATTEDRA"), TEmFieldType::Float);
    if (legalPosition)
        rows.AddFieldDef(QStringLiteral("STNOLDESC"), TEmFieldType::String, 100);
    // The optional STNOLDESC definition has to come before this call, so that the field is part of
    // the data set it creates.
    rows.CreateDataSet();
    // The values are positional and must follow the order of the field definitions: the end date
    // FINERETR comes before the start date INIZIORETR, and the legal position goes last.
    QVariantList values{D(30, 6, 2025), D(1, 9, 2024), QStringLiteral("Docente scuola primaria"), 18.0, 24.0};
    if (legalPosition)
        values << QStringLiteral("Supplenza annuale");
    rows.AppendRecord(values);
}

// A period table with the extraction's fields: two rows of March 2025, 12 of 24 hours.
void MakePeriods(TEmClientDataSet& rows) {
    rows.FieldDefs() = TdmPesEstraiPeriodi::PeriodFields();
    rows.CreateDataSet();
    for (const auto& [from, to] : {std::pair{D(1, 3, 2025), D(9, 3, 2025)}, std::pair{D(10, 3, 2025), D(31, 3, 2025)}}) {
        rows.Append();
        rows.FieldByName(QStringLiteral("ANNO"))->SetAsInteger(2025);
        rows.FieldByName(QStringLiteral("IMESID"))->SetAsInteger(3);
        rows.FieldByName(QStringLiteral("DAL"))->SetAsDate(from);
        rows.FieldByName(QStringLiteral("AL"))->SetAsDate(to);
        rows.FieldByName(QStringLiteral("IQARID"))->SetAsInteger(1);
        rows.FieldByName(QStringLiteral("IQARZERANCODE"))->SetAsInteger(21);
        // 720 minutes are the 12 hours of Ore times 60, so each row starts out consistent. ORE_CIA
        // and ORE_RPD hold other values, which makes an unwanted change to them visible.
        rows.FieldByName(QStringLiteral("IVAPEORESERVIZIO"))->SetAsInteger(720);
        rows.FieldByName(QStringLiteral("IVAPEOREPREVISTE"))->SetAsInteger(24);
        rows.FieldByName(QStringLiteral("Ore"))->SetAsInteger(12);
        rows.FieldByName(QStringLiteral("ORE_CIA"))->SetAsInteger(600);
        rows.FieldByName(QStringLiteral("ORE_RPD"))->SetAsInteger(500);
        rows.Post();
    }
    rows.MergeChangeLog();
    // Appending leaves the cursor on the last row; the tests expect to start from the first, and
    // one of them edits the current row without moving.
    rows.First();
}

// Gives one group per row, as Ore/IVAPEORESERVIZIO/ORE_CIA/ORE_RPD, for example 12/720/600/500. It
// walks the data set itself, so the cursor ends up past the last row and any check on the current
// row or the state has to come earlier.
QString Minutes(TEmClientDataSet& rows) {
    QStringList out;
    for (rows.First(); !rows.Eof(); rows.Next())
        out << QStringLiteral("%1/%2/%3/%4")
                   .arg(rows.FieldByName(QStringLiteral("Ore"))->AsInteger())
                   .arg(rows.FieldByName(QStringLiteral("IVAPEORESERVIZIO"))->AsInteger())
                   .arg(rows.FieldByName(QStringLiteral("ORE_CIA"))->AsInteger())
                   .arg(rows.FieldByName(QStringLiteral("ORE_RPD"))->AsInteger());
    return out.join(u' ');
}

class Mostra : public ::testing::Test {
protected:
    // Must stay declared before m_scope, which is built on a reference to it: members are
    // constructed in this order and destroyed in reverse, so the port outlives the scope.
    TEmScriptedUserPort m_port;
    TEmUserPortScope m_scope{m_port};
};

}  // namespace

TEST_F(Mostra, TheServicesDialogShowsTheLegalPositionOnlyWhenTheRowsHaveIt) {
    for (const bool legalPosition : {true, false}) {
        SCOPED_TRACE(legalPosition);
        TEmClientDataSet rows;
        MakeServices(rows, legalPosition);
        QStringList headers;
        QString caption;
        QString from;
        // The port is shared by both passes of the loop, so each one starts from an empty script.
        m_port.ClearScript();
        m_port.AcceptDialog(QStringLiteral("TfmPesMostraSer"), [&](QDialog& dialog) {
            // The cast is unchecked and relies on the class name given to AcceptDialog matching
            // the template argument of ShowRows. What the dialog shows is copied into locals here
            // and compared after ShowRows returns.
            auto& shown = static_cast<TfmPesMostraSer&>(dialog);
            headers = Headers(shown);
            caption = shown.windowTitle();
            from = Cell(shown, 0, QStringLiteral("INIZIORETR"));
            EXPECT_FALSE(shown.dsMostra()->flags(shown.dsMostra()->index(0, 0)) & Qt::ItemIsEditable);
            return 1;
        });
        EXPECT_TRUE(ShowRows<TfmPesMostraSer>(rows, 0, QStringLiteral("Rossi Anna")));
        // Dal comes before Al although the data set defines the end date first: the dialog sets
        // the column order, not the rows.
        QStringList expected{"Dal", "Al", "Qualifica", "Ore", "su Ore"};
        if (legalPosition)
            expected << "Posizione giuridica";
        EXPECT_EQ(headers, expected);
        EXPECT_EQ(caption, "Servizi di Rossi Anna");
        EXPECT_EQ(from, "01/09/2024");
    }
}

TEST_F(Mostra, ShowRowsKeepsTheValueAndTellsOkFromCancel) {
    TEmClientDataSet rows;
    MakePeriods(rows);
    // Starts at -1 so that finding 7 later proves both that the callback ran and that ShowRows
    // handed its second argument to the dialog.
    int value = -1;
    QString caption;
    QStringList headers;
    m_port.AcceptDialog(QStringLiteral("TfmPesMostra"), [&](QDialog& dialog) {
        auto& shown = static_cast<TfmPesMostra&>(dialog);
        value = shown.Value();
        caption = shown.windowTitle();
        headers = Headers(shown);
        return 1;
    }, 1);
    // Both answers are scripted for the same dialog name: the first ShowRows gets the acceptance
    // and returns true, the second gets the cancellation and returns false.
    m_port.CancelDialog(QStringLiteral("TfmPesMostra"));
    EXPECT_TRUE(ShowRows<TfmPesMostra>(rows, 7));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(caption, "");  // no employee, nothing appended
    EXPECT_EQ(headers, (QStringList{"Dal", "Al", "Giorni", "Ore", "su Ore"}));
    EXPECT_FALSE(ShowRows<TfmPesMostra>(rows, 0, QStringLiteral("Rossi Anna")));
}

TEST_F(Mostra, ThePeriodsDialogEditsOnlyTheOreColumn) {
    TEmClientDataSet rows;
    MakePeriods(rows);
    // Built directly and never executed, so no scripted answer is needed; SetRows alone connects
    // it to the data.
    TfmPesMostraPer dialog;
    dialog.SetRows(rows);
    EXPECT_EQ(Headers(dialog), (QStringList{"Dal", "Al", "Qual.", "Ore", "su Ore", "Assenza", "Perc."}));
    EXPECT_EQ(dialog.windowTitle(), "Periodi");

    TEmDataSetModel& model = *dialog.dsMostra();
    const int ore = model.ColumnOfField(QStringLiteral("Ore"));
    const int qual = model.ColumnOfField(QStringLiteral("IQARZERANCODE"));
    // Both helpers work on the second row. What is editable depends on the grid's current column
    // as well as on the column asked about, so the test moves first and then queries.
    auto enter = [&](int column) { dialog.grMostra()->setCurrentIndex(model.index(1, column)); };
    auto editable = [&](int column) { return bool(model.flags(model.index(1, column)) & Qt::ItemIsEditable); };

    enter(qual);
    EXPECT_FALSE(dialog.EditingOn());
    // Even Ore is refused while the current cell is in another column.
    EXPECT_FALSE(editable(ore));
    EXPECT_EQ(dialog.grMostra()->editTriggers(), QAbstractItemView::NoEditTriggers);
    enter(ore);
    EXPECT_TRUE(dialog.EditingOn());
    EXPECT_TRUE(editable(ore));
    EXPECT_FALSE(editable(qual));
    enter(0);
    EXPECT_FALSE(dialog.EditingOn());
    // The model itself rejects the write once the current cell has left Ore, so the rule doesn't
    // rest on the grid's edit triggers alone.
    EXPECT_FALSE(model.setData(model.index(1, ore), 18));
}

TEST_F(Mostra, HoursTypedInThePeriodsDialogBecomeTheMinutesOfTheRow) {
    struct Case {
        const char* name;
        bool openEditor;  // typed into the cell editor still open when OK is pressed
        int result;
        bool shown;
        QString minutes;
    } cases[] = {
        {"typed and left", false, 1, true, "12/720/600/500 18/1080/600/500"},
        {"editor still open", true, 1, true, "12/720/600/500 18/1080/600/500"},
        {"cancelled", true, 0, false, "12/720/600/500 12/720/600/500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEmClientDataSet rows;
        MakePeriods(rows);
        m_port.ClearScript();
        m_port.AcceptDialog(QStringLiteral("TfmPesMostraPer"), [&](QDialog& dialog) {
            auto& shown = static_cast<TfmPesMostraPer&>(dialog);
            TEmDataSetModel& model = *shown.dsMostra();
            const QModelIndex cell = model.index(1, model.ColumnOfField(QStringLiteral("Ore")));
            // Ore has to be the current column before either path below, because editing is off
            // elsewhere.
            shown.grMostra()->setCurrentIndex(cell);
            if (c.openEditor) {
                shown.grMostra()->edit(cell);
                QWidget* editor = shown.grMostra()->indexWidget(cell);
                // Editors opened by an item view are children of its viewport, so the search there
                // serves as a fallback.
                if (!editor)
                    editor = shown.grMostra()->viewport()->findChild<QWidget*>();
                // The widget type depends on the delegate, so both kinds are handled. The value is
                // only placed in the editor, not committed: storing it is left to the closing of
                // the dialog.
                if (auto* spin = qobject_cast<QSpinBox*>(editor))
                    spin->setValue(18);
                else if (auto* line = qobject_cast<QLineEdit*>(editor))
                    line->setText(QStringLiteral("18"));
                else
                    ADD_FAILURE() << "no cell editor";
            } else {
                EXPECT_TRUE(model.setData(cell, 18));
                shown.grMostra()->setCurrentIndex(model.index(0, 0));  // leaving the row posts it
            }
            return c.result;
        });
        EXPECT_EQ(ShowRows<TfmPesMostraPer>(rows, 0, QStringLiteral("Rossi Anna")), c.shown);
        // Checked before Minutes moves the cursor: after OK and after Annulla alike, no edit may
        // be left pending on the rows.
        EXPECT_EQ(rows.State(), TEmDataSetState::Browse);
        EXPECT_EQ(Minutes(rows), c.minutes);
    }
}

TEST_F(Mostra, TheKeyboardEditsTheHoursOfThePeriods) {
    TEmClientDataSet rows;
    MakePeriods(rows);
    TfmPesMostraPer dialog;
    dialog.SetRows(rows);
    dialog.show();
    QTableView* grid = dialog.grMostra();
    TEmDataSetModel& model = *dialog.dsMostra();
    grid->setFocus();
    grid->setCurrentIndex(model.index(0, 0));
    // Sends press and release straight to the target widget, synchronously, so the outcome doesn't
    // depend on which window the platform has made active.
    auto press = [](QWidget* target, int key, const QString& text = {}) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &up);
    };
    for (int i = 0; i < 3; ++i)
        press(grid, Qt::Key_Right);  // Dal -> Al -> Qual. -> Ore
    ASSERT_EQ(grid->currentIndex().column(), model.ColumnOfField(QStringLiteral("Ore")));
    ASSERT_TRUE(dialog.EditingOn());
    // F2 opens an editor only if the grid's edit triggers allow it, hence the check on EditingOn
    // just before.
    press(grid, Qt::Key_F2);
    // findChild searches recursively, so if the editor is a spin box this finds the line edit
    // inside it.
    QWidget* editor = grid->viewport()->findChild<QLineEdit*>();
    if (!editor)
        editor = grid->viewport()->findChild<QSpinBox*>();
    ASSERT_NE(editor, nullptr);
    // With the old text selected, the first digit replaces it; otherwise the keys would be added
    // to the 12 already there instead of giving 20.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->selectAll();
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->selectAll();
    press(editor, Qt::Key_2, QStringLiteral("2"));
    press(editor, Qt::Key_0, QStringLiteral("0"));
    // Return closes the cell editor and hands the value to the model; the row itself is posted by
    // the move that follows.
    press(editor, Qt::Key_Return);
    press(grid, Qt::Key_Down);  // leaving the row posts it
    EXPECT_EQ(Minutes(rows), "20/1200/600/500 12/720/600/500");
}

TEST_F(Mostra, ThePeriodsDialogLeavesTheRowsAsItFoundThem) {
    TEmClientDataSet rows;
    MakePeriods(rows);
    int before = 0;
    // Installed before SetRows, so the dialog finds a handler already in place and has to keep
    // calling it while adding its own rule.
    rows.BeforePost = [&before](TEmClientDataSet&) { ++before; };
    {
        // The inner block destroys the dialog while the rows live on, which is what the second
        // half of the test needs.
        TfmPesMostraPer dialog;
        dialog.SetRows(rows);
        rows.Edit();
        rows.FieldByName(QStringLiteral("Ore"))->SetAsInteger(6);
        rows.Post();
        EXPECT_EQ(before, 1);  // the handler already there still runs
        // 6 hours times 60: the minutes follow even when the row is edited through the data set
        // and not through the grid.
        EXPECT_EQ(rows.FieldByName(QStringLiteral("IVAPEORESERVIZIO"))->AsInteger(), 360);
    }
    rows.Edit();
    rows.FieldByName(QStringLiteral("Ore"))->SetAsInteger(9);
    rows.Post();
    // The original handler is back on its own: it counts this post too, but 9 hours no longer turn
    // into 540 minutes.
    EXPECT_EQ(before, 2);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("IVAPEORESERVIZIO"))->AsInteger(), 360);  // no dialog, no rule
}
