// The user-interaction port: routing through the installed port, the scripted answers, the record,
// dialogs ended as their buttons would, and the console port used when none is installed.
#include "EmExceptions.h"
#include "EmScriptedUserPort.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// A form with its own OK logic: accepting with an empty name is refused, as a real form would.
class TfmTestAnagrafica : public QDialog {
    Q_OBJECT
public:
    // The line edit is a child of the form, which deletes it.
    TfmTestAnagrafica() : edName(new QLineEdit(this)) {}
    // With an empty name the base accept() is not reached, so the dialog is neither closed nor
    // given the result 1. A port that ends the form through accept() therefore reports 0.
    void accept() override {
        if (!edName->text().isEmpty())
            QDialog::accept();
    }
    QLineEdit* edName;
};

const TEmMsgDlgButtons kYesNo = mbYes | mbNo;
const TEmMsgDlgButtons kYesNoCancel = mbYes | mbNo | mbCancel;

// The default is No, so a Yes from a call without further arguments can only come from the script.
int Ask(const QString& text, TEmMsgDlgButtons buttons = kYesNo, TEmMsgDlgBtn def = mbNo) {
    return EmMessageDlg(text, TEmMsgDlgType::mtWarning, buttons, def);
}

using VelmoraTest::ErrorOf;

TEST(UserPort, ScopesInstallAndRestorePorts) {
    // Whatever port was active before the test is remembered by address, because the outer scope
    // must bring back that very object.
    TEmUserPort* const outside = &EmUserPort();
    TEmScriptedUserPort a, b;
    {
        TEmUserPortScope sa(a);
        EXPECT_EQ(&EmUserPort(), &a);
        {
            TEmUserPortScope sb(b);
            EmMessageBox(QStringLiteral("interno"), mbIconWarning);
        }
        EXPECT_EQ(&EmUserPort(), &a);
        EmMessageBox(QStringLiteral("esterno"), mbIconError);
    }
    EXPECT_EQ(&EmUserPort(), outside);
    EXPECT_EQ(a.Texts(), QStringList{QStringLiteral("esterno")});
    EXPECT_EQ(b.Texts(), QStringList{QStringLiteral("interno")});
    // The icon argument is recorded as its number: mbIconWarning is 48, and mbIconError is 16 in
    // the error test below.
    EXPECT_EQ(b.LastMessage().flags, 48);
    EXPECT_EQ(b.LastMessage().answer, mrOk);
}

// The requested default counts only if its button is offered; otherwise the first offered button
// in layout order is taken, and an empty set falls back to OK.
TEST(UserPort, DefaultButtonRules) {
    EXPECT_EQ(EmEffectiveDefault(kYesNo, mbNo), mbNo);
    EXPECT_EQ(EmEffectiveDefault(kYesNo, mbCancel), mbYes);  // not offered: first in layout order
    EXPECT_EQ(EmEffectiveDefault(mbOK | mbCancel, mbNone), mbOK);
    EXPECT_EQ(EmEffectiveDefault(mbCancel | mbYesToAll, mbNone), mbCancel);
    EXPECT_EQ(EmEffectiveDefault(TEmMsgDlgButtons(), mbNone), mbOK);
    // Sets the ten lowest bits and sends each listed button to its modal result and back; two
    // buttons sharing one result would fail here.
    for (TEmMsgDlgBtn b : EmButtonList(TEmMsgDlgButtons(0x3FF)))
        EXPECT_EQ(EmButtonOfResult(EmModalResultOf(b)), b);
    // The results are pinned as numbers, so renumbering the enum breaks the test even if the round
    // trip above still works.
    EXPECT_EQ(EmModalResultOf(mbYes), 6);
    EXPECT_EQ(EmModalResultOf(mbYesToAll), 10);
}

