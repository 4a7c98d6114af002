// The command registry and the MDI main window: the bar built from the registry, the three command
// kinds with BeforeExecute/AfterExecute, document windows opened once and closed with the question
// about unsaved changes, and the status panels.
#include "EmAttivazioni.h"
#include "EmExceptions.h"
#include "EmMDIMain.h"
#include "EmScriptedUserPort.h"
#include "TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QToolBox>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Test document that counts which way the close question went. Both overrides call the base method
// after counting, so the base behaviour stays part of what is tested. Q_OBJECT is needed for the
// qobject_cast to this class in the tests below.
class TfmTestDocument : public TfmEmChildDoc {
    Q_OBJECT
public:
    // The title is quoted in the question about unsaved changes, so
    // ClosingAModifiedDocumentAsksFirst depends on this exact text.
    explicit TfmTestDocument(QWidget* parent = nullptr) : TfmEmChildDoc(parent) {
        setWindowTitle(QStringLiteral("Documento di prova"));
    }
    void SaveChanges() override {
        ++saved;
        TfmEmChildDoc::SaveChanges();
    }
    void CancelChanges() override {
        ++cancelled;
        TfmEmChildDoc::CancelChanges();
    }
    int saved = 0;
    int cancelled = 0;
};

// Adds nothing to QDialog: being a dialog is enough for a form command to show it modally instead
// of putting it in the MDI area.
class TfmTestDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfmTestDialog(QWidget* parent = nullptr) : QDialog(parent) {}
};

// Lets deferred deletions of closed windows and deferred bar rebuilds happen.
void Settle() {
    // Outside a running event loop processEvents() does not carry out deleteLater(), so the
    // deferred deletions are sent by hand first; the second call then handles whatever else is
    // pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class DesktopCommands : public ::testing::Test {
protected:
    // Form commands name their window class as text, and the registry turns that text into an
    // object. Registration is static, not per fixture, so TearDown takes both names out again
    // before the next test.
    void SetUp() override {
        EmRegisterFormClass<TfmTestDocument>(QStringLiteral("TfmTestDocument"));
        EmRegisterFormClass<TfmTestDialog>(QStringLiteral("TfmTestDialog"));
        main.AddImage(QIcon());
    }
    void TearDown() override {
        TEmFormRegistry::Unregister(QStringLiteral("TfmTestDocument"));
        TEmFormRegistry::Unregister(QStringLiteral("TfmTestDialog"));
    }

    QStringList BarPageCaptions() const {
        QStringList captions;
        for (int i = 0; i < main.NavigationBar()->count(); ++i)
            captions << main.NavigationBar()->itemText(i);
        return captions;
    }
    // Asks isHidden() and not isVisible(): the window is not shown in the test that uses this, and
    // isVisible() would then be false for every button. isHidden() is true just for buttons hidden
    // explicitly. Line breaks in a caption become spaces, so the comparison does not depend on
    // where a caption wraps.
    QStringList ButtonCaptions(int page) const {
        QStringList captions;
        for (QToolButton* b : main.NavigationBar()->widget(page)->findChildren<QToolButton*>())
            if (!b->isHidden())
                captions << b->text().replace(u'\n', u' ');
        return captions;
    }

    // Declaration order matters here. The port exists before the scope that refers to it, and the
    // registry before the window built from it; destruction runs in reverse, so the window goes
    // first and the port last.
    TEmScriptedUserPort port;
    TEmUserPortScope scope{port};
    TdmEmAttivazioni registry;
    TfmEmMDIMain main;
};

