/*
 * Runs modal dialogs and walks the pages of a wizard. Execute hands the dialog to EmShowModal and
 * returns its result; accepting, rejecting and applying all end in done(), where CanClose may veto
 * the close. The wizard keeps its pages in a stacked widget and finds its position by looking up
 * the current page's object name in the active path, so pages have to be added before a path can
 * name them. Moves and path changes finish by recomputing which buttons are enabled.
 */
#include "EmDialogs.h"
#include "EmExceptions.h"
#include "EmUserPort.h"
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <new>

namespace {

// The block the last class-level operator new returned on this thread: a constructor that finds
// itself inside it was created with new.
thread_local const char* t_lastBlock = nullptr;
// Always written and cleared together with t_lastBlock; the two give the half-open range that the
// constructor tests.
thread_local std::size_t t_lastSize = 0;

}  // namespace

// ------------------------------------------------------------------------------------------------
// TfmEmDialog

void* TfmEmDialog::operator new(std::size_t size) {
    // For a derived class, size is that of the whole derived object, so the recorded range also
    // covers the TfmEmDialog part wherever it lies in the block.
    void* p = ::operator new(size);
    t_lastBlock = static_cast<const char*>(p);
    t_lastSize = size;
    return p;
}

void TfmEmDialog::operator delete(void* p) noexcept {
    ::operator delete(p);
}

TfmEmDialog::TfmEmDialog(QWidget* parent) : QDialog(parent) {
    const char* self = reinterpret_cast<const char*>(this);
    // With a 200-byte block at address 1000, a `this` from 1000 to 1199 counts as heap and 1200
    // does not.
    m_onHeap = t_lastBlock && self >= t_lastBlock && self < t_lastBlock + t_lastSize;
    // Forgetting the block makes the mark good for one construction only. A dialog that is a
    // member of a heap dialog is built after this base constructor, finds no block and so is not
    // taken for a heap object of its own.
    t_lastBlock = nullptr;
    t_lastSize = 0;
}

TfmEmDialog::~TfmEmDialog() = default;

int TfmEmDialog::Execute() {
    const int result = EmShowModal(*this);
    // deleteLater leaves the object alive until control is back in an event loop, so the rest of
    // this call still runs on a valid dialog.
    if (m_autoDestroy && m_onHeap)
        deleteLater();
    return result;
}

bool TfmEmDialog::CanClose(int) {
    return true;
}

// QDialog's accept() and reject() both call done(), which makes this the one place where a close
// can be stopped. Returning without calling the base leaves the dialog open and its result unset.
void TfmEmDialog::done(int result) {
    if (!CanClose(result))
        return;
    QDialog::done(result);
}

// ------------------------------------------------------------------------------------------------
// TfmEmOkCancDlg

TfmEmOkCancDlg::TfmEmOkCancDlg(QWidget* parent) : TfmEmDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("paClient"));
    m_clientLayout = new QVBoxLayout(m_client);
    m_clientLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_client, 1);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(EmButtonCaption(mbOK), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("btOk"));
    m_cancel = buttons->addButton(EmButtonCaption(mbCancel), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("btCancel"));
    m_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool TfmEmOkCancDlg::CanClose(int result) {
    // Cancelling skips CheckData, so invalid input can never trap the operator in the dialog.
    if (result != QDialog::Accepted)
        return true;
    try {
        CheckData();
    } catch (const std::exception& e) {
        EmShowError(e);
        return false;
    }
    return true;
}

// ------------------------------------------------------------------------------------------------
// TEmWizardPaths

void TEmWizardPaths::Add(const QString& pathName, const QStringList& pageNames) {
    // All names are checked before anything is stored, so a throw leaves the existing paths as
    // they were.
    for (const QString& page : pageNames) {
        if (!m_wizard->Page(page))
            throw EEmAssertion(QStringLiteral("Pagina '%1' del percorso '%2' non trovata").arg(page, pathName),
                               QStringLiteral("EmDialogs"));
    }
    // Replacing a path keeps its original place in Names().
    if (!m_paths.contains(pathName))
        m_order << pathName;
    m_paths.insert(pathName, pageNames);
    if (pathName == m_active)
        CheckButtons();
}

void TEmWizardPaths::SetActivePath(const QString& pathName) {
    if (!m_paths.contains(pathName))
        throw EEmAssertion(QStringLiteral("Percorso '%1' non trovato").arg(pathName), QStringLiteral("EmDialogs"));
    m_active = pathName;
    const QStringList pages = m_paths.value(pathName);
    // Show refreshes the buttons itself; when the page stays, or the path is empty, they must be
    // refreshed here because the neighbours of the current page may have changed. PageChanging is
    // not asked on this jump.
    if (!pages.contains(m_wizard->CurrentPageName()) && !pages.isEmpty())
        m_wizard->Show(pages.first());
    else
        CheckButtons();
}

QStringList TEmWizardPaths::Pages(const QString& pathName) const {
    return m_paths.value(pathName);
}

QStringList TEmWizardPaths::ActivePages() const {
    return m_active.isEmpty() ? m_wizard->PageNames() : m_paths.value(m_active);
}

void TEmWizardPaths::CheckButtons() {
    m_wizard->UpdateButtons();
}

// ------------------------------------------------------------------------------------------------
// TfmEmWizard

