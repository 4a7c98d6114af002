// "Gestione riscatti" offscreen on a real database: the checks before a row is written, the month
// boxes kept in their columns, the instalment rules, new rows and their keys, the dialog opened
// from the TFR1 list, and the upgrade of databases that kept the act numbers as integers.
#include "CalcFixture.h"
#include "EmDataSetModel.h"
#include "EmScriptedUserPort.h"
#include "EmSearchDialog.h"
#include "VorFTfr.h"
#include "VorFTfrRiscatti.h"
#include "VorRTfrGrid.h"
#include "VorRTfrRiscatti.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Fixture for the redemption frame. Each test starts from the same small database: six school
// years, two declarations and two redemptions that both belong to declaration 1. The tests drive
// the frame through its own actions and boxes, while a scripted port collects the messages and
// answers the dialogs. They then compare what the frame shows with what SQL reads back from the
// table.
class Riscatti : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        // The base set-up may skip the test. TearDown still runs in that case, with scope left
        // empty, and resetting an empty pointer does no harm.
        if (IsSkipped())
            return;
        // The key differs from the year on purpose of the lookup test: 1997 is stored under key 7,
        // so a field that ends up with 1997 holds the value and not the key. The description of
        // that row is "1997/1998".
        for (int year = 1995; year <= 2000; ++year)
            Db().Insert("TANS_ANNISCOLAST", {{"IANSID", year - 1990},
                                             {"IANSVALORE", year},
                                             {"SANSDESC", QStringLiteral("%1/%2").arg(year).arg(year + 1)}});
        // The declarations come before the redemptions because ITFRID must point to an existing
        // row of TTFR_DIC.
        Declaration(1);
        Declaration(2);
        // Two redemptions of declaration 1 (the later one first in the table), none of 2.
        Db().Insert("TRIS_RISCATTI", {{"IRISID", 1}, {"ITFRID", 1}, {"DRISDAL", D(1, 9, 1992)}, {"DRISAL", D(31, 8, 1994)},
                                      {"IRISPOSNUM", QStringLiteral("123/2001")}, {"IRISDELNUM", QStringLiteral("45")},
                                      {"SRIS1RATAMESE", QStringLiteral("GENNAIO")},
                                      {"SRISULTRATAMESE", QStringLiteral("FEBBRAIO")},
                                      {"SRISRIPRMESE", QStringLiteral("MARZO")},
                                      {"SRISPROSMESE", QStringLiteral("APRILE")}});
        // This row has the higher key but the earlier period, so the frame shows it first. A test
        // that opens declaration 1 and does not move therefore works on IRISID 2, which is why
        // many checks below read key 2.
        Db().Insert("TRIS_RISCATTI", {{"IRISID", 2}, {"ITFRID", 1}, {"DRISDAL", D(1, 9, 1985)}, {"DRISAL", D(31, 8, 1987)},
                                      {"SRISPROSMESE", QStringLiteral("DICEMBRE")}});
        // The two rows were inserted with keys of their own, so the generator has to be brought up
        // to 2 by hand. The next new row then takes 3; left behind, the generator could hand out a
        // key already in use.
        Db().Exec(QStringLiteral("UPDATE TYGEN SET IYGENVALORE = 2 WHERE SYGENTABELLA = 'TRIS_RISCATTI'"));
        scope = std::make_unique<TEmUserPortScope>(port);
    }
    void TearDown() override {
        // The dialog instance is kept between openings, so it would live on into the next test. It
        // goes first, while the port and the database are still there; the base class tears down
        // last.
        TfmVorTfrRiscatti::FreeInstance();
        scope.reset();
        CalcTest::TearDown();
    }
    void Declaration(int id) {
        Db().Insert("TTFR_DIC", {{"ITFRID", id}, {"IANAID", 1}, {"ITFR1_2", 1}, {"DTFRDAL", D(1, 9, 2024)},
                                 {"DTFRAL", D(31, 8, 2025)}, {"STFRORIGINE", QStringLiteral("P")}});
    }
    // The declaration is given twice: as the key the frame works for and as the value the list is
    // opened on. The two must agree, or the rows listed and the rows added would belong to
    // different declarations.
    void Open(TfrVorTfrRiscatti& frame, int declaration) {
        frame.SetDeclarationKey(declaration);
        frame.OpenRedemptionList(QStringLiteral("ITFRID"), declaration);
    }
    // Gives the live field of the current row, so the same call reads another row after the
    // dataset moves. A test puts the dataset in edit or insert before it sets a value through
    // this.
    static TEmField& F(TfrVorTfrRiscatti& frame, const char* name) {
        return *frame.xqcMain()->FieldByName(QLatin1String(name));
    }
    // Chooses a month as the operator does (the item, then the box's activation).
    static void Choose(QComboBox& box, const QString& month) {
        const int index = box.findText(month);
        // findText answers -1 when no item has exactly this text. The assertion then leaves only
        // this helper, and the calling test goes on with its next line.
        ASSERT_GE(index, 0) << month.toStdString();
        box.setCurrentIndex(index);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is emitted here to let the frame react as it would to the operator.
        Q_EMIT box.activated(index);
    }
    // Reads the table by SQL, past the frame's dataset, so it tells what was really written. A
    // null result means a null column or no such row; the delete test relies on the second. The
    // column name is pasted into the statement, so pass only literal names.
    QVariant Stored(const QString& column, int id) {
        return Db().Scalar(QStringLiteral("SELECT %1 FROM TRIS_RISCATTI WHERE IRISID = %2").arg(column).arg(id));
    }
    // Counts the rows of every declaration, so the two of declaration 1 are included even while
    // the frame shows declaration 2.
    int Count() { return Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TRIS_RISCATTI")).toInt(); }
    // The boxes come in the order first instalment, last instalment, SRISRIPRMESE, SRISPROSMESE.
    // For IRISID 1 that gives GENNAIO, FEBBRAIO, MARZO, APRILE, four different months, so two
    // swapped boxes would show.
    QStringList Months(TfrVorTfrRiscatti& frame) {
        QStringList texts;
        for (int i = 0; i < 4; ++i)
            texts << frame.MonthBox(i)->currentText();
        return texts;
    }

    // Declared before scope, which refers to it: members are destroyed in reverse order, so the
    // port outlives its scope.
    TEmScriptedUserPort port;
    std::unique_ptr<TEmUserPortScope> scope;
};