// Queue first, then rules in order (with their use counts), then the fallback, then the default.
TEST(UserPort, QuestionsAreAnsweredQueueRulesFallbackDefault) {
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    port.QueueAnswer(mrYes);
    port.QueueAnswer(mrCancel);
    // Good for one use. The first "Sovrascrivere?" below is answered from the queue and does not
    // spend it; the second takes this Yes, and the third passes on to the last rule's No.
    port.AddRule(QStringLiteral("Sovrascrivere"), mrYes, 1);
    // The pattern is anchored at the start: "Rossi Mario: periodi sovrapposti" matches, "Mario
    // Rossi: periodi" does not.
    port.AddRule(QRegularExpression(QStringLiteral("^Rossi .*periodi")), mrNo);
    port.AddRule(QStringLiteral("Sovrascrivere"), mrNo);

    EXPECT_EQ(Ask(QStringLiteral("Sovrascrivere?")), mrYes);                    // queue
    EXPECT_EQ(Ask(QStringLiteral("Continuare?"), kYesNoCancel), mrCancel);      // queue
    EXPECT_EQ(Ask(QStringLiteral("Sovrascrivere?")), mrYes);                    // first rule, once
    EXPECT_EQ(Ask(QStringLiteral("Sovrascrivere?")), mrNo);                     // third rule
    // The default here is Yes, so the No must come from the rule.
    EXPECT_EQ(Ask(QStringLiteral("Rossi Mario: periodi sovrapposti"), kYesNo, mbYes), mrNo);  // pattern
    EXPECT_EQ(Ask(QStringLiteral("Mario Rossi: periodi"), kYesNo, mbYes), mrYes);  // no match: default
    port.SetFallbackAnswer(mrNo);
    EXPECT_EQ(Ask(QStringLiteral("Altro?"), kYesNo, mbYes), mrNo);                // fallback
    // The fallback No is not among OK and Cancel, so the default is used and nothing is thrown. A
    // queued answer or a rule that does not fit is treated as an error instead.
    EXPECT_EQ(Ask(QStringLiteral("Altro?"), mbOK | mbCancel, mbCancel), mrCancel);  // fallback not offered
    // Each of the eight questions is recorded, whichever source answered it.
    EXPECT_EQ(port.Messages().size(), 8);
    EXPECT_EQ(port.LastMessage().kind, TEmUserMessage::Dialog);
    EXPECT_EQ(port.LastMessage().buttons, mbOK | mbCancel);
    EXPECT_EQ(port.LastMessage().answer, mrCancel);
}

TEST(UserPort, NoticesNeverConsumeTheQueue) {
    TEmScriptedUserPort port;
    port.SetStrict(true);
    TEmUserPortScope scope(port);
    // If a notice took this No, it would fail as an answer not offered, and the real question at
    // the end would find the queue empty in strict mode.
    port.QueueAnswer(mrNo);
    EXPECT_EQ(EmMessageDlg(QStringLiteral("Fine operazione"), TEmMsgDlgType::mtWarning, mbOK), mrOk);
    EXPECT_EQ(EmMessageBox(QStringLiteral("Errore"), mbIconError), mrOk);
    EXPECT_EQ(port.QueuedAnswers(), 1);
    EXPECT_EQ(Ask(QStringLiteral("Procedere?")), mrNo);
}

TEST(UserPort, ScriptOutOfStepOrMissingThrowsAndIsRecorded) {
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    port.QueueAnswer(mrOk);
    EXPECT_EQ(ErrorOf([] { Ask(QStringLiteral("Cancellare la dichiarazione?")); }),
              QStringLiteral("Risposta 'OK' non prevista alla domanda: Cancellare la dichiarazione?"));
    // The unsuitable OK was removed from the queue even though it was refused, so the next
    // question gets as far as this rule. Its "yes to all" is not offered either.
    port.AddRule(QStringLiteral("file"), mrYesToAll);
    EXPECT_EQ(ErrorOf([] { Ask(QStringLiteral("Creare il file?")); }),
              QStringLiteral("Risposta 'Sì a tutti' non prevista alla domanda: Creare il file?"));

    // "Ricalcolare?" does not contain "file" and the queue is empty. Without strict mode the
    // default No would be returned.
    port.SetStrict(true);
    EXPECT_EQ(ErrorOf([] { Ask(QStringLiteral("Ricalcolare?")); }),
              QStringLiteral("Domanda senza risposta: Ricalcolare?"));
    ASSERT_EQ(port.Messages().size(), 3);
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("Ricalcolare?"));
    // The question is recorded before the throw, and mrNone marks that it got no answer.
    EXPECT_EQ(port.LastMessage().answer, mrNone);

    port.Clear();
    port.ClearScript();
    EXPECT_TRUE(port.Messages().isEmpty());
    // On an empty record LastMessage gives an empty message, so it may be called without checking
    // first.
    EXPECT_EQ(port.LastMessage().text, QString());
    EXPECT_THROW(Ask(QStringLiteral("Creare il file?")), EEmError);  // the rule is gone
}

