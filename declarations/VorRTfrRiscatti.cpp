/*
 * Shows the redemption rows of one declaration as a list and a detail page and writes them back
 * row by row. OpenRedemptionList loads the rows; the callbacks set in the constructor then take a
 * row from its first defaults, through the checks before a post, to its key on insert. Most
 * columns travel through field bindings, but the four month columns are moved by hand: ShowMonths
 * copies the row to the boxes, StoreMonths copies the boxes to the row, and m_showingMonths marks
 * that a copy is running. SetDeclarationKey must be called before a row is added, because opening
 * the list does not set the key that new rows receive.
 */
#include "VorRTfrRiscatti.h"

#include "DateHelpers.h"
#include "DazUUtil.h"
#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "EmFieldBindings.h"
#include "EmSearchDialog.h"
#include "PesCQueryText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QScopeGuard>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

namespace {

// Passed to the key generator when a new row is inserted, so it must name the table whose IRISID
// is being drawn.
const QString kTable = QStringLiteral("TRIS_RISCATTI");
const QString kKey = QStringLiteral("ITFRID");
// Counted in QString characters. The two messages in CheckRow spell out 150 themselves, so a new
// limit has to be changed there too.
constexpr int kReasonLength = 150;

// The school-year values the year lookups offer; the framework's placeholder takes no condition.
const QString kYearStatement =
    QStringLiteral("select a.iansvalore as id, a.iansvalore        from tans_anniscolast a    WHERE ##WHERE##            ");

// The columns behind the check boxes of the detail page. OnNewRecord sets them to 0, the unchecked
// value of those bindings; a check box added to the page needs its column here too, or a new row
// starts with that column unset.
const QStringList kMarks = {QStringLiteral("LRIS1RATATRA"),   QStringLiteral("LRISULTRATATRA"),
                            QStringLiteral("LRISNOPAGESO"),   QStringLiteral("LRISNOPAGCESSSRV"),
                            QStringLiteral("LRISRATEINTERR"), QStringLiteral("LRISNOTRATT"),
                            QStringLiteral("LRISPAGUNSOL")};
const QList<QPair<QString, QString>> kDateLabels = {
    {QStringLiteral("DRISDAL"), QStringLiteral("Periodo Dal")},
    {QStringLiteral("DRISAL"), QStringLiteral("Periodo Al")},
    {QStringLiteral("DRISDELDATA"), QStringLiteral("Data della deliberazione")},
    {QStringLiteral("DRISPAGUNSOLDATA"), QStringLiteral("Data del pagamento in un'unica soluzione")}};
const QString kExemption = QStringLiteral("LRISNOPAGESO");
const QString kEndOfService = QStringLiteral("LRISNOPAGCESSSRV");

// Turns the framework's zero date into an invalid QDate, so that a date never entered and a date
// stored as zero are both refused as missing by CheckPeriodDate.
QDate DateOf(const TEmClientDataSet& row, const char* name) {
    const QDate date = row.FieldByName(QLatin1String(name))->AsDate();
    return EmDate::IsZeroDate(date) ? QDate() : date;
}

QString TextOf(const TEmClientDataSet& row, const char* name) {
    return row.FieldByName(QLatin1String(name))->AsString();
}

}  // namespace

// The position in this list links a column to its box: entry i belongs to m_monthBoxes.at(i).
// BuildDetailPage has to create the boxes in this order, since ShowMonths and StoreMonths pair the
// two by index alone.
const QStringList& TfrVorTfrRiscatti::MonthColumns() {
    static const QStringList columns = {QStringLiteral("SRIS1RATAMESE"), QStringLiteral("SRISULTRATAMESE"),
                                        QStringLiteral("SRISRIPRMESE"), QStringLiteral("SRISPROSMESE")};
    return columns;
}

