// The fee wizard on a real database from the real schema, offscreen with the scripted user port:
// the two statements of the month grid, the grid's rows, colours and registrations, the clicks
// that enable "Applica", the double click that confirms, and what ExecuteWizard writes.
#include "CoreFixture.h"
#include "DazRQuadro.h"
#include "EmClientDataSet.h"
#include "EmDataSetModel.h"
#include "EmParamManager.h"
#include "EmScriptedUserPort.h"
#include "EmSQLQuery.h"
#include "PesCAnno.h"
#include "VorFWizCompensi.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <tuple>

using namespace VelmoraTest;

namespace {

// Expected cell colours: green for a paid month, lime for the same cell while it is selected,
// yellow for a selected cell that carries no mark.
const QColor kGreen(0, 128, 0);
const QColor kLime(0, 255, 0);
const QColor kYellow(255, 255, 0);

// The number is padded to two digits to match the grid's column aliases: month 3 gives IMESID03,
// month 12 gives IMESID12.
QString MonthField(int month) {
    return QStringLiteral("IMESID%1").arg(month, 2, 10, QLatin1Char('0'));
}

}  // namespace

// Financial year 46 (2015) at school 1. Fee types of class 1: SUPPL. BREVI (1) and STIPENDIO (4)
// in section 10001, ORE ECC. (5) in section 10002, INDENNITA (6) in 10001 registered but never paid;
// FIS (3) is of class 3. Registrations (IREGSID: fee, month):
//   11: 1 March, 13: 1 March again, 12: 1 May, 16: 4 February, 17: 5 March, 19: 3 March  all paid;
//   14: 1 June at school 2 (paid), 15: 1 January 2016 (paid), 18: 6 April and 20: 1 July unpaid.
class WizCompensi : public SchemaTest {
protected:
    // When the fixture is skipped this returns before any global is replaced, so TearDown tests
    // IsSkipped again before restoring anything.
    void SetUp() override {
        SchemaTest::SetUp();
        if (IsSkipped())
            return;
        // Rows go in parents first: years, schools, months and sections before the fee types and
        // registrations that name them, and each registration before its paid period. Keep that
        // order when adding data, so that a reference enforced by the schema finds its target.
        TEmRowWriter& rows = Db().Rows();
        const auto text = [](const char* value) { return QVariant(QString::fromUtf8(value)); };
        // The key is the year minus 1969, so 2015 becomes 46 and 2016 becomes 47, the two values
        // used by the registrations below.
        for (int year : {2015, 2016})
            rows.Insert("TANF_ANNIFINANZ", {{"IANFID", year - 1969}, {"IANFVALORE", year},
                                            {"SANFDESC", QString::number(year)},
                                            {"DANFZERANINIZIO", QDate(year, 1, 1)},
                                            {"DANFZERANFINE", QDate(year, 12, 31)}});
        for (int school : {1, 2})
            rows.Insert("TDWG_ISTITUTI", {{"IDWGID", school}, {"SDWGDESC", QStringLiteral("Istituto %1").arg(school)}});
        for (int month = 1; month <= 12; ++month)
            rows.Insert("TMES_MESI", {{"IMESID", month}});
        for (int section : {10001, 10002})
            rows.Insert("TCOS_SEZIONI", {{"ICOSID", section}});
        for (const auto& [id, name, section, feeClass] :
             {std::tuple{1, "SUPPL. BREVI", 10001, 1}, std::tuple{4, "STIPENDIO", 10001, 1},
              std::tuple{5, "ORE ECC.", 10002, 1}, std::tuple{6, "INDENNITA", 10001, 1},
              std::tuple{3, "FIS", 10002, 3}})
            rows.Insert("TCOT_COMPENSI", {{"ICOTID", id}, {"SCOTSDESC", text(name)},
                                          {"SCOTLDESC", text(name)}, {"ICOSID", section},
                                          {"ICOTFONDAMENTALE", feeClass}});
        rows.Insert("TANA_ANAGRAFE", {{"IANAID", 1}, {"SANACOGNOME", text("ROSSI")}, {"SANANOME", text("Anna")}});
        // Every paid period hangs on this one contract, even for registrations 14 and 15. Those
        // two can therefore be left out only because of the school and year on the registration
        // itself.
        rows.Insert("TACOM_RAPPORTI", {{"IACOMID", 101}, {"IANAID", 1}, {"IANFID", 46}, {"IDWGID", 1}});
        // IREGSID, year, school, month, fee, paid
        for (const auto& [id, year, school, month, fee, paid] :
             {std::tuple{11, 46, 1, 3, 1, true}, std::tuple{13, 46, 1, 3, 1, true}, std::tuple{12, 46, 1, 5, 1, true},
              std::tuple{16, 46, 1, 2, 4, true}, std::tuple{17, 46, 1, 3, 5, true}, std::tuple{19, 46, 1, 3, 3, true},
              std::tuple{14, 46, 2, 6, 1, true}, std::tuple{15, 47, 1, 1, 1, true}, std::tuple{18, 46, 1, 4, 6, false},
              std::tuple{20, 46, 1, 7, 1, false}}) {
            rows.Insert("TREGS_REGISTRAZIONI", {{"IREGSID", id}, {"IANFID", year}, {"IDWGID", school},
                                                {"IMESID", month}, {"ICOTID", fee}});
            // A registration is unpaid simply because it has no row here. The period key is 100
            // plus the registration key (11 gives 111), and the period ends on day 28 because that
            // day exists in February too.
            if (paid)
                rows.Insert("TVAPE_PERIODIPAGATI", {{"IVAPEID", 100 + id}, {"IACOMID", 101}, {"IREGSID", id},
                                                    {"ICOTID", fee}, {"IMESID", month},
                                                    {"DVAPEINIZIO", QDate(2015, month, 1)},
                                                    {"DVAPEFINE", QDate(2015, month, 28)}});
        }

        // The manager gets its connection before it becomes global, and the previous one is saved
        // first so that TearDown can put it back. School 1 and year 46 are the context the wizard
        // is then expected to work in.
        m_manager.SetConnection(&Db().Connection());
        m_previousManager = TEmParamManager::Global();
        TEmParamManager::SetGlobal(&m_manager);
        m_manager.SetParams(QStringLiteral("EMUP_DwgId"), 1);
        CurrentFinancialYear().Load(46);

        // The computation's parameter record, as the import command leaves it.
        for (const auto& [name, type] :
             {std::pair{"MESE_FINALE", TEmFieldType::Integer}, std::pair{"ANNO_FINALE", TEmFieldType::Integer},
              std::pair{"TFR1_2", TEmFieldType::Integer}, std::pair{"FINO_A_ULTIMO_INVIATO", TEmFieldType::Boolean},
              std::pair{"ICOTID", TEmFieldType::Integer}, std::pair{"ICOTFONDAMENTALE", TEmFieldType::Integer},
              std::pair{"IMESID", TEmFieldType::Integer}, std::pair{"MODIFICABILE", TEmFieldType::Boolean},
              std::pair{"COMPENSI", TEmFieldType::Boolean}})
            params.AddFieldDef(QString::fromLatin1(name), type);
        // The field definitions must be complete before the dataset is created. The single record
        // holds only TFR1_2; the other fields stay null, so a test can tell a field the wizard
        // wrote from one it left alone.
        params.CreateDataSet();
        params.Append();
        params.FieldByName(QStringLiteral("TFR1_2"))->SetAsInteger(1);
        params.Post();
        m_scope = std::make_unique<TEmUserPortScope>(port);
    }
    // Undoes SetUp in reverse: the scripted port goes first, then the globals, and the base class
    // last, because m_manager points at the connection of its database. After a skip there is no
    // saved manager, and restoring would install a null one.
    void TearDown() override {
        m_scope.reset();
        if (!IsSkipped()) {
            TEmParamManager::SetGlobal(m_previousManager);
            CurrentFinancialYear().Clear();
        }
        SchemaTest::TearDown();
    }

