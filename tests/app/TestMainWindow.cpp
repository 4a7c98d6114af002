// The main window and the command registry on a real installation root: the pages and commands of
// the bar, the refusal of commands while document windows are open, the developer actions, the
// instructions shown once through "Check.txt", and a start-up that fails.
#include "AppFixture.h"
#include "DazCParametri.h"
#include "DazMConnessione.h"
#include "DazMParams.h"
#include "DazUUtil.h"
#include "EmAttivazioni.h"
#include "EmDataSetModel.h"
#include "EmParamsDialog.h"
#include "EmUserPort.h"
#include "PesCAnno.h"
#include "VorFFile2012.h"
#include "VorFImpComMultiSelect.h"
#include "VorFImpPerMultiSelect.h"
#include "VorApplication.h"
#include "VorFMain.h"
#include "VorFTfr.h"
#include "VorRTfrGrid.h"
#include "VorFWizCompensi.h"
#include "VorFWizServizi.h"
#include "DazRQuadro.h"
#include "VorDemoSchool.h"
#include "EmSQLConnection.h"
#include "DazSchema.h"
#include <QAbstractButton>
#include <QApplication>
#include "VorMAttivazioni.h"
#include "VorMCalcolaTfr.h"

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QHeaderView>
#include <QMdiArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolBar>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QComboBox>
#include <QSpinBox>
#include <QToolBox>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

using namespace VelmoraTest;

namespace {

// A window standing in for one of a later part, registered only for the test (and only when the
// program has none of that class).
class StandInWindow : public TfmEmChildDoc {
public:
    explicit StandInWindow(QWidget* parent = nullptr) : TfmEmChildDoc(parent) { setWindowTitle(QStringLiteral("Prova")); }
};

class StandInClass {
public:
    // Whether the name is free is decided before registering, and the destructor relies on that
    // answer: a class the program had already registered is neither replaced nor removed.
    explicit StandInClass(const QString& name) : m_name(name), m_registered(!TEmFormRegistry::IsRegistered(name)) {
        if (m_registered)
            EmRegisterFormClass<StandInWindow>(name);
    }
    ~StandInClass() {
        if (m_registered)
            TEmFormRegistry::Unregister(m_name);
    }

private:
    QString m_name;
    // True when this object made the registration and so must undo it.
    bool m_registered;
};

// A window class of the program registered as the desktop program registers it, for one test.
template <class T>
class ProgramClass {
public:
    // Unlike StandInClass this registers without asking, so the name must be free. Create it
    // before Start() if the command should be enabled from the beginning; after Start() the
    // registry has to be told through UpdateAvailability(). The registration ends with the scope.
    explicit ProgramClass(const QString& name) : m_name(name) { EmRegisterFormClass<T>(name); }
    ~ProgramClass() { TEmFormRegistry::Unregister(m_name); }

private:
    QString m_name;
};

class MainWindowTest : public ProgramStartTest {
protected:
    // Chopping the one-letter file name leaves the folder with its closing slash,
    // ".../etc/daz/Velmora/", so callers can append a file name directly.
    QString DocumentsFolder() const { return m_root.FilePath(QStringLiteral("etc/daz/Velmora/x")).chopped(1); }
};

// One button of the bar as it must look right after the start. The caption is read as UTF-8 and
// compared exactly, blanks included; "enabled" depends on which window classes the test has
// registered.
struct ExpectedCommand {
    const char* name;
    const char* caption;
    int image;
    bool enabled;
};

// Walks the layout rather than the child objects, because the layout gives the order in which the
// buttons are seen. Spacers have no widget, so the cast yields null and they are skipped.
QStringList ButtonNames(QWidget* page) {
    QStringList names;
    for (int i = 0; i < page->layout()->count(); ++i)
        if (auto* button = qobject_cast<QToolButton*>(page->layout()->itemAt(i)->widget()))
            names << button->objectName();
    return names;
}

}  // namespace

TEST_F(MainWindowTest, TheBarShowsTheFourPagesWithTheirCommandsInOrder) {
    CreateRootDatabase(m_root.Path(), true);
    // The import from services is there as soon as its two windows are (the program registers
    // them); the other windows of the bar are not registered here.
    ProgramClass<TfmVorWizServizi> wizard(QStringLiteral("TfmVorWizServizi"));
    // Both classes are needed before Start(): the import opens the first window for its parameters
    // and the second for the choice of staff.
    ProgramClass<TfmVorImpPerMultiSelect> selection(QStringLiteral("TfmVorImpPerMultiSelect"));
    TfmVorMain& main = Start();
    ASSERT_TRUE(main.Prepared()) << m_port.Texts().join(u'\n').toStdString();
    EXPECT_TRUE(m_port.Messages().isEmpty()) << m_port.Texts().join(u'\n').toStdString();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Velmora"));
    EXPECT_EQ(main.BarWidth(), 105);
    EXPECT_EQ(main.Images().size(), 10);

    QToolBox* bar = main.NavigationBar();
    ASSERT_EQ(bar->count(), 4);
    EXPECT_EQ(bar->currentIndex(), 0);
    const QStringList pages{QStringLiteral("TFR1"), QStringLiteral("TFR2"), QStringLiteral("File telematico"),
                            QStringLiteral("Strumenti")};
    // The outer index is the page, the inner order that of the buttons. Of the form commands just
    // the two "Import da servizi" are enabled, since their windows are the ones registered above.
    // The blank at the end of the first "Stampa " is part of the expected caption.
    const QList<QList<ExpectedCommand>> commands = {
        {{"emfTfr", "TFR1", 1, false},
         {"emfStpTfr", "Stampa ", 3, false},
         {"emfImpTfr1Com", "Import da compensi", 2, false},
         {"emfImpTfr1Ser", "Import da servizi", 2, true},
         {"xasTfr1", "Stampa in bianco", 4, true}},
        {{"emfTfr2", "TFR2", 6, false},
         {"emfStpTfr2", "Stampa", 3, false},
         {"emfImpTfr2Com", "Import da compensi", 2, false},
         {"emfImpTfr2Ser", "Import da servizi", 2, true},
         {"xasTfr2", "Stampa in bianco", 4, true}},
        {{"emFCreaFile", "Crea file", 9, false}, {"emfFileGes", "Gestione file", 3, false}},
        {{"xafIntegra", "Integrazione dati", 1, false},
         {"xacCodAss", "Codici assenze", 8, false},
         {"xasIstruzioni", "Istruzioni", 4, false}},
    };
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(pages[p].toStdString());
        EXPECT_EQ(bar->itemText(p), pages[p]);
        QStringList expectedButtons;
        for (const ExpectedCommand& c : commands[p]) {
            SCOPED_TRACE(c.name);
            // A button is named after its command with "bt" in front, so "emfTfr" gives
            // "btemfTfr". The names are collected here and compared in one go after the loop,
            // which checks order, omissions and extras together.
            expectedButtons << QStringLiteral("bt") + QLatin1String(c.name);
            TEmAttCommand& command = m_registry->CommandByName(QLatin1String(c.name));
            EXPECT_EQ(command.Caption(), QString::fromUtf8(c.caption));
            EXPECT_EQ(command.ImageIndex(), c.image);
            EXPECT_TRUE(command.ShortCut().isEmpty());
            QAction* action = main.CommandAction(QLatin1String(c.name));
            ASSERT_NE(action, nullptr);
            EXPECT_EQ(action->text(), QString::fromUtf8(c.caption));
            EXPECT_EQ(action->isEnabled(), c.enabled);
            // Declared disabled documents carry no hint; commands still to come say so.
            if (command.Kind() != TEmAttKind::Shell) {
                EXPECT_EQ(action->toolTip(),
                          c.enabled ? QString::fromUtf8(c.caption) : QStringLiteral("Funzione non ancora disponibile"));
            }
        }
        EXPECT_EQ(ButtonNames(bar->widget(p)), expectedButtons);
    }
    // The shell commands open their documents from the Velmora folder.
    EXPECT_EQ(static_cast<TEmAttShell&>(m_registry->CommandByName(QStringLiteral("xasTfr1"))).FullPath(),
              DocumentsFolder() + QStringLiteral("tfr1.pdf"));
    // "Parametri" is on no page and hidden, but runs.
    EXPECT_EQ(main.CommandAction(QStringLiteral("xafParams")), nullptr);
    EXPECT_TRUE(m_registry->CommandByName(QStringLiteral("xafParams")).Enabled());

    EXPECT_EQ(main.PanelTexts(), (QStringList{QStringLiteral("Esercizio finanziario: 2024"),
                                              QStringLiteral("Anno scolastico: 2024/2025"),
                                              QStringLiteral("Istituto: 12 I.C. Alessandro Manzoni")}));
    EXPECT_FALSE(main.acReportMan->isVisible());
    EXPECT_FALSE(main.acReportMan->isEnabled());
    EXPECT_FALSE(main.acFAq->isVisible());  // the installed FAQ row has no link
}

