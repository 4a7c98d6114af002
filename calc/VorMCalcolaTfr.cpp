// The computation module: components, parameter record and the driver of a computation.
#include "VorMCalcolaTfr.h"

#include "DazUUtil.h"
#include "DateHelpers.h"
#include "EmExceptions.h"
#include "EmSQLConnection.h"
#include "EmSQLQuery.h"
#include "EmUserPort.h"
#include "PesCQueryText.h"
#include "PesUExceptions.h"

#include <QPointer>
#include <algorithm>

namespace {

// A QPointer empties itself when the QObject it watches is destroyed, so Instance() yields nullptr
// afterwards instead of a dangling pointer, and the destructor needs no code to unregister the
// module.
QPointer<TdmVorCalcolaTfr> g_instance;

// Every field of a data set made optional: the client data sets built from the work query and
// from the period structures never enforce a not-null rule of the database.
void MakeFieldsOptional(TEmClientDataSet& dataSet) {
    for (int i = 0; i < dataSet.FieldCount(); ++i)
        dataSet.Field(i)->SetRequired(false);
}

// Opens `target` empty with the columns of a SELECT run for a key that matches nothing.
void OpenEmptyStructure(TEmSQLQuery& work, TEmClientDataSet& target, const QString& queryName,
                        const QString& kind, const QString& keyName) {
    work.Close();
    TDazUtil::LoadCommand(queryName, work, kind);
    work.ParamByName(keyName).SetAsInteger(-1);
    // The rows are fetched before the target is closed, so a query that throws leaves the target's
    // previous structure and rows in place.
    TEmPacket packet = work.FetchPacket();
    target.Close();
    target.OpenOnPacket(std::move(packet));
    target.SetReadOnly(false);
    MakeFieldsOptional(target);
    // Merging the change log makes the empty structure the starting state, so changes recorded
    // later are only those of rows added afterwards.
    target.MergeChangeLog();
}

}  // namespace

TdmVorCalcolaTfr::TdmVorCalcolaTfr(QObject* parent)
    : QObject(parent),
      xqcTFR(this),
      qquAppoggio(this),
      cdsParametri(this),
      cdsPeriodiTFR(this),
      cdsAltreQual(this),
      cdsAss(this),
      qquCCNL(this),
      cdsCCNL(this),
      cdsAnzianita(this),
      cdsAppoggio(this) {
    setObjectName(QStringLiteral("dmVorCalcolaTfr"));
    xqcTFR.setObjectName(QStringLiteral("xqcTFR"));
    qquAppoggio.setObjectName(QStringLiteral("qquAppoggio"));
    cdsParametri.setObjectName(QStringLiteral("cdsParametri"));
    cdsPeriodiTFR.setObjectName(QStringLiteral("cdsPeriodiTFR"));
    cdsAltreQual.setObjectName(QStringLiteral("cdsAltreQual"));
    cdsAss.setObjectName(QStringLiteral("cdsAss"));
    qquCCNL.setObjectName(QStringLiteral("qquCCNL"));
    cdsCCNL.setObjectName(QStringLiteral("cdsCCNL"));
    cdsAnzianita.setObjectName(QStringLiteral("cdsAnzianita"));
    cdsAppoggio.setObjectName(QStringLiteral("cdsAppoggio"));

    // The parameter record survives CloseDataSets.
    cdsParametri.SetTag(1);
    // The hook runs again at each open because the work query is reloaded with different
    // statements, each bringing its own set of fields.
    qquAppoggio.AfterOpen = [](TEmClientDataSet& ds) { MakeFieldsOptional(ds); };
    // Capturing this is sound because the data set is a member and cannot outlive the module. The
    // hook keeps ORE in step with ITFRPORE, whichever code posts the row.
    cdsPeriodiTFR.BeforePost = [this](TEmClientDataSet& rows) { PeriodRowBeforePost(rows); };

    // DataModuleCreate.
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_DIC"), xqcTFR, QStringLiteral("EXECUTE"));
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_IMPORTI"), qquCCNL, QStringLiteral("EXECUTE"));
    g_instance = this;
}

