// The fee module: paid periods of fundamental pay over the financial years, and their absences.
#include "VorMCompensi.h"

#include "DateHelpers.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmSQLConnection.h"
#include "PesCAnno.h"
#include "PesCQueryText.h"
#include "PesFMostra.h"

#include <QScopeGuard>

namespace {

const QString kExecute = QStringLiteral("EXECUTE");

TEmField& F(const TEmClientDataSet& ds, const char* name) {
    return *ds.FieldByName(QLatin1String(name));
}

// A date of a row; the zero date for NULL.
QDate DateOf(const TEmClientDataSet& ds, const char* name) {
    const TEmField& field = F(ds, name);
    return field.IsNull() ? EmDate::ZeroDate() : field.AsDate();
}

bool HasDate(const QDate& date) { return date.isValid() && !EmDate::IsZeroDate(date); }

// SQLite gives no type to computed columns: the types the extraction reads are fixed here.
void TypeFeeColumns(TEmQueryCollection& fees) {
    for (const char* date : {"FINERETR", "INIZIORETR", "INIZIO", "FINE"})
        fees.SetFieldType(QLatin1String(date), TEmFieldType::Date);
    for (const char* integer :
         {"IVAPEID", "IQARID", "IQARZERANCODE", "MESE_FINALE", "ANNO_FINALE", "ITNOID", "IDCTID", "PERCENTUALE"})
        fees.SetFieldType(QLatin1String(integer), TEmFieldType::Integer);
    for (const char* number : {"ORECOMPLESS", "ORE", "ORECATTEDRA"})
        fees.SetFieldType(QLatin1String(number), TEmFieldType::Float);
    fees.SetFieldType(QStringLiteral("SQARLDESC"), TEmFieldType::String, 50);
    fees.SetFieldType(QStringLiteral("STNOLDESC"), TEmFieldType::String, 100);
    fees.SetFieldType(QStringLiteral("COD_ASSENZA"), TEmFieldType::String, 2);
}

void TypeAbsenceColumns(TEmQueryCollection& absences) {
    for (const char* integer : {"IVAPEID", "IVARDGIORNIORE", "IVAPEGIORNI", "ITACOTIPOCALCOLO"})
        absences.SetFieldType(QLatin1String(integer), TEmFieldType::Integer);
    absences.SetFieldType(QStringLiteral("FTACOPERCSTIPENDIO"), TEmFieldType::Amount);
    absences.SetFieldType(QStringLiteral("STATFCOD"), TEmFieldType::String, 2);
}

// A percentage of the pay, as a whole number: the period table keeps integers.
qint64 Percentage(const TEmField& field) {
    return field.IsNull() ? 0 : field.AsAmount().RoundTo(0, Rounding::HalfUp).Units();
}

}  // namespace

TdmVorCompensi::TdmVorCompensi(QObject* parent)
    : TdmPesEstraiPeriodi(parent), cdsCompensi(this), xqcCompensiAnno(this) {
    setObjectName(QStringLiteral("dmVorCompensi"));
    cdsCompensi.setObjectName(QStringLiteral("cdsCompensi"));
    xqcCompensiAnno.setObjectName(QStringLiteral("xqcCompensiAnno"));
    xqcCompensiAnno.SetConnection(EmMainConnection());
    xqcCompensiAnno.SetPacketRecords(-1);
    // Only the latest run of each year becomes visible.
    xqcCompensiAnno.OnDataDelivery = [this](TEmClientDataSet& rows) { FilterDeliveredServices(xqcCompensiAnno, rows); };

    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_COMPENSI"), xqcCompensiAnno, kExecute);
    TypeFeeColumns(xqcCompensiAnno);
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_COMP_ASSENZE"), xqcAssenze, kExecute);
    TypeAbsenceColumns(xqcAssenze);
}

TdmVorCompensi::~TdmVorCompensi() = default;

TEmClientDataSet& TdmVorCompensi::ActiveParameters() const {
    TEmClientDataSet* parameters = Parameters();
    if (!parameters || !parameters->Active())
        throw EEmError(QStringLiteral("Parametri dell'import non impostati"));
    return *parameters;
}

int TdmVorCompensi::CurrentYear() {
    TdazAnnoFinanziario& year = CurrentFinancialYear();
    if (year.Id() == 0)
        year.Load();
    return static_cast<int>(TpesAnnoFinanziario::IdToYear(year.Id()));
}

