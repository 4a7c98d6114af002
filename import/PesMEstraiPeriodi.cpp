// The period extraction: service rows to monthly period rows.
#include "PesMEstraiPeriodi.h"

#include "DateHelpers.h"
#include "EmExceptions.h"
#include "EmSQLConnection.h"
#include "PesFQualPrinc.h"
#include "PesUCalcoli.h"
#include "PesUExceptions.h"

#include <QScopeGuard>
#include <algorithm>

namespace {

// The CIA and RPD allowances count only for periods from this day on.
const QDate kAllowancesFrom(2006, 1, 1);
// Legal positions from this code on never count for the allowances.
constexpr qint64 kLastAllowanceLegalPosition = 7;

TEmField& F(const TEmClientDataSet& ds, const char* name) {
    return *ds.FieldByName(QLatin1String(name));
}

QDate DateOf(const TEmClientDataSet& ds, const char* name) {
    return F(ds, name).AsDate();
}

qint64 IntegerAt(const TEmClientDataSet& ds, const char* name) {
    return TdmPesEstraiPeriodi::IntegerOrZero(F(ds, name));
}

// Minutes to hours, halves to even (90 minutes are 2 hours, 150 are 2).
qint64 HoursOf(qint64 minutes) {
    // Doubling the remainder keeps the half-hour test in whole numbers: 100 minutes leave 40,
    // twice that is 80, above 60, so 2 hours; 80 minutes leave 20, twice that is 40, so 1.
    qint64 hours = minutes / 60;
    const qint64 twice = 2 * (minutes % 60);
    if (twice > 60 || (twice == 60 && hours % 2 != 0))
        ++hours;
    return hours;
}

// The copy of row `from` into the current row (edit or insert state) of `to`, field by field in
// position order.
void CopyByPosition(const TEmClientDataSet& from, TEmClientDataSet& to) {
    // Fields are matched by index, not by name, so both sets must hold the same fields in the same
    // order. The smaller count bounds the loop when one set has extra fields at its end.
    const int count = std::min(from.FieldCount(), to.FieldCount());
    for (int i = 0; i < count; ++i)
        to.Field(i)->SetValue(from.Field(i)->Value());
}

// The test behind both allowances. A services query that lacks either column makes it false for
// both; once the position and date tests pass, exactly one of the two allowances applies, chosen
// by the category.
bool CategoryRuleHolds(const TEmClientDataSet& service, const QDate& periodStart, bool rpd) {
    const TEmField* legalPosition = service.FindField(QStringLiteral("ITNOID"));
    const TEmField* category = service.FindField(QStringLiteral("IDCTID"));
    if (!legalPosition || !category)
        return false;
    // The comparison is strict: position 7 still counts, 8 does not, and an empty position reads
    // as 0 and counts.
    if (TdmPesEstraiPeriodi::IntegerOrZero(*legalPosition) > kLastAllowanceLegalPosition)
        return false;
    if (EmDate::IsZeroDate(periodStart) || periodStart < kAllowancesFrom)
        return false;
    // An empty category reads as 0, which is not 1, so such a service counts for the CIA.
    const bool categoryOne = TdmPesEstraiPeriodi::IntegerOrZero(*category) == 1;
    return rpd ? categoryOne : !categoryOne;
}

// Goes through a decimal amount so that fractions round half to even (17.5 gives 18, 18.5 gives
// 18). NULL and blank text are answered first, as 0.
qint64 Rounded(const TEmField& f) {
    if (f.IsNull() || (f.DataType() == TEmFieldType::String && f.AsString().trimmed().isEmpty()))
        return 0;
    return f.AsAmount().RoundTo(0, Rounding::HalfEven).Units();
}

TEmFieldDef Def(const char* name, TEmFieldType type, int size = 0) {
    TEmFieldDef def;
    def.name = QString::fromLatin1(name);
    def.type = type;
    def.size = size;
    return def;
}

void CreateWith(TEmClientDataSet& ds, const TEmFieldDefs& fields) {
    ds.Close();
    ds.FieldDefs() = fields;
    ds.CreateDataSet();
}

// Opens a data set created by CreateWith again (empty) when it was closed, and empties it.
void Empty(TEmClientDataSet& ds) {
    if (!ds.Active())
        ds.Open();
    // A pending edit is settled first, then every kind of filter is taken off, so that the next
    // user of the set starts from an unrestricted view and not from the month or selection of the
    // last run.
    ds.CheckBrowseMode();
    ds.SetFilterPredicate({});
    ds.SetFilterKey(QString(), {});
    ds.SetFiltered(false);
    ds.SetFilter(QString());
    ds.EmptyDataSet();
    ds.MergeChangeLog();
}

}  // namespace