// The empty first entry stands for "no month" and makes the index equal the month number, GENNAIO
// being 1 and DICEMBRE 12. The texts themselves are what the month columns store, so changing one
// would leave rows already saved with a text the list no longer knows.
const QStringList& TfrVorTfrRiscatti::MonthNames() {
    static const QStringList names = {QString(),
                                      QStringLiteral("GENNAIO"),
                                      QStringLiteral("FEBBRAIO"),
                                      QStringLiteral("MARZO"),
                                      QStringLiteral("APRILE"),
                                      QStringLiteral("MAGGIO"),
                                      QStringLiteral("GIUGNO"),
                                      QStringLiteral("LUGLIO"),
                                      QStringLiteral("AGOSTO"),
                                      QStringLiteral("SETTEMBRE"),
                                      QStringLiteral("OTTOBRE"),
                                      QStringLiteral("NOVEMBRE"),
                                      QStringLiteral("DICEMBRE")};
    return names;
}

TfrVorTfrRiscatti::TfrVorTfrRiscatti(QWidget* parent) : TfrEmDBRWGrid(parent) {
    setObjectName(QStringLiteral("frVorTfrRiscatti"));
    m_xqcMain = new TEmQueryCollection(this);
    m_xqcMain->setObjectName(QStringLiteral("xqcMain"));
    m_xqcMain->SetPacketRecords(25);
    m_xqcMain->SetAutoBuild(false);
    SetDataSet(m_xqcMain);
    SetAutoApply(true);  // every posted or deleted row is written at once

    m_lbName = new QLabel(orFrame());
    m_lbName->setObjectName(QStringLiteral("lbName"));
    QFont bold = m_lbName->font();
    bold.setBold(true);
    m_lbName->setFont(bold);
    // Puts the name directly after the toolbar. If the toolbar is not in this layout, indexOf
    // gives -1 and the label lands at position 0; if the layout is not a QHBoxLayout, the label is
    // not placed in it at all.
    if (auto* bar = qobject_cast<QHBoxLayout*>(orFrame()->layout()))
        bar->insertWidget(bar->indexOf(xoaCustom()) + 1, m_lbName);

    // Widths in characters, from the pixel widths of the list (65 and 75).
    SetColumns({TEmGridColumn(QStringLiteral("DRISDAL"), QStringLiteral("Periodo dal"), 10, {}, true),
                TEmGridColumn(QStringLiteral("DRISAL"), QStringLiteral("al"), 10, {}, true),
                TEmGridColumn(QStringLiteral("IRISPOSNUM"), QStringLiteral("Posizione num."), 12, {}, true),
                TEmGridColumn(QStringLiteral("IRISDELNUM"), QStringLiteral("Delib. num."), 10, {}, true),
                TEmGridColumn(QStringLiteral("DRISDELDATA"), QStringLiteral("del"), 10, {}, true),
                TEmGridColumn(QStringLiteral("IRISRATENUM"), QStringLiteral("Num. Rate"), 10, {}, true)});
    Model()->SetReadOnly(true);  // rows are entered on the detail page

    m_yearSearch = new TEmSearchDialog(this);
    m_yearSearch->setObjectName(QStringLiteral("xsdAnni"));
    // The placeholder becomes a condition that holds for every row, so the form offers all school
    // years.
    m_yearSearch->SetSQL(QString(kYearStatement).replace(QStringLiteral("##WHERE##"), QStringLiteral("1 = 1")));
    m_yearSearch->SetColumns({TEmSearchColumn(QStringLiteral("ID"), QString(), 0, false, false),
                              TEmSearchColumn(QStringLiteral("IANSVALORE"), QStringLiteral("Anno"), 50, true, true)});
    // The key is the year value and not the ID, because ChooseYear writes Key() straight into the
    // year column.
    m_yearSearch->SetKeyField(QStringLiteral("IANSVALORE"));
    m_yearSearch->SetCaption(QStringLiteral("Anno"));

    BuildDetailPage();

    // The months are stored first, so that the row being checked and posted already holds what the
    // boxes show. Throwing here stops the post, with the refusal as the message.
    m_xqcMain->BeforePost = [this](TEmClientDataSet& row) {
        StoreMonths();
        const QString refusal = CheckRow(row);
        if (!refusal.isEmpty())
            throw EEmWarning(refusal);
    };
    m_xqcMain->AfterPost = [this](TEmClientDataSet&) {
        // Written here, not only by the post button: moving to another row posts as well, and a
        // row posted in memory alone would be lost with the dialog. A refused row is reported.
        RunGuarded([this] { ApplyChanges(); });
        ShowMonths();
        pcMain()->setCurrentWidget(tsGrid());
    };
    // Gives a new row its declaration and its unchecked marks while it exists only in memory.
    // IRISID is left out on purpose here: it is drawn in BeforeUpdateRecord, so a row that is
    // cancelled uses up no key.
    m_xqcMain->OnNewRecord = [this](TEmClientDataSet& row) {
        row.FieldByName(kKey)->SetAsInteger(m_declarationKey);
        for (const QString& mark : kMarks)
            row.FieldByName(mark)->SetAsInteger(0);
    };
    m_xqcMain->AfterInsert = [this](TEmClientDataSet&) { ShowMonths(); };
    m_xqcMain->AfterCancel = [this](TEmClientDataSet&) { ShowMonths(); };
    m_xqcMain->BeforeUpdateRecord = [this](TEmUpdateKind kind, TEmUpdateRow& row) {
        return BeforeUpdateRecord(kind, row);
    };
    // The month boxes have no bindings, so each way the current row or its data can change has to
    // refresh them explicitly. Without these connections they would go on showing the months of
    // the row left behind.
    connect(m_xqcMain, &TEmClientDataSet::currentChanged, this, [this] { ShowMonths(); });
    connect(m_xqcMain, &TEmClientDataSet::rowsReset, this, [this] { ShowMonths(); });
    connect(m_xqcMain, &TEmClientDataSet::rowChanged, this, [this] { ShowMonths(); });
    connect(m_xqcMain, &TEmClientDataSet::fieldChanged, this, [this](int field) { FieldChanged(field); });
    // The list opens on the first page; a double click on a row shows its detail.
    connect(grFrame(), &QAbstractItemView::doubleClicked, this,
            [this] { pcMain()->setCurrentWidget(m_tsDettaglio); });
}