TdmVorCalcolaTfr::~TdmVorCalcolaTfr() = default;

namespace {
// The function-local static is built on first use, so a dialog can be installed at any point of
// program start. Until then the function object is empty, and callers have to test it before
// calling it.
TdmVorCalcolaTfr::TMonthDaysDialog& InstalledDaysDialog() {
    static TdmVorCalcolaTfr::TMonthDaysDialog dialog;
    return dialog;
}
}  // namespace

void TdmVorCalcolaTfr::InstallMonthDaysDialog(TMonthDaysDialog dialog) {
    InstalledDaysDialog() = std::move(dialog);
}

const TdmVorCalcolaTfr::TMonthDaysDialog& TdmVorCalcolaTfr::InstalledMonthDaysDialog() {
    return InstalledDaysDialog();
}

TdmVorCalcolaTfr& TdmVorCalcolaTfr::Required() {
    TdmVorCalcolaTfr* module = Instance();
    if (!module)
        throw EEmError(QStringLiteral("Modulo di calcolo TFR non disponibile"));
    return *module;
}

TdmVorCalcolaTfr* TdmVorCalcolaTfr::Instance() {
    return g_instance.data();
}

// Starts the record from nothing: old field definitions are cleared before the new ones are added,
// since a second call would otherwise define each name twice. SetEmployee relies on the single
// posted record, which it edits and never appends to.
void TdmVorCalcolaTfr::ResetParameters(int tfr1_2) {
    cdsParametri.Close();
    cdsParametri.FieldDefs().clear();
    const auto add = [this](const char* name, TEmFieldType type, int size = 0) {
        cdsParametri.AddFieldDef(QString::fromLatin1(name), type, size);
    };
    add("MESE_FINALE", TEmFieldType::Integer);
    add("ANNO_FINALE", TEmFieldType::Integer);
    add("DATA_ULTIMO_TFR", TEmFieldType::Date);
    add("SOSTITUTO", TEmFieldType::Boolean);
    add("TFR1_2", TEmFieldType::Integer);
    add("IANAID", TEmFieldType::Integer);
    add("IQARID_PRINC", TEmFieldType::Integer);
    // SANACOGNOMENOME: surname and first name of the register (60 each) with the blank between.
    add("DIPENDENTE", TEmFieldType::String, 121);
    add("FINO_A_ULTIMO_INVIATO", TEmFieldType::Boolean);
    add("ICOTID", TEmFieldType::Integer);
    add("ICOTFONDAMENTALE", TEmFieldType::Integer);
    add("IACOMID", TEmFieldType::Integer);
    add("SANACODFISCALE", TEmFieldType::String, 16);
    add("IMESID", TEmFieldType::Integer);
    add("MODIFICABILE", TEmFieldType::Boolean);
    add("PERSONALE", TEmFieldType::Boolean);
    add("COMPENSI", TEmFieldType::Boolean);
    cdsParametri.CreateDataSet();
    cdsParametri.Append();
    cdsParametri.FieldByName(QStringLiteral("TFR1_2"))->SetAsInteger(tfr1_2);
    cdsParametri.Post();
    // Folds the inserted record into the base data, so the log does not count it as a pending
    // insertion.
    cdsParametri.MergeChangeLog();
}

// The method is const but hands back a writable field, and SetEmployee uses it for writing. It
// refuses while the record is closed, which stops a run that never called ResetParameters.
TEmField& TdmVorCalcolaTfr::Param(const QString& name) const {
    if (!cdsParametri.Active())
        throw EEmError(QStringLiteral("Parametri del calcolo non impostati"));
    return *cdsParametri.FieldByName(name);
}

