// The batch program: runs the system's operations without windows. Messages and questions go to
// the scripted user port, which prints them.
#include "DazCParametri.h"
#include "DazMConnessione.h"
#include "DazMParams.h"
#include "DazSchema.h"
#include "EmExceptions.h"
#include "EmScriptedUserPort.h"
#include "PesCAnno.h"
#include "PesCQueryText.h"
#include "PesUExceptions.h"
#include "VorApplication.h"
#include "VorCliDichiarazioni.h"
#include "VorCliImport.h"
#include "VorDemoSchool.h"
#include "VorMCalcolaTfr.h"
#include "VorUDichiarazioni.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTextStream>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

int PrintUsage(QTextStream& out) {
    out << "Velmora " << VELMORA_VERSION << " - dichiarazioni TFR1/TFR2\n"
        << "Uso: velmora-cli <comando> [opzioni]\n"
        << "\n"
        << "Comandi:\n"
        << "  help                  mostra questo aiuto\n"
        << "  version               mostra la versione del programma\n"
        << "  demo [--force] [--home DIR]\n"
        << "                        crea il database con la scuola dimostrativa (--force sostituisce\n"
        << "                        il database esistente)\n"
        << "  verifica [--home DIR] esegue i controlli e la preparazione dell'avvio e mostra\n"
        << "                        l'esercizio finanziario, l'anno scolastico e l'istituto correnti\n"
        << "  init [--home DIR]     crea il database vuoto con lo schema di Velmora (quello indicato\n"
        << "                        dalle impostazioni, altrimenti usr/daz/velmora.sqlite)\n"
        << "  marca-cartaceo ID [--home DIR]\n"
        << "                        segna la dichiarazione ID come inviata cartacea (solo se modificabile)\n"
        << "  elimina ID [--home DIR]\n"
        << "                        elimina la dichiarazione ID con i suoi periodi (solo se non è in un\n"
        << "                        file telematico)\n"
        << "  dichiarazioni [--tfr 1|2] [--json] [--home DIR]\n"
        << "                        elenca le dichiarazioni memorizzate (di un solo modello con --tfr),\n"
        << "                        come tabella o come JSON\n"
        << "  dichiarazione ID --json [--home DIR]\n"
        << "                        scrive la dichiarazione ID come JSON: testata, dettaglio, periodi e\n"
        << "                        qualifiche\n"
        << "  importa-servizi --tfr 1|2 --anno AAAA --mese M [--iana ID]... [--no-personale]\n"
        << "        [--no-ultimo-invio] [--sovrascrivi si|no] [--qualifica-proposta] [--home DIR]\n"
        << "                        crea le dichiarazioni dai servizi terminati entro il mese indicato\n"
        << "                        (dei dipendenti --iana, altrimenti di tutto l'elenco); --sovrascrivi\n"
        << "                        risponde alla richiesta sulle dichiarazioni esistenti (predefinito no);\n"
        << "                        --qualifica-proposta accetta la qualifica principale proposta\n"
        << "\n"
        << "--home DIR sostituisce la cartella di installazione (come VELMORA_HOME).\n";
    return 0;
}

// Takes "--home DIR" / "--home=DIR" out of the arguments and makes DIR the installation root.
// Returns false (with the message written) for an option without its folder.
bool TakeHome(QStringList& args, QTextStream& err) {
    for (int i = 0; i < args.size(); ++i) {
        QString dir;
        if (args[i] == QLatin1String("--home")) {
            if (i + 1 >= args.size()) {
                err << "Opzione --home senza cartella\n";
                return false;
            }
            dir = args[i + 1];
            args.remove(i, 2);
        } else if (args[i].startsWith(QLatin1String("--home="))) {
            dir = args[i].mid(7);
            args.remove(i);
        } else {
            continue;
        }
        if (dir.isEmpty()) {
            err << "Opzione --home senza cartella\n";
            return false;
        }
        qputenv("VELMORA_HOME", QDir(dir).absolutePath().toLocal8Bit());
        --i;
    }
    return true;
}

// A step of the module creation: its error is reported and the start goes on.
void Reported(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        DazReportError(e);
    }
}

// The modules of a batch run in their start-up order, with the scripted port that answers for the
// operator and echoes every message to the error stream.
struct CliSession {
    explicit CliSession(QTextStream& err) : scope(port) {
        port.SetEcho(&err);
        Reported([this] { connection.DataModuleCreate(); });
        Reported([this] { params.DataModuleCreate(); });
    }
    TEmScriptedUserPort port;
    TEmUserPortScope scope;
    TdmdazConnessione connection;
    TdmDazParams params;
};