TdmPesEstraiPeriodi::TdmPesEstraiPeriodi(QObject* parent)
    : QObject(parent),
      qquAppoggio(this),
      cdsAppoggio(this),
      cdsVard(this),
      cdsAppoVard(this),
      cdsAppoQar(this),
      xqcAssenze(this),
      cdsInizioFine(this) {
    setObjectName(QStringLiteral("dmPesEstraiPeriodi"));
    qquAppoggio.setObjectName(QStringLiteral("qquAppoggio"));
    cdsAppoggio.setObjectName(QStringLiteral("cdsAppoggio"));
    cdsVard.setObjectName(QStringLiteral("cdsVard"));
    cdsAppoVard.setObjectName(QStringLiteral("cdsAppoVard"));
    cdsAppoQar.setObjectName(QStringLiteral("cdsAppoQar"));
    xqcAssenze.setObjectName(QStringLiteral("xqcAssenze"));
    cdsInizioFine.setObjectName(QStringLiteral("cdsInizioFine"));

    // Only these two members read from the database; the data sets are filled in memory.
    qquAppoggio.SetConnection(EmMainConnection());
    xqcAssenze.SetConnection(EmMainConnection());

    // cdsAppoVard is not created here: it takes the structure of cdsVard in ExtractPeriods, by
    // which time a descendant may have added fields. cdsAppoggio gets its structure from the
    // packet it is opened on.
    CreateWith(cdsVard, PeriodFields());
    CreateWith(cdsAppoQar, {Def("IQARID", TEmFieldType::Integer), Def("SQARLDESC", TEmFieldType::String, 50),
                            Def("CONTA", TEmFieldType::Integer)});
    CreateWith(cdsInizioFine, StartEndFields());
}

TdmPesEstraiPeriodi::~TdmPesEstraiPeriodi() = default;

// The extraction itself gives GIORNI and ElabAss no value; splitting a row copies whatever they
// hold.
TEmFieldDefs TdmPesEstraiPeriodi::PeriodFields() {
    return {Def("ANNO", TEmFieldType::Integer),
            Def("IMESID", TEmFieldType::Integer),
            Def("LVAPEPARTTIME", TEmFieldType::Integer),
            Def("IVAPEORESERVIZIO", TEmFieldType::Integer),
            Def("IVAPEOREPREVISTE", TEmFieldType::Integer),
            Def("GIORNI", TEmFieldType::Amount),
            Def("DAL", TEmFieldType::Date),
            Def("AL", TEmFieldType::Date),
            Def("IQARZERANCODE", TEmFieldType::Integer),
            Def("IQARID", TEmFieldType::Integer),
            Def("SQARLDESC", TEmFieldType::String, 50),
            Def("PERCENTUALE", TEmFieldType::Integer),
            Def("COD_ASSENZA", TEmFieldType::String, 2),
            Def("Ore", TEmFieldType::Integer),
            Def("ElabAss", TEmFieldType::Integer),
            Def("ElabServ", TEmFieldType::Integer),
            Def("ORE_CIA", TEmFieldType::Integer),
            Def("ORE_RPD", TEmFieldType::Integer)};
}

TEmFieldDefs TdmPesEstraiPeriodi::StartEndFields() {
    return {Def("INIZIO", TEmFieldType::Date),           Def("FINE", TEmFieldType::Date),
            Def("DPROVVINI", TEmFieldType::Date),        Def("SPROVVINI", TEmFieldType::String, 15),
            Def("SPROVVFINE", TEmFieldType::String, 15), Def("DPROVVFINE", TEmFieldType::Date)};
}

// The record is not owned. The guarded pointer turns null if the record is destroyed, which is why
// its readers test the pointer as well as Active().
void TdmPesEstraiPeriodi::SetParameters(TEmClientDataSet* parameters) {
    m_parameters = parameters;
}

// --- Rules --------------------------------------------------------------------------------------

bool TdmPesEstraiPeriodi::Intersect(const QDate& s1, const QDate& e1, const QDate& s2, const QDate& e2, QDate& lo,
                                    QDate& hi) {
    // Both ends are inclusive, so one shared day is an overlap: 10 January to 20 February against
    // February gives 1 to 20 February. lo and hi are written even when the answer is false and
    // must not be used then.
    lo = std::max(s1, s2);
    hi = std::min(e1, e2);
    return lo <= hi;
}

