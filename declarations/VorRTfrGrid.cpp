/*
 * Lists the stored declarations in one query and keeps everything around it in step with the
 * current row. Moving in the list or reloading it ends in CurrentDeclarationChanged, which sets
 * commands, employee name, legend and period rows. OpenForForm or OpenForFile fills the query
 * first; FillYears then builds the year choice from the rows found, and SelectYear filters them
 * without a new query. The commands run through RunGuarded and hand the current row to the editor,
 * the print or the calculation module. A manual correction also recomputes the totals and writes a
 * log row.
 */
#include "VorRTfrGrid.h"

#include "DateHelpers.h"
#include "EmDataSetModel.h"
#include "EmSQLQuery.h"
#include "EmUserPort.h"
#include "EmWaitCursor.h"
#include "PesCQueryText.h"
#include "PesUUtil.h"
#include "DazUUtil.h"
#include "VorCDichiarazioni.h"
#include "VorDMReport.h"
#include "VorFTfrDic.h"
#include "VorFTfrPerModifyValue.h"
#include "VorMCalcolaTfr.h"
#include "VorRStatoTFR.h"
#include "VorRTfrPer.h"
#include "VorFTfrRiscatti.h"
#include "VorUAzioni.h"
#include "VorUDichiarazioni.h"
#include "vorMPdf.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Position of the form column in the list built by the constructor, counted from 0: state 0,
// fiscal code 1, surname 2, first name 3, form 4. Moving a column there means changing this number
// too, or the open methods show and hide the wrong one.
constexpr int kFormColumn = 4;  // "TFR 1-2"

QString NoText(const QVariant&) {
    return QString();
}

}  // namespace