TEST(UserPort, ShowErrorByExceptionKind) {
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    EmShowError(EEmWarning(QStringLiteral("Dati mancanti")));
    // An abort is silent: five errors are shown here but only four messages are expected.
    EmShowError(EEmAbort());
    EmShowError(EEmError(QStringLiteral("Errore del database")));
    // The second argument does not appear in the message shown to the user.
    EmShowError(EEmAssertion(QStringLiteral("Query: XYZ"), QStringLiteral("PesCQueryText")));
    EmShowError(std::runtime_error("disco pieno è"));
    // Only the warning has the flag 48; the other kinds, a plain standard exception included, are
    // shown as errors with 16.
    const QList<QPair<QString, int>> expected = {{QStringLiteral("Dati mancanti"), 48},
                                                 {QStringLiteral("Errore del database"), 16},
                                                 {QStringLiteral("Query: XYZ"), 16},
                                                 {QStringLiteral("disco pieno è"), 16}};
    ASSERT_EQ(port.Messages().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(port.Messages()[i].kind, TEmUserMessage::Box);
        EXPECT_EQ(port.Messages()[i].text, expected[i].first);
        EXPECT_EQ(port.Messages()[i].flags, expected[i].second);
    }
}

TEST(UserPort, DialogsByClassNameObjectNameAndBaseClass) {
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    // The function fills in the form and returns 1, after which the port ends the dialog through
    // its accept(). The last argument limits the rule to one use, so the second showing of the
    // form goes to the next rule.
    port.AcceptDialog(QStringLiteral("TfmTestAnagrafica"), [](QDialog& d) {
        // The cast relies on the rule naming this very class.
        static_cast<TfmTestAnagrafica&>(d).edName->setText(QStringLiteral("ROSSI"));
        return 1;
    }, 1);
    port.AcceptDialog(QStringLiteral("TfmTestAnagrafica"));  // then without filling: accept() refuses
    port.CancelDialog(QStringLiteral("dlgScelta"));
    port.AcceptDialog(QStringLiteral("QInputDialog"), [](QDialog& d) {
        static_cast<QInputDialog&>(d).setTextValue(QStringLiteral("2024"));
        return 1;
    });
    // The base class fits all the dialogs of this test, so this general rule is added after the
    // narrower ones.
    port.AcceptDialog(QStringLiteral("QDialog"));

    TfmTestAnagrafica form;
    EXPECT_EQ(EmShowModal(form), 1);
    EXPECT_EQ(form.edName->text(), QStringLiteral("ROSSI"));
    // The form still holds ROSSI from the first showing; unless it is cleared, accept() would
    // succeed.
    form.edName->clear();
    EXPECT_EQ(EmShowModal(form), 0);  // its OK logic refused an empty name

    QDialog named;
    named.setObjectName(QStringLiteral("dlgScelta"));
    EXPECT_EQ(EmShowModal(named), 0);

    QInputDialog input;
    EXPECT_EQ(EmShowModal(input), 1);
    EXPECT_EQ(input.textValue(), QStringLiteral("2024"));

    QDialog plain;
    EXPECT_EQ(EmShowModal(plain), 1);  // matched through its base class

    QDialog custom;
    // Drops the rules but not the record: the count of six below still includes the five dialogs
    // shown before this call.
    port.ClearScript();
    port.AcceptDialog(QStringLiteral("QDialog"), [](QDialog&) { return 7; });
    // A result other than 1 given by the function is returned as it is, as a form with its own
    // result codes would do.
    EXPECT_EQ(EmShowModal(custom), 7);

    ASSERT_EQ(port.Messages().size(), 6);
    EXPECT_EQ(port.Messages()[0].kind, TEmUserMessage::Modal);
    EXPECT_EQ(port.Messages()[0].text, QStringLiteral("TfmTestAnagrafica"));
    EXPECT_EQ(port.Messages()[2].objectName, QStringLiteral("dlgScelta"));
    EXPECT_TRUE(port.Texts().isEmpty());  // Texts() lists messages only
}

TEST(UserPort, UnscriptedDialogIsCancelledOrRefusedInStrictMode) {
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    TfmTestAnagrafica form;
    form.edName->setText(QStringLiteral("ROSSI"));
    // The form is made ready to be accepted and carries an old result of 1, so the 0 below shows
    // that the cancellation replaces it.
    form.setResult(1);
    EXPECT_EQ(EmShowModal(form), 0);
    port.SetStrict(true);
    EXPECT_EQ(ErrorOf([&] { EmShowModal(form); }), QStringLiteral("Finestra senza risposta: TfmTestAnagrafica"));
}