TEST_P(Riscatti, PeriodDatesAreRequiredUpTo29May2000AndARefusedRowStaysInEditWithNothingWritten) {
    struct Case {
        const char* name;
        // An invalid QDate stands for a date the operator leaves empty.
        QDate from, to;
        QString refusal;  // empty: written
    };
    // The expected texts are compared whole with the message shown, so any change of wording in
    // the frame has to be made here too.
    const QString dalOver = QStringLiteral("Data \"Periodo Dal\" non valida, deve esssere minore di 30/05/2000");
    const QString alOver = QStringLiteral("Data \"Periodo Al\" non valida, deve esssere minore di 30/05/2000");
    // The cases sit on both sides of each limit. 29 May 2000 is the last day accepted and 30 May
    // the first refused; an end equal to the start passes, while 31 May 1995 after a start of 1
    // June is refused. When both dates are wrong, the message is the one about the start, so the
    // order of the checks matters.
    const Case cases[] = {
        {"no start", QDate(), D(31, 12, 1990), QStringLiteral("Data \"Periodo Dal\" obbligatoria")},
        {"no end", D(1, 1, 1990), QDate(), QStringLiteral("Data \"Periodo Al\" obbligatoria")},
        {"neither: the start first", QDate(), QDate(), QStringLiteral("Data \"Periodo Dal\" obbligatoria")},
        {"start on 30 May 2000", D(30, 5, 2000), D(30, 5, 2000), dalOver},
        {"end on 30 May 2000", D(1, 1, 2000), D(30, 5, 2000), alOver},
        {"end in 2001", D(1, 1, 1999), D(1, 1, 2001), alOver},
        {"end before start", D(1, 6, 1995), D(31, 5, 1995),
         QStringLiteral("Data \"Periodo Al\" non valida, deve essere uguale o successiva alla data \"Periodo Dal\"")},
        {"end on 29 May 2000", D(1, 1, 2000), D(29, 5, 2000), QString()},
        {"one day", D(29, 5, 2000), D(29, 5, 2000), QString()},
        {"long before", D(1, 9, 1970), D(31, 8, 1975), QString()},
    };
    TfrVorTfrRiscatti frame;
    frame.show();
    // Declaration 2 has no redemptions, so the list starts empty and then holds only the rows
    // accepted by the loop.
    Open(frame, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port.Clear();
        const int before = Count();
        frame.acInsert->trigger();
        ASSERT_TRUE(frame.Editing());
        // A missing date is not set at all, so the field keeps the null of a new row.
        if (c.from.isValid())
            F(frame, "DRISDAL").SetAsDate(c.from);
        if (c.to.isValid())
            F(frame, "DRISAL").SetAsDate(c.to);
        frame.acPost->trigger();
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(port.Messages().isEmpty()) << port.Texts().join(u'\n').toStdString();
            EXPECT_FALSE(frame.Editing());
            EXPECT_EQ(Count(), before + 1);
            continue;
        }
        // One refused post gives one message, even in the case where both dates are missing.
        ASSERT_EQ(port.Messages().size(), 1);
        EXPECT_EQ(port.LastMessage().text, c.refusal);
        EXPECT_EQ(frame.xqcMain()->State(), TEmDataSetState::Insert);
        EXPECT_EQ(Count(), before);
        // A refused row stays in insert with its values, so it has to be dropped before the next
        // case begins its own.
        frame.acCancel->trigger();
    }
    // The same checks guard a change of a stored row: refused, the database keeps the old date.
    ASSERT_TRUE(frame.xqcMain()->Locate(QStringLiteral("DRISDAL"), D(1, 9, 1970)));
    const int id = int(F(frame, "IRISID").AsInteger());
    port.Clear();
    frame.acEdit->trigger();
    // The start of 1970 remains valid, so only the limit on the end date can refuse this post.
    F(frame, "DRISAL").SetAsDate(D(31, 5, 2000));
    frame.acPost->trigger();
    EXPECT_EQ(port.LastMessage().text, alOver);
    EXPECT_EQ(frame.xqcMain()->State(), TEmDataSetState::Edit);
    EXPECT_EQ(Stored(QStringLiteral("DRISAL"), id).toDate(), D(31, 8, 1975));
}

