/*
 * Turns the words of a command line into one handler call and an exit status, with the table of
 * commands as the single source for parsing, checks and help texts. The public Run finds the
 * command by its first word; the private one builds a parser from the command's options, looks for
 * faults and only then calls the handler through a TVorCliCall. The checks go in a fixed order:
 * help, options, then the count of positional arguments, so only the first fault is told. A
 * refused line changes nothing in the environment, because --home is applied last.
 */
#include "VorCliCommands.h"

#include "EmExceptions.h"

#include <QDir>
#include <QTextStream>

namespace VorCli {

namespace {

constexpr int kWidth = 79;        // of every help text
constexpr int kTermColumn = 24;   // where the descriptions of commands, arguments and options start

// Built at the first call and alive until the process ends, so the reference may be kept; the
// parser, the usage line and the help all read this one object.
const TVorCliOption& HomeOption() {
    static const TVorCliOption home{QStringLiteral("home"), QStringLiteral("DIR"), QStringLiteral("cartella"),
                                    QStringLiteral("cartella di installazione (come VELMORA_HOME)")};
    return home;
}

const TVorCliOption& HelpOption() {
    static const TVorCliOption help{QStringLiteral("help"), QString(), QString(),
                                    QStringLiteral("mostra l'aiuto del comando")};
    return help;
}

// The pieces joined by blanks into lines of at most kWidth columns (a longer piece stands alone);
// the lines after the first start with `indent` blanks.
QString Wrapped(const QStringList& pieces, int indent) {
    QString text, line;
    for (const QString& piece : pieces) {
        // The 1 is the joining blank: a line of 70 columns still takes a piece of 8 (79 in all),
        // while a piece of 9 opens a new line. A blank line never breaks, so an overlong first
        // piece leaves no empty line above it.
        if (!line.trimmed().isEmpty() && line.size() + 1 + piece.size() > kWidth) {
            text += line + u'\n';
            line = QString(indent, u' ') + piece;
        } else {
            line += (line.trimmed().isEmpty() ? QString() : QStringLiteral(" ")) + piece;
        }
    }
    return text + line + u'\n';
}

QString WrappedWords(const QString& text, int indent) {
    return Wrapped(text.split(u' ', Qt::SkipEmptyParts), indent);
}

// "  term      description", the description wrapped in its column (on the next line when the term
// reaches it).
QString TermLine(const QString& term, const QString& description) {
    QString head = QStringLiteral("  ") + term;
    // The 2 keeps at least two blanks before the description: a term of 20 characters gives a head
    // of 22 and stays on the line, one of 21 sends the description to the next.
    if (head.size() + 2 > kTermColumn)
        head += u'\n' + QString(kTermColumn, u' ');
    else
        head = head.leftJustified(kTermColumn);
    QStringList pieces = description.split(u' ', Qt::SkipEmptyParts);
    // The first piece carries the head, so that wrapping counts the whole first line.
    if (pieces.isEmpty())
        return head.trimmed() + u'\n';
    pieces.first() = head + pieces.first();
    return Wrapped(pieces, kTermColumn);
}

QString OptionTerm(const TVorCliOption& option) {
    return QStringLiteral("--") + option.name +
           (option.valueName.isEmpty() ? QString() : QStringLiteral(" ") + option.valueName);
}

// The first fault of a command line in the order given, read as QCommandLineParser reads it:
// "--" ends the options, a value option without "=" takes the next argument whatever it is, and a
// single dash word is an option too (none is defined).
struct TFault {
    enum Kind { None, Unknown, NoValue } kind = None;
    QString text;  // the argument as given (Unknown), the option's noun (NoValue)
    QString option;
};

TFault FirstFault(const QStringList& args, const QList<TVorCliOption>& options) {
    const auto find = [&options](const QString& name) -> const TVorCliOption* {
        for (const TVorCliOption& option : options)
            if (option.name == name)
                return &option;
        return nullptr;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--"))
            break;
        // Plain words and a lone "-" are positional; Run counts them afterwards.
        if (!arg.startsWith(u'-') || arg.size() == 1)
            continue;
        // A negative number such as -5 is refused here too, unless it follows "--" or is the value
        // of an option.
        if (!arg.startsWith(QLatin1String("--")))
            return {TFault::Unknown, arg, QString()};
        const qsizetype assign = arg.indexOf(u'=');
        // In "--tfr=2" the sign is at 5, so mid(2, 3) gives "tfr"; without a sign, -1 takes the
        // whole rest.
        const TVorCliOption* option = find(arg.mid(2, assign < 0 ? -1 : assign - 2));
        if (!option)
            return {TFault::Unknown, arg, QString()};
        if (option->valueName.isEmpty()) {
            if (assign >= 0)
                return {TFault::Unknown, arg, QString()};
            continue;
        }
        if (assign >= 0) {
            if (assign + 1 == arg.size())
                return {TFault::NoValue, option->valueNoun, option->name};
            continue;
        }
        // An empty next argument counts as a missing value, the same as the end of the line.
        if (i + 1 >= args.size() || args.at(i + 1).isEmpty())
            return {TFault::NoValue, option->valueNoun, option->name};
        // Steps over the value, so that in "--home -x" the -x is not judged as an option of its
        // own.
        ++i;
    }
    return {};
}

}  // namespace

int TVorCliCall::UsageError(const QString& reason) const {
    // Usage ends with its own line break and Hint does not, hence the one added at the end.
    m_err << reason << "\n" << m_commands.Usage(m_command) << m_commands.Hint(m_command) << "\n";
    return m_command.usageStatus;
}

// Empty text, "0", "-3", "12x" and numbers beyond qint64 all give nullopt. The conversion ignores
// the Italian default locale, so "1.000" is refused as well.
std::optional<qint64> PositiveNumber(const QString& text) {
    bool numeric = false;
    const qint64 value = text.toLongLong(&numeric);
    if (!numeric || value <= 0)
        return std::nullopt;
    return value;
}

// The match is exact, and the first of two equal names wins. The pointer leads into m_commands, so
// a later Add can invalidate it.
const TVorCliCommand* TVorCliCommands::Find(const QString& name) const {
    for (const TVorCliCommand& command : m_commands)
        if (command.name == name)
            return &command;
    return nullptr;
}

// The private Run gives this same list to the parser and to FirstFault, and Help prints it, so the
// three agree on which options exist.
QList<TVorCliOption> TVorCliCommands::AllOptions(const TVorCliCommand& command) const {
    QList<TVorCliOption> options = command.options;
    if (command.onRoot)
        options << HomeOption();
    options << HelpOption();
    return options;
}

QString TVorCliCommands::Usage(const TVorCliCommand& command) const {
    QStringList pieces = {QStringLiteral("Uso:"), m_program, command.name};
    for (const TVorCliArgument& argument : command.arguments)
        pieces << (argument.optional ? u'[' + argument.name + u']' : argument.name);
    // AllOptions is not used here, since it would put --help in the usage line.
    QList<TVorCliOption> options = command.options;
    if (command.onRoot)
        options << HomeOption();
    for (const TVorCliOption& option : options) {
        const QString term = OptionTerm(option);
        // Term and brackets form one piece, as in "[--home DIR]", so wrapping cannot split an
        // option from its value.
        pieces << (option.required ? term : u'[' + term + u']') + (option.repeatable ? QStringLiteral("...") : QString());
    }
    return Wrapped(pieces, 8);
}

QString TVorCliCommands::Hint(const TVorCliCommand& command) const {
    return QStringLiteral("Usare \"%1 help %2\" per gli argomenti e le opzioni del comando").arg(m_program, command.name);
}

QString TVorCliCommands::Overview() const {
    QString text = m_title + u'\n' + QStringLiteral("Uso: %1 <comando> [argomenti] [opzioni]\n\nComandi:\n").arg(m_program);
    for (const TVorCliCommand& command : m_commands)
        text += TermLine(command.name, command.summary);
    text += u'\n';
    text += WrappedWords(QStringLiteral("Usare \"%1 help COMANDO\" (oppure \"%1 COMANDO --help\") per gli argomenti e "
                                        "le opzioni di un comando; --home DIR sostituisce la cartella di installazione "
                                        "(come VELMORA_HOME).")
                             .arg(m_program),
                         0);
    return text;
}

QString TVorCliCommands::Help(const TVorCliCommand& command) const {
    QString text = Usage(command) + u'\n';
    // The summary stands unchanged in the list of commands; here it becomes a sentence, with a
    // capital and a final stop.
    QString about = command.summary + u'.';
    if (!about.isEmpty())
        about[0] = about[0].toUpper();
    if (!command.description.isEmpty())
        about += u' ' + command.description;
    text += WrappedWords(about, 0);
    if (!command.arguments.isEmpty()) {
        text += QStringLiteral("\nArgomenti:\n");
        for (const TVorCliArgument& argument : command.arguments)
            text += TermLine(argument.name, argument.description);
    }
    text += QStringLiteral("\nOpzioni:\n");
    for (const TVorCliOption& option : AllOptions(command))
        text += TermLine(OptionTerm(option), option.description);
    return text;
}

int TVorCliCommands::UnknownCommand(const QString& name, QTextStream& err) const {
    err << "Comando sconosciuto: " << name << "\n" << Overview();
    // No command was found whose usageStatus could apply, so the status is fixed.
    return 2;
}

int TVorCliCommands::Run(const QStringList& args, QTextStream& out, QTextStream& err) const {
    if (args.isEmpty()) {
        out << Overview();
        return 0;
    }
    // This overload gives "help" and "--help" no special treatment as first word: they are looked
    // up like other names.
    const TVorCliCommand* command = Find(args.first());
    if (!command)
        return UnknownCommand(args.first(), err);
    return Run(*command, args.mid(1), out, err);
}

int TVorCliCommands::Run(const TVorCliCommand& command, const QStringList& args, QTextStream& out,
                         QTextStream& err) const {
    const QList<TVorCliOption> options = AllOptions(command);
    QCommandLineParser parser;
    for (const TVorCliOption& option : options)
        parser.addOption(QCommandLineOption(option.name, option.description, option.valueName));
    // parse() only reports a failure, where process() would print its own text and end the
    // program. It skips the first element as the program's name, hence m_program in front.
    const bool parsed = parser.parse(QStringList{m_program} + args);
    // Asking for the help wins over anything else the line holds.
    if (parser.optionNames().contains(HelpOption().name)) {
        // Reached even with required arguments missing. "--home --help" does not get here, as the
        // parser takes the second word for the folder.
        out << Help(command);
        return 0;
    }

    // The call holds only references, to the local parser among others, so a handler must not keep
    // it after returning.
    const TVorCliCall call(*this, command, parser, out, err);
    const TFault fault = FirstFault(args, options);
    if (fault.kind == TFault::Unknown)
        return call.UsageError(QStringLiteral("Argomento sconosciuto per %1: %2").arg(command.name, fault.text));
    if (fault.kind == TFault::NoValue)
        return call.UsageError(QStringLiteral("Opzione --%1 senza %2").arg(fault.option, fault.text));
    if (!parsed)  // only when the reading above and the parser's part ways
        return call.UsageError(QStringLiteral("Argomenti non validi per %1: %2").arg(command.name, args.join(u' ')));

    const QStringList positional = parser.positionalArguments();
    qsizetype required = 0;
    for (const TVorCliArgument& argument : command.arguments)
        required += argument.optional ? 0 : 1;
    // With two required arguments and one given, index 1 names the second. This holds while the
    // table lists required arguments before optional ones.
    if (positional.size() < required)
        return call.UsageError(
            QStringLiteral("Argomento mancante per %1: %2").arg(command.name, command.arguments.at(positional.size()).name));
    // The index is that of the first surplus word: with one argument defined, "12 13" names 13.
    if (positional.size() > command.arguments.size())
        return call.UsageError(
            QStringLiteral("Argomento sconosciuto per %1: %2").arg(command.name, positional.at(command.arguments.size())));

    // Set before the handler runs, so that it finds the variable in place. The path is made
    // absolute, so a later change of directory does not move it; of several --home the last
    // counts.
    if (command.onRoot && parser.isSet(HomeOption().name))
        qputenv("VELMORA_HOME", QDir(parser.value(HomeOption().name)).absolutePath().toLocal8Bit());
    // A table row without a handler would throw std::bad_function_call here.
    return command.handler(call);
}

QString ErrorText(const std::exception& e) {
    if (const auto* error = dynamic_cast<const EEmError*>(&e))
        return error->Message();
    return QString::fromUtf8(e.what());
}

}  // namespace VorCli
