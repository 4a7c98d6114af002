/*
 * Prints the picked declarations one by one and optionally marks them as sent on paper. The class
 * overrides the steps of the picker: BeforeRun stores the school data and opens a print batch,
 * ProcessDeclaration prints and marks the row on which xqcMultiSelect stands, and AfterRun,
 * AfterRollback and the destructor end the batch. The file list and the two counters are reset
 * before a run, filled during it and reported after the commit.
 */
#include "VorFPdf.h"

#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmQueryCollection.h"
#include "EmUserPort.h"
#include "PesCQueryText.h"
#include "PesUUtilUi.h"
#include "VorMCalcolaTfr.h"

#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TfmVorPdf::TfmVorPdf(QWidget* parent) : TfmvorMultiSelect(parent) {
    setObjectName(QStringLiteral("fmVorPdf"));
    setWindowTitle(QStringLiteral("Stampa TFR"));
    resize(833, 552);
    cdsDich.setObjectName(QStringLiteral("cdsDich"));
    qquCartaceo.setObjectName(QStringLiteral("qquCartaceo"));

    auto* bottom = new QWidget(ClientArea());
    bottom->setObjectName(QStringLiteral("paStampa"));
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    auto* school = new QFormLayout;
    m_codInpdap = new QLineEdit(bottom);
    m_codInpdap->setObjectName(QStringLiteral("edCodINPDAP"));
    m_funz = new QLineEdit(bottom);
    m_funz->setObjectName(QStringLiteral("edFunz"));
    school->addRow(QStringLiteral("Codice iscrizione all'INPDAP"), m_codInpdap);
    school->addRow(QStringLiteral("Funzionario incaricato"), m_funz);
    bottomLayout->addLayout(school, 1);
    auto* frame = new QGroupBox(bottom);
    frame->setObjectName(QStringLiteral("gbCartaceo"));
    auto* frameLayout = new QVBoxLayout(frame);
    m_cartaceo = new QCheckBox(QStringLiteral("Segna inviato come cartaceo"), frame);
    m_cartaceo->setObjectName(QStringLiteral("ckCartaceo"));
    m_cartaceo->setChecked(false);
    frameLayout->addWidget(m_cartaceo);
    bottomLayout->addWidget(frame);
    ClientLayout()->addWidget(bottom);
}

TfmVorPdf::~TfmVorPdf() {
    // Ends the batch here too, for a dialog destroyed without AfterRun or AfterRollback having
    // run, and closes the data sets before the members are destroyed.
    dmVorPdf.EndBatch();
    qquCartaceo.Close();
    cdsDich.Close();
}

int TfmVorPdf::FormNumber() const {
    // Kind 1 or 2 fixes the form for the whole dialog. With another kind the number comes from the
    // current list row, so xqcMultiSelect must stand on the declaration being printed.
    if (Kind() == 1 || Kind() == 2)
        return Kind();
    return static_cast<int>(xqcMultiSelect.FieldByName(QStringLiteral("ITFR1_2"))->AsInteger());
}

void TfmVorPdf::OpenList() {
    // The base class goes first because the filter is then put into the command held by
    // xqcMultiSelect. Kind 1 inserts " WHERE TFR.ITFR1_2=1", with a leading space to keep it apart
    // from the text before it; a dialog on both forms inserts nothing.
    TfmvorMultiSelect::OpenList();
    // Every stored declaration of the form, printed or not.
    const QString filter = Kind() == 1 || Kind() == 2 ? QStringLiteral(" WHERE TFR.ITFR1_2=%1").arg(Kind()) : QString();
    TPesQueryText::FormatCommand(xqcMultiSelect, {filter});
    xqcMultiSelect.Open();
}

QString TfmVorPdf::SchoolText(const char* field) const {
    const TEmField* f = qquSos.FindField(QLatin1StringView(field));
    // A missing column, a closed or empty data set and a null value all give an empty string.
    // StoreSchoolData therefore sees no difference between a null column and an empty edit.
    return f && qquSos.Active() && !qquSos.IsEmpty() && !f->IsNull() ? f->AsString() : QString();
}

void TfmVorPdf::BeforeShow() {
    // The data set must be open before the loop, which takes both the size limit and the text of
    // each edit from its fields.
    OpenSchoolData();
    const std::pair<QLineEdit*, const char*> edits[] = {{m_codInpdap, "SPACOISCRINPDAP"}, {m_funz, "SPACOFUNZTFR"}};
    for (const auto& [edit, field] : edits) {
        // The column's size is the edit's limit: nothing typed is cut when it is stored.
        if (const TEmField* f = qquSos.FindField(QLatin1StringView(field)); f && f->Size() > 0)
            edit->setMaxLength(f->Size());
        edit->setText(SchoolText(field));
    }
}