// Returns an empty text instead of throwing when there is no parameter record, so that building a
// message cannot itself raise a second error.
QString TdmVorCalcolaTfr::Employee() const {
    return cdsParametri.Active() ? Param(QStringLiteral("DIPENDENTE")).AsString() : QString();
}

// Both structures are read through the shared work query, one after the other, so any result a
// caller still had open in qquAppoggio is lost. cdsAss is closed first because it holds a copy of
// the rows about to be dropped.
void TdmVorCalcolaTfr::ResetPeriodRows() {
    cdsAss.Close();
    OpenEmptyStructure(qquAppoggio, cdsPeriodiTFR, QStringLiteral("QRY_TTFR_PERIODI"),
                       QStringLiteral("SELECT"), QStringLiteral("ITFRID"));
    OpenEmptyStructure(qquAppoggio, cdsAltreQual, QStringLiteral("QRY_TTFR_QUAL_SEL"),
                       QStringLiteral("EXECUTE"), QStringLiteral("ITFRPID"));
    qquAppoggio.Close();
}

void TdmVorCalcolaTfr::PeriodRowBeforePost(TEmClientDataSet& rows) {
    TEmField* minutes = rows.FindField(QStringLiteral("ITFRPORE"));
    TEmField* hours = rows.FindField(QStringLiteral("ORE"));
    if (!minutes || !hours)
        return;
    // Unknown minutes must stay distinguishable from zero minutes, so a null is passed on as a
    // null.
    if (minutes->IsNull())
        hours->Clear();
    else
        hours->SetAsInteger(RoundToInteger(static_cast<long double>(minutes->AsInteger()) / 60.0L,
                                           Rounding::HalfEven));
}

QString TdmVorCalcolaTfr::StructureFile() {
    // The path is joined without a separator, so EtcPath has to end with one.
    return TDazUtil::EtcPath() + QStringLiteral("Velmora/TfrDic.xml");
}

// --- Driver ------------------------------------------------------------------------------

