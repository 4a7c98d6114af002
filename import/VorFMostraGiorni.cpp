/*
 * Shows the period rows of one month in a grid and checks the days typed into them at two levels.
 * SetRows puts a check in front of the rows' own BeforePost handler, so each edited row is tested
 * as it is posted; CheckMonthTotal tests the sum over the whole month. CanClose then keeps or
 * undoes the changes and gives the rows their handler back. SetValue and SetRows must both come
 * before Execute, as Ask does, because the row check depends on the sign of the value.
 */
#include "VorFMostraGiorni.h"

#include "EmClientDataSet.h"
#include "EmExceptions.h"
#include "VorMCalcolaTfr.h"

#include <QAbstractItemView>
#include <QColor>
#include <QTableView>

namespace {

QString Name(const char* name) {
    return QString::fromLatin1(name);
}

}  // namespace

TfmVorMostraGiorni::TfmVorMostraGiorni(QWidget* parent) : TfmPesMostra(parent) {
    setObjectName(QStringLiteral("fmVorMostraGiorni"));
    setWindowTitle(QString::fromUtf8(kCaption));
    resize(440, 300);
    dsMostra()->CellStyle = [this](const TEmDataSetModel& model, const QModelIndex& index, int role) {
        return CellStyle(model, index, role);
    };
}

TfmVorMostraGiorni::~TfmVorMostraGiorni() {
    Unhook();
}

void TfmVorMostraGiorni::SetRows(TEmClientDataSet& rows) {
    // Gives any rows bound earlier their own handler back before m_hooked and m_previousBeforePost
    // are overwritten.
    Unhook();
    BindRows(rows, {TEmGridColumn(Name("DTFRPDAL"), QStringLiteral("Dal"), 11, {}, true),
                    TEmGridColumn(Name("DTFRPAL"), QStringLiteral("Al"), 11, {}, true),
                    TEmGridColumn(Name("GIORNI"), QStringLiteral("Giorni"), 10),
                    TEmGridColumn(Name("ORE"), QStringLiteral("Ore"), 6, {}, true),
                    TEmGridColumn(Name("ITFRPSUORE"), QStringLiteral("su Ore"), 6, {}, true)});
    // Only "Giorni" is editable: the other columns are read-only.
    dsMostra()->SetReadOnly(false);
    grMostra()->setSelectionBehavior(QAbstractItemView::SelectItems);
    grMostra()->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // Remembers where the change log stands, so that CheckMonthTotal can tell whether the operator
    // changed anything.
    m_savePoint = rows.SavePoint();
    m_hooked = &rows;
    m_previousBeforePost = rows.BeforePost;
    rows.BeforePost = [this, previous = m_previousBeforePost](TEmClientDataSet& ds) {
        // Only changes to existing rows are checked. When the check throws, the previous handler
        // does not run.
        if (ds.State() == TEmDataSetState::Edit)
            CheckRowDays(ds);
        if (previous)
            previous(ds);
    };
}

// Must run before the dialog goes, since the installed handler captures it. m_hooked turns null by
// itself if the rows are destroyed first, and a second call does nothing.
void TfmVorMostraGiorni::Unhook() {
    if (m_hooked)
        m_hooked->BeforePost = m_previousBeforePost;
    m_hooked = nullptr;
    m_previousBeforePost = nullptr;
}

void TfmVorMostraGiorni::CheckRowDays(TEmClientDataSet& rows) const {
    const QDate from = rows.FieldByName(Name("DTFRPDAL"))->AsDate();
    const QDate to = rows.FieldByName(Name("DTFRPAL"))->AsDate();
    const TEmField* daysField = rows.FieldByName(Name("GIORNI"));
    // Both end dates count: 1 to 10 March gives 10. With a value of -1 the row then accepts 0 to
    // 10 days, with a value of 1 it accepts 10 or more. An empty field becomes -1 and is refused.
    const qint64 length = from.daysTo(to) + 1;
    const qint64 days = daysField->IsNull() ? -1 : daysField->AsInteger();
    // D below 0 takes days off a row, D at 0 or above adds them: never the other way round, and
    // never fewer than none.
    const bool valid = days >= 0 && (Value() < 0 ? days <= length : days >= length);
    if (!valid)
        throw EEmWarning(QStringLiteral("Giorni nel periodo non validi"));
}

void TfmVorMostraGiorni::CheckData() {
    CheckMonthTotal();
}

void TfmVorMostraGiorni::CheckMonthTotal() const {
    TEmClientDataSet* rows = Rows();
    // Unchanged rows pass whatever their sum is.
    if (!rows || !rows->Active() || rows->IsEmpty() || rows->SavePoint() == m_savePoint)
        return;
    const TEmBookmark current = rows->GetBookmark();
    qint64 total = 0;
    QDate first;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        if (!first.isValid())
            first = rows->FieldByName(Name("DTFRPDAL"))->AsDate();
        total += rows->FieldByName(Name("GIORNI"))->AsInteger();
    }
    // The operator's row is restored before the check can throw, so the cursor does not stay at
    // the end.
    rows->GotoBookmark(current);
    // The month comes from the first valid start date. For a February of 28 days, sums of 28 and
    // 30 pass and 29 is refused; without a date only 30 passes.
    const int monthDays = first.isValid() ? first.daysInMonth() : 30;
    if (total != 30 && total != monthDays)
        throw EEmWarning(QStringLiteral("La somma dei giorni deve essere 30 o %1").arg(monthDays));
}

bool TfmVorMostraGiorni::CanClose(int result) {
    if (!TfmPesMostra::CanClose(result))
        return false;
    if (TEmClientDataSet* rows = Rows(); rows && rows->Active()) {
        if (result == QDialog::Accepted)
            rows->MergeChangeLog();
        else
            rows->CancelUpdates();
    }
    // Reached only when the close is certain; a refusal by the base class leaves the rows bound
    // and checked.
    Unhook();
    ReleaseRows();
    return true;
}

QVariant TfmVorMostraGiorni::CellStyle(const TEmDataSetModel& model, const QModelIndex& index, int role) const {
    if (role != Qt::ForegroundRole)
        return QVariant();
    // Unpaid rows in red.
    if (model.RowValue(index.row(), Name("STFRPRETRIBUITO")).toString() != QLatin1String("S"))
        return QColor(Qt::red);
    return QVariant();
}

bool TfmVorMostraGiorni::Ask(TEmClientDataSet& monthRows, int delta, const QString& caption) {
    TfmVorMostraGiorni dialog;
    dialog.SetValue(delta);
    dialog.SetRows(monthRows);
    dialog.setWindowTitle(caption);
    return dialog.Execute() == 1;
}

void TfmVorMostraGiorni::Install() {
    TdmVorCalcolaTfr::InstallMonthDaysDialog(&TfmVorMostraGiorni::Ask);
}