TEST_P(Riscatti, MonthBoxesShowTheirOwnColumnsAndAChosenMonthIsKeptThroughLaterPosts) {
    TfrVorTfrRiscatti frame;
    frame.show();
    Open(frame, 1);
    ASSERT_EQ(frame.xqcMain()->RecordCount(), 2);
    // Ordered by period: the 1985 redemption first, with only the "continued up to" month.
    EXPECT_EQ(Months(frame), (QStringList{QString(), QString(), QString(), QStringLiteral("DICEMBRE")}));
    frame.xqcMain()->Next();
    EXPECT_EQ(Months(frame), (QStringList{QStringLiteral("GENNAIO"), QStringLiteral("FEBBRAIO"),
                                          QStringLiteral("MARZO"), QStringLiteral("APRILE")}));
    // Thirteen items: the empty one at index 0 and the twelve months after it, which puts DICEMBRE
    // at index 12.
    ASSERT_EQ(frame.MonthBox(0)->count(), 13);
    EXPECT_EQ(frame.MonthBox(0)->itemText(12), QStringLiteral("DICEMBRE"));

    // Choosing a month on a browsed row edits it; the post writes it and the box keeps showing it.
    Choose(*frame.MonthBox(0), QStringLiteral("MAGGIO"));
    EXPECT_EQ(frame.xqcMain()->State(), TEmDataSetState::Edit);
    EXPECT_TRUE(frame.acPost->isEnabled());
    frame.acPost->trigger();
    EXPECT_TRUE(port.Messages().isEmpty()) << port.Texts().join(u'\n').toStdString();
    EXPECT_EQ(frame.MonthBox(0)->currentText(), QStringLiteral("MAGGIO"));
    EXPECT_EQ(F(frame, "SRIS1RATAMESE").AsString(), QStringLiteral("MAGGIO"));
    EXPECT_EQ(Stored(QStringLiteral("SRIS1RATAMESE"), 1).toString(), QStringLiteral("MAGGIO"));

    // A second post of another change leaves the month as stored, in memory and in the database.
    frame.acEdit->trigger();
    // Changes a column that has nothing to do with the months. A box holding a stale text would
    // show up here, by writing it back over MAGGIO.
    F(frame, "IRISRATENUM").SetAsInteger(24);
    frame.acPost->trigger();
    EXPECT_EQ(frame.MonthBox(0)->currentText(), QStringLiteral("MAGGIO"));
    EXPECT_EQ(Stored(QStringLiteral("SRIS1RATAMESE"), 1).toString(), QStringLiteral("MAGGIO"));
    EXPECT_EQ(Stored(QStringLiteral("IRISRATENUM"), 1).toInt(), 24);
    EXPECT_EQ(Stored(QStringLiteral("SRISPROSMESE"), 1).toString(), QStringLiteral("APRILE"));

    // Choosing the empty item clears the month; moving away posts the choice, as any edit.
    Choose(*frame.MonthBox(3), QString());
    // Leaving the row posts it without acPost. The current row becomes IRISID 2, so the box must
    // show that row's DICEMBRE and not the empty item just chosen.
    frame.xqcMain()->First();
    EXPECT_TRUE(Stored(QStringLiteral("SRISPROSMESE"), 1).isNull());
    EXPECT_EQ(frame.MonthBox(3)->currentText(), QStringLiteral("DICEMBRE"));
    // Cancelling a choice shows the stored month again.
    Choose(*frame.MonthBox(3), QStringLiteral("LUGLIO"));
    frame.acCancel->trigger();
    EXPECT_EQ(frame.MonthBox(3)->currentText(), QStringLiteral("DICEMBRE"));
    EXPECT_EQ(Stored(QStringLiteral("SRISPROSMESE"), 2).toString(), QStringLiteral("DICEMBRE"));
}

