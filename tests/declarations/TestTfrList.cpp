// The declaration lists "Modello TFR/1" and "Modello TFR/2" offscreen on a real database: states,
// deletion rules, marking as sent on paper, the year filter and the period grid's drawing.
#include "CalcFixture.h"
#include "EmDataSetModel.h"
#include "EmScriptedUserPort.h"
#include "VorDMReport.h"
#include "VorFTfr.h"
#include "VorRStatoTFR.h"
#include "VorRTfrGrid.h"
#include "VorRTfrPer.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Fixture for the list windows. Declaration() stores a header with its dependent rows, a test then
// opens a window that reads them, and Select() chooses the current declaration, on which the
// commands, the legend and the period grid depend. Declarations must be stored before the window
// is created, since the tests do not ask it to reload.
class TfrList : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        // Leaves when the base set-up has skipped the test, so that the inserts below are not
        // attempted.
        if (IsSkipped())
            return;
        // Second employee, whose surname sorts before the Rossi of person 1. Stored with the
        // higher id, so that ordering by name cannot be confused with ordering by id.
        Db().Insert("TANA_ANAGRAFE", {{"IANAID", 2}, {"SANACOGNOME", QStringLiteral("Bianchi")},
                                      {"SANANOME", QStringLiteral("Luca")},
                                      {"SANACOGNOMENOME", QStringLiteral("Bianchi Luca")},
                                      {"SANACOGNOMENOMEIDX", QStringLiteral("BIANCHI LUCA")},
                                      {"SANACODFISCALE", QStringLiteral("BNCLCU80A01B963Y")}});
        Db().Exec(QStringLiteral("UPDATE TANA_ANAGRAFE SET SANACOGNOMENOMEIDX = 'ROSSI ANNA' WHERE IANAID = 1"));
        // Eight school years. The id is the year less 1998, so 2018 gets 20 and 2025 gets 27, and
        // the description of 2018 is 2018/2019.
        for (int year = 2018; year <= 2025; ++year)
            Db().Insert("TANS_ANNISCOLAST", {{"IANSID", year - 1998},
                                             {"IANSVALORE", year},
                                             {"SANSDESC", QStringLiteral("%1/%2").arg(year).arg(year + 1)}});
        Db().Insert("TTFRT_TELEMATICO", {{"ITFRTID", 1}, {"STFRTNOMEFILEEXP", QStringLiteral("IS512001")},
                                         {"STFRVERSIONE", QStringLiteral("20160101")}});
        // File 2 has a sending date and file 1 has none, so a declaration can be placed in a file
        // that is merely exported or in one already sent.
        Db().Insert("TTFRT_TELEMATICO", {{"ITFRTID", 2}, {"STFRTNOMEFILEEXP", QStringLiteral("IS512002")},
                                         {"STFRVERSIONE", QStringLiteral("20160101")},
                                         {"DTFRTINVIO", QDate(2025, 12, 20)}});
        scope = std::make_unique<TEmUserPortScope>(port);
    }
    void TearDown() override {
        // The scope is released before the base fixture is taken down, while the port it uses
        // still exists.
        scope.reset();
        CalcTest::TearDown();
    }

    // A declaration with two period rows (March service, April unpaid absence), one further
    // qualification and one redemption, so that deleting it has something to remove with it.
    void Declaration(int id, int person, int form, const QDate& end, int paper, const QVariant& file) {
        // One year ending on the given day: for 31/08/2024 it goes back to 31/08/2023 and one day
        // on, to 01/09/2023.
        const QDate from = end.addYears(-1).addDays(1);
        Db().Insert("TTFR_DIC", {{"ITFRID", id},
                                 {"IANAID", person},
                                 {"ITFR1_2", form},
                                 {"DTFRDAL", from},
                                 {"DTFRAL", end},
                                 {"DTFRUTILEDAL", from},
                                 {"DTFRUTILEAL", end},
                                 {"STFRORIGINE", QStringLiteral("P")},
                                 {"LTFRCARTACEO", paper},
                                 {"ITFRTID", file}});
        // Period ids are ten times the declaration id plus 1 or 2, so declaration 2 has rows 21
        // and 22 and the rows of two declarations never share an id.
        Period(id * 10 + 1, id, D(1, 3, end.year()), D(31, 3, end.year()), QStringLiteral("P"), QStringLiteral("S"), QString());
        Period(id * 10 + 2, id, D(1, 4, end.year()), D(30, 4, end.year()), QStringLiteral("A"), QStringLiteral("N"),
               QStringLiteral("13"));
        // Tied to the first period and not directly to the declaration, so deleting a declaration
        // has to reach it through its periods.
        Db().Insert("TTFRQ_QUALPER",
                    {{"ITFRQID", id}, {"ITFRPID", id * 10 + 1}, {"IQARID", 2}, {"ITFRQORE", 360}, {"ITFRQSUORE", 36}});
        Db().Insert("TRIS_RISCATTI",
                    {{"IRISID", id}, {"ITFRID", id}, {"DRISDAL", D(1, 1, 2000)}, {"DRISAL", D(31, 12, 2000)}});
    }
    void Period(int id, int declaration, const QDate& from, const QDate& to, const QString& kind,
                const QString& paid, const QString& code) {
        // Year and month are taken from the first day, so a period should lie within one month. An
        // empty absence code is stored as null, and so is the pay of a period that is not marked
        // S.
        Db().Insert("TTFRP_PERIODI", {{"ITFRPID", id},
                                      {"ITFRID", declaration},
                                      {"DTFRPDAL", from},
                                      {"DTFRPAL", to},
                                      {"ANNO", from.year()},
                                      {"IMESID", from.month()},
                                      {"GIORNI", 30},
                                      {"IQARID", 1},
                                      {"ITFRPORE", 1440},
                                      {"ITFRPSUORE", 24},
                                      {"STFRPASSPRES", kind},
                                      {"STFRPRETRIBUITO", paid},
                                      {"STFRPCODASS", code.isEmpty() ? QVariant() : QVariant(code)},
                                      {"FTFRPSTIPENDIO", paid == QLatin1String("S") ? AmountValue("1234.56") : QVariant()}});
    }
    // Works for tables with an ITFRID column; the deletion test counts the further qualifications
    // with a query of its own, by ITFRQID.
    int Count(const QString& table, int declaration) {
        return Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ITFRID = %2").arg(table).arg(declaration)).toInt();
    }
    // A failed ASSERT leaves only this function, not the test that called it, so the test goes on
    // with the failure recorded.
    static void Select(TfrVorTfrGrid& grid, int id) {
        ASSERT_TRUE(grid.xqcMain()->Locate(QStringLiteral("ITFRID"), id));
    }
    // The "Stato" image of a declaration in the list.
    static QVariant StateImage(TfrVorTfrGrid& grid, int id) {
        // Looks the declaration up by id, because its row depends on the order of the list. The
        // image is the decoration of column 0.
        const TEmDataSetModel& model = *grid.Model();
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.RowValue(r, QStringLiteral("ITFRID")).toInt() == id)
                return model.data(model.index(r, 0), Qt::DecorationRole);
        // An invalid value, the same as for a declaration that is listed without an image.
        return QVariant();
    }
    // Icons cannot be compared with ==, but copies of one icon share a cache key, so equal keys
    // mean the same image.
    static qint64 Key(const QVariant& icon) {
        return icon.value<QIcon>().cacheKey();
    }

    // Declared before the scope so that it is destroyed after it.
    TEmScriptedUserPort port;
    std::unique_ptr<TEmUserPortScope> scope;
};

