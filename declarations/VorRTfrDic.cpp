/*
 * Builds the tabbed form of a single declaration and carries its record from load to save and
 * print. The constructor creates the pages and binds their controls to fields of cdsMain, then
 * hooks the checks that run before a post. LoadDeclaration must come first: it keeps the address
 * of the caller's header dataset, fills the detail and sets the locks, and saving, refreshing and
 * printing do nothing useful until m_header is set. Groups of mark boxes are kept exclusive by
 * writing the record rather than the widgets. Database work goes through TdmVorCalcolaTfr, and the
 * checks refuse a post by throwing.
 */
#include "VorRTfrDic.h"

#include "ControlCodiceFiscale.h"
#include "EmExceptions.h"
#include "EmWaitCursor.h"
#include "PesUExceptions.h"
#include "VorMCalcolaTfr.h"
#include "VorRDicBen.h"
#include "vorMPdf.h"

#include <QAction>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The two values MarkClicked writes into a mark field. UpdateFundLocks compares with kSet, so an
// empty field and "0" both count as not marked there.
const QString kSet = QStringLiteral("X");
const QString kNotSet = QStringLiteral("0");
// Beneficiary fields are numbered from 1 to this value. BuildSezioneE creates one frame for each
// number and CheckBeneficiaries walks the same range, so a change here affects both the page and
// the checks.
constexpr int kBeneficiaries = 4;
constexpr int kShownAbsences = 8;  // the record has nine intervals; the form shows eight
constexpr int kMiddleYears = 25;

// Joins a base name and a number without padding or separator: Field("DTFRASSDAL", 3) gives
// "DTFRASSDAL3". Where the column name has an underscore before the number, the caller includes it
// in the base name, as in "STFRANNO_".
QString Field(const char* name, int n) {
    return QString::fromLatin1(name) + QString::number(n);
}

// Restores the record's controls even when the operation fails.
class TControlsDisabled {
public:
    explicit TControlsDisabled(TEmClientDataSet& ds) : m_ds(ds) { m_ds.DisableControls(); }
    ~TControlsDisabled() { m_ds.EnableControls(); }
    // A copy would run the destructor twice for one DisableControls call and unbalance the pair,
    // so the guard can't be copied.
    TControlsDisabled(const TControlsDisabled&) = delete;
    TControlsDisabled& operator=(const TControlsDisabled&) = delete;

private:
    TEmClientDataSet& m_ds;
};

// A page whose content scrolls when the dialog is smaller than the form.
QWidget* ScrolledPage(QTabWidget* pages, const QString& name, const QString& caption) {
    // Returns the inner widget, not the scroll area: the Build methods put their layout and
    // controls on it. Ownership follows the Qt parents, so the tab widget ends up owning the
    // scroll area, which owns the content.
    auto* scroll = new QScrollArea(pages);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    content->setObjectName(name + QStringLiteral("Content"));
    scroll->setWidget(content);
    pages->addTab(scroll, caption);
    return content;
}

// Row captions for BuildMonths, indexed by month - 1. The thirteenth entry labels the total row,
// which the record stores as if it were month 13, so the array must keep thirteen entries in this
// order.
const char* const kMonthNames[] = {"Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno", "Luglio",
                                   "Agosto",  "Settembre", "Ottobre", "Novembre", "Dicembre", "Totale"};

}  // namespace

