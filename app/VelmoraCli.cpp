// The batch program: runs the system's operations without windows. Messages and questions go to
// the scripted user port, which prints them.
#include <QCoreApplication>
#include <QLocale>
#include <QTextStream>

namespace {

int PrintUsage(QTextStream& out) {
    out << "Velmora " << VELMORA_VERSION << " - dichiarazioni TFR1/TFR2\n"
        << "Uso: velmora-cli <comando> [opzioni]\n"
        << "\n"
        << "Comandi:\n"
        << "  help        mostra questo aiuto\n"
        << "  version     mostra la versione del programma\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    QCoreApplication::setApplicationName(QStringLiteral("velmora-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("help") || args.first() == QLatin1String("--help"))
        return PrintUsage(out);
    if (args.first() == QLatin1String("version") || args.first() == QLatin1String("--version")) {
        out << VELMORA_VERSION << "\n";
        return 0;
    }
    err << "Comando sconosciuto: " << args.first() << "\n";
    PrintUsage(err);
    return 2;
}