namespace {

// Line breaks of the messages, as the rest of the suite writes them.
const QString kLineBreak = QStringLiteral("\r\n");

QString ShowDate(const QDate& date) {
    return EmDate::FormatItalian(date);
}

// Refuses monthly rows that break what the month walk relies on: at least one row, each row
// inside one calendar month (the one its ANNO and IMESID name) and not ending before it starts,
// and a paid row with service minutes always carries the full-time hours its share is taken of.
// Runs before anything is read or written, so a refusal leaves no trace.
void CheckMonthlyRows(TEmClientDataSet& periods, const QString& employee) {
    const QString head = employee + QStringLiteral(". ");
    if (!periods.Active() || periods.IsEmpty())
        throw EPesWarning(head + QStringLiteral("Nessun periodo mensile da elaborare ai fini del TFR."));

    // The field pointers are looked up once and always read the row the cursor is on, which saves
    // a search by name for every row.
    const TEmField* year = periods.FieldByName(QStringLiteral("ANNO"));
    const TEmField* month = periods.FieldByName(QStringLiteral("IMESID"));
    const TEmField* from = periods.FieldByName(QStringLiteral("DAL"));
    const TEmField* to = periods.FieldByName(QStringLiteral("AL"));
    const TEmField* minutes = periods.FieldByName(QStringLiteral("IVAPEORESERVIZIO"));
    const TEmField* fullHours = periods.FieldByName(QStringLiteral("IVAPEOREPREVISTE"));
    const TEmField* code = periods.FieldByName(QStringLiteral("COD_ASSENZA"));
    const TEmField* percent = periods.FieldByName(QStringLiteral("PERCENTUALE"));

    // The caller's current row is remembered, because the loop moves the cursor of the caller's
    // own data set.
    const TEmBookmark position = periods.GetBookmark();
    periods.DisableControls();
    try {
        for (periods.First(); !periods.Eof(); periods.Next()) {
            const QDate start = from->AsDate();
            const QDate end = to->AsDate();
            // This test comes first, as the later ones compare the dates and print them. Its
            // message names the month from IMESID and ANNO, since there may be no date to show.
            if (from->IsNull() || to->IsNull() || EmDate::IsZeroDate(start) || EmDate::IsZeroDate(end))
                throw EPesWarning(head + QStringLiteral("Il periodo del mese %1/%2 non ha la data di inizio o di fine.")
                                             .arg(month->AsInteger())
                                             .arg(year->AsInteger()));
            // The row's text is only written for a refusal: most computations check hundreds of rows.
            const auto row = [&start, &end] {
                return QStringLiteral("Il periodo dal %1 al %2").arg(ShowDate(start), ShowDate(end));
            };
            if (end < start)
                throw EPesWarning(head + row() + QStringLiteral(" termina prima di iniziare."));
            // A row from 28/02 to 03/03 is refused here, and so is one from 01/03/2009 to
            // 31/03/2010, because the year is compared as well as the month.
            if (start.year() != end.year() || start.month() != end.month())
                throw EPesWarning(head + row() +
                                  QStringLiteral(" comprende più di un mese: ogni periodo deve essere compreso in un solo mese."));
            // With the row known to lie in one month, checking its start is enough: a row from
            // 01/03 to 31/03 with IMESID 2 is refused.
            if (year->AsInteger() != start.year() || month->AsInteger() != start.month())
                throw EPesWarning(head + row() + QStringLiteral(" è indicato nel mese %1/%2.")
                                                   .arg(month->AsInteger())
                                                   .arg(year->AsInteger()));
            // A row counts as paid when it has no absence code or when its absence still pays a
            // percentage. A code with 50 percent is therefore checked for full-time hours, while a
            // code with 0 percent is exempt.
            const bool paid = code->AsString().trimmed().isEmpty() || percent->AsFloat() != 0.0;
            // 2400 service minutes against 0 expected hours are refused, as there is nothing to
            // take the share of. A row with 0 minutes passes even when the expected hours are 0.
            if (paid && fullHours->AsInteger() == 0 && minutes->AsInteger() != 0)
                throw EPesWarning(head + row() +
                                  QStringLiteral(" ha %1 minuti settimanali di servizio ma nessun orario intero "
                                                 "della qualifica (ore previste 0).")
                                      .arg(minutes->AsInteger()));
        }
    } catch (...) {
        // Controls are enabled again on the way out of a refusal, but the cursor is not moved back
        // and stays on the row that was refused.
        periods.EnableControls();
        throw;
    }
    if (position != 0 && periods.BookmarkValid(position))
        periods.GotoBookmark(position);
    periods.EnableControls();
}

// Runs one named statement for every row of `rows` (all of them, in their order), its parameters
// taken from the same-named fields. A declaration has hundreds of period rows: the statement is
// compiled once and only bound again for each row, which keeps a computation's writing a small
// part of its time.
void InsertRows(TEmClientDataSet& rows, const QString& queryName) {
    TEmSQLQuery statement;
    TDazUtil::LoadCommand(queryName, statement, QStringLiteral("EXECUTE"));
    TEmStatementBatch batch(EmSql::Require(statement.Connection()), statement.SQL());
    // The field each parameter takes its value from (none: NULL); field objects stay valid.
    QVector<const TEmField*> sources;
    // The sources are kept in the order of the statement's parameters, so position k in this list,
    // in the values and in the statement all mean the same parameter.
    for (const QString& name : batch.Names())
        sources.append(rows.FindField(name));

    // A row still being edited has to be settled before the filter changes and the cursor moves
    // over the rows.
    rows.CheckBrowseMode();
    const QString filter = rows.Filter();
    const bool filtered = rows.Filtered();
    rows.DisableControls();
    // The stored values are bound in place: copying each into a variant cost as much as binding.
    QVector<const QVariant*> values(sources.size());
    try {
        // A filter left on the rows, such as the one for a single month, would silently leave the
        // other rows out of the stored declaration.
        rows.SetFiltered(false);
        for (rows.First(); !rows.Eof(); rows.Next()) {
            // The pointers refer to values of the current row, so they are collected anew after
            // each move and used before the next one. A parameter with no matching field gets a
            // null pointer.
            for (int k = 0; k < sources.size(); ++k)
                values[k] = sources.at(k) ? &sources.at(k)->ValueRef() : nullptr;
            batch.ExecuteInPlace(values);
        }
    } catch (...) {
        rows.EnableControls();
        throw;
    }
    // Only the filter is put back; the cursor does not return to the row it was on before the
    // call.
    rows.SetFilter(filter);
    rows.SetFiltered(filtered);
    rows.EnableControls();
}

}  // namespace