// The order matters here: the pages bind their controls first, and only then are the dataset's
// signals connected to UpdateMarkGroups. Actions that depend on the record start disabled and are
// switched by signals or by LoadDeclaration, since there is no declaration yet.
TfrVorTfrDic::TfrVorTfrDic(QWidget* parent) : TfrVorBase(parent) {
    setObjectName(QStringLiteral("frVorTfrDic"));
    // One record: no moving, inserting, deleting or reading again.
    for (QAction* action : {acFirst, acPrior, acNext, acLast, acInsert, acDelete, acRefresh})
        action->setVisible(false);
    RefreshActionListList();

    acRefreshAna = AddAction(QStringLiteral("acRefreshAna"), QStringLiteral("Importa anag."),
                             QStringLiteral("Importa di nuovo i dati anagrafici dall'anagrafe del personale"));
    acRefreshAna->setEnabled(false);
    // The import follows the edit action, so it is offered under the same conditions. The signal
    // arrives only when acEdit changes, which is why the initial state is set by hand just above.
    connect(acEdit, &QAction::changed, this, [this] { acRefreshAna->setEnabled(acEdit->isEnabled()); });
    connect(acRefreshAna, &QAction::triggered, this, [this] {
        if (acRefreshAna->isEnabled())
            RunGuarded([this] { RefreshAna(); });
    });
    // The form as it stands, while the record is not being edited.
    acStampa = new QAction(QStringLiteral("Stampa"), this);
    acStampa->setObjectName(QStringLiteral("acStampa"));
    acStampa->setToolTip(QStringLiteral("Stampa il modello in PDF"));
    acStampa->setEnabled(false);
    // Printing reads the stored form, so it needs a loaded header, an open dataset with a record,
    // and no edit in progress. The post and edit actions serve as the trigger: when either
    // changes, the conditions are evaluated again.
    const auto followState = [this] {
        acStampa->setEnabled(m_header && cdsMain()->Active() && !cdsMain()->IsEmpty() &&
                             cdsMain()->State() == TEmDataSetState::Browse);
    };
    connect(acPost, &QAction::changed, this, followState);
    connect(acEdit, &QAction::changed, this, followState);
    connect(acStampa, &QAction::triggered, this, [this] {
        if (acStampa->isEnabled())
            RunGuarded([this] { PrintForm(); });
    });

    qquAcom.setObjectName(QStringLiteral("qquAcom"));
    qquAnaAbt.setObjectName(QStringLiteral("qquAnaAbt"));
    m_modVers.SetRecord(cdsMain());

    auto* layout = new QVBoxLayout(tsDettaglio());
    layout->setContentsMargins(0, 0, 0, 0);
    m_pcTfr = new QTabWidget(tsDettaglio());
    m_pcTfr->setObjectName(QStringLiteral("pcTfr"));
    layout->addWidget(m_pcTfr);

    // The tabs appear in the order of these calls. LoadDeclaration returns to index 0, so the
    // personal data page has to stay first for a newly loaded declaration to open on it.
    BuildAnagrafica(ScrolledPage(m_pcTfr, QStringLiteral("tsAnagrafica"), QStringLiteral("Dati anagrafici")));
    BuildSezioneA(ScrolledPage(m_pcTfr, QStringLiteral("tsSezioneA"), QStringLiteral("Sezione A")));
    // B-1 and B-3 share one layout and differ only in the year field and in the suffix placed
    // before the month number: March's salary is FTFRSTIPENDIO_3 here and FTFRSTIPENDIO_B3 on the
    // B-3 page.
    BuildMonths(ScrolledPage(m_pcTfr, QStringLiteral("tsSezioneB1"), QStringLiteral("Sezione B-1")),
                QStringLiteral("STFRANNO"), QStringLiteral("_"));
    BuildYears(ScrolledPage(m_pcTfr, QStringLiteral("tsSezioneB2"), QStringLiteral("Sezione B-2")));
    BuildMonths(ScrolledPage(m_pcTfr, QStringLiteral("tsSezioneB3"), QStringLiteral("Sezione B-3")),
                QStringLiteral("STFRANNO_B"), QStringLiteral("_B"));
    BuildSezioneE(ScrolledPage(m_pcTfr, QStringLiteral("tsSezioneE"), QStringLiteral("Sezione E")));
    BuildSezioneF(ScrolledPage(m_pcTfr, QStringLiteral("tsSezioneF"), QStringLiteral("Sezione F")));
    BuildSezioneGH(ScrolledPage(m_pcTfr, QStringLiteral("tsSezioneGH"), QStringLiteral("Sezione G e H")));
    BuildDelega(ScrolledPage(m_pcTfr, QStringLiteral("tsDelega"), QStringLiteral("Delega")));

    // The hook captures this object and refuses a post by letting an exception out, so it must be
    // removed before the object goes away; the destructor does that.
    cdsMain()->BeforePost = [this](TEmClientDataSet& ds) { cdsMainBeforePost(ds); };
    // After the bindings: the marks are shown before their groups are looked at.
    TEmClientDataSet* ds = cdsMain();
    connect(ds, &TEmClientDataSet::rowsReset, this, &TfrVorTfrDic::UpdateMarkGroups);
    connect(ds, &TEmClientDataSet::currentChanged, this, &TfrVorTfrDic::UpdateMarkGroups);
    connect(ds, &TEmClientDataSet::stateChanged, this, &TfrVorTfrDic::UpdateMarkGroups);
    connect(ds, &TEmClientDataSet::fieldChanged, this, &TfrVorTfrDic::UpdateMarkGroups);
    UpdateActions();
}

// Members such as m_groups are destroyed before the base class part. Clearing the hook and the
// connections first means that a late signal or post from the dataset can't reach UpdateMarkGroups
// or the checks when their data no longer exists.
TfrVorTfrDic::~TfrVorTfrDic() {
    cdsMain()->BeforePost = nullptr;
    disconnect(cdsMain(), nullptr, this, nullptr);
}

// The number is one-based like the field names: 1 returns the frame at index 0. Anything outside
// the frames built, such as 0 or 5, gives a null pointer, which the caller has to test.
TfrVorDicBen* TfrVorTfrDic::frVorDicBen(int n) const {
    return n >= 1 && n <= m_beneficiaries.size() ? m_beneficiaries.at(n - 1) : nullptr;
}

// ---- pages --------------------------------------------------------------------------------------

void TfrVorTfrDic::BuildAnagrafica(QWidget* page) {
    // Identity, qualification and residence are bound read-only: RefreshAna is the way to bring
    // them up to date from the personnel records. The contact, protocol, model date and note
    // fields carry no lock of their own and can be typed in.
    auto* grid = new QGridLayout(page);
    const TVorLock ro = TVorLock::ReadOnly;
    AddLabelled(grid, 0, 0, QStringLiteral("Codice fiscale"), BindEdit(page, QStringLiteral("STFRCODFIS"), ro));
    AddLabelled(grid, 1, 0, QStringLiteral("Cognome"), BindEdit(page, QStringLiteral("STFRCOGNOME"), ro));
    AddLabelled(grid, 1, 2, QStringLiteral("Nome"), BindEdit(page, QStringLiteral("STFRNOME"), ro));
    AddLabelled(grid, 2, 0, QStringLiteral("Nato/a a"), BindEdit(page, QStringLiteral("STFRCOMNAS"), ro));
    AddLabelled(grid, 2, 2, QStringLiteral("Prov."), BindEdit(page, QStringLiteral("STFRPROVNAS"), ro));
    AddLabelled(grid, 2, 4, QStringLiteral("Nato/a il"), BindDate(page, QStringLiteral("DTFRDTNAS"), ro));
    AddLabelled(grid, 3, 0, QStringLiteral("Qualifica/livello"), BindEdit(page, QStringLiteral("STFRCODQUAL"), ro));
    // This field has no caption of its own and spans columns 2 to 4, so the next caption on the
    // row starts at column 5.
    grid->addWidget(BindEdit(page, QStringLiteral("STFRQUALLIV"), ro), 3, 2, 1, 3);
    AddLabelled(grid, 3, 5, QStringLiteral("Orario intero"), BindEdit(page, QStringLiteral("ITFRORESERVIZIO"), ro));
    AddLabelled(grid, 4, 0, QStringLiteral("Città"), BindEdit(page, QStringLiteral("STFRCOMUNE"), ro));
    AddLabelled(grid, 4, 2, QStringLiteral("Prov."), BindEdit(page, QStringLiteral("STFRPROV"), ro));
    AddLabelled(grid, 5, 0, QStringLiteral("Via/Piazza"), BindEdit(page, QStringLiteral("STFRINDIR"), ro), 3);
    AddLabelled(grid, 6, 0, QStringLiteral("C.A.P."), BindEdit(page, QStringLiteral("STFRCAP"), ro));
    AddLabelled(grid, 6, 2, QStringLiteral("COP"), BindEdit(page, QStringLiteral("STFRCOP"), ro));
    AddLabelled(grid, 7, 0, QStringLiteral("Telefono"), BindEdit(page, QStringLiteral("STFRSTEL")));
    AddLabelled(grid, 7, 2, QStringLiteral("Fax"), BindEdit(page, QStringLiteral("STFRFAX")));
    AddLabelled(grid, 8, 0, QStringLiteral("E-mail"), BindEdit(page, QStringLiteral("STFRMAIL")), 3);
    AddLabelled(grid, 9, 0, QStringLiteral("Data protocollo"), BindDate(page, QStringLiteral("DTFRPROTO")));
    AddLabelled(grid, 9, 2, QStringLiteral("Nr. prot."), BindEdit(page, QStringLiteral("STFRPROTO")));
    AddLabelled(grid, 10, 0, QStringLiteral("Data modello"), BindDate(page, QStringLiteral("DTFRDTMODELLO")));
    auto* notes = BindMemo(page, QStringLiteral("STFRNOTE"));
    AddLabelled(grid, 11, 0, QStringLiteral("Note"), notes, 5);
    // An empty row after the last one used takes the spare height, which keeps the fields together
    // at the top of the page. The other grids that set a row stretch do it for the same reason.
    grid->setRowStretch(12, 1);
}