int TdmVorCompensi::FirstFinancialYear(int fallback) {
    qquAppoggio.Close();
    auto close = qScopeGuard([this] {
        qquAppoggio.Close();
        qquAppoggio.ClearFieldTypes();
    });
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_ANF_PRIMO"), qquAppoggio, kExecute);
    qquAppoggio.SetFieldType(QStringLiteral("PRIMO_ANNO"), TEmFieldType::Integer);
    qquAppoggio.Open();
    const TEmField& first = F(qquAppoggio, "PRIMO_ANNO");
    if (qquAppoggio.IsEmpty() || first.IsNull() || first.AsInteger() <= 0)
        return fallback;
    return static_cast<int>(first.AsInteger());
}

// --- The year walk ------------------------------------------------------------------------------

void TdmVorCompensi::LoadFeePeriods() {
    TEmClientDataSet& parameters = ActiveParameters();
    cdsCompensi.Close();
    m_absencesOf = 0;
    xqcAssenze.Close();

    // 1-3. Back through the years while the relationship runs through 1 January; the first
    // financial year of the database ends the walk whatever the data say.
    m_currentYear = CurrentYear();
    m_year = m_currentYear;
    const int firstYear = std::min(FirstFinancialYear(m_currentYear), m_currentYear);
    const QDate lastSent = DateOf(parameters, "DATA_ULTIMO_TFR");
    for (;;) {
        const bool throughJanuary = LoadYear();
        const bool goBack = throughJanuary && m_year > firstYear &&
                            !(HasDate(lastSent) && lastSent.year() >= m_year);
        if (goBack) {
            AppendRows(xqcCompensiAnno, cdsCompensi);
            --m_year;
            continue;
        }
        if (!xqcCompensiAnno.IsEmpty())
            AppendRows(xqcCompensiAnno, cdsCompensi);
        break;
    }
    xqcCompensiAnno.Close();

    // 4.
    if (!cdsCompensi.Active() || cdsCompensi.IsEmpty())
        return;
    cdsCompensi.SetIndexFieldNames(QStringLiteral("INIZIORETR"));
    cdsCompensi.First();

    // 5. The operator confirms the paid periods.
    if (!ConfirmPeriods(F(parameters, "DIPENDENTE").AsString()))
        throw EEmError(QString::fromUtf8(kCancelled));

    // 6.
    CheckFollowingPeriod();
}

bool TdmVorCompensi::ConfirmPeriods(const QString& employee) {
    if (!m_periodsDialog) {
        m_periodsDialog = std::make_unique<TfmPesMostraSer>();
        m_periodsDialog->SetAutoDestroy(false);
    }
    TfmPesMostraSer& dialog = *m_periodsDialog;
    dialog.setWindowTitle(QString::fromUtf8(TfmPesMostraSer::kCaption));
    auto release = qScopeGuard([&dialog] { dialog.ReleaseRows(); });
    return ShowRows(dialog, cdsCompensi, 0, employee);
}

bool TdmVorCompensi::LoadYear() {
    TEmClientDataSet& parameters = ActiveParameters();
    if (m_currentYear == 0)
        m_currentYear = CurrentYear();
    if (m_year == 0)
        m_year = m_currentYear;

    // 1. The last month, and for an earlier year its own employment record.
    int lastMonth = 12;
    qint64 record = 0;
    if (m_year == m_currentYear) {
        lastMonth = static_cast<int>(IntegerOrZero(F(parameters, "MESE_FINALE")));
        record = IntegerOrZero(F(parameters, "IACOMID"));
    } else {
        const QString fiscalCode = F(parameters, "SANACODFISCALE").AsString().trimmed();
        if (!fiscalCode.isEmpty()) {
            record = TDazUtil::StaffRecordByFiscalCode(qquAppoggio, fiscalCode,
                                                       TpesAnnoFinanziario::YearToId(m_year));
            qquAppoggio.Close();
        }
        if (record > 0) {
            if (parameters.State() == TEmDataSetState::Browse)
                parameters.Edit();
            F(parameters, "IACOMID").SetAsInteger(record);
            parameters.Post();
        }
    }

    // 2. The month of the last declaration is declared already: it and the months before it
    // are left out.
    const QDate lastSent = DateOf(parameters, "DATA_ULTIMO_TFR");
    const int firstMonth = HasDate(lastSent) && lastSent.year() == m_year ? lastSent.month() : 0;

    // 3. Without a record of that year nothing is read.
    xqcCompensiAnno.Close();
    xqcCompensiAnno.ParamByName(QStringLiteral("IACOMID")).SetAsInteger(record);
    xqcCompensiAnno.ParamByName(QStringLiteral("IMESID_DA")).SetAsInteger(firstMonth);
    xqcCompensiAnno.ParamByName(QStringLiteral("IMESID_A")).SetAsInteger(lastMonth);
    xqcCompensiAnno.Open();

    // 4.
    if (xqcCompensiAnno.IsEmpty())
        return false;
    xqcCompensiAnno.SetIndexFieldNames(QStringLiteral("INIZIORETR"));
    xqcCompensiAnno.First();
    return DateOf(xqcCompensiAnno, "INIZIORETR") == QDate(m_year, 1, 1);
}