TfrVorTfrRiscatti::~TfrVorTfrRiscatti() {
    // The data set is a child object and is deleted only by the QObject base destructor, after the
    // members of this class are gone. Its signals and callbacks capture this, so they are cut
    // here, before anything sent during the teardown can reach a half-destroyed frame.
    disconnect(m_xqcMain, nullptr, this, nullptr);
    m_xqcMain->BeforePost = nullptr;
    m_xqcMain->AfterPost = nullptr;
    m_xqcMain->OnNewRecord = nullptr;
    m_xqcMain->AfterInsert = nullptr;
    m_xqcMain->AfterCancel = nullptr;
    m_xqcMain->BeforeUpdateRecord = nullptr;
}

// Builds the page from small local helpers that create a control, bind it to its column and
// register it by name. The helpers capture by reference and are used only during this call; the
// slots connected here outlive it and therefore capture their index or column by value.
void TfrVorTfrRiscatti::BuildDetailPage() {
    m_tsDettaglio = AddPage(QStringLiteral("tsDettaglio"), QStringLiteral("Dettaglio"));
    auto* grid = new QGridLayout(m_tsDettaglio);
    // Shared by addLine and by the two memos added directly to the grid; each use takes the next
    // row, which keeps the page in the order of the calls.
    int line = 0;
    // A row of captions and controls, left to right; the last one takes what is left of the line.
    const auto addLine = [&](const QList<QWidget*>& widgets) {
        auto* row = new QHBoxLayout;
        for (QWidget* w : widgets)
            row->addWidget(w);
        row->addStretch(1);
        grid->addLayout(row, line++, 0);
    };
    const auto caption = [this](const QString& text) { return new QLabel(text, m_tsDettaglio); };
    // The maps are searched with upper-case names, so a column must be passed in upper case or
    // Editor() will not find it. Month boxes do not go through here, and Editor() returns nullptr
    // for their columns.
    const auto named = [this](QWidget* w, const QString& column) {
        w->setObjectName(QStringLiteral("ed") + column);
        m_editors.insert(column, w);
        return w;
    };
    const auto dateEdit = [&](const QString& column) {
        auto* edit = new QDateEdit(m_tsDettaglio);
        edit->setCalendarPopup(true);
        new TEmDateEditBinding(edit, m_xqcMain, column);
        return named(edit, column);
    };
    const auto lineEdit = [&](const QString& column, int maxLength, int chars) {
        auto* edit = new QLineEdit(m_tsDettaglio);
        // A maxLength of 0 means that no limit of its own is set, as for the amounts and the
        // instalment counts.
        if (maxLength > 0)
            edit->setMaxLength(maxLength);
        // Room for the given number of digits plus 12 pixels for frame and margins: with digits 7
        // pixels wide, 14 characters give 7 * 14 + 12 = 110 pixels.
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12);
        new TEmLineEditBinding(edit, m_xqcMain, column);
        return named(edit, column);
    };
    const auto checkBox = [&](const QString& column, const QString& text) {
        auto* box = new QCheckBox(text, m_tsDettaglio);
        new TEmCheckBoxBinding(box, m_xqcMain, column, 1, 0);
        return named(box, column);
    };
    const auto memo = [&](const QString& column) {
        auto* edit = new QPlainTextEdit(m_tsDettaglio);
        edit->setFixedHeight(edit->fontMetrics().height() * 3 + 10);
        new TEmMemoBinding(edit, m_xqcMain, column);
        return named(edit, column);
    };
    // The index of a box is the number of boxes made before it, so the calls below must follow
    // MonthColumns(). They stand in braced lists, which C++ evaluates from left to right.
    const auto monthBox = [&](const QString& column) {
        auto* box = new QComboBox(m_tsDettaglio);
        box->setObjectName(QStringLiteral("cb") + column);
        box->addItems(MonthNames());
        const int index = static_cast<int>(m_monthBoxes.size());
        m_monthBoxes.append(box);
        // activated is sent only when the user picks an entry, unlike currentIndexChanged, so the
        // setCurrentIndex calls in ShowMonths do not come back as choices that would put the row
        // into edit.
        connect(box, &QComboBox::activated, this, [this, index] { RunGuarded([this, index] { MonthChosen(index); }); });
        return static_cast<QWidget*>(box);
    };
    const auto yearLookup = [&](const QString& column) {
        auto* holder = new QWidget(m_tsDettaglio);
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1);
        // The cast is sound because lineEdit always creates a QLineEdit and only returns it as a
        // QWidget. The edit is then moved into the holder, so that it and its button are laid out
        // as one control.
        auto* edit = static_cast<QLineEdit*>(lineEdit(column, 4, 5));
        edit->setParent(holder);
        auto* button = new QToolButton(holder);
        button->setObjectName(QStringLiteral("bt") + column);
        button->setText(QStringLiteral("..."));
        button->setToolTip(QStringLiteral("Scegli l'anno"));
        connect(button, &QToolButton::clicked, this, [this, column] { RunGuarded([this, column] { ChooseYear(column); }); });
        layout->addWidget(edit);
        layout->addWidget(button);
        m_yearEdits.insert(column, edit);
        m_yearButtons.insert(column, button);
        return holder;
    };

    // The numbers are texts as the acts write them ("123/2001"), as wide as their columns.
    addLine({caption(QStringLiteral("Periodo dal ")), dateEdit(QStringLiteral("DRISDAL")), caption(QStringLiteral("al")),
             dateEdit(QStringLiteral("DRISAL")), caption(QStringLiteral("Posizione n°")),
             lineEdit(QStringLiteral("IRISPOSNUM"), 20, 14)});
    addLine({caption(QStringLiteral("Deliberazione n°")), lineEdit(QStringLiteral("IRISDELNUM"), 20, 14),
             caption(QStringLiteral("Del")), dateEdit(QStringLiteral("DRISDELDATA")), caption(QStringLiteral("numero rate")),
             lineEdit(QStringLiteral("IRISRATENUM"), 0, 5)});
    addLine({checkBox(QStringLiteral("LRIS1RATATRA"), QStringLiteral("La prima rata è stata trattenuta il mese di ")),
             monthBox(MonthColumns().at(0)), caption(QStringLiteral("dell' anno")),
             yearLookup(QStringLiteral("IRIS1RATAANNO"))});
    addLine({checkBox(QStringLiteral("LRISULTRATATRA"), QStringLiteral("L' ultima rata è stata trattenuta il mese di ")),
             monthBox(MonthColumns().at(1)), caption(QStringLiteral("dell' anno")),
             yearLookup(QStringLiteral("IRISULTRATAANNO"))});
    addLine({caption(QStringLiteral("In totale risultano pagate n° rate")), lineEdit(QStringLiteral("IRISTOTNRRATE"), 0, 5),
             caption(QStringLiteral("per complessivi €")), lineEdit(QStringLiteral("FRISCOMPL"), 0, 12)});
    addLine({checkBox(kExemption, QStringLiteral("Le successive rate non sono state pagate perchè l'iscritto ha chiesto "
                                                 "l'esonero"))});
    addLine({checkBox(kEndOfService,
                      QStringLiteral("Le successive rate non sono state pagate per cessazione dal servizio"))});
    addLine({checkBox(QStringLiteral("LRISRATEINTERR"), QStringLiteral("Il pagamento delle successive rate, interrotto perchè"))});
    grid->addWidget(memo(QStringLiteral("SRISINTERRDESC")), line++, 0);
    addLine({caption(QStringLiteral("è ripreso nel mese di")), monthBox(MonthColumns().at(2)),
             caption(QStringLiteral("dell' anno")), yearLookup(QStringLiteral("IRISRIPRANNO"))});
    addLine({caption(QStringLiteral("ed è proseguito fino a tutto il mese di")), monthBox(MonthColumns().at(3)),
             caption(QStringLiteral("dell' anno")), yearLookup(QStringLiteral("IRISPROSANNO"))});
    addLine({caption(QStringLiteral("In questo secondo periodo risultano pagate altre n°")),
             lineEdit(QStringLiteral("IRIS2PRATENUM"), 0, 5), caption(QStringLiteral("rate per complessivi €")),
             lineEdit(QStringLiteral("FRIS2PCOMPL"), 0, 12)});
    addLine({checkBox(QStringLiteral("LRISNOTRATT"), QStringLiteral("Non è stata operata alcuna ritenuta perchè"))});
    grid->addWidget(memo(QStringLiteral("SRISNOTRATTDESC")), line++, 0);
    addLine({checkBox(QStringLiteral("LRISPAGUNSOL"),
                      QStringLiteral("L'iscritto ha effettuato il pagamento in un' unica soluzione in data")),
             dateEdit(QStringLiteral("DRISPAGUNSOLDATA"))});
    addLine({caption(QStringLiteral("sul c.c.p. per euro : ")), lineEdit(QStringLiteral("FRISCCPEURO"), 0, 12)});
    // Sixteen rows, 0 to 15, have been added by now, so line is 16: an empty row below the last
    // one that takes the spare height and keeps the controls together at the top.
    grid->setRowStretch(line, 1);
}