// The query's signals are connected last, because CurrentDeclarationChanged uses the actions, the
// legend and the period frame without checking that they exist. UpdateActions can run earlier and
// therefore does check.
TfrVorTfrGrid::TfrVorTfrGrid(QWidget* parent) : TfrEmDBRWGrid(parent) {
    setObjectName(QStringLiteral("frVorTfrGrid"));
    m_xqcMain = new TEmQueryCollection(this);
    m_xqcMain->setObjectName(QStringLiteral("xqcMain"));
    SetDataSet(m_xqcMain);
    SetAutoApply(true);  // a deletion is written at once with the delete statements
    acInsert->setVisible(false);
    acEdit->setVisible(false);
    acPost->setVisible(false);
    acCancel->setVisible(false);

    tsGrid()->setObjectName(QStringLiteral("tsGrid"));
    pcMain()->setTabText(pcMain()->indexOf(tsGrid()), QStringLiteral("Modelli"));
    m_tsPeriodi = AddPage(QStringLiteral("tsPeriodi"), QStringLiteral("Periodi"));
    auto* periodsLayout = new QVBoxLayout(m_tsPeriodi);
    periodsLayout->setContentsMargins(0, 0, 0, 0);
    m_periods = new TfrVorTfrPer(m_tsPeriodi);
    periodsLayout->addWidget(m_periods);

    // The declaration commands, right after the standard toolbar.
    acDich = new QAction(QStringLiteral("Modello"), this);
    acDich->setObjectName(QStringLiteral("acDich"));
    acDich->setEnabled(false);
    connect(acDich, &QAction::triggered, this, [this] {
        if (acDich->isEnabled())
            RunGuarded([this] { OpenDeclaration(); });
    });
    acRiscatti = new QAction(QStringLiteral("Riscatti"), this);
    acRiscatti->setObjectName(QStringLiteral("acRiscatti"));
    // The enabled state of this action does not follow the list, so the test for a row inside the
    // handler is what makes a click on a closed or empty list do nothing.
    connect(acRiscatti, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            if (m_xqcMain->Active() && !m_xqcMain->IsEmpty())
                TfmVorTfrRiscatti::EditRedemptions(*m_xqcMain);
        });
    });
    acStampaModello = new QAction(QStringLiteral("Stampa modello"), this);
    acStampaModello->setObjectName(QStringLiteral("acStampaModello"));
    acStampaModello->setToolTip(QStringLiteral("Stampa il modello della dichiarazione in PDF"));
    acStampaModello->setEnabled(false);  // until the list shows a declaration
    connect(acStampaModello, &QAction::triggered, this, [this] {
        if (acStampaModello->isEnabled())
            RunGuarded([this] { PrintModel(); });
    });
    acStampaPeriodi = new QAction(QStringLiteral("Stampa periodi"), this);
    acStampaPeriodi->setObjectName(QStringLiteral("acStampaPeriodi"));
    acStampaPeriodi->setToolTip(QStringLiteral("Stampa i periodi della dichiarazione"));
    acStampaPeriodi->setEnabled(false);  // until the list shows a declaration
    connect(acStampaPeriodi, &QAction::triggered, this, [this] {
        if (acStampaPeriodi->isEnabled())
            RunGuarded([this] { PrintPeriods(); });
    });
    m_paDich = new QWidget(orFrame());
    m_paDich->setObjectName(QStringLiteral("paDich"));
    auto* dichLayout = new QHBoxLayout(m_paDich);
    dichLayout->setContentsMargins(4, 0, 0, 0);
    m_btnDich = VorAzioni::ButtonFor(acDich, "btnDich", m_paDich);
    m_btnRiscatti = VorAzioni::ButtonFor(acRiscatti, "Button3", m_paDich);
    m_btnStampaModello = VorAzioni::ButtonFor(acStampaModello, "Button1", m_paDich);
    m_btnStampaPeriodi = VorAzioni::ButtonFor(acStampaPeriodi, "Button2", m_paDich);
    m_laFiltra = new QLabel(QStringLiteral("Filtra per anno di fine servizio :"), m_paDich);
    m_laFiltra->setObjectName(QStringLiteral("laFiltra"));
    m_cbAnniSelect = new QComboBox(m_paDich);
    m_cbAnniSelect->setObjectName(QStringLiteral("cbAnniSelect"));
    m_cbAnniSelect->addItem(AllYears());
    m_laFiltra->setBuddy(m_cbAnniSelect);
    for (QWidget* w : {static_cast<QWidget*>(m_btnDich), static_cast<QWidget*>(m_btnRiscatti),
                       static_cast<QWidget*>(m_btnStampaModello), static_cast<QWidget*>(m_btnStampaPeriodi),
                       static_cast<QWidget*>(m_laFiltra), static_cast<QWidget*>(m_cbAnniSelect)})
        dichLayout->addWidget(w);
    // indexOf returns -1 when the toolbar is not in this layout; the panel then lands at position
    // 0, in front of everything else. With the toolbar at position 0 it becomes item 1.
    if (auto* bar = qobject_cast<QHBoxLayout*>(orFrame()->layout()))
        bar->insertWidget(bar->indexOf(xoaCustom()) + 1, m_paDich);
    // This signal also fires when code changes the entry, which is why FillYears blocks the combo
    // box while it refills it.
    connect(m_cbAnniSelect, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { RunGuarded([this, text] { SelectYear(text); }); });

    // The correction of period amounts: a hidden key on the period grid, no button or menu entry.
    acModifyValue = VorAzioni::DisabledAction(this, "acModifyValue", QStringLiteral("Modifica Importi"),
                                              QStringLiteral("Modifica Importi"));
    acModifyValue->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F8));
    // With a widget shortcut the key works only while the period grid itself has the focus, so
    // pressing it on the declaration list does nothing.
    acModifyValue->setShortcutContext(Qt::WidgetShortcut);
    m_periods->grDati()->addAction(acModifyValue);
    connect(acModifyValue, &QAction::triggered, this, [this] {
        if (acModifyValue->isEnabled())
            RunGuarded([this] { ModifyValue(); });
    });

    // The legend and the employee at the bottom.
    m_paLegenda = new QWidget(this);
    m_paLegenda->setObjectName(QStringLiteral("paLegenda"));
    auto* legendLayout = new QHBoxLayout(m_paLegenda);
    legendLayout->setContentsMargins(0, 2, 0, 2);
    m_legend = new TfrVorStatoTFR(m_paLegenda);
    legendLayout->addWidget(m_legend, 1);
    m_laDipendente = new QLabel(m_paLegenda);
    m_laDipendente->setObjectName(QStringLiteral("laDipendente"));
    QFont bold = m_laDipendente->font();
    bold.setBold(true);
    m_laDipendente->setFont(bold);
    legendLayout->addWidget(m_laDipendente);
    BodyLayout()->addWidget(m_paLegenda);
    // The period frame draws with the legend's images, so this has to come after the legend is
    // created.
    m_periods->SetImages(m_legend->ilGrid());
    connect(m_legend, &TfrVorStatoTFR::whiteLabelDoubleClicked, this,
            [this] { RunGuarded([this] { MarkOnPaper(); }); });

    // The order of these entries is relied on elsewhere: entry 0 loses its text below, entries 1
    // to 3 get their sort orders in ApplySortOrders, and entry 4 is kFormColumn.
    QVector<TEmGridColumn> columns = {
        // Widths in characters, as narrow as their values allow: the whole list fits the main
        // window's default size.
        TEmGridColumn(QStringLiteral("LTFRCARTACEO"), QStringLiteral("Stato"), 4, Qt::AlignCenter, true),
        TEmGridColumn(QStringLiteral("SANACODFISCALE"), QStringLiteral("Codice fiscale"), 17, {}, true),
        TEmGridColumn(QStringLiteral("SANACOGNOME"), QStringLiteral("Cognome"), 24, {}, true),
        TEmGridColumn(QStringLiteral("SANANOME"), QStringLiteral("Nome"), 18, {}, true),
        TEmGridColumn(QStringLiteral("ITFR1_2"), QStringLiteral("TFR 1-2"), 7, Qt::AlignCenter, true),
        TEmGridColumn(QStringLiteral("DTFRDAL"), QStringLiteral("Data inizio"), 10, {}, true),
        TEmGridColumn(QStringLiteral("DTFRAL"), QStringLiteral("Data fine"), 10, {}, true),
        TEmGridColumn(QStringLiteral("DTFRUTILEDAL"), QStringLiteral("Utile dal"), 10, {}, true),
        TEmGridColumn(QStringLiteral("DTFRUTILEAL"), QStringLiteral("Utile al"), 10, {}, true),
        TEmGridColumn(QStringLiteral("STFRORIGINE"), QStringLiteral(" O"), 3, Qt::AlignCenter, true),
    };
    columns[0].displayText = NoText;  // the state shows as an image
    SetColumns(columns);
    Model()->SetReadOnly(true);
    Model()->CellStyle = [this](const TEmDataSetModel& model, const QModelIndex& index, int role) {
        return CellStyle(model, index, role);
    };
    ApplySortOrders();

    // Moves of the current row and a replacement of all rows are signalled separately; both must
    // lead to the same update, or the period rows could belong to a declaration that is no longer
    // current.
    connect(m_xqcMain, &TEmClientDataSet::currentChanged, this, [this] { CurrentDeclarationChanged(); });
    connect(m_xqcMain, &TEmClientDataSet::rowsReset, this, [this] { CurrentDeclarationChanged(); });
    connect(pcMain(), &QTabWidget::currentChanged, this, [this](int index) { PageChanged(index); });
}