// The text of a choice of a parameter (the description the parameters dialog shows); empty when
// the parameter has no such choice.
QString ChoiceText(TEmParamManager& manager, const QString& key, qint64 id) {
    for (const TEmParamDef& def : manager.Definitions()) {
        if (def.key != key)
            continue;
        for (const TEmEnumValue& choice : manager.Choices(def)) {
            if (choice.key == id)
                return choice.text;
        }
    }
    return QString();
}

// Creates the database of the settings with the demo school; an existing one only with --force.
int Demo(QStringList args, QTextStream& out, QTextStream& err) {
    if (!TakeHome(args, err))
        return 2;
    const bool force = args.removeAll(QStringLiteral("--force")) > 0;
    if (!args.isEmpty()) {
        err << "Argomento sconosciuto per demo: " << args.first() << "\n";
        return 2;
    }
    try {
        const QString database = VorDemo::CreateDemoDatabase(force);
        out << "Scuola dimostrativa creata nel database \"" << database << "\"\n";
        return 0;
    } catch (const EEmError& e) {
        out << e.Message() << "\n";
    } catch (const std::exception& e) {
        out << QString::fromUtf8(e.what()) << "\n";
    }
    return 1;
}

int Verifica(QStringList args, QTextStream& out, QTextStream& err) {
    if (!TakeHome(args, err))
        return 2;
    if (!args.isEmpty()) {
        err << "Argomento sconosciuto per verifica: " << args.first() << "\n";
        return 2;
    }
    CliSession session(err);
    TEmScriptedUserPort& port = session.port;
    TdmdazConnessione& connection = session.connection;
    TdmDazParams& params = session.params;

    // The reason of a failed start is the first message the connection step showed (the messages
    // of the module creation come before it and are echoed like every other).
    const qsizetype before = port.Messages().size();
    bool started = false;
    try {
        started = connection.ConnectAndPrepare();
    } catch (const std::exception& e) {
        DazReportError(e);
    }
    const auto failed = [&]() {
        const QList<TEmUserMessage>& messages = port.Messages();
        QString text = QStringLiteral("Avvio non riuscito");
        if (messages.size() > before)
            text = messages.at(before).text;
        else if (!messages.isEmpty())
            text = messages.last().text;
        out << text << "\n";
        return 1;
    };
    if (!started || !connection.xqoMain.Connected() || CurrentFinancialYear().Id() == 0)
        return failed();

    try {
        TEmParamManager& manager = params.xpmEmuParams;
        const TdazAnnoFinanziario& anf = CurrentFinancialYear();
        const TpesAnnoScolastico& ans = CurrentSchoolYear();
        const qint64 school = manager.GetParams(QString::fromLatin1(TdmDazParams::kDwgKey)).toString().toLongLong();
        QString schoolYear = ChoiceText(manager, QString::fromLatin1(TdmDazParams::kAnsKey), ans.Id());
        if (schoolYear.isEmpty())
            schoolYear = QString::number(ans.Id());
        const QLocale it(QLocale::Italian, QLocale::Italy);
        out << "OK\n"
            << "Esercizio finanziario: " << anf.Year() << " (" << it.toString(anf.StartDate(), QStringLiteral("dd/MM/yyyy"))
            << " - " << it.toString(anf.EndDate(), QStringLiteral("dd/MM/yyyy")) << ")\n"
            << "Anno scolastico: " << schoolYear << " (" << it.toString(ans.StartDate(), QStringLiteral("dd/MM/yyyy"))
            << " - " << it.toString(ans.EndDate(), QStringLiteral("dd/MM/yyyy")) << ")\n"
            << "Istituto: " << school << " " << ChoiceText(manager, QString::fromLatin1(TdmDazParams::kDwgKey), school)
            << "\n";
    } catch (const std::exception& e) {
        DazReportError(e);
        return failed();
    }
    return 0;
}

// Creates the database the settings name with the schema; a Velmora database is left as it is, and
// anything else is refused without writing to it.
int Init(QStringList args, QTextStream& out, QTextStream& err) {
    if (!TakeHome(args, err))
        return 2;
    if (!args.isEmpty()) {
        err << "Argomento sconosciuto per init: " << args.first() << "\n";
        return 2;
    }
    try {
        const TEmConnectionParams params = DazParametri().ConnectionParams();
        const QString name =
            params.driver == TEmDriverKind::SQLite ? QDir::toNativeSeparators(params.database) : params.database;
        if (DazSchema::InitDatabase(params) == DazSchema::InitResult::AlreadyVelmora)
            out << "Il database \"" << name << "\" è già un database di Velmora: non viene modificato\n";
        else
            out << "Database di Velmora creato: " << name << "\n";
        return 0;
    } catch (const EEmError& e) {
        out << e.Message() << "\n";
    } catch (const std::exception& e) {
        out << QString::fromUtf8(e.what()) << "\n";
    }
    return 1;
}