    // Runs ExecuteWizard; `operate` acts as the operator on the wizard on view. Unless that closed
    // the wizard with "Applica", the operator then cancels it.
    QString Run(const std::function<void(TfmVorWizCompensi&)>& operate) {
        // Proves that the dialog really opened. Without it, a wizard that never appeared would
        // skip every check inside `operate` and the test could still pass.
        bool shown = false;
        port.AcceptDialog(QStringLiteral("TfmVorWizCompensi"), [&](QDialog& d) {
            shown = true;
            auto& wizard = static_cast<TfmVorWizCompensi&>(d);
            wizard.show();
            // Pending events are processed so that the grid is laid out before `operate` runs; the
            // mouse helpers take their click positions from its cell rectangles.
            QApplication::processEvents();
            operate(wizard);
            // Result 1 means `operate` has already confirmed the wizard. In any other case it is
            // hidden here and the handler answers 0, which the caller sees as a cancel.
            if (wizard.result() != 1)
                wizard.hide();
            return wizard.result() == 1 ? 1 : 0;
        });
        // The tests expect the window title back after a confirmation and an empty string after a
        // cancel.
        const QString caption = ExecuteWizard<TfmVorWizCompensi>(params);
        EXPECT_TRUE(shown);
        return caption;
    }

    // Finds the row by its description, so callers don't depend on the sort order. Month 0 stands
    // for the description column, and a fee type that is not in the grid gives an invalid index.
    static QModelIndex Cell(TfrDazQuadroRiep& frame, const char* fee, int month) {
        TEmDataSetModel& model = *frame.Model();
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.RowValue(row, QStringLiteral("SCOTSDESC")).toString() == QLatin1String(fee))
                return model.index(row, model.ColumnOfField(month ? MonthField(month) : QStringLiteral("SCOTSDESC")));
        return QModelIndex();
    }
    // The event goes to the viewport because visualRect returns viewport coordinates. The cell
    // must be laid out and in view for its centre to be hit.
    static void Click(TfrDazQuadroRiep& frame, const QModelIndex& index) {
        QTableView& grid = *frame.grQuadro();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(index).center());
    }
    // A plain click comes first at the same point, so the cell is already selected when the double
    // click arrives, as it would be with a real mouse.
    static void DoubleClick(TfrDazQuadroRiep& frame, const QModelIndex& index) {
        QTableView& grid = *frame.grQuadro();
        const QPoint at = grid.visualRect(index).center();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, at);
    }
    // Reads the colour from the model's background role, not from painted pixels, so style and
    // platform drawing do not affect the comparison.
    static QColor Background(TfrDazQuadroRiep& frame, const QModelIndex& index) {
        return frame.Model()->data(index, Qt::BackgroundRole).value<QColor>();
    }

    // A field that was never written gives an invalid variant, which is how the tests check that a
    // cancelled wizard left it untouched.
    QVariant Param(const char* name) { return params.FieldByName(QString::fromLatin1(name))->Value(); }

    TEmScriptedUserPort port;
    TEmClientDataSet params;

