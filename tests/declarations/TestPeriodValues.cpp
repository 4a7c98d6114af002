// The manual correction of period amounts from the declaration list, offscreen on a real
// database: what the grid lets the operator edit, the corrections written with the recomputed
// form totals and the activity-log row in one transaction, refused values, cancelling, and the
// further qualifications of a period row.
#include "CalcFixture.h"
#include "DazUUtil.h"
#include "EmDataSetModel.h"
#include "EmScriptedUserPort.h"
#include "VorFMostraQual.h"
#include "VorFTfr.h"
#include "VorFTfrPerModifyValue.h"
#include "VorRTfrGrid.h"
#include "VorRTfrPer.h"

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Plays the manual correction of period amounts end to end, once per database engine. Each test
// stores one or more declarations with a March and an April row and a matching detail record, then
// opens the list window. The scripted port runs a callback while the modal dialog is open; the
// callback types values, and its result closes the dialog, 1 as accepted and 0 as cancelled. The
// outcome is then read from three places that must agree: the period row, the stored detail record
// and the log table. The port scope must be set before a dialog opens and released before the base
// fixture goes down.
class PeriodValues : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so this one has to stop
        // by itself before it touches the database.
        if (IsSkipped())
            return;
        // Key 1 is what Declaration(2, 0, 1) refers to when it puts a declaration in a telematic
        // file.
        Db().Insert("TTFRT_TELEMATICO", {{"ITFRTID", 1}, {"STFRTNOMEFILEEXP", QStringLiteral("IS512001")},
                                         {"STFRVERSIONE", QStringLiteral("20160101")}});
        // Created last, so on a skipped run the pointer stays null and the reset in TearDown does
        // nothing.
        scope = std::make_unique<TEmUserPortScope>(port);
    }
    void TearDown() override {
        scope.reset();
        CalcTest::TearDown();
    }

    // Rossi Anna, March to April 2024: a March service row (1000 of salary) with one further
    // qualification, and April as an unpaid absence; the detail record stored with the grid as
    // the computation left it.
    void Declaration(int id, int paper = 0, const QVariant& file = {}) {
        // With the default arguments the declaration is neither on paper nor in a file (ITFRTID is
        // stored as NULL), which is the state that allows corrections.
        Db().Insert("TTFR_DIC", {{"ITFRID", id},
                                 {"IANAID", 1},
                                 {"ITFR1_2", 1},
                                 {"DTFRDAL", D(1, 9, 2023)},
                                 {"DTFRAL", D(30, 4, 2024)},
                                 {"DTFRUTILEDAL", D(1, 3, 2024)},
                                 {"DTFRUTILEAL", D(30, 4, 2024)},
                                 {"STFRORIGINE", QStringLiteral("P")},
                                 {"LTFRCARTACEO", paper},
                                 {"ITFRTID", file}});
        // Period keys derive from the declaration key: declaration 1 gets rows 11 and 12,
        // declaration 2 gets 21 and 22. The tests read row 11 directly, so this scheme must not
        // change alone.
        Period(id * 10 + 1, id, 3, QStringLiteral("P"), QStringLiteral("S"), {});
        Period(id * 10 + 2, id, 4, QStringLiteral("A"), QStringLiteral("N"), QStringLiteral("13"));
        // Hangs on the March row only, so April serves as the row without further qualifications.
        // 390 divided by 60 is 6.5, a tie on purpose, to show how the display rounds.
        Db().Insert("TTFRQ_QUALPER",
                    {{"ITFRQID", id}, {"ITFRPID", id * 10 + 1}, {"IQARID", 2}, {"ITFRQORE", 390}, {"ITFRQSUORE", 36}});
        // The suffix of FTFRSTIPENDIO_3 is the month. Its 1000 equals the salary of the March
        // period row, so both stores agree before any correction.
        TEmClientDataSet detail;
        detail.LoadFromFile(TdmVorCalcolaTfr::StructureFile());
        detail.Append();
        detail.FieldByName(QStringLiteral("STFRCOGNOME"))->SetAsString(QStringLiteral("Rossi"));
        detail.FieldByName(QStringLiteral("STFRANNO"))->SetAsString(QStringLiteral("2024"));
        detail.FieldByName(QStringLiteral("FTFRSTIPENDIO_3"))->SetAsString(QStringLiteral("1000"));
        detail.Post();
        // The detail is saved through the opened header query, so the TTFR_DIC row must already be
        // there.
        TEmSQLQuery header;
        TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_DIC"), header, QStringLiteral("EXECUTE"));
        header.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(id);
        header.Open();
        module->SaveDeclarationDetail(detail, header);
    }
    // Covers one whole month: for April, 1 April plus a month less a day gives 30 April. The
    // salary is 1000 only when paid is "S" and NULL otherwise, and an empty absence code is stored
    // as NULL too. GIORNI is 30 whatever the month.
    void Period(int id, int declaration, int month, const QString& kind, const QString& paid, const QString& code) {
        const QDate from = D(1, month, 2024);
        Db().Insert("TTFRP_PERIODI", {{"ITFRPID", id},
                                      {"ITFRID", declaration},
                                      {"DTFRPDAL", from},
                                      {"DTFRPAL", from.addMonths(1).addDays(-1)},
                                      {"ANNO", 2024},
                                      {"IMESID", month},
                                      {"GIORNI", 30},
                                      {"ASSENZE", 0},
                                      {"ORE", 36},
                                      {"IQARID", 1},
                                      {"ITFRPORE", 2160},
                                      {"ITFRPSUORE", 36},
                                      {"STFRPASSPRES", kind},
                                      {"STFRPRETRIBUITO", paid},
                                      {"STFRPCODASS", code.isEmpty() ? QVariant() : QVariant(code)},
                                      {"FTFRPSTIPENDIO", paid == QLatin1String("S") ? AmountValue("1000") : QVariant()}});
    }

    // The stored grid's salary of March 2024.
    Amount StoredMarchSalary(int id) {
        // Reads the detail back through the module's own loading path, the counterpart of the save
        // in Declaration, so the result is what the program itself would see.
        TEmSQLQuery header;
        TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_DIC"), header, QStringLiteral("EXECUTE"));
        header.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(id);
        header.Open();
        TEmClientDataSet detail;
        module->LoadDeclarationDetail(header, detail);
        return detail.FieldByName(QStringLiteral("FTFRSTIPENDIO_3"))->AsAmount();
    }
    // Returned as text; callers parse it into an Amount, so they compare values and not the way an
    // engine writes decimals.
    QString StoredSalary(int periodId) {
        return Db().Scalar(QStringLiteral("SELECT FTFRPSTIPENDIO FROM TTFRP_PERIODI WHERE ITFRPID = %1").arg(periodId))
            .toString();
    }
    // Counts the whole table without a filter, so it is only meaningful while nothing else in the
    // test writes to the log.
    int LogRows() { return Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TYLOG")).toInt(); }
    // An opened dialog counts among the port's messages but adds no text here, which is why a
    // smooth correction gives one message and no notice.
    QStringList Notices() { return port.Texts(); }

    // The list window on the declaration, on the periods page.
    std::unique_ptr<TfmVorTfr1> Open(int id) {
        // A failed Locate is only an EXPECT because gtest's fatal assertions cannot be used in a
        // function that returns a value.
        auto window = std::make_unique<TfmVorTfr1>();
        window->show();
        EXPECT_TRUE(window->frVorTfrGrid()->xqcMain()->Locate(QStringLiteral("ITFRID"), id));
        return window;
    }
    // Types a value into the cell of the row and field, as the operator does.
    static bool Type(TfrVorTfrPerModifyValue& frame, int row, const QString& field, const QVariant& value) {
        // The column is found by field name, so the tests survive a reordering of the grid. The
        // cell is made current first because editing depends on the current cell; false means the
        // value was refused on entry.
        TEmDataSetModel& model = *frame.Model();
        const QModelIndex cell = model.index(row, model.ColumnOfField(field));
        frame.grDati()->setCurrentIndex(cell);
        return model.setData(cell, value, Qt::EditRole);
    }
    // The cast is unchecked: call it only from a callback registered for TfmVorTfrPerModifyValue.
    static TfrVorTfrPerModifyValue& Frame(QDialog& dialog) {
        return *static_cast<TfmVorTfrPerModifyValue&>(dialog).frVorTfrPerModifyValue1();
    }

    // Declared before the scope that refers to it, so it is also destroyed after it.
    TEmScriptedUserPort port;
    std::unique_ptr<TEmUserPortScope> scope;
};

