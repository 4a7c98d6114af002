#pragma once
// The multiple-document main window and its document windows.
//
//  * The navigation bar on the left shows the pages of a command registry, each a column of
//    buttons; the menu "Comandi" holds the same commands, one submenu per page. Hidden pages and
//    commands are left out; disabled commands are shown disabled and follow later changes.
//  * A command run from the bar or the menu reports its error through the user port.
//  * Enter (as Space) on a focused bar button runs its command; a page's caption, cut by the bar's
//    width, shows whole as its tooltip.
//  * Document windows live in the MDI area. OpenForm keeps one window per form class; Ctrl+F4
//    ("Chiudi" in the window menu) closes the active one.
//  * Closing the main window closes every document window first; one that refuses keeps the main
//    window open.
//  * The status bar shows the current financial year, school year and school, as the program
//    supplies them to RefreshPanels, in permanent panels: hints shown there leave them in place.
#include "EmAttivazioni.h"  // Registry() returns a guarded pointer: the class must be complete

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBox;
class QToolButton;
class TdmEmAttivazioni;
class TEmAttCommand;
class TfmEmMDIMain;

// What the status panels show; an empty text reads "non impostato".
struct TEmMainPanels {
    QString financialYear;
    QString schoolYear;
    QString school;
};

// A window of the MDI area.
class TfmEmChildGen : public QWidget {
    Q_OBJECT
public:
    explicit TfmEmChildGen(QWidget* parent = nullptr);
    // The main window whose MDI area holds this window; nullptr when it is not in one.
    TfmEmMDIMain* MainForm() const;
    // Opened filling the MDI area (maximized) instead of at its own size.
    bool OpenMaximized() const { return m_openMaximized; }
    void SetOpenMaximized(bool maximized) { m_openMaximized = maximized; }

private:
    bool m_openMaximized = false;
};

// A document window: it may hold unsaved changes, and closing it asks what to do with them.
class TfmEmChildDoc : public TfmEmChildGen {
    Q_OBJECT
public:
    explicit TfmEmChildDoc(QWidget* parent = nullptr);

    // The three questions about unsaved data; the defaults follow the modified flag.
    virtual bool IsModified();
    virtual void SaveChanges();
    virtual void CancelChanges();
    void SetModified(bool modified) { m_modified = modified; }

    // True when the window may close: nothing is modified, or the operator answered the question
    // "Salvare le modifiche apportate a "<caption>"?" with Yes (the changes are saved; an error of
    // the saving is shown and keeps the window) or No (they are cancelled). Cancel keeps it.
    bool CanClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_modified = false;
};

class TfmEmMDIMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmEmMDIMain(QWidget* parent = nullptr);
    ~TfmEmMDIMain() override;

    QMdiArea* MdiArea() const { return m_mdiArea; }

    // --- Images (commands and pages refer to them by index) ---------------------------------
    QList<QIcon>& Images() { return m_images; }
    int AddImage(const QIcon& icon);  // returns its index
    QIcon Image(int index) const;     // a null icon outside the list

    // --- Menus and the action list ----------------------------------------------------------
    QMenu* FileMenu() const { return m_fileMenu; }
    QMenu* CommandsMenu() const { return m_commandsMenu; }
    QMenu* WindowMenu() const { return m_windowMenu; }
    QMenu* HelpMenu() const { return m_helpMenu; }
    // Adds a named action to the action list and, when given, to a menu (before "Esci" in File).
    QAction* AddAction(const QString& name, const QString& caption, QMenu* menu = nullptr);
    QList<QAction*> ActionList() const { return m_actions; }
    QAction* FindAction(const QString& name) const;  // nullptr when absent

    // --- Navigation bar ---------------------------------------------------------------------
    QToolBox* NavigationBar() const { return m_bar; }
    int BarWidth() const;
    void SetBarWidth(int width);
    // Builds the bar and the commands menu from the registry and makes this window the registry's
    // main window; a second call rebuilds them.
    void BuildNavigationBar(TdmEmAttivazioni& registry);
    TdmEmAttivazioni* Registry() const { return m_registry; }
    QAction* CommandAction(const QString& commandName) const;    // nullptr when not on the bar
    QToolButton* CommandButton(const QString& commandName) const;  // nullptr when not on the bar
    // Runs a command as its button does: an error goes to the user port. True when its standard
    // action ran.
    bool ExecuteCommand(TEmAttCommand& command);
    bool ExecuteCommand(const QString& commandName);

    // --- Document windows -------------------------------------------------------------------
    // Opens a window of the form registry's class. Not modal: the class's open window is brought
    // forward, or a new one is created as a document window. Modal (and for every dialog class): the
    // window is shown through the user port and freed; nullptr is returned.
    QWidget* OpenForm(const QString& className, bool modal = false);
    QMdiSubWindow* AddDocument(QWidget* window);  // shows it in the MDI area
    QList<QWidget*> Documents() const;            // the open document windows
    int DocumentCount() const { return static_cast<int>(Documents().size()); }
    QWidget* FindDocument(const QString& className) const;
    bool CloseAllDocuments();  // false when one refused to close

    // --- Status panels ----------------------------------------------------------------------
    void SetPanelSource(std::function<TEmMainPanels()> source) { m_panelSource = std::move(source); }
    void SetPanels(const TEmMainPanels& panels);  // the values shown when no source is set
    // Reads the values again (the source, else the values set) and shows "Esercizio finanziario: %1",
    // "Anno scolastico: %1", "Istituto: %1".
    virtual void RefreshPanels();
    QStringList PanelTexts() const;

Q_SIGNALS:
    void activated();  // every activation of the window, after FormActivate

protected:
    // Runs at every activation of the window (derived windows prepare on the first one).
    virtual void FormActivate() {}
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ClearBar();
    void UpdateCommandAction(TEmAttCommand* command);
    void RequestRebuild();

    QMdiArea* m_mdiArea = nullptr;
    QToolBox* m_bar = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_commandsMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_exitAction = nullptr;
    QList<QAction*> m_actions;
    QList<QIcon> m_images;
    QList<QLabel*> m_panels;
    TEmMainPanels m_panelValues;
    std::function<TEmMainPanels()> m_panelSource;
    QPointer<TdmEmAttivazioni> m_registry;
    QHash<TEmAttCommand*, QAction*> m_commandActions;
    QHash<TEmAttCommand*, QToolButton*> m_commandButtons;
    QList<QMetaObject::Connection> m_registryConnections;
    QList<QMetaObject::Connection> m_itemConnections;
    bool m_rebuildPending = false;
};

// Opens a form of the form registry in the main window given, or without one: a dialog class (or
// any class when modal) modally through the user port, any other as a window of its own.
QWidget* EmOpenForm(const QString& className, bool modal, TfmEmMDIMain* mainWindow);