TEST_F(DesktopCommands, BarShowsVisiblePagesAndCommandsByOrder) {
    // Page orders are 20, 0, 20 and 5 in order of declaration, so the expected bar can come
    // neither from plain insertion order nor from the captions' alphabet. The page with order 5 is
    // hidden and must leave no gap.
    TEmApgPage* tools = registry.AddPage(QStringLiteral("xpStrumenti"), QStringLiteral("Strumenti"), 20);
    TEmApgPage* first = registry.AddPage(QStringLiteral("xpgPrima"), QStringLiteral("Prima"), 0);
    TEmApgPage* file = registry.AddPage(QStringLiteral("xpgFile"), QStringLiteral("File"), 20);
    registry.AddPage(QStringLiteral("xpgNascosta"), QStringLiteral("Nascosta"), 5)->SetVisible(false);
    // Declared with order 20 before its neighbour with order 10, so "Primo" has to overtake
    // "Secondo"; the shell command with 300 stays last.
    registry.AddForm(first, QStringLiteral("emfB"), QStringLiteral("Secondo"), QStringLiteral("TfmTestDocument"), 20);
    registry.AddForm(first, QStringLiteral("emfA"), QStringLiteral("Primo"), QStringLiteral("TfmTestDocument"), 10);
    TEmAttShell* blank = registry.AddShell(first, QStringLiteral("xasBianco"), QStringLiteral("In bianco"),
                                           QStringLiteral("modulo.pdf"), 300);
    // Disabled is not hidden: this command still gets a button and an action, both greyed.
    blank->SetEnabled(false);
    registry.AddComponent(file, QStringLiteral("xacFile"), QStringLiteral("Gestione"), 10);
    registry.AddComponent(tools, QStringLiteral("xacCodici"), QStringLiteral("Codici"), 100);
    // A command may have no page at all. This one is hidden as well, and gets no action.
    registry.AddForm(nullptr, QStringLiteral("xafParams"), QStringLiteral("Parametri"), QStringLiteral("TfmTestDialog"),
                     10)->SetVisible(false);
    // Order 5 would put this command before "Codici" (100) on the same page; while hidden it has
    // no button, and it takes that first place once shown further down.
    TEmAttCommand* hidden = registry.AddComponent(tools, QStringLiteral("xacNascosto"), QStringLiteral("Nascosto"), 5);
    hidden->SetVisible(false);

    main.BuildNavigationBar(registry);

    // Building the bar also ties the registry to the window. Command handlers rely on this when
    // they reach the window through Registry()->MainWindow().
    EXPECT_EQ(registry.MainWindow(), &main);
    // Equal orders keep the order of declaration.
    EXPECT_EQ(BarPageCaptions(), (QStringList{"Prima", "Strumenti", "File"}));
    EXPECT_EQ(ButtonCaptions(0), (QStringList{"Primo", "Secondo", "In bianco"}));
    EXPECT_EQ(ButtonCaptions(1), QStringList{"Codici"});
    EXPECT_EQ(main.CommandAction(QStringLiteral("xafParams")), nullptr);
    EXPECT_EQ(main.CommandButton(QStringLiteral("xacNascosto")), nullptr);
    ASSERT_NE(main.CommandAction(QStringLiteral("xasBianco")), nullptr);
    EXPECT_FALSE(main.CommandAction(QStringLiteral("xasBianco"))->isEnabled());
    EXPECT_FALSE(main.CommandButton(QStringLiteral("xasBianco"))->isEnabled());
    EXPECT_TRUE(main.CommandAction(QStringLiteral("emfA"))->isEnabled());

    // The menu holds the same pages and commands.
    QStringList menuPages;
    for (QAction* a : main.CommandsMenu()->actions())
        menuPages << a->text();
    EXPECT_EQ(menuPages, (QStringList{"Prima", "Strumenti", "File"}));
    // Three entries for the first page: the disabled command counts here too.
    EXPECT_EQ(main.CommandsMenu()->actions().at(0)->menu()->actions().size(), 3);

    // Later changes follow: enabling and shortcuts at once, a command shown later after the
    // deferred rebuild.
    blank->SetEnabled(true);
    // Checked without Settle(), so the change has to reach the existing button directly and not
    // through a rebuild.
    EXPECT_TRUE(main.CommandButton(QStringLiteral("xasBianco"))->isEnabled());
    blank->SetShortCut(QKeySequence(Qt::Key_F9));
    EXPECT_EQ(main.CommandAction(QStringLiteral("xasBianco"))->shortcut(), QKeySequence(Qt::Key_F9));
    hidden->SetVisible(true);
    // A command hidden at build time has no button to reveal, so showing it needs the deferred
    // rebuild. Without this call the page would still list "Codici" alone.
    Settle();
    EXPECT_EQ(ButtonCaptions(1), (QStringList{"Nascosto", "Codici"}));
    // Hiding takes effect at once, again without Settle(): ButtonCaptions skips hidden buttons, so
    // the existing button need not be gone yet.
    registry.CommandByName(QStringLiteral("emfB")).SetVisible(false);
    EXPECT_EQ(ButtonCaptions(0), (QStringList{"Primo", "In bianco"}));
}

