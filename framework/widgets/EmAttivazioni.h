#pragma once
// The command registry: pages of commands that the main window turns into its navigation bar and
// its menu. The program declares its pages and commands here instead of building buttons by hand.
//
//  * A command runs in three steps: its BeforeExecute handler (which may clear the flag to stop the
//    standard action), the standard action of its kind, then AfterExecute (only when the standard
//    action ran and ended without error). A disabled command does nothing.
//  * Form commands open a window by class name from the process-wide form registry: as a document
//    window of the main window (one instance per class), or modally (dialogs always are).
//  * Shell commands open a document through the user port, or start a program (optionally waiting
//    for its end).
//  * Component commands have no standard action of their own: they raise OnExecute.
//  * Hidden commands and commands of no page are never on the bar or the menu, but Execute runs them.
//  * Pages and the commands of a page are listed by their order; equal orders keep the order of
//    declaration.
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class QWidget;
class TfmEmMDIMain;
class TEmApgPage;
class TdmEmAttivazioni;

// Factories of the windows that form commands open by class name (process-wide).
class TEmFormRegistry {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;
    static void Register(const QString& className, Factory factory);  // replaces a previous one
    static void Unregister(const QString& className);
    static bool IsRegistered(const QString& className);
    // EEmError "Classe di finestra '%1' non registrata" for an unknown class.
    static QWidget* Create(const QString& className, QWidget* parent = nullptr);
};

// Registers T (constructible from a parent widget) under its class name.
template <class T>
void EmRegisterFormClass(const QString& className) {
    TEmFormRegistry::Register(className, [](QWidget* parent) -> QWidget* { return new T(parent); });
}

enum class TEmAttKind { Form, Shell, Component };

class TEmAttCommand : public QObject {
    Q_OBJECT
public:
    // doDefault enters true; clearing it stops the standard action (and AfterExecute).
    using ExecuteEvent = std::function<void(TEmAttCommand& command, bool& doDefault)>;
    using NotifyEvent = std::function<void(TEmAttCommand& command)>;

    virtual TEmAttKind Kind() const = 0;
    QString Name() const { return objectName(); }
    TdmEmAttivazioni* Registry() const;
    TEmApgPage* Page() const { return m_page; }  // nullptr: on no page

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    QString Hint() const { return m_hint; }
    void SetHint(const QString& hint);
    int ImageIndex() const { return m_imageIndex; }  // in the main window's images; -1 none
    void SetImageIndex(int index);
    int Order() const { return m_order; }
    void SetOrder(int order);
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    QKeySequence ShortCut() const { return m_shortCut; }
    void SetShortCut(const QKeySequence& shortCut);

    ExecuteEvent BeforeExecute;
    NotifyEvent AfterExecute;

    // Runs the command (see the header comment); true when the standard action ran. Errors of the
    // handlers and of the standard action reach the caller.
    bool Execute();

Q_SIGNALS:
    void changed();  // caption, hint, image, order, visibility, enabling or shortcut

protected:
    TEmAttCommand(TdmEmAttivazioni* registry, TEmApgPage* page, const QString& name, const QString& caption,
                  int order);
    virtual void DoExecute() = 0;

private:
    QPointer<TEmApgPage> m_page;
    QString m_caption;
    QString m_hint;
    int m_imageIndex = -1;
    int m_order = 0;
    bool m_visible = true;
    bool m_enabled = true;
    QKeySequence m_shortCut;
};

// Opens a window by class name.
class TEmAttForm : public TEmAttCommand {
    Q_OBJECT
public:
    TEmAttForm(TdmEmAttivazioni* registry, TEmApgPage* page, const QString& name, const QString& caption,
               const QString& formClass, int order = 0);
    TEmAttKind Kind() const override { return TEmAttKind::Form; }
    QString FormClass() const { return m_formClass; }
    void SetFormClass(const QString& formClass) { m_formClass = formClass; }
    // Modal: shown through the user port and freed afterwards; otherwise a document window of
    // the registry's main window (a dialog class is always modal).
    bool Modal() const { return m_modal; }
    void SetModal(bool modal) { m_modal = modal; }

protected:
    void DoExecute() override;

private:
    QString m_formClass;
    bool m_modal = false;
};