// Can be called again for another declaration: the statement is loaded and formatted only while
// the command text is empty, later calls just change the parameter and reopen. It does not touch
// m_declarationKey, so the caller has to keep that key in step with keyValue.
void TfrVorTfrRiscatti::OpenRedemptionList(const QString& keyName, qint64 keyValue) {
    m_xqcMain->Close();
    if (m_xqcMain->CommandText().isEmpty()) {
        QueryStore().LoadCollection(QStringLiteral("QRY_TRIS_RISCATTI"), *m_xqcMain);
        TPesQueryText::FormatCommand(*m_xqcMain, {QStringLiteral("WHERE ITFRID=:ITFRID")});
        // The reasons are checked against their length with their own messages before the post.
        m_xqcMain->SetFieldType(QStringLiteral("SRISINTERRDESC"), TEmFieldType::Memo);
        m_xqcMain->SetFieldType(QStringLiteral("SRISNOTRATTDESC"), TEmFieldType::Memo);
    }
    m_xqcMain->ParamByName(keyName).SetAsInteger(keyValue);
    m_xqcMain->Open();
    // Labels name the dates in the framework's messages (a value that does not convert).
    for (const auto& [column, label] : kDateLabels)
        m_xqcMain->FieldByName(column)->SetDisplayLabel(label);
    pcMain()->setCurrentWidget(tsGrid());
    ShowMonths();
}