// Three blocks stacked vertically: the reasons for leaving, the employment relation and the unpaid
// absences. Controls bound as Disabled show values the user doesn't normally type; LoadDeclaration
// lifts the locks with UnlockAll for a paper declaration that hasn't been exported.
void TfrVorTfrDic::BuildSezioneA(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    auto* reasons = new QGroupBox(QStringLiteral("Motivo della cessazione"), page);
    reasons->setObjectName(QStringLiteral("gbCessazione"));
    auto* reasonsLayout = new QGridLayout(reasons);
    const QList<QPair<const char*, const char*>> reasonFields = {
        {"LTFRTERMCONTR", "Limiti di età / servizio / termine contratto"},
        {"LTFRDIMISS", "Dimissioni"},
        {"LTFRINVALID", "Inabilità"},
        {"LTFRMOBILITA", "Processi di mobilità"},
        {"LTFRLICENZ", "Destituzione/licenziamento"},
        {"LTFRDECESSO", "Decesso"}};
    QList<TVorMarkBox*> reasonBoxes;
    for (int i = 0; i < reasonFields.size(); ++i) {
        // Field names are plain ASCII, while the captions contain accented letters and must be
        // read as UTF-8. The boxes fill two columns: i = 3 is named ckCess4 and lands in row 1,
        // column 1.
        TVorMarkBox* box = BindMark(reasons, QString::fromLatin1(reasonFields[i].first),
                                    QString::fromUtf8(reasonFields[i].second), TVorLock::None,
                                    Field("ckCess", i + 1));
        reasonsLayout->addWidget(box, i / 2, i % 2);
        reasonBoxes << box;
    }
    // The boxes must already be bound, because AddGroup finds their field names through the bound
    // controls. With false, the chosen reason stays enabled, unlike the two-box pairs of sections
    // G and H.
    AddGroup(reasonBoxes, false);
    outer->addWidget(reasons);

    auto* relation = new QWidget(page);
    auto* grid = new QGridLayout(relation);
    const TVorLock off = TVorLock::Disabled;
    AddLabelled(grid, 0, 0, QStringLiteral("Data inizio rapporto"), BindDate(relation, QStringLiteral("DTFRDTINIZIO"), off));
    AddLabelled(grid, 0, 2, QStringLiteral("Provvedimento del"), BindDate(relation, QStringLiteral("DTFRDTPROVVINI")));
    AddLabelled(grid, 0, 4, QStringLiteral("Num."), BindEdit(relation, QStringLiteral("STFRNUMINI")));
    AddLabelled(grid, 1, 0, QStringLiteral("Data fine rapporto"), BindDate(relation, QStringLiteral("DTFRDTFINE"), off));
    AddLabelled(grid, 1, 2, QStringLiteral("Provvedimento del"), BindDate(relation, QStringLiteral("DTFRDTPROVVFINE")));
    AddLabelled(grid, 1, 4, QStringLiteral("Num."), BindEdit(relation, QStringLiteral("STFRNUMFINE")));
    AddLabelled(grid, 2, 0, QStringLiteral("Data di iscrizione ai fini Tfr e Fondo credito"),
                BindDate(relation, QStringLiteral("DTFRISCRTFR")));
    grid->addWidget(BindMark(relation, QStringLiteral("LTFRDETERM"), QStringLiteral("Tempo determinato")), 3, 0);
    grid->addWidget(BindMark(relation, QStringLiteral("LTFRINDETERM"), QStringLiteral("Tempo indeterminato")), 3, 1);
    grid->addWidget(BindMark(relation, QStringLiteral("LTFRINTERO"), QStringLiteral("Intero")), 3, 2);
    grid->addWidget(BindMark(relation, QStringLiteral("LTFRPARTTIME"), QStringLiteral("Part-time/orario ridotto")), 3, 3);
    auto* useful = new QLabel(QStringLiteral("Servizio utile al Tfr"), relation);
    grid->addWidget(useful, 4, 0);
    AddLabelled(grid, 5, 0, QStringLiteral("Dal"), BindDate(relation, QStringLiteral("DTFRUTILEDAL"), off));
    AddLabelled(grid, 5, 2, QStringLiteral("Al"), BindDate(relation, QStringLiteral("DTFRUTILEAL"), off));
    AddLabelled(grid, 6, 0, QStringLiteral("Per un totale di mesi"), BindEdit(relation, QStringLiteral("ITFRTOTMESI"), off));
    AddLabelled(grid, 6, 2, QStringLiteral("Anni"), BindEdit(relation, QStringLiteral("ITFROTOTANNI"), off));
    outer->addWidget(relation);

    auto* absences = new QGroupBox(QStringLiteral("Assenze non retribuite"), page);
    absences->setObjectName(QStringLiteral("gbAssenze"));
    auto* absGrid = new QGridLayout(absences);
    absGrid->addWidget(new QLabel(QStringLiteral("Dal"), absences), 0, 1);
    absGrid->addWidget(new QLabel(QStringLiteral("Al"), absences), 0, 2);
    absGrid->addWidget(new QLabel(QStringLiteral("Cod"), absences), 0, 3);
    // k is both the grid row and the field number, since row 0 holds the headings. For k = 3, row
    // 3 shows DTFRASSDAL3, DTFRASSAL3 and STFRCODASS_A_3.
    for (int k = 1; k <= kShownAbsences; ++k) {
        absGrid->addWidget(new QLabel(QString::number(k), absences), k, 0);
        absGrid->addWidget(BindDate(absences, Field("DTFRASSDAL", k), off), k, 1);
        absGrid->addWidget(BindDate(absences, Field("DTFRASSAL", k), off), k, 2);
        absGrid->addWidget(BindEdit(absences, Field("STFRCODASS_A_", k), off), k, 3);
    }
    outer->addWidget(absences);
    outer->addStretch(1);
}