TEST_F(MainWindowTest, AFormCommandBecomesAvailableWithItsWindowAndOpensBesideOthers) {
    CreateRootDatabase(m_root.Path(), true);
    TfmVorMain& main = Start();
    // The classes are registered after the start on purpose: the commands were judged unavailable
    // when the window was prepared, and the explicit update below has to turn them on without a
    // restart.
    StandInClass tag(QStringLiteral("TfmVorTag"));
    StandInClass list(QStringLiteral("TfmVorTfr1"));
    m_registry->UpdateAvailability();
    EXPECT_TRUE(main.CommandAction(QStringLiteral("xacCodAss"))->isEnabled());
    EXPECT_EQ(main.CommandAction(QStringLiteral("xacCodAss"))->toolTip(), QStringLiteral("Codici assenze"));

    EXPECT_TRUE(main.ExecuteCommand(QStringLiteral("emfTfr")));
    ASSERT_EQ(main.DocumentCount(), 1);
    // Neither opening a list nor the absence codes is "work": they are not refused while another
    // window is open. The tag window is modal (here the port closes it) and no document.
    EXPECT_TRUE(main.ExecuteCommand(QStringLiteral("xacCodAss")));
    // Still 1, the list opened before: the modal window was run and closed without joining the
    // documents.
    EXPECT_EQ(main.DocumentCount(), 1);
    EXPECT_TRUE(m_port.Texts().isEmpty()) << m_port.Texts().join(u'\n').toStdString();
}

TEST_F(MainWindowTest, ParametersAreRefusedWhileADocumentWindowIsOpen) {
    CreateRootDatabase(m_root.Path(), true);
    TfmVorMain& main = Start();
    main.AddDocument(new StandInWindow);
    ASSERT_EQ(main.DocumentCount(), 1);

    EXPECT_FALSE(main.ExecuteCommand(QStringLiteral("xafParams")));
    ASSERT_EQ(m_port.Messages().size(), 1);
    EXPECT_EQ(m_port.LastMessage().text, QStringLiteral("Chiudere tutte le finestre prima di eseguire l'operazione"));
    EXPECT_EQ(m_port.LastMessage().flags, mbIconError);
    // The same rule asked of the registry directly. It raises an error with this text, and the
    // command above shows that text to the user as a message, so the two must stay in step.
    EXPECT_EQ(ErrorOf([&] { m_registry->RequireNoDocuments(); }),
              QStringLiteral("Chiudere tutte le finestre prima di eseguire l'operazione"));

    // With the windows closed the parameters dialog opens; the new school year shows in the panel.
    ASSERT_TRUE(main.CloseAllDocuments());
    m_port.Clear();
    {
        TEmSQLConnection& c = m_connection.xqoMain;
        // The new school year is written behind the program's back, through its open connection,
        // so that the dialog has a second year to offer. Its id 8 is what the scripted choice and
        // the final check look for.
        TEmRowWriter(c).Insert("TANS_ANNISCOLAST", {{"IANSID", 8},
                                                    {"IANSVALORE", 2025},
                                                    {"SANSDESC", QStringLiteral("2025/2026")},
                                                    {"DANSZERANINIZIO", QDate(2025, 9, 1)},
                                                    {"DANSZERANFINE", QDate(2026, 8, 31)}});
        c.Execute(QStringLiteral("UPDATE TPACO_PARAMISTITUTO SET LPACOAFAM = 1"));  // chart converted
    }
    // The script runs in place of the operator when a dialog of this class opens, and its return
    // value becomes the dialog's answer. It returns 0 if the combo box is missing, so the check
    // for answer 1 below fails instead of the test crashing on a null pointer.
    m_port.AcceptDialog(QStringLiteral("TfmEmParamsDialog"), [](QDialog& dialog) {
        auto& params = static_cast<TfmEmParamsDialog&>(dialog);
        QComboBox* years = params.Combo(QStringLiteral("EMUP_AnsId"));
        if (!years)
            return 0;
        // The year is found by its id, not by its position, so other years in the list do not
        // matter. The id is wrapped as a qint64 for the comparison with the item data.
        years->setCurrentIndex(years->findData(QVariant::fromValue<qint64>(8)));
        params.accept();
        return params.result();
    });
    // False here does not mean failure: the command did its work and reports that no standard
    // action is to follow. Whether it succeeded is seen from the dialog's answer and the current
    // year.
    EXPECT_FALSE(main.ExecuteCommand(QStringLiteral("xafParams")));  // never the standard action
    ASSERT_EQ(m_port.Messages().size(), 1) << m_port.Texts().join(u'\n').toStdString();
    EXPECT_EQ(m_port.LastMessage().kind, TEmUserMessage::Modal);
    EXPECT_EQ(m_port.LastMessage().answer, 1);
    EXPECT_EQ(CurrentSchoolYear().Id(), 8);
    EXPECT_EQ(main.PanelTexts().at(1), QStringLiteral("Anno scolastico: 2025/2026"));
}