// Two guards are checked: the grid, which opens only the right cells for editing, and the dataset,
// which refuses the change even when the grid is bypassed.
TEST_P(PeriodValues, OnlyTheAmountsOfPaidRowsCanBeEdited) {
    Declaration(1);
    auto window = Open(1);
    port.AcceptDialog(QStringLiteral("TfmVorTfrPerModifyValue"), [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Modifica valori"));
        TfrVorTfrPerModifyValue& frame = Frame(dialog);
        const TEmDataSetModel& model = *frame.Model();
        EXPECT_EQ(model.rowCount(), 2);
        EXPECT_EQ(model.headerData(12, Qt::Horizontal).toString(), QStringLiteral("Assenza non retribuita"));
        for (int row : {0, 1}) {
            for (int c = 0; c < model.columnCount(); ++c) {
                // EditingOn follows the current cell, so the cell must be made current before
                // asking.
                frame.grDati()->setCurrentIndex(model.index(row, c));
                // Columns 7 to 11 hold the amounts. Row 0, column 7 is editable, while row 1,
                // column 7 is not because April is unpaid.
                const bool amount = c >= 7 && c <= 11;
                EXPECT_EQ(frame.EditingOn(), amount && row == 0) << "row " << row << " column " << c;
                EXPECT_EQ(bool(model.flags(model.index(row, c)) & Qt::ItemIsEditable), amount && row == 0);
            }
        }
        // Whatever puts the unpaid row in edit, its amounts are not taken.
        TEmQueryCollection& rows = *frame.xqcMain();
        // Record numbers start at 1 and model rows at 0, so record 2 is the unpaid April row.
        rows.SetRecNo(2);
        rows.Edit();
        rows.FieldByName(QStringLiteral("FTFRPIIS"))->SetAsString(QStringLiteral("10"));
        // The amount is taken by the field and refused only when the row is posted, whereas GIORNI
        // below is refused on assignment, with a different exception.
        EXPECT_THROW(rows.Post(), EEmWarning);
        EXPECT_THROW(rows.FieldByName(QStringLiteral("GIORNI"))->SetAsInteger(20), EEmError);
        // Drops the refused edit so that the dialog closes with nothing pending.
        rows.Cancel();
        return 0;
    });
    EXPECT_FALSE(window->frVorTfrGrid()->ModifyValue());
    EXPECT_EQ(LogRows(), 0);
}

