/*
 * Runs the print dialog TfmVorPdf from the command line, with a scripted user port answering in
 * place of the operator. The handler parses the options into a TStampa and then asks openSession
 * for a connection and a port. TStampa::Run starts the session, installs the answers with Script
 * and calls PrintForms; the answer to the dialog makes the selection, prints, and copies the
 * outcome into the object's fields. Run then turns those fields into file paths or a reason, and
 * into the exit status.
 */
#include "VorCliStampa.h"

#include "VorCliPicker.h"

#include "DazMConnessione.h"
#include "EmExceptions.h"
#include "EmMDIMain.h"
#include "EmScriptedUserPort.h"
#include "VorCliCommands.h"
#include "VorCliImport.h"
#include "VorCliStart.h"
#include "VorFPdf.h"
#include "VorMAttivazioni.h"
#include "VorMCalcolaTfr.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>

namespace VorCliStampa {

namespace {

using VorCli::TVorCliCall;

using VorCli::ErrorText;

QString OneLine(const QString& text) { return VorCliImport::TVorCliImport::OneLine(text); }

// One run of the command: first the options read by Parse, then what the dialog's answer noted
// down. Script hands the port a lambda that points to this object, so the object must outlive the
// port's use of it.
class TStampa {
public:
    bool Parse(const TVorCliCall& call) {
        const auto fail = [&call](const QString& reason) {
            call.UsageError(reason);
            return false;
        };
        if (!VorCliPicker::ParseFormAndIds(call, m_form, m_ids))
            return false;
        const QStringList folders = call.Values(QStringLiteral("cartella"));
        if (folders.size() > 1)
            return fail(QStringLiteral("Opzione ripetuta: --cartella"));
        if (!folders.isEmpty()) {
            if (folders.first().trimmed().isEmpty())
                return fail(QStringLiteral("Valore non valido per --cartella: cartella mancante"));
            // Made absolute now, so a later change of the working directory cannot move the
            // output. A path that does not exist yet passes; one that exists but is not a folder
            // is refused.
            m_folder = QFileInfo(folders.first()).absoluteFilePath();
            if (QFileInfo(m_folder).exists() && !QFileInfo(m_folder).isDir())
                return fail(QStringLiteral("Non è una cartella: %1").arg(QDir::toNativeSeparators(m_folder)));
        }
        m_paper = call.IsSet(QStringLiteral("cartaceo"));
        return true;
    }

    int Run(TdmdazConnessione& connection, TEmScriptedUserPort& port, QTextStream& out, QTextStream& err) {
        try {
            // Start, data modules and printing share one try block, so an exception from any of
            // them ends as one line on err and status 1.
            if (const QString refusal = VorCli::StartRefusal(connection, port); !refusal.isEmpty()) {
                err << OneLine(refusal) << "\n";
                return 1;
            }
            TdmVorAttivazioni registry;
            TdmVorCalcolaTfr computation;
            // The answers must be in place before PrintForms runs, because that call is what
            // brings up the dialog.
            Script(port);
            registry.PrintForms(m_form);
        } catch (const std::exception& e) {
            err << OneLine(ErrorText(e)) << "\n";
            return 1;
        }
        // The order of these checks matters: first a reason noted by the dialog's answer, then a
        // dialog that was not shown, then the outcome. In the first two cases m_outcome is still
        // NotRun and would hide the real reason.
        if (!m_runError.isEmpty()) {
            err << m_runError << "\n";
            return 1;
        }
        // Without a dialog there was no list to pick from. With no --id the dialog's own text for
        // an empty result is printed; otherwise the requested ids are reported as not listed.
        if (!m_shown) {
            err << (m_ids.isEmpty() ? QString::fromUtf8(TfmvorMultiSelect::kNothingFound) : NotListed(m_ids)) << "\n";
            return 1;
        }
        if (m_outcome == TfmvorMultiSelect::TOutcome::Committed) {
            for (const QString& file : std::as_const(m_files))
                out << QDir::toNativeSeparators(file) << "\n";
            return 0;
        }
        return VorCliPicker::Failure(m_outcome, m_employee, m_message, QStringLiteral("Stampa non eseguita"), err);
    }

private:
    QString NotListed(const QList<qint64>& ids) const {
        return (ids.size() == 1 ? QStringLiteral("Dichiarazione non presente tra quelle del TFR%1: %2")
                                : QStringLiteral("Dichiarazioni non presenti tra quelle del TFR%1: %2"))
            .arg(m_form)
            .arg(VorCliPicker::IdList(ids));
    }

