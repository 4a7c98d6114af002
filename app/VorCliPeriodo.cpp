/*
 * Corrects one amount of one period by driving the declaration list and its value dialog with
 * scripted answers. The command's handler calls Parse, which fills m_periodId, m_field and
 * m_value, and then Run, which opens the connection and hands over to Correct. Correct finds the
 * period's declaration, puts the list on it and lets a dialog handler write the value. Refusals
 * travel up to Run as ERefused and become status 2, while other failures become 1.
 */
#include "VorCliPeriodo.h"

#include "DazMConnessione.h"
#include "DazMParams.h"
#include "DazUUtil.h"
#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "EmScriptedUserPort.h"
#include "PesUExceptions.h"
#include "VorCDichiarazioni.h"
#include "VorCliCommands.h"
#include "VorCliImport.h"
#include "VorCliStart.h"
#include "VorFTfrPerModifyValue.h"
#include "VorMCalcolaTfr.h"
#include "VorRTfrGrid.h"

#include <QAction>
#include <QTextStream>

namespace VorCliPeriodo {

namespace {

using VorCli::TVorCliCall;

using VorCli::ErrorText;

QString OneLine(const QString& text) {
    return VorCliImport::TVorCliImport::OneLine(text);
}

// A refusal of the correction: printed, exit status 2.
class ERefused : public EEmError {
public:
    using EEmError::EEmError;
};

// Serves one command call: Parse first, then Run only if it returned true.
class TModificaPeriodo {
public:
    bool Parse(const TVorCliCall& call) {
        const std::optional<qint64> id = VorCli::PositiveNumber(call.Argument(0));
        if (!id) {
            call.UsageError(QStringLiteral("Numero di periodo non valido: %1").arg(call.Argument(0)));
            return false;
        }
        m_periodId = *id;
        // A repeated option is refused instead of letting the last one win. Both options are
        // checked for repeats before either is checked for absence, so --campo given twice without
        // --valore is reported as repeated.
        for (const char* name : {"campo", "valore"}) {
            const QString option = QString::fromLatin1(name);
            if (call.Values(option).size() > 1) {
                call.UsageError(QStringLiteral("Opzione ripetuta: --%1").arg(option));
                return false;
            }
        }
        for (const char* name : {"campo", "valore"}) {
            if (!call.IsSet(QString::fromLatin1(name))) {
                call.UsageError(QStringLiteral("Opzione mancante: --%1").arg(QString::fromLatin1(name)));
                return false;
            }
        }
        // Field names are compared in capitals, so " ftfrp13ma " is accepted as FTFRP13MA. The
        // value stays text here; an empty one passes and is refused later, in the dialog handler.
        m_field = call.Value(QStringLiteral("campo")).trimmed().toUpper();
        m_value = call.Value(QStringLiteral("valore")).trimmed();
        return true;
    }