// Accepts the column in any case and returns nullptr for one that is not a month column.
QComboBox* TfrVorTfrRiscatti::MonthBox(const QString& column) const {
    const qsizetype index = MonthColumns().indexOf(column.toUpper());
    return index < 0 ? nullptr : m_monthBoxes.at(index);
}

// QHash::value gives nullptr for a column without a year lookup; the same holds for YearButton and
// Editor.
QLineEdit* TfrVorTfrRiscatti::YearEdit(const QString& column) const { return m_yearEdits.value(column.toUpper()); }

QToolButton* TfrVorTfrRiscatti::YearButton(const QString& column) const {
    return m_yearButtons.value(column.toUpper());
}

QWidget* TfrVorTfrRiscatti::Editor(const QString& column) const { return m_editors.value(column.toUpper()); }

// A closed data set counts as not editing, so callers need no check of their own before asking.
bool TfrVorTfrRiscatti::Editing() const {
    const TEmDataSetState state = m_xqcMain->Active() ? m_xqcMain->State() : TEmDataSetState::Inactive;
    return state == TEmDataSetState::Edit || state == TEmDataSetState::Insert;
}

// Reports a missing date before a late one. 29/05/2000 passes and 30/05/2000 is refused; the
// message holds its limit as text and has to be changed together with LastRedeemableDay().
QString TfrVorTfrRiscatti::CheckPeriodDate(const QDate& date, bool dal) {
    const QString name = dal ? QStringLiteral("Dal") : QStringLiteral("Al");
    if (!date.isValid() || EmDate::IsZeroDate(date))
        return QStringLiteral("Data \"Periodo %1\" obbligatoria").arg(name);
    if (date > LastRedeemableDay())
        return QStringLiteral("Data \"Periodo %1\" non valida, deve esssere minore di 30/05/2000").arg(name);
    return QString();
}

