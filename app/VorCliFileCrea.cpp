/*
 * Runs the creation and the decoding of telematic files as batch commands that end with an exit
 * status. Creation parses the command line first, then starts the connection and calls the
 * desktop's own routine, whose dialog is answered by a handler registered beforehand on the
 * scripted port. That handler picks declarations, runs the selection and copies the outcome into
 * members, which are turned into output and status once the routine has returned. Decoding needs
 * neither the port nor a connection: it loads a layout, decodes the given file and prints where
 * the log is.
 */
#include "VorCliFileCrea.h"

#include "VorCliPicker.h"

#include "DazMConnessione.h"
#include "DazMParams.h"
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmMDIMain.h"
#include "EmScriptedUserPort.h"
#include "VorCliCommands.h"
#include "VorCliImport.h"
#include "VorCliStart.h"
#include "VorFFile2012.h"
#include "VorMAttivazioni.h"
#include "VorMCalcolaTfr.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QTextStream>

namespace VorCliFileCrea {

namespace {

using VorCli::TVorCliCall;

using VorCli::ErrorText;

QString OneLine(const QString& text) { return VorCliImport::TVorCliImport::OneLine(text); }

// One object serves one command line: Parse fills the inputs, Run uses them, and the handler
// installed by Script leaves its results in the remaining members. Nothing resets those results,
// so a second Run on the same object would start from the old ones.
class TCreaFile {
public:
    bool Parse(const TVorCliCall& call) {
        const auto fail = [&call](const QString& reason) {
            call.UsageError(reason);
            return false;
        };
        if (!VorCliPicker::ParseFormAndIds(call, m_form, m_ids))
            return false;
        // The values are read as a list so that a repeated option is refused instead of one value
        // being silently chosen. With no value m_contact stays null, which later leaves the
        // dialog's contact field untouched.
        const QStringList contacts = call.Values(QStringLiteral("referente"));
        if (contacts.size() > 1)
            return fail(QStringLiteral("Opzione ripetuta: --referente"));
        if (!contacts.isEmpty())
            m_contact = contacts.first();
        m_trial = call.IsSet(QStringLiteral("prova"));
        return true;
    }

    int Run(QTextStream& out, QTextStream& err) {
        // The port and its scope are declared before the connection and the parameters, so they
        // are destroyed after them: messages raised during start or teardown still meet the
        // scripted port.
        TEmScriptedUserPort port;
        TEmUserPortScope scope(port);
        TdmdazConnessione connection;
        TdmDazParams params;
        try {
            TDazUtil::CheckInstallationRoot();
            connection.DataModuleCreate();
            params.DataModuleCreate();
            // An empty text means the start succeeded; otherwise the text is the reason, and the
            // run ends with 1 before the registry modules are created.
            if (const QString refusal = VorCli::StartRefusal(connection, port); !refusal.isEmpty()) {
                err << refusal << "\n";
                return 1;
            }
            TdmVorAttivazioni registry;
            TdmVorCalcolaTfr computation;
            // The answers must be registered before CreateTelematicFile, because the dialog opens
            // and is handled inside that call.
            Script(port);
            registry.CreateTelematicFile(m_form);
        } catch (const std::exception& e) {
            err << OneLine(ErrorText(e)) << "\n";
            return 1;
        }
        // The handler cannot return a reason to this method, so it stores one here. This test
        // comes before the switch because in that case the selection was not run and m_outcome is
        // still NotRun, which would give a less precise message.
        if (!m_runError.isEmpty()) {
            err << m_runError << "\n";
            return 1;
        }
        // The handler sets m_shown as soon as it gets the dialog. If it is still false the dialog
        // did not open, so the requested ids, if there are any, are reported as not listed;
        // without ids the general message is used.
        if (!m_shown) {
            // Nothing to put in a file ("Nessuna dato trovato!").
            if (!m_ids.isEmpty()) {
                err << NotListed(m_ids) << "\n";
                return 1;
            }
            err << TfmvorMultiSelect::kNothingFound << "\n";
            return 1;
        }
        switch (m_outcome) {
        case TfmvorMultiSelect::TOutcome::Committed:
            // In a trial m_file is not used: the count taken before the run is printed instead of
            // a path.
            if (m_trial) {
                out << "Prova superata: il file può essere creato (" << m_picked << " dichiarazioni)\n";
                return 0;
            }
            out << QDir::toNativeSeparators(m_file) << "\n";
            // Notes accompany a successful creation, so they go to the error stream and leave the
            // path as the sole text on the output stream.
            for (const QString& note : std::as_const(m_notes))
                err << OneLine(note) << "\n";
            return 0;
        case TfmvorMultiSelect::TOutcome::Failed:
            if (m_trial) {
                // The problem list is the trial's result, hence the output stream. A problem with
                // declaration id 12 starts with "12", the employee and a colon; one with id 0 or
                // below belongs to no declaration and starts with "File: ".
                for (const TfmvorMultiSelect::TProblem& p : std::as_const(m_problems))
                    out << (p.declarationId > 0 ? QStringLiteral("%1 %2: ").arg(p.declarationId).arg(p.employee.trimmed())
                                                : QStringLiteral("File: "))
                        << OneLine(p.message) << "\n";
                return 2;
            }
            // A failure outside a trial joins Busy and NotRun in the common ending below, which
            // gets the employee and message saved by the handler.
            break;
        case TfmvorMultiSelect::TOutcome::Busy:
        case TfmvorMultiSelect::TOutcome::NotRun:
            break;
        }
        return VorCliPicker::Failure(m_outcome, m_employee, m_message, QStringLiteral("File non creato"), err);
    }

private:
    static QString NotListed(const QList<qint64>& ids) {
        return (ids.size() == 1 ? QStringLiteral("Dichiarazione non presente nell'elenco del file: %1")
                                : QStringLiteral("Dichiarazioni non presenti nell'elenco del file: %1"))
            .arg(VorCliPicker::IdList(ids));
    }

