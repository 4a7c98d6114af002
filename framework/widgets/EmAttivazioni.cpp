#include "EmAttivazioni.h"

#include "EmExceptions.h"
#include "EmMDIMain.h"
#include "EmUserPort.h"

#include <QDir>
#include <QHash>
#include <algorithm>

namespace {

QHash<QString, TEmFormRegistry::Factory>& Factories() {
    static QHash<QString, TEmFormRegistry::Factory> factories;
    return factories;
}

template <class T>
QVector<T*> ByOrder(QVector<T*> items) {
    std::stable_sort(items.begin(), items.end(), [](const T* a, const T* b) { return a->Order() < b->Order(); });
    return items;
}

}  // namespace

// ---- form registry ------------------------------------------------------------------------------

void TEmFormRegistry::Register(const QString& className, Factory factory) {
    Factories().insert(className, std::move(factory));
}

void TEmFormRegistry::Unregister(const QString& className) { Factories().remove(className); }

bool TEmFormRegistry::IsRegistered(const QString& className) { return Factories().contains(className); }

QWidget* TEmFormRegistry::Create(const QString& className, QWidget* parent) {
    const auto it = Factories().constFind(className);
    if (it == Factories().constEnd() || !*it)
        throw EEmError(QStringLiteral("Classe di finestra '%1' non registrata").arg(className));
    return (*it)(parent);
}

// ---- commands -----------------------------------------------------------------------------------

TEmAttCommand::TEmAttCommand(TdmEmAttivazioni* registry, TEmApgPage* page, const QString& name,
                             const QString& caption, int order)
    : QObject(registry), m_page(page), m_caption(caption), m_order(order) {
    setObjectName(name);
}

TdmEmAttivazioni* TEmAttCommand::Registry() const { return qobject_cast<TdmEmAttivazioni*>(parent()); }

// Setters signal only real changes: the main window updates its bar on each.
#define EM_ATT_SETTER(member) \
    if (member == value)      \
        return;               \
    member = value;           \
    Q_EMIT changed();

void TEmAttCommand::SetCaption(const QString& value) { EM_ATT_SETTER(m_caption) }
void TEmAttCommand::SetHint(const QString& value) { EM_ATT_SETTER(m_hint) }
void TEmAttCommand::SetImageIndex(int value) { EM_ATT_SETTER(m_imageIndex) }
void TEmAttCommand::SetOrder(int value) { EM_ATT_SETTER(m_order) }
void TEmAttCommand::SetVisible(bool value) { EM_ATT_SETTER(m_visible) }
void TEmAttCommand::SetEnabled(bool value) { EM_ATT_SETTER(m_enabled) }
void TEmAttCommand::SetShortCut(const QKeySequence& value) { EM_ATT_SETTER(m_shortCut) }

bool TEmAttCommand::Execute() {
    if (!m_enabled)
        return false;
    bool doDefault = true;
    if (BeforeExecute)
        BeforeExecute(*this, doDefault);
    if (!doDefault)
        return false;
    DoExecute();
    if (AfterExecute)
        AfterExecute(*this);
    return true;
}

TEmAttForm::TEmAttForm(TdmEmAttivazioni* registry, TEmApgPage* page, const QString& name, const QString& caption,
                       const QString& formClass, int order)
    : TEmAttCommand(registry, page, name, caption, order), m_formClass(formClass) {}

void TEmAttForm::DoExecute() {
    TdmEmAttivazioni* registry = Registry();
    EmOpenForm(m_formClass, m_modal, registry ? registry->MainWindow() : nullptr);
}

TEmAttShell::TEmAttShell(TdmEmAttivazioni* registry, TEmApgPage* page, const QString& name, const QString& caption,
                         const QString& fileName, int order)
    : TEmAttCommand(registry, page, name, caption, order), m_fileName(fileName) {}

QString TEmAttShell::FullPath() const {
    if (m_folder.isEmpty() || m_fileName.isEmpty() || QDir::isAbsolutePath(m_fileName))
        return m_fileName;
    return QDir(m_folder).filePath(m_fileName);
}

void TEmAttShell::DoExecute() {
    const QString path = FullPath();
    if (m_operation == Operation::OpenDocument) {
        EmOpenDocument(path);
    } else if (m_wait) {
        m_lastExitCode = EmRunProgram(path, m_parameters);
    } else {
        EmStartProgram(path, m_parameters);
    }
}

TEmAttComponent::TEmAttComponent(TdmEmAttivazioni* registry, TEmApgPage* page, const QString& name,
                                 const QString& caption, int order)
    : TEmAttCommand(registry, page, name, caption, order) {}

