/*
 * Builds the telematic file from the declarations picked in a list dialog. For each one,
 * ProcessDeclaration fills cdsDich, cdsCalcDich and xqcPeriodi, and the writer takes the values of
 * its records from these shared data sets, so each must be filled before the record that reads it.
 * The first declaration also creates the run's data sets and the header; AfterRun adds the trailer
 * and registers the lines. AfterCommit or AfterRollback then settles the file on disk: kept,
 * decoded to a log and announced, or removed. A refusal is an exception, which ends the work on
 * the declaration at that point.
 */
#include "VorFFile.h"

#include "DazCParametri.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmUserPort.h"
#include "PesCQueryText.h"
#include "PesUUtilUi.h"
#include "VorMCalcolaTfr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

// Settings of a development machine ([SVILUPPO] of DazPar.ini): the file the developer's "Log"
// decodes. Empty: the log folder's IS.TXT.
const char* kDeveloperFileKey = "SVILUPPO/FILE_TELEMATICO_LOG";

// A missing field counts as not marked, just like a null one; blanks and case are ignored, so " x
// " is a mark.
bool IsX(const TEmClientDataSet& ds, const QString& field) {
    const TEmField* f = ds.FindField(field);
    return f && !f->IsNull() && f->AsString().trimmed().compare(QLatin1String("X"), Qt::CaseInsensitive) == 0;
}

// Null becomes a zero amount, so the zero tests in CheckConditional treat a value never entered
// and an entered 0 alike.
Amount AmountOf(const TEmClientDataSet& ds, const QString& field) {
    const TEmField& f = *ds.FieldByName(field);
    return f.IsNull() ? Amount() : f.AsAmount();
}

// Sets a text field, cut to the field's width.
void SetText(TEmClientDataSet& ds, const QString& field, const QString& value) {
    // Size 0 means no limit. Otherwise the first characters are kept: a 14-character account
    // number put in CC, 12 wide, loses its last two.
    TEmField& f = *ds.FieldByName(field);
    f.SetAsString(f.Size() > 0 ? value.left(f.Size()) : value);
}

}  // namespace

TfmvorFile::TfmvorFile(QWidget* parent) : TfmvorMultiSelect(parent), m_writer(std::make_unique<TVorTracciato>()) {
    setObjectName(QStringLiteral("fmvorFile"));
    setWindowTitle(QStringLiteral("Creazione file telematico"));
    resize(850, 510);
    cdsCalc.setObjectName(QStringLiteral("cdsCalc"));
    cdsCalcDich.setObjectName(QStringLiteral("cdsCalcDich"));
    cdsDich.setObjectName(QStringLiteral("cdsDich"));
    xqcPeriodi.setObjectName(QStringLiteral("xqcPeriodi"));
    xqcPeriodi.SetPacketRecords(-1);

    auto* top = new QWidget(ClientArea());
    top->setObjectName(QStringLiteral("paFile"));
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(new QLabel(QStringLiteral("Persona referente per l'invio"), top));
    m_referente = new QLineEdit(top);
    m_referente->setObjectName(QStringLiteral("edReferente"));
    topLayout->addWidget(m_referente, 1);
    topLayout->addWidget(new QLabel(QStringLiteral("Versione tracciato:"), top));
    m_versione = new QLabel(top);
    m_versione->setObjectName(QStringLiteral("laVersione"));
    QFont bold = m_versione->font();
    bold.setBold(true);
    m_versione->setFont(bold);
    topLayout->addWidget(m_versione);
    m_log = new QPushButton(QStringLiteral("Log"), top);
    m_log->setObjectName(QStringLiteral("Button1"));
    // In a dialog, Qt lets Enter press an auto-default button; without this, Enter typed in the
    // contact field could start the log.
    m_log->setAutoDefault(false);
    m_log->setEnabled(false);
    m_log->setVisible(false);
    topLayout->addWidget(m_log);
    ClientLayout()->insertWidget(0, top);
    // Errors are shown here because Qt does not support exceptions that leave a slot.
    connect(m_log, &QPushButton::clicked, this, [this] {
        try {
            DeveloperLog();
        } catch (const EEmError& e) {
            EmShowError(e);
        }
    });

    // The command is loaded once; ProcessDeclaration only changes its ITFRID parameter and reopens
    // it. The delivery handler adds FRAZIONE to the fetched rows, so the column is there when the
    // period records are written.
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_PERIODI"), xqcPeriodi, QStringLiteral("SELECT"));
    xqcPeriodi.OnDataDelivery = [this](TEmClientDataSet& rows) { PeriodsFetched(rows); };

    // The writer holds pointers to these members under the given names. They are registered once
    // because later code closes, rebuilds and refills the same objects and never replaces them.
    m_writer->SetDataSet(QStringLiteral("cdsDich"), &cdsDich);
    m_writer->SetDataSet(QStringLiteral("cdsCalc"), &cdsCalc);
    m_writer->SetDataSet(QStringLiteral("cdsCalcDich"), &cdsCalcDich);
    m_writer->SetDataSet(QStringLiteral("xqcPeriodi"), &xqcPeriodi);
    m_writer->SetDataSet(QStringLiteral("qquSos"), &qquSos);
    m_writer->CheckConditional = [this](TVorTracciato&, const QString& text) { CheckConditional(text); };
}