// Runs commands through the registry alone, with no bar built, so the return value and the
// exceptions arrive here directly instead of becoming messages.
TEST_F(DesktopCommands, BeforeExecuteMayCancelTheStandardAction) {
    QStringList calls;
    TEmAttComponent* command = registry.AddComponent(nullptr, QStringLiteral("xacProva"), QStringLiteral("Prova"), 0,
                                                     [&](TEmAttCommand&) { calls << "OnExecute"; });
    command->AfterExecute = [&](TEmAttCommand&) { calls << "After"; };
    // Captured by reference, so flipping this flag changes what the same handler answers in the
    // second run.
    bool cancel = true;
    command->BeforeExecute = [&](TEmAttCommand& c, bool& doDefault) {
        calls << "Before:" + c.Name();
        // The second parameter is the handler's answer. False skips both OnExecute and
        // AfterExecute, and Execute returns false.
        doDefault = !cancel;
    };

    EXPECT_FALSE(registry.Execute(QStringLiteral("xacProva")));
    EXPECT_EQ(calls, (QStringList{"Before:xacProva"}));

    calls.clear();
    cancel = false;
    EXPECT_TRUE(registry.Execute(QStringLiteral("xacProva")));
    EXPECT_EQ(calls, (QStringList{"Before:xacProva", "OnExecute", "After"}));

    calls.clear();
    // A disabled command is turned away before BeforeExecute, so the handler cannot let it
    // through; the call list stays empty.
    command->SetEnabled(false);
    EXPECT_FALSE(registry.Execute(QStringLiteral("xacProva")));
    EXPECT_TRUE(calls.isEmpty());

    // An unknown name is an error and throws, unlike a disabled or cancelled command, which just
    // returns false.
    EXPECT_EQ(VelmoraTest::ErrorOf([&] { registry.Execute(QStringLiteral("xacNessuno")); }),
              QStringLiteral("Comando 'xacNessuno' non trovato"));
    // Names are compared without regard to case, and pages share one set of names with commands:
    // the page "XACPROVA" collides with the command "xacProva".
    EXPECT_EQ(VelmoraTest::ErrorOf([&] { registry.AddPage(QStringLiteral("XACPROVA"), QString()); }),
              QStringLiteral("Nome di componente 'XACPROVA' già usato"));
}

