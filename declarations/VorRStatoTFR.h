#pragma once
// The status legend of the declaration lists: four coloured labels (lime, yellow, red, white) with
// the captions of the page shown, followed by the current declaration's telematic file name, and the
// image list of the grids (0 green, 1 yellow, 2 red). A label with an empty caption is hidden.
// Double clicking the white label asks the list to mark the declaration as sent on paper.
#include <QFrame>
#include <QIcon>
#include <QList>

#include "VorCDichiarazioni.h"
#include <array>

class QLabel;
class QModelIndex;
class QVariant;
class TEmDataSetModel;

class TfrVorStatoTFR : public QFrame {
    Q_OBJECT
public:
    explicit TfrVorStatoTFR(QWidget* parent = nullptr);

    QLabel* laVerde() const { return m_labels[0]; }
    QLabel* laGialla() const { return m_labels[1]; }
    QLabel* laRossa() const { return m_labels[2]; }
    QLabel* laBianca() const { return m_labels[3]; }
    QLabel* laFile() const { return m_file; }
    const QList<QIcon>& ilGrid() const { return m_images; }
    // The status image of a declaration grid's cell: the state's icon in the first column (the row's
    // LTFRCARTACEO, ITFRTID, DTFRTINVIO), nothing elsewhere or for another role.
    QVariant StatusCell(const TEmDataSetModel& model, const QModelIndex& index, int role) const;

    // The captions of the "Modelli" page (the four states) or of the "Periodi" page.
    void ShowDeclarationsLegend();
    void ShowPeriodsLegend();
    void SetFileName(const QString& name);

Q_SIGNALS:
    void whiteLabelDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyLegend(const std::array<TVorVoceLegenda, 4>& legend);

    QLabel* m_labels[4];
    QLabel* m_file;
    QList<QIcon> m_images;
};