// Runs an operation on one declaration after the start-up (connection, parameters, computation
// module): 0 when done, 2 when the declaration was refused (the reason printed), 1 when the run
// itself failed.
int OnDeclaration(const char* command, QStringList args, QTextStream& out, QTextStream& err,
                  const std::function<QString(qint64)>& operation) {
    if (!TakeHome(args, err))
        return 2;
    bool numeric = false;
    const qint64 id = args.isEmpty() ? 0 : args.first().toLongLong(&numeric);
    if (args.size() != 1 || !numeric || id <= 0) {
        err << "Uso: velmora-cli " << command << " ID [--home DIR]\n";
        return 2;
    }
    CliSession session(err);
    TEmScriptedUserPort& port = session.port;
    TdmdazConnessione& connection = session.connection;
    std::unique_ptr<TdmVorCalcolaTfr> module;
    try {
        if (!connection.ConnectAndPrepare() || !connection.xqoMain.Connected()) {
            out << (port.Messages().isEmpty() ? QStringLiteral("Avvio non riuscito") : port.Messages().last().text)
                << "\n";
            return 1;
        }
        module = std::make_unique<TdmVorCalcolaTfr>();
        out << operation(id) << "\n";
        return 0;
    } catch (const EPesWarning& e) {
        out << e.Message() << "\n";
        return 2;
    } catch (const EEmError& e) {
        out << e.Message() << "\n";
    } catch (const std::exception& e) {
        out << QString::fromUtf8(e.what()) << "\n";
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The import drives the desktop's own dialogs, which are never shown: widgets need the widget
    // application, here on the platform that needs no display. The other commands stay without.
    const bool widgets = argc > 1 && qstrcmp(argv[1], "importa-servizi") == 0;
    std::unique_ptr<QCoreApplication> application;
    if (widgets) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            // Outside a desktop session Qt would warn on stderr, which carries only the program's
            // messages, and fall back to a folder of its own: name that folder here instead (Qt
            // still checks that it belongs to the user with no access for others).
            const QString runtime = QDir::tempPath() + QStringLiteral("/runtime-velmora-%1").arg(getuid());
            if (QDir().mkpath(runtime) &&
                QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner))
                qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        }
        application = std::make_unique<QApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    QCoreApplication::setApplicationName(QStringLiteral("velmora-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    VorSetProgramIcon();

    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("help") || args.first() == QLatin1String("--help"))
        return PrintUsage(out);
    if (args.first() == QLatin1String("version") || args.first() == QLatin1String("--version")) {
        out << VELMORA_VERSION << "\n";
        return 0;
    }
    if (args.first() == QLatin1String("demo"))
        return Demo(args.mid(1), out, err);
    if (args.first() == QLatin1String("verifica"))
        return Verifica(args.mid(1), out, err);
    if (args.first() == QLatin1String("init"))
        return Init(args.mid(1), out, err);
    if (args.first() == QLatin1String("marca-cartaceo"))
        return OnDeclaration("marca-cartaceo", args.mid(1), out, err, [](qint64 id) {
            VorDichiarazioni::MarkOnPaper(id);
            return QStringLiteral("Dichiarazione %1 segnata come inviata cartacea").arg(id);
        });
    if (args.first() == QLatin1String("elimina"))
        return OnDeclaration("elimina", args.mid(1), out, err, [](qint64 id) {
            VorDichiarazioni::DeleteDeclaration(id);
            return QStringLiteral("Dichiarazione %1 eliminata").arg(id);
        });
    if (args.first() == QLatin1String("dichiarazioni") || args.first() == QLatin1String("dichiarazione")) {
        QStringList options = args.mid(1);
        VorCliDichiarazioni::TVorCliListing listing;
        if (!TakeHome(options, err) || !listing.Parse(args.first(), options, err))
            return 2;
        CliSession session(err);
        return listing.Run(session.connection, out, err);
    }
    if (args.first() == QLatin1String("importa-servizi")) {
        QStringList options = args.mid(1);
        VorCliImport::TVorCliImport import;
        if (!TakeHome(options, err) || !import.Parse(options, err))
            return 1;
        CliSession session(err);
        return import.Run(session.connection, session.port, out, err);
    }
    err << "Comando sconosciuto: " << args.first() << "\n";
    PrintUsage(err);
    return 2;
}
