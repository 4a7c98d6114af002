/*
 * Lists the staff of the current year and school, and lets the user search, filter and order them
 * without losing the current employee. The constructor wires the edits, the check box and the
 * column titles to the public methods, so code can call the same ones directly. OpenGrid runs the
 * query, restores the order and returns to the last employee; from then on each scroll stores the
 * key in a variable shared by all instances and emits employeeChanged. A freeze count blocks
 * search, filters, ordering and scrolling until ReleaseAll.
 */
#include "DazRAcomGrid.h"

#include "DazCParametri.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmSQLConnection.h"
#include "EmUserPort.h"
#include "PesCAnno.h"
#include "PesCQueryText.h"
#include "PesUUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>

namespace {

const QString kName = QStringLiteral("SANACOGNOMENOME");
const QString kCode = QStringLiteral("CODICE");

// One value for the whole process, outliving the frames that write it; 0 means no employee yet.
qint64 g_lastEmployee = 0;

// The layouts give widths in pixels; the grid counts characters as wide as a digit.
int Characters(int pixels) { return (pixels + 6) / 7; }

// The panel must already have its layout, since the label and the edit are added to it. The object
// name matters beyond lookup: ApplyFilters derives the column to filter from it.
QLineEdit* AddEdit(QWidget* panel, const QString& caption, const QString& name, int width) {
    auto* label = new QLabel(caption, panel);
    auto* edit = new QLineEdit(panel);
    edit->setObjectName(name);
    edit->setFixedWidth(width);
    label->setBuddy(edit);
    panel->layout()->addWidget(label);
    panel->layout()->addWidget(edit);
    return edit;
}

}  // namespace

qint64 TfrDazAcomGrid::LastEmployee() { return g_lastEmployee; }
void TfrDazAcomGrid::SetLastEmployee(qint64 key) { g_lastEmployee = key; }

TfrDazAcomGrid::TfrDazAcomGrid(QWidget* parent) : TfrEmDBROGrid(parent) {
    setObjectName(QStringLiteral("frDazAcomGrid"));
    m_xqcMain = new TEmQueryCollection(EmMainConnection(), this);
    m_xqcMain->setObjectName(QStringLiteral("xqcMain"));
    m_xqcMain->SetPacketRecords(-1);
    m_xqcMain->SetReadOnly(true);
    SetDataSet(m_xqcMain);
    // The list is ordered by SortByColumn, which keeps the employee and remembers the order.
    SetSortOnTitles(false);
    connect(grFrame()->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        RunGuarded([this, column] { SortByColumn(column); });
    });
    grFrame()->setSelectionBehavior(QAbstractItemView::SelectRows);
    grFrame()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The action may be null, hence the test.
    if (acRefresh)
        acRefresh->setVisible(false);
    SetColumns({TEmGridColumn(kCode, QStringLiteral("Codice"), Characters(43)),
                TEmGridColumn(kName, QStringLiteral("Dipendente"), Characters(290)),
                TEmGridColumn(QStringLiteral("ICALZERANCODE"), QStringLiteral("Cat."), Characters(30)),
                TEmGridColumn(QStringLiteral("ITNOZERANCODE"), QStringLiteral("P.g."), Characters(30)),
                TEmGridColumn(QStringLiteral("IQARZERANCODE"), QStringLiteral("Qual."), Characters(30))});

    m_paRicerca = new QWidget(orFrame());
    m_paRicerca->setObjectName(QStringLiteral("paRicerca"));
    auto* bar = new QHBoxLayout(m_paRicerca);
    bar->setContentsMargins(4, 0, 0, 0);
    m_edCerca = AddEdit(m_paRicerca, QStringLiteral("Cerca"), QStringLiteral("edCerca"), 160);
    // The name is "ed" plus the data column, and ApplyFilters cuts the first two characters to get
    // ICALZERANCODE. Renaming one of these three edits breaks its filter.
    m_edCategory = AddEdit(m_paRicerca, QStringLiteral("Cat."), QStringLiteral("edICALZERANCODE"), 40);
    m_edPosition = AddEdit(m_paRicerca, QStringLiteral("P.g."), QStringLiteral("edITNOZERANCODE"), 40);
    m_edQualification = AddEdit(m_paRicerca, QStringLiteral("Qual."), QStringLiteral("edIQARZERANCODE"), 40);
    auto* filter = new QPushButton(QStringLiteral("Filtra"), m_paRicerca);
    filter->setObjectName(QStringLiteral("btFiltra"));
    bar->addWidget(filter);
    m_chServizio = new QCheckBox(QStringLiteral("S."), m_paRicerca);
    m_chServizio->setObjectName(QStringLiteral("chServizio"));
    m_chServizio->setToolTip(QStringLiteral("Solo il personale in servizio"));
    bar->addWidget(m_chServizio);
    m_paRicerca->setVisible(false);  // shown once the list is open

    connect(m_edCerca, &QLineEdit::textChanged, this, [this](const QString& text) {
        RunGuarded([this, text] { Search(text); });
    });
    // One slot serves signals with different arguments: Qt drops the text or the checked state
    // that the lambda does not take.
    auto filterNow = [this] { RunGuarded([this] { ApplyFilters(); }); };
    for (QLineEdit* edit : {m_edCategory, m_edPosition, m_edQualification})
        connect(edit, &QLineEdit::textChanged, this, filterNow);
    connect(m_chServizio, &QCheckBox::toggled, this, filterNow);
    connect(filter, &QPushButton::clicked, this, filterNow);

    // A frozen list stays where it is, whatever tries to move it.
    m_xqcMain->BeforeScroll = [this](TEmClientDataSet&) {
        if (Frozen())
            throw EEmAbort();
    };
    // While m_tracking is off, as during OpenGrid, scrolling does not touch the shared key.
    // Otherwise the first row of a fresh list would overwrite the employee to go back to.
    m_xqcMain->AfterScroll = [this](TEmClientDataSet& ds) {
        if (!m_tracking || !ds.Active() || ds.IsEmpty())
            return;
        SetLastEmployee(CurrentKey());
        Q_EMIT employeeChanged();
    };
}