// The query is a child object and is destroyed after this body, in the base class. Cutting its
// signals here keeps a late one from calling CurrentDeclarationChanged on a frame that is already
// partly gone.
TfrVorTfrGrid::~TfrVorTfrGrid() {
    disconnect(m_xqcMain, nullptr, this, nullptr);
}

// Clicking the surname or the first name title sorts by the same combined index, so both give one
// order. The numbers are column positions. Both open methods call this again after the query is
// open.
void TfrVorTfrGrid::ApplySortOrders() {
    ClearTitleSortOrders();
    SetTitleSortOrder(1, QStringLiteral("SANACODFISCALE"));
    SetTitleSortOrder(2, QStringLiteral("SANACOGNOMENOMEIDX"));
    SetTitleSortOrder(3, QStringLiteral("SANACOGNOMENOMEIDX"));
}

// The condition is put into the command only while the command is still empty, and later calls
// just change the parameter. The first open method called therefore fixes the condition for the
// life of the frame, so one instance should serve either forms or files, not both.
void TfrVorTfrGrid::OpenForForm(int form) {
    m_xqcMain->Close();
    if (m_xqcMain->CommandText().isEmpty()) {
        QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_ANA"), *m_xqcMain);
        TPesQueryText::FormatCommand(*m_xqcMain, {QStringLiteral("WHERE TFR.ITFR1_2=:ITFR1_2")});
    }
    m_xqcMain->ParamByName(QStringLiteral("ITFR1_2")).SetAsInteger(form);
    m_xqcMain->Open();
    ApplySortOrders();
    grFrame()->setColumnHidden(kFormColumn, true);
}

