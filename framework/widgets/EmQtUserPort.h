#pragma once
// The desktop's user port: messages and questions as Qt message boxes with Italian buttons, and
// modal dialogs shown with exec(). The desktop program installs it once at start.
//
//  * MessageBox: one "OK" button; flags 16 error, 48 warning, 64 information (32 question) choose
//    the icon and the title ("Errore", "Attenzione", "Informazione"; the application name otherwise).
//  * MessageDlg: the offered buttons in layout order with their Italian captions (EmButtonCaption),
//    the effective default (EmEffectiveDefault) as default button; Escape and the window's close
//    button answer "Annulla" when offered, else "No", else "Interrompi", else the only button.
//  * ShowModal: exec(), whose result is returned (1 when the dialog was accepted by OK).
//  * OpenDocument, OpenUrl: the desktop's default program (QDesktopServices).
#include "EmUserPort.h"
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class TEmQtUserPort : public TEmUserPort {
public:
    // parent: the window boxes belong to; nullptr = the active window at the time of the message.
    explicit TEmQtUserPort(QWidget* parent = nullptr) : m_parent(parent) {}

    int MessageBox(const QString& text, int flags) override;
    int MessageDlg(const QString& text, TEmMsgDlgType type, TEmMsgDlgButtons buttons,
                   TEmMsgDlgBtn defaultButton) override;
    int ShowModal(QDialog& dialog) override;
    void OpenDocument(const QString& path) override;
    void OpenUrl(const QString& url) override;

    void SetParentWindow(QWidget* parent) { m_parent = parent; }

    static QMessageBox::Icon IconOfFlags(int flags);
    static QMessageBox::Icon IconOfType(TEmMsgDlgType type);
    // The button Escape answers among the offered ones (mbNone when there is none to pick).
    static TEmMsgDlgBtn EscapeButton(TEmMsgDlgButtons buttons);

private:
    QWidget* Parent() const;
    QPointer<QWidget> m_parent;
};