TEST_F(DesktopCommands, ErrorOfACommandRunFromTheBarIsShownAndStopsIt) {
    TEmApgPage* page = registry.AddPage(QStringLiteral("xpg"), QStringLiteral("Pagina"));
    TEmAttForm* form = registry.AddForm(page, QStringLiteral("emfDoc"), QStringLiteral("Documento"),
                                        QStringLiteral("TfmTestDocument"));
    bool after = false;
    form->AfterExecute = [&](TEmAttCommand&) { after = true; };
    // The handler leaves its bool untouched, and the first run still opens the document, so the
    // standard action is on unless a handler turns it off. Throwing is the other way to stop a
    // command, and it brings a message for the user.
    form->BeforeExecute = [&](TEmAttCommand& c, bool&) {
        TfmEmMDIMain* window = c.Registry()->MainWindow();
        if (window && window->DocumentCount() > 0)
            throw EEmError(QStringLiteral("Chiudere tutte le finestre prima di eseguire l'operazione"));
    };
    main.BuildNavigationBar(registry);

    // First run: no document is open yet, so the handler lets the command pass and the window
    // opens. The second trigger finds one document and throws.
    main.CommandAction(QStringLiteral("emfDoc"))->trigger();
    EXPECT_EQ(main.DocumentCount(), 1);
    EXPECT_TRUE(after);
    EXPECT_TRUE(port.Messages().isEmpty());

    after = false;
    main.CommandAction(QStringLiteral("emfDoc"))->trigger();
    // This flag is the telling check. The window count would stay at 1 even if the command had
    // run, because a class opens one document window.
    EXPECT_FALSE(after);
    ASSERT_EQ(port.Messages().size(), 1);
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("Chiudere tutte le finestre prima di eseguire l'operazione"));
    EXPECT_EQ(port.LastMessage().flags, mbIconError);
    EXPECT_EQ(main.DocumentCount(), 1);
}

TEST_F(DesktopCommands, FormCommandOpensOneDocumentWindowPerClass) {
    registry.AddForm(nullptr, QStringLiteral("emfDoc"), QStringLiteral("Documento"), QStringLiteral("TfmTestDocument"));
    registry.AddForm(nullptr, QStringLiteral("emfDlg"), QStringLiteral("Dialogo"), QStringLiteral("TfmTestDialog"));
    // A command may name a class that is not registered; adding it succeeds, and the error comes
    // up only when the command is executed.
    registry.AddForm(nullptr, QStringLiteral("emfIgnota"), QStringLiteral("Ignota"), QStringLiteral("TfmIgnota"));
    main.BuildNavigationBar(registry);
    main.show();

    EXPECT_TRUE(main.ExecuteCommand(QStringLiteral("emfDoc")));
    QWidget* first = main.FindDocument(QStringLiteral("TfmTestDocument"));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(qobject_cast<TfmTestDocument*>(first)->MainForm(), nullptr);
    // Running the command again still counts as success: it brings the existing window forward, as
    // the unchanged pointer two checks below shows.
    EXPECT_TRUE(main.ExecuteCommand(QStringLiteral("emfDoc")));
    EXPECT_EQ(main.DocumentCount(), 1);
    EXPECT_EQ(main.MdiArea()->activeSubWindow()->widget(), first);

    // A dialog class is shown modally through the port and is no document window.
    EXPECT_TRUE(main.ExecuteCommand(QStringLiteral("emfDlg")));
    // The scripted port runs no modal loop here; it records the dialog as a message of kind Modal,
    // with the class name as its text.
    ASSERT_EQ(port.Messages().size(), 1);
    EXPECT_EQ(port.LastMessage().kind, TEmUserMessage::Modal);
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("TfmTestDialog"));
    EXPECT_EQ(main.DocumentCount(), 1);

    // A modal form that is no dialog is shown in a dialog named after its class.
    registry.AddForm(nullptr, QStringLiteral("emfModale"), QStringLiteral("Modale"), QStringLiteral("TfmTestDocument"))
        ->SetModal(true);
    EXPECT_TRUE(main.ExecuteCommand(QStringLiteral("emfModale")));
    EXPECT_EQ(port.LastMessage().kind, TEmUserMessage::Modal);
    EXPECT_EQ(port.LastMessage().objectName, QStringLiteral("TfmTestDocument"));
    EXPECT_EQ(main.DocumentCount(), 1);

    // Through the window the failure is a false result plus a message; the exception does not
    // reach the caller.
    EXPECT_FALSE(main.ExecuteCommand(QStringLiteral("emfIgnota")));
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("Classe di finestra 'TfmIgnota' non registrata"));

    EXPECT_FALSE(main.MdiArea()->activeSubWindow()->isMaximized());

    // Once closed, the class opens a new window.
    main.MdiArea()->activeSubWindow()->close();
    // The closed window is deleted later, so the pending deletion must run before the count is
    // read and the command is tried again.
    Settle();
    EXPECT_EQ(main.DocumentCount(), 0);
    EXPECT_TRUE(main.ExecuteCommand(QStringLiteral("emfDoc")));
    EXPECT_EQ(main.DocumentCount(), 1);

    // A window that asks for it fills the MDI area.
    auto* wide = new TfmTestDocument;
    wide->SetOpenMaximized(true);
    EXPECT_TRUE(main.AddDocument(wide)->isMaximized());
}