    // The lambda captures this and writes to its members, so the object must outlive the port's
    // use of the handler; Run guarantees it, as the port is its local variable.
    void Script(TEmScriptedUserPort& port) {
        port.AcceptDialog(QStringLiteral("TfmvorFile2012"), [this](QDialog& dialog) {
            auto* file = qobject_cast<TfmvorFile2012*>(&dialog);
            if (!file)
                return 0;
            m_shown = true;
            // The test is for null, not for empty: a text that is empty but not null is still
            // written into the field.
            if (!m_contact.isNull()) {
                // Checked before setText because a QLineEdit cuts longer text to its maximum
                // length without an error. With a maximum of 40, a text of 41 characters is
                // refused and one of 40 is accepted.
                if (file->edReferente()->maxLength() < m_contact.size()) {
                    m_runError = QStringLiteral("Persona referente troppo lunga: al massimo %1 caratteri")
                                     .arg(file->edReferente()->maxLength());
                    return 0;
                }
                file->edReferente()->setText(m_contact);
            }
            // Pick returns the requested ids that the dialog does not list. A single missing id
            // stops the run before RunSelection, so no file is made from part of the request.
            const QList<qint64> missing = VorCliPicker::Pick(*file, m_ids);
            if (!missing.isEmpty()) {
                m_runError = NotListed(missing);
                return 0;
            }
            // The count follows Pick, which settles the selection, and the trial flag has to be
            // set before RunSelection, which acts on it. The results are copied straight
            // afterwards, while the dialog is still at hand.
            m_picked = file->SelectedCount();
            file->SetTrialRun(m_trial);
            file->RunSelection();
            m_outcome = file->Outcome();
            m_employee = file->FailureEmployee();
            m_message = file->FailureMessage();
            m_file = file->CreatedFile();
            m_notes = file->Notes();
            m_problems = file->Problems();
            return 0;  // the run closed the dialog as "Annulla" does
        });
        // The operator confirms the number of declarations picked.
        port.AddRule(QStringLiteral(" dipendenti. Vuoi Contrinuare?"), mrYes);
    }

    int m_form = 0;
    QList<qint64> m_ids;
    QString m_contact;  // null: as stored
    bool m_trial = false;

