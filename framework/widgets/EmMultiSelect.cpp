/*
 * A dialog grid over a data set in which the operator marks several rows, sorts by clicking
 * headers and searches while typing. The chosen rows are held in m_selected as bookmarks, not row
 * numbers, so they can be found again after a model reset. Grid changes flow into that set through
 * OnSelectionChanged, and ApplySelection writes the set back to the grid; m_restoring keeps the
 * two directions from feeding each other. Sorting goes through the model or, for columns given a
 * list of sort fields, through an index made here. SortColumn and SortOrder tell which is in
 * force, and the search picks its field from that column.
 */
#include "EmMultiSelect.h"
#include "EmExceptions.h"
#include "EmUserPort.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TfmEmMultiSelect::TfmEmMultiSelect(QWidget* parent) : TfmEmOkCancDlg(parent) {
    setWindowTitle(QStringLiteral("Selezione"));
    resize(640, 480);
    m_captionArea = new QWidget(ClientArea());
    m_captionArea->setObjectName(QStringLiteral("paCaption"));
    m_captionLayout = new QHBoxLayout(m_captionArea);
    m_captionLayout->setContentsMargins(0, 0, 0, 0);
    m_caption = new QLabel(m_captionArea);
    m_caption->setObjectName(QStringLiteral("lbCaption"));
    // Hidden while there is no text; SetFrameCaption shows it for a non-empty caption and hides it
    // again for an empty one.
    m_caption->setVisible(false);
    m_captionLayout->addWidget(m_caption, 1);
    ClientLayout()->addWidget(m_captionArea);

    auto* searchRow = new QHBoxLayout;
    auto* searchLabel = new QLabel(QStringLiteral("Cerca:"), ClientArea());
    m_search = new QLineEdit(ClientArea());
    m_search->setObjectName(QStringLiteral("edSearch"));
    searchLabel->setBuddy(m_search);
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(m_search, 1);
    ClientLayout()->addLayout(searchRow);

    m_model = new TEmDataSetModel(nullptr, this);
    m_model->SetReadOnly(true);
    m_grid = new QTableView(ClientArea());
    m_grid->setObjectName(QStringLiteral("grDati"));
    m_grid->setModel(m_model);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    // The header reports sectionClicked only for clickable sections, and SortOnColumn depends on
    // that signal.
    m_grid->horizontalHeader()->setSectionsClickable(true);
    m_grid->horizontalHeader()->setSortIndicatorShown(false);
    ClientLayout()->addWidget(m_grid, 1);
    new TEmGridCursorLink(m_grid, m_model);

    auto* bottom = new QHBoxLayout;
    m_all = new QPushButton(QStringLiteral("Seleziona tutto"), ClientArea());
    m_none = new QPushButton(QStringLiteral("Deseleziona tutto"), ClientArea());
    // An auto-default button in a dialog takes Enter when it has the focus; switched off here and
    // for the next button, so that Enter doesn't change the whole selection.
    m_all->setAutoDefault(false);
    m_none->setAutoDefault(false);
    m_status = new QLabel(ClientArea());
    m_status->setObjectName(QStringLiteral("sbStatus"));
    m_status->setFrameShape(QFrame::StyledPanel);
    bottom->addWidget(m_all);
    bottom->addWidget(m_none);
    bottom->addStretch(1);
    bottom->addWidget(m_status);
    ClientLayout()->addLayout(bottom);

    connect(m_all, &QPushButton::clicked, this, &TfmEmMultiSelect::SelectAll);
    connect(m_none, &QPushButton::clicked, this, &TfmEmMultiSelect::SelectNone);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfmEmMultiSelect::SortOnColumn);
    // textEdited fires for the operator's typing only, so text set by code starts no search.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { IncrementalSearch(text); });
    // setModel creates the selection model, so this connection must come after it; a later
    // setModel would replace the object and lose the connection.
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfmEmMultiSelect::OnSelectionChanged);
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &TfmEmMultiSelect::OnAboutToReset);
    // Connected after setModel on purpose: slots run in connection order, so the grid has already
    // handled the reset when OnReset selects the rows again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TfmEmMultiSelect::OnReset);
    // A removal can take selected rows away, so the set is read again from the grid; an insertion
    // changes only the total in the status text.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TfmEmMultiSelect::OnSelectionChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TfmEmMultiSelect::UpdateStatus);
    // The signal's own arguments are ignored: SortColumn and SortOrder also know the sorts on
    // several fields, which the model does not.
    connect(m_model, &TEmDataSetModel::sortChanged, this,
            [this](int, Qt::SortOrder) { UpdateSortIndicator(SortColumn(), SortOrder()); });
    UpdateStatus();
}

TfmEmMultiSelect::~TfmEmMultiSelect() = default;