// Field names are put together as base name, suffix and month number, so the base names in the two
// lists must not end in a separator. Amounts are locked and the hours, days and absence codes are
// left open for typing.
void TfrVorTfrDic::BuildMonths(QWidget* page, const QString& yearField, const QString& suffix) {
    auto* grid = new QGridLayout(page);
    const TVorLock off = TVorLock::Disabled;
    AddLabelled(grid, 0, 0, QStringLiteral("Anno"), BindEdit(page, yearField, off));
    const QList<QPair<const char*, const char*>> amounts = {{"FTFRSTIPENDIO", "Stipendio tabellare"},
                                                           {"FTFRIIS", "I.I.S."},
                                                           {"FTFRALINDENN", "Altre indennità RPD/CIA"},
                                                           {"FTFR13MA", "13ma"},
                                                           {"FTFRTOTALE", "Totale"}};
    const QList<QPair<const char*, const char*>> hours = {{"ITFRORE", "ore"},
                                                         {"ITFRORESU", "su"},
                                                         {"ITFRGGSERV", "gg"},
                                                         {"ITFRGGASS", "Ass. gg"},
                                                         {"STFRCODASS", "Cod"}};
    // Column 0 is kept for the month names. The same counter runs on through both lists, giving
    // amounts columns 1 to 5 and hours columns 6 to 10; the rows below repeat the sequence so that
    // values stay under their headings.
    int column = 1;
    for (const auto& [field, caption] : amounts)
        grid->addWidget(new QLabel(QString::fromUtf8(caption), page), 1, column++);
    for (const auto& [field, caption] : hours)
        grid->addWidget(new QLabel(QString::fromUtf8(caption), page), 1, column++);
    for (int month = 1; month <= 13; ++month) {
        // The year takes row 0 and the headings row 1, so January is in row 2, December in row 13
        // and the total in row 14. The stretch on row 15 follows from this.
        const int row = month + 1;
        grid->addWidget(new QLabel(QString::fromLatin1(kMonthNames[month - 1]), page), row, 0);
        column = 1;
        for (const auto& [field, caption] : amounts)
            grid->addWidget(BindEdit(page, QString::fromLatin1(field) + suffix + QString::number(month), off), row,
                            column++);
        if (month == 13)
            break;  // the total row has amounts only
        for (const auto& [field, caption] : hours)
            grid->addWidget(BindEdit(page, QString::fromLatin1(field) + suffix + QString::number(month)), row,
                            column++);
    }
    grid->setRowStretch(15, 1);
}

// One row for each of the numbered middle years, with locked years and amounts and open hours, as
// on the monthly pages. The base names here already end in an underscore, so Field builds the
// complete name: for n = 7 the salary is FTFRSTIPA_7, placed in row 7 because the headings take
// row 0.
void TfrVorTfrDic::BuildYears(QWidget* page) {
    auto* grid = new QGridLayout(page);
    const TVorLock off = TVorLock::Disabled;
    const QList<QPair<const char*, const char*>> amounts = {{"FTFRSTIPA_", "Stipendio tabellare"},
                                                           {"FTFRIISA_", "I.I.S."},
                                                           {"FTFRALINDENNA_", "Altre indennità RPD/CIA"},
                                                           {"FTFR13MAA_", "13ma"},
                                                           {"FTFRTOTA_", "Totale"}};
    const QList<QPair<const char*, const char*>> hours = {{"ITFROREA_", "ore"},
                                                         {"ITFRORESUA_", "su"},
                                                         {"ITFRGGSERVA_", "gg"},
                                                         {"ITFRGGASSA_", "Ass. gg"},
                                                         {"STFRCODASSA_", "Cod"}};
    grid->addWidget(new QLabel(QStringLiteral("Anno"), page), 0, 0);
    int column = 1;
    for (const auto& [field, caption] : amounts)
        grid->addWidget(new QLabel(QString::fromUtf8(caption), page), 0, column++);
    for (const auto& [field, caption] : hours)
        grid->addWidget(new QLabel(QString::fromUtf8(caption), page), 0, column++);
    for (int n = 1; n <= kMiddleYears; ++n) {
        grid->addWidget(BindEdit(page, Field("STFRANNO_", n), off), n, 0);
        column = 1;
        for (const auto& [field, caption] : amounts)
            grid->addWidget(BindEdit(page, Field(field, n), off), n, column++);
        for (const auto& [field, caption] : hours)
            grid->addWidget(BindEdit(page, Field(field, n)), n, column++);
    }
}

