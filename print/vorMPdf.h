#pragma once
// The PDF module: prints one declaration as a filled copy of its form's PDF template
// (etc/daz/Velmora/Tfr1.pdf or Tfr2.pdf), placing the values where the print layout
// (StpTfr1/2.xml, VorUXmlTfr.h) says, and saves it in the print folder usr/StampaTfr/.
#include "EmClientDataSet.h"
#include "EmSQLQuery.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

class TXMLEditType;
class TVorPdfDocument;

// How a layout keyword turns a value into the printed text. Pure, so that the rules read as a table.
struct TVorPdfFormat {
    enum class Align { Left, Right, Center };
    static Align AlignmentOf(const QString& keyword);  // compared ignoring case
    // The printed text of `value` for `keyword` (the value is the field's text; numbers as the
    // field gives them, dates as a QDate in `date`). EEmError when the keyword needs a number the
    // text is not.
    static QString Text(const QString& keyword, const TEmField& field, bool redemptionPage);
    // The label of a "Caption=" keyword; empty for other keywords.
    static QString CaptionLabel(const QString& keyword);
    // A note cut into lines: element 0 is written at Top, element k at k * height / 2 mm below.
    static QStringList NoteLines(const QString& text, int maxLength);
};

class TdmVorPdf : public QObject {
    // No signals: a plain QObject for its name and its place in the module tree.
public:
    explicit TdmVorPdf(QObject* parent = nullptr);
    ~TdmVorPdf() override;

    // Prints one declaration: its detail record (one row), its redemption rows, whether to open
    // the file afterwards, the form (1 or 2) and its key (added to the name when a batch already
    // printed a file of that name). Errors pass to the caller; nothing is saved on an error.
    void PrintDeclaration(TEmClientDataSet& declaration, TEmClientDataSet& redemptions, bool open, int formNumber,
                          qint64 declarationId = 0);

    // A batch (the print dialog): while it runs, two declarations that would get the same file
    // name keep both files, the second with its key added. The school data are read once per
    // batch, at its first print; a print outside a batch reads them anew, so a form never shows
    // the school as it was before a change of school or of its data.
    void BeginBatch();
    void EndBatch();
    bool InBatch() const { return m_batch; }

    // The folder the prints are saved in: PrintFolder() unless another one was given (the batch
    // program's --cartella). An empty folder restores the print folder.
    void SetFolder(const QString& folder) { m_folder = folder; }
    QString Folder() const;

    // The file of the last print.
    QString LastFile() const { return m_lastFile; }
    // The print folder (usr/StampaTfr/ of the installation) and the file name of a print:
    // "TFR" + form + "_" + fiscal code + "_" + end date (yyyymmdd) + ".pdf". The fiscal code is
    // free text on a paper declaration: only its letters and digits are kept; EPesWarning when
    // none is left or the end date is missing.
    static QString PrintFolder();
    static QString FileNameFor(int formNumber, const QString& fiscalCode, const QDate& endDate);

    TEmSQLQuery qquSos;       // the school's data ("QRY_SED"), read by the edits of section "Sost"
    TEmClientDataSet cdsCalc;  // the payment texts of the declaration being printed

private:
    void FillPaymentTexts(const TEmClientDataSet& declaration);
    const TEmField* FieldOf(const TXMLEditType& edit, bool schoolSection, TEmClientDataSet& declaration) const;

    QString m_lastFile;
    QString m_folder;
    bool m_batch = false;
    QSet<QString> m_batchNames;
};