    // The port and its scope are declared before the connection, so they are destroyed after it.
    int Run(QTextStream& out, QTextStream& err) {
        TEmScriptedUserPort port;
        TEmUserPortScope scope(port);
        port.SetEcho(&err);
        TdmdazConnessione connection;
        TdmDazParams params;
        // This check has its own try block because its error goes to `err`; the failures further
        // down are printed on `out`.
        try {
            TDazUtil::CheckInstallationRoot();
        } catch (const EEmError& e) {
            err << e.Message() << "\n";
            return 1;
        }
        try {
            connection.DataModuleCreate();
            params.DataModuleCreate();
            // A refusal to start gives 1, because 2 is kept for a correction that was turned down.
            if (const QString refusal = VorCli::StartRefusal(connection, port); !refusal.isEmpty()) {
                out << refusal << "\n";
                return 1;
            }
            TdmVorCalcolaTfr computation;
            return Correct(port, out);
        } catch (const ERefused& e) {
            // ERefused is itself a std::exception, so it must be caught ahead of the general
            // handler, or refusals would end with 1.
            out << OneLine(e.Message()) << "\n";
            return 2;
        } catch (const std::exception& e) {
            out << OneLine(ErrorText(e)) << "\n";
            return 1;
        }
    }

private:
    // Returns only 0; every other ending is an exception for Run to translate. The checks go from
    // the field name to the period, the declaration and its state, so the dialog is opened only
    // when all of them pass.
    int Correct(TEmScriptedUserPort& port, QTextStream& out) {
        if (!TfrVorTfrPerModifyValue::AmountFields().contains(m_field))
            throw ERefused(QStringLiteral("Campo non modificabile: %1 (si possono correggere %2)")
                               .arg(m_field, TfrVorTfrPerModifyValue::AmountFields().join(QStringLiteral(", "))));
        TEmSQLQuery period;
        // This query serves only to learn which declaration and form the period belongs to; both
        // values are taken before it is closed.
        TDazUtil::LoadCommand(QStringLiteral("QRY_TTFRP_DIC"), period, QStringLiteral("EXECUTE"));
        period.ParamByName(QStringLiteral("ITFRPID")).SetAsInteger(m_periodId);
        period.Open();
        if (period.IsEmpty())
            throw ERefused(QStringLiteral("Periodo %1 non trovato").arg(m_periodId));
        const qint64 declarationId = period.FieldByName(QStringLiteral("ITFRID"))->AsInteger();
        const int form = static_cast<int>(period.FieldByName(QStringLiteral("ITFR1_2"))->AsInteger());
        period.Close();

        // The declaration list of the form, on the period's declaration.
        TfrVorTfrGrid list;
        list.OpenForForm(form);
        if (!list.xqcMain()->Locate(QStringLiteral("ITFRID"), declarationId))
            throw ERefused(QStringLiteral("Dichiarazione %1 non trovata").arg(declarationId));
        // The action's own state decides, so the command follows the same rule as the desktop
        // list. NotCorrectable only finds the words for it.
        if (!list.acModifyValue->isEnabled())
            throw ERefused(NotCorrectable(*list.xqcMain(), declarationId));

        // Filled by the handler while ModifyValue runs below. The handler stores its refusal and
        // returns 0 instead of throwing ERefused, so the dialog ends normally and the exception is
        // raised afterwards.
        QString refusal;
        QString shown;
        port.AcceptDialog(QStringLiteral("TfmVorTfrPerModifyValue"), [&](QDialog& dialog) -> int {
            auto* values = qobject_cast<TfmVorTfrPerModifyValue*>(&dialog);
            if (!values)
                return 0;
            TEmQueryCollection& rows = *values->frVorTfrPerModifyValue1()->xqcMain();
            // Also makes the period the current row, which the paid check and the edit below work
            // on.
            if (!rows.Locate(QStringLiteral("ITFRPID"), m_periodId)) {
                refusal = QStringLiteral("Periodo %1 non trovato").arg(m_periodId);
                return 0;
            }
            if (!TfrVorTfrPerModifyValue::IsPaidRow(rows)) {
                refusal = QStringLiteral("Il periodo %1 è un'assenza non retribuita: i suoi importi non possono "
                                         "essere modificati")
                              .arg(m_periodId);
                return 0;
            }
            // As the operator types it in the grid's cell.
            try {
                // Edit, set and Post belong together; on an exception both handlers call Cancel,
                // so the row is not left in edit state.
                rows.Edit();
                TEmField& field = *rows.FieldByName(m_field);
                // Thrown inside the try block so that it takes the same way as a broken correction
                // rule: text kept, edit cancelled, status 2.
                if (m_value.isEmpty())
                    throw EEmWarning(QStringLiteral("Importo mancante per %1").arg(m_field));  // no clearing
                EmSetFieldFromEditor(field, m_value);
                rows.Post();
                // Read back from the field after Post, so the success line shows the amount the
                // row holds and not the text as typed.
                shown = EmDisplayText(field.DataType(), field.Value());
            } catch (const EEmWarning& e) {
                refusal = e.Message();  // the correction rules of the dialog
                rows.Cancel();
                return 0;
            } catch (const std::exception&) {
                refusal = QStringLiteral("Importo non valido per %1: %2").arg(m_field, m_value);
                rows.Cancel();
                return 0;
            }
            return 1;
        });
        // Marks where the messages of this correction begin. With 2 messages before and 4 after,
        // only those at index 2 and 3 can supply the reason.
        const qsizetype before = port.Messages().size();
        const bool done = list.ModifyValue();
        // The handler's own refusal comes before the general failure, as it knows the exact reason
        // and must end with 2.
        if (!refusal.isEmpty())
            throw ERefused(refusal);
        if (!done) {
            // The reason is the last message the dialog showed (the record of the show comes after).
            QString reason = QStringLiteral("Correzione non eseguita");
            const QList<TEmUserMessage>& messages = port.Messages();
            // Runs to the end on purpose: each match replaces the one before, so the last message
            // that is not a Modal record remains. Without any, the default text stands.
            for (qsizetype i = before; i < messages.size(); ++i)
                if (messages.at(i).kind != TEmUserMessage::Modal)
                    reason = messages.at(i).text;
            // A plain EEmError, not ERefused, so Run returns 1.
            throw EEmError(reason);
        }
        out << QStringLiteral("Periodo %1 della dichiarazione %2: %3 = %4, totali ricalcolati")
                   .arg(m_periodId)
                   .arg(declarationId)
                   .arg(m_field, shown)
            << "\n";
        return 0;
    }