// The death marks come first, then the beneficiary frames. The frames are appended in number
// order, and frVorDicBen relies on that when it turns number n into index n - 1.
void TfrVorTfrDic::BuildSezioneE(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    auto* death = new QWidget(page);
    auto* grid = new QGridLayout(death);
    grid->addWidget(BindMark(death, QStringLiteral("LTFRDECSERV"),
                             QStringLiteral("L'iscritto è deceduto in attività di servizio")),
                    0, 0, 1, 2);
    grid->addWidget(BindMark(death, QStringLiteral("LTFRDECDOPOSERV"),
                             QStringLiteral("L'iscritto è deceduto dopo la cessazione del servizio in data")),
                    1, 0);
    grid->addWidget(BindDate(death, QStringLiteral("DTFRDECESSO")), 1, 1);
    outer->addWidget(death);
    for (int n = 1; n <= kBeneficiaries; ++n) {
        auto* frame = new TfrVorDicBen(Field("frVorDicBen", n), page);
        frame->BindTo(*this);
        // The frame supplies the person and the slot; the filling itself is done by the data
        // module on this form's record. The two queries are members shared by all the frames and
        // by RefreshAna, so their contents don't belong to any one beneficiary.
        frame->FillFromPerson = [this](qint64 person, QChar slot) {
            TdmVorCalcolaTfr::Required().FillBeneficiary(qquAcom, qquAnaAbt, *cdsMain(), person, slot);
        };
        outer->addWidget(frame);
        m_beneficiaries << frame;
    }
    outer->addStretch(1);
}

void TfrVorTfrDic::BuildSezioneF(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    // Each choice is stored as the single letter beside it, not as its caption. The payment check
    // in cdsMainBeforePost runs on this same record, so the letters are data and can't be changed
    // as freely as the texts.
    outer->addWidget(BindRadioGroup(page, QStringLiteral("STFRMODVERS"), QStringLiteral("L'iscritto chiede l'accredito:"),
                                    {{QStringLiteral("Banca"), QStringLiteral("B")},
                                     {QStringLiteral("Posta"), QStringLiteral("P")},
                                     {QStringLiteral("Carta di credito"), QStringLiteral("C")},
                                     {QStringLiteral("Bonifico Domic."), QStringLiteral("D")},
                                     {QStringLiteral("Libretto Postale"), QStringLiteral("L")}},
                                    QString(), 5));
    auto* fields = new QWidget(page);
    auto* grid = new QGridLayout(fields);
    AddLabelled(grid, 0, 0, QStringLiteral("IBAN o n. carta  di credito"), BindEdit(fields, QStringLiteral("STFRIBAN")), 3);
    auto* address = new QLabel(QStringLiteral("Indirizzo per le comunicazioni, se diverso dalla residenza"), fields);
    grid->addWidget(address, 1, 0, 1, 4);
    AddLabelled(grid, 2, 0, QStringLiteral("Città"), BindEdit(fields, QStringLiteral("STFRCOMUNEIC")));
    AddLabelled(grid, 2, 2, QStringLiteral("Prov."), BindEdit(fields, QStringLiteral("STFRPROVIC")));
    AddLabelled(grid, 3, 0, QStringLiteral("Via/Piazza"), BindEdit(fields, QStringLiteral("STFRINDIRIC")), 3);
    AddLabelled(grid, 4, 0, QStringLiteral("C.A.P."), BindEdit(fields, QStringLiteral("STFRCAPIC")));
    AddLabelled(grid, 4, 2, QStringLiteral("Telefono"), BindEdit(fields, QStringLiteral("STFRSTELIC")));
    AddLabelled(grid, 5, 0, QStringLiteral("Fax"), BindEdit(fields, QStringLiteral("STFRFAXIC")));
    AddLabelled(grid, 5, 2, QStringLiteral("E-mail"), BindEdit(fields, QStringLiteral("STFRMAILIC")));
    outer->addWidget(fields);
    outer->addStretch(1);
}

// Shows the employee's name and birth data again on a page that has its own fields. They are bound
// read-only to the same fields as the first page, so the copies follow the record, and each caller
// passes a different prefix to tell its controls apart. It uses rows 0 and 1, so callers continue
// from row 2.
void TfrVorTfrDic::AddEmployeeRepeat(QWidget* page, QGridLayout* grid, const QString& prefix) {
    const TVorLock ro = TVorLock::ReadOnly;
    AddLabelled(grid, 0, 0, QStringLiteral("Cognome"), BindEdit(page, QStringLiteral("STFRCOGNOME"), ro, prefix));
    AddLabelled(grid, 0, 2, QStringLiteral("Nome"), BindEdit(page, QStringLiteral("STFRNOME"), ro, prefix));
    AddLabelled(grid, 1, 0, QStringLiteral("Nato/a a"), BindEdit(page, QStringLiteral("STFRCOMNAS"), ro, prefix));
    AddLabelled(grid, 1, 2, QStringLiteral("Prov."), BindEdit(page, QStringLiteral("STFRPROVNAS"), ro, prefix));
    AddLabelled(grid, 1, 4, QStringLiteral("Nato/a il"), BindDate(page, QStringLiteral("DTFRDTNAS"), ro, prefix));
}

