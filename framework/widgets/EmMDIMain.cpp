/*
 * Runs the application's main window: a navigation bar and a command menu on one side, document
 * windows in an MDI area on the other. The bar is built from a registry of pages and commands;
 * signals from the registry either refresh a single button or queue a rebuild, and each button
 * works through the menu action of its command. Forms are created by class name and become
 * documents or modal dialogs. Closing passes through each document, which may refuse and so keep
 * the main window open. Exceptions from commands, activation and closing questions go to the user
 * port.
 */
#include "EmMDIMain.h"

#include "EmAttivazioni.h"
#include "EmExceptions.h"
#include "EmImages.h"
#include "EmUserPort.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

// Dynamic property holding the name under which a form was created, so the form can be found again
// under that name.
const char* const kFormClassProperty = "emFormClass";

// The recorded name is tried first, then the C++ class and its ancestors. A window therefore also
// matches the name of a base class: asking for "TfmEmChildDoc" finds any form derived from it.
bool IsFormClass(const QWidget* window, const QString& className) {
    if (window->property(kFormClassProperty).toString() == className)
        return true;
    for (const QMetaObject* mo = window->metaObject(); mo; mo = mo->superClass())
        if (QLatin1String(mo->className()) == className)
            return true;
    return false;
}

// Shows a window modally through the user port and frees it. A window that is not a dialog is
// placed in a dialog of its own, which takes its caption.
void ShowModalAndFree(std::unique_ptr<QWidget> window) {
    // A real dialog stays owned by the unique_ptr and is deleted on return, once the modal call
    // has ended.
    if (auto* dialog = qobject_cast<QDialog*>(window.get())) {
        EmShowModal(*dialog);
        return;
    }
    QDialog host;
    // Scripts and styles find the host by the form's name, else by its class name.
    const QString name = window->objectName();
    host.setObjectName(name.isEmpty() ? window->property(kFormClassProperty).toString() : name);
    host.setWindowTitle(window->windowTitle());
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    // From here on window is null, which is why the name and title are read above.
    QWidget* inner = window.release();  // the host frees it
    // This overload also resets the window flags, so a form made as a top-level window becomes an
    // ordinary child of the dialog.
    inner->setParent(&host);
    layout->addWidget(inner);
    EmShowModal(host);
}

// Bar buttons are narrow: their captions wrap between words (a word longer than the width stays
// whole and is elided by the button).
QString WrapCaption(const QString& caption, const QFontMetrics& metrics, int width) {
    // Words are packed greedily, and repeated blanks vanish in the split. At 6 pixels a character
    // and a width of 89, "Conto consuntivo annuale" takes three lines, since "Conto consuntivo"
    // needs 96 and "consuntivo annuale" 108.
    QStringList lines;
    QString line;
    for (const QString& word : caption.split(u' ', Qt::SkipEmptyParts)) {
        const QString candidate = line.isEmpty() ? word : line + u' ' + word;
        // The test for an empty line lets a word that is too long stand alone; without it an empty
        // line would be put before it.
        if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
            lines << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines.join(u'\n');
}

// A button of the navigation bar: Enter and Return run its command as Space does.
class TEmBarButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Enter on the number pad carries KeypadModifier, so that flag is masked out before
        // checking that no modifier is held. Auto-repeat is excluded so that a key held down runs
        // the command once.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat() &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            if (isEnabled())
                click();
            return;
        }
        QToolButton::keyPressEvent(event);
    }
};

// Blank input, including only spaces, shows the placeholder. Other values come back unchanged,
// with their surrounding blanks.
QString PanelValue(const QString& value) {
    return value.trimmed().isEmpty() ? QStringLiteral("non impostato") : value;
}

}  // namespace

// ---- document windows ---------------------------------------------------------------------------

TfmEmChildGen::TfmEmChildGen(QWidget* parent) : QWidget(parent) {}

// Climbs the parent chain, because a document is not a direct child: the MDI subwindow and area
// lie in between. Gives nullptr for a form shown on its own or in a dialog.
TfmEmMDIMain* TfmEmChildGen::MainForm() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* main = qobject_cast<TfmEmMDIMain*>(w))
            return main;
    return nullptr;
}

