// The window "Tipologie assenze" on a real database from the real schema, offscreen with the
// scripted user port: shown only with tags, insert and delete refused silently, a chosen absence
// type written alone when the row is left.
#include "CoreFixture.h"
#include "EmSearchDialog.h"
#include "EmScriptedUserPort.h"
#include "PesRTag.h"
#include "VorFTag.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <gtest/gtest.h>

using namespace VelmoraTest;

// Absence types 13 (schema) and 20 "A1"; tags "FER" (type 13) and "MAL" (of the suite, locked,
// no type).
class TagWindow : public SchemaTest {
protected:
    // A skip or a row that is already there depends on the base set-up, so it runs before anything
    // here touches the database.
    void SetUp() override {
        SchemaTest::SetUp();
        // A skip inside the base set-up only leaves that function. Without this check the code
        // below would go on to use the database of a skipped test.
        if (IsSkipped())
            return;
        Db().Insert("TTATF_TIPIASSENZA", {{"ITATFID", 20}, {"STATFCOD", QStringLiteral("A1")},
                                          {"STATFDESC", QStringLiteral("Malattia")}});
        m_scope = std::make_unique<TEmUserPortScope>(m_port);
    }
    void TearDown() override {
        // The scope ends before the base tear-down, so the port is no longer in place by then.
        // After a skipped set-up the pointer is still null and the reset does nothing.
        m_scope.reset();
        SchemaTest::TearDown();
    }
    void AddTags() {
        AddAbsenceTags(Db());
    }
    // Counts only the modal entries, so notes of another kind in the port's list do not disturb
    // the checks on how often the window was shown.
    int ModalShows() const {
        int n = 0;
        for (const TEmUserMessage& m : m_port.Messages())
            n += m.kind == TEmUserMessage::Modal;
        return n;
    }

    // Declared before the scope that refers to it: members are destroyed in reverse order, so the
    // port outlives the scope.
    TEmScriptedUserPort m_port;
    std::unique_ptr<TEmUserPortScope> m_scope;
};

// The acceptance is scripted before the first call, so a window shown without tags would be
// counted as a modal show instead of passing unnoticed.
TEST_P(TagWindow, OpensOnlyWithTagsAndDrawsTheSuitesTagsInRed) {
    m_port.AcceptDialog(QStringLiteral("TfmVorTag"));
    EXPECT_FALSE(TfmPesTag::ShowTags<TfmVorTag>());
    EXPECT_EQ(ModalShows(), 0);

    AddTags();
    EXPECT_TRUE(TfmPesTag::ShowTags<TfmVorTag>());
    EXPECT_EQ(ModalShows(), 1);

    // This window is never shown: PrepareTags alone must fill the model, its columns and the row
    // colours.
    TfmVorTag window;
    window.PrepareTags();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tipologie assenze"));
    TEmDataSetModel* model = window.frPesTag()->Model();
    ASSERT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->Column(2).fieldName, QStringLiteral("ITATFID"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Cod. Ass."));
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), QStringLiteral("Ferie"));  // by code
    // An invalid colour means no colour of its own. Row 0 is FER and stays plain, row 1 is the
    // locked MAL and turns red.
    EXPECT_FALSE(window.RowTextColor(0).isValid());
    EXPECT_EQ(window.RowTextColor(1), QColor(Qt::red));
}

TEST_P(TagWindow, InsertAndDeleteDoNothingAndAskNothing) {
    AddTags();
    TfmVorTag window;
    window.PrepareTags();
    TfrPesTag& frame = *window.frPesTag();
    frame.acInsert->trigger();
    EXPECT_EQ(frame.xqcMain()->State(), TEmDataSetState::Browse);
    frame.acDelete->trigger();
    EXPECT_EQ(frame.xqcMain()->RecordCount(), 2);
    // Two rows and no pending change together show that the delete was refused, not merely kept
    // waiting in the change log.
    EXPECT_EQ(frame.xqcMain()->ChangeCount(), 0);
    EXPECT_TRUE(m_port.Messages().isEmpty()) << m_port.Texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTAG_TAGASSENZE")).toInt(), 2);
}