// The condition does not restrict the form, so rows of different forms can stand side by side and
// the form column has to be visible. As in OpenForForm, the command is built once and kept.
void TfrVorTfrGrid::OpenForFile(const QString& keyName, qint64 keyValue, bool force) {
    m_xqcMain->Close();
    if (m_xqcMain->CommandText().isEmpty()) {
        QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_ANA"), *m_xqcMain);
        TPesQueryText::FormatCommand(*m_xqcMain, {QStringLiteral("WHERE TFR.ITFRTID=:ITFRTID")});
    }
    TPesDataSet::ReopenWithKey(*m_xqcMain, keyName, force, keyValue);
    ApplySortOrders();
    grFrame()->setColumnHidden(kFormColumn, false);
}

// Clears the filter before reading the first row, since a year still selected would hide rows and
// give a wrong upper limit. If the first declaration ends on 31 August 2023, the entries start at
// 2023 or the nearest earlier year in the table. The list is left on its first row.
void TfrVorTfrGrid::FillYears() {
    // Clearing and refilling the combo box changes its text several times; without the blocker
    // each change would run SelectYear.
    const QSignalBlocker blocker(m_cbAnniSelect);
    SelectYear(AllYears());
    int lastYear = EmDate::ZeroDate().year();
    if (m_xqcMain->Active() && !m_xqcMain->IsEmpty()) {
        m_xqcMain->First();
        const QDate end = m_xqcMain->FieldByName(QStringLiteral("DTFRAL"))->AsDate();
        // An end date that is not valid keeps the year of the zero date as the limit, the same one
        // an empty or closed list gets.
        lastYear = end.isValid() ? end.year() : lastYear;
    }
    m_cbAnniSelect->clear();
    m_cbAnniSelect->addItem(AllYears());
    TEmSQLQuery years;
    years.SetSQL(QStringLiteral("SELECT anni.IANSVALORE FROM TANS_ANNISCOLAST anni "
                                "WHERE anni.IANSVALORE <= :ANNO_MAX ORDER BY anni.IANSVALORE DESC LIMIT 20"));
    years.ParamByName(QStringLiteral("ANNO_MAX")).SetAsInteger(lastYear);
    years.Open();
    for (years.First(); !years.Eof(); years.Next())
        m_cbAnniSelect->addItem(years.Field(0)->AsString());
    years.Close();
    m_cbAnniSelect->setCurrentIndex(0);
}

