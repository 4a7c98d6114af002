/*
 * Keeps two grids in step: when the current row of the file register changes, the declarations
 * below are read for that file. Signals of the register's data set and of its frame lead to
 * ShowDeclarations, which remembers the last file shown and so skips needless reads. The first
 * show opens the register, and an accepted close empties both grids.
 */
#include "VorFFileTele.h"

#include "VorRFileTele.h"
#include "VorRTfrGrid.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

TfmVorFileTele::TfmVorFileTele(QWidget* parent) : TfmEmChildDBDA(parent) {
    setObjectName(QStringLiteral("fmVorFileTele"));
    setWindowTitle(QStringLiteral("Gestione file"));
    SetOpenMaximized(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setChildrenCollapsible(false);
    m_files = new TfrVorFileTele(m_splitter);
    m_declarations = new TfrVorTfrGrid(m_splitter);
    m_splitter->addWidget(m_files);
    m_splitter->addWidget(m_declarations);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({240, 360});
    layout->addWidget(m_splitter);
    resize(1000, 600);

    TEmQueryCollection& files = *m_files->xqcMain();
    // A new current file shows its declarations; a scroll inside the edit of a row does not.
    connect(&files, &TEmClientDataSet::currentChanged, this, [this] { ShowDeclarations(false); });
    connect(&files, &TEmClientDataSet::rowsReset, this, [this] { ShowDeclarations(false); });
    connect(&files, &TEmClientDataSet::rowRemoved, this, [this] { ShowDeclarations(false); });
    // The sending data change what the declarations show of their file.
    connect(m_files, &TfrVorFileTele::filePosted, this, [this] { ShowDeclarations(true); });
}

TfmVorFileTele::~TfmVorFileTele() {
    // The frames are child widgets and are destroyed after this destructor has run. A signal sent
    // while their data close would otherwise call ShowDeclarations on a half-destroyed window.
    disconnect(m_files->xqcMain(), nullptr, this, nullptr);
}

void TfmVorFileTele::FormShow() {
    m_declarations->SetFrameCaption(QStringLiteral("Modelli contenuti nel file"));
    m_declarations->cbAnniSelect()->hide();
    m_declarations->laFiltra()->hide();
    m_declarations->RefreshFrameCaption();
    m_files->OpenFiles();
    ShowDeclarations(true);
}

void TfmVorFileTele::ShowDeclarations(bool force) {
    TEmQueryCollection& files = *m_files->xqcMain();
    // Holds for a forced call as well: while the row is being edited, the lower grid stays as it
    // is.
    if (files.Active() && files.State() != TEmDataSetState::Browse)
        return;
    const qint64 fileId = m_files->CurrentFileId();
    TEmQueryCollection& declarations = *m_declarations->xqcMain();
    // Zero means there is no current file; the grid is closed so that the previous file's
    // declarations do not remain visible.
    if (fileId == 0) {
        declarations.Close();
        m_shownFileId = 0;
        return;
    }
    // One move in the register can raise several signals; after the first has loaded file 7, the
    // others stop here.
    if (!force && fileId == m_shownFileId && declarations.Active())
        return;
    m_declarations->OpenForFile(QStringLiteral("ITFRTID"), fileId, force);
    // Recorded only once the opening has returned, so a file whose opening failed is not taken as
    // shown.
    m_shownFileId = fileId;
}

void TfmVorFileTele::showEvent(QShowEvent* event) {
    TfmEmChildDBDA::showEvent(event);
    // Qt sends a show event each time the window is shown again, but the opening work belongs to
    // the first one.
    if (m_shown)
        return;
    m_shown = true;
    TfrEmBase::RunGuarded([this] { FormShow(); });
}

void TfmVorFileTele::closeEvent(QCloseEvent* event) {
    TfmEmChildDBDA::closeEvent(event);
    // A close refused by the base leaves the window in use, so its data must stay open.
    if (!event->isAccepted())
        return;
    m_declarations->xqcMain()->Close();
    m_shownFileId = 0;
    m_files->CloseData();
}
