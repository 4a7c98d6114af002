/*
 * Edits the absences of one person in a grid, with their dates, paid percentage and type. Opening
 * the main dataset runs MainOpened, which opens the list of types and connects the field handlers.
 * While a row is edited, those handlers check the order of the dates through m_dates, fill in the
 * type description and record in m_periodChanged whether the period was touched. BeforePostRow
 * then repeats the date check, looks for services at both ends, aligns the type with the
 * percentage and asks about overlaps only for new or changed periods.
 */
#include "VorRAssenze.h"

#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "EmSQLConnection.h"
#include "PesCQueryText.h"
#include "VorRIntegraEditors.h"

#include <QTableView>

namespace {

const QString kStart = QStringLiteral("DTFRAINIZIO");
const QString kEnd = QStringLiteral("DTFRAFINE");
const QString kPercent = QStringLiteral("ITFRAPERC");
const QString kType = QStringLiteral("ITATFID");
const QString kPerson = QStringLiteral("IANAID");

// Rounds up to whole characters of 7 pixels: 80 gives 86 / 7 = 12.
int Characters(int pixels) { return (pixels + 6) / 7; }

}  // namespace

TfrVorAssenze::TfrVorAssenze(QWidget* parent) : TfrDazDBRWGridES(parent), m_dates(kStart, kEnd) {
    setObjectName(QStringLiteral("frVorAssenze"));
    xqcTipoAss.setObjectName(QStringLiteral("xqcTipoAss"));
    SetColumns({TEmGridColumn(kStart, QStringLiteral("Dal"), Characters(100)),
                TEmGridColumn(kEnd, QStringLiteral("Al"), Characters(100)),
                TEmGridColumn(kPercent, QStringLiteral("Retribuita %"), Characters(80)),
                TEmGridColumn(QStringLiteral("TIPOASS"), QStringLiteral("Tipo assenza"), Characters(300))});
    m_delegate = new TVorIntegraDelegate(grDati(), Model());
    m_delegate->AddDateColumn(kStart);
    m_delegate->AddDateColumn(kEnd);
    // The column shows TIPOASS while the choice carries the ITATFID value. The choices are built
    // at call time and are empty until MainOpened has opened the query of types.
    m_delegate->AddLookupColumn(
        QStringLiteral("TIPOASS"), kType,
        [this] {
            QList<TVorIntegraDelegate::Choice> choices;
            if (xqcTipoAss.Active())
                for (xqcTipoAss.First(); !xqcTipoAss.Eof(); xqcTipoAss.Next())
                    choices.append({xqcTipoAss.FieldByName(kType)->Value(),
                                    QStringLiteral("%1 - %2").arg(xqcTipoAss.FieldByName(QStringLiteral("CODICE"))->AsString(),
                                                                  xqcTipoAss.FieldByName(QStringLiteral("DESCRIZIONE"))->AsString())});
            return choices;
        },
        14);
    grDati()->setItemDelegate(m_delegate);

    TEmQueryCollection& ds = *xqcMain();
    ds.SetGeneratorName(QStringLiteral("TTFRA_ASSENZE"));
    ds.AfterOpen = [this](TEmClientDataSet&) { MainOpened(); };
    ds.OnNewRecord = [this](TEmClientDataSet&) {
        Snapshot();
        // Must follow Snapshot, which resets the flag: a new row always counts as a changed
        // period.
        m_periodChanged = true;
    };
    // Takes the dates as they stand before the user changes them, and starts the edit with an
    // unchanged period.
    ds.AfterEdit = [this](TEmClientDataSet&) { Snapshot(); };
    ds.BeforePost = [this](TEmClientDataSet&) { BeforePostRow(); };
    ds.BeforeUpdateRecord = [this](TEmUpdateKind kind, TEmUpdateRow& row) {
        AssignNewId(kind, row);
        return TEmUpdateRecordAction::Default;
    };
}