TfrDazAcomGrid::~TfrDazAcomGrid() {
    // The handlers capture this frame, and the query collection, being its child, is destroyed
    // only later by the QObject base. Clearing them keeps a late event from reaching a
    // half-destroyed frame.
    m_xqcMain->BeforeScroll = m_xqcMain->AfterScroll = nullptr;
    m_xqcMain->OnDataDelivery = nullptr;
}

qint64 TfrDazAcomGrid::CurrentKey() const {
    if (!m_xqcMain->Active() || m_xqcMain->IsEmpty())
        return 0;
    const TEmField* key = m_xqcMain->FindField(m_keyColumn);
    // A missing key column or a NULL key also gives 0, so callers cannot tell these from an empty
    // list.
    return key && !key->IsNull() ? key->AsInteger() : 0;
}

void TfrDazAcomGrid::SetGridQuery() {
    // The statement is loaded once, but the parameters are set at every call, so a change of year
    // or school takes effect at the next OpenGrid.
    if (m_xqcMain->CommandText().isEmpty())
        QueryStore().LoadCollection(QStringLiteral("QRY_ACOM_GRID"), *m_xqcMain);
    m_xqcMain->ParamByName(QStringLiteral("IANFID")).SetAsInteger(CurrentFinancialYear().IdFromParameters());
    m_xqcMain->ParamByName(QStringLiteral("IDWGID")).SetAsInteger(TPesUtil::CurrentSchool());
}

void TfrDazAcomGrid::OpenGrid() {
    // Stays off until the rows are loaded and ordered; see the AfterScroll handler.
    m_tracking = false;
    pcMain()->setCurrentWidget(tsGrid());
    m_xqcMain->Close();
    m_xqcMain->SetPacketRecords(-1);
    // Must be set before Open, so that the rows it delivers pass through FillStaffCodes.
    m_xqcMain->OnDataDelivery = [](TEmClientDataSet& rows) { TDazUtil::FillStaffCodes(rows); };
    SetGridQuery();
    m_xqcMain->Open();
    for (int i = 0; i < m_xqcMain->FieldCount(); ++i)
        m_xqcMain->Field(i)->SetRequired(false);
    // The saved order is read only when the data set has no order yet; one already in place is
    // kept.
    if (m_xqcMain->IndexFieldNames().isEmpty()) {
        QString order = DazParametri().AcomGridOrder();
        // Only the two orders the list saves are taken from the settings; anything else read there
        // (a hand-edited file) falls back to the code.
        if (order.compare(kName, Qt::CaseInsensitive) != 0 || !m_xqcMain->FindField(kName))
            order = kCode;
        if (m_xqcMain->FindField(order))
            m_xqcMain->SetIndexFieldNames(order.toUpper());
    }
    m_xqcMain->First();
    if (auto* layout = qobject_cast<QHBoxLayout*>(orFrame()->layout())) {
        // Taken out before being put back, so that opening the list again moves the bar to its
        // place right after the toolbar instead of adding it twice.
        layout->removeWidget(m_paRicerca);
        layout->insertWidget(layout->indexOf(xoaCustom()) + 1, m_paRicerca);
    }
    m_paRicerca->setVisible(true);
    m_tracking = true;
    // Read before Locate, which may scroll and store a new key.
    const qint64 last = LastEmployee();
    if (last > 0 && m_xqcMain->FindField(m_keyColumn))
        m_xqcMain->Locate(m_keyColumn, last);
    if (!m_xqcMain->IsEmpty())
        SetLastEmployee(CurrentKey());
    // Emitted for an empty list too, where CurrentKey gives 0, so listeners can clear what they
    // show.
    Q_EMIT employeeChanged();
}