TfmvorFile::~TfmvorFile() {
    xqcPeriodi.Close();
}

// Empty until a run has been committed: m_createdFile is set in AfterCommit, not when the file is
// written.
QString TfmvorFile::CreatedFileName() const {
    return m_createdFile.isEmpty() ? QString() : QFileInfo(m_createdFile).fileName();
}

void TfmvorFile::BeforeShow() {
    OpenSchoolData();
    // A missing field or an empty school row gives an empty text. SaveContactPerson reads the
    // stored value by the same rule, so a contact left untouched compares equal and causes no
    // update.
    const TEmField* contact = qquSos.FindField(QStringLiteral("SPACOREFTFR"));
    m_referente->setText(contact && !qquSos.IsEmpty() ? contact->AsString() : QString());
    if (contact && contact->Size() > 0)
        m_referente->setMaxLength(contact->Size());
    m_versione->setText(LayoutVersionDate().toString(QStringLiteral("yyyyMMdd")));
    // The Log button appears only where the configured source path exists; an empty path or an
    // error while looking it up hides it.
    bool developer = false;
    try {
        const QString source = DazParametri().QuerySourcePath();
        developer = !source.isEmpty() && QFileInfo::exists(source);
    } catch (...) {
        developer = false;  // the test of a development machine never stops the dialog
    }
    m_log->setEnabled(developer);
    m_log->setVisible(developer);
}

void TfmvorFile::OpenList() {
    TfmvorMultiSelect::OpenList();
    // Leaves out declarations that already have an ITFRTID and those on paper. COALESCE is needed
    // because in SQL NULL <> 1 is not true: without it, rows with a null LTFRCARTACEO would vanish
    // from the list.
    QString filter = QStringLiteral(" WHERE (TFR.ITFRTID IS NULL) AND (COALESCE(TFR.LTFRCARTACEO,0) <> 1) ");
    // A dialog opened on one form lists only that form's declarations.
    if (Kind() == 1 || Kind() == 2)
        filter += QStringLiteral("AND (TFR.ITFR1_2 = %1) ").arg(Kind());
    TPesQueryText::FormatCommand(xqcMultiSelect, {filter});
    xqcMultiSelect.Open();
}

// Stores the contact person only when the typed text differs from the stored one.
void TfmvorFile::SaveContactPerson() {
    if (TrialRun())
        return;  // a trial changes nothing
    OpenSchoolData();
    const TEmField* contact = qquSos.FindField(QStringLiteral("SPACOREFTFR"));
    const QString stored = contact && !qquSos.IsEmpty() ? contact->AsString() : QString();
    const QString typed = m_referente->text();
    if (typed == stored)
        return;
    TdmVorCalcolaTfr& computation = TdmVorCalcolaTfr::Required();
    // This query object belongs to the computation module and is only borrowed, hence the Close
    // before loading the command and again after running it.
    TEmSQLQuery& query = computation.qquAppoggio;
    query.Close();
    TDazUtil::LoadQuery(QStringLiteral("QRY_PACO_UPD_REFTFR"), query, 0, QStringLiteral("EXECUTE"));
    query.ParamByName(QStringLiteral("SPACOREFTFR")).SetAsString(typed);
    const qint64 school = TDazUtil::CurrentSchool();
    query.ParamByName(QStringLiteral("IDWGID")).SetAsInteger(school);
    const int rows = query.ExecSQL();
    query.Close();
    // An update that finds no row is not an SQL error, so the count is what reveals that the
    // current school has no parameter row.
    if (rows != 1)
        throw EEmError(QStringLiteral("Impossibile memorizzare la persona referente per l'invio: parametri "
                                      "dell'istituto n. %1 non trovati")
                           .arg(school));
    qquSos.Close();  // the header reads the new value
}