TEST_P(TfrList, ListsTheFormsDeclarationsWithTheirStateImage) {
    // The four declarations cover the cases in turn: editable, exported in an unsent file, of the
    // other form, and on paper in a sent file.
    Declaration(1, 1, 1, D(31, 8, 2024), 0, {});
    Declaration(2, 2, 1, D(31, 8, 2025), 0, 1);
    Declaration(3, 2, 2, D(31, 8, 2025), 0, {});
    Declaration(4, 1, 1, D(30, 6, 2023), 1, 2);
    TfmVorTfr1 window;
    window.show();
    TfrVorTfrGrid& grid = *window.frVorTfrGrid();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Modello TFR/1"));
    ASSERT_EQ(grid.xqcMain()->RecordCount(), 3);  // the TFR2 declaration is not listed
    EXPECT_TRUE(grid.grFrame()->isColumnHidden(4));
    const TEmDataSetModel& model = *grid.Model();
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Stato"));
    EXPECT_EQ(model.headerData(9, Qt::Horizontal).toString(), QStringLiteral(" O"));
    // Ordered by surname and name: Bianchi first.
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("Bianchi"));
    // The end date identifies the row as declaration 2. Bianchi's other declaration ends on the
    // same day but belongs to the other form.
    EXPECT_EQ(model.data(model.index(0, 6)).toString(), QStringLiteral("31/08/2025"));
    // The state column carries an image and no text, so the number behind it must not show up
    // beside it.
    EXPECT_TRUE(model.data(model.index(0, 0)).toString().isEmpty());
    // Exported yellow, editable green, on paper (even in a sent file) no image.
    const QList<QIcon>& images = grid.frVorStatoTFR()->ilGrid();
    EXPECT_EQ(Key(StateImage(grid, 2)), images.at(1).cacheKey());
    EXPECT_EQ(Key(StateImage(grid, 1)), images.at(0).cacheKey());
    // Paper takes precedence over the file: declaration 4 is in file 2, which has been sent, and
    // still has no image.
    EXPECT_FALSE(StateImage(grid, 4).isValid());
    // The legend shows the file of the current declaration, and the employee.
    Select(grid, 2);
    // The legend follows the current row, so the declaration is selected before its labels are
    // read.
    EXPECT_EQ(grid.frVorStatoTFR()->laFile()->text(), QStringLiteral("IS512001"));
    EXPECT_EQ(grid.laDipendente()->text(), QStringLiteral("Bianchi Luca"));
    EXPECT_EQ(grid.frVorStatoTFR()->laBianca()->text(), QStringLiteral("  Cartaceo   "));
}

