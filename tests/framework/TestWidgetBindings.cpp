// Field bindings: controls follow the current row, and user changes put the data set in Edit.
#include "EmExceptions.h"
#include "EmFieldBindings.h"
#include "EmScriptedUserPort.h"
#include "TestClientDataSetSupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace cdstest;

namespace {

// Each test starts from a fresh two-row data set standing on the first row, with a scripted port
// in place for the messages the bindings show.
class WidgetBindings : public ::testing::Test {
protected:
    // The second row holds the awkward values: a NULL amount and memo, the zero date 30/12/1899,
    // and TIPO 7, for which the radio test adds no button. Merging the change log makes both rows
    // the starting state, and First leaves the cursor on "Rossi", which the first expectations of
    // the tests rely on.
    void SetUp() override {
        ds.AddFieldDef("ID", TEmFieldType::Integer);
        ds.AddFieldDef("NOME", TEmFieldType::String, 10);
        ds.AddFieldDef("IMPORTO", TEmFieldType::Amount);
        ds.AddFieldDef("DATA", TEmFieldType::Date);
        ds.AddFieldDef("MARCA", TEmFieldType::String, 1);   // "X" / "0"
        ds.AddFieldDef("LFLAG", TEmFieldType::Integer);     // 1 / 0
        ds.AddFieldDef("TIPO", TEmFieldType::Integer);      // radio values 1, 2, 3
        ds.AddFieldDef("NOTE", TEmFieldType::Memo);
        ds.CreateDataSet();
        ds.AppendRecord({I(1), S("Rossi"), A("1234.5"), D(2024, 3, 15), S("X"), I(1), I(2), S("riga 1\nriga 2")});
        ds.AppendRecord({I(2), S("Bianchi"), N, QDate(1899, 12, 30), S("0"), I(0), I(7), N});
        ds.MergeChangeLog();
        ds.First();
    }
    TEmClientDataSet ds;
    TEmScriptedUserPort port;
    // Declared after port because it is built from it; members are destroyed in reverse order, so
    // the scope ends while the port still exists.
    TEmUserPortScope scope{port};
};

TEST_F(WidgetBindings, LineEditFollowsTheCursorAndWritesWhatIsTyped) {
    QLineEdit nome, importo;
    new TEmLineEditBinding(&nome, &ds, "NOME");
    new TEmLineEditBinding(&importo, &ds, "IMPORTO");
    EXPECT_EQ(nome.text(), "Rossi");
    EXPECT_EQ(nome.maxLength(), 10);
    EXPECT_EQ(importo.text(), "1.234,50");
    ds.Next();
    EXPECT_EQ(nome.text(), "Bianchi");
    EXPECT_EQ(importo.text(), "");

    // Keys go in at the end of "Bianchi", giving "Bianchini": 9 characters, within the limit of 10
    // taken from the field size.
    QTest::keyClicks(&nome, "ni");
    EXPECT_EQ(ds.State(), TEmDataSetState::Edit);
    EXPECT_EQ(ds.FieldByName("NOME")->AsString(), "Bianchini");
    ds.Cancel();
    EXPECT_EQ(nome.text(), "Bianchi");

    // A number is written whenever the text converts (Italian grouping and decimals).
    QTest::keyClicks(&importo, "1.234,");
    EXPECT_EQ(ds.State(), TEmDataSetState::Edit);
    EXPECT_EQ(ds.FieldByName("IMPORTO")->AsAmount(), Amount::FromUnits(1234));
    // These keys must land right after the comma. Had the write of 1234 reformatted the edit to
    // "1.234,00", the typing would have been spoiled, so the text is normalised only later, as the
    // check after Post shows.
    QTest::keyClicks(&importo, "75");
    EXPECT_EQ(ds.FieldByName("IMPORTO")->AsAmount(), Amount::Parse(u"1234.75"));
    ds.Post();
    EXPECT_EQ(importo.text(), "1.234,75");

    // Still not a number when editing finishes: one message, and the edit shows the field, which
    // holds the last text that converted.
    importo.selectAll();
    // Replaces the selected text key by key: "1" converts, "12" converts and is written, "12x"
    // does not, so the field stays at 12. No message may appear while the user is still typing.
    QTest::keyClicks(&importo, "12x");
    EXPECT_EQ(port.Texts(), QStringList());
    Q_EMIT importo.editingFinished();
    EXPECT_EQ(port.Texts(), QStringList{"Valore non valido per il campo 'IMPORTO': '12x'"});
    EXPECT_EQ(ds.FieldByName("IMPORTO")->AsAmount(), Amount::FromUnits(12));
    EXPECT_EQ(importo.text(), "12,00");
    // Drops the 12 written during typing, so the edit returns to the amount posted before,
    // 1234.75.
    ds.Cancel();
    EXPECT_EQ(importo.text(), "1.234,75");

    // Another cursor changing the current row shows at once; read-only fields and closed data sets.
    TEmClientDataSet clone;
    // The check on nome below needs the clone to stand on the same row as ds, since an edit of
    // another row would not change what the control shows.
    clone.CloneCursor(ds);
    clone.Edit();
    clone.FieldByName("NOME")->SetAsString("Neri");
    clone.Post();
    EXPECT_EQ(nome.text(), "Neri");
    ds.FieldByName("NOME")->SetReadOnly(true);
    // The cursor leaves the row and comes back before the check, so the test relies on a refresh
    // by movement and not on SetReadOnly alone updating the control.
    ds.Next();
    ds.Prior();
    EXPECT_TRUE(nome.isReadOnly());
    ds.Close();
    EXPECT_FALSE(nome.isEnabled());
    EXPECT_EQ(nome.text(), "");
}

TEST_F(WidgetBindings, CheckBoxesAndRadioGroupsWriteTheirValues) {
    QCheckBox mark, flag;
    // The checked and unchecked values follow the field: strings "X" and "0" for MARCA, integers 1
    // and 0 for LFLAG.
    new TEmCheckBoxBinding(&mark, &ds, "MARCA", "X", "0");
    new TEmCheckBoxBinding(&flag, &ds, "LFLAG", 1, 0);
    QButtonGroup group;
    QRadioButton one, two, three;
    auto* radio = new TEmRadioGroupBinding(&group, &ds, "TIPO");
    radio->AddButton(&one, 1);
    radio->AddButton(&two, 2);
    radio->AddButton(&three, 3);
    EXPECT_TRUE(mark.isChecked());
    EXPECT_TRUE(flag.isChecked());
    EXPECT_TRUE(two.isChecked());

    ds.Next();
    EXPECT_FALSE(mark.isChecked());
    EXPECT_FALSE(flag.isChecked());
    // A value outside the mapping must clear the whole group; keeping button 2 checked from the
    // previous row would show a wrong value.
    EXPECT_FALSE(one.isChecked() || two.isChecked() || three.isChecked()) << "7 has no button";

    // The three clicks go into one edit of the same row: the first puts the data set in Edit and
    // the others add their fields to it.
    mark.click();
    flag.click();
    three.click();
    EXPECT_EQ(ds.State(), TEmDataSetState::Edit);
    EXPECT_EQ(ds.FieldByName("MARCA")->AsString(), "X");
    EXPECT_EQ(ds.FieldByName("LFLAG")->AsInteger(), 1);
    EXPECT_EQ(ds.FieldByName("TIPO")->AsInteger(), 3);
    ds.Post();
    // The posted value is "X", so this click unchecks the box, writes "0" and starts a new edit,
    // which Cancel must undo in the control too.
    mark.click();
    EXPECT_EQ(ds.FieldByName("MARCA")->AsString(), "0");
    ds.Cancel();
    EXPECT_TRUE(mark.isChecked());

    ds.SetReadOnly(true);
    // Moving the cursor makes the bindings look at the data set again after it became read-only.
    ds.First();
    EXPECT_FALSE(flag.isEnabled());
    EXPECT_FALSE(one.isEnabled());
}

TEST_F(WidgetBindings, DateMemoAndSpinEdits) {
    QDateEdit date;
    QPlainTextEdit memo;
    QSpinBox spin;
    spin.setRange(0, 99);
    new TEmDateEditBinding(&date, &ds, "DATA");
    new TEmMemoBinding(&memo, &ds, "NOTE");
    new TEmSpinEditBinding(&spin, &ds, "TIPO");
    EXPECT_EQ(date.date(), QDate(2024, 3, 15));
    EXPECT_EQ(date.text(), "15/03/2024");
    EXPECT_EQ(memo.toPlainText(), "riga 1\nriga 2");
    EXPECT_EQ(spin.value(), 2);
    // Filling the controls from the row changes their values just as a user would; the bindings
    // must tell the two apart, or merely opening a form would start an edit.
    EXPECT_EQ(ds.State(), TEmDataSetState::Browse);

    ds.Next();  // the zero date and NULL show empty
    // Trimmed because a date edit may show its empty state as blanks and not as an empty string.
    EXPECT_EQ(date.text().trimmed(), "");
    EXPECT_EQ(memo.toPlainText(), "");

    date.setDate(QDate(2023, 9, 1));
    EXPECT_EQ(ds.State(), TEmDataSetState::Edit);
    EXPECT_EQ(ds.FieldByName("DATA")->AsDate(), QDate(2023, 9, 1));
    // The minimum date stands for "no date" in the control, so choosing it writes NULL instead of
    // a real date.
    date.setDate(date.minimumDate());
    EXPECT_TRUE(ds.FieldByName("DATA")->IsNull());
    memo.setPlainText("nota");
    spin.setValue(5);
    EXPECT_EQ(ds.FieldByName("NOTE")->AsString(), "nota");
    EXPECT_EQ(ds.FieldByName("TIPO")->AsInteger(), 5);
    ds.Cancel();
    // The row held 7 before spin wrote 5, and Cancel must bring the control back along with the
    // field.
    EXPECT_EQ(spin.value(), 7);
    EXPECT_EQ(memo.toPlainText(), "");

    // Insert defaults show in the controls; typing on an empty data set inserts.
    ds.OnNewRecord = [](TEmClientDataSet& d) { d.FieldByName("TIPO")->SetAsInteger(1); };
    ds.Append();
    EXPECT_EQ(spin.value(), 1);
    ds.Cancel();
    ds.EmptyDataSet();
    // With no row to edit, the change opens a new record, so the state is Insert and not Edit, and
    // Post leaves one record.
    memo.setPlainText("primo");
    EXPECT_EQ(ds.State(), TEmDataSetState::Insert);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_F(WidgetBindings, LineEditShowsTheEditFormWhileFocused) {
    QWidget window;
    // Both edits are children of window, which deletes them when it goes out of scope.
    auto* importo = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    new TEmLineEditBinding(importo, &ds, "IMPORTO");
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus events reach the edits only in an active window; without this wait the texts below
    // could be checked before any focus change.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    importo->setFocus();
    // Focused, the edit drops the grouping and the padding zero, 1234,5, which is easier to type
    // over; losing focus brings back 1.234,50.
    EXPECT_EQ(importo->text(), "1234,5");
    other->setFocus();
    EXPECT_EQ(importo->text(), "1.234,50");
}

TEST_F(WidgetBindings, UnknownFieldIsAProgrammingError) {
    QLineEdit edit;
    // The constructor itself throws, so no binding remains and the language frees the memory taken
    // by new.
    EXPECT_THROW(new TEmLineEditBinding(&edit, &ds, "NONESISTE"), EEmAssertion);
}

}  // namespace