TfmEmChildDoc::TfmEmChildDoc(QWidget* parent) : TfmEmChildGen(parent) {}

bool TfmEmChildDoc::IsModified() { return m_modified; }

// Only clears the flag here. CanClose calls it after a Yes and takes a normal return as success,
// so a failure to save has to be thrown.
void TfmEmChildDoc::SaveChanges() { m_modified = false; }

void TfmEmChildDoc::CancelChanges() { m_modified = false; }

// True means the window may close. Yes saves, No discards, and any other answer keeps it open. An
// exception while checking, saving or discarding is shown and counts as a refusal, so the data
// stays on screen and nothing is thrown through Qt's event handling.
bool TfmEmChildDoc::CanClose() {
    try {
        if (!IsModified())
            return true;
        const int answer = EmMessageDlg(QStringLiteral("Salvare le modifiche apportate a \"%1\"?").arg(windowTitle()),
                                        TEmMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, mbYes);
        if (answer == mrYes) {
            SaveChanges();
            return true;
        }
        if (answer == mrNo) {
            CancelChanges();
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        EmShowError(e);
        return false;
    }
}

// An ignored event makes close() return false on the enclosing subwindow too, and that is the
// answer CloseAllDocuments relies on.
void TfmEmChildDoc::closeEvent(QCloseEvent* event) {
    if (CanClose())
        event->accept();
    else
        event->ignore();
}

// ---- main window --------------------------------------------------------------------------------

TfmEmMDIMain::TfmEmMDIMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("fmEmMDIMain"));
    // The bar sits left of the MDI area, in one central widget: it is part of the window, not a
    // dockable tool.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("paCentral"));
    auto* centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(2);
    auto* barHost = new QWidget(central);
    barHost->setObjectName(QStringLiteral("paBar"));
    auto* barLayout = new QVBoxLayout(barHost);
    barLayout->setContentsMargins(0, 0, 0, 0);
    m_bar = new QToolBox(barHost);
    m_bar->setObjectName(QStringLiteral("mxOLBar"));
    barLayout->addWidget(m_bar);
    centralLayout->addWidget(barHost);
    m_mdiArea = new QMdiArea(central);
    m_mdiArea->setObjectName(QStringLiteral("mdiArea"));
    centralLayout->addWidget(m_mdiArea, 1);
    setCentralWidget(central);
    // Needs m_bar and its host, because the width is set on the host.
    SetBarWidth(105);

    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_fileMenu->setObjectName(QStringLiteral("mnFile"));
    m_commandsMenu = menuBar()->addMenu(QStringLiteral("&Comandi"));
    m_commandsMenu->setObjectName(QStringLiteral("mnComandi"));
    m_windowMenu = menuBar()->addMenu(QStringLiteral("F&inestre"));
    m_windowMenu->setObjectName(QStringLiteral("mnFinestre"));
    m_helpMenu = menuBar()->addMenu(QStringLiteral("&Aiuto"));
    m_helpMenu->setObjectName(QStringLiteral("mnAiuto"));

    // Created before other entries of the File menu: AddAction puts later ones above it, so "Esci"
    // stays last.
    m_exitAction = AddAction(QStringLiteral("acEsci"), QStringLiteral("&Esci"), m_fileMenu);
    m_exitAction->setIcon(EmDefaultImage(QStringLiteral("EXIT")));
    connect(m_exitAction, &QAction::triggered, this, &QWidget::close);
    QAction* cascade = AddAction(QStringLiteral("acSovrapponi"), QStringLiteral("&Sovrapponi"), m_windowMenu);
    connect(cascade, &QAction::triggered, m_mdiArea, &QMdiArea::cascadeSubWindows);
    QAction* tile = AddAction(QStringLiteral("acAffianca"), QStringLiteral("&Affianca"), m_windowMenu);
    connect(tile, &QAction::triggered, m_mdiArea, &QMdiArea::tileSubWindows);
    QAction* closeActive = AddAction(QStringLiteral("acChiudi"), QStringLiteral("C&hiudi"), m_windowMenu);
    closeActive->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    // Works wherever the focus is in this window. AddDocument takes the same key off each
    // subwindow's own menu.
    closeActive->setShortcutContext(Qt::WindowShortcut);
    connect(closeActive, &QAction::triggered, this, [this]() {
        if (QMdiSubWindow* active = m_mdiArea->activeSubWindow())
            active->close();  // a document with unsaved changes asks first
    });
    QAction* closeAll = AddAction(QStringLiteral("acChiudiTutte"), QStringLiteral("&Chiudi tutte"), m_windowMenu);
    connect(closeAll, &QAction::triggered, this, [this]() { CloseAllDocuments(); });

    // RefreshPanels addresses these labels by position, so their order here must match the indexes
    // 0 to 2 there.
    for (const char* name : {"stEsercizio", "stAnnoScolastico", "stIstituto"}) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        // Permanent: a temporary message (the hint of a button) must not hide them.
        statusBar()->addPermanentWidget(label);
        m_panels.append(label);
    }
    // Only after the loop, since all three labels must exist.
    RefreshPanels();
}