// Prepares the parameter record for one employee, leaving the run's own choices (TFR1_2,
// FINO_A_ULTIMO_INVIATO) as they were set, since the lookup of the last sent declaration reads
// them. All changes are posted together at the end, so a failure in between can be cancelled as a
// whole.
void TdmVorCalcolaTfr::SetEmployee(const TEmClientDataSet& employee) {
    if (!cdsParametri.Active())
        throw EEmError(QStringLiteral("Parametri del calcolo non impostati"));
    if (cdsParametri.State() == TEmDataSetState::Browse)
        cdsParametri.Edit();
    try {
        // IANAID has to be written before the lookup below, which reads it back from the parameter
        // record.
        Param(QStringLiteral("IANAID")).SetAsInteger(employee.FieldByName(QStringLiteral("IANAID"))->AsInteger());
        Param(QStringLiteral("DIPENDENTE"))
            .SetAsString(employee.FieldByName(QStringLiteral("SANACOGNOMENOME"))->AsString());
        Param(QStringLiteral("SANACODFISCALE"))
            .SetAsString(employee.FieldByName(QStringLiteral("SANACODFISCALE"))->AsString());

        // The zero date stands for no lower limit, and it stays in force when the operator did not
        // ask to start after the last sent declaration.
        QDate lastSent = EmDate::ZeroDate();
        if (Param(QStringLiteral("FINO_A_ULTIMO_INVIATO")).AsBoolean()) {
            qquAppoggio.Close();
            TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_ULTIMO_INVIO"), qquAppoggio, QStringLiteral("EXECUTE"));
            qquAppoggio.ParamByName(QStringLiteral("IANAID")).SetAsInteger(Param(QStringLiteral("IANAID")).AsInteger());
            qquAppoggio.ParamByName(QStringLiteral("ITFR1_2")).SetAsInteger(Param(QStringLiteral("TFR1_2")).AsInteger());
            qquAppoggio.Open();
            // No sent declaration reads as the zero date, whose month ends on 31/12/1899: the
            // extraction then keeps every service.
            const QDate end = qquAppoggio.IsEmpty() ? EmDate::ZeroDate()
                                                    : qquAppoggio.FieldByName(QStringLiteral("DTFRUTILEAL"))->AsDate();
            qquAppoggio.Close();
            // The limit is widened to a whole month: a last declaration ending on 15/03/2010 gives
            // 31/03/2010.
            lastSent = EmDate::LastDayOfMonth(EmDate::IsZeroDate(end) ? EmDate::ZeroDate() : end);
        }
        Param(QStringLiteral("DATA_ULTIMO_TFR")).SetAsDate(lastSent);
        cdsParametri.Post();
    } catch (...) {
        // The previous employee's record stays as it was.
        cdsParametri.Cancel();
        throw;
    }
}