// Returns the first refusal only, since each check runs just while refusal is still empty. The
// comparison of the two dates therefore always works on valid ones: Dal 01/03/1995 with Al
// 28/02/1995 is refused, the same day in both passes. A reason of exactly 150 characters passes,
// one of 151 does not.
QString TfrVorTfrRiscatti::CheckRow(const TEmClientDataSet& row) {
    const QDate from = DateOf(row, "DRISDAL");
    const QDate to = DateOf(row, "DRISAL");
    QString refusal = CheckPeriodDate(from, true);
    if (refusal.isEmpty())
        refusal = CheckPeriodDate(to, false);
    if (refusal.isEmpty() && to < from)
        refusal = QStringLiteral("Data \"Periodo Al\" non valida, deve essere uguale o successiva alla data "
                                 "\"Periodo Dal\"");
    if (refusal.isEmpty() && TextOf(row, "SRISINTERRDESC").size() > kReasonLength)
        refusal = QStringLiteral("Il motivo dell'interruzione del pagamento delle rate può essere lungo al massimo "
                                 "150 caratteri");
    if (refusal.isEmpty() && TextOf(row, "SRISNOTRATTDESC").size() > kReasonLength)
        refusal = QStringLiteral("Il motivo per cui non è stata operata alcuna ritenuta può essere lungo al massimo "
                                 "150 caratteri");
    return refusal;
}

void TfrVorTfrRiscatti::ShowMonths() {
    // Editing() covers a first row being entered into a list that is otherwise empty. Without a
    // row the boxes are shown blank and disabled.
    const bool hasRow = m_xqcMain->Active() && (!m_xqcMain->IsEmpty() || Editing());
    m_showingMonths = true;
    for (int i = 0; i < m_monthBoxes.size(); ++i) {
        QComboBox* box = m_monthBoxes.at(i);
        // A text of older data that is not a month name stays visible (and stored) as it is.
        while (box->count() > MonthNames().size())
            box->removeItem(box->count() - 1);
        const QString text = hasRow ? m_xqcMain->FieldByName(MonthColumns().at(i))->AsString().trimmed() : QString();
        // MatchFixedString ignores case, so a stored "marzo" selects MARZO at index 3. StoreMonths
        // compares exactly and writes "MARZO" back at the next post.
        int index = text.isEmpty() ? 0 : box->findText(text, Qt::MatchFixedString);
        if (index < 0) {
            // The unknown text becomes an extra entry after the 13 standard ones, at index 13. The
            // loop above removes it at the next refresh, so it is not offered for other rows.
            box->addItem(text);
            index = box->count() - 1;
        }
        box->setCurrentIndex(index);
        box->setEnabled(hasRow && !ReadOnly());
    }
    m_showingMonths = false;
}