// Qt would drop these connections only in the base destructor, after this class's members are
// gone. A registry or command that signals in between, for example while child objects are
// deleted, would then run a handler on destroyed members.
TfmEmMDIMain::~TfmEmMDIMain() {
    for (const auto& c : m_registryConnections)
        disconnect(c);
    for (const auto& c : m_itemConnections)
        disconnect(c);
}

// The returned index is what pages and commands give as their ImageIndex; the first image gets 0.
int TfmEmMDIMain::AddImage(const QIcon& icon) {
    m_images.append(icon);
    return static_cast<int>(m_images.size()) - 1;
}

// Any index outside the list, -1 included, means no image and gives an empty icon.
QIcon TfmEmMDIMain::Image(int index) const {
    return index >= 0 && index < m_images.size() ? m_images.at(index) : QIcon();
}

// The window owns the action, and the name is its key for FindAction. Entries for the File menu go
// in front of the exit action once that exists.
QAction* TfmEmMDIMain::AddAction(const QString& name, const QString& caption, QMenu* menu) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    m_actions.append(action);
    if (menu) {
        if (menu == m_fileMenu && m_exitAction)
            menu->insertAction(m_exitAction, action);
        else
            menu->addAction(action);
    } else {
        addAction(action);  // its shortcut works without a menu entry
    }
    return action;
}

// The comparison is case-sensitive, unlike CommandAction, and the earliest action added wins when
// names repeat.
QAction* TfmEmMDIMain::FindAction(const QString& name) const {
    for (QAction* action : m_actions)
        if (action->objectName() == name)
            return action;
    return nullptr;
}

int TfmEmMDIMain::BarWidth() const { return m_bar->parentWidget()->width(); }

// The fixed width is also the host's maximum width, from which UpdateCommandAction works out where
// captions wrap. Buttons already built wrap anew when their command is next updated.
void TfmEmMDIMain::SetBarWidth(int width) { m_bar->parentWidget()->setFixedWidth(width); }

void TfmEmMDIMain::ClearBar() {
    while (m_bar->count() > 0) {
        QWidget* page = m_bar->widget(0);
        m_bar->removeItem(0);
        // removeItem only detaches the page, so it is deleted by hand, and the buttons on it go
        // with it.
        delete page;
    }
    m_commandsMenu->clear();
    for (QAction* action : std::as_const(m_commandActions)) {
        // Out of the general list before deletion, or FindAction would read a dangling pointer.
        m_actions.removeAll(action);
        delete action;
    }
    m_commandActions.clear();
    m_commandButtons.clear();
}