bool TdmPesEstraiPeriodi::CiaRuleHolds(const TEmClientDataSet& service, const QDate& periodStart) {
    return CategoryRuleHolds(service, periodStart, false);
}

bool TdmPesEstraiPeriodi::RpdRuleHolds(const TEmClientDataSet& service, const QDate& periodStart) {
    return CategoryRuleHolds(service, periodStart, true);
}

qint64 TdmPesEstraiPeriodi::IntegerOrZero(const TEmField& field) {
    if (field.IsNull())
        return 0;
    if (field.DataType() == TEmFieldType::String && field.AsString().trimmed().isEmpty())
        return 0;
    return field.AsInteger();
}

QString TdmPesEstraiPeriodi::DisplayDate(const QDate& date) {
    return EmDate::IsZeroDate(date) ? QString() : EmDate::FormatItalian(date);
}

// A field size of 0 means no limit, and the text goes in whole.
void TdmPesEstraiPeriodi::SetText(TEmField& field, const QString& text) {
    field.SetAsString(field.Size() > 0 ? text.left(field.Size()) : text);
}

// A nonzero m_restrictionMonth marks a text still to be written. The first call writes it, for
// example "ANNO=2007 AND IMESID=3", and zeroes the month so that later calls return the stored
// text.
const QString& TdmPesEstraiPeriodi::MonthRestriction() const {
    if (m_restrictionMonth != 0) {
        m_monthRestriction = QStringLiteral("ANNO=%1 AND IMESID=%2").arg(m_restrictionYear).arg(m_restrictionMonth);
        m_restrictionMonth = 0;
    }
    return m_monthRestriction;
}

// The key is the address of the name, not its characters, so callers must pass string literals: a
// reused buffer would find the field of its earlier text. The stored pointers hold only while the
// data sets keep their structure, so whoever turns the cache on must clear it at the end.
TEmField& TdmPesEstraiPeriodi::MF(const TEmClientDataSet& ds, const char* name) {
    if (!m_fieldCacheOn)
        return *ds.FieldByName(QLatin1String(name));
    const auto key = qMakePair(static_cast<const void*>(&ds), static_cast<const void*>(name));
    const auto it = m_fieldCache.constFind(key);
    if (it != m_fieldCache.cend())
        return **it;
    TEmField* field = ds.FieldByName(QLatin1String(name));
    m_fieldCache.insert(key, field);
    return *field;
}

// --- Virtual operations ------------------------------------------------------------------------

void TdmPesEstraiPeriodi::BeforeReconcile(TEmClientDataSet&, TEmClientDataSet&) {}

void TdmPesEstraiPeriodi::FillStartEnd(TEmClientDataSet&) {
    Empty(cdsInizioFine);
    cdsInizioFine.Append();
}

void TdmPesEstraiPeriodi::AfterMonth() {}

void TdmPesEstraiPeriodi::TrimShortFinalServices(TEmClientDataSet& rows) {
    rows.CheckBrowseMode();
    cdsAppoggio.Close();
    // The copy is a second cursor that runs one row ahead of `rows`, so the walk can compare a
    // service with the next older one without losing its place.
    cdsAppoggio.OpenOnPacket(rows.ToPacket());
    auto closeCopy = qScopeGuard([this] { cdsAppoggio.Close(); });
    // Both cursors need the same order, or the row ahead would not be the neighbour of the current
    // one.
    if (!rows.IndexFieldNames().isEmpty())
        cdsAppoggio.SetIndexFieldNames(rows.IndexFieldNames());

    qint64 month = 0;
    qint64 year = 0;
    // Without an active parameter record both numbers stay 0, and the filter looks for rows whose
    // final month and year are 0.
    if (m_parameters && m_parameters->Active()) {
        month = IntegerAt(*m_parameters, "MESE_FINALE");
        year = IntegerAt(*m_parameters, "ANNO_FINALE");
    }
    const QString chosen = QStringLiteral("MESE_FINALE=%1 AND ANNO_FINALE=%2").arg(month).arg(year);
    rows.SetFilter(chosen);
    rows.SetFiltered(true);
    cdsAppoggio.SetFilter(chosen);
    cdsAppoggio.SetFiltered(true);

    // T is the end of the chain the walk is in; it starts again after a gap.
    QDate chainEnd;
    rows.First();
    cdsAppoggio.First();
    while (!rows.Eof()) {
        if (!chainEnd.isValid())
            chainEnd = DateOf(rows, "FINERETR");
        // Tested again at each service the chain gains, from that service's start to the end of
        // the chain. As soon as the month counts, the walk stops with chainEnd on the chain to
        // keep.
        if (TPesCalcola::MonthCounts(DateOf(rows, "INIZIORETR"), chainEnd))
            break;
        cdsAppoggio.Next();
        // With no older service left the walk stops and chainEnd keeps the end of the oldest
        // chain, which therefore stays even when it is too short.
        if (cdsAppoggio.Eof())
            break;
        // A service from 28 June after one that ended on 10 June leaves a gap (28 is past 11), so
        // chainEnd is cleared and the next turn takes 10 June. One that ended on 27 June continues
        // the chain.
        if (DateOf(rows, "INIZIORETR") > DateOf(cdsAppoggio, "FINERETR").addDays(1))
            chainEnd = QDate();
        rows.Next();
    }

    rows.First();
    // Rows ending after the chain that was kept belong to the newer, too short chains. Delete
    // moves on to the following row, so there is no Next. With no row in the chosen month chainEnd
    // is invalid and nothing is dropped.
    while (chainEnd.isValid() && !rows.Eof() && DateOf(rows, "FINERETR") > chainEnd)
        rows.Delete();
}

