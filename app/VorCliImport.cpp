/*
 * Turns the parsed options into scripted answers for the desktop's import dialogs, runs the import
 * and reduces its outcome to an exit status. Parse has to succeed first, because Run and the
 * dialog handlers read the members it fills. Run resets the outcome members, registers the answers
 * through Script and calls the registry; the handlers then fire as the dialogs come up. They
 * record what happened in m_parametersGiven, m_listShown, m_runError and m_refused, and Run judges
 * the import from these, since it takes no result from the import call itself.
 */
#include "VorCliImport.h"

#include "DazMConnessione.h"
#include "EmExceptions.h"
#include "EmMDIMain.h"
#include "EmScriptedUserPort.h"
#include "PesFQualPrinc.h"
#include "PesUExceptions.h"
#include "VorCliCommands.h"
#include "DazRQuadro.h"
#include "EmDataSetModel.h"
#include "VorCliStart.h"
#include "VorFImpComMultiSelect.h"
#include "VorFImpPerMultiSelect.h"
#include "VorFWizCompensi.h"
#include "VorFWizServizi.h"
#include "VorMAttivazioni.h"
#include "VorMCalcolaTfr.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTableView>
#include <QComboBox>
#include <QHash>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextStream>

namespace VorCliImport {

// Stops at the first bad value, with the usage error already written. Members assigned before that
// point keep their new values, so after false the object is not fit for Run. Missing options are
// looked for last, so a bad value is reported before an absent one.
bool TVorCliImport::Parse(const VorCli::TVorCliCall& call) {
    const auto fail = [&call](const QString& reason) {
        call.UsageError(reason);
        return false;
    };
    // Every value given is checked, a repeated one too; the last one counts.
    bool ok = false;
    // With --tfr 1 --tfr 2 the form ends as 2; with --tfr 1 --tfr 3 the call fails, although the
    // first value was good.
    for (const QString& value : call.Values(QStringLiteral("tfr"))) {
        m_form = value.toInt(&ok);
        if (!ok || (m_form != 1 && m_form != 2))
            return fail(QStringLiteral("Valore non valido per --tfr (1 o 2): %1").arg(value));
    }
    // The fee is read only for the import from fees and the year only for the one from services;
    // in the other mode the loop gets an empty list and the member keeps its value.
    for (const QString& value : m_fees ? call.Values(QStringLiteral("compenso")) : QStringList()) {
        const std::optional<qint64> id = VorCli::PositiveNumber(value);
        if (!id)
            return fail(QStringLiteral("Valore non valido per --compenso: %1").arg(value));
        m_fee = *id;
    }
    for (const QString& value : m_fees ? QStringList() : call.Values(QStringLiteral("anno"))) {
        m_year = value.toInt(&ok);
        if (!ok || m_year < 1900 || m_year > 9999)
            return fail(QStringLiteral("Valore non valido per --anno: %1").arg(value));
    }
    for (const QString& value : call.Values(QStringLiteral("mese"))) {
        m_month = value.toInt(&ok);
        if (!ok || m_month < 1 || m_month > 12)
            return fail(QStringLiteral("Valore non valido per --mese (da 1 a 12): %1").arg(value));
    }
    // Starts from an empty list so that a second Parse does not add to the first. Repeats are
    // dropped and the order kept: --iana 7 --iana 5 --iana 7 gives 7, 5.
    m_persons.clear();
    for (const QString& value : call.Values(QStringLiteral("iana"))) {
        const std::optional<qint64> id = VorCli::PositiveNumber(value);
        if (!id)
            return fail(QStringLiteral("Valore non valido per --iana: %1").arg(value));
        if (!m_persons.contains(*id))
            m_persons << *id;
    }
    // The answer to the overwrite question is given once: two could contradict each other.
    const QStringList overwrite = call.Values(QStringLiteral("sovrascrivi"));
    for (const QString& value : overwrite) {
        if (value != QLatin1String("si") && value != QLatin1String("no"))
            return fail(QStringLiteral("Valore non valido per --sovrascrivi (si o no): %1").arg(value));
    }
    if (overwrite.size() > 1)
        return fail(QStringLiteral("Opzione ripetuta: --sovrascrivi"));
    // Without the option the list is empty and value(0) is a null string, which is not "si": no
    // overwriting unless asked for. m_confirmDays below has the opposite default.
    m_overwrite = overwrite.value(0) == QLatin1String("si");
    // The days dialog of a month whose days the 30-day rule changed: confirmed unless told.
    const QStringList days = call.Values(QStringLiteral("giorni"));
    for (const QString& value : days) {
        if (value != QLatin1String("si") && value != QLatin1String("no"))
            return fail(QStringLiteral("Valore non valido per --giorni (si o no): %1").arg(value));
    }
    if (days.size() > 1)
        return fail(QStringLiteral("Opzione ripetuta: --giorni"));
    m_confirmDays = days.value(0, QStringLiteral("si")) == QLatin1String("si");
    // The import from fees ignores both switches: staff is off and the last-sent limit on,
    // whatever the command line says.
    m_staff = !m_fees && !call.IsSet(QStringLiteral("no-personale"));
    m_untilLastSent = m_fees || !call.IsSet(QStringLiteral("no-ultimo-invio"));
    m_proposedQualification = call.IsSet(QStringLiteral("qualifica-proposta"));
    const QStringList required = m_fees ? QStringList{QStringLiteral("tfr"), QStringLiteral("compenso"), QStringLiteral("mese")}
                                        : QStringList{QStringLiteral("tfr"), QStringLiteral("anno"), QStringLiteral("mese")};
    // An absent option leaves its member unset (m_month would stay 0), so the dialog handlers
    // depend on this check having passed.
    for (const QString& name : required) {
        if (!call.IsSet(name))
            return fail(QStringLiteral("Opzione mancante: --%1").arg(name));
    }
    return true;
}

// The wording follows the number of ids: {12} gives the singular text with "12", {12, 15} the
// plural one with "12, 15".
QString TVorCliImport::NotListed(const QList<qint64>& ids) {
    QStringList texts;
    for (qint64 id : ids)
        texts << QString::number(id);
    return (ids.size() == 1 ? QStringLiteral("Dipendente non presente nell'elenco da importare: %1")
                            : QStringLiteral("Dipendenti non presenti nell'elenco da importare: %1"))
        .arg(texts.join(QStringLiteral(", ")));
}

// "A \r\n\r\n B" becomes "A - B", as the blanks around a break go with it. A text of blanks and
// breaks alone becomes empty, which ScriptSelection uses to put its own wording in place.
QString TVorCliImport::OneLine(const QString& message) {
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return message.trimmed().split(breaks, Qt::SkipEmptyParts).join(QStringLiteral(" - "));
}

// The handler keeps `this` and a reference to `out`, so both must still exist when the dialog
// comes up; Run sees to that by registering the answers and running the import within one call.
// TSelection must match the dialog called `name`, otherwise the cast fails and m_listShown stays
// false.
template <class TSelection>
void TVorCliImport::ScriptSelection(TEmScriptedUserPort& port, const QString& name, QTextStream& out) {
    // The staff selection: the --iana rows (every row when none is given), then OK.
    port.AcceptDialog(name, [this, &out](QDialog& dialog) {
        auto* selection = qobject_cast<TSelection*>(&dialog);
        if (!selection)
            return 0;
        // Set before the ids are checked: it says that the list came up, not that anything was
        // imported.
        m_listShown = true;
        TEmQueryCollection& list = selection->xqcMultiSelect;
        // One walk over the list gives the bookmark of each IANAID, so the rows can be selected
        // later without searching. If an id came twice, the later row would count.
        QHash<qint64, TEmBookmark> rows;
        for (list.First(); !list.Eof(); list.Next())
            rows.insert(list.FieldByName(QStringLiteral("IANAID"))->AsInteger(), list.GetBookmark());
        QList<qint64> missing;
        for (qint64 id : std::as_const(m_persons))
            if (!rows.contains(id))
                missing << id;
        // All ids are checked before the first row is selected, so one unknown id stops the run
        // before the batch starts. With --iana 7 --iana 99 and only 7 listed, the error names 99
        // and employee 7 is not imported either.
        if (!missing.isEmpty()) {
            m_runError = NotListed(missing);
            return 0;
        }
        for (qint64 id : std::as_const(m_persons))
            selection->SetSelected(rows.value(id), true);

        // Has to be set before RunBatch, which reports through it. The id and name come from the
        // list's current row, so this relies on the batch still standing on the employee it
        // reports.
        selection->EmployeeDone = [this, selection, &out](bool committed, const QString& message) {
            const TEmQueryCollection& row = selection->xqcMultiSelect;
            const QString head = QStringLiteral("%1 %2: ")
                                     .arg(row.FieldByName(QStringLiteral("IANAID"))->AsInteger())
                                     .arg(row.FieldByName(QStringLiteral("SANACOGNOMENOME"))->AsString().trimmed());
            // A commit alone is not enough: without a declaration id the employee counts as
            // refused, and one such employee among many makes the exit status 2.
            if (committed && selection->LastDeclarationId() > 0) {
                out << head << "dichiarazione " << selection->LastDeclarationId() << "\n";
            } else {
                ++m_refused;
                const QString text = OneLine(message);
                out << head << (text.isEmpty() ? QStringLiteral("nessuna dichiarazione") : text) << "\n";
            }
            // Flushed per employee, so the lines already earned are out even if the run breaks off
            // later.
            out.flush();
        };
        selection->RunBatch();
        return 0;  // the batch closed the dialog as "Annulla" does
    });

}

void TVorCliImport::ScriptFeeWizard(TEmScriptedUserPort& port) {
    // The wizard on view, its grid on the cell of the fee and month, then "Applica" as the
    // operator presses it; a cell without a payment leaves it disabled and ends the run.
    port.AcceptDialog(QStringLiteral("TfmVorWizCompensi"), [this](QDialog& dialog) {
        auto* wizard = qobject_cast<TfmVorWizCompensi*>(&dialog);
        if (!wizard)
            return 0;
        m_parametersGiven = true;
        wizard->show();
        // Lets the events caused by showing the wizard run before its grid is read.
        QApplication::processEvents();
        wizard->ckUltimo()->setChecked(true);
        wizard->ckModifica()->setChecked(false);
        TfrDazQuadroRiep& frame = *wizard->frdazQuadroRiep();
        TEmDataSetModel& model = *frame.Model();
        QModelIndex cell;
        // The month's column is found by field name, "IMESID" plus the month's suffix. A negative
        // column skips the loop, leaves the cell invalid and ends in the "no payment" message
        // below.
        const int column = model.ColumnOfField(QStringLiteral("IMESID") + TfrDazQuadroBase::MonthSuffix(m_month));
        for (int row = 0; row < model.rowCount() && column >= 0; ++row)
            if (model.RowValue(row, QStringLiteral("ICOTID")).toLongLong() == m_fee)
                cell = model.index(row, column);
        if (cell.isValid()) {
            frame.grQuadro()->setCurrentIndex(cell);
            // The button's state is tested next, so the events of the cell change must have been
            // handled first.
            QApplication::processEvents();
        }
        if (!cell.isValid() || !wizard->ApplyButton()->isEnabled()) {
            m_runError = QStringLiteral("Nessun pagamento del compenso %1 nel mese %2 dell'anno finanziario corrente")
                             .arg(m_fee)
                             .arg(m_month);
            wizard->hide();
            return 0;
        }
        wizard->ApplyButton()->click();
        // The wizard was shown by hand above, so it is also hidden by hand when the click did not
        // accept it.
        if (wizard->result() != 1)
            wizard->hide();
        return wizard->result() == 1 ? 1 : 0;
    });
}

// Only registers answers; nothing is shown yet. It must therefore run before the registry's import
// is called.
void TVorCliImport::Script(TEmScriptedUserPort& port, QTextStream& out) {
    if (m_fees)
        ScriptFeeWizard(port);
    // The parameter dialog, filled as the operator would.
    port.AcceptDialog(QStringLiteral("TfmVorWizServizi"), [this](QDialog& dialog) {
        auto* wizard = qobject_cast<TfmVorWizServizi*>(&dialog);
        if (!wizard)
            return 0;
        m_parametersGiven = true;
        wizard->seAnno()->setValue(m_year);
        // Months count from 1 and the combo box from 0: --mese 3 selects index 2.
        wizard->cbMesi()->setCurrentIndex(m_month - 1);
        wizard->ckPersonale()->setChecked(m_staff);
        wizard->ckUltimo()->setChecked(m_untilLastSent);
        wizard->ckModifica()->setChecked(false);
        return 1;
    });

    if (m_fees)
        ScriptSelection<TfmVorImpComMultiSelect>(port, QStringLiteral("TfmVorImpComMultiSelect"), out);
    else
        ScriptSelection<TfmVorImpPerMultiSelect>(port, QStringLiteral("TfmVorImpPerMultiSelect"), out);

    // The services and periods found are confirmed as they are.
    port.AcceptDialog(QStringLiteral("TfmPesMostraSer"));
    port.AcceptDialog(QStringLiteral("TfmPesMostraPer"));

    // The days of a month as the 30-day rule left them (confirmed), or as they were built.
    if (m_confirmDays)
        port.AcceptDialog(QStringLiteral("TfmVorMostraGiorni"));
    else
        port.CancelDialog(QStringLiteral("TfmVorMostraGiorni"));

    // The principal qualification: the proposal only when the options allow it; otherwise the
    // employee is refused, since nobody is there to choose.
    if (m_proposedQualification) {
        port.AcceptDialog(QStringLiteral("TfmPesQualPrinc"));
    } else {
        // The return type is spelled out because the body only throws; it would otherwise be
        // deduced as void.
        port.AcceptDialog(QStringLiteral("TfmPesQualPrinc"), [](QDialog& dialog) -> int {
            QString proposed;
            if (auto* choice = qobject_cast<TfmPesQualPrinc*>(&dialog))
                proposed = choice->cbQualifica()->currentText();
            throw EPesWarning(QStringLiteral("Periodi con più qualifiche: qualifica principale da scegliere "
                                             "(proposta: %1). Usare --qualifica-proposta per accettare la proposta.")
                                  .arg(proposed));
        });
    }

    // Declarations already covering the months: overwritten (or replaced by a TFR2) only on request.
    const int answer = m_overwrite ? mrYes : mrNo;
    // Both questions get the same answer, and their texts have to stay equal to those the import
    // asks.
    port.AddRule(QStringLiteral("Sovrascrivere i suddetti modelli ?"), answer);
    port.AddRule(QStringLiteral("Creare un modello TFR2 che può essere inviato per sostituire quelli precedenti ?"),
                 answer);
}

int TVorCliImport::Run(TdmdazConnessione& connection, TEmScriptedUserPort& port, QTextStream& out,
                       QTextStream& err) {
    // The outcome of an earlier run must not leak into this one; the options from Parse are kept.
    m_parametersGiven = m_listShown = false;
    m_runError.clear();
    m_refused = 0;
    try {
        if (const QString refusal = VorCli::StartRefusal(connection, port); !refusal.isEmpty()) {
            err << refusal << "\n";
            return 1;
        }
        TdmVorAttivazioni registry;
        TdmVorCalcolaTfr computation;
        Script(port, out);
        if (m_fees)
            registry.ImportFromFees(m_form);
        else
            registry.ImportFromServices(m_form);
    } catch (const std::exception& e) {
        // The library's own errors carry their text in Message(); other exceptions give what(),
        // read as UTF-8.
        err << (dynamic_cast<const EEmError*>(&e) ? static_cast<const EEmError&>(e).Message()
                                                   : QString::fromUtf8(e.what()))
            << "\n";
        return 1;
    }
    // Tested first, because a handler that stored an error may also have set the two flags below.
    if (!m_runError.isEmpty()) {
        err << m_runError << "\n";
        return 1;
    }
    if (!m_parametersGiven) {
        err << "Parametri dell'import non impostati\n";
        return 1;
    }
    // If ids were asked for and no list appeared, none of them can be imported: that is an error,
    // not an empty run.
    if (!m_listShown) {
        // Nobody to import: said by the import itself ("Nessuna dato da importare!").
        if (!m_persons.isEmpty()) {
            err << NotListed(m_persons) << "\n";
            return 1;
        }
        out << TfmdazFiscImpMultiSelect::kNothingToImport << "\n";
        return 0;
    }
    return m_refused > 0 ? 2 : 0;
}

}  // namespace VorCliImport