void TfmEmMDIMain::BuildNavigationBar(TdmEmAttivazioni& registry) {
    // Cleared first, so that a rebuild still waiting in the event queue finds nothing to do after
    // a direct call.
    m_rebuildPending = false;
    // Connected once per registry: connecting again at every rebuild would multiply the signals.
    if (m_registry != &registry) {
        for (const auto& c : m_registryConnections)
            disconnect(c);
        m_registryConnections.clear();
        m_registry = &registry;
        m_registryConnections << connect(&registry, &TdmEmAttivazioni::structureChanged, this,
                                         &TfmEmMDIMain::RequestRebuild);
        // The commands behind the buttons are gone with their registry, so the bar is emptied at
        // once.
        m_registryConnections << connect(&registry, &QObject::destroyed, this, [this]() { ClearBar(); });
    }
    registry.SetMainWindow(this);
    ClearBar();

    for (TEmApgPage* page : registry.Pages()) {
        if (!page->Visible())
            continue;
        // Has no parent yet; addItem below hands it to the tool box.
        auto* column = new QWidget;
        column->setObjectName(page->Name());
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(4);
        QMenu* submenu = m_commandsMenu->addMenu(page->Caption());
        submenu->setObjectName(QStringLiteral("mn") + page->Name());
        for (TEmAttCommand* command : page->Commands()) {
            if (!command->Visible())
                continue;
            auto* action = new QAction(this);
            action->setObjectName(command->Name());
            // The guarded pointer covers a command deleted before the next rebuild: its button
            // then does nothing.
            connect(action, &QAction::triggered, this, [this, command = QPointer<TEmAttCommand>(command)]() {
                if (command)
                    ExecuteCommand(*command);
            });
            m_commandActions.insert(command, action);
            m_actions.append(action);
            submenu->addAction(action);

            // Not the action's own button: its caption is wrapped for the bar's width.
            auto* button = new TEmBarButton(column);
            button->setObjectName(QStringLiteral("bt") + command->Name());
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setAutoRaise(true);
            button->setIconSize(QSize(32, 32));
            // Ignored lets the column set the width. Otherwise a long word in a caption could
            // demand more than the narrow bar offers.
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            // The button goes through the action, so bar, menu and shortcut all end in the same
            // handler.
            connect(button, &QToolButton::clicked, action, &QAction::trigger);
            layout->addWidget(button);
            m_commandButtons.insert(command, button);
            // Must come after both inserts, because it finds the action and the button through the
            // two maps.
            UpdateCommandAction(command);
        }
        layout->addStretch(1);
        const int item = m_bar->addItem(column, Image(page->ImageIndex()), page->Caption());
        // The bar is narrow: a long caption is cut on the page's title, the tooltip shows it whole.
        m_bar->setItemToolTip(item, page->Caption());
    }
    // Changes of a command after the bar is built: captions, enabling and visibility follow;
    // a command that was hidden at build time, or a changed page, needs a new bar.
    for (const auto& c : m_itemConnections)
        disconnect(c);
    m_itemConnections.clear();
    // Runs over all commands, hidden ones too, since a hidden one has to be able to ask for its
    // button later. The raw pointer in the lambda holds because the command itself is the sender.
    for (TEmAttCommand* command : registry.Commands()) {
        m_itemConnections << connect(command, &TEmAttCommand::changed, this, [this, command]() {
            // Showing a command that has no action yet calls for a rebuild. Hiding one that has an
            // action only hides its action and button.
            const bool needsButton = command->Visible() && command->Page() && command->Page()->Visible();
            if (needsButton && !m_commandActions.contains(command))
                RequestRebuild();
            else
                UpdateCommandAction(command);
        });
    }
    for (TEmApgPage* page : registry.Pages())
        m_itemConnections << connect(page, &TEmApgPage::changed, this, &TfmEmMDIMain::RequestRebuild);
}

// Several changes in a row lead to one build: the first sets the flag and queues the timer, the
// others return at once. With this window as the timer's context, the call is dropped if the
// window is destroyed first.
void TfmEmMDIMain::RequestRebuild() {
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // Deferred: the change may come from a handler of an action the rebuild deletes.
    QTimer::singleShot(0, this, [this]() {
        if (m_rebuildPending && m_registry)
            BuildNavigationBar(*m_registry);
    });
}