TEST_F(MainWindowTest, ImportFromServicesIsRefusedWithAWindowOpenAndOtherwiseAsksItsParameters) {
    CreateRootDatabase(m_root.Path(), true);
    ProgramClass<TfmVorWizServizi> wizard(QStringLiteral("TfmVorWizServizi"));
    ProgramClass<TfmVorImpPerMultiSelect> selection(QStringLiteral("TfmVorImpPerMultiSelect"));
    TfmVorMain& main = Start();
    // The test's own computation module is the one the import command works on: what the command
    // does to the parameter record is read back from here. It must therefore exist before the
    // first command runs.
    TdmVorCalcolaTfr computation;
    computation.ResetParameters(1);
    computation.cdsParametri.Edit();
    // 1999 is a marker. If the refused command had reset the record first, the value would be
    // gone; the confirmed import later has to replace it with 2025.
    computation.Param(QStringLiteral("ANNO_FINALE")).SetAsInteger(1999);
    computation.cdsParametri.Post();

    // Refused with a list window open: the parameter record is not touched, nothing opens.
    main.AddDocument(new StandInWindow);
    EXPECT_FALSE(main.ExecuteCommand(QStringLiteral("emfImpTfr2Ser")));
    ASSERT_EQ(m_port.Messages().size(), 1);
    EXPECT_EQ(m_port.LastMessage().text, QStringLiteral("Chiudere tutte le finestre prima di eseguire l'operazione"));
    EXPECT_EQ(m_port.LastMessage().flags, mbIconError);
    EXPECT_EQ(computation.Param(QStringLiteral("ANNO_FINALE")).AsInteger(), 1999);
    ASSERT_TRUE(main.CloseAllDocuments());

    struct Case {
        const char* command;
        int form;
    };
    for (const Case c : {Case{"emfImpTfr1Ser", 1}, Case{"emfImpTfr2Ser", 2}}) {
        SCOPED_TRACE(c.command);
        // Cancelled parameters close the record: no staff selection.
        m_port.Clear();
        // Scripts and messages are cleared separately: without this the second form would still
        // find the answers scripted for the first.
        m_port.ClearScript();
        m_port.CancelDialog(QStringLiteral("TfmVorWizServizi"));
        EXPECT_FALSE(main.ExecuteCommand(QLatin1String(c.command)));  // never the standard action
        // The one message is the cancelled dialog itself: the port records a modal window under
        // its class name. A staff selection opened after the cancel would have added another.
        ASSERT_EQ(m_port.Messages().size(), 1) << m_port.Texts().join(u'\n').toStdString();
        EXPECT_EQ(m_port.LastMessage().text, QStringLiteral("TfmVorWizServizi"));
        // The closed record is the sign of a cancelled import, so later code cannot go on with
        // half-chosen parameters.
        EXPECT_FALSE(computation.cdsParametri.Active());

        // Confirmed: a fresh record of the form with the choices; the started school has nobody
        // to import.
        m_port.Clear();
        m_port.ClearScript();
        // The script sets the year alone and returns 1, the value of an accepted dialog. The form
        // number checked below is not entered here: it must come from the command that was run.
        m_port.AcceptDialog(QStringLiteral("TfmVorWizServizi"), [](QDialog& d) {
            static_cast<TfmVorWizServizi&>(d).seAnno()->setValue(2025);
            return 1;
        });
        EXPECT_FALSE(main.ExecuteCommand(QLatin1String(c.command)));
        // Texts() leaves modal windows out, unlike Messages(), so the list holds just this notice
        // although the parameter dialog was also shown.
        EXPECT_EQ(m_port.Texts(), QStringList{QStringLiteral("Nessuna dato da importare!")});
        ASSERT_TRUE(computation.cdsParametri.Active());
        // The two commands share one dialog and one record, and this value tells them apart: 1
        // after "emfImpTfr1Ser", 2 after "emfImpTfr2Ser".
        EXPECT_EQ(computation.Param(QStringLiteral("TFR1_2")).AsInteger(), c.form);
        EXPECT_EQ(computation.Param(QStringLiteral("ANNO_FINALE")).AsInteger(), 2025);
        EXPECT_TRUE(computation.Param(QStringLiteral("PERSONALE")).AsBoolean());
    }
}

