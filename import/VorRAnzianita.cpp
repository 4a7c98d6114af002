/*
 * Edits the seniority steps of one person in a grid and checks each row before it is posted.
 * Opening the main dataset runs MainOpened, which sets the order by date and fills the list of
 * seniorities that the delegate offers. Posting runs BeforePostRow, which takes the person from
 * the staff grid, refuses incomplete rows and derives the class from the chosen text. The row gets
 * its id later, when the update is written.
 */
#include "VorRAnzianita.h"

#include "DazRAcomGrid.h"
#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "PesCQueryText.h"
#include "PesUExceptions.h"
#include "VorRIntegraEditors.h"

#include <QTableView>

namespace {

const QString kDate = QStringLiteral("DTFRZDA");
const QString kText = QStringLiteral("STFRZANZIANITA");
const QString kIncrements = QStringLiteral("ITFRZAUMBIENNALI");
const QString kClass = QStringLiteral("ITFRZANZIANITA");

// Rounds up to whole characters of 7 pixels: 100 gives 106 / 7 = 15.
int Characters(int pixels) { return (pixels + 6) / 7; }

}  // namespace

TfrVorAnzianita::TfrVorAnzianita(QWidget* parent) : TfrDazDBRWGridES(parent) {
    setObjectName(QStringLiteral("frVorAnzianita"));
    xqcProgressione.setObjectName(QStringLiteral("xqcProgressione"));
    SetColumns({TEmGridColumn(kDate, QStringLiteral("Data"), Characters(100)),
                TEmGridColumn(kText, QStringLiteral("Anzianità"), Characters(120)),
                TEmGridColumn(kIncrements, QStringLiteral("Aumenti biennali"), Characters(110))});
    m_delegate = new TVorIntegraDelegate(grDati(), Model());
    m_delegate->AddDateColumn(kDate);
    // The list is still empty here; the lambda reads the member when called, so it sees what
    // MainOpened puts there later.
    m_delegate->AddPickListColumn(kText, [this] { return m_pickList; });
    grDati()->setItemDelegate(m_delegate);

    TEmQueryCollection& ds = *xqcMain();
    ds.SetGeneratorName(QStringLiteral("TTFRZ_ANZIANITA"));
    ds.AfterOpen = [this](TEmClientDataSet&) { MainOpened(); };
    ds.BeforePost = [this](TEmClientDataSet&) { BeforePostRow(); };
    ds.BeforeUpdateRecord = [this](TEmUpdateKind kind, TEmUpdateRow& row) {
        AssignNewId(kind, row);
        return TEmUpdateRecordAction::Default;
    };
}

TfrVorAnzianita::~TfrVorAnzianita() {
    TEmQueryCollection& ds = *xqcMain();
    // The handlers capture this object, so they are detached before its own members are destroyed;
    // the dataset is reached through the base class.
    ds.AfterOpen = ds.BeforePost = nullptr;
    ds.BeforeUpdateRecord = nullptr;
}

void TfrVorAnzianita::OpenForKey(const QString& paramName, qint64 value, bool force) {
    TEmQueryCollection& ds = *xqcMain();
    if (ds.CommandText().isEmpty())
        QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_INT_ANZ"), ds);
    TfrDazDBRWGridES::OpenForKey(paramName, value, force);
}

void TfrVorAnzianita::CloseData() {
    TfrDazDBRWGridES::CloseData();
    // Closing this query also makes the next MainOpened rebuild the pick list, which is skipped
    // while the query is active.
    xqcProgressione.Close();
}

void TfrVorAnzianita::MainOpened() {
    TEmQueryCollection& ds = *xqcMain();
    SetUpdateFlags(ds, pfInUpdate);
    ds.SetIndexFieldNames(kDate);
    // The classes do not depend on the employee, so moving to another person with the query still
    // open reuses the list.
    if (!xqcProgressione.Active()) {
        xqcProgressione.SetConnection(ds.Connection());
        QueryStore().LoadCommand(QStringLiteral("QRY_TTFR_INT_ANZ_PROG"), xqcProgressione, QStringLiteral("RICERCA"));
        xqcProgressione.ParamByName(QStringLiteral("ICOMRID")).SetAsInteger(kBaseSalary);
        xqcProgressione.Open();
        m_pickList.clear();
        for (xqcProgressione.First(); !xqcProgressione.Eof(); xqcProgressione.Next())
            m_pickList << xqcProgressione.FieldByName(QStringLiteral("ANZIANITA"))->AsString();
    }
}

void TfrVorAnzianita::BeforePostRow() {
    TEmQueryCollection& ds = *xqcMain();
    // Only a new row takes the person from the current staff row; an edited row keeps its own.
    // Without a usable staff row the field stays null and the last check of this method refuses
    // the post.
    if (ds.State() == TEmDataSetState::Insert && m_staff && m_staff->xqcMain()->Active() &&
        !m_staff->xqcMain()->IsEmpty()) {
        if (const TEmField* person = m_staff->xqcMain()->FindField(QStringLiteral("IANAID")))
            ds.FieldByName(QStringLiteral("IANAID"))->SetValue(person->Value());
    }
    TEmField* date = ds.FieldByName(kDate);
    if (date->IsNull())
        throw EPesWarning(QString::fromUtf8(kDateRequired));
    TEmField* text = ds.FieldByName(kText);
    TEmField* increments = ds.FieldByName(kIncrements);
    const QString seniority = text->AsString().trimmed();
    // Either value is enough. With no seniority, increments of 0 or -1 both end here; the negative
    // message below is reached only when a seniority is given, such as 9-14 with -1.
    if (seniority.isEmpty() && increments->AsInteger() <= 0)
        throw EPesWarning(QString::fromUtf8(kNothingGiven));
    if (increments->AsInteger() < 0)
        throw EPesWarning(QStringLiteral("Aumenti biennali: il numero non può essere negativo."));
    qint64 seniorityClass = 0;
    if (!seniority.isEmpty()) {
        // The untrimmed text must match an entry exactly, although the emptiness test above uses
        // the trimmed one.
        if (!m_pickList.contains(text->AsString()))
            throw EPesWarning(QString::fromUtf8(kUnknownSeniority));
        bool ok = false;
        // "9-14" gives "9", hence class 9.
        seniorityClass = text->AsString().section(QLatin1Char('-'), 0, 0).trimmed().toLongLong(&ok);
        // The classes of the contract tables are "da-a"; a text that does not start with its number
        // cannot give the class the computation needs.
        if (!ok || !text->AsString().contains(QLatin1Char('-')) || seniorityClass < 0)
            throw EPesWarning(QStringLiteral("Anzianità non corretta: \"%1\" non inizia con il numero della classe "
                                             "seguito dal trattino (per esempio 9-14).")
                                  .arg(text->AsString()));
    } else if (!text->IsNull()) {
        // A text of blanks only is stored as null, and the class stays 0.
        text->Clear();
    }
    const QDate day = date->AsDate();
    // A step dated 17 March is stored as 1 March, since steps count from the start of the month.
    date->SetAsDate(QDate(day.year(), day.month(), 1));
    ds.FieldByName(kClass)->SetAsInteger(seniorityClass);
    if (increments->IsNull())
        increments->SetAsInteger(0);
    if (ds.FieldByName(QStringLiteral("IANAID"))->IsNull())
        throw EPesWarning(QStringLiteral("Campo obbligatorio: Dipendente"));
}