TEST_P(PeriodValues, ACorrectionWritesItsAmountRecomputesTheTotalsAndLogsOneRow) {
    Declaration(1);
    // Same amounts under other keys: a write that missed its key condition would show up here.
    Declaration(2);
    auto window = Open(1);
    TfrVorTfrGrid& grid = *window->frVorTfrGrid();
    ASSERT_TRUE(grid.acModifyValue->isEnabled());
    port.AcceptDialog(QStringLiteral("TfmVorTfrPerModifyValue"), [&](QDialog& dialog) {
        TfrVorTfrPerModifyValue& frame = Frame(dialog);
        // Typed in Italian notation, with a point for thousands and a comma for decimals; it must
        // be stored as 1234.56.
        EXPECT_TRUE(Type(frame, 0, QStringLiteral("FTFRPSTIPENDIO"), QStringLiteral("1.234,56")));
        // Only the key and the amounts: the joined columns are not the table's.
        const QString update = frame.xqcMain()->BuildUpdateSQL();
        EXPECT_TRUE(update.contains(QStringLiteral("FTFRPSTIPENDIO"))) << update.toStdString();
        // "SET ITFRPID" is searched with its SET because the key may well appear in the WHERE
        // clause but must not be assigned.
        for (const char* other : {"SQARSDESC", "STATFDESC", "ALTRE_QUALIFICHE", "GIORNI", "ANNO", "SET ITFRPID"})
            EXPECT_FALSE(update.contains(QLatin1String(other))) << update.toStdString();
        return 1;
    });
    // The hidden key of the period grid, on the "Periodi" page.
    grid.pcMain()->setCurrentWidget(grid.tsPeriodi());
    // Offscreen nothing activates the window, and setFocus gives the table the keyboard only in an
    // active window.
    QApplication::setActiveWindow(window.get());
    grid.frVorTfrPer()->grDati()->setFocus();
    QTest::keyClick(grid.frVorTfrPer()->grDati(), Qt::Key_F8, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(port.Messages().size(), 1);
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join(u'\n').toStdString();
    EXPECT_EQ(Amount::Parse(StoredSalary(11)), Amount::Parse(u"1234.56"));
    EXPECT_EQ(StoredMarchSalary(1), Amount::Parse(u"1234.56"));
    EXPECT_EQ(StoredMarchSalary(2), Amount::Parse(u"1000"));  // the other declaration is untouched
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT GIORNI FROM TTFRP_PERIODI WHERE ITFRPID = 11")).toInt(), 30);
    // The list's period rows show what was stored.
    EXPECT_EQ(grid.frVorTfrPer()->xqcMain()->FieldByName(QStringLiteral("FTFRPSTIPENDIO"))->AsAmount(),
              Amount::Parse(u"1234.56"));
    EXPECT_TRUE(grid.frVorTfrPer()->isEnabled());
    ASSERT_EQ(LogRows(), 1);
    TEmSQLQuery log;
    log.SetSQL(QStringLiteral("SELECT SYLOGAPPCOD, SYLOGAPPDESC, SYLOGACTCOD, SYLOGDESC, DYLOGDATAORA FROM TYLOG"));
    log.Open();
    EXPECT_EQ(log.Field(0)->AsString(), QStringLiteral("VOR"));
    EXPECT_EQ(log.Field(1)->AsString(), QStringLiteral("MOD. MANUALE PERIODI"));
    EXPECT_EQ(log.Field(2)->AsString(), QStringLiteral("MODMAN_PER"));
    EXPECT_EQ(log.Field(3)->AsString(),
              QStringLiteral("TFR 1 : modifica manuale periodi per il dipendente: RSSNNA70A41B963X - Rossi Anna| "
                             "MODELLO: Data inizio: 01/09/2023 Data fine: 30/04/2024 "));
    // The time varies from run to run, so only its presence is checked.
    EXPECT_FALSE(log.Field(4)->IsNull());
}

TEST_P(PeriodValues, CancellingOrARefusedValueLeavesEverythingAsItWas) {
    Declaration(1);
    auto window = Open(1);
    port.AcceptDialog(QStringLiteral("TfmVorTfrPerModifyValue"), [&](QDialog& dialog) {
        TfrVorTfrPerModifyValue& frame = Frame(dialog);
        // Not an amount: refused at once, nothing changes.
        EXPECT_FALSE(Type(frame, 0, QStringLiteral("FTFRPIIS"), QStringLiteral("dieci")));
        EXPECT_EQ(Notices().size(), 1);
        // Negative: refused on OK, the row stays in edit and the dialog open.
        EXPECT_TRUE(Type(frame, 0, QStringLiteral("FTFRPIIS"), QStringLiteral("-5")));
        // Called inside the callback, so the refusal can be observed while the dialog is still
        // alive.
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(Notices().last(), QStringLiteral("Importo non valido per \"IIS\": non può essere negativo"));
        EXPECT_EQ(frame.xqcMain()->State(), TEmDataSetState::Edit);
        // A valid one, then Annulla.
        EXPECT_TRUE(Type(frame, 0, QStringLiteral("FTFRPSTIPENDIO"), QStringLiteral("2000")));
        return 0;
    });
    EXPECT_FALSE(window->frVorTfrGrid()->ModifyValue());
    EXPECT_EQ(Amount::Parse(StoredSalary(11)), Amount::Parse(u"1000"));
    // Period never fills FTFRPIIS, so NULL means that neither "dieci" nor -5 reached the table.
    EXPECT_TRUE(Db().Scalar(QStringLiteral("SELECT FTFRPIIS FROM TTFRP_PERIODI WHERE ITFRPID = 11")).isNull());
    EXPECT_EQ(StoredMarchSalary(1), Amount::Parse(u"1000"));
    EXPECT_EQ(LogRows(), 0);
}

// The log row cannot be written (no key counter for TYLOG): the correction and the recomputed
// totals go with it, the message says why and the dialog keeps the correction for another try.
TEST_P(PeriodValues, AFailurePartWayLeavesNeitherTheCorrectionNorTheTotals) {
    Declaration(1);
    Db().Exec(QStringLiteral("DELETE FROM TYGEN WHERE SYGENTABELLA = 'TYLOG'"));
    auto window = Open(1);
    bool keptOpen = false;
    port.AcceptDialog(QStringLiteral("TfmVorTfrPerModifyValue"), [&](QDialog& dialog) {
        TfrVorTfrPerModifyValue& frame = Frame(dialog);
        EXPECT_TRUE(Type(frame, 0, QStringLiteral("FTFRPSTIPENDIO"), QStringLiteral("1500")));
        dialog.accept();
        // Kept in a variable because the final result, set when the callback returns 1, replaces
        // this one.
        keptOpen = dialog.result() != QDialog::Accepted;
        EXPECT_EQ(Amount::Parse(StoredSalary(11)), Amount::Parse(u"1000"));
        EXPECT_EQ(StoredMarchSalary(1), Amount::Parse(u"1000"));
        TEmQueryCollection& rows = *frame.xqcMain();
        // Goes back to row 11 explicitly instead of relying on where the failed attempt left the
        // cursor.
        EXPECT_TRUE(rows.Locate(QStringLiteral("ITFRPID"), 11));
        EXPECT_EQ(rows.FieldByName(QStringLiteral("FTFRPSTIPENDIO"))->AsAmount(), Amount::Parse(u"1500"));
        // The row must still count as modified, otherwise the second OK would find nothing to
        // write.
        EXPECT_EQ(rows.UpdateStatus(), TEmUpdateStatus::Modified);
        // The counter back: the same OK now writes all three.
        Db().Exec(QStringLiteral("INSERT INTO TYGEN (SYGENTABELLA, IYGENVALORE) VALUES ('TYLOG', 0)"));
        return 1;
    });
    EXPECT_TRUE(window->frVorTfrGrid()->ModifyValue());
    EXPECT_TRUE(keptOpen);
    ASSERT_FALSE(Notices().isEmpty());
    EXPECT_TRUE(Notices().first().contains(QStringLiteral("TYLOG"))) << Notices().first().toStdString();
    EXPECT_EQ(Amount::Parse(StoredSalary(11)), Amount::Parse(u"1500"));
    EXPECT_EQ(StoredMarchSalary(1), Amount::Parse(u"1500"));
    EXPECT_EQ(LogRows(), 1);
}

TEST_P(PeriodValues, OnlyAnEditableDeclarationCanBeCorrected) {
    Declaration(1, 1);     // on paper
    Declaration(2, 0, 1);  // in a telematic file
    Declaration(3);
    auto window = Open(1);
    TfrVorTfrGrid& grid = *window->frVorTfrGrid();
    for (int id : {1, 2, 3}) {
        ASSERT_TRUE(grid.xqcMain()->Locate(QStringLiteral("ITFRID"), id));
        EXPECT_EQ(grid.acModifyValue->isEnabled(), id == 3) << id;
    }
    // The loop ends on declaration 3, the editable one, so the cursor is moved back to a locked
    // one.
    ASSERT_TRUE(grid.xqcMain()->Locate(QStringLiteral("ITFRID"), 2));
    QTest::keyClick(grid.frVorTfrPer()->grDati(), Qt::Key_F8, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(port.Messages().isEmpty());
    // Calling the method directly must be refused as well, not just the disabled action and its
    // key.
    EXPECT_FALSE(grid.ModifyValue());
}

TEST_P(PeriodValues, FurtherQualificationsAreShownForTheRowThatHasThem) {
    Declaration(1);
    auto window = Open(1);
    TfrVorTfrPer& periods = *window->frVorTfrGrid()->frVorTfrPer();
    // April has no further qualification. Moving the record alone must switch the action off, and
    // on again for March.
    periods.xqcMain()->SetRecNo(2);
    EXPECT_FALSE(periods.acQualifiche->isEnabled());
    periods.xqcMain()->SetRecNo(1);
    ASSERT_TRUE(periods.acQualifiche->isEnabled());
    port.AcceptDialog(QStringLiteral("TfmVorMostraQual"), [&](QDialog& dialog) {
        auto& shown = static_cast<TfmVorMostraQual&>(dialog);
        EXPECT_EQ(shown.windowTitle(), QStringLiteral("Altre qualifiche nel periodo"));
        const TEmDataSetModel& model = *shown.dsMostra();
        EXPECT_EQ(model.rowCount(), 1);
        EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("Collaboratore scolastico"));
        EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("6"));  // 390 minutes, halves to even
        EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("36"));
        return 0;
    });
    periods.acQualifiche->trigger();
    ASSERT_EQ(port.Messages().size(), 1);
    EXPECT_EQ(port.Messages().first().kind, TEmUserMessage::Modal);
}

// Runs each test above once per configured engine.
INSTANTIATE_TEST_SUITE_P(Engines, PeriodValues, VELMORA_BACKENDS);

}  // namespace