private:
    // Each test has its own manager, so parameters set in one do not reach the next.
    TEmParamManager m_manager;
    TEmParamManager* m_previousManager = nullptr;
    // Declared after `port`, so it is destroyed before the port it refers to even if TearDown has
    // not reset it.
    std::unique_ptr<TEmUserPortScope> m_scope;
};

TEST_P(WizCompensi, StatementsGiveTheFeeTypesOfTheClassAndTheFirstPaidRegistrationOfEachMonth) {
    TEmSQLQuery values;
    QueryStore().LoadCommand(QStringLiteral("QRY_RIEP_QUADRO_VAL"), values, QStringLiteral("EXECUTE"));
    values.ParamByName(QStringLiteral("IANFID")).SetAsInteger(46);
    values.ParamByName(QStringLiteral("IDWGID")).SetAsInteger(1);
    values.Open();
    // The comparison covers row order as well: by fee, then by month. This statement has no fee
    // class parameter, which is why FIS, of class 3, appears as 3/3/19.
    QStringList found;
    for (; !values.Eof(); values.Next())
        found << QStringLiteral("%1/%2/%3").arg(values.FieldByName(QStringLiteral("ICOTID"))->AsInteger())
                     .arg(values.FieldByName(QStringLiteral("IMESID"))->AsInteger())
                     .arg(values.FieldByName(QStringLiteral("IREGSID"))->AsInteger());
    // fee/month/registration: the repeated March registration gives its first key; the other
    // school, the other year and the unpaid registrations give nothing.
    EXPECT_EQ(found, QStringList({"1/3/11", "1/5/12", "3/3/19", "4/2/16", "5/3/17"}));

    TEmSQLQuery main;
    QueryStore().LoadCommand(QStringLiteral("QRY_RIEP_QUADRO"), main, QStringLiteral("SELECT"));
    // The month columns are generated in code and formatted into the statement, so this has to
    // come before Open; the loop below reads them by name.
    TPesQueryText::FormatCommand(main, {TfrDazQuadroRiep::MonthColumns()});
    // School is not among the parameters, so this statement narrows by class and year only.
    // INDENNITA is returned although its one registration is unpaid.
    EXPECT_EQ(main.Params().Names(), QStringList({"ICOTFONDAMENTALE", "IANFID"}));
    main.ParamByName(QStringLiteral("IANFID")).SetAsInteger(46);
    main.ParamByName(QStringLiteral("ICOTFONDAMENTALE")).SetAsInteger(1);
    main.Open();
    QStringList fees;
    for (; !main.Eof(); main.Next()) {
        fees << main.FieldByName(QStringLiteral("SCOTSDESC"))->AsString();
        // The statement itself gives each month a zero mark and a null registration. The paid
        // months come from the other statement.
        for (int month = 1; month <= 12; ++month) {
            EXPECT_EQ(main.FieldByName(MonthField(month))->AsInteger(), 0);
            EXPECT_TRUE(main.FieldByName(QStringLiteral("IREGSID%1").arg(month, 2, 10, QLatin1Char('0')))->IsNull());
        }
    }
    // Class 1 with a registration in the year, by description; sections are the wizard's filter.
    EXPECT_EQ(fees, QStringList({"INDENNITA", "ORE ECC.", "STIPENDIO", "SUPPL. BREVI"}));
}

