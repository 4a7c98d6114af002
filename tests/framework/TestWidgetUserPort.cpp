// The desktop user port, shown offscreen and answered from a timer as an operator would.
#include "EmQtUserPort.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Checks the desktop port by letting it open real message boxes and dialogs, which block the
// caller in their own event loop. So each test first arms WhenModal, whose timer keeps firing
// inside that loop, and only then calls the port; the helper notes what the box shows and answers
// it by a button or by Escape. The test then compares the returned code and the noted contents.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

// Waits for the next modal widget, records it when it is a message box, and lets `act` answer it.
void WhenModal(SeenBox* seen, std::function<void(QWidget*)> act) {
    // On the heap because it must outlive this call; it deletes itself once a modal widget has
    // been found.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, seen, act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        // Stopped before `act`, so a later tick cannot answer a second time. deleteLater is needed
        // because the lambda still running belongs to this timer's connection.
        timer->stop();
        timer->deleteLater();
        if (auto* box = qobject_cast<QMessageBox*>(w); box && seen) {
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            for (QAbstractButton* b : box->buttons())
                seen->buttons << b->text();
            // Sorted because the order of buttons depends on the platform. The list is appended
            // to, so a SeenBox must be fresh for each box it records.
            seen->buttons.sort();
            seen->defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        }
        act(w);
    });
    timer->start();
}

void Click(QWidget* w, const QString& caption) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (b->text() == caption) {
            b->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << caption.toStdString();
    // Ends the dialog in spite of the failure: the timer has stopped, so nothing else here would
    // close it and the port's call would not return.
    static_cast<QDialog*>(w)->reject();
}

void PressEscape(QWidget* w) {
    QTest::keyClick(w, Qt::Key_Escape);
}

TEST(WidgetUserPort, QuestionsUseItalianButtonsDefaultAndEscape) {
    TEmQtUserPort port;
    SeenBox seen;
    WhenModal(&seen, [](QWidget* w) { Click(w, QStringLiteral("Sì")); });
    EXPECT_EQ(port.MessageDlg("Cancellare la riga?", TEmMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, mbNo),
              mrYes);
    EXPECT_EQ(seen.title, "Conferma");
    EXPECT_EQ(seen.text, "Cancellare la riga?");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, (QStringList{"Annulla", "No", "Sì"}));
    EXPECT_EQ(seen.defaultButton, "No");

    struct Case {
        TEmMsgDlgButtons buttons;
        int escapeAnswer;
    };
    // In these sets Escape gives Cancel when it is offered, otherwise No, Abort or the lone OK.
    for (const Case& c : {Case{mbYes | mbNo | mbCancel, mrCancel}, Case{mbYes | mbNo, mrNo},
                          Case{mbAbort | mbRetry | mbIgnore, mrAbort}, Case{mbOK, mrOk}}) {
        WhenModal(nullptr, PressEscape);
        EXPECT_EQ(port.MessageDlg("Continuare?", TEmMsgDlgType::mtWarning, c.buttons, mbNone), c.escapeAnswer);
    }

    // A default that is not offered falls back to the first offered button.
    seen = SeenBox();
    WhenModal(&seen, [](QWidget* w) { Click(w, QStringLiteral("Sì a tutti")); });
    EXPECT_EQ(port.MessageDlg("Sovrascrivere?", TEmMsgDlgType::mtCustom, mbYesToAll | mbNoToAll, mbCancel),
              mrYesToAll);
    EXPECT_EQ(seen.defaultButton, "No a tutti");  // mbNoToAll comes first in layout order
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
}

TEST(WidgetUserPort, MessageBoxIconsAndTitlesFollowTheFlags) {
    TEmQtUserPort port;
    struct Case {
        int flags;
        QMessageBox::Icon icon;
        const char* title;
    };
    for (const Case& c : {Case{mbIconError, QMessageBox::Critical, "Errore"},
                          Case{mbIconWarning, QMessageBox::Warning, "Attenzione"},
                          Case{mbIconInformation, QMessageBox::Information, "Informazione"}}) {
        SeenBox seen;
        WhenModal(&seen, [](QWidget* w) { Click(w, QStringLiteral("OK")); });
        EXPECT_EQ(port.MessageBox("Dati mancanti", c.flags), mrOk);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.title, c.title);
        EXPECT_EQ(seen.buttons, QStringList{"OK"});
    }
}

TEST(WidgetUserPort, ShowModalReturnsTheDialogsResult) {
    TEmQtUserPort port;
    QDialog dialog;
    WhenModal(nullptr, [](QWidget* w) { static_cast<QDialog*>(w)->done(1); });
    EXPECT_EQ(port.ShowModal(dialog), 1);
    // The same dialog is run again; Escape must give 0, not the 1 of the first run.
    WhenModal(nullptr, PressEscape);
    EXPECT_EQ(port.ShowModal(dialog), 0);
}

}  // namespace