// "Crea file" opens the file-creation dialog on the declarations of both forms that are in no
// file and were not sent on paper, with the stored contact person; it is refused while a window
// is open, and with nothing to put in a file the dialog does not open.
TEST_F(MainWindowTest, CreaFileOpensTheFileDialogOnTheDeclarationsStillToSend) {
    CreateRootDatabase(m_root.Path(), true);
    // A second connection to the file the program will open. It stays open for the whole test, to
    // fill the tables before the start, to count rows afterwards and to change the declarations
    // for the last step.
    TEmSQLConnection c;
    c.OpenSQLite(m_root.Path() + QStringLiteral("/usr/daz/velmora.sqlite"));
    {
        TEmRowWriter w(c);
        // Person i + 1 owns declaration 10 + i. Rossi has 10, form 1, free; Bianchi has 11, form
        // 2, free; Verdi has 12, already in file 1; Neri has 13, sent on paper. So 10 and 11
        // remain, one for each form.
        const char* const names[][2] = {{"Rossi", "Anna"}, {"Bianchi", "Luca"}, {"Verdi", "Carla"}, {"Neri", "Ugo"}};
        for (int i = 0; i < 4; ++i) {
            const QString full = QStringLiteral("%1 %2").arg(QLatin1String(names[i][0]), QLatin1String(names[i][1]));
            w.Insert("TANA_ANAGRAFE", {{"IANAID", i + 1}, {"SANACOGNOME", QString::fromLatin1(names[i][0])},
                                       {"SANANOME", QString::fromLatin1(names[i][1])}, {"SANACOGNOMENOME", full},
                                       {"SANACOGNOMENOMEIDX", full.toUpper()}});
        }
        w.Insert("TTFRT_TELEMATICO", {{"ITFRTID", 1}, {"STFRTNOMEFILEEXP", QStringLiteral("IS605001")}});
        w.Insert("TTFR_DIC", {{"ITFRID", 10}, {"IANAID", 1}, {"ITFR1_2", 1}, {"LTFRCARTACEO", 0}});
        // The paper mark is left out here on purpose, while declaration 10 sets it to 0: both must
        // count as not sent on paper.
        w.Insert("TTFR_DIC", {{"ITFRID", 11}, {"IANAID", 2}, {"ITFR1_2", 2}});
        w.Insert("TTFR_DIC", {{"ITFRID", 12}, {"IANAID", 3}, {"ITFR1_2", 1}, {"ITFRTID", 1}});
        w.Insert("TTFR_DIC", {{"ITFRID", 13}, {"IANAID", 4}, {"ITFR1_2", 1}, {"LTFRCARTACEO", 1}});
        c.Execute(QStringLiteral("UPDATE TPACO_PARAMISTITUTO SET SPACOREFTFR = 'Neri Ada' WHERE IDWGID = 12"));
    }
    ProgramClass<TfmvorFile2012> fileClass(QStringLiteral("TfmvorFile2012"));
    TfmVorMain& main = Start();
    TdmVorCalcolaTfr computation;
    ASSERT_TRUE(main.CommandAction(QStringLiteral("emFCreaFile"))->isEnabled());
    EXPECT_EQ(main.CommandAction(QStringLiteral("emFCreaFile"))->toolTip(), QStringLiteral("Crea file"));

    QList<qint64> listed;
    QString title, contact;
    // The dialog is gone once the command returns, so the script copies what the checks need into
    // the variables outside. If the class were wrong the list would stay empty and the comparison
    // below would fail.
    m_port.AcceptDialog(QStringLiteral("TfmvorFile2012"), [&](QDialog& dialog) {
        auto* file = qobject_cast<TfmvorFile2012*>(&dialog);
        if (!file)
            return 0;
        title = file->windowTitle();
        contact = file->edReferente()->text();
        TEmQueryCollection& list = file->xqcMultiSelect;
        for (list.First(); !list.Eof(); list.Next())
            listed << list.FieldByName(QStringLiteral("ITFRID"))->AsInteger();
        return 0;  // "Annulla"
    });
    EXPECT_FALSE(main.ExecuteCommand(QStringLiteral("emFCreaFile")));  // never the standard action
    ASSERT_EQ(m_port.Messages().size(), 1) << m_port.Texts().join(u'\n').toStdString();
    EXPECT_EQ(m_port.LastMessage().kind, TEmUserMessage::Modal);
    EXPECT_EQ(m_port.LastMessage().text, QStringLiteral("TfmvorFile2012"));
    EXPECT_EQ(listed, (QList<qint64>{11, 10}));  // in name order: Bianchi, Rossi
    EXPECT_EQ(title, QStringLiteral("Creazione file telematico"));
    EXPECT_EQ(contact, QStringLiteral("Neri Ada"));
    EXPECT_EQ(main.DocumentCount(), 0);
    // Reads the first column of the first row with a fresh query each time, so it sees what the
    // program has written through its own connection. The statement must return a row.
    const auto scalar = [&c](const char* sql) {
        TEmSQLQuery q(&c);
        q.SetSQL(QString::fromLatin1(sql));
        q.Open();
        return q.Field(0)->AsInteger();
    };
    // The one row is the file inserted above: opening the dialog and cancelling it must not leave
    // a new file record behind.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TTFRT_TELEMATICO"), 1);

    // Refused with a document window open: the dialog does not open.
    main.AddDocument(new StandInWindow);
    m_port.Clear();
    EXPECT_FALSE(main.ExecuteCommand(QStringLiteral("emFCreaFile")));
    EXPECT_EQ(m_port.Texts(), QStringList{QStringLiteral("Chiudere tutte le finestre prima di eseguire l'operazione")});
    ASSERT_TRUE(main.CloseAllDocuments());

    // Nothing left to send: said, and no dialog.
    c.Execute(QStringLiteral("UPDATE TTFR_DIC SET ITFRTID = 1"));
    m_port.Clear();
    EXPECT_FALSE(main.ExecuteCommand(QStringLiteral("emFCreaFile")));
    EXPECT_EQ(m_port.Texts(), QStringList{QString::fromUtf8(TfmvorMultiSelect::kNothingFound)});
    c.Close();
}

TEST_F(MainWindowTest, DeveloperActionsFollowTheDevelopmentSource) {
    CreateRootDatabase(m_root.Path(), true);
    const QString source = m_root.FilePath(QStringLiteral("sviluppo/daz_QueryText.xml"));
    // The cases share one window and change just the setting, so each also checks the change from
    // the one before. Chopping 2 characters from "sviluppo/cartella/x" leaves the folder itself: a
    // path that exists but is no file must not count.
    struct Case {
        const char* label;
        QString setting;
        bool visible;
    };
    const Case cases[] = {
        {"no setting", QString(), false},
        {"missing file", m_root.FilePath(QStringLiteral("sviluppo/manca.xml")), false},
        {"a folder", m_root.FilePath(QStringLiteral("sviluppo/cartella/x")).chopped(2), false},
        {"existing file", source, true},
    };
    ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/etc/daz/daz_QueryText.xml")), source));
    TfmVorMain& main = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DazParametri().SetQuerySourcePath(c.setting);
        // The visibility is worked out when the menu is about to open. Sending the signal by hand
        // has the same effect as opening it and avoids a popup that would wait for the user.
        Q_EMIT main.FileMenu()->aboutToShow();
        EXPECT_EQ(main.acQuery->isVisible(), c.visible);
        EXPECT_EQ(main.ac800->isVisible(), c.visible);
        EXPECT_TRUE(main.FileMenu()->actions().contains(main.acQuery));
    }

    // "Load Query" reads the source into the store; "800" gives a normal window at the corner.
    main.acQueryExecute();
    EXPECT_FALSE(QueryStore().QueryText(QStringLiteral("QRY_PACO_ANF"), QStringLiteral("SELECT")).isEmpty());
    main.showMaximized();
    main.ac800->trigger();
    EXPECT_FALSE(main.isMaximized());
    // The window was maximized just before, so this size and the corner position can only come
    // from the action.
    EXPECT_EQ(main.size(), QSize(800, 580));
    EXPECT_EQ(main.pos(), QPoint(0, 0));
    EXPECT_TRUE(m_port.Messages().isEmpty()) << m_port.Texts().join(u'\n').toStdString();
}