// Copies the command's present state to its action and button. A command without an action, hidden
// or without a page at build time, is left alone.
void TfmEmMDIMain::UpdateCommandAction(TEmAttCommand* command) {
    QAction* action = m_commandActions.value(command);
    if (!action)
        return;
    action->setText(command->Caption());
    // A command without a hint shows its caption as tooltip, while the status bar text stays
    // empty.
    action->setToolTip(command->Hint().isEmpty() ? command->Caption() : command->Hint());
    action->setStatusTip(command->Hint());
    action->setIcon(Image(command->ImageIndex()));
    action->setEnabled(command->Enabled());
    action->setShortcut(command->ShortCut());
    action->setVisible(command->Visible());
    if (QToolButton* button = m_commandButtons.value(command)) {
        // Leaves 16 pixels for margins: a bar of 105 gives 89. The floor of 40 takes over below
        // 56, so a bar of 50 gives 40, not 34.
        const int textWidth = std::max(40, m_bar->parentWidget()->maximumWidth() - 16);
        button->setText(WrapCaption(command->Caption(), button->fontMetrics(), textWidth));
        button->setToolTip(action->toolTip());
        button->setIcon(action->icon());
        button->setEnabled(command->Enabled());
        button->setVisible(command->Visible());
    }
}

// By the names the actions and buttons carry: a command may be gone before the next rebuild.
QAction* TfmEmMDIMain::CommandAction(const QString& commandName) const {
    for (QAction* action : m_commandActions)
        if (action->objectName().compare(commandName, Qt::CaseInsensitive) == 0)
            return action;
    return nullptr;
}

