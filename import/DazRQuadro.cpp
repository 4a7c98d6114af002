/*
 * Shows the fees of a financial year as a read-only grid of coloured month cells and lets the
 * operator pick one. Opening xqcMain sends its rows through FillMonths, which opens xqcValori,
 * marks the months found there and drops the rows left without a mark. The model then colours the
 * cells from those marks through CellStyle. Clicks and row moves end in FollowCurrentRow, whose
 * SelectionChanged lets descendants refresh a notice and a confirm button. The values query must
 * be named, the select built and its parameters set before xqcMain opens.
 */
#include "DazRQuadro.h"

#include "DazUUtil.h"
#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "EmSQLQuery.h"
#include "PesCAnno.h"
#include "PesCQueryText.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>

namespace {

// Both month tables hold January at index 0, so month 1 to 12 is read at month - 1.
const char* const kMonthTitles[TfrDazQuadroBase::kMonthCount] = {"GEN", "FEB", "MAR", "APR", "MAG", "GIU",
                                                                 "LUG", "AGO", "SET", "OTT", "NOV", "DIC"};
// Month names are fixed Italian texts, whatever the machine's locale.
const char* const kMonthNames[TfrDazQuadroBase::kMonthCount] = {
    "gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno",
    "luglio", "agosto", "settembre", "ottobre", "novembre", "dicembre"};

constexpr int kDescriptionWidth = 162;
constexpr int kMonthWidth = 32;
constexpr int kLegendWidth = 260;

// kGreen and kRed paint the legend labels as well as the cells, which keeps the two in step.
const QColor kGreen(0, 128, 0);
const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kOrange(255, 153, 0);
const QColor kYellow(255, 255, 0);

QString MonthField(int month) {
    return QStringLiteral("IMESID") + TfrDazQuadroBase::MonthSuffix(month);
}

// The cell colours are the model's: the view's own selection highlight would hide them.
class TQuadroDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only the drawing option changes here. The selection model keeps its current index, which
        // CellStyle reads to pick the selected colours.
        option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    }
};

}  // namespace

// ---- TfrDazQuadroBase -----------------------------------------------------------------------------

TfrDazQuadroBase::TfrDazQuadroBase(QWidget* parent) : TfrDazDBES(parent) {
    TEmQueryCollection& rows = *xqcMain();
    rows.SetPacketRecords(-1);
    // Nothing is ever written from the grid.
    SetManualApply(true);
    rows.BeforeInsert = [](TEmClientDataSet&) { throw EEmAbort(); };
    // The handler captures this and runs on the rows being delivered, so the marks are in place
    // before the grid shows them. The destructor has to clear it.
    rows.OnDataDelivery = [this](TEmClientDataSet& delivered) { FillMonths(delivered); };

    for (QAction* action : alFrame())
        action->setVisible(false);
    xoaCustom()->setVisible(false);

    m_paLegenda = new QWidget(orFrame());
    m_paLegenda->setObjectName(QStringLiteral("paLegenda"));
    auto* legend = new QHBoxLayout(m_paLegenda);
    legend->setContentsMargins(4, 2, 4, 2);
    legend->addWidget(new QLabel(QStringLiteral("  LEGENDA:"), m_paLegenda));
    m_laRegistrazioni = new QLabel(QStringLiteral("Registrazioni"), m_paLegenda);
    m_laRegistrazioni->setObjectName(QStringLiteral("laRegistrazioni"));
    m_laVariazioni = new QLabel(QStringLiteral("Variazioni "), m_paLegenda);
    m_laVariazioni->setObjectName(QStringLiteral("laVariazioni"));
    for (auto [label, colour] : {std::pair{m_laRegistrazioni, kGreen}, std::pair{m_laVariazioni, kRed}}) {
        // A QLabel does not paint its Window colour unless auto fill is on, so the palette set
        // below would show no background without this.
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, colour);
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        legend->addWidget(label);
    }
    m_laVariazioni->setVisible(false);
    legend->addStretch(1);
    // Right after the tool bar: the bar's layout holds the tool bar and then a stretch.
    static_cast<QHBoxLayout*>(orFrame()->layout())->insertWidget(1, m_paLegenda);

    m_grQuadro = new QTableView(this);
    m_grQuadro->setObjectName(QStringLiteral("grQuadro"));
    m_grQuadro->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grQuadro->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grQuadro->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // setItemDelegate does not take ownership, so the grid is passed as the parent that deletes
    // the delegate.
    m_grQuadro->setItemDelegate(new TQuadroDelegate(m_grQuadro));
    m_grQuadro->verticalHeader()->setDefaultSectionSize(m_grQuadro->fontMetrics().height() + 6);
    m_grQuadro->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    ClientLayout()->addWidget(m_grQuadro, 1);

    m_laAvviso = new QLabel(this);
    m_laAvviso->setObjectName(QStringLiteral("laAvviso"));
    m_laAvviso->setWordWrap(true);
    m_laAvviso->setVisible(false);
    ClientLayout()->addWidget(m_laAvviso);

    m_model = new TEmDataSetModel(dsMain(), this);
    m_model->SetReadOnly(true);
    m_model->CellStyle = [this](const TEmDataSetModel&, const QModelIndex& index, int role) {
        return CellStyle(index, role);
    };
    SetupColumns();
    m_grQuadro->setModel(m_model);
    new TEmGridCursorLink(m_grQuadro, m_model);
    // Connected after setModel, so it runs after the view's own handling of the reset and the
    // fixed widths are the last ones applied. Column 0 is the description, the others are months.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_grQuadro->setColumnWidth(0, kDescriptionWidth);
        for (int column = 1; column < m_model->columnCount(); ++column)
            m_grQuadro->setColumnWidth(column, kMonthWidth);
    });

    // setModel creates the selection model, so this connection must come after it. An invalid
    // current index, as after a reset, is ignored and leaves the selected month alone.
    connect(m_grQuadro->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (current.isValid())
                    RunGuarded([&] { CellSelected(current.row(), current.column()); });
            });
    // Clicking the cell that is already current raises no currentChanged, so clicks are handled
    // too. A click on another cell runs CellSelected twice, which only recomputes the same state.
    connect(m_grQuadro, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { RunGuarded([&] { CellSelected(index.row(), index.column()); }); });
    connect(m_grQuadro, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        RunGuarded([&] { CellDoubleClicked(index.row(), index.column()); });
    });
    // Catches moves of the data set's cursor that do not come from the grid. The month stays as it
    // was and only the fee is read again.
    connect(xqcMain(), &TEmClientDataSet::currentChanged, this, [this] { RunGuarded([this] { FollowCurrentRow(); }); });

    m_xqcValori = new TEmQueryCollection(EmMainConnection(), this);
    m_xqcValori->setObjectName(QStringLiteral("xqcValori"));
    m_qquAppoggio = new TEmSQLQuery(this);
    m_qquAppoggio->setObjectName(QStringLiteral("qquAppoggio"));
}