// The FAQ link goes through the user port: a web address as an address, anything else as a
// document of this machine; a refusal is shown.
TEST_F(MainWindowTest, TheFaqLinkOpensThroughThePort) {
    CreateRootDatabase(m_root.Path(), true);
    TfmVorMain& main = Start();
    const QString document = DocumentsFolder() + QStringLiteral("faq.pdf");
    // Three spellings, two kinds of request. The web address must arrive with its query part
    // intact; the "file:" address must arrive as the plain path, the same target as the bare path
    // in the third case.
    const struct {
        QString link;
        TEmShellRequest::Kind kind;
        QString target;
    } cases[] = {
        {QStringLiteral("https://www.example.org/faq?scuola=1"), TEmShellRequest::OpenUrl,
         QStringLiteral("https://www.example.org/faq?scuola=1")},
        {QUrl::fromLocalFile(document).toString(), TEmShellRequest::OpenDocument, document},
        {document, TEmShellRequest::OpenDocument, document},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        m_port.Clear();
        // The link is kept in the data of the action, so the test sets it there directly instead
        // of going through the FAQ row of the database.
        main.acFAq->setData(c.link);
        main.acFAq->trigger();
        ASSERT_EQ(m_port.ShellRequests().size(), 1);
        EXPECT_EQ(m_port.ShellRequests().first().kind, c.kind);
        EXPECT_EQ(m_port.ShellRequests().first().target, c.target);
        EXPECT_TRUE(m_port.Messages().isEmpty());
    }
    m_port.Clear();
    // Makes the port refuse the next request with this text. The program must show the text as it
    // is, so the user learns which address could not be opened.
    m_port.SetShellFailure(QStringLiteral("Impossibile aprire l'indirizzo \"https://www.example.org/\""));
    main.acFAq->setData(QStringLiteral("https://www.example.org/"));
    main.acFAq->trigger();
    EXPECT_EQ(m_port.Texts(), QStringList{QStringLiteral("Impossibile aprire l'indirizzo \"https://www.example.org/\"")});
}

TEST_F(MainWindowTest, CheckFileShowsTheInstructionsOnceAndIsRemoved) {
    CreateRootDatabase(m_root.Path(), true);
    const QString check = m_root.FilePath(QStringLiteral("etc/daz/Velmora/Check.txt"));
    // Opening for writing is enough to create the file, and the temporary object closes it at the
    // end of the statement. It stays empty: what counts is that it exists before Start().
    QFile(check).open(QIODevice::WriteOnly);
    TfmVorMain& main = Start();
    ASSERT_EQ(m_port.ShellRequests().size(), 1);
    EXPECT_EQ(m_port.ShellRequests().first().target, DocumentsFolder() + QStringLiteral("Vor_notizie.pdf"));
    // The file is removed after the document was opened; this is what makes the instructions
    // appear once and not at every start.
    EXPECT_FALSE(QFileInfo::exists(check));

    // Later activations do nothing of their own; a start without the file opens nothing.
    main.FormActivate();
    EXPECT_EQ(m_port.ShellRequests().size(), 1);
}

TEST_F(MainWindowTest, InstructionsThatCannotOpenKeepTheCheckFileForTheNextStart) {
    CreateRootDatabase(m_root.Path(), true);
    const QString check = m_root.FilePath(QStringLiteral("etc/daz/Velmora/Check.txt"));
    QFile(check).open(QIODevice::WriteOnly);
    // Set before Start(), since the instructions are opened during the start itself. The failure
    // must not stop the program: the window is prepared, and the file left in place brings the
    // instructions back next time.
    m_port.SetShellFailure(QStringLiteral("Impossibile aprire \"Vor_notizie.pdf\""));
    TfmVorMain& main = Start();
    EXPECT_TRUE(main.Prepared());
    EXPECT_EQ(m_port.Texts(), QStringList{QStringLiteral("Impossibile aprire \"Vor_notizie.pdf\"")});
    EXPECT_TRUE(QFileInfo::exists(check));
}

TEST_F(MainWindowTest, TheInstructionsOpenTheDocumentsTheBuildInstalls) {
    CreateRootDatabase(m_root.Path(), true);
    // The root of the test holds the documents the build installed, as an installation does.
    const QDir installed(QStringLiteral(VELMORA_BUILD_ROOT "/etc/daz/Velmora"));
    // The list is taken from the build's output, so a document added there is covered without
    // touching the test. The check that it is not empty keeps the copy loop from passing on
    // nothing.
    const QStringList documents = installed.entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_FALSE(documents.isEmpty());
    for (const QString& name : documents)
        ASSERT_TRUE(QFile::copy(installed.filePath(name), DocumentsFolder() + name)) << name.toStdString();
    TfmVorMain& main = Start();
    // There is no check file, so the start opens nothing and the single request found below must
    // come from the menu action.
    ASSERT_TRUE(m_port.ShellRequests().isEmpty());

    main.acAid->trigger();
    ASSERT_EQ(m_port.ShellRequests().size(), 1);
    // Copied, not referenced: first() of a temporary list would leave nothing to refer to in the
    // checks that follow.
    const TEmShellRequest request = m_port.ShellRequests().first();
    EXPECT_EQ(request.kind, TEmShellRequest::OpenDocument);
    EXPECT_EQ(request.target, DocumentsFolder() + QStringLiteral("Vor_notizie.pdf"));
    EXPECT_TRUE(QFileInfo(request.target).isFile());
    EXPECT_TRUE(m_port.Messages().isEmpty()) << m_port.Texts().join(u'\n').toStdString();
    // The guide of the Strumenti page (declared disabled on the bar) names an installed file too.
    const auto& guide = static_cast<TEmAttShell&>(m_registry->CommandByName(QStringLiteral("xasIstruzioni")));
    // Looks at the path without running the command, which is disabled. A guide renamed in the
    // installed documents but not in the command would show here.
    EXPECT_TRUE(QFileInfo(guide.FullPath()).isFile()) << guide.FullPath().toStdString();
}

TEST_F(MainWindowTest, AStartWithoutCheckFileOpensNoDocument) {
    CreateRootDatabase(m_root.Path(), true);
    Start();
    EXPECT_TRUE(m_port.ShellRequests().isEmpty());
}

