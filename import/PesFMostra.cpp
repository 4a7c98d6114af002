// The row display dialogs.
#include "PesFMostra.h"

#include "EmClientDataSet.h"
#include "EmUserPort.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Remembers the cell editor it opened, so that closing the dialog can hand its value over even
// when the focus never left it.
class TPesMostraDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Const in the base class, hence the mutable pointer. The base may return null when it has no
    // editor for the value, and OpenEditor then reports none.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        m_editor = editor;
        return editor;
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        // The base destroys the editor with deleteLater, so the QPointer would still see it for a
        // while; it is cleared by hand. The comparison keeps a newer editor from being forgotten
        // when an older one goes.
        if (m_editor == editor)
            m_editor = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    QWidget* OpenEditor() const { return m_editor.data(); }

private:
    mutable QPointer<QWidget> m_editor;
};

bool IsOreColumn(const TEmDataSetModel& model, int column) {
    // An invalid index has column -1, so the range is checked before the column is read. Case is
    // ignored because the field is written both Ore and ORE.
    return column >= 0 && column < model.columnCount() &&
           model.Column(column).fieldName.compare(QLatin1String("Ore"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// --- TfmPesMostra -----------------------------------------------------------------------------

TfmPesMostra::TfmPesMostra(QWidget* parent) : TfmEmOkCancDlg(parent) {
    setObjectName(QStringLiteral("fmPesMostra"));
    resize(560, 320);
    m_grid = new QTableView(ClientArea());
    m_grid->setObjectName(QStringLiteral("grMostra"));
    m_grid->setItemDelegate(new TPesMostraDelegate(m_grid));
    // The base dialog only displays: no edit trigger and a read-only model. TfmPesMostraPer
    // switches both for its hours column.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab moves on to the next control of the dialog instead of the next cell.
    m_grid->setTabKeyNavigation(false);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->verticalHeader()->hide();
    // Starts without a data set; BindRows attaches one later. The model is still put on the grid
    // here, so the selection model exists when a derived constructor connects to it.
    m_model = new TEmDataSetModel(nullptr, this);
    m_model->setObjectName(QStringLiteral("dsMostra"));
    m_model->SetReadOnly(true);
    m_grid->setModel(m_model);
    new TEmGridCursorLink(m_grid, m_model);
    new TEmGridTitleSort(m_grid, m_model);
    ClientLayout()->addWidget(m_grid);
    m_grid->setFocus();
}

TfmPesMostra::~TfmPesMostra() = default;

void TfmPesMostra::SetRows(TEmClientDataSet& rows) {
    BindRows(rows, {TEmGridColumn(QStringLiteral("DAL"), QStringLiteral("Dal"), 11),
                    TEmGridColumn(QStringLiteral("AL"), QStringLiteral("Al"), 11),
                    TEmGridColumn(QStringLiteral("GIORNI"), QStringLiteral("Giorni"), 7),
                    TEmGridColumn(QStringLiteral("Ore"), QStringLiteral("Ore"), 5),
                    TEmGridColumn(QStringLiteral("IVAPEOREPREVISTE"), QStringLiteral("su Ore"), 6)});
}

void TfmPesMostra::BindRows(TEmClientDataSet& rows, const QVector<TEmGridColumn>& columns) {
    // Only a reference to the caller's rows is kept, so they must stay alive until ReleaseRows or
    // the end of the dialog.
    m_rows = &rows;
    m_model->SetDataSet(&rows);
    m_model->SetColumns(columns);
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_grid->setColumnWidth(c, EmGridColumnPixels(*m_grid, m_model->Column(c).width));
    if (m_model->rowCount() > 0 && m_model->columnCount() > 0) {
        // A data set without a current row may report a negative number, in which case the first
        // row is taken. With no rows or columns the grid is left without a current cell.
        const int row = std::max(0, m_model->CurrentRow());
        m_grid->setCurrentIndex(m_model->index(row, 0));
    }
}

void TfmPesMostra::ReleaseRows() {
    // Once m_rows is null, CanClose neither posts nor cancels anything.
    m_model->SetDataSet(nullptr);
    m_rows = nullptr;
}

void TfmPesMostra::CommitOpenEditor() {
    // The delegate class has no Q_OBJECT macro, so qobject_cast could not tell it apart;
    // dynamic_cast can.
    auto* delegate = dynamic_cast<TPesMostraDelegate*>(m_grid->itemDelegate());
    if (!delegate)
        return;
    if (QWidget* editor = delegate->OpenEditor()) {
        // These are the signals a view answers by writing the editor's value to the model and then
        // closing the editor. Commit comes first, as the value is lost once the editor is closed.
        Q_EMIT delegate->commitData(editor);
        Q_EMIT delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool TfmPesMostra::CanClose(int result) {
    TEmClientDataSet* rows = m_rows.data();
    if (result == QDialog::Accepted) {
        // The open editor goes first because its value has to reach the row before the state is
        // tested and the row posted.
        CommitOpenEditor();
        if (rows && rows->Active() && rows->State() != TEmDataSetState::Browse) {
            try {
                rows->Post();
            } catch (const std::exception& e) {
                EmShowError(e);
                // A refused post keeps the dialog open, so the operator can correct the row or
                // cancel.
                return false;
            }
        }
    } else {
        auto* delegate = dynamic_cast<TPesMostraDelegate*>(m_grid->itemDelegate());
        // On cancel the editor is closed without a commit, so the typed text never reaches the
        // row, and then the changes already in the row are dropped.
        if (delegate && delegate->OpenEditor())
            Q_EMIT delegate->closeEditor(delegate->OpenEditor(), QAbstractItemDelegate::RevertModelCache);
        if (rows && rows->Active() && rows->State() != TEmDataSetState::Browse)
            rows->Cancel();
    }
    return TfmEmOkCancDlg::CanClose(result);
}

// --- TfmPesMostraSer --------------------------------------------------------------------------

TfmPesMostraSer::TfmPesMostraSer(QWidget* parent) : TfmPesMostra(parent) {
    setObjectName(QStringLiteral("fmPesMostraSer"));
    setWindowTitle(QString::fromUtf8(kCaption));
    resize(680, 320);
}

void TfmPesMostraSer::SetRows(TEmClientDataSet& rows) {
    QVector<TEmGridColumn> columns = {
        TEmGridColumn(QStringLiteral("INIZIORETR"), QStringLiteral("Dal"), 11),
        TEmGridColumn(QStringLiteral("FINERETR"), QStringLiteral("Al"), 11),
        TEmGridColumn(QStringLiteral("SQARLDESC"), QStringLiteral("Qualifica"), 30),
        TEmGridColumn(QStringLiteral("ORE"), QStringLiteral("Ore"), 5),
        TEmGridColumn(QStringLiteral("ORECATTEDRA"), QStringLiteral("su Ore"), 6)};
    // This column depends on the query behind the rows, so it is added only when the field exists.
    if (rows.FindField(QStringLiteral("STNOLDESC")))
        columns.append(TEmGridColumn(QStringLiteral("STNOLDESC"), QStringLiteral("Posizione giuridica"), 24));
    BindRows(rows, columns);
}

// --- TfmPesMostraPer --------------------------------------------------------------------------

TfmPesMostraPer::TfmPesMostraPer(QWidget* parent) : TfmPesMostra(parent) {
    setObjectName(QStringLiteral("fmPesMostraPer"));
    setWindowTitle(QString::fromUtf8(kCaption));
    resize(600, 360);
    // Cells are selected one by one, because whether editing is allowed depends on the column
    // entered.
    grMostra()->setSelectionBehavior(QAbstractItemView::SelectItems);
    connect(grMostra()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { OnColumnEntered(current.column()); });
}

TfmPesMostraPer::~TfmPesMostraPer() {
    // The data set belongs to the caller and can outlive the dialog. Left in place, the hook would
    // go on recomputing the minutes on later posts.
    Unhook();
}

void TfmPesMostraPer::SetRows(TEmClientDataSet& rows) {
    // Without this, showing the same rows again would save the dialog's own handler as the
    // previous one and chain it to itself.
    Unhook();
    BindRows(rows, {TEmGridColumn(QStringLiteral("DAL"), QStringLiteral("Dal"), 11, {}, true),
                    TEmGridColumn(QStringLiteral("AL"), QStringLiteral("Al"), 11, {}, true),
                    TEmGridColumn(QStringLiteral("IQARZERANCODE"), QStringLiteral("Qual."), 6, {}, true),
                    TEmGridColumn(QStringLiteral("Ore"), QStringLiteral("Ore"), 5),
                    TEmGridColumn(QStringLiteral("IVAPEOREPREVISTE"), QStringLiteral("su Ore"), 6, {}, true),
                    TEmGridColumn(QStringLiteral("COD_ASSENZA"), QStringLiteral("Assenza"), 8, {}, true),
                    TEmGridColumn(QStringLiteral("PERCENTUALE"), QStringLiteral("Perc."), 6, {}, true)});
    // Hours typed in the grid become the row's weekly minutes when the row is posted.
    m_hooked = &rows;
    m_previousBeforePost = rows.BeforePost;
    // The earlier handler runs first, so if it throws to refuse the post, the minutes are not
    // touched. The lambda holds its own copy and does not need the dialog.
    rows.BeforePost = [previous = m_previousBeforePost](TEmClientDataSet& ds) {
        if (previous)
            previous(ds);
        // Only edited rows are converted; 18 hours become 18 * 60 = 1080 minutes. Inserted rows
        // keep the minutes they came with.
        if (ds.State() == TEmDataSetState::Edit)
            ds.FieldByName(QStringLiteral("IVAPEORESERVIZIO"))
                ->SetAsInteger(ds.FieldByName(QStringLiteral("Ore"))->AsInteger() * 60);
    };
    // Binding may leave the current cell unchanged and so raise no signal, hence the direct call.
    // Without rows the column is -1 and editing stays off.
    OnColumnEntered(grMostra()->currentIndex().column());
}

void TfmPesMostraPer::Unhook() {
    // Puts back the handler saved by SetRows, replacing whatever is there now. A second call finds
    // m_hooked null and changes no data set.
    if (m_hooked)
        m_hooked->BeforePost = m_previousBeforePost;
    m_hooked = nullptr;
    m_previousBeforePost = nullptr;
}

bool TfmPesMostraPer::EditingOn() const {
    return !dsMostra()->ReadOnly();
}

void TfmPesMostraPer::OnColumnEntered(int column) {
    const bool ore = IsOreColumn(*dsMostra(), column);
    // The model flag and the view triggers change together, because editing needs both a writable
    // model and a way to open the editor.
    dsMostra()->SetReadOnly(!ore);
    grMostra()->setEditTriggers(ore ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                                    : QAbstractItemView::NoEditTriggers);
}

// --- ShowRows ---------------------------------------------------------------------------------

bool ShowRows(TfmPesMostra& dialog, TEmClientDataSet& rows, int value, const QString& employee) {
    dialog.SetValue(value);
    dialog.SetRows(rows);
    if (!employee.isEmpty())
        dialog.setWindowTitle(dialog.windowTitle() + QLatin1Char(' ') + employee);
    // Compares with 1, the value of QDialog::Accepted. Nothing here releases the rows, so the
    // dialog is still bound to them on return.
    return dialog.Execute() == 1;
}