bool TfrDazAcomGrid::Search(const QString& text) {
    if (Frozen() || !m_xqcMain->Active() || m_xqcMain->IsEmpty())
        return false;
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return false;
    bool isNumber = false;
    const qint64 code = typed.toLongLong(&isNumber);
    // A whole number from 1 up is looked up as an exact code: typing 123 tries 1, 12 and 123 in
    // turn. Anything else, such as "12a", "0" or "-5", is searched as the beginning of a name.
    if (isNumber && code >= 1)
        return m_xqcMain->FindField(kCode) && m_xqcMain->Locate(kCode, code);
    TEmLocateOptions options;
    options.caseInsensitive = true;
    options.partialKey = true;
    return m_xqcMain->FindField(kName) && m_xqcMain->Locate(kName, typed, options);
}

void TfrDazAcomGrid::ApplyFilters() {
    if (Frozen() || !m_xqcMain->Active())
        return;
    QString restriction;
    for (QLineEdit* edit : {m_edCategory, m_edPosition, m_edQualification}) {
        bool ok = false;
        const qint64 value = edit->text().trimmed().toLongLong(&ok);
        const QString column = edit->objectName().mid(2);
        // Empty text, text that is not a number, and 0 add no condition. The condition is built
        // from the parsed number, not from the text, so what is typed cannot alter the expression.
        // With category 12 and qualification 3 the conditions are ICALZERANCODE=12 and
        // IQARZERANCODE=3.
        if (ok && value != 0 && m_xqcMain->FindField(column))
            TPesUtil::AddCondition(QStringLiteral("%1=%2").arg(column).arg(value), restriction);
    }
    if (m_chServizio->isChecked() && m_xqcMain->FindField(QStringLiteral("ISTABID")))
        TPesUtil::AddCondition(QStringLiteral("ISTABID=1"), restriction);
    if (restriction.trimmed().isEmpty()) {
        m_xqcMain->SetFiltered(false);
        m_xqcMain->SetFilter(QString());
    } else {
        // The text is set before the filter is switched on, so that switching it on cannot apply
        // an earlier one.
        m_xqcMain->SetFilter(restriction);
        m_xqcMain->SetFiltered(true);
    }
}

void TfrDazAcomGrid::SortByColumn(int column) {
    if (Frozen() || !m_xqcMain->Active())
        return;
    TEmField* field = Model()->FieldOfColumn(column);
    if (!field)
        return;
    const QString name = field->FieldName().toUpper();
    const bool alone = name == kName || name == kCode;
    // Name is added as second key so that equal codes are listed alphabetically: the "Cat." title
    // gives ICALZERANCODE;SANACOGNOMENOME.
    const QString order = alone ? name : name + QLatin1Char(';') + kName;
    // Changing the index keeps the current row: the employee stays selected.
    m_xqcMain->SetIndexFieldNames(order);
    // Only the two single orders are saved, the same two that OpenGrid accepts from the settings.
    if (alone)
        DazParametri().SetAcomGridOrder(name);
}

void TfrDazAcomGrid::Freeze() {
    // Only the step from 0 to 1 repaints; later calls just raise the count.
    if (m_freezes++ == 0)
        PaintFrozen(true);
}

void TfrDazAcomGrid::ReleaseAll() {
    if (m_freezes == 0)
        return;
    // The count goes straight to 0 however many freezes were made, so an outer freeze ends here as
    // well.
    m_freezes = 0;
    PaintFrozen(false);
}

void TfrDazAcomGrid::PaintFrozen(bool frozen) {
    grFrame()->setEnabled(!frozen);
    m_paRicerca->setEnabled(!frozen);
    xoaCustom()->setEnabled(!frozen);
    QPalette palette = grFrame()->palette();
    palette.setColor(QPalette::Base, frozen ? palette.color(QPalette::Button) : palette.color(QPalette::Window));
    // A default palette removes the override, and the grid takes its inherited colours again.
    if (!frozen)
        palette = QPalette();
    grFrame()->setPalette(palette);
}
