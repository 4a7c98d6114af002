/*
 * Lets the operator pick one row of a select and keeps a copy of its values. Execute() reopens the
 * query, moves it to the current key and lends it to a local dialog, whose grid, search box and
 * title sorting share one model over that same query. The query's current row is therefore the
 * choice: typing moves it, and Execute() reads it after the dialog closes. The key field has to be
 * set before Execute() is called.
 */
#include "EmSearchDialog.h"
#include "EmExceptions.h"
#include "EmUserPort.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

// ------------------------------------------------------------------------------------------------
// TfmEmSearch

TfmEmSearch::TfmEmSearch(QWidget* parent) : TfmEmOkCancDlg(parent) {
    setWindowTitle(QStringLiteral("Ricerca"));
    resize(640, 420);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Cerca:"), ClientArea());
    m_search = new QLineEdit(ClientArea());
    m_search->setObjectName(QStringLiteral("edSearch"));
    label->setBuddy(m_search);
    row->addWidget(label);
    row->addWidget(m_search, 1);
    ClientLayout()->addLayout(row);

    m_model = new TEmDataSetModel(nullptr, this);
    m_model->SetReadOnly(true);
    m_grid = new QTableView(ClientArea());
    m_grid->setObjectName(QStringLiteral("grDati"));
    m_grid->setModel(m_model);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setSectionsClickable(true);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->hide();
    ClientLayout()->addWidget(m_grid, 1);
    new TEmGridCursorLink(m_grid, m_model);

    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            accept();
    });
    auto* titleSort = new TEmGridTitleSort(m_grid, m_model);
    // Read at click time, so a later SetDataSet() takes effect without reconnecting. Columns past
    // the end of the list, as before the first SetDataSet(), count as sortable.
    titleSort->CanSort = [this](int column) { return column >= m_indexed.size() || m_indexed[column]; };
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { IncrementalSearch(text); });
    // Enter in the search box chooses the row found.
    connect(m_search, &QLineEdit::returnPressed, this, &QDialog::accept);
}

void TfmEmSearch::SetDataSet(TEmClientDataSet* dataSet, const QVector<TEmSearchColumn>& columns) {
    m_model->SetDataSet(dataSet);
    QVector<TEmGridColumn> grid;
    m_indexed.clear();
    for (const TEmSearchColumn& c : columns) {
        if (!c.visible)
            continue;
        // Hidden columns get no entry, which keeps this list in step with the grid's column
        // numbers: with A shown, B hidden and C shown, index 1 is C.
        m_indexed << c.indexed;
        TEmGridColumn g;
        g.fieldName = c.fieldName;
        g.caption = c.caption;
        grid << g;
    }
    m_model->SetColumns(grid);
    // A second pass, because the fallback width comes from the model's columns, which exist only
    // after SetColumns(). A width of 120 is used as it is; 0 or less is worked out from the model.
    int shown = 0;
    for (const TEmSearchColumn& c : columns) {
        if (!c.visible)
            continue;
        m_grid->setColumnWidth(shown, c.width > 0 ? c.width : EmGridColumnPixels(*m_grid, m_model->Column(shown).width));
        ++shown;
    }
}

bool TfmEmSearch::IncrementalSearch(const QString& text) {
    TEmClientDataSet* ds = DataSet();
    if (!ds || !ds->Active() || text.isEmpty())
        return false;
    // A negative sort column means unsorted, and the search then uses the first column.
    const int column = m_model->SortColumn() >= 0 ? m_model->SortColumn() : 0;
    TEmField* field = m_model->FieldOfColumn(column);
    if (!field)
        return false;
    try {
        // Text columns match on a prefix while the operator types, so "ro" can find "Rossi". Other
        // types need text that converts to a whole value; until it does, no lookup is made.
        if (field->DataType() == TEmFieldType::String || field->DataType() == TEmFieldType::Memo) {
            TEmLocateOptions options;
            options.caseInsensitive = true;
            options.partialKey = true;
            return ds->Locate(field->FieldName(), text, options);
        }
        QVariant value;
        if (!EmTryEditorValue(field->DataType(), text, &value) || !value.isValid())
            return false;
        return ds->Locate(field->FieldName(), value);
    } catch (const std::exception&) {
        // Runs at each edit of the search box, so a failed lookup counts as no match instead of
        // interrupting the typing.
        return false;
    }
}

void TfmEmSearch::CheckData() {
    TEmClientDataSet* ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        throw EEmWarning(QStringLiteral("Nessun elemento selezionato"));
}

// ------------------------------------------------------------------------------------------------
// TEmSearchDialog

TEmSearchDialog::TEmSearchDialog(QObject* parent) : QObject(parent) {}

TEmSearchDialog::~TEmSearchDialog() = default;

// Needs the query open when no columns are configured, since the defaults are filtered by the
// fields of the result. A result with CODICE but neither description gives one column.
QVector<TEmSearchColumn> TEmSearchDialog::EffectiveColumns() const {
    if (!m_columns.isEmpty())
        return m_columns;
    QVector<TEmSearchColumn> out;
    const TEmSearchColumn defaults[] = {{QStringLiteral("CODICE"), QStringLiteral("Codice"), 0},
                                        {QStringLiteral("DESCRIZIONE"), QStringLiteral("Descrizione"), 0},
                                        {QStringLiteral("DESCRIZIONEESTESA"), QStringLiteral("Descrizione estesa"), 0}};
    for (const TEmSearchColumn& c : defaults) {
        if (m_query.FindField(c.fieldName))
            out << c;
    }
    return out;
}

bool TEmSearchDialog::Execute(const QVariant& currentKey) {
    if (m_keyField.isEmpty())
        throw EEmAssertion(QStringLiteral("Campo chiave della ricerca non indicato"), QStringLiteral("EmSearchDialog"));
    // Closing first makes Open() run the statement again, with the parameters as they are now.
    m_query.Close();
    m_query.Open();
    if (!m_query.FindField(m_keyField))
        throw EEmAssertion(QStringLiteral("Campo '%1' non trovato").arg(m_keyField), QStringLiteral("EmSearchDialog"));
    // A key that is no longer in the result falls back to the first row.
    if (currentKey.isValid() && !m_query.Locate(m_keyField, currentKey))
        m_query.First();

    TfmEmSearch dialog;
    // The dialog is a local object that ends with this scope, so it must not delete itself on
    // closing.
    dialog.SetAutoDestroy(false);
    dialog.setWindowTitle(m_caption);
    dialog.SetDataSet(&m_query, EffectiveColumns());
    const int result = dialog.Execute();
    // Nothing of the previous choice has been touched up to here, so returning now keeps it.
    if (result != 1 || m_query.IsEmpty())
        return false;
    m_hasChoice = true;
    m_key = m_query.FieldByName(m_keyField)->Value();
    // Copied because the next Execute() closes the query. Names are stored in upper case and
    // Value() does the same to its argument, so "codice" finds "CODICE".
    m_values.clear();
    for (int i = 0; i < m_query.FieldCount(); ++i)
        m_values.insert(m_query.Field(i)->FieldName().toUpper(), m_query.Field(i)->Value());
    return true;
}

QVariant TEmSearchDialog::Value(const QString& fieldName) const {
    return m_values.value(fieldName.toUpper());
}
