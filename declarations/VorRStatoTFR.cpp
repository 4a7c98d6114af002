#include "VorRStatoTFR.h"

#include "EmDataSetModel.h"
#include "VorCDichiarazioni.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace {

// A filled circle with a darker rim, at the sizes a grid cell uses.
QIcon Dot(const QColor& colour) {
    QIcon icon;
    for (int size : {12, 16, 24}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour.darker(160), 1));
        painter.setBrush(colour);
        // The inset keeps the 1-pixel rim inside the pixmap: at size 12 the circle spans 1.5 to
        // 10.5, and half the pen width takes it to 11.
        painter.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

TfrVorStatoTFR::TfrVorStatoTFR(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("frVorStatoTFR"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The order must match the legend arrays, which ApplyLegend pairs with the labels by index.
    const char* names[4] = {"laVerde", "laGialla", "laRossa", "laBianca"};
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(names[i]));
        // Without this the label would not paint the Window colour that ApplyLegend sets.
        label->setAutoFillBackground(true);
        label->setMargin(2);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        layout->addWidget(label);
        m_labels[i] = label;
    }
    // QLabel has no double-click signal, so the event is caught by a filter on the white label.
    m_labels[3]->installEventFilter(this);
    m_labels[3]->setToolTip(QStringLiteral("Doppio clic: segna il modello come inviato cartaceo"));
    m_file = new QLabel(this);
    m_file->setObjectName(QStringLiteral("laFile"));
    QFont bold = m_file->font();
    bold.setBold(true);
    m_file->setFont(bold);
    m_file->setContentsMargins(8, 0, 0, 0);
    layout->addWidget(m_file);
    layout->addStretch(1);
    // The positions are the image indexes: 0 green, 1 yellow, 2 red, as in kImageGreen,
    // kImageYellow and kImageRed.
    m_images = {Dot(QColor(0, 200, 0)), Dot(QColor(255, 215, 0)), Dot(QColor(220, 0, 0))};
    ShowDeclarationsLegend();
}

void TfrVorStatoTFR::ApplyLegend(const std::array<TVorVoceLegenda, 4>& legend) {
    for (int i = 0; i < 4; ++i) {
        QLabel* label = m_labels[i];
        label->setText(legend[i].caption);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, QColor(QRgb(legend[i].colour)));
        palette.setColor(QPalette::WindowText, QColor(QRgb(TVorDichiarazioni::LegendTextColour())));
        label->setPalette(palette);
        label->setVisible(!legend[i].caption.isEmpty());
    }
}

void TfrVorStatoTFR::ShowDeclarationsLegend() {
    ApplyLegend(TVorDichiarazioni::DeclarationsLegend());
}

void TfrVorStatoTFR::ShowPeriodsLegend() {
    ApplyLegend(TVorDichiarazioni::PeriodsLegend());
}

void TfrVorStatoTFR::SetFileName(const QString& name) {
    m_file->setText(name);
}

bool TfrVorStatoTFR::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_labels[3] && event->type() == QEvent::MouseButtonDblClick) {
        Q_EMIT whiteLabelDoubleClicked();
        // Returning true ends the handling of the double click; other events go on to the base
        // class.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

QVariant TfrVorStatoTFR::StatusCell(const TEmDataSetModel& model, const QModelIndex& index, int role) const {
    if (role != Qt::DecorationRole || index.column() != 0)
        return QVariant();
    const TVorStatoTfr state = TVorDichiarazioni::State(model.RowValue(index.row(), QStringLiteral("LTFRCARTACEO")),
                                                        model.RowValue(index.row(), QStringLiteral("ITFRTID")),
                                                        model.RowValue(index.row(), QStringLiteral("DTFRTINVIO")));
    const int image = TVorDichiarazioni::StatusImage(state);
    return image >= 0 && image < m_images.size() ? QVariant(m_images.at(image)) : QVariant();
}
