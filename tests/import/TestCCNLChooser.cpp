// The CCNL table chooser on a real database from the real schema, offscreen with the scripted user
// port: asked only when forced or when a table is already chosen, the tables of the database most
// recent first after the automatic choice, OK takes the entry picked and Annulla keeps the choice.
#include "CoreFixture.h"
#include "DazFTabCCNL.h"
#include "EmScriptedUserPort.h"
#include "dazMCalcola.h"

#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// What the dialog showed when the script answered it.
struct Shown {
    QString caption;
    QString label;
    TEmEnumValues entries;
    qint64 selected = -1;
    int visibleItems = 0;
};

}  // namespace

// Tables 1 "CCNL 2016-2018" (2018-2019), 2 "CCNL 2019-2021" (from 2022, in force) and 3 without a
// start date.
class CCNLChooser : public SchemaTest {
protected:
    void SetUp() override {
        SchemaTest::SetUp();
        if (IsSkipped())
            return;
        Db().Insert("TCCNT_TABELLE", {{"ICCNTID", 1}, {"SCCNTDESC", QStringLiteral("CCNL 2016-2018")},
                                      {"DCCNTINIZIO", QDate(2018, 1, 1)}, {"DCCNTFINE", QDate(2019, 12, 31)}});
        Db().Insert("TCCNT_TABELLE", {{"ICCNTID", 2}, {"SCCNTDESC", QStringLiteral("CCNL 2019-2021")},
                                      {"DCCNTINIZIO", QDate(2022, 1, 1)}, {"DCCNTFINE", QVariant()}});
        Db().Insert("TCCNT_TABELLE", {{"ICCNTID", 3}, {"SCCNTDESC", QStringLiteral("Tabella provvisoria")},
                                      {"DCCNTINIZIO", QVariant()}, {"DCCNTFINE", QVariant()}});
    }
    void TearDown() override {
        TDazCCNL::Instance().ForceTable(0);
        TDazCCNL::Instance().Reset();
        SchemaTest::TearDown();
    }
    // Answers the chooser: records what it shows, picks the table (when not negative) and ends it
    // with the result.
    void Answer(qint64 pick, int result) {
        m_port.AcceptDialog(QStringLiteral("TfmDazTabCCNL"), [this, pick, result](QDialog& dialog) {
            auto& chooser = static_cast<TfmDazTabCCNL&>(dialog);
            m_shown.caption = chooser.windowTitle();
            m_shown.label = chooser.laTabelle()->text();
            m_shown.entries = chooser.Tables();
            m_shown.selected = chooser.SelectedTable();
            m_shown.visibleItems = chooser.cbTabelle()->maxVisibleItems();
            if (pick >= 0) {
                QComboBox* list = chooser.cbTabelle();
                list->setCurrentIndex(list->findData(QVariant::fromValue<qint64>(pick)));
            }
            return result;
        });
    }
    int ModalShows() const {
        int n = 0;
        for (const TEmUserMessage& m : m_port.Messages())
            n += m.kind == TEmUserMessage::Modal;
        return n;
    }

    TEmScriptedUserPort m_port;
    TEmUserPortScope m_scope{m_port};
    Shown m_shown;
};

TEST_P(CCNLChooser, AnAutomaticChoiceIsKeptWithoutAskingUnlessForced) {
    m_port.SetStrict(true);  // any dialog would throw
    EXPECT_EQ(ChooseCCNLTable(false), 0);
    EXPECT_TRUE(m_port.Messages().isEmpty());

    m_port.SetStrict(false);
    Answer(1, 1);
    EXPECT_EQ(ChooseCCNLTable(true), 1);
    EXPECT_EQ(ModalShows(), 1);
    EXPECT_EQ(m_shown.selected, 0);
}

TEST_P(CCNLChooser, ListsTheTablesMostRecentFirstAfterTheAutomaticChoiceAndOkTakesThePick) {
    TDazCCNL::Instance().ForceTable(1);
    Answer(2, 1);
    EXPECT_EQ(ChooseCCNLTable(false), 2);
    ASSERT_EQ(ModalShows(), 1);
    EXPECT_EQ(m_shown.caption, QStringLiteral("Scelta tabella CCNL da utilizzare nei calcoli"));
    EXPECT_EQ(m_shown.label, QStringLiteral("Tabella CCNL"));
    EXPECT_EQ(m_shown.entries, (TEmEnumValues{{0, QStringLiteral("Scelta automatica")},
                                              {2, QStringLiteral("CCNL 2019-2021")},
                                              {1, QStringLiteral("CCNL 2016-2018")},
                                              {3, QStringLiteral("Tabella provvisoria")}}));
    EXPECT_EQ(m_shown.selected, 1);
    EXPECT_EQ(m_shown.visibleItems, 4);
    // The caller makes the result the computations' table.
    EXPECT_EQ(TDazCCNL::Instance().ForcedTable(), 1);
}

TEST_P(CCNLChooser, CancelKeepsTheCurrentChoiceWhateverWasPicked) {
    TDazCCNL::Instance().ForceTable(2);
    Answer(1, 0);
    EXPECT_EQ(ChooseCCNLTable(false), 2);
    EXPECT_EQ(m_shown.selected, 2);

    m_port.ClearScript();
    m_port.CancelDialog(QStringLiteral("TfmDazTabCCNL"));
    EXPECT_EQ(ChooseCCNLTable(true), 2);
}

TEST_P(CCNLChooser, AGivenListReplacesTheDatabasesTables) {
    struct Case {
        const char* name;
        TEmEnumValues given;
        qint64 current;
        TEmEnumValues shown;
        qint64 selected;
    };
    const QString automatic = QStringLiteral("Scelta automatica");
    const QString a = QStringLiteral("Tabella A");
    const QString b = QStringLiteral("Tabella B");
    const QString own = QStringLiteral("Per data");
    const Case cases[] = {
        {"automatic entry put first", {{5, a}, {6, b}}, 6, {{0, automatic}, {5, a}, {6, b}}, 6},
        {"the list's own entry 0 stays where it is", {{5, a}, {0, own}}, 5, {{5, a}, {0, own}}, 5},
        // A choice that is no longer listed shows the automatic one: OK then confirms it.
        {"current choice not listed", {{5, a}}, 9, {{0, automatic}, {5, a}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_port.ClearScript();
        TDazCCNL::Instance().ForceTable(c.current);
        Answer(-1, 1);
        EXPECT_EQ(ChooseCCNLTable(false, c.given), c.selected);
        EXPECT_EQ(m_shown.entries, c.shown);
        EXPECT_EQ(m_shown.selected, c.selected);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CCNLChooser, VELMORA_BACKENDS);
