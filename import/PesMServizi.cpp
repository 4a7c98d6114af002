// The services module: services and absences of the staff register and of the data integration.
#include "PesMServizi.h"

#include "DateHelpers.h"
#include "EmExceptions.h"
#include "EmSQLConnection.h"
#include "PesCQueryText.h"
#include "PesFMostra.h"
#include "PesUExceptions.h"

#include <QScopeGuard>

namespace {

const QString kExecute = QStringLiteral("EXECUTE");

// The reference is to the dataset's own field, not a copy, so it follows the cursor: a field taken
// once, as ApplyAbsences does with ElabAss, reads and writes whichever row is current.
TEmField& F(const TEmClientDataSet& ds, const char* name) {
    return *ds.FieldByName(QLatin1String(name));
}

// The staff-register statement, " UNION ALL ", the integration statement (the latter alone
// without the staff register), then the ending.
QString UnionText(bool withStaff, const char* staff, const char* integration, const QString& ending) {
    TPesQueryText& store = QueryStore();
    QString text;
    if (withStaff)
        text = store.QueryText(QLatin1String(staff), kExecute) + QStringLiteral(" UNION ALL ");
    // No separator is put before the ending, so the caller has to supply one; the callers in
    // PrepareServiceQueries start theirs with a space.
    return text + store.QueryText(QLatin1String(integration), kExecute) + ending;
}

// SQLite gives no type to computed and united columns: the types the module reads are fixed here.
void TypeServiceColumns(TEmQueryCollection& services) {
    for (const char* date : {"FINERETR", "INIZIORETR", "INIZIO", "FINE", "DSERDATANOM"})
        services.SetFieldType(QLatin1String(date), TEmFieldType::Date);
    for (const char* integer :
         {"IQARID", "IQARZERANCODE", "MESE_FINALE", "ANNO_FINALE", "ITNOID", "IDCTID", "IDSERVIZIO", "ORIGINE"})
        services.SetFieldType(QLatin1String(integer), TEmFieldType::Integer);
    for (const char* number : {"ORECOMPLESS", "ORE", "ORECATTEDRA"})
        services.SetFieldType(QLatin1String(number), TEmFieldType::Float);
    services.SetFieldType(QStringLiteral("SQARLDESC"), TEmFieldType::String, 50);
    services.SetFieldType(QStringLiteral("SSERPROTNOM"), TEmFieldType::String, 15);
    services.SetFieldType(QStringLiteral("STNOLDESC"), TEmFieldType::String, 100);
}

void TypeAbsenceColumns(TEmQueryCollection& absences) {
    absences.SetFieldType(QStringLiteral("DINIZIO"), TEmFieldType::Date);
    absences.SetFieldType(QStringLiteral("DFINE"), TEmFieldType::Date);
    absences.SetFieldType(QStringLiteral("PERCENTUALE"), TEmFieldType::Float);
    absences.SetFieldType(QStringLiteral("COD_ASSENZA"), TEmFieldType::String, 2);
    absences.SetFieldType(QStringLiteral("ITAGID"), TEmFieldType::Integer);
    absences.SetFieldType(QStringLiteral("IDASSENZA"), TEmFieldType::Integer);
    absences.SetFieldType(QStringLiteral("ORIGINE"), TEmFieldType::Integer);
}

}  // namespace

TdmPesServizi::TdmPesServizi(QObject* parent) : TdmPesEstraiPeriodi(parent), xqcServizi(this) {
    setObjectName(QStringLiteral("dmPesServizi"));
    xqcServizi.setObjectName(QStringLiteral("xqcServizi"));
    xqcServizi.SetConnection(EmMainConnection());
    // The rows must arrive as one set, because the chain filter hooked up below has to judge the
    // services together, and the later walks take the earliest and latest dates over all of them.
    xqcServizi.SetPacketRecords(-1);

    // The period table carries the tag of the absence laid over a row.
    TEmFieldDefs fields = PeriodFields();
    TEmFieldDef tag;
    tag.name = QStringLiteral("ITAGID");
    tag.type = TEmFieldType::Integer;
    fields.append(tag);
    // The table is closed before its definitions change and is then created again from them, so
    // that MarkAbsence finds an ITAGID column to write.
    cdsVard.Close();
    cdsVard.FieldDefs() = fields;
    cdsVard.CreateDataSet();

    // Only the latest chain of services becomes visible.
    xqcServizi.OnDataDelivery = [this](TEmClientDataSet& rows) { FilterDeliveredServices(xqcServizi, rows); };
}

