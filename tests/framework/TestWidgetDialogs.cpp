// Framework dialogs shown through the scripted port: OK/Annulla with its data check, ownership, and
// the wizard's named page paths.
#include "EmDialogs.h"
#include "EmExceptions.h"
#include "EmScriptedUserPort.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Makes the data check scriptable: an empty missing lets OK through, any other text refuses it.
class TfmTestDlg : public TfmEmOkCancDlg {
public:
    using TfmEmOkCancDlg::TfmEmOkCancDlg;
    QString missing;  // when set, OK is refused with this warning
    // Counts the calls of CheckData, so a test can prove that a path did not reach it.
    int checks = 0;

protected:
    // Refuses by throwing; the dialog turns the exception into a message box and a result of 0, so
    // nothing reaches the caller of Execute.
    void CheckData() override {
        ++checks;
        if (!missing.isEmpty())
            throw EEmWarning(missing);
    }
};

class WidgetDialogs : public ::testing::Test {
protected:
    TEmScriptedUserPort port;
    TEmUserPortScope scope{port};
};

TEST_F(WidgetDialogs, OkEndsWithOneUnlessTheDataCheckRefuses) {
    TfmTestDlg dlg;
    dlg.SetAutoDestroy(false);
    EXPECT_EQ(dlg.OkButton()->text(), "OK");
    EXPECT_EQ(dlg.CancelButton()->text(), "Annulla");

    // The answer must be set before Execute, which returns only once the dialog has been answered.
    // The name is that of the base class: TfmTestDlg has no Q_OBJECT macro, so Qt's meta-object
    // does not know its own name.
    port.AcceptDialog("TfmEmOkCancDlg", {}, 1);
    EXPECT_EQ(dlg.Execute(), 1);

    dlg.missing = "Indicare l'anno";
    port.AcceptDialog("TfmEmOkCancDlg", {}, 1);
    EXPECT_EQ(dlg.Execute(), 0);
    EXPECT_EQ(port.Texts(), QStringList{"Indicare l'anno"});
    // The port records other kinds of messages as well, so the flags are compared for boxes alone.
    for (const TEmUserMessage& m : port.Messages()) {
        if (m.kind == TEmUserMessage::Box) {
            EXPECT_EQ(m.flags, mbIconWarning);
        }
    }

    port.CancelDialog("TfmEmOkCancDlg", 1);
    // The earlier runs already raised the counter, so the check compares before and after instead
    // of expecting a fixed number.
    const int checksBefore = dlg.checks;
    EXPECT_EQ(dlg.Execute(), 0);
    EXPECT_EQ(dlg.checks, checksBefore) << "cancelling never checks the data";
}

TEST_F(WidgetDialogs, AutoDestroyDeletesOnlyHeapDialogs) {
    // This single answer serves the three Execute calls of the test.
    port.AcceptDialog("TfmEmOkCancDlg");
    // QPointer turns null when its object is deleted, which lets the test ask about a dialog that
    // may no longer exist.
    QPointer<TfmEmOkCancDlg> owned = new TfmEmOkCancDlg;
    QPointer<TfmEmOkCancDlg> kept = new TfmEmOkCancDlg;
    kept->SetAutoDestroy(false);
    EXPECT_TRUE(owned->OnHeap());
    EXPECT_EQ(owned->Execute(), 1);
    EXPECT_EQ(kept->Execute(), 1);
    {
        TfmEmOkCancDlg onStack;
        EXPECT_FALSE(onStack.OnHeap());
        EXPECT_EQ(onStack.Execute(), 1);  // never deleted by Execute
    }
    // Auto-destroy goes through deferred deletion, which needs an event loop. None runs here, so
    // the pending deletions are delivered by hand; before this point owned might still be alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(owned.isNull());
    ASSERT_FALSE(kept.isNull());
    // With auto-destroy off the dialog outlives Execute, so its result can still be read, and the
    // test has to delete it.
    EXPECT_EQ(kept->result(), 1);
    delete kept.data();
}