TfrDazQuadroBase::~TfrDazQuadroBase() {
    // The handlers and connections call into this object, while the model is a child that is
    // deleted only later, in the QObject destructor. Detaching them first keeps a late signal or
    // callback from reaching a half-destroyed frame.
    xqcMain()->BeforeInsert = nullptr;
    xqcMain()->OnDataDelivery = nullptr;
    m_model->CellStyle = nullptr;
    xqcMain()->disconnect(this);
    m_model->disconnect(this);
}

void TfrDazQuadroBase::SetupColumns() {
    QVector<TEmGridColumn> columns;
    columns.append(TEmGridColumn(QStringLiteral("SCOTSDESC"), QStringLiteral("Compenso")));
    for (int month = 1; month <= kMonthCount; ++month) {
        TEmGridColumn column(MonthField(month), QString::fromLatin1(kMonthTitles[month - 1]), 0, Qt::AlignCenter,
                             true);
        // The marks given by CellValue in these classes are 1 and 2, for which MarkText returns an
        // empty text, so such cells show only their colour.
        column.displayText = [](const QVariant& value) {
            return value.isValid() ? MarkText(value.toLongLong()) : QString();
        };
        columns.append(column);
    }
    m_model->SetColumns(columns);
}

// Must run before xqcMain opens, because SetValueParams throws on an empty query name. The value
// column also serves as a field prefix: IREGSID with month 3 is written to IREGSID03.
void TfrDazQuadroBase::SetValuesQuery(const QString& queryName, const QString& valueColumn) {
    m_valuesQuery = queryName;
    m_valueColumn = valueColumn;
}

qint64 TfrDazQuadroBase::SelectedCellValue() const {
    const TEmQueryCollection& rows = *xqcMain();
    // A selected month can outlive the rows it was chosen on, so a closed or empty data set counts
    // as no value instead of being read.
    if (m_selectedMonth < 1 || m_selectedMonth > m_months || !rows.Active() || rows.IsEmpty())
        return 0;
    const TEmField* field = rows.FindField(MonthField(m_selectedMonth));
    return field ? field->AsInteger() : 0;
}

// ---- virtual operations ---------------------------------------------------------------------------