void TdmVorCompensi::TrimShortFinalServices(TEmClientDataSet& rows) {
    if (m_year == 0 || m_year == m_currentYear) {
        TdmPesEstraiPeriodi::TrimShortFinalServices(rows);
        return;
    }
    // An earlier year counts only when the relationship reached the next one.
    rows.CheckBrowseMode();
    rows.First();
    if (!rows.IsEmpty() && DateOf(rows, "FINERETR") == QDate(m_year, 12, 31))
        return;
    while (!rows.IsEmpty()) {
        rows.First();
        rows.Delete();
    }
}

void TdmVorCompensi::AppendRows(TEmClientDataSet& source, TEmClientDataSet& target) {
    source.CheckBrowseMode();
    source.MergeChangeLog();
    if (!target.Active()) {
        target.OpenOnPacket(source.ToPacket());
        target.MergeChangeLog();
        return;
    }
    target.CheckBrowseMode();
    // Columns are matched by name: the years share one statement, but a target may carry others.
    QVector<QPair<TEmField*, TEmField*>> pairs;
    for (int i = 0; i < source.FieldCount(); ++i)
        if (TEmField* to = target.FindField(source.Field(i)->FieldName()))
            pairs.append(qMakePair(source.Field(i), to));
    const TEmBookmark back = source.GetBookmark();
    for (source.First(); !source.Eof(); source.Next()) {
        target.Append();
        try {
            for (const auto& [from, to] : std::as_const(pairs))
                to->SetValue(from->Value());
            target.Post();
        } catch (...) {
            target.Cancel();
            throw;
        }
    }
    target.MergeChangeLog();
    if (back != 0 && source.BookmarkValid(back))
        source.GotoBookmark(back);
}

void TdmVorCompensi::CheckFollowingPeriod() {
    TEmClientDataSet& parameters = ActiveParameters();
    if (!cdsCompensi.Active() || cdsCompensi.IsEmpty())
        return;
    // 1. Only a run ending on a month's last day can go on in a later payment.
    cdsCompensi.CheckBrowseMode();
    QDate last;
    for (cdsCompensi.First(); !cdsCompensi.Eof(); cdsCompensi.Next()) {
        const QDate end = DateOf(cdsCompensi, "FINERETR");
        if (HasDate(end) && (!last.isValid() || end > last))
            last = end;
    }
    cdsCompensi.First();
    if (!last.isValid() || last != EmDate::LastDayOfMonth(last))
        return;

    // 2-3.
    qquAppoggio.Close();
    auto close = qScopeGuard([this] {
        qquAppoggio.Close();
        qquAppoggio.ClearFieldTypes();
    });
    TDazUtil::LoadQuery(QStringLiteral("QRY_TTFR_COMPENSI_SUCC"), qquAppoggio);
    qquAppoggio.SetFieldType(QStringLiteral("INIZIORETR"), TEmFieldType::Date);
    qquAppoggio.SetFieldType(QStringLiteral("FINERETR"), TEmFieldType::Date);
    qquAppoggio.ParamByName(QStringLiteral("IANAID")).SetAsInteger(F(parameters, "IANAID").AsInteger());
    qquAppoggio.ParamByName(QStringLiteral("DATA_FINE_PREC")).SetAsDate(last.addDays(1));
    qquAppoggio.Open();
    if (!qquAppoggio.IsEmpty())
        throw EEmError(QString::fromUtf8(kFollowingPeriod) +
                       QString::fromUtf8(kPeriod).arg(DisplayDate(DateOf(qquAppoggio, "INIZIORETR")),
                                                      DisplayDate(DateOf(qquAppoggio, "FINERETR"))));
}

// --- Absences -----------------------------------------------------------------------------------

void TdmVorCompensi::OnServiceInMonth(TEmClientDataSet& service) {
    LoadFeeAbsences(service);
}

void TdmVorCompensi::AbsenceMismatch(const TEmClientDataSet& period) const {
    throw EEmError(QString::fromUtf8(kAbsenceMismatch)
                       .arg(DisplayDate(DateOf(period, "INIZIORETR")), DisplayDate(DateOf(period, "FINERETR"))));
}

