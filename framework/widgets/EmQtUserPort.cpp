/*
 * Answers the program's user-port calls with real Qt windows. A message goes through the same
 * steps each time: flags or type choose icon and title, Parent picks the owning window, the box
 * runs modally, and the clicked button is turned into a modal result. Documents and addresses are
 * checked first and then handed to QDesktopServices, whose refusal becomes an EEmError.
 */
#include "EmQtUserPort.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include "EmExceptions.h"
#include <QPushButton>

namespace {

// The role guides Qt in placing the button for the platform's style; the answer does not depend on
// it, since MessageDlg identifies the clicked button by pointer.
QMessageBox::ButtonRole RoleOf(TEmMsgDlgBtn button) {
    switch (button) {
    case mbYes:
    case mbYesToAll:
    case mbAll:
        return QMessageBox::YesRole;
    case mbNo:
    case mbNoToAll:
        return QMessageBox::NoRole;
    case mbOK:
        return QMessageBox::AcceptRole;
    case mbCancel:
    case mbAbort:
        return QMessageBox::RejectRole;
    default:
        return QMessageBox::ActionRole;
    }
}

QString Title(const QString& caption) {
    if (!caption.isEmpty())
        return caption;
    const QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? QApplication::applicationName() : name;
}

}  // namespace

// m_parent is a QPointer and turns null when its window is destroyed, so the fallback also covers
// that case. The modal widget comes before the active window, so that a box raised from a dialog
// belongs to that dialog.
QWidget* TEmQtUserPort::Parent() const {
    if (m_parent)
        return m_parent.data();
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}

QMessageBox::Icon TEmQtUserPort::IconOfFlags(int flags) {
    // The mask keeps only the icon bits: 49 (48 + 1) gives 48, a warning, whatever the low bits
    // say.
    switch (flags & 0xF0) {
    case mbIconError:
        return QMessageBox::Critical;
    case 32:
        return QMessageBox::Question;
    case mbIconWarning:
        return QMessageBox::Warning;
    case mbIconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QMessageBox::Icon TEmQtUserPort::IconOfType(TEmMsgDlgType type) {
    switch (type) {
    case TEmMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TEmMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TEmMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TEmMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TEmMsgDlgType::mtCustom:
        return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// Yes and No give No; Yes and All give mbNone, as neither is in the list and there are two of
// them.
TEmMsgDlgBtn TEmQtUserPort::EscapeButton(TEmMsgDlgButtons buttons) {
    for (TEmMsgDlgBtn b : {mbCancel, mbNo, mbAbort}) {
        if (buttons.testFlag(b))
            return b;
    }
    const QList<TEmMsgDlgBtn> list = EmButtonList(buttons);
    return list.size() == 1 ? list.first() : mbNone;
}

int TEmQtUserPort::MessageBox(const QString& text, int flags) {
    QMessageBox box(IconOfFlags(flags), Title(EmMessageBoxCaption(flags)), text, QMessageBox::NoButton, Parent());
    QPushButton* ok = box.addButton(EmButtonCaption(mbOK), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // With OK as escape button too, every way of closing the box means the same, hence the fixed
    // result.
    box.setEscapeButton(ok);
    box.exec();
    return mrOk;
}

int TEmQtUserPort::MessageDlg(const QString& text, TEmMsgDlgType type, TEmMsgDlgButtons buttons,
                              TEmMsgDlgBtn defaultButton) {
    QList<TEmMsgDlgBtn> list = EmButtonList(buttons);
    if (list.isEmpty()) {
        list << mbOK;
        // Both variables must change: list drives the buttons made, while the default and escape
        // choices below read buttons.
        buttons = mbOK;
    }
    QMessageBox box(IconOfType(type), Title(EmMsgDlgTypeCaption(type)), text, QMessageBox::NoButton, Parent());
    QList<QPair<QAbstractButton*, TEmMsgDlgBtn>> made;
    const TEmMsgDlgBtn def = EmEffectiveDefault(buttons, defaultButton);
    const TEmMsgDlgBtn esc = EscapeButton(buttons);
    for (TEmMsgDlgBtn b : list) {
        QPushButton* button = box.addButton(EmButtonCaption(b), RoleOf(b));
        made.append({button, b});
        if (b == def)
            box.setDefaultButton(button);
        if (b == esc)
            box.setEscapeButton(button);
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, b] : made) {
        if (button == clicked)
            return EmModalResultOf(b);
    }
    // Reached when the box ended without a click on one of its buttons; it then counts as Escape.
    return EmModalResultOf(esc);
}

int TEmQtUserPort::ShowModal(QDialog& dialog) {
    return dialog.exec();
}

void TEmQtUserPort::OpenDocument(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    if (path.isEmpty() || !QFileInfo::exists(path))
        TEmUserPort::OpenDocument(path);  // the reason
    // The path is made absolute because a file URL has no working directory to resolve a relative
    // one against.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())))
        throw EEmError(QStringLiteral("Impossibile aprire \"%1\" con il programma predefinito").arg(shown));
}

void TEmQtUserPort::OpenUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    // The scheme is tested separately because a bare host name parses as a valid relative URL.
    if (url.trimmed().isEmpty() || !parsed.isValid() || parsed.scheme().isEmpty())
        TEmUserPort::OpenUrl(url);  // the reason
    if (!QDesktopServices::openUrl(parsed))
        throw EEmError(QStringLiteral("Impossibile aprire l'indirizzo \"%1\" con il programma predefinito").arg(url));
}