bool TfrDazQuadroBase::MonthHasValue(int month, TEmClientDataSet& rows) {
    const qint64 fee = rows.FieldByName(QStringLiteral("ICOTID"))->AsInteger();
    // Locate also leaves xqcValori on the row it found, and MarkRow copies the value from there.
    // An override that returns true has to leave the cursor on the matching row as well.
    return m_xqcValori->Locate(QStringLiteral("IMESID;ICOTID"), QVariantList{month, fee});
}

void TfrDazQuadroBase::SetMainParams() {
    xqcMain()->ParamByName(QStringLiteral("IANFID")).SetAsInteger(CurrentFinancialYear().Id());
}

void TfrDazQuadroBase::SetValueParams() {
    if (m_valuesQuery.isEmpty())
        throw EEmAssertion(QStringLiteral("Query dei valori non indicata"), QString::fromLatin1(kUnit));
    // The command is loaded first, since the field types and parameters belong to it. FillMonths
    // opens the data set only after this method returns, so both are set in time.
    TDazUtil::LoadCommand(m_valuesQuery, *m_xqcValori, QStringLiteral("EXECUTE"));
    for (const char* column : {"IMESID", "ICOTID"})
        m_xqcValori->SetFieldType(QString::fromLatin1(column), TEmFieldType::Integer);
    m_xqcValori->SetFieldType(m_valueColumn, TEmFieldType::Integer);
    m_xqcValori->ParamByName(QStringLiteral("IANFID")).SetAsInteger(CurrentFinancialYear().Id());
    m_xqcValori->ParamByName(QStringLiteral("IDWGID")).SetAsInteger(TDazUtil::CurrentSchool());
}

// Expects the row to be in edit state already, as MarkRows arranges. With a mark of 2 and a March
// row for the fee, IMESID03 becomes 2 and IREGSID03 gets the value found. If several rows share
// month and fee, only the one Locate stops on is copied.
void TfrDazQuadroBase::MarkRow(TEmClientDataSet& rows) {
    for (int month = 1; month <= m_months; ++month) {
        if (!MonthHasValue(month, rows))
            continue;
        rows.FieldByName(MonthField(month))->SetAsInteger(CellValue());
        rows.FieldByName(m_valueColumn + MonthSuffix(month))
            ->SetValue(m_xqcValori->FieldByName(m_valueColumn)->Value());
    }
}

// Works in two passes: all rows are marked and posted first, then those without a mark are
// removed.
void TfrDazQuadroBase::MarkRows(TEmClientDataSet& rows) {
    for (rows.First(); !rows.Eof(); rows.Next()) {
        rows.Edit();
        MarkRow(rows);
        rows.Post();
    }
    rows.First();
    while (!rows.Eof()) {
        // Next is called only for a kept row. The loop counts on Delete leaving the cursor on the
        // following row, so advancing after it as well would skip one.
        if (HasAnyMonth(rows))
            rows.Next();
        else
            rows.Delete();
    }
}

bool TfrDazQuadroBase::HasAnyMonth(TEmClientDataSet& rows) {
    // Only marks of 1 or more count, so a CellValue override returning 0 would make MarkRows drop
    // the row even though a value was found.
    for (int month = 1; month <= m_months; ++month)
        if (rows.FieldByName(MonthField(month))->AsInteger() >= 1)
            return true;
    return false;
}

void TfrDazQuadroBase::FillMonths(TEmClientDataSet& rows) {
    // MarkRows posts each row, and a required column that the select left null would block that,
    // so the flags are cleared first.
    for (int i = 0; i < rows.FieldCount(); ++i)
        rows.Field(i)->SetRequired(false);
    m_xqcValori->Close();
    try {
        SetValueParams();
        m_xqcValori->Open();
        MarkRows(rows);
    } catch (...) {
        // The values are needed only while marking. They are closed on failure too, and the
        // rethrow passes the error on to the code that delivered the rows.
        m_xqcValori->Close();
        throw;
    }
    m_xqcValori->Close();
}

// ---- display -----------------------------------------------------------------------------------------

QString TfrDazQuadroBase::MarkText(qint64 value) {
    // The limits are inclusive: 8 gives M, 9 gives T, 16 still gives T and 17 gives C.
    if (value < 5)
        return QString();
    if (value <= 8)
        return QStringLiteral("M");
    if (value <= 16)
        return QStringLiteral("T");
    return QStringLiteral("C");
}

