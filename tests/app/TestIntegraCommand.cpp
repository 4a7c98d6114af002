// The command "Integrazione dati" of the page "Strumenti" on the started program: it opens the data
// integration tool as a document filling the main window, on its first page, once.
#include "AppFixture.h"

#include "EmAttivazioni.h"
#include "VorFIntegra.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

class IntegraCommand : public ProgramStartTest {
protected:
    void SetUp() override {
        ProgramStartTest::SetUp();
        // The desktop program registers the class at its start.
        EmRegisterFormClass<TfmVorIntegra>(QStringLiteral("TfmVorIntegra"));
        CreateRootDatabase(m_root.Path(), true);
    }
    void TearDown() override {
        TEmFormRegistry::Unregister(QStringLiteral("TfmVorIntegra"));
        ProgramStartTest::TearDown();
    }
};

TEST_F(IntegraCommand, OpensTheToolFillingTheMainWindowOnTheServicesPage) {
    TfmVorMain& main = Start();
    main.show();
    ASSERT_NE(m_registry->xafIntegra, nullptr);
    EXPECT_TRUE(m_registry->xafIntegra->Enabled());
    ASSERT_TRUE(main.ExecuteCommand(QStringLiteral("xafIntegra"))) << m_port.Texts().join(u'\n').toStdString();
    QCoreApplication::processEvents();
    auto* window = qobject_cast<TfmVorIntegra*>(main.FindDocument(QStringLiteral("TfmVorIntegra")));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Velmora - [Integrazione dati]"));
    ASSERT_NE(main.MdiArea()->activeSubWindow(), nullptr);
    EXPECT_TRUE(main.MdiArea()->activeSubWindow()->isMaximized());
    EXPECT_EQ(window->pcDati()->tabText(window->pcDati()->currentIndex()), QStringLiteral("Servizi"));

    ASSERT_TRUE(main.ExecuteCommand(QStringLiteral("xafIntegra")));
    EXPECT_EQ(main.Documents().size(), 1);
    EXPECT_TRUE(m_port.Messages().isEmpty()) << m_port.Texts().join(u'\n').toStdString();
}

}  // namespace
