// The days-in-month dialog offscreen with the scripted user port: the days a row may take for the
// day difference D, the month total on OK (30 or the calendar length), and what OK and Annulla
// leave in the rows.
#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "EmScriptedUserPort.h"
#include "VorFMostraGiorni.h"
#include "VorMCalcolaTfr.h"

#include <QTableView>
#include <gtest/gtest.h>

namespace {

QDate D(int day, int month, int year) {
    return QDate(year, month, day);
}

// Period rows of one month as the computation holds them, changes merged: the first row from the
// 1st to the 10th, the second from the 11th to the end of the month.
void MakeMonth(TEmClientDataSet& rows, int year, int month, int firstDays, int secondDays) {
    rows.AddFieldDef(QStringLiteral("DTFRPDAL"), TEmFieldType::Date);
    rows.AddFieldDef(QStringLiteral("DTFRPAL"), TEmFieldType::Date);
    rows.AddFieldDef(QStringLiteral("GIORNI"), TEmFieldType::Integer);
    rows.AddFieldDef(QStringLiteral("ORE"), TEmFieldType::Integer);
    rows.AddFieldDef(QStringLiteral("ITFRPSUORE"), TEmFieldType::Integer);
    rows.AddFieldDef(QStringLiteral("STFRPRETRIBUITO"), TEmFieldType::String, 1);
    rows.CreateDataSet();
    const QDate last = D(1, month, year).addMonths(1).addDays(-1);
    rows.AppendRecord({D(1, month, year), D(10, month, year), firstDays, 18, 18, QStringLiteral("S")});
    rows.AppendRecord({D(11, month, year), last, secondDays, 18, 18, QStringLiteral("N")});
    rows.MergeChangeLog();
    rows.First();
}

int Days(TEmClientDataSet& rows, int recNo) {
    rows.SetRecNo(recNo);
    return static_cast<int>(rows.FieldByName(QStringLiteral("GIORNI"))->AsInteger());
}

class MostraGiorni : public ::testing::Test {
protected:
    // Types the days of a row into the dialog's grid.
    static bool Type(TfmVorMostraGiorni& dialog, int row, int days) {
        TEmDataSetModel& model = *dialog.dsMostra();
        return model.setData(model.index(row, model.ColumnOfField(QStringLiteral("GIORNI"))), days, Qt::EditRole);
    }

