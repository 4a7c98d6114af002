#pragma once
// "Giorni nel mese per ": the period rows of one month during a computation, where the operator may
// redistribute the month's days after the 30-day rule changed them by D (the dialog's value).
//
// Only "Giorni" can be edited. With D below 0 a row takes at most its calendar length, with D at 0
// or above at least that ("Giorni nel periodo non validi" otherwise, the row stays in edit). On OK,
// when the days were changed, they must add up to 30 or to the days of the month ("La somma dei
// giorni deve essere 30 o %d", the dialog stays open); the changes are then merged into the rows.
// Closing otherwise undoes every change not yet merged. Either way the grid lets go of the rows.
#include "PesFMostra.h"

#include <QPointer>

class TfmVorMostraGiorni : public TfmPesMostra {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Giorni nel mese per ";
    explicit TfmVorMostraGiorni(QWidget* parent = nullptr);
    ~TfmVorMostraGiorni() override;

    void SetRows(TEmClientDataSet& rows) override;

    // The checks, on the rows the dialog is bound to (EEmWarning with the texts above).
    void CheckRowDays(TEmClientDataSet& rows) const;
    void CheckMonthTotal() const;

    // Shows the dialog on the month's rows with D and the caption the computation built; true when
    // confirmed.
    static bool Ask(TEmClientDataSet& monthRows, int delta, const QString& caption);
    // Makes this dialog the one every computation of the process asks (program start).
    static void Install();

protected:
    void CheckData() override;
    bool CanClose(int result) override;

private:
    QVariant CellStyle(const TEmDataSetModel& model, const QModelIndex& index, int role) const;
    void Unhook();

    QPointer<TEmClientDataSet> m_hooked;
    TEmClientDataSet::Event m_previousBeforePost;
    int m_savePoint = 0;
};