TEST_P(TfrList, OnlyADeclarationInNoFileCanBeDeletedAndItGoesWithItsRows) {
    // Being on paper does not prevent deletion; what counts is that the declaration is in no file.
    Declaration(1, 1, 1, D(31, 8, 2024), 1, {});  // on paper, in no file
    Declaration(2, 2, 1, D(31, 8, 2025), 0, 1);   // exported
    TfmVorTfr1 window;
    window.show();
    TfrVorTfrGrid& grid = *window.frVorTfrGrid();
    Select(grid, 2);
    EXPECT_FALSE(grid.acDelete->isEnabled());
    Select(grid, 1);
    ASSERT_TRUE(grid.acDelete->isEnabled());
    // The answer is queued before the command runs, because the confirmation is asked during
    // trigger().
    port.QueueAnswer(mrYes);
    grid.acDelete->trigger();
    EXPECT_EQ(grid.xqcMain()->RecordCount(), 1);
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC"), 1), 0);
    EXPECT_EQ(Count(QStringLiteral("TTFRP_PERIODI"), 1), 0);
    EXPECT_EQ(Count(QStringLiteral("TRIS_RISCATTI"), 1), 0);
    // Declaration() gave the qualification row the same id as its declaration, so 1 here is the
    // row that belonged to declaration 1.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRQ_QUALPER WHERE ITFRQID = 1")).toInt(), 0);
    EXPECT_EQ(Count(QStringLiteral("TTFRP_PERIODI"), 2), 2);  // the other declaration keeps its rows
}