TfmEmWizard::TfmEmWizard(QWidget* parent) : TfmEmDialog(parent), m_paths(this) {
    auto* layout = new QVBoxLayout(this);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_back = new QPushButton(QStringLiteral("< Indietro"), this);
    m_next = new QPushButton(QStringLiteral("Avanti >"), this);
    m_apply = new QPushButton(QStringLiteral("Applica"), this);
    m_cancel = new QPushButton(EmButtonCaption(mbCancel), this);
    m_back->setObjectName(QStringLiteral("btBack"));
    m_next->setObjectName(QStringLiteral("btNext"));
    m_apply->setObjectName(QStringLiteral("btApply"));
    m_cancel->setObjectName(QStringLiteral("btCancel"));
    for (QPushButton* b : {m_back, m_next, m_apply, m_cancel}) {
        // Auto-default buttons would become the default on gaining focus; UpdateButtons alone
        // decides which one Enter presses.
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    layout->addLayout(row);
    connect(m_back, &QPushButton::clicked, this, [this] { Back(); });
    connect(m_next, &QPushButton::clicked, this, [this] { Next(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // No page exists yet, so the position is -1 and Back, Next and Apply start disabled.
    UpdateButtons();
}

TfmEmWizard::~TfmEmWizard() = default;

int TfmEmWizard::AddPage(QWidget* page, const QString& name) {
    if (m_pages.contains(name))
        throw EEmAssertion(QStringLiteral("Pagina '%1' già presente").arg(name), QStringLiteral("EmDialogs"));
    // CurrentPageName reads this object name back, so changing it later would make the page
    // unfindable in its path.
    page->setObjectName(name);
    const int index = m_stack->addWidget(page);
    m_pages.insert(name, page);
    m_pageOrder << name;
    // A later page can change what is last: with one page the position 0 equals n - 1 and Apply is
    // available, while a second page makes n 2 and turns Next on instead.
    if (m_pageOrder.size() == 1)
        Show(name);
    else
        UpdateButtons();
    return index;
}

QWidget* TfmEmWizard::Page(const QString& name) const {
    return m_pages.value(name, nullptr);
}

QStringList TfmEmWizard::PageNames() const {
    return m_pageOrder;
}

QString TfmEmWizard::CurrentPageName() const {
    QWidget* w = m_stack->currentWidget();
    return w ? w->objectName() : QString();
}

void TfmEmWizard::Show(const QString& name) {
    if (QWidget* page = Page(name))
        m_stack->setCurrentWidget(page);
    // The page must already be switched, since UpdateButtons reads the current one from the stack.
    UpdateButtons();
    PageShown(name);
}

bool TfmEmWizard::PageChanging(const QString&, const QString&, bool) {
    return true;
}

bool TfmEmWizard::Move(int delta) {
    const QStringList pages = m_paths.ActivePages();
    const QString from = CurrentPageName();
    const int at = int(pages.indexOf(from));
    // A current page outside the path leads to the path's first page, whichever the direction. On
    // the last of three pages, +1 gives 2 + 1 = 3, which is out of range, and the move is refused.
    const int target = at < 0 ? 0 : at + delta;
    if (pages.isEmpty() || target < 0 || target >= pages.size() || target == at)
        return false;
    const QString to = pages[target];
    try {
        if (!PageChanging(from, to, delta > 0))
            return false;
    } catch (const std::exception& e) {
        EmShowError(e);
        return false;
    }
    Show(to);
    return true;
}

bool TfmEmWizard::Next() {
    // Only going forward requires a complete page; Back lets the operator leave a half-filled one.
    if (!PageComplete(CurrentPageName()))
        return false;
    return Move(+1);
}

bool TfmEmWizard::Back() {
    return Move(-1);
}

// Jumps directly, without consulting PageComplete or PageChanging.
void TfmEmWizard::GoToPage(const QString& name) {
    if (!m_paths.ActivePages().contains(name))
        throw EEmAssertion(QStringLiteral("Pagina '%1' non presente nel percorso").arg(name),
                           QStringLiteral("EmDialogs"));
    Show(name);
}

bool TfmEmWizard::Apply() {
    const QStringList pages = m_paths.ActivePages();
    const QString current = CurrentPageName();
    // Repeats the conditions of the Apply button because code can call this directly. The empty
    // test must come first, as last() needs a non-empty list.
    if (pages.isEmpty() || pages.last() != current || !PageComplete(current) || !CanApply())
        return false;
    try {
        DoApply();
    } catch (const std::exception& e) {
        EmShowError(e);
        return false;
    }
    done(1);
    return true;
}

void TfmEmWizard::UpdateButtons() {
    const QStringList pages = m_paths.ActivePages();
    const QString current = CurrentPageName();
    const int at = int(pages.indexOf(current));
    const int n = int(pages.size());
    // The position test comes first, so PageComplete is never asked about a page that is not on
    // the path.
    const bool complete = at >= 0 && PageComplete(current);
    m_back->setEnabled(at > 0);
    m_next->setEnabled(complete && at < n - 1);
    m_apply->setEnabled(complete && at == n - 1 && CanApply());
    m_next->setDefault(m_next->isEnabled());
    // Next takes precedence as default, and Apply gets it only where Next is disabled. On a
    // three-page path, position 1 can enable Next (1 < 2) and position 2 Apply (2 == 2), never
    // both.
    m_apply->setDefault(!m_next->isEnabled() && m_apply->isEnabled());
}