QColor TfrDazQuadroBase::CellColor(qint64 value, bool selected, const QColor& window) {
    // Text and colour are read from the same number. For 6, MarkText gives M and 6 % 4 = 2 gives
    // green; for 9 they give T and, with remainder 1, red. A plain 0 takes the default branch.
    switch (value % 4) {
    case 2:
        return selected ? kLime : kGreen;
    case 1:
        return selected ? kOrange : kRed;
    default:
        return selected ? kYellow : window;
    }
}

QColor TfrDazQuadroBase::TextColor(qint64 value) {
    return value % 4 > 0 ? QColor(Qt::white) : QColor();
}

int TfrDazQuadroBase::MonthOfField(const QString& fieldName) {
    bool ok = false;
    const int month = fieldName.right(2).toInt(&ok);
    // SCOTSDESC ends in SC, which is no number, and IMESID13 is out of range, so both give 0. A
    // name of just two digits is refused too, since a prefix is required.
    return ok && month >= 1 && month <= kMonthCount && fieldName.size() > 2 ? month : 0;
}

QString TfrDazQuadroBase::MonthSuffix(int month) {
    // The fixed two digits matter: MonthOfField reads back exactly the last two characters.
    return QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
}

QVariant TfrDazQuadroBase::CellStyle(const QModelIndex& index, int role) const {
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole)
        return QVariant();
    const TEmField* field = m_model->FieldOfColumn(index.column());
    qint64 value = 0;
    // Only integer fields carry a mark. The description column therefore keeps value 0 and gets
    // the window colour, or yellow when it is the current cell.
    if (field && field->DataType() == TEmFieldType::Integer)
        value = m_model->RowValue(index.row(), field->FieldName()).toLongLong();
    if (role == Qt::ForegroundRole) {
        const QColor text = TextColor(value);
        return text.isValid() ? QVariant(text) : QVariant();
    }
    // Selection is taken from the view's current index, because the delegate strips the selected
    // state before painting.
    const bool selected = m_grQuadro && m_grQuadro->currentIndex() == index;
    return CellColor(value, selected, m_grQuadro->palette().color(QPalette::Base));
}

void TfrDazQuadroBase::LayoutAfterOpen() {
    m_paLegenda->setFixedWidth(kLegendWidth);
    // The legend follows the tool bar, or starts at the left edge when the bar is hidden.
    auto* bar = static_cast<QHBoxLayout*>(orFrame()->layout());
    bar->removeWidget(m_paLegenda);
    // isVisibleTo tells whether the tool bar would show once the frame does, so the test also
    // works before the frame is on screen. The legend is taken out first because inserting is what
    // sets its position.
    bar->insertWidget(xoaCustom()->isVisibleTo(this) ? 1 : 0, m_paLegenda);
}

// ---- selection ----------------------------------------------------------------------------------------

void TfrDazQuadroBase::CellSelected(int, int column) {
    // The row is the data set's current one: the cursor link has moved it there.
    if (TEmField* field = m_model->FieldOfColumn(column))
        m_selectedMonth = MonthOfField(field->FieldName());
    // Runs even when the month did not change. Picking the description column sets the month to 0,
    // since its field name ends in no month, and the confirm button must then be disabled.
    FollowCurrentRow();
}

void TfrDazQuadroBase::xqcMainBeforeDelete() {
    throw EEmAbort();
}

void TfrDazQuadroBase::FollowCurrentRow() {
    const TEmQueryCollection& rows = *xqcMain();
    // A closed or empty data set gives fee 0, which UpdateConfirm treats as nothing selected.
    m_selectedFee = rows.Active() && !rows.IsEmpty() ? rows.FieldByName(QStringLiteral("ICOTID"))->AsInteger() : 0;
    SelectionChanged();
}

void TfrDazQuadroBase::CellDoubleClicked(int row, int column) {
    CellSelected(row, column);
}

// ---- TfrDazQuadroRep --------------------------------------------------------------------------------

TfrDazQuadroRep::TfrDazQuadroRep(QWidget* parent) : TfrDazQuadroBase(parent) {}

TfrDazQuadroRep::~TfrDazQuadroRep() = default;

void TfrDazQuadroRep::SetMainParams() {
    TfrDazQuadroBase::SetMainParams();
    xqcMain()->ParamByName(QStringLiteral("ICOTFONDAMENTALE")).SetAsInteger(m_feeClass);
}

void TfrDazQuadroRep::SetConfirmButton(QPushButton* button) {
    m_confirmButton = button;
    // Brings a newly attached button into line with the present selection at once, without waiting
    // for the next click.
    UpdateConfirm();
}

void TfrDazQuadroRep::SelectionChanged() {
    TfrDazQuadroBase::SelectionChanged();
    UpdateConfirm();
}

