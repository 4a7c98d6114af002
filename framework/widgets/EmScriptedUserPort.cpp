/*
 * Stands in for the user: questions and dialogs are answered from a script prepared in advance,
 * and program starts are noted instead of carried out. MessageDlg looks for an answer in the
 * queue, then in the text rules, then in the fallback or default; ShowModal uses the dialog rules.
 * What was asked and answered goes through Record, and shell requests through RecordShell, so a
 * test can inspect both lists afterwards. The script has to be set up before the code under test
 * asks, and in strict mode a question or dialog without an answer throws.
 */
#include "EmScriptedUserPort.h"
#include "EmExceptions.h"

#include <QDir>
#include <QMetaObject>
#include <QTextStream>

namespace {

// Text for the echo only; the recorded request keeps its target unchanged. A program p with
// arguments a and b reads: [Avvia] p "a" "b".
QString DescribeShell(const TEmShellRequest& r) {
    switch (r.kind) {
    case TEmShellRequest::OpenDocument:
        return QStringLiteral("[Apri] %1").arg(QDir::toNativeSeparators(r.target));
    case TEmShellRequest::OpenUrl:
        return QStringLiteral("[Apri] %1").arg(r.target);
    case TEmShellRequest::StartProgram:
        break;
    }
    QString s = QStringLiteral("[Avvia] %1").arg(QDir::toNativeSeparators(r.target));
    for (const QString& a : r.arguments)
        s += QStringLiteral(" \"%1\"").arg(a);
    return s;
}

// The names a dialog rule may use: the object name, then the class and all its bases.
// TfmEmParamsDialog answers to fmEmParams, TfmEmParamsDialog, QDialog, QWidget and QObject, so a
// rule for QDialog fits every dialog.
QStringList DialogNames(const QDialog& dialog) {
    QStringList names;
    if (!dialog.objectName().isEmpty())
        names << dialog.objectName();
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


int TEmScriptedUserPort::Record(TEmUserMessage message) {
    m_messages << message;
    Echo(message);
    return message.answer;
}

void TEmScriptedUserPort::Echo(const TEmUserMessage& message) {
    if (!m_echo)
        return;
    *m_echo << EmDescribeMessage(message) << '\n';
    m_echo->flush();
}

// Refuses an answer a real user could not give, such as Yes to a question offering only OK and
// Cancel.
int TEmScriptedUserPort::CheckOffered(int answer, const TEmUserMessage& message) {
    const TEmMsgDlgBtn b = EmButtonOfResult(answer);
    if (b == mbNone || !message.buttons.testFlag(b))
        throw EEmError(QStringLiteral("Risposta '%1' non prevista alla domanda: %2")
                           .arg(EmAnswerText(answer), message.text));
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

// A message with one button or none returns before the script is consulted, so it uses up neither
// a queued answer nor a rule.
int TEmScriptedUserPort::MessageDlg(const QString& text, TEmMsgDlgType type, TEmMsgDlgButtons buttons,
                                    TEmMsgDlgBtn defaultButton) {
    TEmUserMessage m;
    m.kind = TEmUserMessage::Dialog;
    m.text = text;
    m.type = type;
    m.buttons = buttons;
    m.defaultButton = defaultButton;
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
            m.answer = mrNone;
            Record(m);
            throw;
        }
        return Record(m);
    };

    // A queued answer is taken out even if CheckOffered then refuses it.
    if (!m_queue.isEmpty())
        return scripted(m_queue.takeFirst());

    for (TextRule& rule : m_rules) {
        // remaining is 0 for a spent rule and negative for one without limit. A rule added with 2
        // answers two questions; the third passes on to the rules after it. Among rules that
        // match, the one added first wins.
        if (rule.remaining == 0)
            continue;
        const bool matches = rule.isPattern ? rule.pattern.match(text).hasMatch() : text.contains(rule.substring);
        if (!matches)
            continue;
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
    // The fallback counts only if its button is offered; otherwise the question gets its default
    // button's result.
    m.answer = fallback != mbNone && buttons.testFlag(fallback) ? m_fallback : byDefault;
    return Record(m);
}

// The dialog is never shown and no event loop runs: the callback works on its widgets directly,
// and EndDialog then closes it.
int TEmScriptedUserPort::ShowModal(QDialog& dialog) {
    TEmUserMessage m;
    m.kind = TEmUserMessage::Modal;
    m.text = QString::fromLatin1(dialog.metaObject()->className());
    m.objectName = dialog.objectName();

    const QStringList names = DialogNames(dialog);
    DialogRule* found = nullptr;
    for (DialogRule& rule : m_dialogRules) {
        if (rule.remaining != 0 && names.contains(rule.name)) {
            found = &rule;
            break;
        }
    }
    if (!found && m_strict) {
        m.answer = mrNone;
        Record(m);
        throw EEmError(QStringLiteral("Finestra senza risposta: %1")
                           .arg(dialog.objectName().isEmpty() ? m.text : dialog.objectName()));
    }

    // If an overridden accept() refuses, as TfmEmParamsDialog does on an invalid value, this
    // result stays and the answer is Rejected.
    dialog.setResult(QDialog::Rejected);  // as exec() starts
    if (!found) {
        dialog.reject();
    } else {
        if (found->remaining > 0)
            --found->remaining;
        // Both fields are copied because found points into m_dialogRules, and a callback that adds
        // or clears rules could leave it dangling. The count is lowered earlier, so a dialog
        // opened inside the callback sees this use already spent.
        const DialogCallback callback = found->callback;  // the rule list may change inside it
        const bool accept = found->accept;
        if (callback)
            EndDialog(dialog, callback(dialog));
        else
            EndDialog(dialog, accept ? QDialog::Accepted : QDialog::Rejected);
    }
    // Recorded last, so messages raised while the dialog was being ended stand before it in the
    // list.
    m.answer = dialog.result();
    return Record(m);
}

void TEmScriptedUserPort::RecordShell(TEmShellRequest request) {
    m_shellRequests << request;
    if (m_echo) {
        *m_echo << DescribeShell(request) << '\n';
        m_echo->flush();
    }
    // Thrown after recording, so the failed request can still be seen. The failure text is not
    // reset here and hits later requests too.
    if (!m_shellFailure.isEmpty())
        throw EEmError(m_shellFailure);
}

void TEmScriptedUserPort::OpenDocument(const QString& path) {
    TEmShellRequest r;
    r.kind = TEmShellRequest::OpenDocument;
    r.target = path;
    RecordShell(r);
}

void TEmScriptedUserPort::OpenUrl(const QString& url) {
    TEmShellRequest r;
    r.kind = TEmShellRequest::OpenUrl;
    r.target = url;
    RecordShell(r);
}

void TEmScriptedUserPort::StartProgram(const QString& program, const QStringList& arguments) {
    TEmShellRequest r;
    r.kind = TEmShellRequest::StartProgram;
    r.target = program;
    r.arguments = arguments;
    RecordShell(r);
}

// Shares its kind with StartProgram; wait tells the two apart. A set failure throws before the
// handler runs, and without a handler the result is 0.
int TEmScriptedUserPort::RunProgram(const QString& program, const QStringList& arguments) {
    TEmShellRequest r;
    r.kind = TEmShellRequest::StartProgram;
    r.target = program;
    r.arguments = arguments;
    r.wait = true;
    RecordShell(r);
    return m_programHandler ? m_programHandler(program, arguments) : 0;
}

// The answer is not checked here, only when a question takes it.
void TEmScriptedUserPort::QueueAnswer(int modalResult) { m_queue << modalResult; }

void TEmScriptedUserPort::AddRule(const QString& substring, int modalResult, int times) {
    TextRule rule;
    rule.substring = substring;
    rule.answer = modalResult;
    rule.remaining = times;
    m_rules << rule;
}

// The pattern may match anywhere in the text unless it is anchored.
void TEmScriptedUserPort::AddRule(const QRegularExpression& pattern, int modalResult, int times) {
    TextRule rule;
    rule.pattern = pattern;
    rule.isPattern = true;
    rule.answer = modalResult;
    rule.remaining = times;
    m_rules << rule;
}

void TEmScriptedUserPort::SetFallbackAnswer(int modalResult) { m_fallback = modalResult; }

// With a callback, its return value decides how the dialog ends; without one the dialog is
// accepted.
void TEmScriptedUserPort::AcceptDialog(const QString& name, DialogCallback callback, int times) {
    m_dialogRules << DialogRule{name, true, std::move(callback), times};
}

void TEmScriptedUserPort::CancelDialog(const QString& name, int times) {
    m_dialogRules << DialogRule{name, false, {}, times};
}

// Forgets the script only: recorded messages and shell requests, strict mode and the echo stay as
// they are.
void TEmScriptedUserPort::ClearScript() {
    m_queue.clear();
    m_rules.clear();
    m_dialogRules.clear();
    m_fallback = mrNone;
    m_shellFailure.clear();
    m_programHandler = {};
}

TEmUserMessage TEmScriptedUserPort::LastMessage() const {
    return m_messages.isEmpty() ? TEmUserMessage() : m_messages.last();
}

// Modal entries are left out because their text is a class name, not something the user would
// read.
QStringList TEmScriptedUserPort::Texts() const {
    QStringList texts;
    for (const TEmUserMessage& m : m_messages)
        if (m.kind != TEmUserMessage::Modal)
            texts << m.text;
    return texts;
}
