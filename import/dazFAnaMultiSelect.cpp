/*
 * Presents a staff list that the operator can filter by three codes, sort and search. The
 * constructor builds the widgets and hooks the list's events; opening the list then passes its
 * rows through SetStaffCodes and orders them in PrepareList. BeforeShow fills the pick lists, and
 * from then on each choice makes ApplyFilters rebuild the whole restriction from all three boxes.
 * The selection and the visible rows together decide BookedCount, which the status text shows, so
 * whatever changes either must end in a status refresh.
 */
#include "dazFAnaMultiSelect.h"

#include "DazUUtil.h"
#include "EmUserPort.h"
#include "PesCQueryText.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kName = QStringLiteral("SANACOGNOMENOME");
const QString kCode = QStringLiteral("CODICE");

// The layouts of the suite give widths in pixels; the grid counts characters as wide as a digit.
int Characters(int pixels) {
    // Rounds up to whole characters at 7 pixels each: 43 pixels give 49 / 7 = 7 characters, 290
    // give 296 / 7 = 42, and 30 give 36 / 7 = 5.
    return (pixels + 6) / 7;
}

}  // namespace

TfmdazAnaMultiSelect::TfmdazAnaMultiSelect(QWidget* parent) : TfmdazMultiSelect(parent) {
    setObjectName(QStringLiteral("fmdazAnaMultiSelect"));
    setWindowTitle(QString::fromUtf8(kCaption));

    m_filterPanel = new QWidget(ClientArea());
    m_filterPanel->setObjectName(QStringLiteral("pnlFiltro"));
    auto* filters = new QHBoxLayout(m_filterPanel);
    filters->setContentsMargins(0, 0, 0, 0);
    m_filterPanel->setLayout(filters);
    m_category = AddFilter(QStringLiteral("Categoria"), QStringLiteral("cbICALZERANCODE"));
    m_legalPosition = AddFilter(QStringLiteral("Pos.Giur."), QStringLiteral("cbITNOZERANCODE"));
    m_qualification = AddFilter(QStringLiteral("Qualifica"), QStringLiteral("cbIQARZERANCODE"));
    filters->addStretch(1);
    // Position 0 puts the filters above what the base dialog has already laid out in the client
    // area.
    ClientLayout()->insertWidget(0, m_filterPanel);

    m_order = new QGroupBox(QStringLiteral("Ordine di stampa"), ClientArea());
    m_order->setObjectName(QStringLiteral("rgOrdine"));
    auto* order = new QHBoxLayout(m_order);
    m_alphabetic = new QRadioButton(QStringLiteral("alfabetico"), m_order);
    m_byCode = new QRadioButton(QStringLiteral("per codice"), m_order);
    m_alphabetic->setChecked(true);
    order->addWidget(m_alphabetic);
    order->addWidget(m_byCode);
    order->addStretch(1);
    ClientLayout()->addWidget(m_order);

    SetDataSet(&xqcMultiSelect,
               {TEmGridColumn(kCode, QStringLiteral("Codice"), Characters(43)),
                TEmGridColumn(kName, QStringLiteral("Dipendente"), Characters(290)),
                TEmGridColumn(QStringLiteral("ICALZERANCODE"), QStringLiteral("Cat."), Characters(30)),
                TEmGridColumn(QStringLiteral("ITNOZERANCODE"), QStringLiteral("P.g."), Characters(30)),
                TEmGridColumn(QStringLiteral("IQARZERANCODE"), QStringLiteral("Qual."), Characters(30))});
    // A code column sorts the employees of one code by name.
    for (const char* column : {"ICALZERANCODE", "ITNOZERANCODE", "IQARZERANCODE"}) {
        const QString field = QString::fromLatin1(column);
        SetColumnSortFields(field, field + QLatin1Char(';') + kName);
    }

    // Both handlers are set before any opening of the list by this class or its descendants. The
    // delivery handler calls a virtual method, so an override of SetStaffCodes takes effect
    // without touching the hook.
    xqcMultiSelect.OnDataDelivery = [this](TEmClientDataSet& rows) { SetStaffCodes(rows); };
    xqcMultiSelect.AfterOpen = [this](TEmClientDataSet&) { PrepareList(); };
    RefreshStatus();
}

TfmdazAnaMultiSelect::~TfmdazAnaMultiSelect() {
    // The list belongs to the base class and outlives this part of the object; without the reset,
    // its handlers could still call into a dialog already half destroyed.
    xqcMultiSelect.OnDataDelivery = nullptr;
    xqcMultiSelect.AfterOpen = nullptr;
}

// The name given here is more than a label: ApplyFilters derives the list column from it, so it
// must be "cb" followed by the exact column name.
QComboBox* TfmdazAnaMultiSelect::AddFilter(const QString& caption, const QString& name) {
    auto* label = new QLabel(caption, m_filterPanel);
    auto* box = new QComboBox(m_filterPanel);
    box->setObjectName(name);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    label->setBuddy(box);
    m_filterPanel->layout()->addWidget(label);
    m_filterPanel->layout()->addWidget(box);
    connect(box, &QComboBox::currentIndexChanged, this, [this](int) {
        // Clearing and refilling a box also changes its current index. While the lists are being
        // filled, or before the list is open, such a change must not start a filtering.
        if (m_filling || !xqcMultiSelect.Active())
            return;
        // Exceptions must not pass through a Qt slot into the event loop, so errors are shown
        // here.
        try {
            ApplyFilters();
        } catch (const std::exception& e) {
            EmShowError(e);
        }
    });
    return box;
}