TdmPesServizi::~TdmPesServizi() = default;

// Has to run before LoadServices, which binds parameters by name and, through
// CheckFollowingService, throws when the following-services text is empty. The staff-register
// choice is fixed in the texts here, so changing it takes another call.
void TdmPesServizi::PrepareServiceQueries(bool withStaff) {
    // The endings break every tie of the first column by stated rules: the order the database
    // happens to give equal rows would differ between engines.
    TPesQueryText& store = QueryStore();
    xqcServizi.SetCommandText(UnionText(withStaff, "QRY_TTFR_SERVIZI_PER", "QRY_TTFR_SERVIZI_INT",
                                        QStringLiteral(" ") + store.QueryText(QStringLiteral("QRY_TTFR_SERVIZI_ORDINE"), kExecute)));
    // The parameters come from the statement, so they are rebuilt after the text is set and before
    // LoadServices looks them up by name.
    xqcServizi.RebuildParams();
    TypeServiceColumns(xqcServizi);

    xqcAssenze.SetCommandText(UnionText(withStaff, "QRY_TTFR_SER_ASSENZE_PER", "QRY_TTFR_SER_ASSENZE_INT",
                                        QStringLiteral(" ") + store.QueryText(QStringLiteral("QRY_TTFR_SER_ASSENZE_ORDINE"), kExecute)));
    xqcAssenze.RebuildParams();
    TypeAbsenceColumns(xqcAssenze);

    // This third text is just stored: CheckFollowingService loads it into the shared query
    // qquAppoggio each time it runs.
    SetFollowingServicesSql(UnionText(withStaff, "QRY_TTFR_SERVIZI_SUCC_PER", "QRY_TTFR_SERVIZI_SUCC_INT",
                                      QStringLiteral(" ") + store.QueryText(QStringLiteral("QRY_TTFR_SERVIZI_SUCC_ORDINE"), kExecute)));
}

void TdmPesServizi::SetFollowingServicesSql(const QString& sql) {
    m_followingSql = sql;
}

TEmClientDataSet& TdmPesServizi::ActiveParameters() const {
    TEmClientDataSet* parameters = Parameters();
    if (!parameters || !parameters->Active())
        throw EEmError(QStringLiteral("Parametri dell'import non impostati"));
    return *parameters;
}

// Year 2024 with month 2 gives 29 February 2024. A month outside 1 to 12 or a year below 1, zero
// included, throws before any date is built.
QDate TdmPesServizi::ChosenMonthEnd() const {
    TEmClientDataSet& parameters = ActiveParameters();
    const int year = static_cast<int>(IntegerOrZero(F(parameters, "ANNO_FINALE")));
    const int month = static_cast<int>(IntegerOrZero(F(parameters, "MESE_FINALE")));
    if (month < 1 || month > 12 || year < 1)
        throw EEmError(QStringLiteral("Mese o anno di fine servizio non validi: %1/%2").arg(month).arg(year));
    return EmDate::LastDayOfMonth(year, month);
}

// --- Services ---------------------------------------------------------------------------------

