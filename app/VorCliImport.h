#pragma once
// velmora-cli importa-servizi: the import from services without windows. It drives the desktop's
// own classes (the command, its parameter dialog, the staff selection and its batch) through the
// scripted user port, answering for the operator as the options say, and prints one line per
// employee: "<IANAID> <name>: dichiarazione <ITFRID>" or "<IANAID> <name>: <message>".
//
// velmora-cli importa-compensi does the same for the import from fees: the fee and month wizard is
// answered with --compenso and --mese of the current financial year.
//
// Exit status: 0 every employee imported (also when there was nobody to import), 2 some refused,
// 1 the run itself failed (bad options, no database, an --iana not in the list, ...): a usage error
// too ends with 1 here, as scripts of this command expect.
#include <QList>
#include <QString>
#include <QtGlobal>

class QTextStream;
class TdmdazConnessione;
class TEmScriptedUserPort;

namespace VorCli {
class TVorCliCall;
}

namespace VorCliImport {

class TVorCliImport {
public:
    // The import from fees instead of the import from services.
    explicit TVorCliImport(bool fees = false) : m_fees(fees) {}

    // Reads the values of the command's options (--tfr, --anno, --mese, --iana, --sovrascrivi,
    // --giorni and the switches --no-personale, --no-ultimo-invio, --qualifica-proposta); false
    // after writing the usage error.
    bool Parse(const VorCli::TVorCliCall& call);
    // Connects and prepares, then runs the import; the exit status above.
    int Run(TdmdazConnessione& connection, TEmScriptedUserPort& port, QTextStream& out, QTextStream& err);

    // A message as one line: its line breaks (runs of them) become " - ".
    static QString OneLine(const QString& message);

private:
    void Script(TEmScriptedUserPort& port, QTextStream& out);
    void ScriptFeeWizard(TEmScriptedUserPort& port);
    // The staff selection of either import: the --iana rows, then the batch, one line each.
    template <class TSelection>
    void ScriptSelection(TEmScriptedUserPort& port, const QString& name, QTextStream& out);
    // "Dipendente(i) non presente(i) nell'elenco da importare: <ids>".
    static QString NotListed(const QList<qint64>& ids);

    bool m_fees = false;
    qint64 m_fee = 0;
    int m_form = 0;
    int m_year = 0;
    int m_month = 0;
    QList<qint64> m_persons;
    bool m_staff = true;
    bool m_untilLastSent = true;
    bool m_overwrite = false;
    bool m_proposedQualification = false;
    bool m_confirmDays = true;

    // Outcome of a run.
    bool m_parametersGiven = false;
    bool m_listShown = false;
    QString m_runError;
    int m_refused = 0;
};

}  // namespace VorCliImport