// Prepares the two data sets of computed values. cdsCalc gets its single row here, valid for the
// whole run, with the NR_REC_ fields still null; cdsCalcDich gets only its structure, and
// FillDerivedCodes gives it a row for each declaration.
void TfmvorFile::CreateRunSets() {
    cdsCalc.Close();
    cdsCalc.FieldDefs().clear();
    cdsCalc.AddFieldDef(QStringLiteral("DATA_PRODUZIONE"), TEmFieldType::Date);
    cdsCalc.AddFieldDef(QStringLiteral("ID_SW"), TEmFieldType::String, 4);
    cdsCalc.AddFieldDef(QStringLiteral("VER_SW"), TEmFieldType::Date);
    for (int n = 1; n <= 4; ++n)
        cdsCalc.AddFieldDef(QStringLiteral("NR_REC_%1").arg(n), TEmFieldType::Integer);
    cdsCalc.CreateDataSet();
    cdsCalc.Append();
    cdsCalc.FieldByName(QStringLiteral("DATA_PRODUZIONE"))->SetAsDate(RunDate());
    cdsCalc.FieldByName(QStringLiteral("ID_SW"))->SetAsString(QString::fromLatin1(kProducerId));
    cdsCalc.FieldByName(QStringLiteral("VER_SW"))->SetAsDate(LayoutVersionDate());
    cdsCalc.Post();

    cdsCalcDich.Close();
    cdsCalcDich.FieldDefs().clear();
    // These widths are also the cutting lengths: SetText shortens a value to the size declared
    // here, so narrowing one silently drops characters from the record.
    const QList<std::pair<const char*, int>> fields = {
        {"CAUSA_CESS", 3}, {"RAPP_LAVORO", 1}, {"COD_RECUPERO", 1}, {"TIPO_RAPPORTO", 1}, {"MOD_VERSAMENTO", 1},
        {"CIN", 1},        {"ABI", 4},         {"CAB", 5},          {"CC", 12},           {"MOD_VERS_BEN", 1},
        {"IBAN_BEN", 34},  {"IBAN", 34},        {"CODFIS_DIP", 16}};
    for (const auto& [name, size] : fields)
        cdsCalcDich.AddFieldDef(QString::fromLatin1(name), TEmFieldType::String, size);
    cdsCalcDich.CreateDataSet();
}

// Writing the header needs the row of cdsCalc, so CreateRunSets must come first. Decoding an
// existing file needs the layout alone and passes false.
void TfmvorFile::LoadLayout(bool writeHeader) {
    m_writer->LoadLayout(TVorTracciato::LayoutPath(LayoutFileName()));
    if (!writeHeader)
        return;
    OpenSchoolData();
    WriteRecord(QStringLiteral("1"));
}

QString TfmvorFile::DichText(const QString& field) const {
    const TEmField& f = *cdsDich.FieldByName(field);
    return f.IsNull() ? QString() : f.AsString();
}

// Does not return: callers go on as if the refused condition were excluded, with no return of
// their own.
void TfmvorFile::Refuse(const QString& message) {
    throw EEmError(message);
}