TEST_P(Riscatti, AMonthTextOfOlderDataIsShownAndKeptAsItIs) {
    // Both texts are changed before the frame opens, so it loads them as older data. "Marzo "
    // differs from the item MARZO only by case and a trailing blank and is shown as that item.
    // "MARZ." matches no month and is shown as it stands.
    Db().Exec(QStringLiteral("UPDATE TRIS_RISCATTI SET SRISRIPRMESE = 'Marzo ' WHERE IRISID = 2"));
    Db().Exec(QStringLiteral("UPDATE TRIS_RISCATTI SET SRIS1RATAMESE = 'MARZ.' WHERE IRISID = 2"));
    TfrVorTfrRiscatti frame;
    Open(frame, 1);
    EXPECT_EQ(frame.MonthBox(2)->currentText(), QStringLiteral("MARZO"));
    EXPECT_EQ(frame.MonthBox(0)->currentText(), QStringLiteral("MARZ."));
    frame.acEdit->trigger();
    // An edit of another column must not tidy up the month: the box was not touched, so MARZ. has
    // to come back from the database unchanged.
    F(frame, "IRISRATENUM").SetAsInteger(3);
    frame.acPost->trigger();
    EXPECT_EQ(Stored(QStringLiteral("SRIS1RATAMESE"), 2).toString(), QStringLiteral("MARZ."));
    frame.xqcMain()->Next();
    EXPECT_EQ(frame.MonthBox(0)->count(), 13);  // the extra text went with its row
}

TEST_P(Riscatti, ANewRedemptionTakesTheDeclarationAKeyFromTheGeneratorAndStartsEmpty) {
    TfrVorTfrRiscatti frame;
    frame.show();
    Open(frame, 1);
    frame.xqcMain()->Next();  // a row with every month: the new one must not inherit them
    frame.acInsert->trigger();
    // Checked before any value is entered, while the row left behind still has all four months
    // filled.
    EXPECT_EQ(Months(frame), (QStringList{QString(), QString(), QString(), QString()}));
    F(frame, "DRISDAL").SetAsDate(D(1, 9, 1996));
    F(frame, "DRISAL").SetAsDate(D(31, 8, 1998));
    F(frame, "IRISPOSNUM").SetAsString(QStringLiteral("77/1999"));
    Choose(*frame.MonthBox(3), QStringLiteral("OTTOBRE"));
    frame.acPost->trigger();
    ASSERT_TRUE(port.Messages().isEmpty()) << port.Texts().join(u'\n').toStdString();
    EXPECT_EQ(frame.pcMain()->currentWidget(), frame.tsGrid());  // a post returns to the list
    // One step of the generator, from 2 to 3, and the field in memory must hold the same key. The
    // rows read below with key 3 depend on it.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT IYGENVALORE FROM TYGEN WHERE SYGENTABELLA = 'TRIS_RISCATTI'")).toInt(), 3);
    EXPECT_EQ(F(frame, "IRISID").AsInteger(), 3);
    EXPECT_EQ(Stored(QStringLiteral("ITFRID"), 3).toInt(), 1);
    EXPECT_EQ(Stored(QStringLiteral("IRISPOSNUM"), 3).toString(), QStringLiteral("77/1999"));
    EXPECT_EQ(Stored(QStringLiteral("SRISPROSMESE"), 3).toString(), QStringLiteral("OTTOBRE"));
    EXPECT_TRUE(Stored(QStringLiteral("SRIS1RATAMESE"), 3).isNull());
    EXPECT_EQ(Stored(QStringLiteral("LRISPAGUNSOL"), 3).toInt(), 0);
    EXPECT_EQ(frame.xqcMain()->RecordCount(), 3);

    // Deleting asks first and removes only that row.
    port.QueueAnswer(mrYes);
    frame.acDelete->trigger();
    EXPECT_EQ(Count(), 2);
    EXPECT_TRUE(Stored(QStringLiteral("IRISID"), 3).isNull());
}