// Runs in a fixed order: check the rows, reset the state, walk the months, judge the resulting
// period, deal with declarations already stored, then save. Each step can stop the computation by
// throwing, and the new declaration is inserted only in the last one.
void TdmVorCalcolaTfr::ComputeDeclaration(TEmClientDataSet& periods, TEmClientDataSet& relationship,
                                          TEmClientDataSet& detail, TEmClientDataSet& address,
                                          TEmClientDataSet& personal) {
    // Only pointers are kept, and they remain set after the call returns, so the caller's data
    // sets must live as long as anything still uses them through the module.
    SetDetail(&detail);
    SetPersonalData(&personal, &address);
    CheckMonthlyRows(periods, Employee());

    // One module serves many employees in turn, so whatever the walk found for the previous one,
    // above all the pension fund date, has to be cleared here.
    m_fundDate = QDate();
    m_yearLimitShown = false;
    m_absenceIntervals = 0;
    m_acceptedMonths = 0;

    // Seniority history of the employee, read again for every computation; amounts are computed
    // afresh as well.
    m_cacheSeniority = 0;
    m_amountCache.clear();
    cdsAnzianita.Close();
    qquAppoggio.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_INT_ANZ"), qquAppoggio, QStringLiteral("SELECT"));
    qquAppoggio.ParamByName(QStringLiteral("IANAID")).SetAsInteger(Param(QStringLiteral("IANAID")).AsInteger());
    cdsAnzianita.OpenOnPacket(qquAppoggio.FetchPacket());
    MakeFieldsOptional(cdsAnzianita);
    // Sorting by start date lets the seniority history be read in chronological order, whatever
    // order the query returns.
    cdsAnzianita.SetIndexFieldNames(QStringLiteral("DTFRZDA"));
    cdsAnzianita.First();

    BuildUsefulPeriod(periods, relationship);

    const bool fund = !EmDate::IsZeroDate(m_fundDate);
    // The month walk leaves the header closed when no month qualified, so its state is the sign
    // that there is something to save. The message mentions the fund because joining one can be
    // the cause.
    if (!xqcTFR.Active()) {
        QString message = QStringLiteral("Nessun periodo valido ai fini del TFR");
        if (fund)
            message += QStringLiteral(". Dipendente iscritto a fondo pensione complementare.");
        throw EPesWarning(message);
    }

    if (!fund) {
        const QDate start = xqcTFR.FieldByName(QStringLiteral("DTFRDAL"))->AsDate();
        const QDate end = xqcTFR.FieldByName(QStringLiteral("DTFRAL"))->AsDate();
        const QDate usefulStart = xqcTFR.FieldByName(QStringLiteral("DTFRUTILEDAL"))->AsDate();
        const QDate usefulEnd = xqcTFR.FieldByName(QStringLiteral("DTFRUTILEAL"))->AsDate();
        // The argument order matters, as the earlier date comes first: the useful period may not
        // begin before the relationship nor end after it. A start on 10/01 with a useful start on
        // 01/02 passes, but with one on 01/03 it is refused.
        if (!PeriodsCongruent(start, usefulStart) || !PeriodsCongruent(usefulEnd, end))
            throw EPesWarning(
                QStringLiteral("Data inizio (%1) e fine rapporto (%2) non congruenti col periodo utile al TFR (dal %3 al %4)")
                    .arg(ShowDate(start), ShowDate(end), ShowDate(usefulStart), ShowDate(usefulEnd)));
    } else {
        // With a fund the useful period stops the day before the fund date, so it is not compared
        // with the end of the relationship. A fund date of 01/07/2007 reports data up to
        // 30/06/2007, and the computation goes on after the message.
        EmMessageBox(Employee() + QStringLiteral(". ") + kLineBreak +
                         QStringLiteral("Dati importati fino al %1. Dal %2 TFR è di pertinenza nel fondo pensione complementare.")
                             .arg(ShowDate(m_fundDate.addDays(-1)), ShowDate(m_fundDate)),
                     mbIconWarning);
    }

    // This has to come before saving: afterwards the search would also find the new declaration,
    // and agreeing to overwrite would delete it.
    CheckExistingDeclarations();
    SaveDeclaration(relationship);
}