QToolButton* TfmEmMDIMain::CommandButton(const QString& commandName) const {
    // Built like the object name in BuildNavigationBar; the comparison below ignores case.
    const QString name = QStringLiteral("bt") + commandName;
    for (QToolButton* button : m_commandButtons)
        if (button->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return button;
    return nullptr;
}

// Every button, menu entry and shortcut of a command ends here. False means that the command
// reported failure itself or threw, in which case the error has already been shown.
bool TfmEmMDIMain::ExecuteCommand(TEmAttCommand& command) {
    try {
        return command.Execute();
    } catch (const std::exception& e) {
        EmShowError(e);
        return false;
    }
}

bool TfmEmMDIMain::ExecuteCommand(const QString& commandName) {
    if (!m_registry) {
        EmShowError(EEmError(QStringLiteral("Comando '%1' non trovato").arg(commandName)));
        return false;
    }
    TEmAttCommand* command = m_registry->FindCommand(commandName);
    if (!command) {
        EmShowError(EEmError(QStringLiteral("Comando '%1' non trovato").arg(commandName)));
        return false;
    }
    return ExecuteCommand(*command);
}

// ---- document windows of the main window ---------------------------------------------------------

QWidget* TfmEmMDIMain::OpenForm(const QString& className, bool modal) {
    if (!modal) {
        if (QWidget* open = FindDocument(className)) {
            for (QMdiSubWindow* sw : m_mdiArea->subWindowList())
                if (sw->widget() == open) {
                    if (sw->isMinimized())
                        sw->showNormal();
                    m_mdiArea->setActiveSubWindow(sw);
                }
            return open;
        }
    }
    std::unique_ptr<QWidget> window(TEmFormRegistry::Create(className, nullptr));
    // Set before the form becomes a document, so that FindDocument recognises it even if its C++
    // class has another name.
    window->setProperty(kFormClassProperty, className);
    // A dialog class runs modally even when modal is false, and so never becomes an MDI document.
    if (modal || qobject_cast<QDialog*>(window.get())) {
        ShowModalAndFree(std::move(window));
        return nullptr;
    }
    QWidget* document = window.release();
    AddDocument(document);
    return document;
}

QMdiSubWindow* TfmEmMDIMain::AddDocument(QWidget* window) {
    QMdiSubWindow* sw = m_mdiArea->addSubWindow(window);
    // Closing frees the subwindow together with the document inside, so pointers to a document are
    // valid only until it closes.
    sw->setAttribute(Qt::WA_DeleteOnClose);
    // Ctrl+F4 is the main window's "Chiudi": the same key on the window's own menu would make it
    // ambiguous, and then neither would close anything.
    if (QMenu* menu = sw->systemMenu()) {
        const QKeySequence close(Qt::CTRL | Qt::Key_F4);
        for (QAction* action : menu->actions()) {
            // Only this one key is removed; other shortcuts on the menu entry stay.
            QList<QKeySequence> keys = action->shortcuts();
            if (keys.removeAll(close) > 0)
                action->setShortcuts(keys);
        }
    }
    window->show();
    // Only windows of this family can ask to open maximised; any other widget opens at normal
    // size.
    auto* child = qobject_cast<TfmEmChildGen*>(window);
    if (child && child->OpenMaximized())
        sw->showMaximized();
    else
        sw->show();
    m_mdiArea->setActiveSubWindow(sw);
    return sw;
}

QList<QWidget*> TfmEmMDIMain::Documents() const {
    QList<QWidget*> documents;
    for (QMdiSubWindow* sw : m_mdiArea->subWindowList())
        // A closed window stays in the list until its deferred deletion.
        if (sw->widget() && !sw->isHidden())
            documents.append(sw->widget());
    return documents;
}

// Gives the first match among the open documents, so one that is closed but not yet deleted is
// never reused.
QWidget* TfmEmMDIMain::FindDocument(const QString& className) const {
    for (QWidget* document : Documents())
        if (IsFormClass(document, className))
            return document;
    return nullptr;
}

// Stops at the first refusal, and what was closed before stays closed. With three documents and
// Cancel on the second, the first is gone, the other two remain and the result is false.
bool TfmEmMDIMain::CloseAllDocuments() {
    for (QMdiSubWindow* sw : m_mdiArea->subWindowList()) {
        // Already closed and waiting for deletion, so it must not be asked again.
        if (sw->isHidden())
            continue;
        if (!sw->close())
            return false;
    }
    return true;
}

// ---- status panels ------------------------------------------------------------------------------

void TfmEmMDIMain::SetPanels(const TEmMainPanels& panels) {
    m_panelValues = panels;
    RefreshPanels();
}

// The source is asked again at each refresh. A blank school year, for example, shows as "Anno
// scolastico: non impostato".
void TfmEmMDIMain::RefreshPanels() {
    const TEmMainPanels values = m_panelSource ? m_panelSource() : m_panelValues;
    m_panels.at(0)->setText(QStringLiteral("Esercizio finanziario: %1").arg(PanelValue(values.financialYear)));
    m_panels.at(1)->setText(QStringLiteral("Anno scolastico: %1").arg(PanelValue(values.schoolYear)));
    m_panels.at(2)->setText(QStringLiteral("Istituto: %1").arg(PanelValue(values.school)));
}

QStringList TfmEmMDIMain::PanelTexts() const {
    QStringList texts;
    for (const QLabel* label : m_panels)
        texts << label->text();
    return texts;
}

// ---- events -------------------------------------------------------------------------------------

bool TfmEmMDIMain::event(QEvent* event) {
    const bool result = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate) {
        try {
            FormActivate();
        } catch (const std::exception& e) {
            EmShowError(e);
        }
        Q_EMIT activated();
    }
    return result;
}

// One document that refuses keeps the whole window open.
void TfmEmMDIMain::closeEvent(QCloseEvent* event) {
    if (CloseAllDocuments())
        event->accept();
    else
        event->ignore();
}

// Without a main window nothing is reused: each call creates a new form, shown as a window of its
// own. Modal forms and dialogs behave as in OpenForm and give nullptr.
QWidget* EmOpenForm(const QString& className, bool modal, TfmEmMDIMain* mainWindow) {
    if (mainWindow)
        return mainWindow->OpenForm(className, modal);
    std::unique_ptr<QWidget> window(TEmFormRegistry::Create(className, nullptr));
    window->setProperty(kFormClassProperty, className);
    if (modal || qobject_cast<QDialog*>(window.get())) {
        ShowModalAndFree(std::move(window));
        return nullptr;
    }
    // No one owns the form after release(), so it has to delete itself when closed. The returned
    // pointer is valid until then.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window.release();
}