TEST_P(Riscatti, InstalmentRulesExclusiveUnpaidReasonsReasonLengthsAndTheOneSumPayment) {
    TfrVorTfrRiscatti frame;
    frame.show();
    Open(frame, 1);
    // The cast gives null for any other widget and is dereferenced at once, so both columns must
    // keep check boxes as their editors.
    auto& exemption = *qobject_cast<QCheckBox*>(frame.Editor(QStringLiteral("LRISNOPAGESO")));
    auto& endOfService = *qobject_cast<QCheckBox*>(frame.Editor(QStringLiteral("LRISNOPAGCESSSRV")));
    // A real click, since setChecked would not send the clicked signal. This first one also has to
    // bring the browsed row into edit.
    QTest::mouseClick(&exemption, Qt::LeftButton);
    EXPECT_EQ(frame.xqcMain()->State(), TEmDataSetState::Edit);
    EXPECT_TRUE(exemption.isChecked());
    QTest::mouseClick(&endOfService, Qt::LeftButton);
    EXPECT_TRUE(endOfService.isChecked());
    EXPECT_FALSE(exemption.isChecked());
    // The box and the field are checked apart: clearing the tick alone would still leave the old
    // reason in the row to be posted. The next click tries the rule in the other direction.
    EXPECT_EQ(F(frame, "LRISNOPAGESO").AsInteger(), 0);
    QTest::mouseClick(&exemption, Qt::LeftButton);
    EXPECT_FALSE(endOfService.isChecked());
    // Unchecking leaves the other as it is.
    QTest::mouseClick(&exemption, Qt::LeftButton);
    EXPECT_FALSE(exemption.isChecked());
    EXPECT_FALSE(endOfService.isChecked());
    // Drops the clicks, so the reason cases below start from a browsed row.
    frame.acCancel->trigger();

    const struct {
        const char* column;
        QString refusal;
    } reasons[] = {
        {"SRISINTERRDESC", QStringLiteral("Il motivo dell'interruzione del pagamento delle rate può essere lungo al "
                                          "massimo 150 caratteri")},
        {"SRISNOTRATTDESC", QStringLiteral("Il motivo per cui non è stata operata alcuna ritenuta può essere lungo al "
                                           "massimo 150 caratteri")},
    };
    for (const auto& reason : reasons) {
        SCOPED_TRACE(reason.column);
        port.Clear();
        frame.acEdit->trigger();
        // The limit counts characters, not bytes: each "è" takes two bytes in UTF-8, so the
        // accepted text of 150 characters is 300 bytes long and must still come back whole on
        // every engine.
        F(frame, reason.column).SetAsString(QString(151, u'è'));
        frame.acPost->trigger();
        EXPECT_EQ(port.LastMessage().text, reason.refusal);
        EXPECT_EQ(frame.xqcMain()->State(), TEmDataSetState::Edit);
        // The refused post left the row in edit, so the shorter text goes into the same edit. The
        // message count stays at 1 because the second post adds none.
        F(frame, reason.column).SetAsString(QString(150, u'è'));
        frame.acPost->trigger();
        EXPECT_EQ(port.Messages().size(), 1);
        EXPECT_EQ(Stored(QString::fromLatin1(reason.column), 2).toString(), QString(150, u'è'));
    }

    // Paid in one sum: the date of the payment may be any day (it is often after 2000); the check
    // that runs is the one of the period's start.
    port.Clear();
    frame.acEdit->trigger();
    F(frame, "LRISPAGUNSOL").SetAsInteger(1);
    F(frame, "DRISPAGUNSOLDATA").SetAsDate(D(15, 3, 2005));
    F(frame, "FRISCCPEURO").SetAsAmount(Amount::Parse(QStringLiteral("2345.67")));
    // With the start cleared, the refusal names the start and not the payment date of 2005. Once
    // the start is back, the same values are posted and the count of messages stays at 1.
    F(frame, "DRISDAL").Clear();
    frame.acPost->trigger();
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("Data \"Periodo Dal\" obbligatoria"));
    F(frame, "DRISDAL").SetAsDate(D(1, 9, 1985));
    frame.acPost->trigger();
    EXPECT_EQ(port.Messages().size(), 1);
    EXPECT_EQ(Stored(QStringLiteral("DRISPAGUNSOLDATA"), 2).toDate(), D(15, 3, 2005));
    // The stored value is read as text, so a decimal comma is turned into a point before parsing;
    // the comparison is then between amounts and not between spellings.
    EXPECT_EQ(Amount::Parse(Stored(QStringLiteral("FRISCCPEURO"), 2).toString().replace(u',', u'.')),
              Amount::Parse(QStringLiteral("2345.67")));
}