    // Expects `header` to stand on the declaration `id`, since the state and the file name come
    // from its current row.
    static QString NotCorrectable(const TEmClientDataSet& header, qint64 id) {
        switch (TVorDichiarazioni::State(header)) {
        case TVorStatoTfr::OnPaper:
            return QStringLiteral("La dichiarazione %1 è segnata come inviata cartacea e i suoi importi non "
                                  "possono essere modificati")
                .arg(id);
        case TVorStatoTfr::Exported:
        case TVorStatoTfr::Sent:
            return QStringLiteral("La dichiarazione %1 è nel file telematico %2 e i suoi importi non possono essere "
                                  "modificati")
                .arg(id)
                .arg(header.FieldByName(QStringLiteral("STFRTNOMEFILEEXP"))->AsString());
        // The action was disabled although the state allows editing, so only the general sentence
        // after the switch can be given.
        case TVorStatoTfr::Editable:
            break;
        }
        return QStringLiteral("La dichiarazione %1 non può essere modificata").arg(id);
    }

    qint64 m_periodId = 0;
    QString m_field;
    QString m_value;
};

}  // namespace

void AddCommands(VorCli::TVorCliCommands& commands) {
    using VorCli::TVorCliOption;
    commands.Add(
        {.name = QStringLiteral("modifica-periodo"),
         .summary = QStringLiteral("corregge un importo di un periodo e ricalcola i totali della dichiarazione"),
         .description = QStringLiteral(
             "Solo una dichiarazione modificabile e un periodo di servizio o di assenza retribuita; i campi "
             "correggibili sono FTFRPSTIPENDIO, FTFRPIIS, FTFRPRPDCIA, FTFRPALTREIND e FTFRP13MA. La correzione, "
             "i totali ricalcolati e la riga del registro attività sono scritti insieme. Stato di uscita: 0 fatto, "
             "2 correzione rifiutata (il motivo è stampato), 1 esecuzione non riuscita."),
         .arguments = {{QStringLiteral("ITFRPID"), QStringLiteral("numero del periodo (ITFRPID)")}},
         .options = {TVorCliOption{QStringLiteral("campo"), QStringLiteral("NOME"), QStringLiteral("campo"),
                                   QStringLiteral("il campo dell'importo da correggere"), true, false},
                     TVorCliOption{QStringLiteral("valore"), QStringLiteral("V"), QStringLiteral("importo"),
                                   QStringLiteral("il nuovo importo (1234,56 oppure 1234.56)"), true, false}},
         .widgets = true,
         .handler = [](const TVorCliCall& call) {
             // A new object for each call, so no option value carries over. When Parse fails the
             // usage error is already written, and the status is the one set for the command.
             TModificaPeriodo run;
             if (!run.Parse(call))
                 return call.Command().usageStatus;
             return run.Run(call.Out(), call.Err());
         }});
}

}  // namespace VorCliPeriodo