void TdmPesServizi::LoadServices() {
    TEmClientDataSet& parameters = ActiveParameters();

    // 1. The services ending by the chosen month (after the last declaration sent, when known).
    xqcServizi.Close();
    xqcServizi.ParamByName(QStringLiteral("IANAID")).SetAsInteger(F(parameters, "IANAID").AsInteger());
    xqcServizi.ParamByName(QStringLiteral("DATA_FINE")).SetAsDate(ChosenMonthEnd());
    TEmParam& lastSentParam = xqcServizi.ParamByName(QStringLiteral("DATA_ULTIMO_TFR"));
    // The column is optional, hence FindField with a null test instead of F, which dereferences
    // what it gets. A missing column and a null value both clear the parameter, so the date of the
    // employee handled before cannot stay bound.
    const TEmField* lastSent = parameters.FindField(QStringLiteral("DATA_ULTIMO_TFR"));
    if (lastSent && !lastSent->IsNull())
        lastSentParam.SetAsDate(lastSent->AsDate());
    else
        lastSentParam.Clear();
    xqcServizi.Open();

    // The days of all the services bound the absences read for the employee (ApplyAbsences);
    // a negative person marks the range as known but not read yet.
    m_absencePerson = 0;
    QDate servicesFrom;
    QDate servicesTo;
    for (xqcServizi.First(); !xqcServizi.Eof(); xqcServizi.Next()) {
        const QDate from = F(xqcServizi, "INIZIORETR").AsDate();
        const QDate to = F(xqcServizi, "FINERETR").AsDate();
        // One service without a start or an end makes the whole range unknown. Resetting the start
        // alone is enough, because the test after the loop wants both dates; m_absencePerson then
        // stays 0 and ApplyAbsences reads the absences by the days of each month.
        if (EmDate::IsZeroDate(from) || EmDate::IsZeroDate(to)) {
            servicesFrom = QDate();
            break;
        }
        // Services of 1 September 2022 to 30 June 2023 and 1 July 2023 to 31 August 2023 give the
        // range 1 September 2022 to 31 August 2023.
        if (!servicesFrom.isValid() || from < servicesFrom)
            servicesFrom = from;
        if (!servicesTo.isValid() || to > servicesTo)
            servicesTo = to;
    }
    if (servicesFrom.isValid() && servicesTo.isValid()) {
        // Employee 1234 is stored as -1234. AbsencesCover refuses a negative value, so the first
        // month with dated rows triggers the read, and ApplyAbsences turns the sign once the rows
        // are in.
        m_absencePerson = -F(parameters, "IANAID").AsInteger();
        m_absenceFrom = servicesFrom;
        m_absenceTo = servicesTo;
    }

    // 2. Every service of the chain needs its salary qualification.
    for (xqcServizi.First(); !xqcServizi.Eof(); xqcServizi.Next())
        if (IntegerOrZero(F(xqcServizi, "IQARID")) == 0)
            throw EPesWarning(QString::fromUtf8(kNoQualification)
                                  .arg(DisplayDate(F(xqcServizi, "INIZIO").AsDate()),
                                       DisplayDate(F(xqcServizi, "FINE").AsDate())));
    // 3.
    if (xqcServizi.IsEmpty())
        return;
    // The qualification check left the cursor past the last row, so it goes back to the start
    // before the rows are shown.
    xqcServizi.First();

    // 4. The operator confirms the services.
    const QString employee = F(parameters, "DIPENDENTE").AsString();
    if (!ConfirmServices(employee))
        throw EPesWarning(QString::fromUtf8(kCancelled));

    // 5.
    CheckFollowingService();
}

bool TdmPesServizi::ConfirmServices(const QString& employee) {
    if (!m_servicesDialog) {
        m_servicesDialog = std::make_unique<TfmPesMostraSer>();
        // The unique_ptr owns the dialog and shows it again for later employees; a dialog that
        // destroyed itself on closing would leave that pointer dangling.
        m_servicesDialog->SetAutoDestroy(false);
    }
    TfmPesMostraSer& dialog = *m_servicesDialog;
    // As a new dialog: its own caption, which ShowRows follows with the employee's name.
    dialog.setWindowTitle(QString::fromUtf8(TfmPesMostraSer::kCaption));
    // Runs on a normal return and on an exception alike, so the kept dialog does not hold on to
    // rows of xqcServizi, which LoadServices closes and reopens for the next employee.
    auto release = qScopeGuard([&dialog] { dialog.ReleaseRows(); });
    return ShowRows(dialog, xqcServizi, 0, employee);
}

