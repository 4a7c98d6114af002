/*
 * Builds the main window's menus, version label and panels, then carries the program from its
 * first appearance to a prepared database. The constructor opens no connection itself; that waits
 * for FormActivate, reached by window activation or by a timer queued at the first show. The flags
 * m_activating, m_prepared and m_terminated keep the start-up from running twice or inside itself.
 * Once it succeeds, the instructions, the contract table, the FAQ action and the panels follow in
 * that order.
 */
#include "VorFMain.h"

#include "DazCParametri.h"
#include "DazFTabCCNL.h"
#include "DazMConnessione.h"
#include "DazMParams.h"
#include "EmAttivazioni.h"
#include "EmExceptions.h"
#include "EmImages.h"
#include "EmUserPort.h"
#include "PesCAnno.h"
#include "PesCQueryText.h"
#include "PesUUtilUi.h"
#include "VorMAttivazioni.h"
#include "dazMCalcola.h"

#include <QAction>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QToolBox>
#include <QUrl>

namespace {

// The description the parameters dialog shows for a parameter's value; empty when there is none
// (or the database cannot be read now).
QString ChoiceText(const char* key, qint64 id) {
    TdmDazParams* params = TdmDazParams::Instance();
    // An id of 0 stands for no choice, so the definitions are not searched for it.
    if (!params || id == 0)
        return QString();
    try {
        TEmParamManager& manager = params->xpmEmuParams;
        for (const TEmParamDef& def : manager.Definitions()) {
            // Both the parameter's key and the choice's key must match; an id without a choice
            // ends in the empty string, which the callers replace or trim away.
            if (def.key != QLatin1String(key))
                continue;
            for (const TEmEnumValue& choice : manager.Choices(def))
                if (choice.key == id)
                    return choice.text;
        }
    } catch (const std::exception&) {
    }
    return QString();
}

// The parts are filled independently, and one that cannot be determined stays an empty string. The
// school is the exception: it also needs a current financial year.
TEmMainPanels CurrentPanels() {
    TEmMainPanels panels;
    const TdazAnnoFinanziario& anf = CurrentFinancialYear();
    if (anf.Id() != 0)
        panels.financialYear = QString::number(anf.Year());
    const TpesAnnoScolastico& ans = CurrentSchoolYear();
    if (ans.Id() != 0) {
        panels.schoolYear = ChoiceText(TdmDazParams::kAnsKey, ans.Id());
        // Without a description the id itself is shown, so id 7 gives "7" instead of an empty
        // panel.
        if (panels.schoolYear.isEmpty())
            panels.schoolYear = QString::number(ans.Id());
    }
    if (TdmDazParams* params = TdmDazParams::Instance()) {
        bool ok = false;
        // When GetParams throws, ok keeps its false; when the value is not a number, toLongLong
        // sets it to false. Either way the school panel stays empty and the other two are still
        // returned.
        const qint64 school = [&]() {
            try {
                return params->xpmEmuParams.GetParams(QString::fromLatin1(TdmDazParams::kDwgKey)).toString().toLongLong(&ok);
            } catch (const std::exception&) {
                return qint64(0);
            }
        }();
        // School 12 without a description gives "12 " here, and trimmed() leaves "12".
        if (ok && school != 0 && anf.Id() != 0)
            panels.school = QStringLiteral("%1 %2").arg(school).arg(ChoiceText(TdmDazParams::kDwgKey, school)).trimmed();
    }
    return panels;
}

}  // namespace

TfmVorMain::TfmVorMain(QWidget* parent) : TfmEmMDIMain(parent) {
    setObjectName(QStringLiteral("fmVorMain"));
    setWindowTitle(QStringLiteral("Velmora"));
    FormCreate();
    // On a screen with 1366 x 728 usable pixels, 1200 x 800 becomes 1200 x 728.
    QSize size = DefaultSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    resize(size);
}

TfmVorMain::~TfmVorMain() = default;