void TdmPesEstraiPeriodi::FilterDeliveredServices(TEmClientDataSet&, TEmClientDataSet& rows) {
    TrimShortFinalServices(rows);
    // The final-month check leaves the rows restricted to the chosen month; the chain must be
    // followed over all of them.
    rows.SetFiltered(false);
    rows.SetFilter(QString());
    if (rows.IsEmpty())
        return;

    // a: the start of the chain walked so far, latest service first.
    rows.First();
    QDate chainStart = DateOf(rows, "INIZIORETR");
    while (!rows.Eof()) {
        // The gap must hold at least one whole day: with the chain starting on 1 March 2007, a
        // service that ended on 28 February continues it, and one that ended on 27 February breaks
        // it.
        if (DateOf(rows, "FINERETR").addDays(1) < chainStart)
            break;
        // The minimum keeps a short service lying inside a longer one from moving the start
        // forward.
        chainStart = std::min(chainStart, DateOf(rows, "INIZIORETR"));
        rows.Next();
    }
    // chainStart is final from here on. The test is repeated for each remaining row, so one that
    // still reaches the chain is kept; the cursor is advanced by hand only then, since Delete
    // already moves it.
    while (!rows.Eof()) {
        if (DateOf(rows, "FINERETR").addDays(1) < chainStart)
            rows.Delete();
        else
            rows.Next();
    }
    rows.First();
}

// Holds the text filter and the Filtered switch only. The key filter set by ExtractPeriods is not
// part of it, so a step that changes that filter has to restore it itself.
TdmPesEstraiPeriodi::TMonthView TdmPesEstraiPeriodi::SaveMonthView() const {
    return {cdsVard.Filter(), cdsVard.Filtered()};
}

void TdmPesEstraiPeriodi::RestoreMonthView(const TMonthView& view) {
    if (!cdsVard.Active())
        return;
    // An error can leave a row half edited; it is dropped before the view changes.
    if (cdsVard.State() != TEmDataSetState::Browse)
        cdsVard.Cancel();
    if (cdsVard.Filter() != view.filter)
        cdsVard.SetFilter(view.filter);
    if (cdsVard.Filtered() != view.restricted)
        cdsVard.SetFiltered(view.restricted);
}

void TdmPesEstraiPeriodi::OnServiceInMonth(TEmClientDataSet&) {}

// For each service the rows already in the month are reconciled first, and the days after the last
// one covered then become a new row. With a row over 1 to 10 June and a service from 5 to 30 June,
// days 1 to 4 are split off, 5 to 10 are reconciled, resume becomes 11 and a row over 11 to 30 is
// inserted.
void TdmPesEstraiPeriodi::ExtractMonth(TEmClientDataSet& services, const QDate& monthStart, const QDate& monthEnd) {
    const TMonthView view = SaveMonthView();
    // Applies when a month is built without ExtractPeriods: the caller's text filter then serves
    // as the restriction.
    if (m_restrictionMonth == 0 && m_monthRestriction.isEmpty())
        m_monthRestriction = view.filter;
    // Neither structure changes while a month is built: fields are looked up once (once for all
    // months when ExtractPeriods has turned the cache on already).
    const bool cacheOwner = !m_fieldCacheOn;
    if (cacheOwner) {
        m_fieldCache.clear();
        m_fieldCacheOn = true;
    }
    auto restore = qScopeGuard([this, view, cacheOwner] {
        if (cacheOwner) {
            m_fieldCacheOn = false;
            m_fieldCache.clear();
        }
        RestoreMonthView(view);
    });

    int n = 0;
    for (services.First(); !services.Eof(); services.Next()) {
        // Counted before the overlap test, so a service outside this month uses up its number too
        // and has the same number in each month.
        ++n;
        QDate pStart;
        QDate pEnd;
        if (!Intersect(MF(services, "INIZIORETR").AsDate(), MF(services, "FINERETR").AsDate(), monthStart, monthEnd, pStart,
                       pEnd))
            continue;
        OnServiceInMonth(services);
        QDate resume = pStart;
        EmptyStaging();
        // The rows with the service's own IQARID go first. They are then marked with n, so the
        // second pass can find through PeriodExists that the service already has its row over the
        // same days.
        MergeService(services, n, true, pStart, pEnd, resume);
        MergeService(services, n, false, pStart, pEnd, resume);
        // The pieces still carry the number of an earlier service. They enter the table only after
        // both passes, so neither pass meets them.
        FlushStaging();
        if (resume <= pEnd)
            InsertPeriod(services, n, resume, pEnd);
    }
}