void TdmPesServizi::CheckFollowingService() {
    if (m_followingSql.isEmpty())
        throw EEmAssertion(QStringLiteral("Query dei servizi successivi non impostata"), QString::fromLatin1(kUnit));
    TEmClientDataSet& parameters = ActiveParameters();

    QDate chainEnd;
    for (xqcServizi.First(); !xqcServizi.Eof(); xqcServizi.Next()) {
        const QDate end = F(xqcServizi, "FINERETR").AsDate();
        // Services without an end date are passed over. If none has one, chainEnd stays invalid
        // and the method returns without a warning, since there is no day from which a service
        // could continue.
        if (!EmDate::IsZeroDate(end) && (!chainEnd.isValid() || end > chainEnd))
            chainEnd = end;
    }
    xqcServizi.First();
    if (!chainEnd.isValid())
        return;

    qquAppoggio.Close();
    // qquAppoggio is a shared work query: the guard closes it and drops the two column types set
    // below on every way out, the warning included, so they do not carry over to its next use.
    auto close = qScopeGuard([this] {
        qquAppoggio.Close();
        qquAppoggio.ClearFieldTypes();
    });
    qquAppoggio.SetSQL(m_followingSql);
    qquAppoggio.RebuildParams();
    qquAppoggio.SetFieldType(QStringLiteral("DINIZIO"), TEmFieldType::Date);
    qquAppoggio.SetFieldType(QStringLiteral("DFINE"), TEmFieldType::Date);
    qquAppoggio.ParamByName(QStringLiteral("IANAID")).SetAsInteger(F(parameters, "IANAID").AsInteger());
    qquAppoggio.ParamByName(QStringLiteral("DATA_FINE_MESE")).SetAsDate(ChosenMonthEnd());
    // Despite the parameter's name, the value is the day after the chain ends: a chain ending on
    // 30 June 2024 binds 1 July 2024.
    qquAppoggio.ParamByName(QStringLiteral("DATA_FINE_PREC")).SetAsDate(chainEnd.addDays(1));
    qquAppoggio.Open();
    // Any row at all refuses the employee; the message quotes the dates of the first one, where
    // the cursor stands after opening.
    if (!qquAppoggio.IsEmpty())
        throw EPesWarning(QString::fromUtf8(kFollowingService) +
                          QString::fromUtf8(kFollowingPeriod)
                              .arg(DisplayDate(F(qquAppoggio, "DINIZIO").AsDate()),
                                   DisplayDate(F(qquAppoggio, "DFINE").AsDate())));
}

// The inherited method runs first and must leave cdsInizioFine in an edit or insert state, because
// the fields are written and posted here without a call to Edit. With no services the inherited
// values are posted as they are.
void TdmPesServizi::FillStartEnd(TEmClientDataSet& staff) {
    TdmPesEstraiPeriodi::FillStartEnd(staff);
    try {
        if (xqcServizi.Active() && !xqcServizi.IsEmpty()) {
            xqcServizi.CheckBrowseMode();
            // Zero stands for "no row chosen yet", so the first service visited is taken whatever
            // its dates.
            TEmBookmark first = 0;
            TEmBookmark last = 0;
            QDate firstStart;
            QDate lastEnd;
            for (xqcServizi.First(); !xqcServizi.Eof(); xqcServizi.Next()) {
                const QDate start = F(xqcServizi, "INIZIORETR").AsDate();
                const QDate end = F(xqcServizi, "FINERETR").AsDate();
                // The comparisons are strict, so among services with the same date the one met
                // first is kept. The earliest start and the latest end may belong to different
                // rows, hence two bookmarks.
                if (first == 0 || start < firstStart) {
                    first = xqcServizi.GetBookmark();
                    firstStart = start;
                }
                if (last == 0 || end > lastEnd) {
                    last = xqcServizi.GetBookmark();
                    lastEnd = end;
                }
            }
            // The presence of SSERPROTNOM decides for both act columns: DSERDATANOM is read with
            // F, without a test of its own, when SSERPROTNOM is there.
            const bool acts = xqcServizi.FindField(QStringLiteral("SSERPROTNOM")) != nullptr;
            xqcServizi.GotoBookmark(first);
            F(cdsInizioFine, "INIZIO").SetAsDate(firstStart);
            if (acts) {
                F(cdsInizioFine, "DPROVVINI").SetValue(F(xqcServizi, "DSERDATANOM").Value());
                SetText(F(cdsInizioFine, "SPROVVINI"), F(xqcServizi, "SSERPROTNOM").AsString());
            }
            // The recorded end of the last service, not the end that counts for the TFR.
            xqcServizi.GotoBookmark(last);
            F(cdsInizioFine, "FINE").SetValue(F(xqcServizi, "FINE").Value());
            if (acts) {
                F(cdsInizioFine, "DPROVVFINE").SetValue(F(xqcServizi, "DSERDATANOM").Value());
                SetText(F(cdsInizioFine, "SPROVVFINE"), F(xqcServizi, "SSERPROTNOM").AsString());
            }
            xqcServizi.First();
        }
        cdsInizioFine.Post();
    } catch (...) {
        // A failure while filling or posting must not leave a half-written record in edit state;
        // it is cancelled and the error goes on to the caller.
        if (cdsInizioFine.State() != TEmDataSetState::Browse)
            cdsInizioFine.Cancel();
        throw;
    }
}

// --- Absences ---------------------------------------------------------------------------------