void TfrVorTfrDic::BuildSezioneGH(QWidget* page) {
    auto* grid = new QGridLayout(page);
    AddEmployeeRepeat(page, grid, QStringLiteral("gh"));
    auto* g = new QGroupBox(QStringLiteral("Sezione G"), page);
    auto* gLayout = new QGridLayout(g);
    TVorMarkBox* notSigned = BindMark(g, QStringLiteral("LTFRNOSOTTENTE"),
                                      QStringLiteral("Non ha stipulato un altro contratto con un datore di lavoro "
                                                     "iscritto all'INPDAP dal giorno successivo alla cessazione"));
    TVorMarkBox* signedOther = BindMark(g, QStringLiteral("LTFRSOTTENTE"),
                                        QStringLiteral("Ha stipulato un altro contratto con un datore di lavoro "
                                                       "iscritto all'INPDAP dal giorno successivo alla cessazione"));
    gLayout->addWidget(notSigned, 0, 0, 1, 3);
    gLayout->addWidget(signedOther, 1, 0, 1, 3);
    // With true, the ticked box of the pair is disabled, so the answer can be changed only by
    // choosing the other one. The pension fund pair of section H works the same way.
    AddGroup({notSigned, signedOther}, true);
    gLayout->addWidget(BindMark(g, QStringLiteral("LTFRINPDAPAUT"),
                                QStringLiteral("Autorizza l'INPDAP a trattenere dal TFR le somme percepite in "
                                               "eccedenza, per l'importo di")),
                       2, 0);
    AddLabelled(gLayout, 2, 1, QStringLiteral("€"), BindEdit(g, QStringLiteral("FTFREUROVERS")));
    gLayout->addWidget(BindMark(g, QStringLiteral("LTFRDELEGA"),
                                QStringLiteral("L'iscritto ha nominato una persona per la riscossione")),
                       3, 0, 1, 3);
    grid->addWidget(g, 2, 0, 1, 6);

    auto* h = new QGroupBox(QStringLiteral("Sezione H"), page);
    auto* hLayout = new QGridLayout(h);
    TVorMarkBox* noFund = BindMark(h, QStringLiteral("LTFRNOFONDOPENS"),
                                   QStringLiteral("Non ha aderito a un fondo pensione complementare"));
    TVorMarkBox* fund = BindMark(h, QStringLiteral("LTFRFONDOPENS"),
                                 QStringLiteral("Ha aderito a un fondo pensione complementare"));
    hLayout->addWidget(noFund, 0, 0, 1, 4);
    hLayout->addWidget(fund, 1, 0, 1, 4);
    AddGroup({noFund, fund}, true);
    AddLabelled(hLayout, 2, 0, QStringLiteral("Fondo"), BindEdit(h, QStringLiteral("STFRNOMEFONDOPENS")), 3);
    AddLabelled(hLayout, 3, 0, QStringLiteral("a decorrere dal"), BindDate(h, QStringLiteral("DTFRFONDO")));
    AddLabelled(hLayout, 3, 2, QStringLiteral("Rapporto a tempo determinato dal"),
                BindDate(h, QStringLiteral("DTFRFONDOSER")));
    grid->addWidget(h, 3, 0, 1, 6);
    grid->setRowStretch(4, 1);
}

// The employee's data is repeated at the top, and the delegate's own fields below are all open for
// typing. Of these, the fiscal code is verified by CheckFiscalCodes when the record is posted.
void TfrVorTfrDic::BuildDelega(QWidget* page) {
    auto* grid = new QGridLayout(page);
    AddEmployeeRepeat(page, grid, QStringLiteral("dl"));
    auto* d = new QGroupBox(QStringLiteral("Persona delegata alla riscossione"), page);
    auto* dl = new QGridLayout(d);
    AddLabelled(dl, 0, 0, QStringLiteral("Codice fiscale"), BindEdit(d, QStringLiteral("STFRDELCODFIS")));
    AddLabelled(dl, 1, 0, QStringLiteral("Cognome"), BindEdit(d, QStringLiteral("STFRDELCOGNOME")));
    AddLabelled(dl, 1, 2, QStringLiteral("Nome"), BindEdit(d, QStringLiteral("STFRDELNOME")));
    AddLabelled(dl, 2, 0, QStringLiteral("Nato/a a"), BindEdit(d, QStringLiteral("STFRDELCOMNAS")));
    AddLabelled(dl, 2, 2, QStringLiteral("Prov."), BindEdit(d, QStringLiteral("STFRDELPROVNAS")));
    AddLabelled(dl, 2, 4, QStringLiteral("Nato/a il"), BindDate(d, QStringLiteral("DTFRDELDTNAS")));
    AddLabelled(dl, 3, 0, QStringLiteral("Città"), BindEdit(d, QStringLiteral("STFRDELCOMUNE")));
    AddLabelled(dl, 3, 2, QStringLiteral("Prov."), BindEdit(d, QStringLiteral("STFRDELPROV")));
    AddLabelled(dl, 4, 0, QStringLiteral("Via/Piazza"), BindEdit(d, QStringLiteral("STFRDELINDIR")), 3);
    AddLabelled(dl, 5, 0, QStringLiteral("C.A.P."), BindEdit(d, QStringLiteral("STFRDELCAP")));
    AddLabelled(dl, 5, 2, QStringLiteral("COP"), BindEdit(d, QStringLiteral("STFRDELCOP")));
    AddLabelled(dl, 6, 0, QStringLiteral("Telefono"), BindEdit(d, QStringLiteral("STFRDELSTEL")));
    AddLabelled(dl, 6, 2, QStringLiteral("E-mail"), BindEdit(d, QStringLiteral("STFRDELMAIL")));
    grid->addWidget(d, 2, 0, 1, 6);
    grid->setRowStretch(3, 1);
}

// ---- marks --------------------------------------------------------------------------------------

void TfrVorTfrDic::AddGroup(const QList<TVorMarkBox*>& boxes, bool disableChecked) {
    // Makes the boxes exclusive. Their field names are collected by searching the bound controls,
    // so each box must have been bound exactly once beforehand: fields and boxes are matched by
    // position, and a box without a binding would shift the names after it.
    TMarkGroup group;
    group.disableChecked = disableChecked;
    for (TVorMarkBox* box : boxes) {
        for (TVorBoundControl* bound : BoundControls())
            if (bound->Control() == box)
                group.fields << bound->Binding()->FieldName();
        box->SetKeepChecked(true);
    }
    group.boxes = boxes;
    m_groups.append(group);
    // The click handler keeps the group's index, not a reference, because a later AddGroup call
    // may reallocate m_groups and move the groups.
    const int index = m_groups.size() - 1;
    for (int i = 0; i < boxes.size(); ++i) {
        // Connected after the binding: the click is in the record already.
        connect(boxes[i], &QCheckBox::clicked, this,
                [this, index, i] { RunGuarded([this, index, i] { MarkClicked(m_groups[index], i); }); });
    }
}

