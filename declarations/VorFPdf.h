#pragma once
// TfmVorPdf: the dialog "Stampa TFR" of one form. The operator picks stored declarations of the
// form (printed or not, in a file or not) and the run prints each one as a PDF file in the print
// folder (TdmVorPdf), all in the picker's one transaction. The dialog also corrects the two school
// data the forms carry (INPDAP registration code, official in charge) and can mark the printed
// declarations as sent on paper.
//
//  * The school data typed in the dialog are stored before the run, outside its transaction: they
//    stay stored whatever the batch does, and every form of the batch shows them.
//  * "Segna inviato come cartaceo" marks only the declarations that are in no telematic file and
//    not marked yet (the statement guards it): a declaration of a file keeps its file's state. The
//    marks belong to the run's transaction; how many were marked is announced after the commit.
//  * A failing declaration (detail not readable, a print error) ends the batch and rolls back the
//    marks; the files already printed by the batch stay in the print folder.
//  * The print folder is opened only after the commit; a folder that cannot be opened is reported
//    and undoes nothing.
#include "EmClientDataSet.h"
#include "EmSQLQuery.h"
#include "vorFMultiSelect.h"
#include "vorMPdf.h"

#include <QString>
#include <QStringList>

class QCheckBox;
class QLineEdit;

class TfmVorPdf : public TfmvorMultiSelect {
    Q_OBJECT
public:
    explicit TfmVorPdf(QWidget* parent = nullptr);
    ~TfmVorPdf() override;

    // --- Components -------------------------------------------------------------------------
    QLineEdit* edCodINPDAP() const { return m_codInpdap; }
    QLineEdit* edFunz() const { return m_funz; }
    QCheckBox* ckCartaceo() const { return m_cartaceo; }
    TEmClientDataSet cdsDich;  // detail record of the declaration being printed
    TdmVorPdf dmVorPdf;        // prints each declaration
    TEmSQLQuery qquCartaceo;   // the paper mark of a printed declaration

    // --- Overrides of the picker ------------------------------------------------------------
    void OpenList() override;
    void BeforeShow() override;
    void BeforeRun() override;
    void ProcessDeclaration() override;
    void AfterRun() override;
    void AfterCommit() override;
    void AfterRollback() override;

    // --- Steps ------------------------------------------------------------------------------
    // Stores the INPDAP code and the official when the edits differ from the school data, then
    // closes the school data so that they are read again. EEmError when the current school has no
    // parameter record to store them in.
    void StoreSchoolData();
    // The form printed: the dialog's kind, or the row's own form for a dialog on both forms.
    int FormNumber() const;
    // The folder the files go to (the print folder unless the batch program names another).
    void SetFolder(const QString& folder) { dmVorPdf.SetFolder(folder); }
    QString Folder() const { return dmVorPdf.Folder(); }

    // --- Outcome ----------------------------------------------------------------------------
    // The files the last run wrote, in the order of the run (they stay also when it failed).
    const QStringList& PrintedFiles() const { return m_files; }
    // Declarations the last committed run marked as sent on paper, and picked ones it left
    // unmarked because they are in a telematic file.
    int MarkedOnPaper() const { return m_marked; }
    int InFileNotMarked() const { return m_inFile; }
    // Problems of the finish that did not undo the run (the folder could not be opened).
    const QStringList& Notes() const { return m_notes; }

private:
    QString SchoolText(const char* field) const;

    QLineEdit* m_codInpdap;
    QLineEdit* m_funz;
    QCheckBox* m_cartaceo;
    QStringList m_files;
    QStringList m_notes;
    int m_marked = 0;
    int m_inFile = 0;
};