void TdmPesEstraiPeriodi::ExtractPeriods(TEmClientDataSet& services) {
    EmptyPeriodTable();
    if (!services.Active() || services.IsEmpty())
        return;
    services.CheckBrowseMode();
    // The service that starts last need not be the one that ends last, so the last day is looked
    // up in end order. The start order set afterwards stays, because the numbering in ExtractMonth
    // depends on it.
    services.SetIndexFieldNames(QStringLiteral("FINERETR"));
    services.Last();
    const QDate last = DateOf(services, "FINERETR");
    services.SetIndexFieldNames(QStringLiteral("INIZIORETR"));
    services.First();
    const QDate first = DateOf(services, "INIZIORETR");

    cdsVard.DisableControls();
    auto enable = qScopeGuard([this] { cdsVard.EnableControls(); });
    cdsVard.SetIndexFieldNames(QStringLiteral("DAL"));
    // The staging table takes the structure of the period table once: neither changes meanwhile.
    CreateWith(cdsAppoVard, cdsVard.FieldDefs());
    // From here to the end no structure changes: the months share one field cache.
    m_fieldCache.clear();
    m_fieldCacheOn = true;
    auto dropCache = qScopeGuard([this] {
        m_fieldCacheOn = false;
        m_fieldCache.clear();
    });
    // Months are counted in one running number, so the loop crosses years without a special case:
    // December 2006 is 24083 and January 2007 is 24084, which gives back year 2007 and month 1.
    const int lastMonth = last.year() * 12 + last.month() - 1;
    for (int m = first.year() * 12 + first.month() - 1; m <= lastMonth; ++m) {
        const int year = m / 12;
        const int month = m % 12 + 1;
        // The month as a key filter: compiled once, so moving from month to month costs little.
        // MonthRestriction() keeps its reading as a text.
        m_monthRestriction.clear();
        m_restrictionYear = year;
        m_restrictionMonth = month;
        cdsVard.SetFilterKey(QStringLiteral("ANNO;IMESID"), {year, month});
        cdsVard.SetFiltered(true);
        ExtractMonth(services, EmDate::FirstDayOfMonth(year, month), EmDate::LastDayOfMonth(year, month));
        AfterMonth();
    }
    // Only now is the whole table in view again; during the loop each month saw just its own rows.
    cdsVard.SetFiltered(false);
    cdsVard.SetFilterKey(QString(), {});
    m_monthRestriction.clear();
    m_restrictionMonth = 0;
    cdsAppoVard.Close();
    cdsVard.MergeChangeLog();
    cdsVard.First();
}

// --- Building a month ---------------------------------------------------------------------------

void TdmPesEstraiPeriodi::MergeService(TEmClientDataSet& services, int n, bool sameIqarid, const QDate& pStart,
                                       const QDate& pEnd, QDate& resume) {
    // The rows to reconcile are those of the month not yet marked with n that meet the
    // qualification condition, lowest DAL first. Reconciling a row marks it and every row added
    // meanwhile carries n, so the set is fixed at the start and the order of the rows left never
    // changes: walking a list taken now visits exactly the rows a narrowed view would give, one
    // at a time, without rebuilding the view for each.
    const qint64 qualification = IntegerOrZero(MF(services, "IQARID"));
    // These references follow the cursor: they read the value of whichever row is current.
    const TEmField& processed = MF(cdsVard, "ElabServ");
    const TEmField& iqarid = MF(cdsVard, "IQARID");
    QVector<TEmBookmark> rows;
    for (cdsVard.First(); !cdsVard.Eof(); cdsVard.Next()) {
        // A NULL ElabServ counts as not yet reconciled.
        if (!processed.IsNull() && processed.AsInteger() == n)
            continue;
        if ((IntegerOrZero(iqarid) == qualification) == sameIqarid)
            rows.append(cdsVard.GetBookmark());
    }
    for (const TEmBookmark row : std::as_const(rows)) {
        cdsVard.GotoBookmark(row);
        cdsVard.Edit();
        // A row without overlap returns pStart, so the maximum keeps resume from moving back.
        resume = std::max(resume, ReconcileRow(services, n, pStart, pEnd));
        // ReconcileRow may already have posted the row and left the cursor on another one; the
        // call then does nothing. For a row without overlap this is the call that ends the edit.
        MarkProcessed(n);
    }
}

