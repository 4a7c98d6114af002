#include "VorCliImport.h"

#include "DazMConnessione.h"
#include "EmExceptions.h"
#include "EmMDIMain.h"
#include "EmScriptedUserPort.h"
#include "PesFQualPrinc.h"
#include "PesUExceptions.h"
#include "VorFImpPerMultiSelect.h"
#include "VorFWizServizi.h"
#include "VorMAttivazioni.h"
#include "VorMCalcolaTfr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextStream>

namespace VorCliImport {

namespace {

const char* const kUsage =
    "Uso: velmora-cli importa-servizi --tfr 1|2 --anno AAAA --mese M [--iana ID]... [--no-personale]\n"
    "       [--no-ultimo-invio] [--sovrascrivi si|no] [--qualifica-proposta] [--home DIR]\n";

// The value of an option given as "--name value" or "--name=value"; advances `i` past it.
bool TakeValue(const QStringList& options, int& i, const QString& name, QString& value) {
    const QString& arg = options.at(i);
    if (arg == name) {
        if (i + 1 >= options.size())
            return false;
        value = options.at(++i);
        return true;
    }
    value = arg.mid(name.size() + 1);
    return true;
}

bool IsOption(const QString& arg, const QString& name) {
    return arg == name || arg.startsWith(name + u'=');
}

}  // namespace

bool TVorCliImport::Parse(const QStringList& options, QTextStream& err) {
    const auto fail = [&err](const QString& reason) {
        err << reason << "\n" << kUsage;
        return false;
    };
    bool formGiven = false, yearGiven = false, monthGiven = false, overwriteGiven = false;
    for (int i = 0; i < options.size(); ++i) {
        const QString arg = options.at(i);
        QString value;
        bool ok = false;
        if (IsOption(arg, QStringLiteral("--tfr"))) {
            if (!TakeValue(options, i, QStringLiteral("--tfr"), value) ||
                ((m_form = value.toInt(&ok)), !ok || (m_form != 1 && m_form != 2)))
                return fail(QStringLiteral("Valore non valido per --tfr (1 o 2): %1").arg(value));
            formGiven = true;
        } else if (IsOption(arg, QStringLiteral("--anno"))) {
            if (!TakeValue(options, i, QStringLiteral("--anno"), value) ||
                ((m_year = value.toInt(&ok)), !ok || m_year < 1900 || m_year > 9999))
                return fail(QStringLiteral("Valore non valido per --anno: %1").arg(value));
            yearGiven = true;
        } else if (IsOption(arg, QStringLiteral("--mese"))) {
            if (!TakeValue(options, i, QStringLiteral("--mese"), value) ||
                ((m_month = value.toInt(&ok)), !ok || m_month < 1 || m_month > 12))
                return fail(QStringLiteral("Valore non valido per --mese (da 1 a 12): %1").arg(value));
            monthGiven = true;
        } else if (IsOption(arg, QStringLiteral("--iana"))) {
            qint64 id = 0;
            if (!TakeValue(options, i, QStringLiteral("--iana"), value) || ((id = value.toLongLong(&ok)), !ok || id <= 0))
                return fail(QStringLiteral("Valore non valido per --iana: %1").arg(value));
            if (!m_persons.contains(id))
                m_persons << id;
        } else if (IsOption(arg, QStringLiteral("--sovrascrivi"))) {
            if (!TakeValue(options, i, QStringLiteral("--sovrascrivi"), value) ||
                (value != QLatin1String("si") && value != QLatin1String("no")))
                return fail(QStringLiteral("Valore non valido per --sovrascrivi (si o no): %1").arg(value));
            if (overwriteGiven)
                return fail(QStringLiteral("Opzione ripetuta: --sovrascrivi"));
            m_overwrite = value == QLatin1String("si");
            overwriteGiven = true;
        } else if (arg == QLatin1String("--no-personale")) {
            m_staff = false;
        } else if (arg == QLatin1String("--no-ultimo-invio")) {
            m_untilLastSent = false;
        } else if (arg == QLatin1String("--qualifica-proposta")) {
            m_proposedQualification = true;
        } else {
            return fail(QStringLiteral("Argomento sconosciuto per importa-servizi: %1").arg(arg));
        }
    }
    if (!formGiven)
        return fail(QStringLiteral("Opzione mancante: --tfr"));
    if (!yearGiven)
        return fail(QStringLiteral("Opzione mancante: --anno"));
    if (!monthGiven)
        return fail(QStringLiteral("Opzione mancante: --mese"));
    return true;
}

QString TVorCliImport::NotListed(const QList<qint64>& ids) {
    QStringList texts;
    for (qint64 id : ids)
        texts << QString::number(id);
    return (ids.size() == 1 ? QStringLiteral("Dipendente non presente nell'elenco da importare: %1")
                            : QStringLiteral("Dipendenti non presenti nell'elenco da importare: %1"))
        .arg(texts.join(QStringLiteral(", ")));
}

QString TVorCliImport::OneLine(const QString& message) {
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return message.trimmed().split(breaks, Qt::SkipEmptyParts).join(QStringLiteral(" - "));
}

void TVorCliImport::Script(TEmScriptedUserPort& port, QTextStream& out) {
    // The parameter dialog, filled as the operator would.
    port.AcceptDialog(QStringLiteral("TfmVorWizServizi"), [this](QDialog& dialog) {
        auto* wizard = qobject_cast<TfmVorWizServizi*>(&dialog);
        if (!wizard)
            return 0;
        m_parametersGiven = true;
        wizard->seAnno()->setValue(m_year);
        wizard->cbMesi()->setCurrentIndex(m_month - 1);
        wizard->ckPersonale()->setChecked(m_staff);
        wizard->ckUltimo()->setChecked(m_untilLastSent);
        wizard->ckModifica()->setChecked(false);
        return 1;
    });

    // The staff selection: the --iana rows (every row when none is given), then OK.
    port.AcceptDialog(QStringLiteral("TfmVorImpPerMultiSelect"), [this, &out](QDialog& dialog) {
        auto* selection = qobject_cast<TfmVorImpPerMultiSelect*>(&dialog);
        if (!selection)
            return 0;
        m_listShown = true;
        TEmQueryCollection& list = selection->xqcMultiSelect;
        QHash<qint64, TEmBookmark> rows;
        for (list.First(); !list.Eof(); list.Next())
            rows.insert(list.FieldByName(QStringLiteral("IANAID"))->AsInteger(), list.GetBookmark());
        QList<qint64> missing;
        for (qint64 id : std::as_const(m_persons))
            if (!rows.contains(id))
                missing << id;
        if (!missing.isEmpty()) {
            m_runError = NotListed(missing);
            return 0;
        }
        for (qint64 id : std::as_const(m_persons))
            selection->SetSelected(rows.value(id), true);

        selection->EmployeeDone = [this, selection, &out](bool committed, const QString& message) {
            const TEmQueryCollection& row = selection->xqcMultiSelect;
            const QString head = QStringLiteral("%1 %2: ")
                                     .arg(row.FieldByName(QStringLiteral("IANAID"))->AsInteger())
                                     .arg(row.FieldByName(QStringLiteral("SANACOGNOMENOME"))->AsString().trimmed());
            if (committed && selection->LastDeclarationId() > 0) {
                out << head << "dichiarazione " << selection->LastDeclarationId() << "\n";
            } else {
                ++m_refused;
                const QString text = OneLine(message);
                out << head << (text.isEmpty() ? QStringLiteral("nessuna dichiarazione") : text) << "\n";
            }
            out.flush();
        };
        selection->RunBatch();
        return 0;  // the batch closed the dialog as "Annulla" does
    });

    // The services and periods found are confirmed as they are.
    port.AcceptDialog(QStringLiteral("TfmPesMostraSer"));
    port.AcceptDialog(QStringLiteral("TfmPesMostraPer"));

    // The principal qualification: the proposal only when the options allow it; otherwise the
    // employee is refused, since nobody is there to choose.
    if (m_proposedQualification) {
        port.AcceptDialog(QStringLiteral("TfmPesQualPrinc"));
    } else {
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
    port.AddRule(QStringLiteral("Sovrascrivere i suddetti modelli ?"), answer);
    port.AddRule(QStringLiteral("Creare un modello TFR2 che può essere inviato per sostituire quelli precedenti ?"),
                 answer);
}

int TVorCliImport::Run(TdmdazConnessione& connection, TEmScriptedUserPort& port, QTextStream& out,
                       QTextStream& err) {
    m_parametersGiven = m_listShown = false;
    m_runError.clear();
    m_refused = 0;
    try {
        const qsizetype before = port.Messages().size();
        if (!connection.ConnectAndPrepare() || !connection.xqoMain.Connected()) {
            const QList<TEmUserMessage>& messages = port.Messages();
            err << (messages.size() > before ? messages.at(before).text : QStringLiteral("Avvio non riuscito")) << "\n";
            return 1;
        }
        TdmVorAttivazioni registry;
        TdmVorCalcolaTfr computation;
        Script(port, out);
        registry.ImportFromServices(m_form);
    } catch (const std::exception& e) {
        err << (dynamic_cast<const EEmError*>(&e) ? static_cast<const EEmError&>(e).Message()
                                                   : QString::fromUtf8(e.what()))
            << "\n";
        return 1;
    }
    if (!m_runError.isEmpty()) {
        err << m_runError << "\n";
        return 1;
    }
    if (!m_parametersGiven) {
        err << "Parametri dell'import non impostati\n";
        return 1;
    }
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