// Turns the entry into a year, with 0 meaning no filter. "2021" gives 2021, while "Tutti", an
// empty text or anything else that is not a whole number gives 0 and shows all rows again.
void TfrVorTfrGrid::SelectYear(const QString& entry) {
    bool numeric = false;
    const int year = entry.toInt(&numeric);
    // The condition covers both tests: it reads as (all years or not numeric) ? 0 : year.
    m_filterYear = entry == AllYears() || !numeric ? 0 : year;
    if (m_filterYear == 0) {
        m_xqcMain->SetFiltered(false);
        m_xqcMain->SetFilterPredicate({});
        return;
    }
    // The predicate holds its own copy of the year, so it does not depend on the member or on this
    // call still running when rows are tested.
    const int wanted = m_filterYear;
    m_xqcMain->SetFilterPredicate([wanted](TEmClientDataSet& row) {
        const QDate end = row.FieldByName(QStringLiteral("DTFRAL"))->AsDate();
        // A declaration without an end date matches no year and is visible only under "Tutti". For
        // 2021, an end on 31 December 2021 is kept and one on 1 January 2022 is not.
        return !EmDate::IsZeroDate(end) && end.year() == wanted;
    });
    m_xqcMain->SetFiltered(true);
}

// Sets only the two print commands, which need nothing but a row. "Modello" and the correction of
// amounts also depend on the state of the data set or of the declaration, so
// CurrentDeclarationChanged sets those.
void TfrVorTfrGrid::UpdateActions() {
    TfrEmDBRWGrid::UpdateActions();
    // SetDataSet runs this before the declaration commands exist.
    if (acStampaPeriodi)
        acStampaPeriodi->setEnabled(m_xqcMain && m_xqcMain->Active() && !m_xqcMain->IsEmpty());
    if (acStampaModello)
        acStampaModello->setEnabled(m_xqcMain && m_xqcMain->Active() && !m_xqcMain->IsEmpty());
}

// The detail and the redemptions are read into local data sets that live just for this print.
void TfrVorTfrGrid::PrintModel() {
    TEmQueryCollection& ds = *m_xqcMain;
    if (!ds.Active() || ds.IsEmpty())
        return;
    const TEmWaitCursor wait;
    TdmVorCalcolaTfr& computation = TdmVorCalcolaTfr::Required();
    TEmClientDataSet detail;
    computation.LoadDeclarationDetail(ds, detail);
    detail.First();
    TEmQueryCollection redemptions;
    computation.OpenRedemptions(ds, redemptions);
    // A module of its own: it reads the school as it is now, and the file opens when written.
    TdmVorPdf pdf;
    pdf.PrintDeclaration(detail, redemptions, true, static_cast<int>(ds.FieldByName(QStringLiteral("ITFR1_2"))->AsInteger()),
                         ds.FieldByName(QStringLiteral("ITFRID"))->AsInteger());
    // Set after the print has returned, so an exception on the way leaves the path of the previous
    // print in place.
    m_lastPrint = pdf.LastFile();
}

void TfrVorTfrGrid::PrintPeriods() {
    TEmQueryCollection& ds = *m_xqcMain;
    if (!ds.Active() || ds.IsEmpty())
        return;
    // The period page shows the current declaration's rows (opened here when it never was).
    m_periods->OpenForKey(QStringLiteral("ITFRID"), ds.FieldByName(QStringLiteral("ITFRID"))->AsInteger(), false);
    TdmVorReport::Required().ShowPeriodsReport(ds, *m_periods->xqcMain());
}

bool TfrVorTfrGrid::CanDelete() const {
    if (!m_xqcMain->Active() || m_xqcMain->IsEmpty())
        return false;
    // The key of the file is passed as a variant and not as a number, so the rule can tell a
    // missing key from an actual one.
    return TVorDichiarazioni::CanDelete(m_xqcMain->FieldByName(QStringLiteral("ITFRTID"))->Value());
}

