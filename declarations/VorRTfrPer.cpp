/*
 * Shows the period rows of one declaration, read-only, with an image for the kind of period and a
 * background that alternates by month. The owner supplies the images and calls OpenForKey with the
 * declaration's key; the query text is loaded on the first call. Each change of row decides
 * whether the command for further qualifications is enabled.
 */
#include "VorRTfrPer.h"

#include "EmDataSetModel.h"
#include "PesCQueryText.h"
#include "VorCDichiarazioni.h"
#include "VorFMostraQual.h"
#include "VorUAzioni.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>

namespace {

QString NoText(const QVariant&) {
    return QString();
}

}  // namespace

// Hides the editing actions of the base grid; the loop skips null entries, so an action the base
// does not provide does no harm.
TfrVorTfrPer::TfrVorTfrPer(QWidget* parent) : TfrDazDBRWGridES(parent) {
    setObjectName(QStringLiteral("frVorTfrPer"));
    // Read-only: only navigation and refresh.
    for (QAction* action : {acInsert, acDelete, acEdit, acPost, acCancel, acDuplica, DuplicaSeparator()})
        if (action)
            action->setVisible(false);
    Model()->SetReadOnly(true);

    // "Altre qualifiche", right after the toolbar: enabled on a row that has further qualifications.
    acQualifiche = VorAzioni::DisabledAction(this, "acQualifiche", QStringLiteral("Altre qualifiche"),
                                             QStringLiteral("Altre qualifiche nel periodo"));
    m_btnQualifiche = VorAzioni::ButtonFor(acQualifiche, "btnQualifiche", orFrame());
    if (auto* bar = qobject_cast<QHBoxLayout*>(orFrame()->layout()))
        bar->insertWidget(bar->indexOf(xoaCustom()) + 1, m_btnQualifiche);
    // Asks again whether the row has further qualifications instead of relying on the enabled
    // state, so the window opens only for a row that has them.
    connect(acQualifiche, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            if (TfmVorMostraQual::HasFurther(*xqcMain()))
                TfmVorMostraQual::ShowFor(*xqcMain());
        });
    });
    // Connected to both signals, since a reload can put another row under the cursor just as a
    // move does.
    const auto rowChanged = [this] { acQualifiche->setEnabled(TfmVorMostraQual::HasFurther(*xqcMain())); };
    connect(xqcMain(), &TEmClientDataSet::currentChanged, this, rowChanged);
    connect(xqcMain(), &TEmClientDataSet::rowsReset, this, rowChanged);

    QVector<TEmGridColumn> columns = {
        TEmGridColumn(QStringLiteral("STFRPASSPRES"), QStringLiteral("P/A"), 5, Qt::AlignCenter, true),
        TEmGridColumn(QStringLiteral("DTFRPDAL"), QStringLiteral("Dal"), 11),
        TEmGridColumn(QStringLiteral("DTFRPAL"), QStringLiteral("Al"), 11),
        TEmGridColumn(QStringLiteral("GIORNI"), QStringLiteral("Giorni"), 7),
        TEmGridColumn(QStringLiteral("SQARSDESC"), QStringLiteral("Qualifica"), 16),
        TEmGridColumn(QStringLiteral("ORE"), QStringLiteral("Ore"), 5),
        TEmGridColumn(QStringLiteral("ITFRPSUORE"), QStringLiteral("Su ore"), 7),
        TEmGridColumn(QStringLiteral("FTFRPSTIPENDIO"), QStringLiteral("Stipendio"), 11),
        TEmGridColumn(QStringLiteral("FTFRPIIS"), QStringLiteral("IIS"), 10),
        TEmGridColumn(QStringLiteral("FTFRPRPDCIA"), QStringLiteral("RPD/CIA"), 10),
        TEmGridColumn(QStringLiteral("FTFRPALTREIND"), QStringLiteral("Altre indenn."), 13),
        TEmGridColumn(QStringLiteral("FTFRP13MA"), QStringLiteral("13ma"), 10),
        TEmGridColumn(QStringLiteral("STATFDESC"), QStringLiteral("Assenza non retribuita"), 24),
    };
    columns[0].displayText = NoText;  // the "P/A" column shows only the image
    SetColumns(columns);
    Model()->CellStyle = [this](const TEmDataSetModel& model, const QModelIndex& index, int role) {
        return CellStyle(model, index, role);
    };
}

// The command is loaded once, before the base class opens it with the key; later calls only pass
// on the new key and the force flag.
void TfrVorTfrPer::OpenForKey(const QString& paramName, qint64 value, bool force) {
    TEmQueryCollection& ds = *xqcMain();
    if (ds.CommandText().isEmpty()) {
        QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_PERIODI"), ds);
        ds.SetReadOnly(true);
    }
    TfrDazDBRWGridES::OpenForKey(paramName, value, force);
}

// Colours rows by the parity of their month: month 9 is white, month 10 gets the even colour, so
// the periods of one month read as a block. A row without a month keeps the default background.
QVariant TfrVorTfrPer::CellStyle(const TEmDataSetModel& model, const QModelIndex& index, int role) const {
    if (role == Qt::BackgroundRole) {
        const QVariant month = model.RowValue(index.row(), QStringLiteral("IMESID"));
        if (!month.isValid())
            return QVariant();
        return month.toLongLong() % 2 != 0 ? QColor(Qt::white) : EvenMonthColour();
    }
    // Only the first column carries an image, the one whose text is suppressed.
    if (role == Qt::DecorationRole && index.column() == 0) {
        const int image = TVorDichiarazioni::PeriodImage(
            model.RowValue(index.row(), QStringLiteral("STFRPASSPRES")).toString(),
            model.RowValue(index.row(), QStringLiteral("STATFDESC")).toString());
        // The number can lie outside the list, for instance while no images have been set; the
        // cell then stays without one.
        return image >= 0 && image < m_images.size() ? QVariant(m_images.at(image)) : QVariant();
    }
    return QVariant();
}
