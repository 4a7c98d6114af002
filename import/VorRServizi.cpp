/*
 * Edits an employee's services in a grid on the base frame's main dataset. The constructor wires
 * the dataset events; opening the data loads the two lookup lists and attaches field handlers that
 * fill in descriptions and hours and check the dates. An insert passes through RememberDefaults,
 * then NewRecord, whose assignments fire those field handlers, and BeforePostRow makes the final
 * checks. m_dates and m_periodChanged carry the state of the row being edited between these steps.
 */
#include "VorRServizi.h"

#include "DazRAcomGrid.h"
#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "EmSQLConnection.h"
#include "PesCQueryText.h"
#include "PesUExceptions.h"
#include "VorRIntegraEditors.h"

#include <QRegularExpression>
#include <QTableView>

namespace {

const QString kStart = QStringLiteral("DTFRSINIZIO");
const QString kEnd = QStringLiteral("DTFRSFINE");
const QString kQualification = QStringLiteral("IQARID");
const QString kPosition = QStringLiteral("ITNOID");
const QString kHours = QStringLiteral("FTFRSORECOMPLESS");
const QString kFullHours = QStringLiteral("FTFRSORECATTEDRA");

// Converts a pixel width to characters of 7 pixels, rounded up: 100 gives 15, 180 gives 26 and 40
// gives 6.
int Characters(int pixels) { return (pixels + 6) / 7; }

}  // namespace

TfrVorServizi::TfrVorServizi(QWidget* parent) : TfrDazDBRWGridES(parent), m_dates(kStart, kEnd) {
    setObjectName(QStringLiteral("frVorServizi"));
    xqcQualifica.setObjectName(QStringLiteral("xqcQualifica"));
    xqcPosGiu.setObjectName(QStringLiteral("xqcPosGiu"));
    SetColumns({TEmGridColumn(kStart, QStringLiteral("Dal"), Characters(100)),
                TEmGridColumn(kEnd, QStringLiteral("Al"), Characters(100)),
                TEmGridColumn(QStringLiteral("QUALIFICA"), QStringLiteral("Qualifica"), Characters(180)),
                TEmGridColumn(kHours, QStringLiteral("Ore"), Characters(40)),
                TEmGridColumn(kFullHours, QStringLiteral("su Ore"), Characters(40)),
                TEmGridColumn(QStringLiteral("POS_GIU"), QStringLiteral("Posizione giuridica"), Characters(180))});
    // The grid is the delegate's parent and deletes it; setItemDelegate alone would not take
    // ownership.
    m_delegate = new TVorIntegraDelegate(grDati(), Model());
    m_delegate->AddDateColumn(kStart);
    m_delegate->AddDateColumn(kEnd);
    // The list shows SQARDESC but hands back IQARID, so QualificationChanged does the rest.
    // Walking the rows moves the lookup dataset's cursor, and a closed lookup gives an empty list.
    m_delegate->AddLookupColumn(QStringLiteral("QUALIFICA"), kQualification, [this] {
        QList<TVorIntegraDelegate::Choice> choices;
        if (xqcQualifica.Active())
            for (xqcQualifica.First(); !xqcQualifica.Eof(); xqcQualifica.Next())
                choices.append({xqcQualifica.FieldByName(kQualification)->Value(),
                                xqcQualifica.FieldByName(QStringLiteral("SQARDESC"))->AsString()});
        return choices;
    });
    m_delegate->AddLookupColumn(QStringLiteral("POS_GIU"), kPosition, [this] {
        QList<TVorIntegraDelegate::Choice> choices;
        if (xqcPosGiu.Active())
            for (xqcPosGiu.First(); !xqcPosGiu.Eof(); xqcPosGiu.Next())
                choices.append({xqcPosGiu.FieldByName(kPosition)->Value(),
                                xqcPosGiu.FieldByName(QStringLiteral("STNODESC"))->AsString()});
        return choices;
    });
    grDati()->setItemDelegate(m_delegate);

    TEmQueryCollection& ds = *xqcMain();
    ds.SetGeneratorName(QStringLiteral("TTFRS_SERVIZI"));
    ds.AfterOpen = [this](TEmClientDataSet&) { MainOpened(); };
    // The defaults must be read in BeforeInsert: by OnNewRecord the current row is already the new
    // one, and the row to copy from is no longer current.
    ds.BeforeInsert = [this](TEmClientDataSet&) { RememberDefaults(); };
    ds.OnNewRecord = [this](TEmClientDataSet&) { NewRecord(); };
    ds.AfterEdit = [this](TEmClientDataSet&) { Snapshot(); };
    ds.BeforePost = [this](TEmClientDataSet&) { BeforePostRow(); };
    ds.BeforeUpdateRecord = [this](TEmUpdateKind kind, TEmUpdateRow& row) {
        AssignNewId(kind, row);
        return TEmUpdateRecordAction::Default;
    };
}