void TfrVorTfrGrid::MarkOnPaper() {
    TEmQueryCollection& ds = *m_xqcMain;
    if (!ds.Active() || ds.IsEmpty())
        return;
    // Checked before the question is asked: a double click on the legend for a declaration that
    // cannot be marked ends here without a message.
    if (!TVorDichiarazioni::CanMarkOnPaper(TVorDichiarazioni::State(ds)))
        return;
    if (EmMessageDlg(QStringLiteral("Si vuole segnare questo modello da inviare come cartaceo ?"),
                     TEmMsgDlgType::mtWarning, mbYes | mbNo) != mrYes)
        return;
    // The state image is drawn from the rows in memory, so the list is read again once the mark is
    // stored.
    if (TdmVorCalcolaTfr::Required().MarkSentOnPaper(ds.FieldByName(QStringLiteral("ITFRID"))->AsInteger()))
        DoRefresh();
}

void TfrVorTfrGrid::OpenDeclaration() {
    if (!m_xqcMain->Active() || m_xqcMain->IsEmpty())
        return;
    TfmVorTfrDic::EditDeclaration(*m_xqcMain);
}

// Brings the frame in line with the current row. A row counts only in browse state, so the
// commands are off and the name is empty while a record is being changed. An open but empty list
// closes the period rows; a closed list, or one not in browse state, returns early and leaves the
// period frame as it was.
void TfrVorTfrGrid::CurrentDeclarationChanged() {
    TEmQueryCollection& ds = *m_xqcMain;
    const bool hasRow = ds.Active() && !ds.IsEmpty() && ds.State() == TEmDataSetState::Browse;
    acDich->setEnabled(hasRow);
    m_laDipendente->setText(hasRow ? ds.FieldByName(QStringLiteral("SANACOGNOMENOME"))->AsString() : QString());
    m_legend->SetFileName(hasRow ? ds.FieldByName(QStringLiteral("STFRTNOMEFILEEXP"))->AsString() : QString());
    acModifyValue->setEnabled(hasRow && TVorDichiarazioni::CanCorrectAmounts(TVorDichiarazioni::State(ds)));
    if (!ds.Active() || ds.State() != TEmDataSetState::Browse)
        return;
    // A period row being edited is posted before the frame follows the declaration.
    TEmQueryCollection& periods = *m_periods->xqcMain();
    if (periods.Active() && periods.State() != TEmDataSetState::Browse)
        periods.Post();
    // Not forced, unlike the calls around a correction: here the key normally changes with the
    // row.
    if (hasRow)
        m_periods->OpenForKey(QStringLiteral("ITFRID"), ds.FieldByName(QStringLiteral("ITFRID"))->AsInteger(), false);
    else
        m_periods->CloseData();
    UpdateActions();
}

// The year filter acts on the declarations, so it is locked on the period page; changing it there
// could switch the current declaration, and with it the period rows on view. The legend changes
// with the page because the two grids use different images.
void TfrVorTfrGrid::PageChanged(int index) {
    const bool periods = pcMain()->widget(index) == m_tsPeriodi;
    m_laFiltra->setEnabled(!periods);
    m_cbAnniSelect->setEnabled(!periods);
    if (periods)
        m_legend->ShowPeriodsLegend();
    else
        m_legend->ShowDeclarationsLegend();
}

QVariant TfrVorTfrGrid::CellStyle(const TEmDataSetModel& model, const QModelIndex& index, int role) const {
    return m_legend->StatusCell(model, index, role);
}

// Repeats the state test of the action, because the method is public and can be called without it.
// False means not correctable, no period rows, or a dialog that did not complete. The
// recalculation is handed to the dialog as a callback instead of being run afterwards, so it
// becomes part of the dialog's own saving.
bool TfrVorTfrGrid::ModifyValue() {
    TEmQueryCollection& ds = *m_xqcMain;
    if (!ds.Active() || ds.IsEmpty() || !TVorDichiarazioni::CanCorrectAmounts(TVorDichiarazioni::State(ds)))
        return false;
    // The period frame stays still while the dialog works on the same declaration.
    m_periods->setEnabled(false);
    // Enables the frame again on each way out: the early return for no rows, the normal end and an
    // exception.
    struct Enable {
        QWidget* frame;
        ~Enable() { frame->setEnabled(true); }
    } enable{m_periods};
    TEmQueryCollection& periods = *m_periods->xqcMain();
    m_periods->OpenForKey(QStringLiteral("ITFRID"), ds.FieldByName(QStringLiteral("ITFRID"))->AsInteger(), false);
    if (periods.IsEmpty())
        return false;  // nothing to correct
    const bool done =
        TfmVorTfrPerModifyValue::ModifyPeriodValues(periods, [this] { RecalculateAfterCorrection(); });
    // What the database holds now: the corrections, or the rows as they were.
    m_periods->OpenForKey(QStringLiteral("ITFRID"), ds.FieldByName(QStringLiteral("ITFRID"))->AsInteger(), true);
    return done;
}