void TdmPesServizi::AfterMonth() {
    ApplyAbsences();
}

void TdmPesServizi::OpenAbsences(const QDate& from, const QDate& to) {
    TEmClientDataSet& parameters = ActiveParameters();
    xqcAssenze.Close();
    // RestrictAbsences leaves a filter for one month's days; if it stayed on, it would hide rows
    // of the range about to be read.
    xqcAssenze.SetFiltered(false);
    xqcAssenze.ParamByName(QStringLiteral("DINIZIO")).SetAsDate(from);
    xqcAssenze.ParamByName(QStringLiteral("DFINE")).SetAsDate(to);
    xqcAssenze.ParamByName(QStringLiteral("IANAID")).SetAsInteger(F(parameters, "IANAID").AsInteger());
    xqcAssenze.Open();
}

// The test for a positive person keeps out both special values of m_absencePerson: 0 for nothing
// known and a negative number for a range not read yet. With 1 September 2022 to 31 August 2023 in
// memory, March 2023 is covered and needs no query.
bool TdmPesServizi::AbsencesCover(qint64 person, const QDate& from, const QDate& to) const {
    return person > 0 && m_absencePerson == person && xqcAssenze.Active() && m_absenceFrom <= from &&
           to <= m_absenceTo;
}

void TdmPesServizi::RestrictAbsences(const QDate& from, const QDate& to) {
    TEmField* start = &F(xqcAssenze, "DINIZIO");
    TEmField* end = &F(xqcAssenze, "DFINE");
    // Two periods touch when each starts no later than the other ends: an absence from 28 March to
    // 3 April passes for April, as 28 March is before 30 April and 3 April is after 1 April. The
    // dates are captured by value because the predicate outlives this call.
    xqcAssenze.SetFilterPredicate([start, end, from, to](TEmClientDataSet&) {
        return start->AsDate() <= to && end->AsDate() >= from;
    });
    xqcAssenze.SetFiltered(true);
}

void TdmPesServizi::ApplyAbsences() {
    // The view is saved as the guard is built, before the cursor moves, and is restored on every
    // exit.
    auto restore = qScopeGuard([this, view = SaveMonthView()] { RestoreMonthView(view); });
    cdsVard.CheckBrowseMode();

    // 1. The month's rows bound the range (empty dates without rows).
    QDate first = EmDate::ZeroDate();
    QDate last = EmDate::ZeroDate();
    for (cdsVard.First(); !cdsVard.Eof(); cdsVard.Next()) {
        const QDate from = F(cdsVard, "DAL").AsDate();
        const QDate to = F(cdsVard, "AL").AsDate();
        if (EmDate::IsZeroDate(first) || from < first)
            first = from;
        if (EmDate::IsZeroDate(last) || to > last)
            last = to;
    }

    // 2. The absences touching the month's days.
    const qint64 person = F(ActiveParameters(), "IANAID").AsInteger();
    // Without dated rows there is no month to compare, so the remembered range is dropped and the
    // query runs with empty dates; a later month will read its absences afresh.
    if (EmDate::IsZeroDate(first) || EmDate::IsZeroDate(last)) {
        m_absencePerson = 0;
        OpenAbsences(first, last);
    } else {
        if (!AbsencesCover(person, first, last)) {
            // Once per employee: over the days of all his services when they hold the month.
            QDate from = first;
            QDate to = last;
            // The wide range is used when it was recorded for this same person and contains the
            // month. Otherwise just the month's days are read, and a following month outside them
            // causes another read.
            if (m_absencePerson == -person && m_absenceFrom <= first && last <= m_absenceTo) {
                from = m_absenceFrom;
                to = m_absenceTo;
            }
            OpenAbsences(from, to);
            // Recorded after the open has succeeded, so a failed read is never taken for rows in
            // memory.
            m_absencePerson = person;
            m_absenceFrom = from;
            m_absenceTo = to;
        }
        RestrictAbsences(first, last);
    }

    // 3. Each absence in turn over the rows not yet laid under it; the pieces split off wait in
    // the staging table until the absence is done, so that each row is visited once.
    TEmField& processed = F(cdsVard, "ElabAss");
    // Absences are numbered from 1 within this call, and ElabAss holds the number of the last one
    // a row was visited for.
    int m = 0;
    for (xqcAssenze.First(); !xqcAssenze.Eof(); xqcAssenze.Next()) {
        ++m;
        EmptyStaging();
        // The bookmarks are collected first, so the walk over cdsVard is finished before
        // ApplyAbsence starts changing the dates of its rows.
        QVector<TEmBookmark> rows;
        for (cdsVard.First(); !cdsVard.Eof(); cdsVard.Next())
            if (processed.IsNull() || processed.AsInteger() != m)
                rows.append(cdsVard.GetBookmark());
        const QDate from = F(xqcAssenze, "DINIZIO").AsDate();
        const QDate to = F(xqcAssenze, "DFINE").AsDate();
        for (const TEmBookmark row : std::as_const(rows)) {
            cdsVard.GotoBookmark(row);
            cdsVard.Edit();
            ApplyAbsence(xqcAssenze, from, to);
            // ApplyAbsence returns without changes when the absence misses the row; the row is
            // still stamped with the number and posted, since it counts as visited.
            if (cdsVard.State() == TEmDataSetState::Edit) {
                processed.SetAsInteger(m);
                cdsVard.Post();
            }
        }
        // The pieces must be back among the rows before the next absence. If an absence of 10 to
        // 15 March splits the row of 1 to 31 March, one of 20 to 25 March has to find the piece of
        // 16 to 31.
        FlushStaging();
    }
    // 4. The guard puts the month restriction back.
}