TEST_F(DesktopCommands, ShellCommandsGoThroughTheUserPort) {
    TEmAttShell* doc = registry.AddShell(nullptr, QStringLiteral("xasDoc"), QStringLiteral("Istruzioni"),
                                         QStringLiteral("istruzioni.pdf"));
    // Folder and file name are set apart and joined into one target path when the command runs.
    doc->SetFolder(QStringLiteral("/opt/velmora/etc/daz/Velmora"));
    bool after = false;
    doc->AfterExecute = [&](TEmAttCommand&) { after = true; };
    TEmAttShell* program = registry.AddShell(nullptr, QStringLiteral("xasProg"), QStringLiteral("Programma"),
                                             QStringLiteral("/usr/bin/strumento"));
    // A shell command opens a document unless told otherwise: the command above leaves its
    // operation alone and arrives as OpenDocument.
    program->SetOperation(TEmAttShell::Operation::StartProgram);
    // Parameters stay a list up to the port, so "a b.txt" remains one argument despite its space
    // and needs no quoting.
    program->SetParameters({QStringLiteral("--file"), QStringLiteral("a b.txt")});
    program->SetWait(true);
    main.BuildNavigationBar(registry);

    EXPECT_TRUE(main.ExecuteCommand(QStringLiteral("xasDoc")));
    EXPECT_TRUE(main.ExecuteCommand(QStringLiteral("xasProg")));
    ASSERT_EQ(port.ShellRequests().size(), 2);
    EXPECT_EQ(port.ShellRequests()[0].kind, TEmShellRequest::OpenDocument);
    EXPECT_EQ(port.ShellRequests()[0].target, QStringLiteral("/opt/velmora/etc/daz/Velmora/istruzioni.pdf"));
    EXPECT_TRUE(after);
    EXPECT_EQ(port.ShellRequests()[1].kind, TEmShellRequest::StartProgram);
    EXPECT_EQ(port.ShellRequests()[1].arguments, (QStringList{"--file", "a b.txt"}));
    EXPECT_TRUE(port.ShellRequests()[1].wait);

    // A refused opening is the shell's own error; AfterExecute does not run.
    after = false;
    port.SetShellFailure(QStringLiteral("Impossibile aprire \"istruzioni.pdf\""));
    EXPECT_FALSE(main.ExecuteCommand(QStringLiteral("xasDoc")));
    EXPECT_FALSE(after);
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("Impossibile aprire \"istruzioni.pdf\""));
}

// The desktop's own way of running a program and waiting (the scripted port only records it).
TEST(DesktopShell, RunProgramWaitsAndReturnsTheExitCode) {
    TEmConsoleUserPort console;
    EXPECT_EQ(console.RunProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}), 3);
    // A program that cannot be started throws instead of returning a code. Only the start of the
    // message is compared, since further text may follow the path.
    EXPECT_TRUE(VelmoraTest::ErrorOf([&] {
                    console.RunProgram(QStringLiteral("/percorso/inesistente/strumento"), {});
                }).startsWith(QStringLiteral("Impossibile avviare il programma \"/percorso/inesistente/strumento\"")));
}