TEST(UserPort, EchoWritesEveryMessage) {
    QString out;
    // The port keeps a pointer to the stream, so the string and the stream are declared first and
    // outlive it.
    QTextStream stream(&out);
    TEmScriptedUserPort port;
    port.SetEcho(&stream);
    TEmUserPortScope scope(port);
    port.QueueAnswer(mrYes);
    EmMessageBox(QStringLiteral("Codice fiscale errato"), mbIconError);
    Ask(QStringLiteral("Sovrascrivere?"));
    EmMessageDlg(QStringLiteral("Fine operazione"), TEmMsgDlgType::mtWarning, mbOK);
    QDialog d;
    EmShowModal(d);
    // Only a real question shows its buttons and the answer taken; a notice with a single button
    // is written as plain text. The dialog has no rule, so it is echoed as cancelled.
    EXPECT_EQ(out, QStringLiteral("[Errore] Codice fiscale errato\n"
                                  "[Attenzione] Sovrascrivere? (Sì/No) -> Sì\n"
                                  "[Attenzione] Fine operazione\n"
                                  "[Finestra] QDialog: annullata\n"));
}

TEST(UserPort, ConsolePortWritesAndAnswersTheDefault) {
    QString out;
    QTextStream stream(&out);
    TEmConsoleUserPort port(&stream);
    TEmUserPortScope scope(port);
    EXPECT_EQ(EmMessageBox(QStringLiteral("Attenzione ai dati"), mbIconWarning), mrOk);
    EXPECT_EQ(EmMessageDlg(QStringLiteral("Continuare?"), TEmMsgDlgType::mtConfirmation, kYesNoCancel, mbCancel),
              mrCancel);
    // No default is passed, so the first button in layout order answers: Interrompi.
    EXPECT_EQ(EmMessageDlg(QStringLiteral("Riprovare?"), TEmMsgDlgType::mtError, mbAbort | mbRetry | mbIgnore),
              mrAbort);
    QInputDialog dialog;
    EXPECT_EQ(EmShowModal(dialog), 0);
    // This port does not name the dialog's class, unlike the scripted port's echo.
    EXPECT_EQ(out, QStringLiteral("[Attenzione] Attenzione ai dati\n"
                                  "[Conferma] Continuare? (Sì/No/Annulla) -> Annulla\n"
                                  "[Errore] Riprovare? (Interrompi/Riprova/Ignora) -> Interrompi\n"
                                  "[Finestra] non mostrata: annullata\n"));
}

// Documents and addresses: the scripted port records them; the port without a desktop says why it
// cannot open them instead of pretending it did.
TEST(UserPort, DocumentsAndAddressesAreRecordedOrRefusedWithTheReason) {
    TEmScriptedUserPort scripted;
    {
        TEmUserPortScope scope(scripted);
        // The query string with its "&" must be recorded exactly as given.
        EmOpenUrl(QStringLiteral("https://www.example.org/faq?a=1&b=2"));
        EmOpenDocument(QStringLiteral("/percorso/guida.pdf"));
    }
    ASSERT_EQ(scripted.ShellRequests().size(), 2);
    EXPECT_EQ(scripted.ShellRequests()[0].kind, TEmShellRequest::OpenUrl);
    EXPECT_EQ(scripted.ShellRequests()[0].target, QStringLiteral("https://www.example.org/faq?a=1&b=2"));
    EXPECT_EQ(scripted.ShellRequests()[1].kind, TEmShellRequest::OpenDocument);

    QString out;
    QTextStream stream(&out);
    TEmConsoleUserPort console(&stream);
    TEmUserPortScope scope(console);
    // The running test program is a file that certainly exists, so the refusal can only be about
    // the lack of a desktop and not about a missing file.
    const QString existing = QCoreApplication::applicationFilePath();
    // An invalid address or a missing file is reported as such even though there is no desktop
    // either: the more specific reason wins.
    const struct {
        std::function<void()> open;
        QString message;
    } cases[] = {
        {[] { EmOpenUrl(QStringLiteral("https://www.example.org/")); },
         QStringLiteral("Impossibile aprire l'indirizzo \"https://www.example.org/\": nessun ambiente grafico disponibile")},
        {[] { EmOpenUrl(QStringLiteral("non è un indirizzo")); },
         QStringLiteral("Impossibile aprire l'indirizzo \"non è un indirizzo\": indirizzo non valido")},
        {[] { EmOpenUrl(QString()); }, QStringLiteral("Impossibile aprire l'indirizzo \"\": indirizzo non valido")},
        {[&] { EmOpenDocument(existing); },
         QStringLiteral("Impossibile aprire \"%1\": nessun ambiente grafico disponibile").arg(existing)},
        {[] { EmOpenDocument(QStringLiteral("/percorso/inesistente.pdf")); },
         QStringLiteral("Impossibile aprire \"/percorso/inesistente.pdf\": file o cartella inesistente")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(VelmoraTest::ErrorOf(c.open), c.message);
    }
    // The refusals travel only as exceptions; the port writes nothing, so a caller that shows the
    // error does not report it twice.
    EXPECT_TRUE(out.isEmpty());
}

}  // namespace

#include "TestUserPort.moc"