void TfmEmMultiSelect::SetDataSet(TEmClientDataSet* dataSet, const QVector<TEmGridColumn>& columns) {
    // Emptied before the data set changes: these bookmarks belong to the old one, and a reset
    // during the change would look them up among the new rows.
    m_selected.clear();
    m_model->SetDataSet(dataSet);
    if (columns.isEmpty())
        m_model->ClearColumns();
    else
        m_model->SetColumns(columns);
    // Widths are set last because they are read from the columns the model has just been given.
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_grid->setColumnWidth(c, EmGridColumnPixels(*m_grid, m_model->Column(c).width));
    UpdateSortIndicator(SortColumn(), SortOrder());
    UpdateStatus();
}

QString TfmEmMultiSelect::FrameCaption() const {
    return m_caption->text();
}

void TfmEmMultiSelect::SetFrameCaption(const QString& caption) {
    m_caption->setText(caption);
    m_caption->setVisible(!caption.isEmpty());
}

// --- Selection --------------------------------------------------------------------------------------

void TfmEmMultiSelect::OnSelectionChanged() {
    // While the grid is being reset or refilled its selection is only transitional; reading it
    // then would wipe the bookmarks that ApplySelection still needs.
    if (m_restoring)
        return;
    // Rebuilt from the full selection instead of the signal's differences, so the same slot also
    // serves rowsRemoved. Rows whose bookmark is zero are skipped.
    m_selected.clear();
    for (const QModelIndex& index : m_grid->selectionModel()->selectedRows()) {
        if (const TEmBookmark bm = m_model->BookmarkAt(index.row()))
            m_selected.insert(bm);
    }
    UpdateStatus();
}

void TfmEmMultiSelect::OnAboutToReset() {
    m_restoring = true;
}

void TfmEmMultiSelect::OnReset() {
    ApplySelection();  // the model reset cleared the view's selection; the bookmarks remain
}

// Selects in the grid the rows whose bookmarks are in m_selected, and drops the bookmarks that no
// longer have a row. It also ends the restoring state begun by OnAboutToReset.
void TfmEmMultiSelect::ApplySelection() {
    m_restoring = true;
    QItemSelection selection;
    QSet<TEmBookmark> kept;
    const int rows = m_model->rowCount();
    const int lastColumn = std::max(m_model->columnCount() - 1, 0);
    int start = -1;
    // Neighbouring rows are joined into one range, which keeps the selection small. The loop goes
    // one step past the last row to close a range still open there: with 5 rows and 1, 2 and 4
    // selected, r = 3 adds 1 to 2 and r = 5 adds 4 to 4.
    for (int r = 0; r <= rows; ++r) {
        const TEmBookmark bm = r < rows ? m_model->BookmarkAt(r) : 0;
        const bool on = bm && m_selected.contains(bm);
        if (on)
            kept.insert(bm);
        if (on && start < 0)
            start = r;
        if (!on && start >= 0) {
            selection.select(m_model->index(start, 0), m_model->index(r - 1, lastColumn));
            start = -1;
        }
    }
    m_selected = kept;
    m_grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_restoring = false;
    UpdateStatus();
}

// Walks the rows instead of returning the set, so the bookmarks come in the grid's current order.
QList<TEmBookmark> TfmEmMultiSelect::SelectedBookmarks() const {
    QList<TEmBookmark> out;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const TEmBookmark bm = m_model->BookmarkAt(r);
        if (bm && m_selected.contains(bm))
            out << bm;
    }
    return out;
}

// A bookmark without a row in the model does not stay: ApplySelection removes it at once. Each
// call scans all rows.
void TfmEmMultiSelect::SetSelected(TEmBookmark bookmark, bool selected) {
    if (selected)
        m_selected.insert(bookmark);
    else
        m_selected.remove(bookmark);
    ApplySelection();
}

void TfmEmMultiSelect::SelectAll() {
    // Only the grid is told; m_selected and the status text follow through selectionChanged.
    m_grid->selectAll();
}

void TfmEmMultiSelect::SelectNone() {
    m_grid->clearSelection();
}

QString TfmEmMultiSelect::StatusText() const {
    return QStringLiteral("Selezionati: %1 su %2").arg(SelectedCount()).arg(m_model->rowCount());
}

void TfmEmMultiSelect::UpdateStatus() {
    m_status->setText(StatusText());
}

void TfmEmMultiSelect::CheckData() {
    // An empty selection is accepted unless m_requireSelection is set.
    if (m_requireSelection && m_selected.isEmpty())
        throw EEmWarning(QStringLiteral("Selezionare almeno un elemento"));
}

// --- Sorting and search -----------------------------------------------------------------------------

void TfmEmMultiSelect::SortOnColumn(int column) {
    // Runs as a slot of the header click, and exceptions must not leave a slot through Qt's event
    // loop, so errors are shown here.
    try {
        TEmField* field = m_model->FieldOfColumn(column);
        const QString fields = field ? m_sortFields.value(field->FieldName().toUpper()) : QString();
        if (fields.isEmpty()) {
            m_model->ToggleSort(column);
            // After a sort on several fields the model may not see a change of its own.
            UpdateSortIndicator(SortColumn(), SortOrder());
            return;
        }
        // The first click on a column sorts ascending, a second one descending, a third ascending
        // again; clicking another column starts from ascending.
        const Qt::SortOrder order = SortColumn() == column && SortOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        SortOnFields(column, fields, order);
    } catch (const std::exception& e) {
        EmShowError(e);
    }
}

