/*
 * Shows a read-only list of the further qualifications of one period. ShowFor creates the dialog,
 * SetRows reads the period's key and opens the query with it, and the grid displays the result
 * through a model. The model points at the query collection, so it is detached each time before
 * the collection is closed or destroyed.
 */
#include "VorFMostraQual.h"

#include "Amount.h"
#include "DazUUtil.h"
#include "EmDataSetModel.h"
#include "EmQueryCollection.h"
#include "EmSQLConnection.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TfmVorMostraQual::TfmVorMostraQual(QWidget* parent) : TfmEmOkCancDlg(parent) {
    setObjectName(QStringLiteral("fmVorMostraQual"));
    setWindowTitle(QString::fromUtf8(kCaption));
    resize(440, 240);
    m_xqcMain = new TEmQueryCollection(EmMainConnection(), this);
    m_xqcMain->setObjectName(QStringLiteral("xqcMain"));
    m_grid = new QTableView(ClientArea());
    m_grid->setObjectName(QStringLiteral("grMostra"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->hide();
    m_model = new TEmDataSetModel(nullptr, this);
    m_model->setObjectName(QStringLiteral("dsMostra"));
    m_model->SetReadOnly(true);
    m_grid->setModel(m_model);
    new TEmGridCursorLink(m_grid, m_model);
    ClientLayout()->addWidget(m_grid);
    // A list to look at: one button that closes it.
    OkButton()->hide();
    CancelButton()->setText(QStringLiteral("Chiudi"));
}

TfmVorMostraQual::~TfmVorMostraQual() {
    // Collection and model are children of the dialog and are deleted after this body. Detaching
    // here keeps the model from pointing at a collection that is already gone.
    m_model->SetDataSet(nullptr);
}

QString TfmVorMostraQual::HoursText(const QVariant& minutes) {
    if (!minutes.isValid() || minutes.isNull())
        return QString();
    return QString::number(
        RoundToInteger(static_cast<long double>(minutes.toLongLong()) / 60.0L, Rounding::HalfEven));
}

void TfmVorMostraQual::SetRows(TEmClientDataSet& rows) {
    // Needs a current row in the caller's data set, since its key selects what is shown.
    const qint64 periodId = rows.FieldByName(QStringLiteral("ITFRPID"))->AsInteger();
    // The grid must not follow the collection while its command and fields change, so it is
    // attached again only after Open.
    m_model->SetDataSet(nullptr);
    m_xqcMain->Close();
    m_xqcMain->SetConnection(EmMainConnection());
    TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_QUAL_SEL"), *m_xqcMain, QStringLiteral("EXECUTE"));
    m_xqcMain->ParamByName(QStringLiteral("ITFRPID")).SetAsInteger(periodId);
    m_xqcMain->Open();
    TEmGridColumn hours(QStringLiteral("ITFRQORE"), QStringLiteral("Ore"), 6, Qt::AlignRight, true);
    // Only the displayed text is converted; the field keeps its minutes.
    hours.displayText = &TfmVorMostraQual::HoursText;
    m_model->SetDataSet(m_xqcMain);
    m_model->SetColumns({TEmGridColumn(QStringLiteral("SQARLDESC"), QStringLiteral("Qualifica"), 34, {}, true), hours,
                         TEmGridColumn(QStringLiteral("ITFRQSUORE"), QStringLiteral("su Ore"), 6, {}, true)});
    // Widths come from the model's columns, so SetColumns has to run first.
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_grid->setColumnWidth(c, EmGridColumnPixels(*m_grid, m_model->Column(c).width));
}

bool TfmVorMostraQual::CanClose(int result) {
    if (!TfmEmOkCancDlg::CanClose(result))
        return false;
    // Reached only when the base class agrees to close; a refused close leaves the list filled.
    m_model->SetDataSet(nullptr);
    m_xqcMain->Close();
    return true;
}

bool TfmVorMostraQual::HasFurther(const TEmClientDataSet& periodRow) {
    if (!periodRow.Active() || periodRow.IsEmpty())
        return false;
    const TEmField* count = periodRow.FindField(QStringLiteral("ALTRE_QUALIFICHE"));
    // A missing field and a null count both mean no further qualifications, so rows from a query
    // without this column are accepted too.
    return count && !count->IsNull() && count->AsInteger() > 0;
}

void TfmVorMostraQual::ShowFor(TEmClientDataSet& periodRow) {
    TfmVorMostraQual dialog;
    dialog.SetRows(periodRow);
    dialog.Execute();
}