// The handlers capture this object, while the dataset comes from the base class and is still there
// when this destructor runs. Clearing them keeps a late event from calling into members already
// destroyed.
TfrVorServizi::~TfrVorServizi() {
    TEmQueryCollection& ds = *xqcMain();
    ds.AfterOpen = ds.BeforeInsert = ds.OnNewRecord = ds.AfterEdit = ds.BeforePost = nullptr;
    ds.BeforeUpdateRecord = nullptr;
}

void TfrVorServizi::OpenForKey(const QString& paramName, qint64 value, bool force) {
    TEmQueryCollection& ds = *xqcMain();
    // The statements are loaded once; later calls for another employee reuse them with a new key
    // value.
    if (ds.CommandText().isEmpty())
        QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_INT_SER"), ds);
    TfrDazDBRWGridES::OpenForKey(paramName, value, force);
}

// The main data closes first, then the lookups. MainOpened finds them inactive at the next opening
// and reads them afresh.
void TfrVorServizi::CloseData() {
    TfrDazDBRWGridES::CloseData();
    xqcQualifica.Close();
    xqcPosGiu.Close();
}

// Runs after each opening of the main dataset. The lookups are opened only when inactive, so
// moving to another employee without CloseData keeps the lists already read, while the field
// handlers are attached again each time.
void TfrVorServizi::MainOpened() {
    TEmQueryCollection& ds = *xqcMain();
    SetUpdateFlags(ds, pfInUpdate);
    if (!xqcQualifica.Active()) {
        // The qualification statement without its key condition lists them all.
        QString text = QueryStore().QueryText(QStringLiteral("QRY_QAR"), QStringLiteral("EXECUTE"));
        // Accepts any spacing and letter case around the condition. If the stored statement has no
        // such text, it is used unchanged.
        const QRegularExpression condition(QStringLiteral("WHERE\\s+IQARID\\s*=\\s*:IQARID"),
                                           QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = condition.match(text);
        if (match.hasMatch())
            text.remove(match.capturedStart(), match.capturedLength());
        xqcQualifica.SetConnection(ds.Connection());
        xqcQualifica.SetSQL(text);
        xqcQualifica.Open();
    }
    if (!xqcPosGiu.Active()) {
        xqcPosGiu.SetConnection(ds.Connection());
        QueryStore().LoadCommand(QStringLiteral("QRY_TNO_COMBO"), xqcPosGiu, QStringLiteral("EXECUTE"));
        xqcPosGiu.Open();
    }
    m_lookupsOpen = true;
    ds.FieldByName(kQualification)->OnChange = [this](TEmField&) { QualificationChanged(); };
    ds.FieldByName(kPosition)->OnChange = [this](TEmField&) { PositionChanged(); };
    ds.FieldByName(kStart)->OnChange = [this](TEmField& f) { DateChanged(f); };
    ds.FieldByName(kEnd)->OnChange = [this](TEmField& f) { DateChanged(f); };
}

void TfrVorServizi::RememberDefaults() {
    TEmQueryCollection& ds = *xqcMain();
    // Both are reset first, so that a value remembered for an earlier insert or another employee
    // cannot reach this row.
    m_defaultQualification = QVariant();
    m_defaultPosition = QVariant();
    // The current service takes precedence; the staff list is consulted only when the employee has
    // no service row.
    if (!ds.IsEmpty()) {
        m_defaultQualification = ds.FieldByName(kQualification)->Value();
        m_defaultPosition = ds.FieldByName(kPosition)->Value();
    } else if (m_staff && m_staff->xqcMain()->Active() && !m_staff->xqcMain()->IsEmpty()) {
        TEmClientDataSet& staff = *m_staff->xqcMain();
        // FindField gives null for a column the staff list lacks, in which case that default stays
        // unset.
        if (const TEmField* q = staff.FindField(kQualification))
            m_defaultQualification = q->Value();
        if (const TEmField* p = staff.FindField(kPosition))
            m_defaultPosition = p->Value();
    }
}

// Setting the keys fires QualificationChanged and PositionChanged, which fill in the descriptions
// and hours. The snapshot comes last, so it records the dates of the finished new row.
void TfrVorServizi::NewRecord() {
    TEmQueryCollection& ds = *xqcMain();
    if (m_defaultQualification.isValid())
        ds.FieldByName(kQualification)->SetValue(m_defaultQualification);
    if (m_defaultPosition.isValid())
        ds.FieldByName(kPosition)->SetValue(m_defaultPosition);
    Snapshot();
    m_periodChanged = true;
}

void TfrVorServizi::Snapshot() {
    TEmQueryCollection& ds = *xqcMain();
    m_dates.Snapshot(ds);
    // An existing row starts as unchanged, and DateChanged raises the flag later. A new row counts
    // as changed from the start.
    m_periodChanged = ds.State() == TEmDataSetState::Insert;
}

// Given a qualification of 18 hours, "su Ore" becomes 18 and an empty "Ore" also becomes 18, but
// an "Ore" already at 12 stays 12. Clearing the qualification empties "su Ore" and leaves "Ore"
// alone.
void TfrVorServizi::QualificationChanged() {
    TEmQueryCollection& ds = *xqcMain();
    TEmField* qualification = ds.FieldByName(kQualification);
    QVariant description, hours;
    if (!qualification->IsNull() && xqcQualifica.Active()) {
        description = xqcQualifica.Lookup(kQualification, qualification->Value(), QStringLiteral("SQARDESC"));
        hours = xqcQualifica.Lookup(kQualification, qualification->Value(), QStringLiteral("IQARORESERVIZIO"));
    }
    ds.FieldByName(QStringLiteral("QUALIFICA"))->SetValue(description);
    TEmField* fullHours = ds.FieldByName(kFullHours);
    if (hours.isValid() && !hours.isNull())
        fullHours->SetValue(hours);
    else
        fullHours->Clear();
    TEmField* serviceHours = ds.FieldByName(kHours);
    if (serviceHours->IsNull() && !fullHours->IsNull())
        serviceHours->SetValue(fullHours->Value());
}

void TfrVorServizi::PositionChanged() {
    TEmQueryCollection& ds = *xqcMain();
    TEmField* position = ds.FieldByName(kPosition);
    QVariant description;
    if (!position->IsNull() && xqcPosGiu.Active())
        description = xqcPosGiu.Lookup(kPosition, position->Value(), QStringLiteral("STNODESC"));
    ds.FieldByName(QStringLiteral("POS_GIU"))->SetValue(description);
}

void TfrVorServizi::DateChanged(TEmField& field) {
    // Check puts a refused date back through the same field, which calls this handler again.
    // Without this return the restored value would be checked in turn and mark the period as
    // changed.
    if (m_dates.Reverting())
        return;
    if (!m_dates.Check(field, *xqcMain()))
        throw EPesWarning(QString::fromUtf8(kDateOrder));
    m_periodChanged = true;
}

// The steps go from silent to interactive: fill in the employee, check the required fields, check
// the date order, and only then ask about overlaps. The operator is thus never asked about a row
// that would be refused anyway. Each refusal is an exception.
void TfrVorServizi::BeforePostRow() {
    TEmQueryCollection& ds = *xqcMain();
    const bool inserting = ds.State() == TEmDataSetState::Insert;
    if (inserting && m_staff) {
        // Zero stands for "no employee available": the staff list is closed or empty, or lacks the
        // column. IANAID is then left as it is.
        const qint64 person = m_staff->xqcMain()->Active() && !m_staff->xqcMain()->IsEmpty() &&
                                      m_staff->xqcMain()->FindField(QStringLiteral("IANAID"))
                                  ? m_staff->xqcMain()->FieldByName(QStringLiteral("IANAID"))->AsInteger()
                                  : 0;
        if (person > 0)
            ds.FieldByName(QStringLiteral("IANAID"))->SetAsInteger(person);
    }
    // Counting starts at 1, so the first field is exempt. Text made up of spaces counts as
    // missing, whereas a numeric 0 passes.
    for (int i = 1; i < ds.FieldCount(); ++i)
        if (ds.Field(i)->IsNull() || (ds.Field(i)->DataType() == TEmFieldType::String && ds.Field(i)->AsString().trimmed().isEmpty()))
            throw EPesWarning(QString::fromUtf8(kAllRequired));
    const QDate start = ds.FieldByName(kStart)->AsDate();
    const QDate end = ds.FieldByName(kEnd)->AsDate();
    // Repeats the order check on the final values, whatever way they were entered. A service of
    // one day, with equal dates, is accepted.
    if (start > end)
        throw EPesWarning(QString::fromUtf8(kDateOrder));
    // Editing only the hours or the position of a stored service does not ask again about an
    // overlap. A new row passes 0 as its key; an existing one passes its ITFRSID.
    if (inserting || m_periodChanged)
        VorIntegra::ConfirmOverlaps(QStringLiteral("QRY_TTFR_INT_SER_SOVRA"), QStringLiteral("IDSERVIZIO"),
                                    ds.FieldByName(QStringLiteral("IANAID"))->AsInteger(),
                                    inserting ? 0 : ds.FieldByName(QStringLiteral("ITFRSID"))->AsInteger(), start, end,
                                    QStringLiteral("Il servizio"));
}