TEST_F(MainWindowTest, AFailedStartEndsWithStatusOneAndNoWindow) {
    CreateRootDatabase(m_root.Path(), true);
    // Each case damages one thing in an otherwise complete installation, so the first message must
    // name that thing. Later messages are not checked.
    struct Case {
        const char* label;
        std::function<void(const QString& root)> spoil;
        const char* message;  // a part of the first message shown
    };
    const Case cases[] = {
        {"certificate", [](const QString& root) {
             QFile f(root + QStringLiteral("/etc/daz/daz_QueryText.unxc"));
             f.open(QIODevice::WriteOnly);
             f.write("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF\r\n");
         }, "Certificato query"},
        // Only init and demo create a database: the start names the missing file and how to make it.
        {"missing database", [](const QString& root) {
             // The side files of WAL mode go with the database: left behind, they would make this
             // a damaged installation and not one without a database.
             for (const char* suffix : {"", "-wal", "-shm"})
                 QFile::remove(root + QStringLiteral("/usr/daz/velmora.sqlite") + QLatin1String(suffix));
         }, "velmora-cli init"},
        {"empty database file", [](const QString& root) {
             // Truncating leaves a file of 0 bytes. SQLite would accept that as a new, empty
             // database, so the start has to recognise it and refuse instead of going on without
             // tables.
             QFile f(root + QStringLiteral("/usr/daz/velmora.sqlite"));
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
         }, "è vuoto"},
        // The development source whose entries cannot all be read: the old query file beside it
        // must not start the program as if nothing had happened.
        {"unreadable query source", [](const QString& root) {
             const QString xml = root + QStringLiteral("/sviluppo/daz_QueryText.xml");
             QDir().mkpath(root + QStringLiteral("/sviluppo"));
             QFile source(SourcePath(QStringLiteral("data/etc/daz/daz_QueryText.xml")));
             source.open(QIODevice::ReadOnly);
             QFile f(xml);
             f.open(QIODevice::WriteOnly);
             // Keeping the first 4000 bytes cuts the XML in the middle, so some entries can be
             // read and the rest cannot. The setting must point to this file, otherwise the start
             // would use the query file and succeed.
             f.write(source.readAll().left(4000));
             DazParametri().SetQuerySourcePath(xml);
         }, "non è stata convertita"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A root of its own for each case keeps the damage of one from reaching the next. The
        // spoiling comes after the database and the query file are in place, since it changes or
        // removes them.
        TempRoot root;
        InstallQueryFileAndSchema(root.Path());
        CreateRootDatabase(root.Path(), true);
        c.spoil(root.Path());
        m_port.Clear();
        // The parts are put together by hand, in the order the window needs them: connection,
        // registry, parameters, then the window. They belong to the loop body and are destroyed in
        // reverse order, window first, before the next case builds its own.
        TdmdazConnessione connection;
        connection.DataModuleCreate();
        TdmVorAttivazioni registry;
        m_params.DataModuleCreate();
        TfmVorMain main;
        QList<int> terminate;
        // Collects the codes instead of ending the process. A list, not a flag, because the
        // request to end must be made exactly once, also after the second activation below.
        QObject::connect(&main, &TfmVorMain::terminateRequested, [&terminate](int code) { terminate << code; });
        // The window is shown before the start runs, so finding it hidden afterwards proves that
        // the failed start took it away.
        main.show();
        main.FormActivate();
        EXPECT_TRUE(main.Terminated());
        EXPECT_EQ(main.ExitCode(), 1);
        ASSERT_EQ(terminate.size(), 1);
        EXPECT_EQ(terminate.first(), 1);
        EXPECT_TRUE(main.isHidden());
        EXPECT_FALSE(main.Prepared());
        ASSERT_FALSE(m_port.Messages().isEmpty());
        EXPECT_EQ(m_port.Messages().first().flags, mbIconError);
        EXPECT_TRUE(m_port.Messages().first().text.contains(QString::fromUtf8(c.message)))
            << m_port.Messages().first().text.toStdString();
        // Opening a missing SQLite file normally creates it. The start must check first, or the
        // next one would find an empty file and give a misleading message.
        if (QLatin1String(c.label) == QLatin1String("missing database"))
            EXPECT_FALSE(QFileInfo::exists(root.Path() + QStringLiteral("/usr/daz/velmora.sqlite")));
        // Another activation does not try again.
        main.FormActivate();
        // The count stays at 1: without a guard, each return of the focus to the window would
        // repeat the error and the request to end.
        EXPECT_EQ(terminate.size(), 1);
    }
}

TEST_F(MainWindowTest, AFailingRepairOrReportImportKeepsTheWindowOnTheOpenConnection) {
    // The failures here come after the connection is open, so the outcome is the opposite of the
    // test above: one error, the window stays, and the steps that would have followed are skipped.
    struct Case {
        const char* label;
        std::function<void(const QString& root)> spoil;
        const char* message;  // a part of the error shown
    };
    const Case cases[] = {
        {"repair statement", [](const QString& root) {
             TEmSQLConnection c;
             c.OpenSQLite(root + QStringLiteral("/usr/daz/velmora.sqlite"));
             // The repair statements run at the start name this table, so dropping it makes one of
             // them fail with the table's name in the error. The local connection closes with the
             // function, before the program opens the file.
             c.Execute(QStringLiteral("DROP TABLE TCUFO_FONDICU"));
         }, "TCUFO_FONDICU"},
        {"report import", [](const QString& root) {
             QFile f(root + QStringLiteral("/etc/daz/daz_Report.xml"));
             f.open(QIODevice::WriteOnly);
             // The XML breaks off inside its metadata, so the import fails while reading it.
             f.write("<DATAPACKET><METADATA>");
         }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempRoot root;
        InstallQueryFileAndSchema(root.Path());
        CreateRootDatabase(root.Path(), true);
        c.spoil(root.Path());
        // The later steps would show themselves: the instructions through the check file, the
        // chooser of a forced CCNL table, the FAQ command, the years on the status bar.
        QDir().mkpath(root.FilePath(QStringLiteral("etc/daz/Velmora")));
        // Bait for a later step: if the start went on after the error, it would open the
        // instructions and remove this file. Opening a file does not create its folder, hence the
        // mkpath before it.
        QFile(root.FilePath(QStringLiteral("etc/daz/Velmora/Check.txt"))).open(QIODevice::WriteOnly);
        m_port.Clear();
        TdmdazConnessione connection;
        connection.DataModuleCreate();
        TdmVorAttivazioni registry;
        m_params.DataModuleCreate();
        TfmVorMain main;
        // Takes away the wait before the instructions, so if they were wrongly opened it would
        // happen before the checks and not after them.
        main.SetInstructionsPause(0);
        QList<int> terminate;
        QObject::connect(&main, &TfmVorMain::terminateRequested, [&terminate](int code) { terminate << code; });
        main.show();
        main.FormActivate();

        EXPECT_FALSE(main.Terminated());
        EXPECT_TRUE(terminate.isEmpty());
        EXPECT_TRUE(main.isVisible());
        EXPECT_TRUE(connection.xqoMain.Connected());
        EXPECT_EQ(main.NavigationBar()->count(), 4);
        ASSERT_EQ(m_port.Messages().size(), 1) << m_port.Texts().join(u'\n').toStdString();
        EXPECT_EQ(m_port.Messages().first().flags, mbIconError);
        EXPECT_TRUE(m_port.Messages().first().text.contains(QLatin1String(c.message)))
            << m_port.Messages().first().text.toStdString();
        EXPECT_TRUE(m_port.ShellRequests().isEmpty());
        // Still there, so the instructions are not lost: the next start that gets this far will
        // show them.
        EXPECT_TRUE(QFileInfo::exists(root.FilePath(QStringLiteral("etc/daz/Velmora/Check.txt"))));
        // Id 0 means that no year was loaded, another sign that the start stopped at the error.
        EXPECT_EQ(CurrentFinancialYear().Id(), 0);
        EXPECT_FALSE(main.acFAq->isVisible());
        EXPECT_FALSE(main.Prepared());
        // Later activations find the connection open and do nothing of their own.
        main.FormActivate();
        EXPECT_EQ(m_port.Messages().size(), 1);
        EXPECT_TRUE(terminate.isEmpty());
    }
}

TEST_F(MainWindowTest, TitlesNameTheProgramOnceAndEveryWindowHasTheProgramsIcon) {
    CreateRootDatabase(m_root.Path(), true);
    ProgramClass<TfmVorTfr1> tfr1(QStringLiteral("TfmVorTfr1"));
    // The icon is set for the whole application, before any window exists. Windows without an icon
    // of their own take it from there, which the main window and the bare dialog below both
    // confirm.
    VorSetProgramIcon();
    const QIcon icon = QGuiApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(256, 256)));
    // No display name of its own: Qt would append it to every title.
    const QString name = QCoreApplication::applicationName();
    // Qt uses the application name as display name until one is set explicitly. Changing the name
    // twice and seeing the display name follow to "altro" shows that none was set.
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("altro"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("altro"));
    QCoreApplication::setApplicationName(name);

    TfmVorMain& main = Start();
    main.show();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Velmora"));
    // QIcon has no equality operator; equal cache keys mean that both refer to the same icon.
    EXPECT_EQ(main.windowIcon().cacheKey(), icon.cacheKey());
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Stampa"));
    EXPECT_EQ(dialog.windowIcon().cacheKey(), icon.cacheKey());

    ASSERT_TRUE(main.ExecuteCommand(QStringLiteral("emfTfr"))) << m_port.Texts().join(u'\n').toStdString();
    // Lets the maximized document take its place in the main window; Qt then joins the two titles,
    // which gives the text in brackets below.
    QCoreApplication::processEvents();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Velmora - [Modello TFR/1]"));
}