QDate TdmPesEstraiPeriodi::ReconcileRow(TEmClientDataSet& services, int n, const QDate& pStart, const QDate& pEnd) {
    // Taken at once, because PeriodExists later moves the cursor and must still recognise this
    // row.
    const TEmBookmark self = cdsVard.GetBookmark();
    const qint64 qualification = IntegerOrZero(MF(services, "IQARID"));
    // Stricter than the choice made in MergeService: a row with the same IQARID but other
    // full-post hours is not merged and is treated as another qualification.
    const bool sameQualification = IntegerOrZero(MF(cdsVard, "IQARID")) == qualification &&
                                   IntegerOrZero(MF(cdsVard, "IVAPEOREPREVISTE")) ==
                                       Rounded(MF(services, "ORECATTEDRA"));
    QDate lo;
    QDate hi;
    if (!Intersect(MF(cdsVard, "DAL").AsDate(), MF(cdsVard, "AL").AsDate(), pStart, pEnd, lo, hi))
        return pStart;
    BeforeReconcile(cdsVard, services);

    // Each piece is staged before the row is cut, since StagePiece copies the row as it stands. A
    // row over 1 to 30 June with a service from 10 to 20 June stages 1 to 9 and 21 to 30, keeps 10
    // to 20 and returns 21 June.
    if (MF(cdsVard, "DAL").AsDate() < lo) {
        StagePiece(MF(cdsVard, "DAL").AsDate(), lo.addDays(-1));
        MF(cdsVard, "DAL").SetAsDate(lo);
    }
    if (MF(cdsVard, "AL").AsDate() > hi) {
        StagePiece(hi.addDays(1), MF(cdsVard, "AL").AsDate());
        MF(cdsVard, "AL").SetAsDate(hi);
    }
    if (sameQualification) {
        MergeHours(services, n);
    } else {
        // Another qualification keeps its row over the overlap; the service gets its own, unless
        // one it already has covers the same days (the row just reconciled never counts).
        MarkProcessed(n);
        if (!PeriodExists(n, lo, hi, qualification, self))
            InsertPeriod(services, n, lo, hi);
    }
    return hi.addDays(1);
}

// Adds the service to a row already cut to the overlap, so the allowance rules test the first
// shared day. With 18 full-post hours the cap is 1080 minutes: 600 plus 900 gives 1080, shown as
// 18 hours. Full-post hours of 0 bring all three sums to 0.
void TdmPesEstraiPeriodi::MergeHours(TEmClientDataSet& services, int n) {
    const qint64 fullTime = IntegerOrZero(MF(cdsVard, "IVAPEOREPREVISTE")) * 60;
    const qint64 serviceMinutes = Rounded(MF(services, "ORECOMPLESS"));
    const QDate start = MF(cdsVard, "DAL").AsDate();
    const qint64 minutes = std::min(IntegerOrZero(MF(cdsVard, "IVAPEORESERVIZIO")) + serviceMinutes, fullTime);
    const qint64 cia = std::min(IntegerOrZero(MF(cdsVard, "ORE_CIA")) + (CiaRuleHolds(services, start) ? serviceMinutes : 0),
                                fullTime);
    const qint64 rpd = std::min(IntegerOrZero(MF(cdsVard, "ORE_RPD")) + (RpdRuleHolds(services, start) ? serviceMinutes : 0),
                                fullTime);
    MF(cdsVard, "IVAPEORESERVIZIO").SetAsInteger(minutes);
    MF(cdsVard, "ORE_CIA").SetAsInteger(cia);
    MF(cdsVard, "ORE_RPD").SetAsInteger(rpd);
    MF(cdsVard, "Ore").SetAsInteger(HoursOf(minutes));
    MarkProcessed(n);
}