void TdmPesServizi::ApplyAbsence(const TEmClientDataSet& absence, const QDate& first, const QDate& last) {
    QDate lo;
    QDate hi;
    const QDate from = F(cdsVard, "DAL").AsDate();
    const QDate to = F(cdsVard, "AL").AsDate();
    // Intersect fills lo and hi with the shared days. An absence lacking a date, or sharing no day
    // with the row, leaves the row as it is.
    if (EmDate::IsZeroDate(first) || EmDate::IsZeroDate(last) || !Intersect(from, to, first, last, lo, hi))
        return;
    if (from == lo && to == hi) {
        MarkAbsence(absence);
        return;
    }
    // The days outside the absence stay service: their pieces carry no absence at all.
    auto stage = [this](const QDate& pieceFrom, const QDate& pieceTo) {
        StagePiece(pieceFrom, pieceTo);
        cdsAppoVard.Edit();
        F(cdsAppoVard, "ITAGID").Clear();
        cdsAppoVard.Post();
    };
    // A row of 1 to 31 March under an absence of 10 to 15 March goes through both branches: 1 to 9
    // is staged and DAL becomes 10, then 16 to 31 is staged and AL becomes 15. The row itself
    // always keeps the covered days.
    if (from < lo) {
        stage(from, lo.addDays(-1));
        F(cdsVard, "DAL").SetAsDate(lo);
        MarkAbsence(absence);
    }
    // The comparison uses the end read at the start, so the change to DAL does not affect it. The
    // row may already be marked by the branch above; marking it again writes the same values.
    if (to > hi) {
        stage(hi.addDays(1), to);
        F(cdsVard, "AL").SetAsDate(hi);
        MarkAbsence(absence);
    }
}

void TdmPesServizi::MarkAbsence(const TEmClientDataSet& absence) {
    // Code "0" is the starting value and stays for a paid absence; CopyAbsenceCode at the end
    // replaces it for an unpaid one. With percentage 50 the row ends with "0" and 50, with
    // percentage 0 it takes the absence's own code.
    F(cdsVard, "COD_ASSENZA").SetAsString(QStringLiteral("0"));
    if (const TEmField* tag = absence.FindField(QStringLiteral("ITAGID")))
        F(cdsVard, "ITAGID").SetValue(tag->Value());
    const TEmField& percent = F(absence, "PERCENTUALE");
    // A null percentage is written as 0 and so treated as unpaid. This must come before
    // CopyAbsenceCode, which decides from the row's percentage and not from the absence's.
    F(cdsVard, "PERCENTUALE").SetAsInteger(percent.IsNull() ? 0 : percent.AsInteger());
    CopyAbsenceCode(cdsVard, absence);
}

void TdmPesServizi::CopyAbsenceCode(TEmClientDataSet& period, const TEmClientDataSet& absence) {
    // The percentage is read from the period row, so an override or another caller has to rely on
    // it being written already.
    if (IntegerOrZero(F(period, "PERCENTUALE")) == 0)
        SetText(F(period, "COD_ASSENZA"), F(absence, "COD_ASSENZA").AsString());
}
