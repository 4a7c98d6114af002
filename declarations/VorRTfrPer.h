#pragma once
// The period rows of one declaration, read-only: the grid of "QRY_TTFR_PERIODI" with rows of odd
// months white and of even months light green, the kind image in "P/A" (service, paid absence,
// unpaid absence) and the amounts as 1.234,56. "Altre qualifiche" shows the further qualifications
// of a row that has them.
#include "DazRDBES.h"

class QPushButton;
class TfrVorStatoTFR;

class TfrVorTfrPer : public TfrDazDBRWGridES {
    Q_OBJECT
public:
    explicit TfrVorTfrPer(QWidget* parent = nullptr);

    // Reopens on the declaration (loads the statement the first time); without force nothing
    // happens when the rows of that declaration are already shown.
    void OpenForKey(const QString& paramName, qint64 value, bool force) override;

    QAction* acQualifiche = nullptr;
    QPushButton* btnQualifiche() const { return m_btnQualifiche; }

    // The images of the "P/A" column (the legend frame's list: 0 green, 1 yellow, 2 red).
    void SetImages(const QList<QIcon>& images) { m_images = images; }

    static QColor EvenMonthColour() { return QColor(192, 220, 192); }

private:
    QVariant CellStyle(const TEmDataSetModel& model, const QModelIndex& index, int role) const;

    QPushButton* m_btnQualifiche = nullptr;
    QList<QIcon> m_images;
};