// Four pages and two paths that share the first and last page and differ in the middle one. The
// fields steer the overridden hooks and record their calls.
class TfmTestWizard : public TfmEmWizard {
public:
    // Pages come first, since Add refuses a path naming a page that does not exist. Activating a
    // path shows its first page, and PageShown already reaches the override from this body because
    // the members are built by then, so shown starts with "tsStart".
    TfmTestWizard() {
        for (const char* name : {"tsStart", "tsServizi", "tsCompensi", "tsFine"})
            AddPage(new QLabel(QString::fromLatin1(name)), QString::fromLatin1(name));
        Paths().Add("servizi", {"tsStart", "tsServizi", "tsFine"});
        Paths().Add("compensi", {"tsStart", "tsCompensi", "tsFine"});
        Paths().SetActivePath("servizi");
    }
    QString refuseLeaving;  // page that cannot be left forward
    bool complete = true;
    int applied = 0;
    QStringList shown;

protected:
    // Refuses by throwing, and going forward only; Next reports the text, returns false and leaves
    // the page where it was.
    bool PageChanging(const QString& from, const QString&, bool forward) override {
        if (forward && from == refuseLeaving)
            throw EEmWarning("Selezionare almeno un dipendente");
        return true;
    }
    void PageShown(const QString& name) override { shown << name; }
    bool PageComplete(const QString&) const override { return complete; }
    void DoApply() override { ++applied; }
};

TEST_F(WidgetDialogs, WizardWalksTheActivePathAndAppliesOnTheLastPage) {
    TfmTestWizard w;
    w.SetAutoDestroy(false);
    EXPECT_EQ(w.CurrentPageName(), "tsStart");
    EXPECT_FALSE(w.BackButton()->isEnabled());
    EXPECT_TRUE(w.NextButton()->isEnabled());
    EXPECT_FALSE(w.ApplyButton()->isEnabled());
    EXPECT_EQ(w.NextButton()->text(), "Avanti >");
    EXPECT_EQ(w.BackButton()->text(), "< Indietro");

    // "tsStart" belongs to both paths, so the page stays and only what follows it changes: Next
    // now leads to "tsCompensi".
    w.Paths().SetActivePath("compensi");
    w.NextButton()->click();
    EXPECT_EQ(w.CurrentPageName(), "tsCompensi");
    // Switching to a path that does not hold the current page restarts it.
    w.Paths().SetActivePath("servizi");
    EXPECT_EQ(w.CurrentPageName(), "tsStart");
    ASSERT_TRUE(w.Next());
    EXPECT_EQ(w.CurrentPageName(), "tsServizi");

    w.refuseLeaving = "tsServizi";
    EXPECT_FALSE(w.Next());
    EXPECT_EQ(w.CurrentPageName(), "tsServizi");
    // A single text also shows that the refusal was reported once.
    EXPECT_EQ(port.Texts(), QStringList{"Selezionare almeno un dipendente"});
    w.refuseLeaving.clear();
    ASSERT_TRUE(w.Next());
    EXPECT_EQ(w.CurrentPageName(), "tsFine");
    EXPECT_FALSE(w.NextButton()->isEnabled());
    EXPECT_FALSE(w.Next());

    // An incomplete page holds "Avanti >" and "Applica" once the buttons are checked again.
    w.complete = false;
    w.Paths().CheckButtons();
    EXPECT_FALSE(w.ApplyButton()->isEnabled());
    // Apply checks the page itself and does not count on the button being disabled; applied must
    // not grow here.
    EXPECT_FALSE(w.Apply());
    w.complete = true;
    w.Paths().CheckButtons();
    EXPECT_TRUE(w.ApplyButton()->isEnabled());
    EXPECT_TRUE(w.BackButton()->isEnabled());

    // Shown through the port: the operator clicks "Applica".
    port.AcceptDialog("TfmEmWizard", [](QDialog& d) {
        // The click applies and closes the dialog, so the result handed back to the port is the
        // one the wizard set itself.
        static_cast<TfmEmWizard&>(d).ApplyButton()->click();
        return d.result();
    });
    EXPECT_EQ(w.Execute(), 1);
    // One and not two: the attempt on the incomplete page did not reach DoApply.
    EXPECT_EQ(w.applied, 1);
    // The second "tsStart" comes from the path switch that restarted the wizard. The refused moves
    // add nothing, and neither does Execute, since "tsFine" was already showing.
    EXPECT_EQ(w.shown, (QStringList{"tsStart", "tsCompensi", "tsStart", "tsServizi", "tsFine"}));

    EXPECT_THROW(w.Paths().SetActivePath("nessuno"), EEmAssertion);
    // "tsManca" was not added as a page, so the path is refused when it is defined and not when
    // the user gets there.
    EXPECT_THROW(w.Paths().Add("rotto", {"tsStart", "tsManca"}), EEmAssertion);
    EXPECT_THROW(w.GoToPage("tsCompensi"), EEmAssertion);  // not on the active path
}

}  // namespace