void TdmVorCompensi::LoadFeeAbsences(TEmClientDataSet& period) {
    // 1. A paid period spanning months is met once per month: its absences are read once.
    const qint64 paid = F(period, "IVAPEID").AsInteger();
    if (xqcAssenze.Active() && m_absencesOf == paid)
        return;

    // 2.
    xqcAssenze.Close();
    m_absencesOf = 0;
    xqcAssenze.SetFiltered(false);
    xqcAssenze.ParamByName(QStringLiteral("IVAPEID")).SetAsInteger(paid);
    xqcAssenze.ParamByName(QStringLiteral("TACO_CALCOLO_SCIOP_HH")).SetAsInteger(kHourlyStrike);
    xqcAssenze.Open();
    m_absencesOf = paid;
    if (xqcAssenze.IsEmpty())
        return;

    // 5. The restriction goes, also after an error.
    auto unrestrict = qScopeGuard([this] {
        xqcAssenze.SetFiltered(false);
        xqcAssenze.SetFilterPredicate({});
    });
    // 3. Of several absences only an unpaid one can mark the period, and only one.
    if (xqcAssenze.RecordCount() > 1) {
        TEmField* percent = &F(xqcAssenze, "FTACOPERCSTIPENDIO");
        xqcAssenze.SetFilterPredicate([percent](TEmClientDataSet&) { return Percentage(*percent) == 0; });
        xqcAssenze.SetFiltered(true);
        if (xqcAssenze.RecordCount() > 1)
            AbsenceMismatch(period);
    }
    // 4.
    if (xqcAssenze.RecordCount() == 1) {
        xqcAssenze.First();
        ApplyFeeAbsence(period);
    }
}

void TdmVorCompensi::ApplyFeeAbsence(TEmClientDataSet& period) {
    const qint64 percent = Percentage(F(xqcAssenze, "FTACOPERCSTIPENDIO"));
    // 1. An absence over part of the period: a paid one changes nothing, an unpaid one cannot be
    // placed on days the period does not name.
    if (IntegerOrZero(F(xqcAssenze, "IVARDGIORNIORE")) != IntegerOrZero(F(xqcAssenze, "IVAPEGIORNI"))) {
        if (percent == 0)
            AbsenceMismatch(period);
        return;
    }
    // 2.
    QString code = QStringLiteral("0");
    if (percent == 0) {
        code = F(xqcAssenze, "STATFCOD").AsString().trimmed();
        if (code.isEmpty())
            code = IntegerOrZero(F(xqcAssenze, "ITACOTIPOCALCOLO")) == 6 ? QStringLiteral("11") : QStringLiteral("13");
    }
    if (period.State() == TEmDataSetState::Browse)
        period.Edit();
    try {
        F(period, "PERCENTUALE").SetAsInteger(percent);
        SetText(F(period, "COD_ASSENZA"), code);
        period.Post();
    } catch (...) {
        period.Cancel();
        throw;
    }
}

void TdmVorCompensi::BeforeReconcile(TEmClientDataSet& period, TEmClientDataSet& service) {
    // Overlapping paid periods must agree on the pay percentage of their days.
    const auto percentOf = [](const TEmField& field) -> qint64 {
        if (field.IsNull())
            return 0;
        bool ok = false;
        const qint64 value = field.AsString().trimmed().toLongLong(&ok);
        return ok ? value : 0;
    };
    if (percentOf(F(period, "PERCENTUALE")) != percentOf(F(service, "PERCENTUALE")))
        AbsenceMismatch(service);
}

// --- Start and end of the relationship ----------------------------------------------------------

void TdmVorCompensi::FillStartEnd(TEmClientDataSet& staff) {
    TdmPesEstraiPeriodi::FillStartEnd(staff);
    try {
        QDate firstPaid;
        QDate lastPaid;
        if (cdsCompensi.Active()) {
            cdsCompensi.CheckBrowseMode();
            for (cdsCompensi.First(); !cdsCompensi.Eof(); cdsCompensi.Next()) {
                const QDate from = DateOf(cdsCompensi, "INIZIORETR");
                const QDate to = DateOf(cdsCompensi, "FINERETR");
                if (HasDate(from) && (!firstPaid.isValid() || from < firstPaid))
                    firstPaid = from;
                if (HasDate(to) && (!lastPaid.isValid() || to > lastPaid))
                    lastPaid = to;
            }
            cdsCompensi.First();
        }
        // The staff record is the current year's: a relationship running back through earlier
        // years starts before it says, and a record may have no dates at all. A zero date must
        // never reach the computation.
        QDate start = DateOf(staff, "DACOMINIRAPP");
        QDate end = DateOf(staff, "DACOMFINERAPP");
        if (!HasDate(start) || (firstPaid.isValid() && start > firstPaid))
            start = firstPaid;
        if (!HasDate(end))
            end = lastPaid;
        if (HasDate(start))
            F(cdsInizioFine, "INIZIO").SetAsDate(start);
        if (HasDate(end))
            F(cdsInizioFine, "FINE").SetAsDate(end);
        cdsInizioFine.Post();
    } catch (...) {
        if (cdsInizioFine.State() != TEmDataSetState::Browse)
            cdsInizioFine.Cancel();
        throw;
    }
}