TEST_F(MainWindowTest, TheDeclarationListShowsItsColumnsAtTheDefaultSizeAndKeepsItsToolbarWhenTiled) {
    CreateRootDatabase(m_root.Path(), true);
    ProgramClass<TfmVorTfr1> tfr1(QStringLiteral("TfmVorTfr1"));
    ProgramClass<TfmVorTfr2> tfr2(QStringLiteral("TfmVorTfr2"));
    TfmVorMain& main = Start();
    // The default size, within the screen (the test's screen may be smaller than an office's).
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    EXPECT_EQ(main.size(), TfmVorMain::DefaultSize().boundedTo(screen));
    // The start may have cut the size to a small screen. Setting the full default again makes the
    // column checks below the same on every machine.
    main.resize(TfmVorMain::DefaultSize());
    main.show();
    ASSERT_TRUE(main.ExecuteCommand(QStringLiteral("emfTfr")));
    QCoreApplication::processEvents();
    // Found by the registered class name, but cast to the common base of the two lists, which
    // holds the grid. The same cast then serves for both forms in the loop below.
    auto* list = qobject_cast<TfmVorTfr*>(main.FindDocument(QStringLiteral("TfmVorTfr1")));
    ASSERT_NE(list, nullptr);
    QTableView& grid = *list->frVorTfrGrid()->grFrame();
    QHeaderView* header = grid.horizontalHeader();
    // The last column on screen, not in the model: the header's order may differ from the model's,
    // so the visual position is translated into a model column.
    const int last = header->logicalIndex(header->count() - 1);
    EXPECT_EQ(header->model()->headerData(last, Qt::Horizontal).toString(), QStringLiteral(" O"));
    // Every column is in sight, and the last one takes what the others leave.
    EXPECT_EQ(grid.horizontalScrollBar()->maximum(), 0);
    // Left edge plus width of the last column must meet the right edge of the grid exactly: less
    // would leave an empty strip, more would need scrolling.
    EXPECT_EQ(header->sectionViewportPosition(last) + header->sectionSize(last), grid.viewport()->width());
    EXPECT_GT(header->sectionSize(last), EmGridColumnPixels(grid, 3));

    // Tiled beside the other list, the navigation and delete buttons stay on the toolbar.
    ASSERT_TRUE(main.ExecuteCommand(QStringLiteral("emfTfr2")));
    // Tiling halves the room of each list, the case in which a toolbar runs short of space.
    main.MdiArea()->tileSubWindows();
    QCoreApplication::processEvents();
    for (QWidget* document : main.Documents()) {
        TfrVorTfrGrid& frame = *qobject_cast<TfmVorTfr*>(document)->frVorTfrGrid();
        SCOPED_TRACE(document->windowTitle().toStdString());
        for (QAction* action : {frame.acFirst, frame.acPrior, frame.acNext, frame.acLast, frame.acDelete,
                                frame.acRefresh}) {
            // Qt hides the buttons that do not fit and moves them to an extension menu. Such a
            // button still exists, so finding it is not enough and its visibility is checked too.
            QWidget* button = frame.xoaCustom()->widgetForAction(action);
            ASSERT_NE(button, nullptr) << action->objectName().toStdString();
            EXPECT_TRUE(button->isVisible()) << action->objectName().toStdString();
        }
    }
}

TEST_F(MainWindowTest, MissingParametersAtStartOpenTheParametersCommand) {
    // With false the parameters the start needs are not in the database, unlike in the other
    // tests. The start must say so and open the dialog at once, in this order, and cancelling it
    // must not stop the program.
    CreateRootDatabase(m_root.Path(), false);
    TfmVorMain& main = Start();  // the dialog is cancelled: the program starts without years
    EXPECT_TRUE(main.Prepared());
    ASSERT_EQ(m_port.Messages().size(), 2) << m_port.Texts().join(u'\n').toStdString();
    EXPECT_EQ(m_port.Messages().at(0).text, QStringLiteral("Impostare i parametri dell'applicazione."));
    EXPECT_EQ(m_port.Messages().at(1).kind, TEmUserMessage::Modal);
    EXPECT_EQ(m_port.Messages().at(1).text, QStringLiteral("TfmEmParamsDialog"));
    EXPECT_EQ(main.PanelTexts().at(0), QStringLiteral("Esercizio finanziario: non impostato"));
}

