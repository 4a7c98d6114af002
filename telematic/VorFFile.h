#pragma once
// TfmvorFile: the dialog "Creazione file telematico". The operator picks stored declarations that
// are in no file yet and were not sent on paper; the run turns each one into records through the
// layout writer (TVorTracciato): "1" header at the first declaration, "2" declaration, "3" one per
// service period, "4" one per heir, then the "9" trailer; registers the file, links the
// declarations to it and writes it to the output folder, all in the picker's one transaction.
//
// Order of the finish: the trailer is written while the school data are still open; the file is
// registered and written inside the transaction; only after the commit is it decoded into the log
// folder, announced and its folder opened. A run that rolls back removes the file it wrote, so
// the output folder never holds a file the register does not know. A folder that cannot be opened
// is reported and changes nothing.
//
// The yearly variants (TfmvorFile2008, TfmvorFile2012) give the layout file and version, the
// gap periods, the heir payment fields and their own conditional checks.
#include "EmClientDataSet.h"
#include "EmDataPacket.h"
#include "EmQueryCollection.h"
#include "VorUTracciato.h"
#include "vorFMultiSelect.h"

#include <QDate>
#include <QString>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

class TfmvorFile : public TfmvorMultiSelect {
    Q_OBJECT
public:
    static constexpr const char* kProducerId = "KERU";  // identifier of the software's producer

    explicit TfmvorFile(QWidget* parent = nullptr);
    ~TfmvorFile() override;

    // --- Components -------------------------------------------------------------------------
    QLineEdit* edReferente() const { return m_referente; }
    QLabel* laVersione() const { return m_versione; }
    QPushButton* Button1() const { return m_log; }
    TEmClientDataSet cdsCalc;      // run values and record counters
    TEmClientDataSet cdsCalcDich;  // derived codes of the current declaration (and CODFIS_DIP)
    TEmClientDataSet cdsDich;      // detail record of the current declaration
    TEmQueryCollection xqcPeriodi; // its service periods (QRY_TTFR_PERIODI)
    TVorTracciato& Writer() { return *m_writer; }
    TEmClientDataSet& cdsTraccCorrente() { return m_writer->cdsTraccCorrente(); }
    const QStringList& Lines() const { return m_writer->Lines(); }

    // --- Overrides of the picker ------------------------------------------------------------
    void BeforeShow() override;
    void OpenList() override;
    void BeforeRun() override { SaveContactPerson(); }
    void ProcessDeclaration() override;
    void AfterRun() override;
    void AfterCommit() override;
    void AfterRollback() override;

    // --- Steps ------------------------------------------------------------------------------
    // Stores the contact person when it changed (outside the run's transaction); EEmError when
    // the current school has no parameter record to store it in.
    void SaveContactPerson();
    // Loads the layout (from LayoutFileName) and, when asked, opens the school data and writes the
    // header record "1".
    void LoadLayout(bool writeHeader = true);
    void WriteRecord(const QString& recordType) { m_writer->WriteRecord(recordType); }
    void FillDerivedCodes();
    void WriteHeirRecords();
    // The developer's "Log": decodes the development machine's file (settings, see .cpp).
    void DeveloperLog();
    // The log folder's decoded copy of a produced file.
    void DecodeFile(const QString& sourcePath, const QString& logName);

    // --- Slots of the variants --------------------------------------------------------------
    virtual void FillPaymentMethod();
    // Data delivery of xqcPeriodi: the delivered rows with the writer's columns, adjusted by the
    // variant's PeriodRows, given back to the collection in one pass.
    void PeriodsFetched(TEmClientDataSet& rows);
    // The variant's work on the delivered rows: here the FRAZIONE of every row.
    virtual void PeriodRows(TEmPacket& packet);
    virtual QDate LayoutVersionDate() const = 0;
    virtual QString LayoutFileName() const = 0;
    // The conditional checks of the field the writer stands on ("C1", "C3" here).
    virtual void CheckConditional(const QString& text);
    virtual void FillHeirPayment() = 0;

    // The day of the run: the production date of the header and the file's name (IS + the
    // year's last digit + the month + the month's progressive). An invalid date, the default,
    // is the system date.
    void SetRunDate(const QDate& day) { m_runDate = day; }
    QDate RunDate() const { return m_runDate.isValid() ? m_runDate : QDate::currentDate(); }

    // --- Outcome ----------------------------------------------------------------------------
    // The file written by the last committed run (empty otherwise); its name with extension.
    const QString& CreatedFile() const { return m_createdFile; }
    QString CreatedFileName() const;
    // Problems of the finish that did not undo the run (the folder could not be opened, the log
    // could not be written).
    const QStringList& Notes() const { return m_notes; }

    // Name of the field that marks the period rows the writer added (never in the database).
    static QString AddedRowField() { return QStringLiteral("AGGIUNTO"); }

protected:
    // The current period row was added by the writer (a gap period).
    bool IsAddedPeriod() const;
    // The text of a field of cdsDich (empty for NULL).
    QString DichText(const QString& field) const;
    [[noreturn]] static void Refuse(const QString& message);
    // The delivered periods with the writer's columns FRAZIONE and AddedRowField() (empty).
    static TEmPacket WithWriterColumns(TEmPacket packet);
    static int FieldIndex(const TEmFieldDefs& fields, const QString& name);  // -1 when absent
    // Adds a period row to the delivered rows with the common values of an added row.
    static QVector<QVariant> AddedRow(const TEmFieldDefs& fields, const QVector<QVariant>& neighbour, qint64 id,
                                      const QDate& from, const QDate& to);

private:
    void CreateRunSets();

    QLineEdit* m_referente;
    QLabel* m_versione;
    QPushButton* m_log;
    std::unique_ptr<TVorTracciato> m_writer;
    QDate m_runDate;        // invalid: the system date
    QString m_writtenFile;  // written inside the run, removed when it rolls back
    QString m_createdFile;  // committed
    QStringList m_notes;
};
