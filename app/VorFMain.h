#pragma once
// The main window of Velmora: the framework's multiple-document window with the navigation bar of
// the command registry, the developer actions of the File menu and the start-up of its first
// activation.
//
// First activation (FormActivate): the bar is built from the registry, then the registry's
// OpenAndPrepare connects and prepares the database. When the connection does not open (false, or
// an error, which is reported) the window hides and terminateRequested(1) asks the program to end;
// nothing else runs. An error after the connection opened (a repair statement, the report import,
// the years) is reported and the window stays open on that connection without the later steps.
// Otherwise the first page becomes the active one, the instructions open once when "Check.txt"
// lies in the documents folder (their after-handler deletes it), the CCNL table chooser sets the
// contract table of the computations (it asks only when a table is already forced), and the FAQ
// action is set up from the query store. Later activations find the connection open and do
// nothing of their own.
//
// "Load Query" and "800" are visible only while the development source of the query file (the
// setting SVILUPPO/SORGENTE_QUERY) names an existing file; the report manager action is always
// hidden.
#include "EmMDIMain.h"

#include <QSize>
#include <QString>

class QAction;
class QLabel;
class TEmAttShell;

class TfmVorMain : public TfmEmMDIMain {
    Q_OBJECT
public:
    static constexpr const char* kCheckFile = "Check.txt";
    static constexpr const char* kAidDocument = "Vor_notizie.pdf";

    explicit TfmVorMain(QWidget* parent = nullptr);
    ~TfmVorMain() override;

    // Components.
    QAction* acQuery = nullptr;      // File: "Load Query"
    QAction* ac800 = nullptr;        // File: "800"
    QAction* acFAq = nullptr;        // Help: the FAQ link, invisible until configured
    QAction* acReportMan = nullptr;  // the report manager: disabled and hidden
    QAction* acAid = nullptr;        // Help: "Istruzioni"
    TEmAttShell* xasAid = nullptr;   // opens "Vor_notizie.pdf" from the documents folder

    // The size the window opens at (within the screen): room for the bar and every column of the
    // declaration lists.
    static QSize DefaultSize() { return QSize(1200, 800); }

    // Images, the framework's creation and the version panel; run by the constructor.
    void FormCreate();
    void FormActivate() override;

    // The development source when its setting names an existing file; empty otherwise.
    static QString DevelopmentQuerySource();

    void acQueryExecute();
    void acQueryUpdate();
    void ac800Execute();
    void ac800Update();
    void acAidExecute();
    void xasAidAfterExecute();
    void acReportManUpdate();
    void acFAqExecute();
    // Runs every update handler (the File menu runs them before it opens).
    void UpdateActions();

    // The first activation ended the program (and with which status).
    bool Terminated() const { return m_terminated; }
    int ExitCode() const { return m_exitCode; }
    bool Prepared() const { return m_prepared; }

    // How long the start-up waits after opening the instructions (1000 ms).
    void SetInstructionsPause(int milliseconds) { m_instructionsPause = milliseconds; }

Q_SIGNALS:
    void terminateRequested(int exitCode);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Terminate(int exitCode);
    void Pause(int milliseconds);

    QLabel* m_versionPanel = nullptr;
    bool m_activating = false;
    bool m_prepared = false;
    bool m_terminated = false;
    bool m_shownOnce = false;
    int m_exitCode = 0;
    int m_instructionsPause = 1000;
};