// The order matters: the period rows are read again first, so that the totals are computed from
// the corrected amounts and not from those still in memory. The log row comes last, so a failed
// recalculation that throws leaves no entry.
void TfrVorTfrGrid::RecalculateAfterCorrection() {
    TEmQueryCollection& ds = *m_xqcMain;
    m_periods->OpenForKey(QStringLiteral("ITFRID"), ds.FieldByName(QStringLiteral("ITFRID"))->AsInteger(), true);
    TdmVorCalcolaTfr::Required().RecalculateTotals(ds, *m_periods->xqcMain());
    WriteCorrectionLog();
}

// Uses only the given row and touches no member. For form 2 the text begins "TFR 2 : modifica
// manuale periodi per il dipendente: ", followed by fiscal code, surname, first name and the two
// dates.
QString TfrVorTfrGrid::CorrectionLogText(const TEmClientDataSet& header) {
    const auto text = [&header](const char* name) { return header.FieldByName(QString::fromLatin1(name))->AsString(); };
    const auto date = [&header](const char* name) {
        return EmDate::FormatItalian(header.FieldByName(QString::fromLatin1(name))->AsDate());
    };
    const QString employee = text("SANACODFISCALE") + QStringLiteral(" - ") + text("SANACOGNOME") +
                             QStringLiteral(" ") + text("SANANOME") + QStringLiteral("| MODELLO: Data inizio: ") +
                             date("DTFRDAL") + QStringLiteral(" Data fine: ") + date("DTFRAL");
    // Both values go into a single arg call, which replaces them in one pass; a percent sign
    // followed by a digit inside the employee text is therefore not taken for a placeholder.
    return QStringLiteral("TFR %1 : modifica manuale periodi per il dipendente: %2 ").arg(text("ITFR1_2"), employee);
}

// Describes the list's current row, so the list must still stand on the corrected declaration when
// this runs.
void TfrVorTfrGrid::WriteCorrectionLog() {
    TEmSQLQuery insert;
    const qint64 id = TDazUtil::NextId(insert, QStringLiteral("TYLOG"));
    // The same query object first fetches the new id and then carries the insert, so it is closed
    // before the other command is loaded.
    insert.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_TYLOG_INS"), insert, QStringLiteral("EXECUTE"));
    insert.ParamByName(QStringLiteral("IYLOGID")).SetAsInteger(id);
    // The user recorded is the one of the database connection.
    insert.ParamByName(QStringLiteral("SYLOGUSRLOGIN")).SetAsString(insert.Connection()->UserName());
    insert.ParamByName(QStringLiteral("SYLOGAPPCOD")).SetAsString(QStringLiteral("VOR"));
    insert.ParamByName(QStringLiteral("SYLOGAPPDESC")).SetAsString(QStringLiteral("MOD. MANUALE PERIODI"));
    insert.ParamByName(QStringLiteral("SYLOGACTCOD")).SetAsString(QStringLiteral("MODMAN_PER"));
    insert.ParamByName(QStringLiteral("DYLOGDATAORA")).SetAsDateTime(QDateTime::currentDateTime());
    insert.ParamByName(QStringLiteral("SYLOGDESC")).SetAsString(CorrectionLogText(*m_xqcMain));
    insert.ExecSQL();
}