// "Import da compensi" of TFR1 with the program's window classes, on the demo school: the fee
// wizard opens on the financial year's fee grid, and "Applica" on a paid month hands the chosen fee
// and month to the staff selection, which lists the staff paid with that fee in that month.
TEST_F(MainWindowTest, ImportFromFeesOpensTheFeeWizardAndThenTheStaffPaidInTheChosenMonth) {
    {
        // Builds the database in place of the usual one: folder first, as SQLite does not create
        // it, then the tables, then the school that fills them. The connection is closed before
        // the program opens the file.
        const QString file = m_root.FilePath(QStringLiteral("usr/daz/velmora.sqlite"));
        QDir().mkpath(QFileInfo(file).absolutePath());
        TEmSQLConnection c;
        c.OpenSQLite(file);
        DazSchema::CreateSchema(c, m_root.FilePath(QStringLiteral("etc/daz/sql/schema.sql")));
        VorDemo::BuildDemoSchool(c);
        c.Close();
    }
    // Both windows of the import are registered before Start(), which is why the command is
    // enabled here while the test of the bar finds it disabled.
    ProgramClass<TfmVorWizCompensi> wizardClass(QStringLiteral("TfmVorWizCompensi"));
    ProgramClass<TfmVorImpComMultiSelect> selectionClass(QStringLiteral("TfmVorImpComMultiSelect"));
    TfmVorMain& main = Start();
    ASSERT_TRUE(main.Prepared()) << m_port.Texts().join(u'\n').toStdString();
    TdmVorCalcolaTfr computation;
    QAction* action = main.CommandAction(QStringLiteral("emfImpTfr1Com"));
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isEnabled());

    // Cancelled: the fee class is written, nothing else opens.
    m_port.Clear();
    m_port.CancelDialog(QStringLiteral("TfmVorWizCompensi"));
    bool selectionOpened = false;
    // A trap: this script should not run. If the cancelled wizard were followed by the selection,
    // the flag would be set and the next check would fail.
    m_port.AcceptDialog(QStringLiteral("TfmVorImpComMultiSelect"), [&](QDialog&) {
        selectionOpened = true;
        return 0;
    });
    EXPECT_FALSE(main.ExecuteCommand(QStringLiteral("emfImpTfr1Com")));
    EXPECT_FALSE(selectionOpened);
    // Unlike the import from services, a cancelled wizard leaves the parameter record open, with
    // the form number and the fee class already in it.
    ASSERT_TRUE(computation.cdsParametri.Active());
    EXPECT_EQ(computation.Param(QStringLiteral("TFR1_2")).AsInteger(), 1);
    EXPECT_EQ(computation.Param(QStringLiteral("ICOTFONDAMENTALE")).AsInteger(), 1);

    m_port.Clear();
    // Drops the trap of the first part too, so the selection can get a new script below.
    m_port.ClearScript();
    QString caption;
    bool shown = false;
    m_port.AcceptDialog(QStringLiteral("TfmVorWizCompensi"), [&](QDialog& dialog) {
        auto* wizard = qobject_cast<TfmVorWizCompensi*>(&dialog);
        if (!wizard)
            return 0;
        // The port calls the script instead of running the dialog, so the wizard is shown by hand
        // and its events are processed; the grid is then laid out and loaded as for a user. What
        // must be checked later is copied out, as the wizard does not outlive the command.
        wizard->show();
        QApplication::processEvents();
        shown = wizard->isVisible();
        caption = wizard->windowTitle();
        TfrDazQuadroRiep& frame = *wizard->frdazQuadroRiep();
        TEmDataSetModel& model = *frame.Model();
        // The grid has one column for each month, named "IMESID" plus a suffix; month 6 is looked
        // up by name. If there were no such column the result would be negative, the loop would
        // not start and nothing would be selected.
        const int column = model.ColumnOfField(QStringLiteral("IMESID") + TfrDazQuadroBase::MonthSuffix(6));
        // The row is searched by the fee's id 1, not taken by number, so the test does not depend
        // on how the grid is sorted or grouped.
        for (int row = 0; row < model.rowCount() && column >= 0; ++row)
            if (model.RowValue(row, QStringLiteral("ICOTID")).toLongLong() == 1)
                frame.grQuadro()->setCurrentIndex(model.index(row, column));
        QApplication::processEvents();
        // The button follows the selected cell, hence the events processed just before. If it is
        // still disabled the script answers 0, no selection opens and the list check below fails
        // with a clear difference.
        if (!wizard->ApplyButton()->isEnabled())
            return 0;
        // A real click and not accept(), so that the wizard's own code hands the fee and the month
        // to the parameters before it closes.
        wizard->ApplyButton()->click();
        return wizard->result();
    });
    QList<qint64> listed;
    m_port.AcceptDialog(QStringLiteral("TfmVorImpComMultiSelect"), [&](QDialog& dialog) {
        auto* selection = qobject_cast<TfmVorImpComMultiSelect*>(&dialog);
        if (!selection)
            return 0;
        TEmQueryCollection& list = selection->xqcMultiSelect;
        // The ids are gathered in the order of the list, because the order is part of what is
        // checked.
        for (list.First(); !list.Eof(); list.Next())
            listed << list.FieldByName(QStringLiteral("IANAID"))->AsInteger();
        return 0;  // the operator closes the selection without importing
    });
    EXPECT_FALSE(main.ExecuteCommand(QStringLiteral("emfImpTfr1Com")));
    EXPECT_TRUE(shown);
    EXPECT_EQ(caption, QStringLiteral("Import dati TFR - E.F. 2025"));
    // In name order: AMATO, BIANCHI, CIRILLO, LONGO, PAGANO, SORRENTINO, VALENTE.
    EXPECT_EQ(listed, (QList<qint64>{44, 4, 46, 48, 45, 49, 47}));
    EXPECT_EQ(computation.Param(QStringLiteral("TFR1_2")).AsInteger(), 1);
    // Fee 1 and month 6 are the row and column selected in the grid; the year 2025 was not entered
    // but comes from the financial year that the wizard shows in its title.
    EXPECT_EQ(computation.Param(QStringLiteral("ICOTID")).AsInteger(), 1);
    EXPECT_EQ(computation.Param(QStringLiteral("IMESID")).AsInteger(), 6);
    EXPECT_EQ(computation.Param(QStringLiteral("ANNO_FINALE")).AsInteger(), 2025);
    EXPECT_TRUE(computation.Param(QStringLiteral("COMPENSI")).AsBoolean());
}