    bool m_shown = false;
    int m_picked = 0;
    QString m_runError;
    TfmvorMultiSelect::TOutcome m_outcome = TfmvorMultiSelect::TOutcome::NotRun;
    QString m_employee, m_message, m_file;
    QStringList m_notes;
    QList<TfmvorMultiSelect::TProblem> m_problems;
};

// The layout has to be loaded before DecodeFile can split the file into fields. The bare file name
// is passed as well because the log takes it, so decoding "in/a.txt" prints the log folder
// followed by "a.txt".
int Decode(const TVorCliCall& call) {
    QTextStream& err = call.Err();
    const QString path = call.Argument(0);
    try {
        TDazUtil::CheckInstallationRoot();
        const QFileInfo info(path);
        // A directory fails this test just as a missing path does, and the exception ends in the
        // handler below with status 1.
        if (!info.isFile())
            throw EEmError(QStringLiteral("File non trovato: %1").arg(QDir::toNativeSeparators(path)));
        TVorTracciato writer;
        writer.LoadLayout(TVorTracciato::LayoutPath(QString::fromLatin1(TfmvorFile2008::kLayoutFile)));
        writer.DecodeFile(info.absoluteFilePath(), info.fileName());
        call.Out() << QDir::toNativeSeparators(TDazUtil::LogPath() + info.fileName()) << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << OneLine(ErrorText(e)) << "\n";
        return 1;
    }
}

}  // namespace

void AddCommands(VorCli::TVorCliCommands& commands) {
    using VorCli::TVorCliOption;
    // Wrong usage gives 1 here because 2 is reserved for a refused declaration, so a calling
    // script can tell the two apart.
    commands.Add(
        {.name = QStringLiteral("crea-file"),
         .summary = QStringLiteral("crea il file telematico delle dichiarazioni non ancora inviate"),
         .description = QStringLiteral(
             "Si mettono nel file le dichiarazioni indicate con --id, altrimenti tutte quelle del modello "
             "non ancora in un file e non inviate cartacee; si stampa il percorso del file. Con --prova si "
             "eseguono tutti i controlli su ogni dichiarazione e si elencano tutti i problemi, senza scrivere "
             "né modificare nulla. Stato di uscita: 0 file creato (o prova superata), 2 dichiarazione "
             "rifiutata (il motivo è stampato con il dipendente), 1 esecuzione non riuscita."),
         .options = {TVorCliOption{QStringLiteral("tfr"), QStringLiteral("1|2"), QStringLiteral("modello"),
                                   QStringLiteral("modello delle dichiarazioni del file"), true, false},
                     TVorCliOption{QStringLiteral("id"), QStringLiteral("ID"), QStringLiteral("dichiarazione"),
                                   QStringLiteral("mette nel file la dichiarazione ID (ITFRID) dell'elenco; ripetibile"),
                                   false, true},
                     TVorCliOption{QStringLiteral("referente"), QStringLiteral("TESTO"), QStringLiteral("nome"),
                                   QStringLiteral("persona referente per l'invio (predefinita quella memorizzata)")},
                     TVorCliOption{QStringLiteral("prova"), QString(), QString(),
                                   QStringLiteral("esegue solo i controlli ed elenca tutti i problemi")}},
         .widgets = true,
         .usageStatus = 1,
         .handler = [](const TVorCliCall& call) {
             // A new object for each call keeps the picks and results of one run out of the next.
             TCreaFile run;
             if (!run.Parse(call))
                 return call.Command().usageStatus;
             return run.Run(call.Out(), call.Err());
         }});
    commands.Add({.name = QStringLiteral("decodifica"),
                  .summary = QStringLiteral("scrive il log campo per campo di un file telematico"),
                  .description = QStringLiteral("Il log va nella cartella var/log/daz con il nome del file; si stampa "
                                                "il suo percorso. Stato di uscita: 0 fatto, 1 non riuscito."),
                  .arguments = {{QStringLiteral("PATH"), QStringLiteral("il file telematico da decodificare")}},
                  .usageStatus = 1,
                  .handler = Decode});
}

}  // namespace VorCliFileCrea