TEST_P(TagWindow, ChosenTypeIsWrittenAloneWhenTheRowIsLeft) {
    AddTags();
    TfmVorTag window;
    window.PrepareTags();
    TEmQueryCollection& ds = *window.frPesTag()->xqcMain();
    ASSERT_TRUE(ds.Locate(QStringLiteral("STAGCOD"), QStringLiteral("MAL")));
    // Another program changes the description meanwhile: only the type may be written.
    Db().Exec(QStringLiteral("UPDATE TTAG_TAGASSENZE SET STAGDESC = 'Malattia (suite)' WHERE ITAGID = 1"));
    // Plays the user in the search dialog: finds code A1 and returns 1 to accept, or 0 to cancel
    // if the code is missing. The cast relies on the class name given to the script.
    m_port.AcceptDialog(QStringLiteral("TfmEmSearch"), [](QDialog& dialog) {
        auto& search = static_cast<TfmEmSearch&>(dialog);
        return search.DataSet()->Locate(QStringLiteral("CODICE"), QStringLiteral("A1")) ? 1 : 0;
    });
    window.ChooseAbsenceType();
    // The choice goes into the edit buffer only; the table gets it later, when the row is left.
    EXPECT_EQ(ds.State(), TEmDataSetState::Edit);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ITATFID"))->AsInteger(), 20);

    window.frPesTag()->acFirst->trigger();  // leaves the row: posted and written
    EXPECT_TRUE(m_port.Texts().isEmpty()) << m_port.Texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT ITATFID FROM TTAG_TAGASSENZE WHERE ITAGID = 1")).toInt(), 20);
    // The data set still held the old description. An update that wrote all the columns would have
    // put it back over the other program's text.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT STAGDESC FROM TTAG_TAGASSENZE WHERE ITAGID = 1")).toString(),
              QStringLiteral("Malattia (suite)"));
    // Tag 2 is FER, whose type 13 must survive the change made to MAL.
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT ITATFID FROM TTAG_TAGASSENZE WHERE ITAGID = 2")).toInt(), 13);
}

TEST_P(TagWindow, OnlyModificationsAreEverWritten) {
    AddTags();
    TfmVorTag window;
    window.PrepareTags();
    TEmQueryCollection& ds = *window.frPesTag()->xqcMain();
    ds.BeforeInsert = nullptr;  // past the frame's refusal: the writing refuses it as well
    ds.Append();
    ds.FieldByName(QStringLiteral("ITAGID"))->SetAsInteger(3);
    ds.FieldByName(QStringLiteral("STAGCOD"))->SetAsString(QStringLiteral("NEW"));
    // The post starts the writing, which must end in one assertion message and leave the table
    // with its two rows.
    window.frPesTag()->acPost->trigger();
    ASSERT_EQ(m_port.Messages().size(), 1);
    EXPECT_TRUE(m_port.LastMessage().text.contains(QStringLiteral("Assertion failure"))) << m_port.LastMessage().text.toStdString();
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTAG_TAGASSENZE")).toInt(), 2);
}

TEST_P(TagWindow, TheTypeColumnShowsCodeAndDescriptionWithoutScrolling) {
    AddTags();
    TfmVorTag window;
    window.PrepareTags();
    window.show();
    // Lets the pending layout events run, as the widths measured below are settled only after
    // them.
    QCoreApplication::processEvents();
    // The expected text is built by the database itself, so the test does not depend on how the
    // schema words type 13.
    const QString type13 = Db().Scalar(QStringLiteral("SELECT STATFCOD || ' - ' || STATFDESC FROM TTATF_TIPIASSENZA "
                                                      "WHERE ITATFID = 13")).toString();
    TEmDataSetModel* model = window.frPesTag()->Model();
    EXPECT_EQ(model->data(model->index(0, 2)).toString(), type13);  // FER
    EXPECT_EQ(model->data(model->index(1, 2)).toString(), QString());  // MAL: none assigned

    // The editable column fits the window: no scrolling, and its text is not cut.
    QTableView& grid = *window.frPesTag()->grDati();
    QHeaderView* header = grid.horizontalHeader();
    EXPECT_EQ(grid.horizontalScrollBar()->maximum(), 0);
    // The left edge plus the width of column 2 must not pass the right edge of the visible area.
    EXPECT_LE(header->sectionViewportPosition(2) + header->sectionSize(2), grid.viewport()->width());
    EXPECT_GE(header->sectionSize(2), grid.fontMetrics().horizontalAdvance(type13));

    // A chosen type shows at once by its code and description.
    m_port.AcceptDialog(QStringLiteral("TfmEmSearch"), [](QDialog& dialog) {
        auto& search = static_cast<TfmEmSearch&>(dialog);
        return search.DataSet()->Locate(QStringLiteral("CODICE"), QStringLiteral("A1")) ? 1 : 0;
    });
    ASSERT_TRUE(window.frPesTag()->xqcMain()->Locate(QStringLiteral("STAGCOD"), QStringLiteral("MAL")));
    window.ChooseAbsenceType();
    // The row has not been posted yet, so the text must follow the edit buffer. Code and
    // description come from the type 20 inserted in the set-up.
    EXPECT_EQ(model->data(model->index(1, 2)).toString(), QStringLiteral("A1 - Malattia"));
}

// Runs each test above once for every engine in the list; parameterised tests do not run without
// it.
INSTANTIATE_TEST_SUITE_P(Engines, TagWindow, VELMORA_BACKENDS);