// Writes one declaration in a fixed order: record 2, a record 3 for each period, then the heirs.
// The fund and protocol refusals come before any record of the declaration is written, while the
// date and amount checks can still refuse after some of its lines exist.
void TfmvorFile::ProcessDeclaration() {
    m_writer->SetHeirNumber(0);
    TdmVorCalcolaTfr& computation = TdmVorCalcolaTfr::Required();
    computation.LoadDeclarationDetail(xqcMultiSelect, cdsDich);
    cdsDich.First();

    if (IsX(cdsDich, QStringLiteral("LTFRFONDOPENS")))
        Refuse(QStringLiteral("I modelli degli aderenti a Fondo pensione non sono inviabili su file"));
    if (!DichText(QStringLiteral("STFRPROTO")).trimmed().isEmpty())
        Refuse(QStringLiteral("I modelli con numero di protocollo non possono essere inviati su file.\r\n"
                              "Eliminare il dato suddetto nel modello e rieseguire la creazione file."));

    // No lines yet means this is the first declaration of the run, the moment to create the run's
    // data sets and write the header.
    if (m_writer->Lines().isEmpty()) {
        CreateRunSets();
        LoadLayout(true);
    }

    // Record 2 reads the codes of cdsCalcDich, so they are computed from the freshly loaded
    // cdsDich before it is written.
    FillDerivedCodes();
    WriteRecord(QStringLiteral("2"));

    xqcPeriodi.Close();
    xqcPeriodi.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(
        xqcMultiSelect.FieldByName(QStringLiteral("ITFRID"))->AsInteger());
    xqcPeriodi.Open();
    const QDate start = cdsDich.FieldByName(QStringLiteral("DTFRDTINIZIO"))->AsDate();
    const QDate end = cdsDich.FieldByName(QStringLiteral("DTFRDTFINE"))->AsDate();
    xqcPeriodi.First();
    // The employment may not start after the first period: a start of 10 September with a period
    // from 1 September is refused, while a period from 15 September passes. First means the first
    // row, so the query must deliver the periods in date order.
    if (xqcPeriodi.IsEmpty() || start > xqcPeriodi.FieldByName(QStringLiteral("DTFRPDAL"))->AsDate())
        Refuse(QStringLiteral("Data inizio primo periodo non congruente con data inizio rapporto"));
    for (xqcPeriodi.First(); !xqcPeriodi.Eof(); xqcPeriodi.Next())
        WriteRecord(QStringLiteral("3"));
    xqcPeriodi.Last();
    // The mirror check on the last row: an end of 30 June with a period up to 31 August is
    // refused, a period ending 15 June passes.
    if (end < xqcPeriodi.FieldByName(QStringLiteral("DTFRPAL"))->AsDate())
        Refuse(QStringLiteral("Data fine ultimo periodo non congruente con data fine rapporto"));

    if (IsX(cdsDich, QStringLiteral("LTFRDECSERV")) || IsX(cdsDich, QStringLiteral("LTFRDECDOPOSERV")))
        WriteHeirRecords();
}

// Keeps exactly one row in cdsCalcDich, emptied of the previous declaration's codes. Fields not
// set here stay null, and an empty COD_RECUPERO is what rule C1 reads as no recovery.
void TfmvorFile::FillDerivedCodes() {
    if (!cdsCalcDich.IsEmpty())
        cdsCalcDich.EmptyDataSet();
    cdsCalcDich.Append();
    QString cause = QStringLiteral("003");
    // The order is the precedence, since the search stops at the first marked flag: LTFRDIMISS and
    // LTFRDECESSO together give 002. With none marked the cause stays 003.
    const QList<std::pair<const char*, const char*>> causes = {{"LTFRDIMISS", "002"},
                                                                {"LTFRINVALID", "006"},
                                                                {"LTFRMOBILITA", "012"},
                                                                {"LTFRLICENZ", "014"},
                                                                {"LTFRDECESSO", "001"}};
    for (const auto& [flag, code] : causes) {
        if (IsX(cdsDich, QString::fromLatin1(flag))) {
            cause = QString::fromLatin1(code);
            break;
        }
    }
    SetText(cdsCalcDich, QStringLiteral("CAUSA_CESS"), cause);
    SetText(cdsCalcDich, QStringLiteral("TIPO_RAPPORTO"), QStringLiteral("D"));
    // Links the heirs' records to the deceased employee.
    SetText(cdsCalcDich, QStringLiteral("CODFIS_DIP"), DichText(QStringLiteral("STFRCODFIS")));
    if (IsX(cdsDich, QStringLiteral("LTFRINPDAPAUT")))
        SetText(cdsCalcDich, QStringLiteral("COD_RECUPERO"), QStringLiteral("O"));
    FillPaymentMethod();
    cdsCalcDich.Post();
}