// Turns a tick into an exclusive choice by writing every field of the group. Clicking the second
// reason for leaving stores "X" in LTFRDIMISS and "0" in the other five. Clicks outside an edit,
// during another run of this method, or that leave the box unticked are ignored.
void TfrVorTfrDic::MarkClicked(const TMarkGroup& group, int clicked) {
    TEmClientDataSet* ds = cdsMain();
    const bool editing = ds->State() == TEmDataSetState::Edit || ds->State() == TEmDataSetState::Insert;
    if (!editing || m_changeGuard || !group.boxes.at(clicked)->isChecked())
        return;
    m_changeGuard = true;
    try {
        for (int i = 0; i < group.fields.size(); ++i)
            ds->FieldByName(group.fields.at(i))->SetAsString(i == clicked ? kSet : kNotSet);
        const QString& field = group.fields.at(clicked);
        // The fund details follow the answer. Declaring no fund empties the two dates and the
        // name, so no stale details remain in the record; declaring one fills in a default name,
        // which UpdateFundLocks leaves open to change.
        if (field == QLatin1String("LTFRNOFONDOPENS")) {
            for (const char* fund : {"DTFRFONDO", "DTFRFONDOSER", "STFRNOMEFONDOPENS"})
                ds->FieldByName(QString::fromLatin1(fund))->Clear();
        } else if (field == QLatin1String("LTFRFONDOPENS")) {
            ds->FieldByName(QStringLiteral("STFRNOMEFONDOPENS"))->SetAsString(QStringLiteral("Fondo Scuola Espero"));
        }
    } catch (...) {
        // The guard must be released on failure too, otherwise every later click on a group would
        // be ignored.
        m_changeGuard = false;
        throw;
    }
    m_changeGuard = false;
    // Both run after the writes and with the guard released, since they read the new state: the
    // fund locks from the record and the group states from the boxes.
    UpdateFundLocks();
    UpdateMarkGroups();
}

// Disables the ticked box in the groups that ask for it. It never enables a box, so it has to run
// after whatever has just set the boxes' state, and it can be called repeatedly with the same
// result.
void TfrVorTfrDic::UpdateMarkGroups() {
    for (const TMarkGroup& group : m_groups)
        for (TVorMarkBox* box : group.boxes)
            if (group.disableChecked && box->isChecked())
                box->setEnabled(false);
}

// The two fund dates are locked only while the "no fund" mark holds "X"; with "0" or an empty mark
// they are open. The fund name is open in either case. A closed dataset has no mark to read, so
// nothing changes then.
void TfrVorTfrDic::UpdateFundLocks() {
    const TEmClientDataSet* ds = cdsMain();
    if (!ds->Active())
        return;
    const bool noFund = ds->FieldByName(QStringLiteral("LTFRNOFONDOPENS"))->AsString() == kSet;
    for (const char* field : {"DTFRFONDO", "DTFRFONDOSER"})
        if (TVorBoundControl* control = BoundControl(QString::fromLatin1(field)))
            control->SetLock(noFund ? TVorLock::Disabled : TVorLock::None);
    if (TVorBoundControl* name = BoundControl(QStringLiteral("STFRNOMEFONDOPENS")))
        name->SetLock(TVorLock::None);
}

// ---- record -------------------------------------------------------------------------------------

void TfrVorTfrDic::LoadDeclaration(TEmClientDataSet& header) {
    TEmClientDataSet& ds = *cdsMain();
    // An edit still open on the previous declaration is discarded without a question, so a caller
    // that wants to keep it must call SaveDeclaration first.
    if (ds.Active() && ds.State() != TEmDataSetState::Browse)
        ds.Cancel();
    // Only the address is kept. The header dataset must outlive its use here, because saving,
    // refreshing and printing read it again later.
    m_header = &header;
    {
        // The previous declaration may have left the dataset read-only, so that is lifted before
        // the load writes to it. Posts made inside this block skip the checks because the controls
        // are disabled, and the block ends before the locks and captions are worked out.
        TControlsDisabled disabled(ds);
        ds.SetReadOnly(false);
        TdmVorCalcolaTfr::Required().LoadDeclarationDetail(header, ds);
    }
    // A telematic identifier in the header means the declaration has been exported, and that wins
    // over the paper mark: a record with both stays read-only and gets the exported caption.
    const bool exported = !header.FieldByName(QStringLiteral("ITFRTID"))->IsNull();
    const bool onPaper = header.FieldByName(QStringLiteral("LTFRCARTACEO"))->AsInteger() == 1;
    ds.SetReadOnly(exported);
    SetReadOnly(exported);
    // The order counts. Restoring the locks undoes what an earlier paper declaration opened, the
    // fund locks are then set from the new record, and UnlockAll comes last for paper so that
    // neither step closes a field again.
    RestoreLocks();
    UpdateFundLocks();
    QString caption = QStringLiteral("TFR ") + ds.FieldByName(QStringLiteral("ITFR1_2"))->AsString();
    if (exported) {
        caption += QStringLiteral(" (ESPORTATO NON MODIFICABILE)");
    } else if (onPaper) {
        UnlockAll();
        caption += QStringLiteral(" (CARTACEO COMPLETAMENTE MODIFICABILE)");
    }
    SetFrameCaption(caption);
    SetInfoPanelCaption(ds.FieldByName(QStringLiteral("STFRCOGNOME"))->AsString() + QLatin1Char(' ') +
                        ds.FieldByName(QStringLiteral("STFRNOME"))->AsString());
    m_pcTfr->setCurrentIndex(0);
    for (TfrVorDicBen* beneficiary : m_beneficiaries)
        beneficiary->UpdateButtons();
    UpdateMarkGroups();
    UpdateActions();
    // Set directly because the handler in the constructor runs only when the post or edit action
    // changes. Going from one declaration to another may leave both as they were, and no signal
    // would arrive.
    acStampa->setEnabled(cdsMain()->State() == TEmDataSetState::Browse);
}