    TEmScriptedUserPort m_port;
    TEmUserPortScope m_scope{m_port};
};

TEST_F(MostraGiorni, OnlyTheDaysCanBeEditedAndUnpaidRowsAreRed) {
    TEmClientDataSet rows;
    MakeMonth(rows, 2025, 2, 10, 20);
    TfmVorMostraGiorni dialog;
    dialog.SetValue(2);
    dialog.SetRows(rows);
    const TEmDataSetModel& model = *dialog.dsMostra();
    ASSERT_EQ(model.columnCount(), 5);
    QStringList headers;
    for (int c = 0; c < model.columnCount(); ++c) {
        headers << model.headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(bool(model.flags(model.index(0, c)) & Qt::ItemIsEditable), c == 2) << c;
    }
    EXPECT_EQ(headers, (QStringList{"Dal", "Al", "Giorni", "Ore", "su Ore"}));
    EXPECT_FALSE(model.data(model.index(0, 2), Qt::ForegroundRole).isValid());
    EXPECT_EQ(model.data(model.index(1, 2), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
}

// A row from the 1st to the 10th: with D = -1 it takes at most 10 days, with D = 2 at least 10.
TEST_F(MostraGiorni, ARowTakesTheDaysTheDayDifferenceAllows) {
    struct Case {
        int delta, days;
        bool valid;
    };
    const Case cases[] = {{-1, 10, true}, {-1, 9, true},  {-1, 11, false}, {-1, -1, false},
                          {2, 10, true},  {2, 12, true},  {2, 9, false},   {0, 9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "D " << c.delta << ", days " << c.days);
        TEmClientDataSet rows;
        MakeMonth(rows, 2025, c.delta < 0 ? 3 : 2, 10, 20);
        TfmVorMostraGiorni dialog;
        dialog.SetValue(c.delta);
        dialog.SetRows(rows);
        ASSERT_TRUE(Type(dialog, 0, c.days));
        if (c.valid) {
            EXPECT_NO_THROW(rows.Post());
        } else {
            try {
                rows.Post();
                ADD_FAILURE() << "accepted";
            } catch (const EEmWarning& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Giorni nel periodo non validi"));
            }
            EXPECT_EQ(rows.State(), TEmDataSetState::Edit);  // the operator corrects it
            rows.Cancel();
        }
    }
}

// February 2025 has 28 days: the month's rows add up to 28 or 30, never 29.
TEST_F(MostraGiorni, OkWantsTheMonthToAddUpToThirtyOrItsCalendarLength) {
    struct Case {
        int secondDays;
        bool accepted;
    };
    for (const Case& c : {Case{18, true}, Case{20, true}, Case{19, false}, Case{21, false}}) {
        SCOPED_TRACE(c.secondDays);
        TEmClientDataSet rows;
        MakeMonth(rows, 2025, 2, 10, 18);
        m_port.Clear();
        m_port.ClearScript();
        bool stayedOpen = false;
        m_port.AcceptDialog(QStringLiteral("TfmVorMostraGiorni"), [&](QDialog& shown) {
            auto& dialog = static_cast<TfmVorMostraGiorni&>(shown);
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Giorni nel mese per 2 - ROSSI ANNA"));
            EXPECT_TRUE(Type(dialog, 1, c.secondDays));
            dialog.accept();
            stayedOpen = dialog.result() != QDialog::Accepted;
            if (!stayedOpen)
                return 1;
            // Put right, then confirmed.
            EXPECT_TRUE(Type(dialog, 1, 20));
            return 1;
        });
        const bool confirmed = TfmVorMostraGiorni::Ask(rows, 2, QStringLiteral("Giorni nel mese per 2 - ROSSI ANNA"));
        EXPECT_TRUE(confirmed);
        EXPECT_EQ(stayedOpen, !c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(m_port.Texts().isEmpty());
        } else {
            EXPECT_EQ(m_port.Texts(), QStringList{QStringLiteral("La somma dei giorni deve essere 30 o 28")});
        }
        // The days stay, merged into the rows; the dialog let go of them.
        EXPECT_EQ(Days(rows, 2), c.accepted ? c.secondDays : 20);
        EXPECT_EQ(rows.ChangeCount(), 0);
        EXPECT_FALSE(rows.BeforePost);
    }
}

TEST_F(MostraGiorni, AnnullaUndoesEveryChangeNotMergedAndUnchangedRowsNeedNoTotal) {
    // The 30-day rule's own change (not merged) and the operator's go together.
    TEmClientDataSet rows;
    MakeMonth(rows, 2025, 2, 10, 18);
    rows.SetRecNo(2);
    rows.Edit();
    rows.FieldByName(QStringLiteral("GIORNI"))->SetAsInteger(20);
    rows.Post();
    m_port.AcceptDialog(QStringLiteral("TfmVorMostraGiorni"), [&](QDialog& shown) {
        EXPECT_TRUE(Type(static_cast<TfmVorMostraGiorni&>(shown), 0, 12));
        return 0;
    });
    EXPECT_FALSE(TfmVorMostraGiorni::Ask(rows, 2, QStringLiteral("Giorni nel mese per 2 - ROSSI ANNA")));
    EXPECT_EQ(Days(rows, 1), 10);
    EXPECT_EQ(Days(rows, 2), 18);

    // Confirmed untouched: no total is asked of rows the operator did not change.
    m_port.ClearScript();
    m_port.AcceptDialog(QStringLiteral("TfmVorMostraGiorni"));
    EXPECT_TRUE(TfmVorMostraGiorni::Ask(rows, 2, QStringLiteral("Giorni nel mese per 2 - ROSSI ANNA")));
    EXPECT_TRUE(m_port.Texts().isEmpty());
}

TEST_F(MostraGiorni, InstallingMakesItTheDialogOfEveryComputation) {
    TdmVorCalcolaTfr::InstallMonthDaysDialog({});
    EXPECT_FALSE(TdmVorCalcolaTfr::InstalledMonthDaysDialog());
    TfmVorMostraGiorni::Install();
    ASSERT_TRUE(TdmVorCalcolaTfr::InstalledMonthDaysDialog());
    TEmClientDataSet rows;
    MakeMonth(rows, 2025, 2, 10, 18);
    m_port.CancelDialog(QStringLiteral("TfmVorMostraGiorni"));
    EXPECT_FALSE(TdmVorCalcolaTfr::InstalledMonthDaysDialog()(rows, 2, QStringLiteral("Giorni nel mese per 2 - X")));
    TdmVorCalcolaTfr::InstallMonthDaysDialog({});
}

}  // namespace