TEST_P(Riscatti, YearLookupsChooseAmongTheSchoolYears) {
    TfrVorTfrRiscatti frame;
    frame.show();
    Open(frame, 1);
    int offered = 0;
    // Registered before the click, because the dialog opens and closes inside it. The handler
    // plays the operator: it moves to 1997 and returns 1, the accepted result. If the dialog never
    // opened, offered would stay 0 and fail the check below.
    port.AcceptDialog(QStringLiteral("TfmEmSearch"), [&offered](QDialog& dialog) {
        auto& search = static_cast<TfmEmSearch&>(dialog);
        offered = search.DataSet()->RecordCount();
        EXPECT_TRUE(search.DataSet()->Locate(QStringLiteral("IANSVALORE"), 1997));
        return 1;
    });
    QTest::mouseClick(frame.YearButton(QStringLiteral("IRISPROSANNO")), Qt::LeftButton);
    EXPECT_EQ(offered, 6);
    EXPECT_EQ(frame.xqcMain()->State(), TEmDataSetState::Edit);
    // The column takes the year itself, 1997, and not the key 7 of the chosen row.
    EXPECT_EQ(F(frame, "IRISPROSANNO").AsInteger(), 1997);
    EXPECT_EQ(frame.YearEdit(QStringLiteral("IRISPROSANNO"))->text(), QStringLiteral("1997"));
    frame.acPost->trigger();
    EXPECT_EQ(Stored(QStringLiteral("IRISPROSANNO"), 2).toInt(), 1997);
}