// Does nothing without an open dataset and a header, or when there is neither an edit nor a logged
// change. The change count matters after a failed store: the record has already been posted and is
// no longer in edit, but its changes are still in the log, so calling this again retries the
// store.
void TfrVorTfrDic::SaveDeclaration() {
    TEmClientDataSet& ds = *cdsMain();
    if (!ds.Active() || !m_header)
        return;
    const bool editing = ds.State() == TEmDataSetState::Edit || ds.State() == TEmDataSetState::Insert;
    if (!editing && ds.ChangeCount() == 0)
        return;
    TEmWaitCursor wait;
    // The checks run at this post; a refusal leaves the record in edit and stores nothing.
    if (editing)
        ds.Post();
    TdmVorCalcolaTfr::Required().SaveDeclarationDetail(ds, *m_header);
    // The log is merged only once the store has returned. If the store throws, the changes stay
    // counted and aren't mistaken for saved ones.
    ds.MergeChangeLog();
}

// Imports the personal data again into the open record. An exported declaration is read-only, so
// it is left as it is. Nothing is stored by this method itself; SaveDeclaration does that.
void TfrVorTfrDic::RefreshAna() {
    TEmClientDataSet& ds = *cdsMain();
    if (!m_header || !ds.Active() || ds.ReadOnly())
        return;
    TEmWaitCursor wait;
    // Besides holding back the display, the disabled controls tell cdsMainBeforePost to skip its
    // checks, so an incomplete form doesn't block the import.
    TControlsDisabled disabled(ds);
    TdmVorCalcolaTfr::Required().RefreshPersonalData(qquAcom, qquAnaAbt, *m_header, ds);
    SetInfoPanelCaption(ds.FieldByName(QStringLiteral("STFRCOGNOME"))->AsString() + QLatin1Char(' ') +
                        ds.FieldByName(QStringLiteral("STFRNOME"))->AsString());
}

void TfrVorTfrDic::cdsMainBeforePost(TEmClientDataSet& dataSet) {
    // Loading and refreshing write the record with the controls disabled: those posts are the
    // program's own and are not checked.
    if (dataSet.ControlsDisabled())
        return;
    // The checks run from the declaration's payment to the beneficiaries and then the delegate.
    // The first one that throws stops the post, so the user sees one problem at a time.
    m_modVers.SetRecord(&dataSet);
    m_modVers.CheckDeclarationPayment();
    CheckBeneficiaries();
    CheckFiscalCodes();
}

// Checks the numbered beneficiary blocks in order and stops at the first refusal. A block without
// a surname counts as unused and its payment details are skipped, but a fiscal code typed there is
// still verified.
void TfrVorTfrDic::CheckBeneficiaries() {
    TEmClientDataSet& ds = *cdsMain();
    for (int n = 1; n <= kBeneficiaries; ++n) {
        const QString surname = ds.FieldByName(Field("STFRBENCOGNOME_", n))->AsString();
        const QString name = ds.FieldByName(Field("STFRBENNOME_", n))->AsString();
        const QString fiscalCode = ds.FieldByName(Field("STFRBENCODFIS_", n))->AsString().trimmed();
        const auto refuse = [&](const QString& reason) {
            // The number replaces %1 first, and the other three markers are then filled in a
            // single pass, so a percent sign in a name or reason isn't taken for a marker. For n =
            // 2 the text starts with "Beneficiario (2):".
            throw EPesWarning(QStringLiteral("Beneficiario (%1): %2 %3. %4.").arg(n).arg(surname, name, reason));
        };
        if (!fiscalCode.isEmpty() && !ControlCodiceFiscale(fiscalCode))
            refuse(QStringLiteral("Codice fiscale non valido: %1").arg(fiscalCode));
        if (surname.isEmpty())
            continue;
        try {
            TModVers::CheckPayment(ds.FieldByName(Field("STFRBENMODVERS_", n))->AsString(),
                                   ds.FieldByName(Field("STFRBENIBAN_", n))->AsString());
        } catch (const EEmError& error) {
            // The payment check knows only the method and the IBAN, so its error is thrown again
            // with the beneficiary's number and name in front. The fiscal code refusal above is
            // outside this try block and isn't wrapped a second time.
            refuse(error.Message());
        }
    }
}

// Covers the delegate only; the beneficiaries' codes are checked in their own loop. An empty or
// blank code is accepted, since a declaration may have no delegate.
void TfrVorTfrDic::CheckFiscalCodes() {
    const QString code = cdsMain()->FieldByName(QStringLiteral("STFRDELCODFIS"))->AsString().trimmed();
    if (!code.isEmpty() && !ControlCodiceFiscale(code))
        throw EPesWarning(QStringLiteral("Delega: il codice fiscale della persona delegata non è valido (%1).").arg(code));
}

// Prints the current record together with the redemptions read for the header. The action is
// enabled only in browse state, so the PDF isn't made from a half-finished edit.
void TfrVorTfrDic::PrintForm() {
    if (!m_header)
        return;
    const TEmWaitCursor wait;
    TEmQueryCollection redemptions;
    TdmVorCalcolaTfr::Required().OpenRedemptions(*m_header, redemptions);
    // A module of its own: it reads the school as it is now, and the file opens when written.
    TdmVorPdf pdf;
    pdf.PrintDeclaration(*cdsMain(), redemptions, true,
                         static_cast<int>(m_header->FieldByName(QStringLiteral("ITFR1_2"))->AsInteger()),
                         m_header->FieldByName(QStringLiteral("ITFRID"))->AsInteger());
    // Reached only if printing succeeded; after a failure m_lastPrint still names the previous
    // file.
    m_lastPrint = pdf.LastFile();
}
