/*
 * Builds a stack of frames, from a bare toolbar with a client area up to a grid over a data set.
 * In the data frame a triggered action checks that it is still enabled, runs its handler under
 * RunGuarded, which reports errors, and then recomputes the action states. Signals of the data set
 * lead to the same recomputation, so changes made elsewhere show up too. Posting and deleting go
 * on to ApplyChanges, which sends the pending changes of a query collection. The grid frame passes
 * its data set and read-only state on to the table model, so that toolbar and grid agree.
 */
#include "EmFrames.h"

#include "EmExceptions.h"
#include "EmImages.h"
#include "EmQueryCollection.h"
#include "EmUserPort.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

// ---- TfrEmBase ----------------------------------------------------------------------------------

TfrEmBase::TfrEmBase(QWidget* parent) : QFrame(parent) {
    // The outer layout holds m_paMain. Inside it the toolbar row sits above m_clientLayout, whose
    // stretch of 1 gives it the remaining height; derived frames add their content there.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_paMain = new QWidget(this);
    m_paMain->setObjectName(QStringLiteral("paMain"));
    outer->addWidget(m_paMain);
    auto* mainLayout = new QVBoxLayout(m_paMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(2);
    m_orFrame = new QWidget(m_paMain);
    m_orFrame->setObjectName(QStringLiteral("orFrame"));
    auto* barLayout = new QHBoxLayout(m_orFrame);
    barLayout->setContentsMargins(0, 0, 0, 0);
    m_toolBar = new QToolBar(m_orFrame);
    m_toolBar->setObjectName(QStringLiteral("xoaCustom"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The navigation and editing buttons keep their room when the frame is narrow (a tiled
    // window): what derived frames add beside the toolbar gives way first.
    m_toolBar->setSizePolicy(QSizePolicy::Minimum, m_toolBar->sizePolicy().verticalPolicy());
    barLayout->addWidget(m_toolBar);
    barLayout->addStretch(1);
    mainLayout->addWidget(m_orFrame);
    m_clientLayout = new QVBoxLayout;
    m_clientLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addLayout(m_clientLayout, 1);
}

QAction* TfrEmBase::AddAction(const QString& name, const QString& caption, const QString& hint, int imageIndex,
                              const QKeySequence& shortCut) {
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    // An empty hint falls back to the caption for the tooltip, while the status tip stays empty.
    action->setToolTip(hint.isEmpty() ? caption : hint);
    action->setStatusTip(hint);
    // An index outside the list, such as the -1 passed by AddDataAction, gives an empty icon that
    // can be set later.
    action->setIcon(Image(imageIndex));
    action->setShortcut(shortCut);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);  // the shortcut works anywhere inside the frame
    // The list keeps the toolbar order, separators included, so that RebuildToolBar can restore
    // it.
    m_actions.append(action);
    m_toolBar->addAction(action);
    return action;
}

QAction* TfrEmBase::AddSeparator() {
    auto* action = new QAction(this);
    action->setSeparator(true);
    m_actions.append(action);
    m_toolBar->addAction(action);
    return action;
}

QAction* TfrEmBase::FindAction(const QString& name) const {
    // Separators have an empty object name; without the isEmpty test, a search for an empty name
    // would return one of them.
    for (QAction* action : m_actions)
        if (!name.isEmpty() && action->objectName() == name)
            return action;
    return nullptr;
}

void TfrEmBase::RunGuarded(const std::function<void()>& handler) {
    // Qt does not support exceptions that leave a slot, so handlers run in here. Types not derived
    // from std::exception still pass through.
    try {
        handler();
    } catch (const std::exception& e) {
        EmShowError(e);  // silent for EEmAbort
    }
}

// Returns the position of the new icon, 0 for the first; appending more icons does not change it.
int TfrEmBase::AddImage(const QIcon& icon) {
    m_images.append(icon);
    return static_cast<int>(m_images.size()) - 1;
}

QIcon TfrEmBase::Image(int index) const {
    return index >= 0 && index < m_images.size() ? m_images.at(index) : QIcon();
}

void TfrEmBase::RebuildToolBar() {
    // clear() takes the actions off the toolbar without deleting them, as the frame owns them. An
    // action put on the toolbar but not into m_actions does not come back.
    m_toolBar->clear();
    for (QAction* action : std::as_const(m_actions))
        m_toolBar->addAction(action);
}

// ---- TfrEmVuoto ---------------------------------------------------------------------------------

TfrEmVuoto::TfrEmVuoto(QWidget* parent) : TfrEmBase(parent) {
    m_captionLabel = new QLabel(this);
    m_captionLabel->setObjectName(QStringLiteral("laCaption"));
    QFont bold = m_captionLabel->font();
    bold.setBold(true);
    m_captionLabel->setFont(bold);
    // The caption label and the info panel are hidden while their text is empty, so they take no
    // room from the body layout between them.
    m_captionLabel->hide();
    ClientLayout()->addWidget(m_captionLabel);
    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    ClientLayout()->addLayout(m_bodyLayout, 1);
    m_infoPanel = new QLabel(this);
    m_infoPanel->setObjectName(QStringLiteral("paInfo"));
    m_infoPanel->setFrameShape(QFrame::Panel);
    m_infoPanel->setFrameShadow(QFrame::Sunken);
    m_infoPanel->hide();
    ClientLayout()->addWidget(m_infoPanel);
}

void TfrEmVuoto::RefreshActionListList() { RebuildToolBar(); }

void TfrEmVuoto::SetFrameCaption(const QString& caption) {
    m_caption = caption;
    RefreshFrameCaption();
}

void TfrEmVuoto::RefreshFrameCaption() {
    m_captionLabel->setText(m_caption);
    m_captionLabel->setVisible(!m_caption.isEmpty());
}

void TfrEmVuoto::SetInfoPanelCaption(const QString& text) {
    m_infoPanel->setText(text);
    m_infoPanel->setVisible(!text.isEmpty());
}

QString TfrEmVuoto::InfoPanelCaption() const { return m_infoPanel->text(); }

// ---- TfrEmDBRW ----------------------------------------------------------------------------------

TfrEmDBRW::TfrEmDBRW(QWidget* parent) : TfrEmVuoto(parent) {
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pcMain"));
    m_pages->setTabBarAutoHide(true);
    BodyLayout()->addWidget(m_pages, 1);

    // The order of creation is the order on the toolbar. The lambdas use m_dataSet without a test
    // because AddDataAction checks it before it runs them.
    acFirst = AddDataAction(QStringLiteral("acFirst"), QStringLiteral("&Primo"), QStringLiteral("Primo elemento"),
                            QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { m_dataSet->First(); });
    acPrior = AddDataAction(QStringLiteral("acPrior"), QStringLiteral("Pre&cedente"),
                            QStringLiteral("Elemento precedente"), QKeySequence(Qt::CTRL | Qt::Key_Up),
                            [this] { m_dataSet->Prior(); });
    acNext = AddDataAction(QStringLiteral("acNext"), QStringLiteral("&Successivo"), QStringLiteral("Elemento successivo"),
                           QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { m_dataSet->Next(); });
    acLast = AddDataAction(QStringLiteral("acLast"), QStringLiteral("&Ultimo"), QStringLiteral("Ultimo elemento"),
                           QKeySequence(Qt::CTRL | Qt::Key_End), [this] { m_dataSet->Last(); });
    AddSeparator();
    acInsert = AddDataAction(QStringLiteral("acInsert"), QStringLiteral("&Inserisci"), QStringLiteral("Nuovo elemento"),
                             QKeySequence(Qt::CTRL | Qt::Key_Insert), [this] { DoInsert(); });
    acDelete = AddDataAction(QStringLiteral("acDelete"), QStringLiteral("C&ancella"), QStringLiteral("Cancella elemento"),
                             QKeySequence(Qt::CTRL | Qt::Key_Delete), [this] { DoDelete(); });
    acEdit = AddDataAction(QStringLiteral("acEdit"), QStringLiteral("&Modifica"), QStringLiteral("Modifica elemento"),
                           QKeySequence(Qt::Key_F2), [this] { DoEdit(); });
    acPost = AddDataAction(QStringLiteral("acPost"), QStringLiteral("C&onferma"), QStringLiteral("Conferma modifiche"),
                           QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { DoPost(); });
    acCancel = AddDataAction(QStringLiteral("acCancel"), QStringLiteral("A&nnulla"), QStringLiteral("Annulla modifiche"),
                             QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { DoCancel(); });
    AddSeparator();
    acRefresh = AddDataAction(QStringLiteral("acRefresh"), QStringLiteral("Aggi&orna"), QStringLiteral("Aggiorna dati"),
                              QKeySequence(Qt::Key_F5), [this] { DoRefresh(); });
    // The names follow the order of the actions in the loop below, because icons are handed out by
    // position: acFirst gets index first, acNext gets first + 2. A new action needs its place in
    // both lists.
    const int first = LoadDefaultImages(ilImages(), {QStringLiteral("FIRST"), QStringLiteral("PRIOR"),
                                                     QStringLiteral("NEXT"), QStringLiteral("LAST"),
                                                     QStringLiteral("ADD"), QStringLiteral("DELETE"),
                                                     QStringLiteral("EDIT"), QStringLiteral("POST"),
                                                     QStringLiteral("CANCEL"), QStringLiteral("REFRESH")});
    int image = first;
    for (QAction* action : {acFirst, acPrior, acNext, acLast, acInsert, acDelete, acEdit, acPost, acCancel, acRefresh})
        action->setIcon(Image(image++));
    UpdateActions();
}

// The connections would otherwise last until the QObject part is destroyed. A data set that is a
// child of the frame dies before that, and its signals would run UpdateActions on a frame that is
// already partly gone.
TfrEmDBRW::~TfrEmDBRW() {
    for (const auto& c : m_connections)
        disconnect(c);
}

QAction* TfrEmDBRW::AddDataAction(const QString& name, const QString& caption, const QString& hint,
                                  const QKeySequence& key, std::function<void()> handler) {
    QAction* action = AddAction(name, caption, hint, -1, key);
    connect(action, &QAction::triggered, this, [this, action, handler = std::move(handler)]() {
        // A shortcut may reach an action that the state has just disabled.
        if (!action->isEnabled() || !m_dataSet)
            return;
        // Errors derived from std::exception stop in RunGuarded, so the states are also recomputed
        // after a failed handler, whatever state it left the data set in.
        RunGuarded(handler);
        UpdateActions();
    });
    return action;
}

QWidget* TfrEmDBRW::AddPage(const QString& name, const QString& caption) {
    auto* page = new QWidget(m_pages);
    page->setObjectName(name);
    m_pages->addTab(page, caption);
    return page;
}

void TfrEmDBRW::SetDataSet(TEmClientDataSet* dataSet) {
    // The old data set may live on and would keep triggering updates. Setting the same data set
    // twice would also connect it twice.
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_dataSet = dataSet;
    ConnectDataSet();
    UpdateActions();
}

void TfrEmDBRW::ConnectDataSet() {
    // A null data set is allowed: nothing is connected, and the UpdateActions call in SetDataSet
    // disables the actions.
    if (!m_dataSet)
        return;
    auto update = [this]() { UpdateActions(); };
    m_connections << connect(m_dataSet, &TEmClientDataSet::rowsReset, this, update);
    m_connections << connect(m_dataSet, &TEmClientDataSet::rowInserted, this, update);
    m_connections << connect(m_dataSet, &TEmClientDataSet::rowRemoved, this, update);
    m_connections << connect(m_dataSet, &TEmClientDataSet::currentChanged, this, update);
    m_connections << connect(m_dataSet, &TEmClientDataSet::stateChanged, this, update);
    m_connections << connect(m_dataSet, &QObject::destroyed, this, update);
}

void TfrEmDBRW::SetReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    // Navigation and refresh stay on the toolbar. UpdateActions then disables the hidden actions
    // as well, since writable becomes false.
    for (QAction* action : {acInsert, acDelete, acEdit, acPost, acCancel})
        action->setVisible(!readOnly);
    UpdateActions();
}

void TfrEmDBRW::UpdateActions() {
    TEmClientDataSet* ds = m_dataSet;
    const bool active = ds && ds->Active();
    // A missing or closed data set counts as Inactive, which makes browsing and editing both
    // false. The active test comes first in the conditions below, so a null ds is not
    // dereferenced.
    const TEmDataSetState state = active ? ds->State() : TEmDataSetState::Inactive;
    const bool browsing = state == TEmDataSetState::Browse;
    const bool editing = state == TEmDataSetState::Edit || state == TEmDataSetState::Insert;
    const int recNo = active ? ds->RecNo() : 0;
    const int count = active ? ds->RecordCount() : 0;
    const bool writable = active && !m_readOnly && !ds->ReadOnly();

    // At record 1 of 5 the first two actions are off and the next two on; at 5 of 5 it is the
    // other way round. While editing, the four stay on whatever the position, even at 1 of 1.
    acFirst->setEnabled(active && (editing || recNo > 1));
    acPrior->setEnabled(active && (editing || recNo > 1));
    // recNo > 0 rules out an open data set that has no current record.
    acNext->setEnabled(active && (editing || (recNo > 0 && recNo < count)));
    acLast->setEnabled(active && (editing || (recNo > 0 && recNo < count)));
    // Inserting works on an empty data set, while deleting and editing need a row. The CanInsert,
    // CanDelete and CanEdit tests come last, so they are reached only for a writable data set in
    // Browse state.
    acInsert->setEnabled(writable && browsing && CanInsert());
    acDelete->setEnabled(writable && browsing && count > 0 && CanDelete());
    acEdit->setEnabled(writable && browsing && count > 0 && CanEdit());
    acPost->setEnabled(writable && editing);
    acCancel->setEnabled(writable && editing);
    // A closed data set can be refreshed only if it is a TEmQueryCollection, the type that
    // DoRefresh closes and opens.
    acRefresh->setEnabled(ds && !editing && (active || qobject_cast<TEmQueryCollection*>(ds)));
}

void TfrEmDBRW::DoInsert() { m_dataSet->Insert(); }

void TfrEmDBRW::DoDelete() {
    if (m_dataSet->IsEmpty())
        return;
    // No is the default button, and a result other than mrYes leaves the row alone.
    if (EmMessageDlg(QStringLiteral("Eliminare l'elemento selezionato?"), TEmMsgDlgType::mtConfirmation, mbYes | mbNo,
                     mbNo) != mrYes)
        return;
    m_dataSet->Delete();
    ApplyChanges();
}

void TfrEmDBRW::DoEdit() { m_dataSet->Edit(); }

void TfrEmDBRW::DoPost() {
    // If Post throws, ApplyChanges is not reached and nothing is sent.
    m_dataSet->Post();
    ApplyChanges();
}

void TfrEmDBRW::ApplyChanges() {
    auto* collection = qobject_cast<TEmQueryCollection*>(m_dataSet.data());
    // Without m_autoApply the changes stay pending in the collection. Data sets of another type
    // have no pending changes to send from here.
    if (!m_autoApply || !collection || collection->ChangeCount() == 0)
        return;
    QString message;
    const auto own = collection->OnReconcileError;
    // Wraps the collection's handler to keep the first error text. The decision remains with that
    // handler, or is Cancel if there is none. The lambda refers to the local message, so it must
    // not stay installed after this function returns.
    collection->OnReconcileError = [&message, own](TEmReconcileError& error) {
        if (message.isEmpty())
            message = error.Message();
        return own ? own(error) : TEmReconcileAction::Cancel;
    };
    // The collection's own handler comes back whatever happens.
    struct Restore {
        TEmQueryCollection* collection;
        std::function<TEmReconcileAction(TEmReconcileError&)> handler;
        ~Restore() { collection->OnReconcileError = handler; }
    } restore{collection, own};
    const int errors = collection->ApplyUpdates(0);
    // A recorded message counts as a failure even when the error count is 0. The exception reaches
    // the user through RunGuarded when an action started the save.
    if (errors > 0 || !message.isEmpty())
        throw EEmError(message.isEmpty() ? QStringLiteral("Impossibile salvare le modifiche") : message);
}

void TfrEmDBRW::DoCancel() { m_dataSet->Cancel(); }

void TfrEmDBRW::DoRefresh() {
    auto* collection = qobject_cast<TEmQueryCollection*>(m_dataSet.data());
    if (!collection)
        return;
    // The position is kept as a number, not as a key: from record 8, with 5 rows after reopening,
    // the cursor goes to min(8, 5) = 5. If rows were added or removed before it, a different
    // record becomes current.
    const int recNo = collection->Active() ? collection->RecNo() : 0;
    // If Open fails, the refresh can be tried again, because UpdateActions leaves acRefresh
    // enabled for a closed collection.
    collection->Close();
    collection->Open();
    if (recNo > 1 && collection->RecordCount() > 0)
        collection->SetRecNo(std::min(recNo, collection->RecordCount()));
}

// ---- grids --------------------------------------------------------------------------------------

TfrEmDBRWGrid::TfrEmDBRWGrid(QWidget* parent) : TfrEmDBRW(parent) {
    m_gridPage = AddPage(QStringLiteral("tsGrid"), QStringLiteral("Elenco"));
    auto* layout = new QVBoxLayout(m_gridPage);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new QTableView(m_gridPage);
    m_grid->setObjectName(QStringLiteral("grFrame"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    // The row height follows the font: a font height of 16 pixels gives rows of 22.
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    // The last column takes the width the others leave (a maximised window uses it all).
    m_grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_grid);

    // The model starts without a data set; SetDataSet supplies it later.
    m_model = new TEmDataSetModel(nullptr, this);
    m_grid->setModel(m_model);
    new TEmGridCursorLink(m_grid, m_model);
    m_titleSort = new TEmGridTitleSort(m_grid, m_model);
    // Connected after setModel, so the view handles a reset first. That can rebuild the header's
    // sections, and the widths are then applied to the new ones.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TfrEmDBRWGrid::ApplyColumnWidths);
}

TfrEmDBRWGrid::~TfrEmDBRWGrid() {
    // A data set owned by the frame is destroyed after this part of it: the model then resets and
    // must not call back into a grid frame that no longer exists.
    m_model->disconnect(this);
}

bool TfrEmDBRWGrid::SortOnTitles() const { return m_titleSort->Enabled(); }

void TfrEmDBRWGrid::SetSortOnTitles(bool sort) { m_titleSort->SetEnabled(sort); }

void TfrEmDBRWGrid::SetTitleSortOrder(int column, const QString& indexFieldNames) {
    // Sort orders are registered by field name, so they do not depend on where the column stands.
    // A column without a field name cannot have one and is treated as a programming error.
    const QString field = m_model->Column(column).fieldName;
    if (field.isEmpty())
        throw EEmAssertion(QStringLiteral("Colonna %1 non valida per l'ordinamento").arg(column),
                           QStringLiteral("EmFrames"));
    m_model->SetSortFields(field, indexFieldNames);
}

void TfrEmDBRWGrid::ClearTitleSortOrders() { m_model->ClearSortFields(); }

void TfrEmDBRWGrid::SetDataSet(TEmClientDataSet* dataSet) {
    TfrEmDBRW::SetDataSet(dataSet);
    // The model must follow the data set of the base frame, otherwise the toolbar would move
    // through one data set while the grid shows another.
    m_model->SetDataSet(dataSet);
    ApplyColumnWidths();
}

void TfrEmDBRWGrid::SetReadOnly(bool readOnly) {
    TfrEmDBRW::SetReadOnly(readOnly);
    m_model->SetReadOnly(readOnly);
    // The editable set of triggers has to match the one in the constructor, so that switching
    // read-only off again restores the initial behaviour.
    m_grid->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                                     : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                           QAbstractItemView::AnyKeyPressed);
}

void TfrEmDBRWGrid::SetColumns(const QVector<TEmGridColumn>& columns) {
    m_model->SetColumns(columns);
    ApplyColumnWidths();
}

void TfrEmDBRWGrid::ApplyColumnWidths() {
    // Widths given while the data set is closed are not lost: they stay in the model's columns and
    // are applied at a later model reset or SetDataSet call, once it is open.
    if (!m_model->DataSet() || !m_model->DataSet()->Active())
        return;
    const QVector<TEmGridColumn> columns = m_model->Columns();
    // The position in the list is the column number in the view. A width of 0 or less leaves the
    // column as it is; a positive one is converted to pixels for this grid.
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].width > 0)
            m_grid->setColumnWidth(i, EmGridColumnPixels(*m_grid, columns[i].width));
}

// The base constructor has already created the actions, the model and the grid that SetReadOnly
// changes. Afterwards the editing actions are hidden and the grid opens no editor, while
// navigation still works.
TfrEmDBROGrid::TfrEmDBROGrid(QWidget* parent) : TfrEmDBRWGrid(parent) { SetReadOnly(true); }
