#pragma once
// "Modifica valori": the manual correction of the amounts of the period rows of a stored
// declaration.
//
// The frame collects the corrections (manual apply) and writes only the five amount columns of
// TTFRP_PERIODI, keyed by ITFRPID: the period statement also returns joined columns that the table
// does not have. Only the amounts of a service row or of a paid absence can be corrected; an unpaid
// absence, the days and the dates stay as they are, whatever edits the row.
//
// Confirming writes the corrections and runs the caller's follow-up (the list recomputes the form
// totals and writes the activity-log row) in one transaction: when any of it fails nothing of it
// stays, the message says why and the dialog stays open on the operator's corrections.
#include "DazRDBES.h"
#include "EmDialogs.h"

#include <QStringList>
#include <functional>

class QPushButton;
class TfrVorStatoTFR;

class TfrVorTfrPerModifyValue : public TfrDazDBRWGridES {
    Q_OBJECT
public:
    explicit TfrVorTfrPerModifyValue(QWidget* parent = nullptr);
    ~TfrVorTfrPerModifyValue() override;

    // Loads "QRY_TTFR_PERIODI" the first time, then reopens on the declaration.
    void OpenForKey(const QString& paramName, qint64 value, bool force) override;

    // FTFRPSTIPENDIO, FTFRPIIS, FTFRPRPDCIA, FTFRPALTREIND, FTFRP13MA.
    static const QStringList& AmountFields();
    // A service row, or an absence without an unpaid absence type.
    static bool IsPaidRow(const TEmClientDataSet& row);
    // Whether the grid lets the operator edit this column on the current row.
    bool CellEditable(int column) const;
    // Whether grid editing is on for the current cell.
    bool EditingOn() const;

    QAction* acQualifiche = nullptr;
    QPushButton* btnQualifiche() const { return m_btnQualifiche; }
    void SetImages(const QList<QIcon>& images) { m_images = images; }

private:
    void PrepareFields();
    void ApplyEditingRule();
    void RememberAmounts();
    void CheckCorrection(TEmClientDataSet& row) const;
    QVariant CellStyle(const TEmDataSetModel& model, const QModelIndex& index, int role) const;

    QPushButton* m_btnQualifiche = nullptr;
    QList<QIcon> m_images;
    QVariantList m_amountsBeforeEdit;
};

class TfmVorTfrPerModifyValue : public TfmEmOkCancDlg {
    Q_OBJECT
public:
    // What the caller writes with the corrections, in their transaction.
    using TApplied = std::function<void()>;

    explicit TfmVorTfrPerModifyValue(QWidget* parent = nullptr);
    ~TfmVorTfrPerModifyValue() override;

    TfrVorTfrPerModifyValue* frVorTfrPerModifyValue1() const { return m_frame; }
    TfrVorStatoTFR* frVorStatoTFR() const { return m_legend; }
    void SetOnApplied(TApplied applied) { m_applied = std::move(applied); }

    // Opens the dialog on the declaration of `periods` (its ITFRID), shows it and, when the operator
    // confirms, writes the corrections with `applied`; true when confirmed and written.
    static bool ModifyPeriodValues(TEmClientDataSet& periods, TApplied applied = {});

protected:
    bool CanClose(int result) override;

private:
    // Writes the corrections and the follow-up in one transaction; on failure puts the
    // corrections back as pending and rethrows.
    void WriteCorrections();
    void CommitOpenEditor();

    TfrVorTfrPerModifyValue* m_frame;
    TfrVorStatoTFR* m_legend;
    TApplied m_applied;
};