void TfmVorMain::FormCreate() {
    // Commands choose their icon by number, such as Image(4) below, so the order counts and the
    // repeated DATIANAGRAFICI keeps the later numbers in place.
    LoadDefaultImages(Images(), {QStringLiteral("FIRME"), QStringLiteral("DATIANAGRAFICI"), QStringLiteral("IMPORTMOD"),
                                 QStringLiteral("MODELLI"), QStringLiteral("AUTORI"), QStringLiteral("PARAMETRI"),
                                 QStringLiteral("DATIANAGRAFICI"), QStringLiteral("ACCERTAMENTI"),
                                 QStringLiteral("TIPOASSENZA"), QStringLiteral("CONSUNTIVO")});
    SetBarWidth(105);

    acQuery = AddAction(QStringLiteral("acQuery"), QStringLiteral("Load Query"), FileMenu());
    // The handler catches its own errors because an exception must not travel out of a slot into
    // Qt's event loop.
    connect(acQuery, &QAction::triggered, this, [this]() {
        try {
            acQueryExecute();
        } catch (const std::exception& e) {
            EmShowError(e);
        }
    });
    ac800 = AddAction(QStringLiteral("ac800"), QStringLiteral("800"), FileMenu());
    connect(ac800, &QAction::triggered, this, &TfmVorMain::ac800Execute);
    connect(FileMenu(), &QMenu::aboutToShow, this, &TfmVorMain::UpdateActions);

    acAid = AddAction(QStringLiteral("acAid"), QStringLiteral("Istruzioni"), HelpMenu());
    acAid->setIcon(Image(4));
    connect(acAid, &QAction::triggered, this, [this]() {
        try {
            acAidExecute();
        } catch (const std::exception& e) {
            EmShowError(e);
        }
    });
    acFAq = AddAction(QStringLiteral("acFAq"), QString(), HelpMenu());
    acFAq->setVisible(false);
    connect(acFAq, &QAction::triggered, this, [this]() {
        try {
            acFAqExecute();
        } catch (const std::exception& e) {
            EmShowError(e);
        }
    });
    acReportMan = AddAction(QStringLiteral("acReportMan"), QStringLiteral("Gestione report"), FileMenu());
    connect(HelpMenu(), &QMenu::aboutToShow, this, &TfmVorMain::UpdateActions);

    xasAid = new TEmAttShell(nullptr, nullptr, QStringLiteral("xasAid"), QStringLiteral("Istruzioni"),
                             QString::fromLatin1(kAidDocument), 20);
    // The command is created without a parent, so this is what makes the window its owner and
    // deletes it with the window.
    xasAid->setParent(this);
    xasAid->SetImageIndex(4);
    xasAid->AfterExecute = [this](TEmAttCommand&) { xasAidAfterExecute(); };

    // The program's version, as the query file's version row checks it.
    m_versionPanel = new QLabel(QStringLiteral("Versione %1").arg(QueryStore().ProgramVersion()), this);
    m_versionPanel->setObjectName(QStringLiteral("stVersione"));
    statusBar()->addPermanentWidget(m_versionPanel);

    SetPanelSource(&CurrentPanels);
    UpdateActions();
}

QString TfmVorMain::DevelopmentQuerySource() {
    const QString source = DazParametri().QuerySourcePath();
    return !source.isEmpty() && QFileInfo(source).isFile() ? source : QString();
}

void TfmVorMain::acQueryExecute() {
    const QString source = DevelopmentQuerySource();
    // The source is looked up again at execution, since the file may have gone after the menu was
    // last updated.
    if (source.isEmpty())
        return;
    QueryStore().LoadCertified(source);
}

void TfmVorMain::acQueryUpdate() { acQuery->setVisible(!DevelopmentQuerySource().isEmpty()); }

void TfmVorMain::ac800Execute() {
    // A maximized or minimized window has to return to its normal state first, or the size and
    // position would not show.
    showNormal();
    resize(800, 580);
    move(0, 0);
}

void TfmVorMain::ac800Update() { ac800->setVisible(!DevelopmentQuerySource().isEmpty()); }

void TfmVorMain::acAidExecute() {
    xasAid->SetFolder(TdmVorAttivazioni::DocumentsFolder());
    xasAid->Execute();
}

void TfmVorMain::xasAidAfterExecute() {
    // Removing the file stops the instructions from opening by themselves at the next start. A
    // missing file is harmless: remove() just returns false, which is ignored.
    QFile::remove(TdmVorAttivazioni::DocumentsFolder() + QString::fromLatin1(kCheckFile));
}

void TfmVorMain::acReportManUpdate() {
    acReportMan->setEnabled(false);
    acReportMan->setVisible(false);
}