class TfmTestMain : public TfmEmMDIMain {
public:
    int activations = 0;

protected:
    void FormActivate() override {
        // Counts before it throws, so the failing activation is included: the first succeeds with
        // count 1, the second raises the count to 2 and then fails.
        if (++activations == 2)
            throw EEmError(QStringLiteral("Connessione non riuscita"));
    }
};

TEST_F(DesktopCommands, EveryActivationRunsFormActivateAndReportsItsError) {
    TfmTestMain window;
    // The event is sent by hand, so the test does not depend on the platform really activating a
    // window. sendEvent() delivers at once and does not take ownership, so one event on the stack
    // can serve twice.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    EXPECT_EQ(window.activations, 1);
    EXPECT_TRUE(port.Messages().isEmpty());
    QCoreApplication::sendEvent(&window, &activate);
    EXPECT_EQ(window.activations, 2);
    EXPECT_EQ(port.Texts(), QStringList{"Connessione non riuscita"});
}

TEST_F(DesktopCommands, ClosingAModifiedDocumentAsksFirst) {
    registry.AddForm(nullptr, QStringLiteral("emfDoc"), QStringLiteral("Documento"), QStringLiteral("TfmTestDocument"));
    main.BuildNavigationBar(registry);
    main.show();
    main.ExecuteCommand(QStringLiteral("emfDoc"));
    auto* doc = qobject_cast<TfmTestDocument*>(main.FindDocument(QStringLiteral("TfmTestDocument")));
    ASSERT_NE(doc, nullptr);
    doc->SetModified(true);

    // Annulla keeps the document, and the main window with it.
    port.QueueAnswer(mrCancel);
    EXPECT_FALSE(main.close());
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("Salvare le modifiche apportate a \"Documento di prova\"?"));
    EXPECT_EQ(port.LastMessage().defaultButton, mbYes);
    EXPECT_EQ(main.DocumentCount(), 1);
    // A sum of 0 means that neither outcome ran: cancelling neither saves nor discards the
    // changes.
    EXPECT_EQ(doc->saved + doc->cancelled, 0);

    port.QueueAnswer(mrNo);
    EXPECT_TRUE(main.CloseAllDocuments());
    // The document is still readable here because its deletion is deferred. These checks must stay
    // before Settle(), after which the pointer dangles.
    EXPECT_EQ(doc->cancelled, 1);
    EXPECT_EQ(doc->saved, 0);
    Settle();
    EXPECT_EQ(main.DocumentCount(), 0);

    // Unmodified: no question.
    main.ExecuteCommand(QStringLiteral("emfDoc"));
    // Drops the messages of the earlier steps; otherwise the empty list expected below would fail
    // because of them.
    port.Clear();
    EXPECT_TRUE(main.close());
    EXPECT_TRUE(port.Messages().isEmpty());
}

TEST_F(DesktopCommands, RefreshPanelsReadsTheCurrentValues) {
    EXPECT_EQ(main.PanelTexts(), (QStringList{"Esercizio finanziario: non impostato", "Anno scolastico: non impostato",
                                              "Istituto: non impostato"}));
    TEmMainPanels current{QStringLiteral("2024"), QStringLiteral("2024/2025"), QStringLiteral("I.C. Manzoni")};
    // Captures by reference: the source returns whatever the variable holds at the moment of the
    // call, so the later change of year needs no new source.
    main.SetPanelSource([&] { return current; });
    EXPECT_EQ(main.PanelTexts().at(0), QStringLiteral("Esercizio finanziario: non impostato"));  // not yet refreshed
    main.RefreshPanels();
    EXPECT_EQ(main.PanelTexts(), (QStringList{"Esercizio finanziario: 2024", "Anno scolastico: 2024/2025",
                                              "Istituto: I.C. Manzoni"}));
    // Changing the value alone does not alter the panels; they are pulled again by the
    // RefreshPanels() that follows.
    current.financialYear = QStringLiteral("2025");
    main.RefreshPanels();
    EXPECT_EQ(main.PanelTexts().at(0), QStringLiteral("Esercizio finanziario: 2025"));
}