void TdmVorCalcolaTfr::CheckExistingDeclarations() {
    qquAppoggio.Close();
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_DIC_SOVRA_SEL"), qquAppoggio, QStringLiteral("EXECUTE"));
    TPesDataSet::ParamsFromFields(qquAppoggio.Params(), xqcTFR);
    // The two limits are set after the general copy and widened to whole months, so a useful
    // period from 15/03 to 10/05 searches from 01/03 to 31/05 and finds declarations sharing only
    // part of a month.
    qquAppoggio.ParamByName(QStringLiteral("DINIZIO"))
        .SetAsDate(EmDate::FirstDayOfMonth(xqcTFR.FieldByName(QStringLiteral("DTFRUTILEDAL"))->AsDate()));
    qquAppoggio.ParamByName(QStringLiteral("DFINE"))
        .SetAsDate(EmDate::LastDayOfMonth(xqcTFR.FieldByName(QStringLiteral("DTFRUTILEAL"))->AsDate()));
    qquAppoggio.Open();

    // 1 editable, 2 sent on paper, 3 in a telematic file not yet sent, 4 sent.
    QString ids;
    QString list;
    int overall = 1;
    for (qquAppoggio.First(); !qquAppoggio.Eof(); qquAppoggio.Next()) {
        ids += QStringLiteral(",") + qquAppoggio.FieldByName(QStringLiteral("ITFRID"))->AsString();
        list += kLineBreak + QStringLiteral("- Modello TFR dal %1 al %2")
                                 .arg(ShowDate(qquAppoggio.FieldByName(QStringLiteral("DTFRDAL"))->AsDate()),
                                      ShowDate(qquAppoggio.FieldByName(QStringLiteral("DTFRAL"))->AsDate()));
        const QString fileName = qquAppoggio.FieldByName(QStringLiteral("STFRTNOMEFILEEXP"))->AsString();
        if (!fileName.isEmpty())
            list += QStringLiteral(" nel file: ") + fileName;
        // The tests run from the most specific state down: paper wins over everything, even if a
        // file is recorded. What passes them all belongs to a file with a sending date and keeps
        // the value 4.
        int kind = 4;
        if (qquAppoggio.FieldByName(QStringLiteral("LTFRCARTACEO"))->AsInteger() == 1)
            kind = 2;
        else if (qquAppoggio.FieldByName(QStringLiteral("ITFRTID"))->IsNull())
            kind = 1;
        else if (qquAppoggio.FieldByName(QStringLiteral("DTFRTINVIO"))->IsNull())
            kind = 3;
        // The highest state found decides for the whole group: one editable and one sent
        // declaration give 4, so neither is deleted.
        overall = std::max(overall, kind);
    }
    qquAppoggio.Close();
    if (ids.isEmpty())
        return;

    const bool tfr2 = Param(QStringLiteral("TFR1_2")).AsInteger() == 2;
    // Every question names the employee first, the replacement questions too: in a batch they
    // reach the operator without the import adding who they are about.
    const QString head = Employee() + QStringLiteral(". ");
    const QString replaceQuestion = kLineBreak + kLineBreak +
                                    QStringLiteral("Creare un modello TFR2 che può essere inviato per sostituire quelli precedenti ?");
    // Any answer other than Yes, including a dialog that is simply closed, counts as a refusal.
    auto ask = [](const QString& text) {
        return EmMessageDlg(text, TEmMsgDlgType::mtWarning, mbYes | mbNo) == mrYes;
    };
    const QString cancelled = QStringLiteral("Operazione annullata dall'utente.");

    switch (overall) {
    case 1: {
        if (!ask(head + QStringLiteral("Esistono già modelli TFR nel periodo:") + kLineBreak + list + kLineBreak +
                 kLineBreak + QStringLiteral("Sovrascrivere i suddetti modelli ?")))
            throw EPesWarning(cancelled);
        // Each id was added with a comma before it, so the text reads ",12,15". Blanking the first
        // character gives " 12,15", a list that fits into the statement.
        ids[0] = QLatin1Char(' ');
        TEmSQLQuery remove;
        TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_DIC_SOVRA_DEL"), remove, QStringLiteral("EXECUTE"));
        TPesQueryText::FormatCommand(remove, {ids});
        // The deletion takes effect before the new declaration is written, so only the caller's
        // rollback brings the old ones back if a later step fails.
        remove.ExecSQL();
        break;
    }
    case 2: {
        const QString text = QStringLiteral("Esistono già modelli TFR nel periodo (alcuni inviati come cartacei):") + list;
        if (!tfr2)
            throw EPesWarning(text + kLineBreak + kLineBreak +
                              QStringLiteral("Eliminare i modelli inviati e rieseguire l'operazione"));
        // Agreeing deletes nothing: the declarations already sent stay stored, and the new TFR2 is
        // added beside them.
        if (!ask(head + text + replaceQuestion))
            throw EPesWarning(cancelled);
        break;
    }
    case 3:
        throw EPesWarning(QStringLiteral("Esistono già modelli TFR nel periodo (alcuni già esportati):") + list +
                          kLineBreak + kLineBreak +
                          QStringLiteral("Eliminare i file esportati e rieseguire l'operazione"));
    default: {
        const QString text = QStringLiteral("Esistono già modelli TFR nel periodo (alcuni già inviati):") + kLineBreak + list;
        if (!tfr2)
            throw EPesWarning(text);
        if (!ask(head + text + replaceQuestion))
            throw EPesWarning(cancelled);
        break;
    }
    }
}