// Must run while the row of cdsCalcDich is being edited, between Append and Post. The field names
// are composed from the word: BANCA reads STFRCINBANCA, STFRBANCAABI, STFRBANCACAB and STFRNBANCA.
// With neither bank nor post the method is A and the account fields stay null.
void TfmvorFile::FillPaymentMethod() {
    QString word;
    if (IsX(cdsDich, QStringLiteral("LTFRBANCA"))) {
        SetText(cdsCalcDich, QStringLiteral("MOD_VERSAMENTO"), QStringLiteral("B"));
        word = QStringLiteral("BANCA");
    } else if (IsX(cdsDich, QStringLiteral("LTFRPOSTA"))) {
        SetText(cdsCalcDich, QStringLiteral("MOD_VERSAMENTO"), QStringLiteral("P"));
        word = QStringLiteral("POSTA");
    } else {
        SetText(cdsCalcDich, QStringLiteral("MOD_VERSAMENTO"), QStringLiteral("A"));
        return;
    }
    SetText(cdsCalcDich, QStringLiteral("CIN"), DichText(QStringLiteral("STFRCIN") + word));
    // The last four characters are taken before SetText cuts from the other end: "01234" gives
    // "1234", whereas the cut alone would give "0123".
    SetText(cdsCalcDich, QStringLiteral("ABI"), DichText(QStringLiteral("STFR") + word + QStringLiteral("ABI")).right(4));
    SetText(cdsCalcDich, QStringLiteral("CAB"), DichText(QStringLiteral("STFR") + word + QStringLiteral("CAB")));
    SetText(cdsCalcDich, QStringLiteral("CC"), DichText(QStringLiteral("STFRN") + word));
}

void TfmvorFile::WriteHeirRecords() {
    // Puts the heir number back to 0 on every way out, including a refusal thrown while a record
    // is written.
    struct HeirReset {
        TVorTracciato& writer;
        ~HeirReset() { writer.SetHeirNumber(0); }
    } reset{*m_writer};
    for (int n = 1; n <= TVorTracciato::HeirCount; ++n) {
        // An heir without a fiscal code is skipped but the numbering does not close up: with
        // places 1 and 3 filled, the writer gets numbers 1 and 3.
        if (DichText(QStringLiteral("STFRBENCODFIS_%1").arg(n)).trimmed().isEmpty())
            continue;
        m_writer->SetHeirNumber(n);
        // The declaration's own row is edited, not a new one added, so CODFIS_DIP still links each
        // heir to the employee. Record 2 has already been written from it.
        cdsCalcDich.Edit();
        FillHeirPayment();
        cdsCalcDich.Post();
        WriteRecord(TVorTracciato::HeirRecord());
    }
}