TEST_P(WizCompensi, GridShowsThePaidMonthsOfSection10001InGreen) {
    const QString caption = Run([&](TfmVorWizCompensi& wizard) {
        EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Import dati TFR - E.F. 2015"));
        EXPECT_EQ(wizard.CurrentPageName(), QStringLiteral("tsMeseComp"));
        EXPECT_TRUE(wizard.ckUltimo()->isChecked());
        EXPECT_FALSE(wizard.ckModifica()->isChecked());
        TfrDazQuadroRiep& frame = *wizard.frdazQuadroRiep();
        TEmDataSetModel& model = *frame.Model();
        // Two of the four class 1 fee types remain: ORE ECC. belongs to section 10002 and
        // INDENNITA has no paid month. A failed ASSERT leaves only this lambda, before the rows
        // below are read, and Run then cancels the wizard as usual.
        ASSERT_EQ(model.rowCount(), 2);
        EXPECT_EQ(model.RowValue(0, QStringLiteral("SCOTSDESC")).toString(), QStringLiteral("STIPENDIO"));
        EXPECT_EQ(model.RowValue(1, QStringLiteral("SCOTSDESC")).toString(), QStringLiteral("SUPPL. BREVI"));
        EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Compenso"));
        // Column 0 is the description, so a month's column index equals its number.
        EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("MAR"));

        // SUPPL. BREVI: March and May paid (first registrations 11 and 12); June was paid at the
        // other school and July never.
        const QColor window = frame.grQuadro()->palette().color(QPalette::Base);
        // Unmarked cells are compared with the grid's own base colour, not a fixed one. An empty
        // QVariant converts to 0, as does a null registration, so months 6 and 7 expect 0 where
        // months 3 and 5 expect 11 and 12.
        for (const auto& [month, colour, registration] :
             {std::tuple{3, kGreen, QVariant(11)}, std::tuple{5, kGreen, QVariant(12)},
              std::tuple{6, window, QVariant()}, std::tuple{7, window, QVariant()}}) {
            const QModelIndex cell = Cell(frame, "SUPPL. BREVI", month);
            EXPECT_EQ(Background(frame, cell), colour) << month;
            // The paid mark is shown by colour alone; its number must not appear as text.
            EXPECT_EQ(model.data(cell).toString(), QString()) << month;
            EXPECT_EQ(model.RowValue(1, QStringLiteral("IREGSID%1").arg(month, 2, 10, QLatin1Char('0'))).toLongLong(),
                      registration.toLongLong())
                << month;
        }
        EXPECT_EQ(model.data(Cell(frame, "SUPPL. BREVI", 3), Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
        EXPECT_EQ(Background(frame, Cell(frame, "STIPENDIO", 2)), kGreen);
        // March was paid for other fee types but not for STIPENDIO, so a payment must colour only
        // the row of its own fee type.
        EXPECT_EQ(Background(frame, Cell(frame, "STIPENDIO", 3)), window);
        // Nothing has been clicked yet, so the presence of green cells alone must not enable the
        // button.
        EXPECT_FALSE(wizard.ApplyButton()->isEnabled());
        // Nothing can be inserted into or deleted from the grid, and nobody is asked.
        EXPECT_THROW(frame.xqcMain()->Insert(), EEmAbort);
        EXPECT_THROW(frame.xqcMain()->Delete(), EEmAbort);
        EXPECT_EQ(model.rowCount(), 2);
        EXPECT_TRUE(port.Texts().isEmpty());
    });
    EXPECT_EQ(caption, QString());
    // Cancelled: only the fee class was written.
    EXPECT_EQ(Param("ICOTFONDAMENTALE").toInt(), 1);
    EXPECT_FALSE(Param("IMESID").isValid());
    EXPECT_FALSE(Param("COMPENSI").isValid());
}

TEST_P(WizCompensi, OnlyAColouredCellEnablesApplicaWhichWritesTheChoice) {
    const QString caption = Run([&](TfmVorWizCompensi& wizard) {
        TfrDazQuadroRiep& frame = *wizard.frdazQuadroRiep();
        QPushButton& apply = *wizard.ApplyButton();
        // An uncoloured month: "Applica" stays disabled and the wizard says why.
        Click(frame, Cell(frame, "SUPPL. BREVI", 7));
        // The selection follows the click even on an empty month; only the button depends on the
        // mark.
        EXPECT_EQ(frame.SelectedMonth(), 7);
        EXPECT_EQ(frame.SelectedFee(), 1);
        EXPECT_FALSE(apply.isEnabled());
        EXPECT_EQ(Background(frame, Cell(frame, "SUPPL. BREVI", 7)), kYellow);
        EXPECT_EQ(frame.laAvviso()->text(),
                  QStringLiteral("Nessun pagamento di SUPPL. BREVI nel mese di luglio: scegliere un mese colorato."));
        // Clicking a disabled button has no effect in Qt, so the wizard must still be open
        // afterwards.
        apply.click();
        EXPECT_TRUE(wizard.isVisible());
        // The description column chooses no month.
        Click(frame, Cell(frame, "STIPENDIO", 0));
        // Month 0 means no month chosen, while the fee still follows the row.
        EXPECT_EQ(frame.SelectedMonth(), 0);
        EXPECT_EQ(frame.SelectedFee(), 4);
        EXPECT_FALSE(apply.isEnabled());
        // A green one enables it, and shows lime while selected.
        Click(frame, Cell(frame, "SUPPL. BREVI", 3));
        EXPECT_TRUE(apply.isEnabled());
        EXPECT_EQ(Background(frame, Cell(frame, "SUPPL. BREVI", 3)), kLime);
        EXPECT_FALSE(frame.laAvviso()->isVisible());
        // Moving with the keyboard to another fee type's empty month disables it again.
        QTest::keyClick(frame.grQuadro(), Qt::Key_Up);
        // Up keeps the March column and moves to STIPENDIO, which has no payment in March. Left
        // then reaches February, paid by registration 16, and the button is enabled again.
        EXPECT_EQ(frame.SelectedFee(), 4);
        EXPECT_FALSE(apply.isEnabled());
        QTest::keyClick(frame.grQuadro(), Qt::Key_Left);
        EXPECT_EQ(frame.SelectedMonth(), 2);
        EXPECT_TRUE(apply.isEnabled());
        // Both boxes are switched away from their initial state, so the values checked below
        // cannot be mere defaults.
        wizard.ckModifica()->setChecked(true);
        wizard.ckUltimo()->setChecked(false);
        apply.click();
    });
    EXPECT_EQ(caption, QStringLiteral("Import dati TFR - E.F. 2015"));
    EXPECT_EQ(Param("IMESID").toInt(), 2);
    EXPECT_EQ(Param("ICOTID").toInt(), 4);
    EXPECT_EQ(Param("MESE_FINALE").toInt(), 2);
    // This is the calendar year of the financial year, not its key 46.
    EXPECT_EQ(Param("ANNO_FINALE").toInt(), 2015);
    EXPECT_FALSE(Param("FINO_A_ULTIMO_INVIATO").toBool());
    EXPECT_TRUE(Param("MODIFICABILE").toBool());
    EXPECT_TRUE(Param("COMPENSI").toBool());
    // Still the value from SetUp: confirming must not disturb fields that the wizard does not own.
    EXPECT_EQ(Param("TFR1_2").toInt(), 1);
    // Browse state shows that the changes were posted and the record was not left in edit.
    EXPECT_EQ(params.State(), TEmDataSetState::Browse);
}

TEST_P(WizCompensi, DoubleClickOnAGreenCellConfirmsAtOnceAndOnAnEmptyOneDoesNothing) {
    const QString caption = Run([&](TfmVorWizCompensi& wizard) {
        TfrDazQuadroRiep& frame = *wizard.frdazQuadroRiep();
        // April has a registration only for INDENNITA, and an unpaid one, so this cell has no mark
        // and the wizard must stay open.
        DoubleClick(frame, Cell(frame, "SUPPL. BREVI", 4));
        EXPECT_TRUE(wizard.isVisible());
        EXPECT_FALSE(frame.Frozen());
        DoubleClick(frame, Cell(frame, "SUPPL. BREVI", 3));
        // The double click confirms without the button, so Run finds result 1 and does not cancel.
        EXPECT_TRUE(frame.Frozen());
    });
    EXPECT_EQ(caption, QStringLiteral("Import dati TFR - E.F. 2015"));
    EXPECT_EQ(Param("IMESID").toInt(), 3);
    EXPECT_EQ(Param("MESE_FINALE").toInt(), 3);
    EXPECT_EQ(Param("ANNO_FINALE").toInt(), 2015);
    EXPECT_EQ(Param("ICOTID").toInt(), 1);
    // The boxes were not touched, so their initial states are written: ckUltimo checked,
    // ckModifica unchecked.
    EXPECT_TRUE(Param("FINO_A_ULTIMO_INVIATO").toBool());
    EXPECT_FALSE(Param("MODIFICABILE").toBool());
    EXPECT_TRUE(Param("COMPENSI").toBool());
}

TEST_P(WizCompensi, AYearWithoutPaymentsShowsAnEmptyGridThatCannotBeConfirmed) {
    // Only the payments go; the registrations remain, so the main statement still has fee types to
    // return. The empty grid thus shows that fee types without a paid month are dropped. This must
    // run before the wizard opens.
    Db().Exec(QStringLiteral("DELETE FROM TVAPE_PERIODIPAGATI"));
    const QString caption = Run([&](TfmVorWizCompensi& wizard) {
        TfrDazQuadroRiep& frame = *wizard.frdazQuadroRiep();
        EXPECT_EQ(frame.Model()->rowCount(), 0);
        EXPECT_EQ(frame.laAvviso()->text(),
                  QStringLiteral("Nessun pagamento registrato nell'esercizio finanziario 2015 per questo tipo di compenso."));
        EXPECT_TRUE(frame.laAvviso()->isVisible());
        EXPECT_FALSE(wizard.ApplyButton()->isEnabled());
        // Called directly, bypassing the disabled button, to show that Apply itself refuses when
        // nothing is selected.
        EXPECT_FALSE(wizard.Apply());
    });
    EXPECT_EQ(caption, QString());
    EXPECT_FALSE(Param("IMESID").isValid());
}

// Calls static functions only, so it needs no database and runs once, outside the engine suite.
TEST(WizCompensiDisplay, MarksColoursAndMonthsOfTheGrid) {
    // Differs from every mark colour, so a cell that merely passes the window colour through can
    // be recognised.
    const QColor window(250, 250, 250);
    // value, text, unselected colour, selected colour, text colour
    const std::tuple<qint64, const char*, QColor, QColor, QColor> cases[] = {
        {0, "", window, kYellow, QColor()},
        {1, "", QColor(255, 0, 0), QColor(255, 153, 0), QColor(Qt::white)},
        {2, "", kGreen, kLime, QColor(Qt::white)},
        {4, "", window, kYellow, QColor()},
        {5, "M", QColor(255, 0, 0), QColor(255, 153, 0), QColor(Qt::white)},
        {8, "M", window, kYellow, QColor()},
        {9, "T", QColor(255, 0, 0), QColor(255, 153, 0), QColor(Qt::white)},
        {16, "T", window, kYellow, QColor()},
        {18, "C", kGreen, kLime, QColor(Qt::white)},
    };
    // In these cases the text goes by range: nothing up to 4, M for 5 and 8, T for 9 and 16, C for
    // 18. The colour goes by the remainder of division by 4: 5 and 9 are red like 1, 18 is green
    // like 2, and 4, 8 and 16 keep the window colour.
    for (const auto& [value, text, plain, selected, ink] : cases) {
        EXPECT_EQ(TfrDazQuadroBase::MarkText(value), QString::fromLatin1(text)) << value;
        EXPECT_EQ(TfrDazQuadroBase::CellColor(value, false, window), plain) << value;
        EXPECT_EQ(TfrDazQuadroBase::CellColor(value, true, window), selected) << value;
        // An invalid QColor means that the cell sets no text colour of its own; marks with a red
        // or green background use white.
        EXPECT_EQ(TfrDazQuadroBase::TextColor(value), ink) << value;
    }
    EXPECT_EQ(TfrDazQuadroBase::MonthOfField(QStringLiteral("IMESID03")), 3);
    EXPECT_EQ(TfrDazQuadroBase::MonthOfField(QStringLiteral("IMESID12")), 12);
    // A field that is not a month gives 0, the same value SelectedMonth reports for the
    // description column.
    EXPECT_EQ(TfrDazQuadroBase::MonthOfField(QStringLiteral("SCOTSDESC")), 0);
    // The fragment starts with a comma because it continues an existing column list. The
    // comparison is exact, including the double spaces.
    EXPECT_EQ(TfrDazQuadroRiep::MonthColumns(1),
              QStringLiteral(",CAST(0 As  INTEGER) As IMESID01,CAST(NULL As  INTEGER) As IREGSID01"));
}

// Runs each TEST_P above once for every backend in VELMORA_BACKENDS, so the expected rows and
// their order must hold on all of them.
INSTANTIATE_TEST_SUITE_P(Engines, WizCompensi, VELMORA_BACKENDS);
