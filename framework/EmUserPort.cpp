/*
 * Sends messages, questions, modal dialogs and program launches through one replaceable
 * TEmUserPort. The free functions forward to EmUserPort(), which returns the port set by the
 * latest live TEmUserPortScope, or a console port when none is set. The base class supplies real
 * launches and turns exceptions into message boxes. The console port prints each message, answers
 * with the default button and rejects dialogs. The scripted port takes its answers from a queue
 * and rules, and records what it is asked, launches included, without starting anything.
 */
#include "EmUserPort.h"
#include "EmExceptions.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QProcess>
#include <QUrl>
#include <QStringList>
#include <QTextStream>
#include <cstdio>

namespace {

// This order decides how buttons are listed and which one EmEffectiveDefault() falls back to. A
// button missing here would be unknown to EmButtonList() and EmButtonOfResult().
constexpr TEmMsgDlgBtn kButtonOrder[] = {mbYes,   mbNo,    mbOK,  mbCancel,  mbAbort,
                                         mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll};

// Not owned. Null means the console port is in use.
TEmUserPort* g_current = nullptr;

QTextStream& StdErr() {
    static QTextStream stream(stderr);
    return stream;
}

QString Bracketed(const QString& caption) {
    return caption.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(caption);
}

QString Normalized(const QString& text) {
    QString t = text;
    // Only the printed form is changed; a recorded message keeps the text it was given.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

QString ButtonsText(TEmMsgDlgButtons buttons) {
    QStringList captions;
    for (TEmMsgDlgBtn b : EmButtonList(buttons))
        captions << EmButtonCaption(b);
    return captions.join(u'/');
}

QString AnswerText(int answer) {
    const TEmMsgDlgBtn b = EmButtonOfResult(answer);
    // A result that belongs to no button, mrNone included, is shown as its number.
    return b == mbNone ? QString::number(answer) : EmButtonCaption(b);
}

QString DialogResultText(int result) {
    if (result == QDialog::Accepted)
        return QStringLiteral("confermata");
    // Both values count as cancelled, since a dialog may end through reject() or with the result
    // of a Cancel button.
    if (result == QDialog::Rejected || result == mrCancel)
        return QStringLiteral("annullata");
    return QStringLiteral("risultato %1").arg(result);
}

// One printable entry for a recorded message.
QString Describe(const TEmUserMessage& m) {
    switch (m.kind) {
    case TEmUserMessage::Box:
        return Bracketed(EmMessageBoxCaption(m.flags)) + Normalized(m.text);
    case TEmUserMessage::Dialog: {
        QString s = Bracketed(EmMsgDlgTypeCaption(m.type)) + Normalized(m.text);
        // With a single button there was no choice to report. A question with two prints like
        // "[Conferma] Salvare? (Sì/No) -> No".
        if (EmButtonList(m.buttons).size() > 1)
            s += QStringLiteral(" (%1) -> %2").arg(ButtonsText(m.buttons), AnswerText(m.answer));
        return s;
    }
    case TEmUserMessage::Modal:
        return QStringLiteral("[Finestra] %1: %2").arg(m.text, DialogResultText(m.answer));
    }
    return m.text;
}

QString DescribeShell(const TEmShellRequest& r) {
    if (r.kind == TEmShellRequest::OpenDocument)
        return QStringLiteral("[Apri] %1").arg(QDir::toNativeSeparators(r.target));
    QString s = QStringLiteral("[Avvia] %1").arg(QDir::toNativeSeparators(r.target));
    for (const QString& a : r.arguments)
        s += QStringLiteral(" \"%1\"").arg(a);
    return s;
}

QStringList DialogNames(const QDialog& dialog) {
    QStringList names;
    if (!dialog.objectName().isEmpty())
        names << dialog.objectName();
    // Walks from the dialog's own class up to QObject, so a script rule can name the object, its
    // class or a base class; a rule for "QDialog" fits every dialog.
    for (const QMetaObject* mo = dialog.metaObject(); mo; mo = mo->superClass())
        names << QString::fromLatin1(mo->className());
    return names;
}

// Ends a dialog the way its buttons would, so that overridden accept()/reject() run.
void EndDialog(QDialog& dialog, int result) {
    if (result == QDialog::Accepted)
        dialog.accept();
    else if (result == QDialog::Rejected)
        dialog.reject();
    else
        dialog.done(result);
}

}  // namespace

// ---- button helpers ---------------------------------------------------------------------------

QList<TEmMsgDlgBtn> EmButtonList(TEmMsgDlgButtons buttons) {
    // The result follows kButtonOrder, whatever order the flags were combined in: mbNo | mbYes
    // gives Yes, then No.
    QList<TEmMsgDlgBtn> list;
    for (TEmMsgDlgBtn b : kButtonOrder)
        if (buttons.testFlag(b))
            list << b;
    return list;
}

int EmModalResultOf(TEmMsgDlgBtn button) {
    switch (button) {
    case mbNone: return mrNone;
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    }
    return mrNone;
}

TEmMsgDlgBtn EmButtonOfResult(int modalResult) {
    // The reverse of EmModalResultOf(), found by trying each button, so the two cannot drift
    // apart. mrNone gives mbNone because mbNone is not in the list.
    for (TEmMsgDlgBtn b : kButtonOrder)
        if (EmModalResultOf(b) == modalResult)
            return b;
    return mbNone;
}

TEmMsgDlgBtn EmEffectiveDefault(TEmMsgDlgButtons buttons, TEmMsgDlgBtn defaultButton) {
    // A default that is not among the buttons is ignored: for No and Cancel with mbYes as default,
    // the answer is mbNo, the first of the two in kButtonOrder. With no buttons at all it is mbOK.
    if (defaultButton != mbNone && buttons.testFlag(defaultButton))
        return defaultButton;
    const QList<TEmMsgDlgBtn> list = EmButtonList(buttons);
    return list.isEmpty() ? mbOK : list.first();
}

QString EmButtonCaption(TEmMsgDlgBtn button) {
    switch (button) {
    case mbNone: return QString();
    case mbYes: return QStringLiteral("Sì");
    case mbNo: return QStringLiteral("No");
    case mbOK: return QStringLiteral("OK");
    case mbCancel: return QStringLiteral("Annulla");
    case mbAbort: return QStringLiteral("Interrompi");
    case mbRetry: return QStringLiteral("Riprova");
    case mbIgnore: return QStringLiteral("Ignora");
    case mbAll: return QStringLiteral("Tutti");
    case mbNoToAll: return QStringLiteral("No a tutti");
    case mbYesToAll: return QStringLiteral("Sì a tutti");
    }
    return QString();
}

QString EmMsgDlgTypeCaption(TEmMsgDlgType type) {
    switch (type) {
    case TEmMsgDlgType::mtWarning: return QStringLiteral("Attenzione");
    case TEmMsgDlgType::mtError: return QStringLiteral("Errore");
    case TEmMsgDlgType::mtInformation: return QStringLiteral("Informazione");
    case TEmMsgDlgType::mtConfirmation: return QStringLiteral("Conferma");
    case TEmMsgDlgType::mtCustom: return QString();
    }
    return QString();
}

QString EmMessageBoxCaption(int flags) {
    // The mask keeps bits 4 to 7, so other bits in the flags do not affect the caption: 0x31 and
    // 0x30 select the same case.
    switch (flags & 0xF0) {
    case mbIconError: return QStringLiteral("Errore");
    case mbIconWarning: return QStringLiteral("Attenzione");
    case mbIconInformation: return QStringLiteral("Informazione");
    default: return QString();
    }
}

// ---- the port and its free functions ----------------------------------------------------------

void TEmUserPort::ShowError(const std::exception& error) {
    // An EEmAbort ends an operation silently, so no message is shown for it.
    if (dynamic_cast<const EEmAbort*>(&error))
        return;
    if (const auto* warning = dynamic_cast<const EEmWarning*>(&error)) {
        MessageBox(warning->Message(), mbIconWarning);
        return;
    }
    if (const auto* e = dynamic_cast<const EEmError*>(&error)) {
        MessageBox(e->Message(), mbIconError);
        return;
    }
    // Any other exception offers only the bytes of what(), which are read as UTF-8.
    MessageBox(QString::fromUtf8(error.what()), mbIconError);
}

TEmUserPort& EmUserPort() {
    if (g_current)
        return *g_current;
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    static TEmConsoleUserPort console;
    return console;
}

// The port is only pointed to and must outlive the scope.
TEmUserPortScope::TEmUserPortScope(TEmUserPort& port) : m_previous(g_current) { g_current = &port; }

// Scopes must end in the reverse order of their creation: with A then B, ending B brings A back,
// and ending A brings back what was there before.
TEmUserPortScope::~TEmUserPortScope() { g_current = m_previous; }

int EmMessageBox(const QString& text, int flags) { return EmUserPort().MessageBox(text, flags); }

int EmMessageDlg(const QString& text, TEmMsgDlgType type, TEmMsgDlgButtons buttons,
                 TEmMsgDlgBtn defaultButton) {
    return EmUserPort().MessageDlg(text, type, buttons, defaultButton);
}

int EmShowModal(QDialog& dialog) { return EmUserPort().ShowModal(dialog); }

void EmShowError(const std::exception& error) { EmUserPort().ShowError(error); }

void EmOpenDocument(const QString& path) { EmUserPort().OpenDocument(path); }

void EmStartProgram(const QString& program, const QStringList& arguments) {
    EmUserPort().StartProgram(program, arguments);
}

int EmRunProgram(const QString& program, const QStringList& arguments) {
    return EmUserPort().RunProgram(program, arguments);
}

// ---- opening documents and starting programs (the desktop's behaviour) ------------------------

void TEmUserPort::OpenDocument(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    // An empty path is tested separately and refused with the same message as a missing file.
    if (path.isEmpty() || !QFileInfo::exists(path))
        throw EEmError(QStringLiteral("Impossibile aprire \"%1\": file o cartella inesistente").arg(shown));
    // The platform services that know the default programs belong to the GUI application.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw EEmError(QStringLiteral("Impossibile aprire \"%1\": nessun ambiente grafico disponibile").arg(shown));
    // A file URL needs an absolute path, and fromLocalFile() keeps characters such as '#' as part
    // of the name. Success means the request was handed over, not that the document is already on
    // screen.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())))
        throw EEmError(QStringLiteral("Impossibile aprire \"%1\" con il programma predefinito").arg(shown));
}

void TEmUserPort::StartProgram(const QString& program, const QStringList& arguments) {
    if (program.isEmpty())
        throw EEmError(QStringLiteral("Impossibile avviare il programma: nessun programma indicato"));
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // The program runs on its own after this local QProcess is gone. Arguments are passed as a
    // list with no shell between, so one containing spaces stays one argument.
    if (!process.startDetached())
        throw EEmError(QStringLiteral("Impossibile avviare il programma \"%1\": %2")
                           .arg(QDir::toNativeSeparators(program), process.errorString()));
}

int TEmUserPort::RunProgram(const QString& program, const QStringList& arguments) {
    if (program.isEmpty())
        throw EEmError(QStringLiteral("Impossibile avviare il programma: nessun programma indicato"));
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    // Waiting for the start first separates a program that could not be launched from one that ran
    // and failed. -1 means no time limit.
    if (!process.waitForStarted(-1))
        throw EEmError(QStringLiteral("Impossibile avviare il programma \"%1\": %2")
                           .arg(QDir::toNativeSeparators(program), process.errorString()));
    // Without -1 the wait would give up after Qt's default of 30 seconds. The caller's thread is
    // blocked until the program ends.
    process.waitForFinished(-1);
    // Only a crash is an error here. A nonzero exit code is a normal end and goes back to the
    // caller to judge.
    if (process.exitStatus() != QProcess::NormalExit)
        throw EEmError(QStringLiteral("Il programma \"%1\" è terminato in modo anomalo")
                           .arg(QDir::toNativeSeparators(program)));
    return process.exitCode();
}

// ---- console port -----------------------------------------------------------------------------

TEmConsoleUserPort::TEmConsoleUserPort(QTextStream* out) : m_out(out) {}

void TEmConsoleUserPort::Write(const QString& line) {
    QTextStream& s = m_out ? *m_out : StdErr();
    s << line << '\n';
    // Flushed line by line, so the text is out even if the program stops right afterwards.
    s.flush();
}

int TEmConsoleUserPort::MessageBox(const QString& text, int flags) {
    TEmUserMessage m;
    m.kind = TEmUserMessage::Box;
    m.text = text;
    m.flags = flags;
    // A message box has one possible outcome here; the flags affect only the printed caption.
    m.answer = mrOk;
    Write(Describe(m));
    return mrOk;
}

int TEmConsoleUserPort::MessageDlg(const QString& text, TEmMsgDlgType type, TEmMsgDlgButtons buttons,
                                   TEmMsgDlgBtn defaultButton) {
    TEmUserMessage m;
    m.kind = TEmUserMessage::Dialog;
    m.text = text;
    m.type = type;
    m.buttons = buttons;
    m.defaultButton = defaultButton;
    // Nobody is there to ask, so the question gets its default button: Yes and No with no default
    // given answers mrYes.
    m.answer = EmModalResultOf(EmEffectiveDefault(buttons, defaultButton));
    Write(Describe(m));
    return m.answer;
}

int TEmConsoleUserPort::ShowModal(QDialog& dialog) {
    // The dialog is never shown. The result is set before reject() so that an override which
    // declines to close still leaves Rejected to be read below.
    dialog.setResult(QDialog::Rejected);
    dialog.reject();
    TEmUserMessage m;
    m.kind = TEmUserMessage::Modal;
    m.text = QString::fromLatin1(dialog.metaObject()->className());
    m.answer = dialog.result();
    Write(Describe(m));
    return m.answer;
}

// ---- scripted port ----------------------------------------------------------------------------

int TEmScriptedUserPort::Record(TEmUserMessage message) {
    // Recorded first, then echoed; the answer is handed back so callers can end with this call.
    m_messages << message;
    Echo(message);
    return message.answer;
}

void TEmScriptedUserPort::Echo(const TEmUserMessage& message) {
    if (!m_echo)
        return;
    *m_echo << Describe(message) << '\n';
    m_echo->flush();
}

int TEmScriptedUserPort::CheckOffered(int answer, const TEmUserMessage& message) {
    // Turning the result back into a button lets it be tested against those offered. mrNone
    // belongs to no button and is therefore refused.
    const TEmMsgDlgBtn b = EmButtonOfResult(answer);
    if (b == mbNone || !message.buttons.testFlag(b))
        throw EEmError(QStringLiteral("Risposta '%1' non prevista alla domanda: %2")
                           .arg(AnswerText(answer), message.text));
    return answer;
}

int TEmScriptedUserPort::MessageBox(const QString& text, int flags) {
    TEmUserMessage m;
    m.kind = TEmUserMessage::Box;
    m.text = text;
    m.flags = flags;
    m.answer = mrOk;
    return Record(m);
}

int TEmScriptedUserPort::MessageDlg(const QString& text, TEmMsgDlgType type, TEmMsgDlgButtons buttons,
                                    TEmMsgDlgBtn defaultButton) {
    TEmUserMessage m;
    m.kind = TEmUserMessage::Dialog;
    m.text = text;
    m.type = type;
    m.buttons = buttons;
    m.defaultButton = defaultButton;
    // Answers are looked for in a fixed order: the queue, the text rules, then strict mode's error
    // or the fallback. This default is used for notices and when the fallback does not fit.
    const int byDefault = EmModalResultOf(EmEffectiveDefault(buttons, defaultButton));

    // A notice is not a question: nothing to choose.
    if (EmButtonList(buttons).size() <= 1) {
        m.answer = byDefault;
        return Record(m);
    }

    // The message is recorded even when the script is found wanting, so a test can see it.
    const auto scripted = [&](int answer) {
        try {
            m.answer = CheckOffered(answer, m);
        } catch (...) {
            // mrNone marks a question that got no valid answer.
            m.answer = mrNone;
            Record(m);
            throw;
        }
        return Record(m);
    };

    // The queue wins over the rules, and its answer is used up even when the question does not
    // offer it.
    if (!m_queue.isEmpty())
        return scripted(m_queue.takeFirst());

    for (TextRule& rule : m_rules) {
        // Zero means used up, and a negative count never runs out. Rules are tried in the order
        // they were added, and the first match wins.
        if (rule.remaining == 0)
            continue;
        const bool matches = rule.isPattern ? rule.pattern.match(text).hasMatch() : text.contains(rule.substring);
        if (!matches)
            continue;
        // Counted before the answer is checked, so a refused answer uses up a turn too. A rule
        // added with 2 answers two matching questions and then lets later rules have a turn.
        if (rule.remaining > 0)
            --rule.remaining;
        return scripted(rule.answer);
    }

    if (m_strict) {
        m.answer = mrNone;
        Record(m);
        throw EEmError(QStringLiteral("Domanda senza risposta: %1").arg(text));
    }
    const TEmMsgDlgBtn fallback = EmButtonOfResult(m_fallback);
    // The fallback applies only where its button is offered: with mrNo as fallback, an OK/Cancel
    // question still gets its own default. An unset fallback, mrNone, leads there too.
    m.answer = fallback != mbNone && buttons.testFlag(fallback) ? m_fallback : byDefault;
    return Record(m);
}

int TEmScriptedUserPort::ShowModal(QDialog& dialog) {
    TEmUserMessage m;
    m.kind = TEmUserMessage::Modal;
    m.text = QString::fromLatin1(dialog.metaObject()->className());
    m.objectName = dialog.objectName();

    const QStringList names = DialogNames(dialog);
    DialogRule* found = nullptr;
    for (DialogRule& rule : m_dialogRules) {
        // The first rule that is not used up and carries any of the dialog's names is taken.
        if (rule.remaining != 0 && names.contains(rule.name)) {
            found = &rule;
            break;
        }
    }
    // Strict mode stops before the dialog is touched, after recording it with mrNone.
    if (!found && m_strict) {
        m.answer = mrNone;
        Record(m);
        throw EEmError(QStringLiteral("Finestra senza risposta: %1")
                           .arg(dialog.objectName().isEmpty() ? m.text : dialog.objectName()));
    }

    dialog.setResult(QDialog::Rejected);  // as exec() starts
    if (!found) {
        dialog.reject();
    } else {
        // Counted before the callback runs, because the callback may add or clear rules and leave
        // this pointer dangling.
        if (found->remaining > 0)
            --found->remaining;
        const DialogCallback callback = found->callback;  // the rule list may change inside it
        const bool accept = found->accept;
        // The callback can fill in the dialog, and the value it returns decides how the dialog
        // ends.
        if (callback)
            EndDialog(dialog, callback(dialog));
        else
            EndDialog(dialog, accept ? QDialog::Accepted : QDialog::Rejected);
    }
    // Read back from the dialog, not taken from the rule: an accept() that refuses the data leaves
    // the Rejected set above. Messages raised during the callback are recorded before the dialog's
    // own entry.
    m.answer = dialog.result();
    return Record(m);
}

void TEmScriptedUserPort::RecordShell(TEmShellRequest request) {
    // Recorded and echoed before the failure below, so a request made to fail can still be
    // inspected.
    m_shellRequests << request;
    if (m_echo) {
        *m_echo << DescribeShell(request) << '\n';
        m_echo->flush();
    }
    // A nonempty failure text makes each launch request throw, which lets a script exercise the
    // caller's error path.
    if (!m_shellFailure.isEmpty())
        throw EEmError(m_shellFailure);
}

void TEmScriptedUserPort::OpenDocument(const QString& path) {
    TEmShellRequest r;
    r.kind = TEmShellRequest::OpenDocument;
    r.target = path;
    RecordShell(r);
}

void TEmScriptedUserPort::StartProgram(const QString& program, const QStringList& arguments) {
    TEmShellRequest r;
    r.kind = TEmShellRequest::StartProgram;
    r.target = program;
    r.arguments = arguments;
    RecordShell(r);
}

int TEmScriptedUserPort::RunProgram(const QString& program, const QStringList& arguments) {
    TEmShellRequest r;
    r.kind = TEmShellRequest::StartProgram;
    r.target = program;
    r.arguments = arguments;
    // Both kinds of launch are stored as StartProgram; this flag tells a waited one apart.
    r.wait = true;
    RecordShell(r);
    // Reported as a successful exit, since no program was run.
    return 0;
}

void TEmScriptedUserPort::QueueAnswer(int modalResult) { m_queue << modalResult; }

void TEmScriptedUserPort::AddRule(const QString& substring, int modalResult, int times) {
    TextRule rule;
    // The match is case-sensitive and may fall anywhere in the text. An empty substring fits every
    // question.
    rule.substring = substring;
    rule.answer = modalResult;
    rule.remaining = times;
    m_rules << rule;
}

void TEmScriptedUserPort::AddRule(const QRegularExpression& pattern, int modalResult, int times) {
    TextRule rule;
    // The pattern may match anywhere in the text unless it carries its own anchors.
    rule.pattern = pattern;
    rule.isPattern = true;
    rule.answer = modalResult;
    rule.remaining = times;
    m_rules << rule;
}

void TEmScriptedUserPort::SetFallbackAnswer(int modalResult) { m_fallback = modalResult; }

void TEmScriptedUserPort::AcceptDialog(const QString& name, DialogCallback callback, int times) {
    // With an empty callback the dialog is simply accepted.
    m_dialogRules << DialogRule{name, true, std::move(callback), times};
}

void TEmScriptedUserPort::CancelDialog(const QString& name, int times) {
    m_dialogRules << DialogRule{name, false, {}, times};
}

// Drops the prepared answers, rules and failure text. Recorded messages and launch requests,
// strict mode and the echo stream stay as they are.
void TEmScriptedUserPort::ClearScript() {
    m_queue.clear();
    m_rules.clear();
    m_dialogRules.clear();
    m_fallback = mrNone;
    m_shellFailure.clear();
}

TEmUserMessage TEmScriptedUserPort::LastMessage() const {
    // With nothing recorded, a default-constructed message is returned, so callers need no check
    // before reading it.
    return m_messages.isEmpty() ? TEmUserMessage() : m_messages.last();
}

QStringList TEmScriptedUserPort::Texts() const {
    QStringList texts;
    for (const TEmUserMessage& m : m_messages)
        if (m.kind != TEmUserMessage::Modal)
            texts << m.text;
    return texts;
}