void TdmPesEstraiPeriodi::MarkProcessed(int n) {
    // Makes the call harmless when the row has already been posted, whichever row the cursor is on
    // by then.
    if (cdsVard.State() != TEmDataSetState::Edit)
        return;
    MF(cdsVard, "ElabServ").SetAsInteger(n);
    cdsVard.Post();
}

bool TdmPesEstraiPeriodi::PeriodExists(int n, const QDate& from, const QDate& to, qint64 qualification,
                                       TEmBookmark except) {
    // [from, to] lies in the month being built: its rows are the ones in view.
    cdsVard.CheckBrowseMode();
    const TEmField& processed = MF(cdsVard, "ElabServ");
    const TEmField& iqarid = MF(cdsVard, "IQARID");
    const TEmField& dal = MF(cdsVard, "DAL");
    const TEmField& al = MF(cdsVard, "AL");
    for (cdsVard.First(); !cdsVard.Eof(); cdsVard.Next()) {
        if (cdsVard.GetBookmark() == except || processed.IsNull() || processed.AsInteger() != n)
            continue;
        // The days must match exactly; a longer row that contains them does not count.
        if (dal.AsDate() == from && al.AsDate() == to && IntegerOrZero(iqarid) == qualification)
            return true;
    }
    return false;
}

// The pieces go to a table of their own because cdsVard is still editing the row being split, and
// appending there would end that edit.
void TdmPesEstraiPeriodi::StagePiece(const QDate& from, const QDate& to) {
    cdsAppoVard.Append();
    try {
        CopyByPosition(cdsVard, cdsAppoVard);
        MF(cdsAppoVard, "DAL").SetAsDate(from);
        MF(cdsAppoVard, "AL").SetAsDate(to);
        MF(cdsAppoVard, "COD_ASSENZA").Clear();
        MF(cdsAppoVard, "PERCENTUALE").Clear();
        cdsAppoVard.Post();
    } catch (...) {
        cdsAppoVard.Cancel();
        throw;
    }
}

void TdmPesEstraiPeriodi::InsertPeriod(TEmClientDataSet& services, int n, const QDate& from, const QDate& to) {
    const qint64 qualification = IntegerOrZero(MF(services, "IQARID"));
    // Checked before Append, so nothing has to be undone. The message gives INIZIO and FINE, not
    // the days that count.
    if (qualification == 0)
        throw EPesWarning(QString::fromLatin1(kMissingQualification)
                              .arg(DisplayDate(MF(services, "INIZIO").AsDate()), DisplayDate(MF(services, "FINE").AsDate())));
    cdsVard.Append();
    try {
        // Year and month come from the first day, so the caller must pass days of a single month;
        // they also keep the new row within the month's view.
        MF(cdsVard, "ANNO").SetAsInteger(from.year());
        MF(cdsVard, "IMESID").SetAsInteger(from.month());
        MF(cdsVard, "IQARID").SetAsInteger(qualification);
        MF(cdsVard, "IQARZERANCODE").SetValue(MF(services, "IQARZERANCODE").Value());
        SetText(MF(cdsVard, "SQARLDESC"), MF(services, "SQARLDESC").AsString());
        const qint64 minutes = Rounded(MF(services, "ORECOMPLESS"));
        const qint64 fullHours = Rounded(MF(services, "ORECATTEDRA"));
        // The minutes go in as delivered and Ore comes from the service's own column; only the
        // allowances below are capped. 1200 minutes on an 18-hour post store 1200 here and 1080 in
        // the allowance.
        MF(cdsVard, "IVAPEORESERVIZIO").SetAsInteger(minutes);
        MF(cdsVard, "Ore").SetAsInteger(Rounded(MF(services, "ORE")));
        MF(cdsVard, "IVAPEOREPREVISTE").SetAsInteger(fullHours);
        MF(cdsVard, "DAL").SetAsDate(from);
        MF(cdsVard, "AL").SetAsDate(to);
        // When a rule does not hold its column stays NULL, which later sums read as 0.
        if (CiaRuleHolds(services, from))
            MF(cdsVard, "ORE_CIA").SetAsInteger(std::min(minutes, fullHours * 60));
        if (RpdRuleHolds(services, from))
            MF(cdsVard, "ORE_RPD").SetAsInteger(std::min(minutes, fullHours * 60));
        if (const TEmField* percent = services.FindField(QStringLiteral("PERCENTUALE")); percent && !percent->IsNull())
            MF(cdsVard, "PERCENTUALE").SetAsInteger(Rounded(MF(services, "PERCENTUALE")));
        if (const TEmField* code = services.FindField(QStringLiteral("COD_ASSENZA")); code && !code->IsNull())
            SetText(MF(cdsVard, "COD_ASSENZA"), code->AsString());
        // Marks the row as done for this service, so that only later services reconcile it.
        MF(cdsVard, "ElabServ").SetAsInteger(n);
        cdsVard.Post();
    } catch (...) {
        cdsVard.Cancel();
        throw;
    }
}