TfrVorAssenze::~TfrVorAssenze() {
    TEmQueryCollection& ds = *xqcMain();
    // The handlers capture this object, so they are detached before its own members are destroyed.
    ds.AfterOpen = ds.OnNewRecord = ds.AfterEdit = ds.BeforePost = nullptr;
    ds.BeforeUpdateRecord = nullptr;
}

void TfrVorAssenze::OpenForKey(const QString& paramName, qint64 value, bool force) {
    TEmQueryCollection& ds = *xqcMain();
    if (ds.CommandText().isEmpty())
        QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_INT_ASS"), ds);
    TfrDazDBRWGridES::OpenForKey(paramName, value, force);
}

void TfrVorAssenze::CloseData() {
    TfrDazDBRWGridES::CloseData();
    xqcTipoAss.Close();
}

void TfrVorAssenze::MainOpened() {
    TEmQueryCollection& ds = *xqcMain();
    SetUpdateFlags(ds, pfInUpdate);
    ds.FieldByName(kStart)->SetDisplayLabel(QStringLiteral("Dal"));
    ds.FieldByName(kEnd)->SetDisplayLabel(QStringLiteral("Al"));
    ds.FieldByName(kPercent)->SetDisplayLabel(QStringLiteral("Percentuale"));
    ds.FieldByName(kType)->SetDisplayLabel(QStringLiteral("Tipo assenza"));
    ds.FieldByName(kPerson)->SetDisplayLabel(QStringLiteral("Dipendente"));
    // The types are shared by all employees: they are read once and kept until CloseData closes
    // the query.
    if (!xqcTipoAss.Active()) {
        xqcTipoAss.SetConnection(ds.Connection());
        xqcTipoAss.SetSQL(QueryStore().QueryText(QStringLiteral("QRY_TTFR_TATF"), QStringLiteral("RICERCA")));
        xqcTipoAss.Open();
    }
    ds.FieldByName(kStart)->OnChange = [this](TEmField& f) { StartChanged(f); };
    ds.FieldByName(kEnd)->OnChange = [this](TEmField& f) { DateChanged(f); };
    ds.FieldByName(kType)->OnChange = [this](TEmField&) { TypeChanged(); };
}

void TfrVorAssenze::Snapshot() {
    TEmQueryCollection& ds = *xqcMain();
    m_dates.Snapshot(ds);
    m_periodChanged = false;
}

// Setting a start while the end is empty proposes a one-day absence: a start of 10 May also gives
// an end of 10 May. The end is filled first, so that the check of the start finds both dates.
void TfrVorAssenze::StartChanged(TEmField& field) {
    if (m_dates.Reverting())
        return;
    TEmField* end = xqcMain()->FieldByName(kEnd);
    if (!field.IsNull() && end->IsNull()) {
        end->SetValue(field.Value());  // runs DateChanged for the end as well
        m_dates.Accept(*end);
    }
    DateChanged(field);
}

void TfrVorAssenze::DateChanged(TEmField& field) {
    // Changes that arrive while m_dates is reverting are neither checked again nor counted as an
    // edit of the period.
    if (m_dates.Reverting())
        return;
    if (!m_dates.Check(field, *xqcMain()))
        throw EEmError(QString::fromUtf8(kDateOrder));
    // Reached only by an accepted date. The flag stays set for the rest of the edit, even if the
    // old date is typed back.
    m_periodChanged = true;
}

void TfrVorAssenze::TypeChanged() {
    TEmQueryCollection& ds = *xqcMain();
    const TEmField* type = ds.FieldByName(kType);
    // Stays an empty variant when there is no type or the query is closed, so no description of an
    // earlier type is left in the row.
    QVariant description;
    if (!type->IsNull() && xqcTipoAss.Active())
        description = xqcTipoAss.Lookup(kType, type->Value(), QStringLiteral("DESCRIZIONE"));
    ds.FieldByName(QStringLiteral("TIPOASS"))->SetValue(description);
}