// Builds a row for a period that the neighbour's declaration lacks, marked as paid but without
// amounts, which is why rule C3 exempts such rows. Only the declaration key and the hours come
// from the neighbour, whose values must follow the order of the fields. Both end days count: 1 to
// 31 March is 30 + 1 = 31 days. Year and month are those of the first day, and columns not named
// here stay null.
QVector<QVariant> TfmvorFile::AddedRow(const TEmFieldDefs& fields, const QVector<QVariant>& neighbour, qint64 id,
                                       const QDate& from, const QDate& to) {
    QVector<QVariant> row(fields.size());
    const auto set = [&](const char* name, const QVariant& value) {
        for (int i = 0; i < fields.size(); ++i) {
            if (fields.at(i).name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                row[i] = value;
                return;
            }
        }
    };
    const auto copy = [&](const char* name) {
        for (int i = 0; i < fields.size(); ++i)
            if (fields.at(i).name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                row[i] = neighbour.at(i);
    };
    copy("ITFRID");
    copy("ITFRPORE");
    copy("ITFRPSUORE");
    set("ITFRPID", id);
    set("DTFRPDAL", from);
    set("DTFRPAL", to);
    set("ANNO", from.year());
    set("IMESID", from.month());
    set("GIORNI", from.daysTo(to) + 1);
    set("STFRPASSPRES", QStringLiteral("P"));
    set("STFRPRETRIBUITO", QStringLiteral("S"));
    set("SQARSDESC", QStringLiteral("_"));
    set("AGGIUNTO", QStringLiteral("S"));
    return row;
}

int TfmvorFile::FieldIndex(const TEmFieldDefs& fields, const QString& name) {
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Each new column also adds a null to every row, so that rows and field list keep the same length.
// A column already present is left as it is, so a second pass changes nothing.
TEmPacket TfmvorFile::WithWriterColumns(TEmPacket packet) {
    // The rows get two columns of the writer's own: FRAZIONE and the mark of the rows it adds.
    for (const QString& name : {QStringLiteral("FRAZIONE"), AddedRowField()}) {
        if (FieldIndex(packet.fields, name) >= 0)
            continue;
        TEmFieldDef def;
        def.name = name;
        def.type = TEmFieldType::String;
        def.size = name == AddedRowField() ? 1 : 20;
        def.providerFlags = 0;
        packet.fields.append(def);
        for (QVector<QVariant>& row : packet.rows)
            row.append(QVariant());
    }
    return packet;
}

// Replaces the fetched rows by an enlarged copy: the columns are added first, because PeriodRows
// writes into FRAZIONE by its index.
void TfmvorFile::PeriodsFetched(TEmClientDataSet& rows) {
    TEmPacket packet = WithWriterColumns(rows.ToPacket());
    PeriodRows(packet);
    rows.Close();
    rows.OpenOnPacket(std::move(packet));
}

void TfmvorFile::PeriodRows(TEmPacket& packet) {
    const int hours = FieldIndex(packet.fields, QStringLiteral("ITFRPORE"));
    const int fullTime = FieldIndex(packet.fields, QStringLiteral("ITFRPSUORE"));
    const int fraction = FieldIndex(packet.fields, QStringLiteral("FRAZIONE"));
    for (QVector<QVariant>& row : packet.rows) {
        // Weekly minutes to hours, halves to even: 630 minutes are 10 hours.
        const qint64 minutes = row.at(hours).isNull() ? 0 : row.at(hours).toLongLong();
        // With the default rounding mode a half goes to the even hour: 450 minutes are 7.5 and
        // become 8. The full-time figure is used as it is, so 540 minutes against 18 give "09/18";
        // a null counts as 00.
        const qint64 h = static_cast<qint64>(std::nearbyint(static_cast<double>(minutes) / 60.0));
        const qint64 full = row.at(fullTime).isNull() ? 0 : row.at(fullTime).toLongLong();
        row[fraction] = QStringLiteral("%1/%2").arg(h, 2, 10, QLatin1Char('0')).arg(full, 2, 10, QLatin1Char('0'));
    }
}

bool TfmvorFile::IsAddedPeriod() const {
    const TEmField* mark = xqcPeriodi.FindField(AddedRowField());
    return mark && mark->AsString() == QLatin1String("S");
}

// The rule comes from the layout row being written, not from the text passed in; a row with
// another rule, or none, is accepted.
void TfmvorFile::CheckConditional(const QString&) {
    const TVorTracciato::TRow* row = m_writer->CurrentRow();
    const QString rule = row ? row->req : QString();
    if (rule == QLatin1String("C1")) {
        // Recovery code and amount paid must go together: a code with a zero amount is refused,
        // and so is a positive amount without a code.
        const bool recovery = !cdsCalcDich.FieldByName(QStringLiteral("COD_RECUPERO"))->AsString().isEmpty();
        const Amount paid = AmountOf(cdsDich, QStringLiteral("FTFREUROVERS"));
        if ((recovery && paid.IsZero()) || (!recovery && paid > Amount()))
            Refuse(QStringLiteral("Sezione G: flag recupero e importato recupero non congruenti"));
    } else if (rule == QLatin1String("C3")) {
        // The gap periods the writer adds carry no amounts by nature.
        if (IsAddedPeriod())
            return;
        // In a paid period one zero or null among the three amounts is enough to refuse: pay and
        // FTFRPIIS filled but FTFRP13MA empty fails.
        if (xqcPeriodi.FieldByName(QStringLiteral("STFRPRETRIBUITO"))->AsString() == QLatin1String("S") &&
            (AmountOf(xqcPeriodi, QStringLiteral("FTFRPSTIPENDIO")).IsZero() ||
             AmountOf(xqcPeriodi, QStringLiteral("FTFRPIIS")).IsZero() ||
             AmountOf(xqcPeriodi, QStringLiteral("FTFRP13MA")).IsZero()))
            Refuse(QStringLiteral("Periodo retribuito con importi nulli"));
    }
}

void TfmvorFile::AfterRun() {
    xqcPeriodi.Close();
    // The trailer may name school fields: written while the school data are open.
    WriteRecord(QStringLiteral("9"));
    TfmvorMultiSelect::AfterRun();
    // A trial stops before the registration, so m_writtenFile gets no path and there is no file to
    // keep or remove afterwards.
    if (TrialRun()) {
        TVorTracciato::FileBytes(m_writer->Lines());  // the characters the file could not hold
        return;
    }
    QString path;
    try {
        TdmVorCalcolaTfr::Required().RegisterTelematicFile(m_writer->Lines(), PickedKeys(), path,
                                                           LayoutVersionDate().toString(QStringLiteral("yyyyMMdd")),
                                                           RunDate());
    } catch (...) {
        // A write that failed half-way leaves nothing (written whole or not at all), but a file
        // written before a later refusal would stay: removed by AfterRollback.
        m_writtenFile = path;
        throw;
    }
    m_writtenFile = path;
}

// Undoes on disk what the database rollback cannot: the file goes together with its registration.
void TfmvorFile::AfterRollback() {
    if (m_writtenFile.isEmpty())
        return;
    QFile::remove(m_writtenFile);
    m_writtenFile.clear();
}

void TfmvorFile::AfterCommit() {
    // The path moves from written to created, so a later rollback finds nothing to delete and
    // cannot remove a file already committed.
    m_createdFile = m_writtenFile;
    m_writtenFile.clear();
    if (m_createdFile.isEmpty())
        return;
    const QString name = QFileInfo(m_createdFile).fileName();
    // From here on the commit is done, so an EEmError becomes a note instead of passing on as if
    // the run had failed.
    try {
        DecodeFile(m_createdFile, name);
    } catch (const EEmError& e) {
        // The file and its registration stand; the log is a convenience.
        m_notes << QStringLiteral("Log del file non scritto: %1").arg(e.Message());
    }
    const QString folder = QDir::toNativeSeparators(QDir(TdmVorCalcolaTfr::TelematicFolder()).absolutePath());
    EmMessageDlg(QStringLiteral("File VELMORA %1 creato nella cartella %2").arg(name, folder),
                 TEmMsgDlgType::mtWarning, mbOK);
    try {
        TPesShell::OpenInExplorer(TdmVorCalcolaTfr::TelematicFolder());
    } catch (const EEmError& e) {
        const QString note = QStringLiteral("Impossibile aprire la cartella %1: %2").arg(folder, e.Message());
        m_notes << note;
        EmMessageDlg(note, TEmMsgDlgType::mtWarning, mbOK);
    }
}

void TfmvorFile::DecodeFile(const QString& sourcePath, const QString& logName) {
    m_writer->DecodeFile(sourcePath, logName);
}

// Decodes a file chosen in the settings: an absolute path is used as given, a relative one is
// appended to the root path, an empty one falls back to IS.TXT. The layout is loaded without a
// header because no record is written.
void TfmvorFile::DeveloperLog() {
    LoadLayout(false);
    QString source = DazParametri().Value(QString::fromLatin1(kDeveloperFileKey)).toString().trimmed();
    if (source.isEmpty())
        source = TDazUtil::LogPath() + QStringLiteral("IS.TXT");
    else if (QFileInfo(source).isRelative())
        source = TDazUtil::RootPath() + source;
    DecodeFile(source, QStringLiteral("LOG.TXT"));
}