void TdmPesEstraiPeriodi::EmptyStaging() {
    // ExtractPeriods closes the table at its end, so a month built on its own may find it closed.
    if (!cdsAppoVard.Active())
        cdsAppoVard.Open();
    if (!cdsAppoVard.IsEmpty())
        cdsAppoVard.EmptyDataSet();
}

void TdmPesEstraiPeriodi::FlushStaging() {
    if (cdsAppoVard.Active() && !cdsAppoVard.IsEmpty()) {
        for (cdsAppoVard.First(); !cdsAppoVard.Eof(); cdsAppoVard.Next()) {
            cdsVard.Append();
            try {
                CopyByPosition(cdsAppoVard, cdsVard);
                cdsVard.Post();
            } catch (...) {
                cdsVard.Cancel();
                throw;
            }
        }
        cdsAppoVard.EmptyDataSet();
    }
    // Closing would drop the store for the next service to rebuild: emptying it is the same.
    cdsAppoVard.MergeChangeLog();
}

void TdmPesEstraiPeriodi::EmptyPeriodTable() {
    Empty(cdsVard);
    m_monthRestriction.clear();
    m_restrictionMonth = 0;
}

// --- Principal qualification --------------------------------------------------------------------

qint64 TdmPesEstraiPeriodi::PrincipalQualification(TEmClientDataSet& periods, bool ask) {
    if (!periods.Active())
        return 0;
    periods.CheckBrowseMode();
    // Read before the filter is removed, while the caller's current row is still the one meant.
    const qint64 provisional = periods.IsEmpty() ? 0 : IntegerAt(periods, "IQARID");

    Empty(cdsAppoQar);
    periods.SetFiltered(false);
    TEmClientDataSet rows;
    // The walk runs on a clone with its own cursor and order, so the caller's set is not moved or
    // reordered by it. Its filter, though, is switched off above and stays off.
    rows.CloneCursor(periods, false);
    rows.SetIndexFieldNames(QStringLiteral("DAL"));
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const qint64 qualification = IntegerAt(rows, "IQARID");
        if (cdsAppoQar.Locate(QStringLiteral("IQARID"), qualification)) {
            cdsAppoQar.Edit();
        } else {
            cdsAppoQar.Append();
            F(cdsAppoQar, "IQARID").SetAsInteger(qualification);
            SetText(F(cdsAppoQar, "SQARLDESC"), F(rows, "SQARLDESC").AsString());
            F(cdsAppoQar, "CONTA").SetAsInteger(0);
        }
        F(cdsAppoQar, "CONTA").SetAsInteger(IntegerAt(cdsAppoQar, "CONTA") + 1);
        cdsAppoQar.Post();
    }
    // With a single qualification there is nothing to choose, and the dialog is not opened even
    // when `ask` is set.
    if (cdsAppoQar.RecordCount() <= 1)
        return provisional;

    // In the order of first appearance; the most rows wins, the later one on a tie.
    TEmEnumValues qualifications;
    int proposed = 0;
    qint64 bestCount = -1;
    for (cdsAppoQar.First(); !cdsAppoQar.Eof(); cdsAppoQar.Next()) {
        const qint64 count = IntegerAt(cdsAppoQar, "CONTA");
        // "At least" and not "more than" lets the later entry win a tie: counts of 3, 5 and 5
        // propose index 2.
        if (count >= bestCount) {
            bestCount = count;
            proposed = static_cast<int>(qualifications.size());
        }
        qualifications.append(TEmEnumValue{IntegerAt(cdsAppoQar, "IQARID"), F(cdsAppoQar, "SQARLDESC").AsString()});
    }
    int chosen = proposed;
    if (ask) {
        QString employee;
        if (m_parameters && m_parameters->Active())
            if (const TEmField* name = m_parameters->FindField(QStringLiteral("DIPENDENTE")))
                employee = name->AsString();
        chosen = ChooseQualification(qualifications, proposed, employee);
        // An index outside the list falls back to the proposal, so the lookup below stays in
        // range.
        if (chosen < 0 || chosen >= qualifications.size())
            chosen = proposed;
    }
    return qualifications.at(chosen).key;
}