// Refuses a day for which the query counts no service of the person; an empty result counts as 0.
// Each call tests a single day, so the two ends of an absence may lie in different services.
void TfrVorAssenze::RequireWithinServices(qint64 person, const QString& label, const QDate& day) {
    TEmSQLQuery query;
    query.SetConnection(xqcMain()->Connection());
    QueryStore().LoadCommand(QStringLiteral("QRY_TTFR_INT_ASS_SERVIZIO"), query, QStringLiteral("EXECUTE"));
    query.ParamByName(kPerson).SetAsInteger(person);
    query.ParamByName(QStringLiteral("DATA")).SetAsDate(day);
    query.Open();
    const qint64 services = query.IsEmpty() ? 0 : query.FieldByName(QStringLiteral("TOTALE"))->AsInteger();
    query.Close();
    if (services == 0)
        throw EEmError(QStringLiteral("%1: il giorno %2 non rientra in nessun servizio del dipendente.")
                           .arg(label, VorIntegra::DateText(day)));
}

void TfrVorAssenze::BeforePostRow() {
    TEmQueryCollection& ds = *xqcMain();
    const bool inserting = ds.State() == TEmDataSetState::Insert;
    auto require = [&ds](const QString& name) {
        TEmField* field = ds.FieldByName(name);
        if (field->IsNull())
            throw EEmError(QString::fromUtf8(kRequired) + field->DisplayLabel());
    };
    require(kStart);
    require(kEnd);
    // A new row takes the person from the parameter the dataset was opened with; if that has no
    // value, the requirement below refuses the row.
    if (inserting && ds.FieldByName(kPerson)->IsNull()) {
        const TEmParam* param = ds.FindParam(kPerson);
        if (param && param->Value().isValid() && !param->Value().isNull())
            ds.FieldByName(kPerson)->SetValue(param->Value());
    }
    require(kPerson);
    require(kPercent);
    TEmField* percent = ds.FieldByName(kPercent);
    // Both limits are accepted: 0 is an unpaid absence and 100 a fully paid one. A null was
    // refused above, so a 0 here was really given.
    if (percent->AsInteger() < 0 || percent->AsInteger() > 100)
        throw EEmError(QStringLiteral("%1: indicare un valore da 0 a 100.").arg(percent->DisplayLabel()));
    const QDate start = ds.FieldByName(kStart)->AsDate();
    const QDate end = ds.FieldByName(kEnd)->AsDate();
    // Equal dates pass, as a one-day absence.
    if (start > end)
        throw EEmError(QString::fromUtf8(kDateOrder));
    const qint64 person = ds.FieldByName(kPerson)->AsInteger();
    RequireWithinServices(person, ds.FieldByName(kStart)->DisplayLabel(), start);
    RequireWithinServices(person, ds.FieldByName(kEnd)->DisplayLabel(), end);

    TEmField* type = ds.FieldByName(kType);
    // Only unpaid absences carry a type. At 0 percent a chosen type is kept and a missing one
    // becomes kUnpaidType; at 50 percent a chosen type is removed.
    if (percent->AsInteger() < 1) {
        if (type->IsNull())
            type->SetAsInteger(kUnpaidType);
    } else if (!type->IsNull()) {
        type->Clear();
    }
    // Comes last, so overlaps are looked for only once the row has passed the other checks. An
    // edit of the percentage alone skips it. A new row passes 0 because its id is assigned only in
    // BeforeUpdateRecord.
    if (inserting || m_periodChanged)
        VorIntegra::ConfirmOverlaps(QStringLiteral("QRY_TTFR_INT_ASS_SOVRA"), QStringLiteral("IDASSENZA"), person,
                                    inserting ? 0 : ds.FieldByName(QStringLiteral("ITFRAID"))->AsInteger(), start, end,
                                    QStringLiteral("L'assenza"));
}