void TfmVorPdf::StoreSchoolData() {
    OpenSchoolData();
    const QString code = m_codInpdap->text();
    const QString official = m_funz->text();
    // Unchanged values end here, so a run without corrections neither writes the school record nor
    // closes the data already read.
    if (code == SchoolText("SPACOISCRINPDAP") && official == SchoolText("SPACOFUNZTFR"))
        return;
    TEmSQLQuery& query = TdmVorCalcolaTfr::Required().qquAppoggio;
    query.Close();
    TDazUtil::LoadQuery(QStringLiteral("QRY_PACO_UPD_ISCRINPDAP"), query, 0, QStringLiteral("EXECUTE"));
    query.ParamByName(QStringLiteral("SPACOISCRINPDAP")).SetAsString(code);
    query.ParamByName(QStringLiteral("SPACOFUNZTFR")).SetAsString(official);
    const qint64 school = TDazUtil::CurrentSchool();
    query.ParamByName(QStringLiteral("IDWGID")).SetAsInteger(school);
    const int rows = query.ExecSQL();
    query.Close();
    // Exactly one record has to be updated. The exception leaves BeforeRun before BeginBatch, so
    // nothing is printed when the school data could not be stored.
    if (rows != 1)
        throw EEmError(QStringLiteral("Impossibile memorizzare il codice di iscrizione all'INPDAP e il funzionario "
                                      "incaricato: parametri dell'istituto n. %1 non trovati")
                           .arg(school));
    // Both read the stored values: the edits of the dialog and the forms of the batch.
    qquSos.Close();
    // The dialog and the print module each have their own qquSos; closing only one would leave the
    // other with the old values.
    dmVorPdf.qquSos.Close();
}

void TfmVorPdf::BeforeRun() {
    // The outcome of the previous run is cleared first, so it does not remain if storing the
    // school data fails.
    m_files.clear();
    m_notes.clear();
    m_marked = 0;
    m_inFile = 0;
    // A trial run leaves the stored school data as they are, even if the edits differ.
    if (!TrialRun())
        StoreSchoolData();
    // The school data are read at the batch's first print, as they are now.
    dmVorPdf.BeginBatch();
}

void TfmVorPdf::ProcessDeclaration() {
    TdmVorCalcolaTfr& computation = TdmVorCalcolaTfr::Required();
    const qint64 id = xqcMultiSelect.FieldByName(QStringLiteral("ITFRID"))->AsInteger();
    computation.LoadDeclarationDetail(xqcMultiSelect, cdsDich);
    cdsDich.First();
    {
        // A new collection for each declaration, gone at the end of the block, so no redemptions
        // of one declaration reach the next.
        TEmQueryCollection redemptions;
        redemptions.setObjectName(QStringLiteral("xqcRiscatti"));
        computation.OpenRedemptions(xqcMultiSelect, redemptions);
        dmVorPdf.PrintDeclaration(cdsDich, redemptions, false, FormNumber(), id);
        redemptions.Close();
    }
    // Noted before the paper mark is written: if the mark fails, the file already on disk is still
    // listed.
    m_files << dmVorPdf.LastFile();

    if (!m_cartaceo->isChecked())
        return;
    qquCartaceo.Close();
    TDazUtil::LoadQuery(QStringLiteral("QRY_TTFR_CART_UPD_STAMPA"), qquCartaceo, 0, QStringLiteral("EXECUTE"));
    qquCartaceo.ParamByName(QStringLiteral("ITFRID")).SetAsInteger(id);
    const int rows = qquCartaceo.ExecSQL();
    qquCartaceo.Close();
    // The update count tells whether the mark was set. Of three picked rows, one updated, one not
    // updated but with an ITFRTID and one not updated without it, the first raises m_marked, the
    // second m_inFile and the third neither.
    if (rows == 1)
        ++m_marked;
    else if (!xqcMultiSelect.FieldByName(QStringLiteral("ITFRTID"))->IsNull())
        ++m_inFile;
}

void TfmVorPdf::AfterRun() {
    TfmvorMultiSelect::AfterRun();
    dmVorPdf.EndBatch();
    cdsDich.Close();
}

void TfmVorPdf::AfterRollback() {
    dmVorPdf.EndBatch();
    cdsDich.Close();
    // The marks were undone with the transaction, so their counts go back to zero. m_files is kept
    // because the printed files are still on disk.
    m_marked = 0;
    m_inFile = 0;
}

void TfmVorPdf::AfterCommit() {
    // The count is announced even when it is 0, so the operator sees that no declaration was
    // marked; the second line appears only when there is something to explain.
    if (m_cartaceo->isChecked()) {
        QString text = QStringLiteral("Dichiarazioni segnate come inviate cartacee: %1").arg(m_marked);
        if (m_inFile > 0)
            text += QStringLiteral("\r\nNon segnate perché già in un file telematico: %1").arg(m_inFile);
        EmMessageDlg(text, TEmMsgDlgType::mtInformation, mbOK);
    }
    // Without a printed file there is nothing to look at, and the folder is not opened.
    if (m_files.isEmpty())
        return;
    const QString folder = Folder();
    try {
        TPesShell::OpenInExplorer(folder);
    } catch (const EEmError& e) {
        const QString note = QStringLiteral("Impossibile aprire la cartella %1: %2")
                                 .arg(QDir::toNativeSeparators(QDir(folder).absolutePath()), e.Message());
        // The note is kept besides the message, so a caller can still read it through Notes()
        // after the run.
        m_notes << note;
        EmMessageDlg(note, TEmMsgDlgType::mtWarning, mbOK);
    }
}
