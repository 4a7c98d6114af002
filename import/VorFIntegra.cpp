/*
 * Builds a window with a staff list above three tabbed pages and keeps the visible page on the
 * person selected in the list. A change of employee and an accepted change of page both lead to
 * RefreshActivePage, while state changes of the services and absences rows lead to LockStaffList.
 * m_page holds the last page accepted, which PageChanged goes back to when a row there is still in
 * edit.
 */
#include "VorFIntegra.h"

#include "EmExceptions.h"
#include "EmUserPort.h"
#include "VorRAnaGrid.h"
#include "VorRAnzianita.h"
#include "VorRAssenze.h"
#include "VorRServizi.h"

#include <QCloseEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The page takes over the frame, which is created without a parent, and the tab widget takes over
// the page, so Qt deletes them with the window.
QWidget* AddPage(QTabWidget* pages, const QString& name, const QString& caption, QWidget* frame) {
    auto* page = new QWidget(pages);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    frame->setParent(page);
    layout->addWidget(frame);
    pages->addTab(page, caption);
    return page;
}

// A null frame, which PageFrame gives for an index outside 0 to 2, and a closed dataset both count
// as not editing.
bool Editing(const TfrDazDBES* frame) {
    if (!frame || !frame->xqcMain()->Active())
        return false;
    const TEmDataSetState state = frame->xqcMain()->State();
    return state == TEmDataSetState::Edit || state == TEmDataSetState::Insert;
}

}  // namespace

TfmVorIntegra::TfmVorIntegra(QWidget* parent) : TfmEmChildDBDA(parent) {
    setObjectName(QStringLiteral("fmVorIntegra"));
    setWindowTitle(QString::fromUtf8(kCaption));
    SetOpenMaximized(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("spDati"));
    layout->addWidget(m_splitter);

    m_staff = new TfrVorAnaGrid(m_splitter);
    m_splitter->addWidget(m_staff);
    m_pages = new QTabWidget(m_splitter);
    m_pages->setObjectName(QStringLiteral("pcDati"));
    m_splitter->addWidget(m_pages);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({162, 600});

    m_servizi = new TfrVorServizi;
    m_assenze = new TfrVorAssenze;
    m_anzianita = new TfrVorAnzianita;
    m_tsServizi = AddPage(m_pages, QStringLiteral("tsServizi"), QStringLiteral("Servizi"), m_servizi);
    m_tsAssenze = AddPage(m_pages, QStringLiteral("tsAssenze"), QStringLiteral("Assenze"), m_assenze);
    m_tsAnzianita = AddPage(m_pages, QStringLiteral("tsAnzianita"), QString::fromUtf8("Anzianità"), m_anzianita);
    m_pages->setCurrentIndex(0);

    connect(m_pages, &QTabWidget::currentChanged, this, &TfmVorIntegra::PageChanged);
    connect(m_staff, &TfrDazAcomGrid::employeeChanged, this, [this] {
        TfrEmBase::RunGuarded([this] { RefreshActivePage(); });
    });
    for (TfrDazDBES* frame : {static_cast<TfrDazDBES*>(m_servizi), static_cast<TfrDazDBES*>(m_assenze)})
        connect(frame->xqcMain(), &TEmClientDataSet::stateChanged, this, [this] { LockStaffList(); });
}

// Qt deletes the child widgets after this body has run; a signal they sent then would run the
// lambdas on a window already partly destroyed.
TfmVorIntegra::~TfmVorIntegra() {
    disconnect(m_staff, nullptr, this, nullptr);
    for (TfrDazDBES* frame : {PageFrame(0), PageFrame(1), PageFrame(2)})
        disconnect(frame->xqcMain(), nullptr, this, nullptr);
}

TfrDazDBES* TfmVorIntegra::PageFrame(int index) const {
    switch (index) {
    case 0:
        return m_servizi;
    case 1:
        return m_assenze;
    case 2:
        return m_anzianita;
    default:
        return nullptr;
    }
}

void TfmVorIntegra::showEvent(QShowEvent* event) {
    TfmEmChildDBDA::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        TfrEmBase::RunGuarded([this] { FormShow(); });
    }
}

void TfmVorIntegra::FormShow() {
    // Set here too, so that a direct call before the first show event is not followed by a second
    // load.
    m_shown = true;
    m_staff->OpenGrid();
    RefreshActivePage();
}

void TfmVorIntegra::RefreshActivePage() {
    TEmQueryCollection& staff = *m_staff->xqcMain();
    if (!staff.Active())
        return;
    // An empty staff list gives key 0, so the page is reopened then as well.
    const qint64 person = staff.IsEmpty() ? 0 : staff.FieldByName(QStringLiteral("IANAID"))->AsInteger();
    switch (m_pages->currentIndex()) {
    case 0:
        m_servizi->SetStaffGrid(m_staff);
        m_servizi->OpenForKey(QStringLiteral("IANAID"), person, false);
        break;
    case 1:
        m_assenze->OpenForKey(QStringLiteral("IANAID"), person, false);
        break;
    case 2:
        m_anzianita->SetStaffGrid(m_staff);
        m_anzianita->OpenForKey(QStringLiteral("IANAID"), person, false);
        break;
    default:
        break;
    }
}

void TfmVorIntegra::LockStaffList() {
    // Both frames are checked whichever one sent the signal: ending an edit in one must not free
    // the list while the other still edits.
    if (Editing(m_servizi) || Editing(m_assenze))
        m_staff->Freeze();
    else
        m_staff->ReleaseAll();
}

bool TfmVorIntegra::SelectPage(int index) {
    m_pages->setCurrentIndex(index);
    // PageChanged runs inside setCurrentIndex, so a refused page has already been switched back
    // here.
    return m_pages->currentIndex() == index;
}

// The tab has already changed when this runs, so refusing means switching back. With a service in
// edit, a click on page 1 arrives as index 1, the tab returns to 0 and m_page stays 0.
void TfmVorIntegra::PageChanged(int index) {
    if (m_reverting || index == m_page)
        return;
    if (Editing(PageFrame(m_page))) {
        m_reverting = true;
        m_pages->setCurrentIndex(m_page);
        m_reverting = false;
        EmMessageBox(QString::fromUtf8(kSaveFirst), mbIconError);
        return;
    }
    m_page = index;
    TfrEmBase::RunGuarded([this] { RefreshActivePage(); });
}

void TfmVorIntegra::CloseAllData() {
    m_staff->xqcMain()->Close();
    for (int i = 0; i < 3; ++i)
        PageFrame(i)->CloseData();
}

void TfmVorIntegra::closeEvent(QCloseEvent* event) {
    // The base class decides first, because a refused close must leave the rows open.
    TfmEmChildDBDA::closeEvent(event);
    if (event->isAccepted())
        CloseAllData();
}