// Opens a document (or a folder) or starts a program through the user port.
class TEmAttShell : public TEmAttCommand {
    Q_OBJECT
public:
    enum class Operation { OpenDocument, StartProgram };
    TEmAttShell(TdmEmAttivazioni* registry, TEmApgPage* page, const QString& name, const QString& caption,
                const QString& fileName, int order = 0);
    TEmAttKind Kind() const override { return TEmAttKind::Shell; }
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString& fileName) { m_fileName = fileName; }
    // Folder of a relative file name; empty = the file name as it is.
    QString Folder() const { return m_folder; }
    void SetFolder(const QString& folder) { m_folder = folder; }
    QString FullPath() const;
    Operation GetOperation() const { return m_operation; }
    void SetOperation(Operation operation) { m_operation = operation; }
    QStringList Parameters() const { return m_parameters; }  // programs only
    void SetParameters(const QStringList& parameters) { m_parameters = parameters; }
    // Programs only: wait for the program's end (TEmUserPort::RunProgram); its exit code is
    // kept in LastExitCode.
    bool Wait() const { return m_wait; }
    void SetWait(bool wait) { m_wait = wait; }
    int LastExitCode() const { return m_lastExitCode; }

protected:
    void DoExecute() override;

private:
    QString m_fileName;
    QString m_folder;
    QStringList m_parameters;
    Operation m_operation = Operation::OpenDocument;
    bool m_wait = false;
    int m_lastExitCode = 0;
};

// A command whose work is its OnExecute handler.
class TEmAttComponent : public TEmAttCommand {
    Q_OBJECT
public:
    TEmAttComponent(TdmEmAttivazioni* registry, TEmApgPage* page, const QString& name, const QString& caption,
                    int order = 0);
    TEmAttKind Kind() const override { return TEmAttKind::Component; }
    NotifyEvent OnExecute;

protected:
    void DoExecute() override;
};

// A page of the navigation bar.
class TEmApgPage : public QObject {
    Q_OBJECT
public:
    QString Name() const { return objectName(); }
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    int Order() const { return m_order; }
    void SetOrder(int order);
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);
    TdmEmAttivazioni* Registry() const;
    // The page's commands by order (hidden ones included).
    QVector<TEmAttCommand*> Commands() const;

Q_SIGNALS:
    void changed();

private:
    friend class TdmEmAttivazioni;
    TEmApgPage(TdmEmAttivazioni* registry, const QString& name, const QString& caption, int order);
    QString m_caption;
    int m_order = 0;
    bool m_visible = true;
    int m_imageIndex = -1;
};

class TdmEmAttivazioni : public QObject {
    Q_OBJECT
public:
    explicit TdmEmAttivazioni(QObject* parent = nullptr);
    ~TdmEmAttivazioni() override;

    // --- Declaration ------------------------------------------------------------------------
    // EEmError "Nome di componente '%1' già usato" when a page or command has the name already.
    TEmApgPage* AddPage(const QString& name, const QString& caption, int order = 0);
    TEmAttForm* AddForm(TEmApgPage* page, const QString& name, const QString& caption, const QString& formClass,
                        int order = 0);
    TEmAttShell* AddShell(TEmApgPage* page, const QString& name, const QString& caption, const QString& fileName,
                          int order = 0);
    TEmAttComponent* AddComponent(TEmApgPage* page, const QString& name, const QString& caption, int order = 0,
                                  TEmAttCommand::NotifyEvent onExecute = {});

    // --- Lookup -----------------------------------------------------------------------------
    QVector<TEmApgPage*> Pages() const;        // by order
    QVector<TEmAttCommand*> Commands() const;  // every command, in declaration order
    QVector<TEmAttCommand*> CommandsOf(const TEmApgPage* page) const;  // by order; nullptr = on no page
    TEmApgPage* FindPage(const QString& name) const;                   // nullptr when absent
    TEmAttCommand* FindCommand(const QString& name) const;             // nullptr when absent
    TEmAttCommand& CommandByName(const QString& name) const;  // EEmError "Comando '%1' non trovato"

    // Runs the named command (TEmAttCommand::Execute).
    bool Execute(const QString& name);

    // The main window whose bar shows the registry and where form commands open their windows.
    TfmEmMDIMain* MainWindow() const { return m_mainWindow; }
    void SetMainWindow(TfmEmMDIMain* mainWindow) { m_mainWindow = mainWindow; }

Q_SIGNALS:
    void structureChanged();  // a page or command was added or removed

private:
    void CheckNewName(const QString& name) const;
    template <class T>
    T* Adopt(T* command);

    QVector<TEmApgPage*> m_pages;
    QVector<TEmAttCommand*> m_commands;
    QPointer<TfmEmMDIMain> m_mainWindow;
};