TEST_P(Riscatti, TheListsRiscattiOpensTheDialogOnTheCurrentDeclarationAndItIsNotLeftWhileEditing) {
    TfmVorTfr1 window;
    window.show();
    TfrVorTfrGrid& grid = *window.frVorTfrGrid();
    ASSERT_TRUE(grid.xqcMain()->Locate(QStringLiteral("ITFRID"), 1));
    EXPECT_TRUE(grid.acRiscatti->isEnabled());
    int shown = 0;
    // One handler serves both openings, and shown tells them apart: declaration 1 lists two rows,
    // declaration 2 none. It captures by reference, so the window and the counters must outlive
    // the dialogs.
    port.AcceptDialog(QStringLiteral("TfmVorTfrRiscatti"), [&](QDialog& dialog) {
        auto& form = static_cast<TfmVorTfrRiscatti&>(dialog);
        TfrVorTfrRiscatti& frame = *form.frVorTfrRiscatti1();
        ++shown;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Gestione riscatti"));
        EXPECT_TRUE(form.OkButton()->isHidden());
        EXPECT_FALSE(form.OkButton()->isEnabled());
        EXPECT_EQ(frame.lbName()->text(), QStringLiteral("Rossi Anna"));
        EXPECT_EQ(frame.pcMain()->currentWidget(), frame.tsGrid());
        EXPECT_EQ(frame.Model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Posizione num."));
        EXPECT_EQ(frame.xqcMain()->RecordCount(), shown == 1 ? 2 : 0);
        if (shown > 1)
            return 0;
        // Leaves the dialog on the detail page, so that the second opening has to return to the
        // list by itself, which the page check above then proves.
        frame.pcMain()->setCurrentWidget(frame.tsDettaglio());
        frame.acInsert->trigger();
        form.reject();  // refused: the new row is neither confirmed nor cancelled
        EXPECT_EQ(port.LastMessage().text,
                  QStringLiteral("Confermare o annullare l'inserimento/modifica dei dati per procedere."));
        EXPECT_TRUE(frame.Editing());
        frame.acCancel->trigger();
        // With the insert cancelled the same call is no longer refused, and the handler hands back
        // the result the form has set.
        form.reject();
        return form.result();
    });
    grid.btnRiscatti()->click();
    EXPECT_EQ(shown, 1);
    // The dialog is kept and reused: the other declaration, on the list page again.
    ASSERT_TRUE(grid.xqcMain()->Locate(QStringLiteral("ITFRID"), 2));
    // Taken after the first opening, when the instance already exists; the same address after the
    // second shows that it was reused and not built again.
    TfmVorTfrRiscatti* first = &TfmVorTfrRiscatti::Instance();
    // The first opening went through the button, this one through the action, so both ways in are
    // covered.
    grid.acRiscatti->trigger();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(&TfmVorTfrRiscatti::Instance(), first);
    // Over both openings the only message is the one refusal to close while editing.
    EXPECT_EQ(port.Texts(), QStringList{TfmVorTfrRiscatti::CloseWhileEditingMessage()});
}

// A database made before the act numbers were texts: the real schema with those two columns as
// integers and schema version 1.
QString VersionOneSchema(const QString& folder) {
    QFile source(SourcePath(QStringLiteral("data/sql/schema.sql")));
    EXPECT_TRUE(source.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(source.readAll());
    for (const char* column : {"IRISPOSNUM", "IRISDELNUM"}) {
        const QRegularExpression definition(QStringLiteral("(%1\\s+)VARCHAR\\(20\\)").arg(QLatin1String(column)));
        EXPECT_TRUE(text.contains(definition)) << column;
        // \1 puts back the column name with its spacing, so only the type changes: "IRISPOSNUM
        // VARCHAR(20)" becomes "IRISPOSNUM INTEGER", followed by blanks that keep the line as long
        // as it was.
        text.replace(definition, QStringLiteral("\\1INTEGER    "));
    }
    EXPECT_TRUE(text.contains(QStringLiteral("VALUES ('VELMORA', 2,")));
    text.replace(QStringLiteral("VALUES ('VELMORA', 2,"), QStringLiteral("VALUES ('VELMORA', 1,"));
    const QString file = folder + QStringLiteral("/schema-v1.sql");
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    // The file object closes and flushes when the function returns, before the caller gives the
    // path to CreateSchema.
    return file;
}

// Has no tables of its own set up: each test creates the schema it needs, which lets the first one
// start from version 1.
class SchemaUpgrade : public BackendTest {};

TEST_P(SchemaUpgrade, IntegerActNumbersBecomeTextsKeepingEveryRowAndValue) {
    LoadQuerySource();
    TEmSQLConnection& c = Db().Connection();
    DazSchema::CreateSchema(c, VersionOneSchema(Db().Root().Path()));
    ASSERT_EQ(DazSchema::SchemaVersion(c), 1);
    Db().Insert("TANA_ANAGRAFE", {{"IANAID", 1}, {"SANACOGNOME", QStringLiteral("Rossi")}, {"SANANOME", QStringLiteral("Anna")}});
    Db().Insert("TTFR_DIC", {{"ITFRID", 1}, {"IANAID", 1}, {"ITFR1_2", 1}});
    // The act numbers go in as integers here, which the old columns take. The other values cover
    // text, date, count and a four-decimal amount, so a column lost or shifted while the table is
    // converted would be noticed.
    Db().Insert("TRIS_RISCATTI", {{"IRISID", 1}, {"ITFRID", 1}, {"DRISDAL", D(1, 9, 1990)}, {"DRISAL", D(30, 6, 1994)},
                                  {"IRISPOSNUM", 123}, {"IRISDELNUM", 2001}, {"IRISRATENUM", 48},
                                  {"SRIS1RATAMESE", QStringLiteral("MARZO")}, {"FRISCOMPL", AmountValue("1234.5678")},
                                  {"SRISINTERRDESC", QStringLiteral("trasferimento")}});
    // Leaves both act numbers null, to check that the upgrade keeps a null and does not turn it
    // into a text.
    Db().Insert("TRIS_RISCATTI", {{"IRISID", 2}, {"ITFRID", 1}, {"DRISDAL", D(1, 1, 1980)}, {"DRISAL", D(1, 1, 1981)}});

    EXPECT_TRUE(DazSchema::UpgradeSchema(c));
    EXPECT_EQ(DazSchema::SchemaVersion(c), DazSchema::kSchemaVersion);
    // The first call returns true because it changed the database; the second finds the current
    // version and returns false.
    EXPECT_FALSE(DazSchema::UpgradeSchema(c));  // once only

    TEmSQLQuery q;
    // Reads the rows through the stored query and not through plain SQL, so the field type and the
    // size of 20 are checked as a dataset sees them.
    QueryStore().LoadCommand(QStringLiteral("QRY_TFR_RISC"), q, QStringLiteral("EXECUTE"));
    q.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(1);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 2);
    q.Last();  // ordered by period: the 1990 row last
    EXPECT_EQ(q.FieldByName(QStringLiteral("IRISPOSNUM"))->DataType(), TEmFieldType::String);
    EXPECT_EQ(q.FieldByName(QStringLiteral("IRISPOSNUM"))->Size(), 20);
    EXPECT_EQ(q.FieldByName(QStringLiteral("IRISPOSNUM"))->AsString(), QStringLiteral("123"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("IRISDELNUM"))->AsString(), QStringLiteral("2001"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("IRISRATENUM"))->AsInteger(), 48);
    EXPECT_EQ(q.FieldByName(QStringLiteral("DRISAL"))->AsDate(), D(30, 6, 1994));
    EXPECT_EQ(q.FieldByName(QStringLiteral("SRIS1RATAMESE"))->AsString(), QStringLiteral("MARZO"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("FRISCOMPL"))->AsAmount(), Amount::Parse(QStringLiteral("1234.5678")));
    EXPECT_EQ(q.FieldByName(QStringLiteral("SRISINTERRDESC"))->AsString(), QStringLiteral("trasferimento"));
    // The 1980 row, whose act number was never given.
    q.First();
    EXPECT_TRUE(q.FieldByName(QStringLiteral("IRISPOSNUM"))->IsNull());
    q.Close();

    // The texts the acts carry now fit, and the table keeps its rules: index, key, cascade.
    Db().Exec(QStringLiteral("UPDATE TRIS_RISCATTI SET IRISPOSNUM = '123/2001' WHERE IRISID = 1"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT IRISPOSNUM FROM TRIS_RISCATTI WHERE IRISID = 1")).toString(),
              QStringLiteral("123/2001"));
    // There is no declaration 99, so the insert must fail; ErrorOf gives the error text, and an
    // empty one would mean the foreign key was lost. Deleting declaration 1 then has to take both
    // of its redemptions with it, leaving the table empty.
    EXPECT_FALSE(ErrorOf([&] { Db().Insert("TRIS_RISCATTI", {{"IRISID", 3}, {"ITFRID", 99}, {"DRISDAL", D(1, 1, 1980)},
                                                             {"DRISAL", D(1, 1, 1981)}}); })
                     .isEmpty());
    Db().Exec(QStringLiteral("DELETE FROM TTFR_DIC WHERE ITFRID = 1"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TRIS_RISCATTI")).toInt(), 0);
}

TEST_P(SchemaUpgrade, ACurrentDatabaseIsLeftAlone) {
    TEmSQLConnection& c = Db().Connection();
    // The schema file itself must carry the current version number. When kSchemaVersion is raised
    // without changing the file, this test fails.
    DazSchema::CreateSchema(c, SourcePath(QStringLiteral("data/sql/schema.sql")));
    EXPECT_EQ(DazSchema::SchemaVersion(c), DazSchema::kSchemaVersion);
    EXPECT_FALSE(DazSchema::UpgradeSchema(c));
}

// Runs every test of the fixture once for each backend in the list. A fixture used with TEST_P
// needs such a line, or its tests do not run.
INSTANTIATE_TEST_SUITE_P(Engines, Riscatti, VELMORA_BACKENDS);
INSTANTIATE_TEST_SUITE_P(Engines, SchemaUpgrade, VELMORA_BACKENDS);

}  // namespace