// Writes only what differs, leaving untouched columns unmarked as changed. An empty box clears its
// column to null instead of storing an empty text.
void TfrVorTfrRiscatti::StoreMonths() {
    if (!Editing())
        return;
    // The boxes not yet stored keep their texts while the others are written.
    const bool showing = m_showingMonths;
    // Each write below reports a changed field, and FieldChanged would answer with ShowMonths,
    // resetting the boxes still to be read from the old row values. The guard puts the former flag
    // back even when a write throws.
    m_showingMonths = true;
    const auto restore = qScopeGuard([this, showing] { m_showingMonths = showing; });
    for (int i = 0; i < m_monthBoxes.size(); ++i) {
        TEmField* field = m_xqcMain->FieldByName(MonthColumns().at(i));
        const QString text = m_monthBoxes.at(i)->currentText();
        if (text.isEmpty()) {
            if (!field->IsNull())
                field->Clear();
        } else if (field->IsNull() || field->AsString() != text) {
            field->SetAsString(text);
        }
    }
}

void TfrVorTfrRiscatti::MonthChosen(int index) {
    if (m_showingMonths || !m_xqcMain->Active() || ReadOnly())
        return;
    // Read before Edit(), because the refresh that follows it sets the box back to the stored
    // month.
    const QString chosen = m_monthBoxes.at(index)->currentText();
    if (!Editing()) {
        m_xqcMain->Edit();  // shows the row's months again: the choice is put back below
        m_monthBoxes.at(index)->setCurrentText(chosen);
    }
    StoreMonths();
    UpdateActions();
}

// The row goes into edit only after a year has been picked, so closing the search without a choice
// leaves it as it was. The current year is passed as the starting value, or an invalid QVariant
// when there is none.
void TfrVorTfrRiscatti::ChooseYear(const QString& column) {
    if (!m_xqcMain->Active() || ReadOnly())
        return;
    TEmField* field = m_xqcMain->FieldByName(column);
    if (!m_yearSearch->Execute(field->IsNull() ? QVariant() : QVariant(field->AsInteger())))
        return;
    if (!Editing())
        m_xqcMain->Edit();
    field->SetValue(m_yearSearch->Key());
    UpdateActions();
}

// Runs for each changed field and acts on two groups only: month columns, whose boxes are
// refreshed, and the two exclusive marks. Changes made while the row is not being edited are
// ignored.
void TfrVorTfrRiscatti::FieldChanged(int field) {
    if (!Editing())
        return;
    const QString name = m_xqcMain->Field(field)->FieldName();
    if (MonthColumns().contains(name, Qt::CaseInsensitive)) {
        if (!m_showingMonths)
            ShowMonths();
        return;
    }
    // The two reasons for unpaid further instalments exclude each other.
    const bool exemption = name.compare(kExemption, Qt::CaseInsensitive) == 0;
    if (m_excluding || (!exemption && name.compare(kEndOfService, Qt::CaseInsensitive) != 0))
        return;
    // Only setting a mark clears the other one; removing it changes nothing else, so both may be
    // 0.
    if (m_xqcMain->Field(field)->AsInteger() == 0)
        return;
    TEmField* other = m_xqcMain->FieldByName(exemption ? kEndOfService : kExemption);
    if (other->AsInteger() == 0)
        return;
    // Clearing the other mark sends fieldChanged again and re-enters this method, which the flag
    // ends at once. It must also be reset when the write throws, or the exclusion would stay
    // switched off for the rest of the frame's life.
    m_excluding = true;
    try {
        other->SetAsInteger(0);
    } catch (...) {
        m_excluding = false;
        throw;
    }
    m_excluding = false;
}

// Completes a new row just before it is written: it draws IRISID and sets the declaration key as
// it stands at that moment, over the one given by OnNewRecord. Updates and deletes pass through
// unchanged.
TEmUpdateRecordAction TfrVorTfrRiscatti::BeforeUpdateRecord(TEmUpdateKind kind, TEmUpdateRow& row) {
    // The month columns already hold the boxes' texts (StoreMonths before the post).
    if (kind == TEmUpdateKind::Insert) {
        row.SetNewValue(QStringLiteral("IRISID"), TDazUtil::NextId(kTable));
        row.SetNewValue(kKey, m_declarationKey);
    }
    return TEmUpdateRecordAction::Default;
}