// The detail record is completed first, because it is stored inside the header row. The header is
// then inserted ahead of its period rows, and those ahead of their qualification rows.
void TdmVorCalcolaTfr::SaveDeclaration(TEmClientDataSet& relationship) {
    if (!m_detail)
        throw EEmError(QStringLiteral("Record di dettaglio della dichiarazione non impostato"));
    FillDeclarationDetail(relationship);

    TEmSQLQuery insert;
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_DIC_INS"), insert, QStringLiteral("EXECUTE"));
    TPesDataSet::ParamsFromFields(insert.Params(), xqcTFR);
    // The blob is set after the general copy from the header's fields, so the copy cannot
    // overwrite it.
    StoreDetail(insert.ParamByName(QStringLiteral("BTFRDIC")), *m_detail);
    insert.ExecSQL();

    InsertRows(cdsPeriodiTFR, QStringLiteral("QRY_TTFR_PER_INS"));
    InsertRows(cdsAltreQual, QStringLiteral("QRY_TTFR_QUAL_INS"));
}

void TdmVorCalcolaTfr::StoreDetail(TEmParam& param, TEmClientDataSet& detail) {
    TEmField* version = detail.FieldByName(QStringLiteral("VERSIONE"));
    // The version is only ever raised: 1 becomes 3, while 3 or 4 stays as it is and the record is
    // not touched.
    if (version->AsInteger() < 3) {
        if (detail.State() == TEmDataSetState::Browse)
            detail.Edit();
        version->SetAsInteger(3);
    }
    TPesCds::SaveToParam(param, detail);
}

bool PeriodsCongruent(const QDate& a, const QDate& b) {
    if (a == b)
        return true;
    // The dates are not swapped, so a caller passing them in the wrong order gets false even for
    // two days of the same month.
    if (a > b)
        return false;
    QDate earlier = a;
    QDate later = b;
    // At most one of the two dates moves, and by one day. For 15/01 and 01/02 the later becomes
    // 31/01, and for 31/01 and 05/02 the earlier becomes 01/02; both pairs then share a month. For
    // 31/01 and 01/03 the later only falls back to February, so the answer is false.
    if (later.day() == 1)
        later = later.addDays(-1);
    else if (EmDate::IsLastDayOfMonth(earlier))
        earlier = earlier.addDays(1);
    return earlier.year() == later.year() && earlier.month() == later.month();
}