    void Script(TEmScriptedUserPort& port) {
        port.AcceptDialog(QStringLiteral("TfmVorPdf"), [this](QDialog& dialog) {
            auto* print = qobject_cast<TfmVorPdf*>(&dialog);
            if (!print)
                return 0;
            m_shown = true;
            // Pick returns the requested ids that it did not find. A single missing id stops the
            // run before RunSelection, so the others are not printed either.
            const QList<qint64> missing = VorCliPicker::Pick(*print, m_ids);
            if (!missing.isEmpty()) {
                m_runError = NotListed(missing);
                return 0;
            }
            if (!m_folder.isEmpty())
                print->SetFolder(m_folder);
            print->ckCartaceo()->setChecked(m_paper);
            print->RunSelection();
            // Copied while the dialog is at hand, since Run reads these values after PrintForms
            // has returned.
            m_outcome = print->Outcome();
            m_employee = print->FailureEmployee();
            m_message = print->FailureMessage();
            m_files = print->PrintedFiles();
            return 0;  // the run closed the dialog as "Annulla" does
        });
        // The operator confirms the number of declarations picked.
        port.AddRule(QStringLiteral(" dipendenti. Vuoi Contrinuare?"), mrYes);
    }

    int m_form = 0;
    QList<qint64> m_ids;
    QString m_folder;  // empty: the print folder
    bool m_paper = false;

    bool m_shown = false;
    QString m_runError;
    TfmvorMultiSelect::TOutcome m_outcome = TfmvorMultiSelect::TOutcome::NotRun;
    QString m_employee, m_message;
    QStringList m_files;
};

}  // namespace

void AddCommands(VorCli::TVorCliCommands& commands, VorCliFileTele::TVorCliSessionOpener openSession) {
    using VorCli::TVorCliOption;
    TVorCliOption form{QStringLiteral("tfr"), QStringLiteral("1|2"), QStringLiteral("modello"),
                       QStringLiteral("modello delle dichiarazioni da stampare")};
    form.required = true;
    TVorCliOption id{QStringLiteral("id"), QStringLiteral("ID"), QStringLiteral("dichiarazione"),
                     QStringLiteral("stampa la dichiarazione ID (ITFRID) del modello; ripetibile")};
    id.repeatable = true;
    commands.Add(
        {.name = QStringLiteral("stampa"),
         .summary = QStringLiteral("stampa in PDF i modelli delle dichiarazioni"),
         .description = QStringLiteral(
             "Si stampano le dichiarazioni indicate con --id, altrimenti tutte quelle del modello, un file PDF "
             "ciascuna nella cartella usr/StampaTfr (o in quella di --cartella); si stampa il percorso di ogni "
             "file. Con --cartaceo le dichiarazioni stampate che non sono in un file telematico vengono segnate "
             "come inviate cartacee. Stato di uscita: 0 fatto, 2 dichiarazione rifiutata (il motivo è stampato "
             "con il dipendente), 1 esecuzione non riuscita."),
         .options = {form, id,
                     TVorCliOption{QStringLiteral("cartaceo"), QString(), QString(),
                                   QStringLiteral("segna le dichiarazioni stampate come inviate cartacee")},
                     TVorCliOption{QStringLiteral("cartella"), QStringLiteral("DIR"), QStringLiteral("cartella"),
                                   QStringLiteral("cartella dei file PDF (predefinita usr/StampaTfr)")}},
         .widgets = true,
         .usageStatus = 1,
         .handler = [openSession](const TVorCliCall& call) {
             TStampa run;
             if (!run.Parse(call))
                 return call.Command().usageStatus;
             return openSession(call, [&](TdmdazConnessione& connection, TEmScriptedUserPort& port) {
                 return run.Run(connection, port, call.Out(), call.Err());
             });
         }});
}

}  // namespace VorCliStampa
