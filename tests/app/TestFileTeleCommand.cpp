// The command "Gestione file" of the page "File telematico" on the started program: it opens the
// register of telematic files as a document filling the main window, once.
#include "AppFixture.h"

#include "EmAttivazioni.h"
#include "VorFFileTele.h"
#include "VorRFileTele.h"
#include "VorRTfrGrid.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

class FileTeleCommand : public ProgramStartTest {
protected:
    void SetUp() override {
        // The base class goes first because the steps below build on what it prepares, such as the
        // root folder. The program itself starts only in the test, when the data is in place.
        ProgramStartTest::SetUp();
        // The desktop program registers the class at its start.
        EmRegisterFormClass<TfmVorFileTele>(QStringLiteral("TfmVorFileTele"));
        CreateRootDatabase(m_root.Path(), true);
        TEmSQLConnection c;
        c.OpenSQLite(m_root.Path() + QStringLiteral("/usr/daz/velmora.sqlite"));
        TEmRowWriter w(c);
        // One person, one telematic file and one declaration that points to both through IANAID
        // and ITFRTID. This gives exactly one row in each of the two grids the test counts.
        w.Insert("TANA_ANAGRAFE", {{"IANAID", 1}, {"SANACOGNOME", QStringLiteral("Rossi")},
                                   {"SANANOME", QStringLiteral("Anna")}, {"SANACOGNOMENOME", QStringLiteral("Rossi Anna")}});
        w.Insert("TTFRT_TELEMATICO", {{"ITFRTID", 1}, {"STFRTNOMEFILEEXP", QStringLiteral("IS605001")}});
        w.Insert("TTFR_DIC", {{"ITFRID", 10}, {"IANAID", 1}, {"ITFR1_2", 1}, {"ITFRTID", 1}});
        // The connection that filled the file is closed before the program opens the same
        // database.
        c.Close();
    }
    void TearDown() override {
        // The registry outlives the test, so the class registered in SetUp is taken out again for
        // the tests that follow.
        TEmFormRegistry::Unregister(QStringLiteral("TfmVorFileTele"));
        ProgramStartTest::TearDown();
    }
};

TEST_F(FileTeleCommand, OpensTheRegisterFillingTheMainWindow) {
    TfmVorMain& main = Start();
    main.show();
    TEmAttCommand* command = m_registry->emfFileGes;
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(command->Enabled());
    ASSERT_TRUE(main.ExecuteCommand(QStringLiteral("emfFileGes"))) << m_port.Texts().join(u'\n').toStdString();
    // Lets the pending window events run, so that title and size are settled before they are
    // checked.
    QCoreApplication::processEvents();
    auto* window = qobject_cast<TfmVorFileTele*>(main.FindDocument(QStringLiteral("TfmVorFileTele")));
    ASSERT_NE(window, nullptr);
    // The name in brackets is how Qt shows a maximized subwindow in the title of its main window.
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Velmora - [Gestione file]"));
    ASSERT_NE(main.MdiArea()->activeSubWindow(), nullptr);
    EXPECT_TRUE(main.MdiArea()->activeSubWindow()->isMaximized());
    EXPECT_EQ(window->frVorFileTele()->xqcMain()->RecordCount(), 1);
    EXPECT_EQ(window->frVorTfrGrid()->xqcMain()->RecordCount(), 1);

    // Again: the same window comes forward.
    ASSERT_TRUE(main.ExecuteCommand(QStringLiteral("emfFileGes")));
    // A second window of the same class would make this 2.
    EXPECT_EQ(main.Documents().size(), 1);
    EXPECT_TRUE(m_port.Messages().isEmpty()) << m_port.Texts().join(u'\n').toStdString();
}

}  // namespace