// Names are stored in upper case, so lookups ignore case. A blank list removes the entry, and the
// column goes back to the model's own sort. The current order is not changed until the next sort.
void TfmEmMultiSelect::SetColumnSortFields(const QString& fieldName, const QString& fields) {
    if (fields.trimmed().isEmpty())
        m_sortFields.remove(fieldName.toUpper());
    else
        m_sortFields.insert(fieldName.toUpper(), fields);
}

void TfmEmMultiSelect::SortOnFields(int column, const QString& fields, Qt::SortOrder order) {
    TEmClientDataSet* ds = DataSet();
    if (!ds)
        return;
    QStringList names;
    QStringList texts;
    // All names are resolved before the data set's indexes are touched. Only text fields are
    // listed as case-insensitive: for "Anno;Nome" with a numeric Anno, texts holds just Nome.
    for (const QString& part : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        TEmField* f = ds->FieldByName(part.trimmed());
        names << f->FieldName();
        if (f->DataType() == TEmFieldType::String || f->DataType() == TEmFieldType::Memo)
            texts << f->FieldName();
    }
    // The prefix of the model's own sort indexes: whichever sort comes next drops this one.
    const QString previous = ds->IndexName();
    TEmIndexDef def;
    // The serial gives each sort a fresh name, so the new index can be added while the previous
    // one is still active.
    def.name = QStringLiteral("EmGridSortMulti%1").arg(++m_multiSortSerial);
    def.fields = names.join(QLatin1Char(';'));
    def.descFields = order == Qt::DescendingOrder ? def.fields : QString();
    def.caseInsFields = texts.join(QLatin1Char(';'));
    ds->AddIndex(def);
    ds->SetIndexName(def.name);
    // Deleted only after the switch, when it is no longer the active index. An index without this
    // prefix was not made for grid sorting and is left alone.
    if (previous.startsWith(QLatin1String("EmGridSort")))
        ds->DeleteIndex(previous);
    m_multiSortIndex = def.name;
    m_multiSortColumn = column;
    m_multiSortOrder = order;
    UpdateSortIndicator(column, order);
}

int TfmEmMultiSelect::SortColumn() const {
    TEmClientDataSet* ds = DataSet();
    // The remembered column counts only while its index is still the active one; once another
    // index takes over, the model answers again. The isEmpty test keeps a data set with no index
    // name from matching before any such sort was made.
    if (ds && !m_multiSortIndex.isEmpty() && ds->IndexName() == m_multiSortIndex)
        return m_multiSortColumn;
    return m_model->SortColumn();
}

Qt::SortOrder TfmEmMultiSelect::SortOrder() const {
    TEmClientDataSet* ds = DataSet();
    if (ds && !m_multiSortIndex.isEmpty() && ds->IndexName() == m_multiSortIndex)
        return m_multiSortOrder;
    return m_model->SortOrder();
}

void TfmEmMultiSelect::UpdateSortIndicator(int column, Qt::SortOrder order) {
    QHeaderView* header = m_grid->horizontalHeader();
    // A negative column means no sort, and the arrow is hidden.
    header->setSortIndicatorShown(column >= 0);
    if (column >= 0)
        header->setSortIndicator(column, order);
}

TEmField* TfmEmMultiSelect::SearchField(int column) const {
    TEmField* field = m_model->FieldOfColumn(column);
    if (!field)
        return nullptr;
    const QString fields = m_sortFields.value(field->FieldName().toUpper());
    if (fields.isEmpty())
        return field;
    // A column with several sort fields is searched on the first, which leads the order of the
    // rows: "Cognome;Nome" searches Cognome.
    return DataSet()->FindField(fields.section(QLatin1Char(';'), 0, 0).trimmed());
}

bool TfmEmMultiSelect::IncrementalSearch(const QString& text) {
    TEmClientDataSet* ds = DataSet();
    if (!ds || !ds->Active() || text.isEmpty())
        return false;
    // Without a sort the first column is searched.
    const int column = SortColumn() >= 0 ? SortColumn() : 0;
    TEmField* field = SearchField(column);
    if (!field)
        return false;
    try {
        const TEmFieldType type = field->DataType();
        // Text matches from its beginning, ignoring case; other types must parse to a complete
        // value and match exactly, so "12" in a number column looks for 12 and not for 120.
        if (type == TEmFieldType::String || type == TEmFieldType::Memo) {
            TEmLocateOptions options;
            options.caseInsensitive = true;
            options.partialKey = true;
            return ds->Locate(field->FieldName(), text, options);
        }
        QVariant value;
        if (!EmTryEditorValue(type, text, &value) || !value.isValid())
            return false;  // not a value yet ("12," while typing)
        return ds->Locate(field->FieldName(), value);
    } catch (const std::exception&) {
        return false;  // a half-typed key finds nothing
    }
}