void TfrDazQuadroRep::UpdateConfirm() {
    // The notice is refreshed before the early return, so it follows the selection even without a
    // button or after freezing.
    UpdateNotice();
    if (m_frozen || !m_confirmButton)
        return;
    m_confirmButton->setEnabled(m_selectedMonth > 0 && m_selectedFee > 0 && SelectedCellValue() > 0);
}

// The order matters: m_months is set before BuildSql, which creates that many month columns, and
// SetMainParams follows it because the parameters belong to the loaded command. Clearing the month
// keeps the button disabled until a cell is chosen. The closing FollowCurrentRow sets the fee and
// the notice for the first row.
void TfrDazQuadroRep::OpenForFeeClass(int feeClass) {
    m_feeClass = feeClass;
    m_months = kMonthCount;
    m_selectedMonth = 0;
    m_selectedFee = 0;
    xqcMain()->Close();
    BuildSql();
    SetMainParams();
    xqcMain()->Open();
    LayoutAfterOpen();
    FollowCurrentRow();
}

void TfrDazQuadroRep::CellDoubleClicked(int row, int column) {
    TfrDazQuadroBase::CellDoubleClicked(row, column);
    UpdateConfirm();
    if (m_frozen || !m_confirmButton || !m_confirmButton->isEnabled())
        return;
    // Set before the click because click runs the connected slots at once. A selection change
    // inside them then cannot disable the button, and a further double click returns above.
    m_frozen = true;
    m_confirmButton->click();
}

void TfrDazQuadroRep::UpdateNotice() {
    const TEmQueryCollection& rows = *xqcMain();
    QString text;
    if (!rows.Active()) {
        text.clear();
    } else if (rows.IsEmpty()) {
        text = QStringLiteral("Nessun pagamento registrato nell'esercizio finanziario %1 per questo tipo di compenso.")
                   .arg(CurrentFinancialYear().Year());
    } else if (m_selectedMonth < 1) {
        text = QStringLiteral("Scegliere il compenso e il mese dei pagamenti da importare.");
    } else if (SelectedCellValue() <= 0) {
        // Both texts go into a single arg call, so a percent sign followed by a digit in the
        // description is not taken for a marker. The branch above has ruled out month 0, so the
        // index is valid.
        text = QStringLiteral("Nessun pagamento di %1 nel mese di %2: scegliere un mese colorato.")
                   .arg(rows.FieldByName(QStringLiteral("SCOTSDESC"))->AsString().trimmed(),
                        QString::fromLatin1(kMonthNames[m_selectedMonth - 1]));
    }
    laAvviso()->setText(text);
    laAvviso()->setVisible(!text.isEmpty());
}

// ---- TfrDazQuadroRiep -------------------------------------------------------------------------------

TfrDazQuadroRiep::TfrDazQuadroRiep(QWidget* parent) : TfrDazQuadroRep(parent) {
    SetValuesQuery(QString::fromLatin1(kValuesQuery), QString::fromLatin1(kValueColumn));
}

TfrDazQuadroRiep::~TfrDazQuadroRiep() = default;

QString TfrDazQuadroRiep::MonthColumns(int months) {
    QString columns;
    for (int month = 1; month <= months; ++month) {
        const QString mm = MonthSuffix(month);
        // Each piece starts with a comma because it continues a select list already in the query.
        // The 0 and NULL are starting values that MarkRow overwrites for the months found.
        columns += QStringLiteral(",CAST(0 As  INTEGER) As IMESID") + mm;
        columns += QStringLiteral(",CAST(NULL As  INTEGER) As ") + QString::fromLatin1(kValueColumn) + mm;
    }
    return columns;
}

void TfrDazQuadroRiep::BuildSql() {
    TEmQueryCollection& rows = *xqcMain();
    TDazUtil::LoadCollection(QString::fromLatin1(kMainQuery), rows);
    // The place holder takes the month columns, a text built here and never outside input.
    TPesQueryText::FormatCommand(rows, {MonthColumns(Months())});
    // SQLite gives no type to a NULL column.
    for (int month = 1; month <= Months(); ++month) {
        // CellStyle reads marks only from Integer fields, so a month column of another type would
        // stay uncoloured.
        rows.SetFieldType(QStringLiteral("IMESID") + MonthSuffix(month), TEmFieldType::Integer);
        rows.SetFieldType(QString::fromLatin1(kValueColumn) + MonthSuffix(month), TEmFieldType::Integer);
    }
    for (const char* column : {"ICOTID", "ICOSID"})
        rows.SetFieldType(QString::fromLatin1(column), TEmFieldType::Integer);
}