int TfmdazAnaMultiSelect::OrderIndex() const {
    return m_byCode->isChecked() ? 1 : 0;
}

void TfmdazAnaMultiSelect::SetOrderIndex(int index) {
    (index == 1 ? m_byCode : m_alphabetic)->setChecked(true);
}

// --- The list -----------------------------------------------------------------------------------

void TfmdazAnaMultiSelect::PrepareList() {
    // The statements deliver NOT NULL columns as required: nothing here is entered by hand.
    for (int i = 0; i < xqcMultiSelect.FieldCount(); ++i)
        xqcMultiSelect.Field(i)->SetRequired(false);
    // A list without the name column keeps the order in which it was delivered instead of failing
    // on an unknown index field.
    if (xqcMultiSelect.FindField(kName))
        xqcMultiSelect.SetIndexFieldNames(kName);
}

void TfmdazAnaMultiSelect::SetStaffCodes(TEmClientDataSet& rows) {
    TDazUtil::FillStaffCodes(rows);
}

void TfmdazAnaMultiSelect::ExtraFilter(QString&) {}

void TfmdazAnaMultiSelect::LoadFilter(QComboBox& box, const QString& queryName) {
    // The values are read before the box is cleared, so a failing statement leaves the old entries
    // in place.
    const TEmEnumValues values =
        LoadEnumValues(QueryStore().QueryText(queryName, QStringLiteral("EXECUTE")), {}, xqcMultiSelect.Connection());
    box.clear();
    // Key 0 stands for "no restriction" in ApplyFilters, so a real code of 0 could not be filtered
    // on.
    box.addItem(QString::fromUtf8(kAllEntries), QVariant(qint64(0)));
    for (const TEmEnumValue& value : values)
        box.addItem(value.text, QVariant(value.key));
    box.setCurrentIndex(0);
}

void TfmdazAnaMultiSelect::FillFilterLists() {
    m_filling = true;
    try {
        LoadFilter(*m_category, QStringLiteral("QRY_CAL_FILTRO"));
        LoadFilter(*m_legalPosition, QStringLiteral("QRY_TNO_FILTRO"));
        LoadFilter(*m_qualification, QStringLiteral("QRY_QAR_FILTRO"));
    } catch (...) {
        // The flag must fall on the error path too, or the three boxes would ignore every later
        // choice of the operator.
        m_filling = false;
        throw;
    }
    m_filling = false;
}

void TfmdazAnaMultiSelect::BeforeShow() {
    FillFilterLists();
}

void TfmdazAnaMultiSelect::ApplyFilters() {
    // The selection goes first: a row hidden by the new filter must not stay booked for a batch.
    SelectNone();
    xqcMultiSelect.DisableControls();
    try {
        QString restriction;
        for (QComboBox* box : {m_category, m_legalPosition, m_qualification}) {
            const qint64 code = box->currentData().toLongLong();
            // The column is the box's name without its first two letters: code 3 chosen in
            // cbICALZERANCODE adds "ICALZERANCODE=3". Boxes left on key 0 add nothing.
            if (code != 0)
                TPesUtil::AddCondition(QStringLiteral("%1=%2").arg(box->objectName().mid(2)).arg(code), restriction);
        }
        // Runs after the three codes, so an override receives the restriction built so far and can
        // add its own conditions to it.
        ExtraFilter(restriction);
        if (restriction.trimmed().isEmpty()) {
            xqcMultiSelect.SetFiltered(false);
            xqcMultiSelect.SetFilter(QString());
        } else {
            xqcMultiSelect.SetFilter(restriction);
            xqcMultiSelect.SetFiltered(true);
        }
    } catch (...) {
        // Controls are enabled again on both paths; otherwise a rejected filter expression would
        // leave the grid frozen.
        xqcMultiSelect.EnableControls();
        throw;
    }
    xqcMultiSelect.EnableControls();
    // The number of visible rows may have changed, and with nothing selected it is the number
    // shown.
    RefreshStatus();
}

// --- Counter and search -------------------------------------------------------------------------

int TfmdazAnaMultiSelect::BookedCount() const {
    // With 25 visible rows the count is 25 while none is selected and 3 once three are. A closed
    // or absent list counts as 0.
    if (SelectedCount() > 0)
        return SelectedCount();
    const TEmClientDataSet* ds = DataSet();
    return ds && ds->Active() ? ds->RecordCount() : 0;
}

QString TfmdazAnaMultiSelect::StatusText() const {
    return QString::fromUtf8(kCounterPrefix) + QString::number(BookedCount());
}

bool TfmdazAnaMultiSelect::IncrementalSearch(const QString& text) {
    TEmClientDataSet* ds = DataSet();
    // With no sorted column the search falls back to column 0, which is CODICE in the grid set up
    // by the constructor.
    const int column = SortColumn() >= 0 ? SortColumn() : 0;
    TEmField* field = SearchField(column);
    // Only an open list searched on CODICE is handled here; searches on other columns, and a
    // missing list or field, go to the base class.
    if (!ds || !ds->Active() || !field || field->FieldName().compare(kCode, Qt::CaseInsensitive) != 0)
        return TfmdazMultiSelect::IncrementalSearch(text);
    if (text.trimmed().isEmpty())
        return false;
    try {
        // The code the operator types is a whole code: "1" must not stop on "12".
        return ds->Locate(field->FieldName(), text.trimmed());
    } catch (const std::exception&) {
        return false;  // not a code (yet)
    }
}