void TEmAttComponent::DoExecute() {
    if (OnExecute)
        OnExecute(*this);
}

// ---- pages --------------------------------------------------------------------------------------

TEmApgPage::TEmApgPage(TdmEmAttivazioni* registry, const QString& name, const QString& caption, int order)
    : QObject(registry), m_caption(caption), m_order(order) {
    setObjectName(name);
}

TdmEmAttivazioni* TEmApgPage::Registry() const { return qobject_cast<TdmEmAttivazioni*>(parent()); }

void TEmApgPage::SetCaption(const QString& value) { EM_ATT_SETTER(m_caption) }
void TEmApgPage::SetOrder(int value) { EM_ATT_SETTER(m_order) }
void TEmApgPage::SetVisible(bool value) { EM_ATT_SETTER(m_visible) }
void TEmApgPage::SetImageIndex(int value) { EM_ATT_SETTER(m_imageIndex) }

#undef EM_ATT_SETTER

QVector<TEmAttCommand*> TEmApgPage::Commands() const {
    TdmEmAttivazioni* registry = Registry();
    return registry ? registry->CommandsOf(this) : QVector<TEmAttCommand*>();
}

// ---- registry -----------------------------------------------------------------------------------

TdmEmAttivazioni::TdmEmAttivazioni(QObject* parent) : QObject(parent) {}

TdmEmAttivazioni::~TdmEmAttivazioni() = default;

void TdmEmAttivazioni::CheckNewName(const QString& name) const {
    if (!name.isEmpty() && (FindPage(name) || FindCommand(name)))
        throw EEmError(QStringLiteral("Nome di componente '%1' già usato").arg(name));
}

template <class T>
T* TdmEmAttivazioni::Adopt(T* command) {
    m_commands.append(command);
    connect(command, &QObject::destroyed, this, [this, command]() {
        m_commands.removeAll(command);
        Q_EMIT structureChanged();
    });
    Q_EMIT structureChanged();
    return command;
}

TEmApgPage* TdmEmAttivazioni::AddPage(const QString& name, const QString& caption, int order) {
    CheckNewName(name);
    auto* page = new TEmApgPage(this, name, caption, order);
    m_pages.append(page);
    connect(page, &QObject::destroyed, this, [this, page]() {
        m_pages.removeAll(page);
        Q_EMIT structureChanged();
    });
    Q_EMIT structureChanged();
    return page;
}

TEmAttForm* TdmEmAttivazioni::AddForm(TEmApgPage* page, const QString& name, const QString& caption,
                                      const QString& formClass, int order) {
    CheckNewName(name);
    return Adopt(new TEmAttForm(this, page, name, caption, formClass, order));
}

TEmAttShell* TdmEmAttivazioni::AddShell(TEmApgPage* page, const QString& name, const QString& caption,
                                        const QString& fileName, int order) {
    CheckNewName(name);
    return Adopt(new TEmAttShell(this, page, name, caption, fileName, order));
}

TEmAttComponent* TdmEmAttivazioni::AddComponent(TEmApgPage* page, const QString& name, const QString& caption,
                                                int order, TEmAttCommand::NotifyEvent onExecute) {
    CheckNewName(name);
    auto* command = new TEmAttComponent(this, page, name, caption, order);
    command->OnExecute = std::move(onExecute);
    return Adopt(command);
}

QVector<TEmApgPage*> TdmEmAttivazioni::Pages() const { return ByOrder(m_pages); }

QVector<TEmAttCommand*> TdmEmAttivazioni::Commands() const { return m_commands; }

QVector<TEmAttCommand*> TdmEmAttivazioni::CommandsOf(const TEmApgPage* page) const {
    QVector<TEmAttCommand*> result;
    for (TEmAttCommand* command : m_commands)
        if (command->Page() == page)
            result.append(command);
    return ByOrder(result);
}

TEmApgPage* TdmEmAttivazioni::FindPage(const QString& name) const {
    for (TEmApgPage* page : m_pages)
        if (page->Name().compare(name, Qt::CaseInsensitive) == 0)
            return page;
    return nullptr;
}

TEmAttCommand* TdmEmAttivazioni::FindCommand(const QString& name) const {
    for (TEmAttCommand* command : m_commands)
        if (command->Name().compare(name, Qt::CaseInsensitive) == 0)
            return command;
    return nullptr;
}

TEmAttCommand& TdmEmAttivazioni::CommandByName(const QString& name) const {
    TEmAttCommand* command = FindCommand(name);
    if (!command)
        throw EEmError(QStringLiteral("Comando '%1' non trovato").arg(name));
    return *command;
}

bool TdmEmAttivazioni::Execute(const QString& name) { return CommandByName(name).Execute(); }