void TfmVorMain::acFAqExecute() {
    const QString link = acFAq->data().toString().trimmed();
    if (link.isEmpty())
        return;
    const QUrl url(link);
    // A web address goes to the browser; anything else is a document of this machine.
    if (url.scheme().size() > 1 && url.scheme() != QLatin1String("file")) {
        EmOpenUrl(link);
        return;
    }
    EmOpenDocument(url.isLocalFile() ? url.toLocalFile() : link);
}

void TfmVorMain::UpdateActions() {
    acQueryUpdate();
    ac800Update();
    acReportManUpdate();
}

void TfmVorMain::showEvent(QShowEvent* event) {
    TfmEmMDIMain::showEvent(event);
    // A window system without a window manager may never activate the window: the start-up then
    // runs from here. Whichever comes first does the work; the other finds it done.
    if (!m_shownOnce) {
        m_shownOnce = true;
        // The zero delay lets the show event finish before a start-up that may open dialogs. With
        // the window as context, the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, this, [this]() {
            try {
                FormActivate();
            } catch (const std::exception& e) {
                EmShowError(e);
            }
        });
    }
}

void TfmVorMain::FormActivate() {
    TfmEmMDIMain::FormActivate();
    // Message boxes of the start-up activate the window again: those activations wait.
    if (m_activating || m_terminated)
        return;
    TdmdazConnessione* connection = TdmdazConnessione::Instance();
    // The connection test also covers a start-up that failed after connecting: m_prepared is then
    // still false, but the work must not be repeated.
    if (m_prepared || (connection && connection->xqoMain.Connected()))
        return;
    m_activating = true;
    // The destructor clears the flag on every way out, including the early returns and an
    // exception.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_activating};

    TdmVorAttivazioni* registry = TdmVorAttivazioni::Instance();
    if (registry) {
        registry->UpdateAvailability();
        BuildNavigationBar(*registry);
    }
    bool opened = false;
    try {
        // Thrown inside the try so that a missing registry is reported and ends the program like a
        // connection that did not open.
        if (!registry)
            throw EEmAssertion(QStringLiteral("Assertion failure"), QStringLiteral("VorFMain"));
        opened = registry->OpenAndPrepare();
    } catch (const std::exception& e) {
        DazReportError(e);
        // A repair, the report import or the years failed on an open connection: the operator
        // keeps the window and the database, without the steps that follow.
        if (connection && connection->xqoMain.Connected())
            return;
        opened = false;
    }
    if (!opened) {
        Terminate(1);
        return;
    }
    // Set before the remaining steps, so activations caused by their dialogs find the start-up
    // done.
    m_prepared = true;

    if (NavigationBar()->count() > 0)
        NavigationBar()->setCurrentIndex(0);
    const QString folder = TdmVorAttivazioni::DocumentsFolder();
    xasAid->SetFolder(folder);
    if (QFileInfo::exists(folder + QString::fromLatin1(kCheckFile))) {
        try {
            acAidExecute();
        } catch (const std::exception& e) {
            EmShowError(e);
        }
        // The wait follows even when opening the instructions failed; SetInstructionsPause(0)
        // skips it.
        Pause(m_instructionsPause);
    }
    // The contract table of every computation of the run; with the automatic choice nothing is
    // asked. A failure keeps the choice as it was and is reported; the start goes on.
    try {
        // The chooser runs before ForceTable, so if it throws, the table in force is left
        // untouched.
        TDazCCNL::Instance().ForceTable(ChooseCCNLTable(false));
    } catch (const std::exception& e) {
        EmShowError(e);
    }
    // The FAQ action was created without text and invisible; its link is read from the action's
    // data when it is triggered.
    TPesUiUtil::SetupFaqAction(QueryStore(), *acFAq);
    UpdateActions();
    RefreshPanels();
}

void TfmVorMain::Pause(int milliseconds) {
    if (milliseconds <= 0)
        return;
    // The window keeps painting; input waits.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    // Excluded input is held back rather than discarded, and is delivered once normal event
    // processing resumes.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TfmVorMain::Terminate(int exitCode) {
    // State is recorded before the signal goes out, so a receiver can already read Terminated()
    // and ExitCode(). The flag also blocks any later activation.
    m_terminated = true;
    m_exitCode = exitCode;
    hide();
    Q_EMIT terminateRequested(exitCode);
}