TEST_F(DesktopCommands, PanelsStayWhileAHintOrAMessageIsShown) {
    main.SetPanels({QStringLiteral("2024"), QStringLiteral("2024/2025"), QStringLiteral("I.C. Manzoni")});
    main.show();
    const auto panelsVisible = [&] {
        for (const char* name : {"stEsercizio", "stAnnoScolastico", "stIstituto"}) {
            auto* panel = main.findChild<QLabel*>(QLatin1String(name));
            if (!panel || !panel->isVisible())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(panelsVisible());
    // The hint of a button under the mouse, and a temporary message.
    QStatusTipEvent tip(QStringLiteral("Apre l'elenco dei modelli"));
    QCoreApplication::sendEvent(&main, &tip);
    EXPECT_EQ(main.statusBar()->currentMessage(), QStringLiteral("Apre l'elenco dei modelli"));
    EXPECT_TRUE(panelsVisible());
    main.statusBar()->showMessage(QStringLiteral("Elaborazione in corso"));
    EXPECT_TRUE(panelsVisible());
    EXPECT_EQ(main.PanelTexts().at(2), QStringLiteral("Istituto: I.C. Manzoni"));
}

TEST_F(DesktopCommands, EnterRunsTheFocusedBarCommandAndCtrlF4ClosesTheActiveDocument) {
    TEmApgPage* page = registry.AddPage(QStringLiteral("xpgFile"), QStringLiteral("File telematico"), 0);
    registry.AddForm(page, QStringLiteral("emfDoc"), QStringLiteral("Documento"), QStringLiteral("TfmTestDocument"));
    int runs = 0;
    TEmAttCommand* count = registry.AddComponent(page, QStringLiteral("xacConta"), QStringLiteral("Conta"), 20,
                                                 [&runs](TEmAttCommand&) { ++runs; });
    main.BuildNavigationBar(registry);
    main.show();
    // The page's caption whole, whatever the bar's width cuts of it.
    EXPECT_EQ(main.NavigationBar()->itemToolTip(0), QStringLiteral("File telematico"));
    EXPECT_EQ(main.BarWidth(), 105);

    QToolButton* button = main.CommandButton(QStringLiteral("xacConta"));
    ASSERT_NE(button, nullptr);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(button, key);
    EXPECT_EQ(runs, 3);
    count->SetEnabled(false);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(runs, 3);

    QTest::keyClick(main.CommandButton(QStringLiteral("emfDoc")), Qt::Key_Return);
    ASSERT_EQ(main.DocumentCount(), 1);
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QTest::keySequence(main.MdiArea()->activeSubWindow()->widget(), QKeySequence(Qt::CTRL | Qt::Key_F4));
    Settle();
    EXPECT_EQ(main.DocumentCount(), 0);
    // A modified document asks first; Cancel keeps it.
    QTest::keyClick(main.CommandButton(QStringLiteral("emfDoc")), Qt::Key_Return);
    auto* doc = qobject_cast<TfmTestDocument*>(main.FindDocument(QStringLiteral("TfmTestDocument")));
    ASSERT_NE(doc, nullptr);
    doc->SetModified(true);
    port.QueueAnswer(mrCancel);
    QTest::keySequence(doc, QKeySequence(Qt::CTRL | Qt::Key_F4));
    Settle();
    EXPECT_EQ(main.DocumentCount(), 1);
    EXPECT_TRUE(port.LastMessage().text.startsWith(QStringLiteral("Salvare le modifiche")));
}

}  // namespace

#include "TestDesktopCommands.moc"