TEST_P(TfrList, DoubleClickOnThePaperLabelMarksAnEditableDeclarationAfterTheQuestion) {
    Declaration(1, 1, 1, D(31, 8, 2024), 0, {});
    Declaration(2, 2, 1, D(31, 8, 2025), 1, {});
    Declaration(3, 2, 1, D(31, 8, 2023), 0, 1);
    TfmVorTfr1 window;
    window.show();
    TfrVorTfrGrid& grid = *window.frVorTfrGrid();
    // The label belongs to the legend and not to a row, so the double click acts on whichever
    // declaration is current.
    QLabel* white = grid.frVorStatoTFR()->laBianca();

    // Already on paper: nothing is asked, nothing changes.
    Select(grid, 2);
    QTest::mouseDClick(white, Qt::LeftButton);
    EXPECT_TRUE(port.Messages().isEmpty());
    // In a telematic file (exported, not sent): the same.
    Select(grid, 3);
    QTest::mouseDClick(white, Qt::LeftButton);
    EXPECT_TRUE(port.Messages().isEmpty());
    // Checked in the database too: silence alone would not show that the declaration was left
    // unmarked.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT LTFRCARTACEO FROM TTFR_DIC WHERE ITFRID = 3")).toInt(), 0);

    // Editable: No leaves it, Yes marks it and the list shows it.
    Select(grid, 1);
    port.QueueAnswer(mrNo);
    QTest::mouseDClick(white, Qt::LeftButton);
    // The two double clicks above asked nothing, so this is the first message. ASSERT stops the
    // test before at(0) could read from an empty list.
    ASSERT_EQ(port.Messages().size(), 1);
    EXPECT_EQ(port.Messages().at(0).text, QStringLiteral("Si vuole segnare questo modello da inviare come cartaceo ?"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT LTFRCARTACEO FROM TTFR_DIC WHERE ITFRID = 1")).toInt(), 0);
    port.QueueAnswer(mrYes);
    QTest::mouseDClick(white, Qt::LeftButton);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT LTFRCARTACEO FROM TTFR_DIC WHERE ITFRID = 1")).toInt(), 1);
    // Selected again so that the value read next is certainly from this row of the list, after the
    // marking has changed the data.
    Select(grid, 1);
    EXPECT_EQ(grid.xqcMain()->FieldByName(QStringLiteral("LTFRCARTACEO"))->AsInteger(), 1);
}

TEST_P(TfrList, TheYearFilterShowsOneYearAndIsDisabledOnThePeriodsPage) {
    Declaration(1, 1, 1, D(31, 8, 2024), 0, {});
    Declaration(2, 2, 1, D(30, 6, 2025), 0, {});
    TfmVorTfr1 window;
    window.show();
    TfrVorTfrGrid& grid = *window.frVorTfrGrid();
    QComboBox& years = *grid.cbAnniSelect();
    // School years up to the end year of the first declaration (Bianchi, 2025), latest first.
    ASSERT_EQ(years.count(), 9);
    EXPECT_EQ(years.itemText(0), QStringLiteral("Tutti"));
    EXPECT_EQ(years.itemText(1), QStringLiteral("2025"));
    EXPECT_EQ(years.itemText(8), QStringLiteral("2018"));
    years.setCurrentText(QStringLiteral("2024"));
    // The year is that of the end date. Declaration 1 runs from 01/09/2023 to 31/08/2024 and is
    // kept; declaration 2 starts on 01/07/2024 but ends in 2025 and is left out.
    ASSERT_EQ(grid.xqcMain()->RecordCount(), 1);
    EXPECT_EQ(grid.xqcMain()->FieldByName(QStringLiteral("ITFRID"))->AsInteger(), 1);
    years.setCurrentText(QStringLiteral("Tutti"));
    EXPECT_EQ(grid.xqcMain()->RecordCount(), 2);

    grid.pcMain()->setCurrentWidget(grid.tsPeriodi());
    EXPECT_FALSE(years.isEnabled());
    EXPECT_FALSE(grid.laFiltra()->isEnabled());
    // The list and the periods page share one legend, so its labels are changed with the page and
    // have to be restored on the way back.
    EXPECT_EQ(grid.frVorStatoTFR()->laVerde()->text(), QStringLiteral("  Presenza  "));
    // isHidden() tells whether the label itself was hidden. isVisible() would also depend on the
    // windows around it being shown.
    EXPECT_TRUE(grid.frVorStatoTFR()->laBianca()->isHidden());
    grid.pcMain()->setCurrentWidget(grid.tsGrid());
    EXPECT_TRUE(years.isEnabled());
    EXPECT_FALSE(grid.frVorStatoTFR()->laBianca()->isHidden());
}

TEST_P(TfrList, AnEmptyListOffersOnlyAllYears) {
    TfmVorTfr2 window;
    window.show();
    // The years are stored all the same; without a first declaration there is no end year up to
    // which to offer them.
    EXPECT_EQ(window.frVorTfrGrid()->cbAnniSelect()->count(), 1);
    EXPECT_EQ(window.frVorTfrGrid()->cbAnniSelect()->itemText(0), QStringLiteral("Tutti"));
}

TEST_P(TfrList, TheTfr2WindowHasNoRedemptionsAndAnEmptyListOffersNoDeclarationCommand) {
    TfmVorTfr2 window;
    window.show();
    TfrVorTfrGrid& grid = *window.frVorTfrGrid();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Modello TFR/2"));
    // The same grid frame serves both windows, so the button exists here too and is just hidden.
    EXPECT_TRUE(grid.btnRiscatti()->isHidden());
    EXPECT_FALSE(grid.btnStampaModello()->isHidden());
    EXPECT_FALSE(grid.acStampaPeriodi->isEnabled());  // nothing to print in an empty list
    EXPECT_FALSE(grid.acDich->isEnabled()) << "\"Modello\" needs a declaration";
    EXPECT_FALSE(grid.acStampaModello->isEnabled());
    // Available, but nothing to correct or show in an empty list.
    EXPECT_FALSE(grid.acModifyValue->isEnabled());
    EXPECT_FALSE(grid.frVorTfrPer()->acQualifiche->isEnabled());
    // Opened for contrast: the button hidden above must be there in the other window, also with an
    // empty list.
    TfmVorTfr1 first;
    first.show();
    EXPECT_FALSE(first.frVorTfrGrid()->btnRiscatti()->isHidden());
}

TEST_P(TfrList, ThePeriodGridFollowsTheDeclarationWithColoursAndImagesByMonthAndKind) {
    Declaration(1, 1, 1, D(31, 8, 2024), 0, {});
    Declaration(2, 2, 1, D(31, 8, 2025), 0, {});
    TfmVorTfr1 window;
    window.show();
    TfrVorTfrGrid& grid = *window.frVorTfrGrid();
    Select(grid, 1);
    TfrVorTfrPer& periods = *grid.frVorTfrPer();
    const TEmDataSetModel& model = *periods.Model();
    // ASSERT, because the checks below read rows 0 and 1 directly.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("01/03/2024"));
    EXPECT_EQ(model.data(model.index(0, 7)).toString(), QStringLiteral("1.234,56"));
    // Text shown for absence code 13, which Declaration() gives to the April row.
    EXPECT_EQ(model.data(model.index(1, 12)).toString(), QStringLiteral("Altre cause"));
    // March (odd) white, April (even) light green.
    EXPECT_EQ(model.data(model.index(0, 3), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(model.data(model.index(1, 3), Qt::BackgroundRole).value<QColor>(), QColor(192, 220, 192));
    const QList<QIcon>& images = grid.frVorStatoTFR()->ilGrid();
    // The period rows take their images from the same list as the declarations: the first for the
    // March service, the third for the unpaid April absence.
    EXPECT_EQ(Key(model.data(model.index(0, 0), Qt::DecorationRole)), images.at(0).cacheKey());
    EXPECT_EQ(Key(model.data(model.index(1, 0), Qt::DecorationRole)), images.at(2).cacheKey());
    EXPECT_TRUE(model.data(model.index(0, 0)).toString().isEmpty());
    // The one further qualification is attached to the first period, hence row 0.
    EXPECT_EQ(model.RowValue(0, QStringLiteral("ALTRE_QUALIFICHE")).toInt(), 1);
    // Another declaration, its own rows.
    Select(grid, 2);
    ASSERT_EQ(model.rowCount(), 2);
    // The year tells the two declarations apart, because both have a period starting on 1 March.
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("01/03/2025"));
}

TEST_P(TfrList, ClickingATitleSortsTheListAndClickingAgainReversesKeepingTheCurrentDeclaration) {
    Declaration(1, 1, 1, D(31, 8, 2024), 0, {});
    Declaration(2, 2, 1, D(31, 8, 2025), 0, {});
    Declaration(3, 1, 1, D(30, 6, 2023), 0, {});
    TfmVorTfr1 window;
    window.show();
    TfrVorTfrGrid& grid = *window.frVorTfrGrid();
    QTableView& view = *grid.grFrame();
    QHeaderView* header = view.horizontalHeader();
    // Clicks the middle of a column title. A section starting at 100 and 80 wide is hit at 140.
    // The position is relative to the viewport, which is also the widget that receives the mouse
    // events of a header.
    const auto click = [&](int section) {
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    // Lists the ids in the order the grid shows them, read again at each call.
    const auto ids = [&] {
        QList<int> list;
        for (int r = 0; r < grid.Model()->rowCount(); ++r)
            list << grid.Model()->RowValue(r, QStringLiteral("ITFRID")).toInt();
        return list;
    };
    // Declaration 1 ends up in the middle in both orders by end date, so a sort that jumped to the
    // first or last row would be noticed at the end.
    Select(grid, 1);

    // "Cognome" by surname and name, then the other way.
    click(2);
    EXPECT_EQ(ids().first(), 2);  // Bianchi before Rossi
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    click(2);
    // Only Bianchi's place is checked here and above. Declarations 1 and 3 belong to the same
    // person, so the surname order says nothing about which of them comes first.
    EXPECT_EQ(ids().last(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // "Data fine" by its own field.
    click(6);
    // Back to ascending order, although the surname column was last sorted descending: a new
    // column starts afresh.
    EXPECT_EQ(ids(), (QList<int>{3, 1, 2}));
    EXPECT_EQ(header->sortIndicatorSection(), 6);
    click(6);
    EXPECT_EQ(ids(), (QList<int>{2, 1, 3}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The declaration chosen before stays the current one, in the data set and in the grid.
    EXPECT_EQ(grid.xqcMain()->FieldByName(QStringLiteral("ITFRID"))->AsInteger(), 1);
    // The grid's current row is checked apart from the data set, since after a sort the same row
    // number can stand for another declaration.
    EXPECT_EQ(grid.Model()->RowValue(view.currentIndex().row(), QStringLiteral("ITFRID")).toInt(), 1);
    EXPECT_TRUE(port.Messages().isEmpty()) << port.Texts().join(u'\n').toStdString();
}

TEST_P(TfrList, PrintingThePeriodsPreviewsTheCurrentDeclarationsRowsAndLeavesTheListsWhereTheyWere) {
    const QString source = SourcePath(QStringLiteral("data/etc/daz/Velmora/PERIODI.frf"));
    const QString installed = TdmVorReport::TemplateFile(QStringLiteral("PERIODI"));
    // QFile::copy() does not create directories and fails if the target already exists, so the
    // path is made first and the copy is asserted.
    QDir().mkpath(QFileInfo(installed).path());
    ASSERT_TRUE(QFile::copy(source, installed));
    Declaration(1, 1, 1, D(31, 8, 2024), 0, {});
    Declaration(2, 2, 1, D(31, 8, 2025), 1, {});  // on paper: its periods are printed all the same
    TdmVorReport report;
    TfmVorTfr1 window;
    window.show();
    TfrVorTfrGrid& grid = *window.frVorTfrGrid();
    EXPECT_TRUE(grid.btnStampaPeriodi()->isEnabled());
    Select(grid, 2);
    // Moves to the second period so that the position can be compared after printing. Preparing
    // the report has to read all the rows, and starting from the first one could not show whether
    // the place was restored.
    grid.frVorTfrPer()->xqcMain()->Last();
    QString html;
    // The filled report is taken while the preview is open and examined after it has closed.
    port.AcceptDialog(QStringLiteral("frRep"), [&](QDialog&) {
        html = report.FilledReport(QStringLiteral("PERIODI"));
        return 0;
    });
    grid.btnStampaPeriodi()->click();
    // The port records shown dialogs among its messages, so a single entry means that the preview
    // opened and no error came with it.
    ASSERT_EQ(port.Messages().size(), 1) << port.Texts().join(u'\n').toStdString();
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("QPrintPreviewDialog"));
    EXPECT_TRUE(html.contains(QStringLiteral("Bianchi")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td>01/03/2025</td><td>31/03/2025</td>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td>01/04/2025</td><td>30/04/2025</td>")));
    // This date occurs only in declaration 1, so finding it would mean the report had not been
    // limited to the current declaration.
    EXPECT_FALSE(html.contains(QStringLiteral("<td>01/03/2024</td>")));  // not the other declaration's rows
    EXPECT_EQ(grid.xqcMain()->FieldByName(QStringLiteral("ITFRID"))->AsInteger(), 2);
    EXPECT_EQ(grid.frVorTfrPer()->xqcMain()->RecNo(), 2);

    // A missing template is reported with its path, and the list goes on.
    ASSERT_TRUE(QFile::remove(installed));
    // Drops the preview's entry, so that the last message can only come from the second click.
    port.Clear();
    grid.btnStampaPeriodi()->click();
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("Modello di stampa non trovato: ") + installed);
    EXPECT_EQ(port.LastMessage().flags, 16);
}

// Creates the tests above for each database engine in the list.
INSTANTIATE_TEST_SUITE_P(Engines, TfrList, VELMORA_BACKENDS);

}  // namespace
