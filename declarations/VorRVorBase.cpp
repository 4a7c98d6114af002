/*
 * Gives record frames a single-record data set and helpers that create controls already tied to
 * its fields. The Bind methods for single controls end in BindControl, which picks the binding by
 * control type; radio buttons go through BindRadioButtons instead. Both record the binding in
 * Register, and from then on the frame can find it by field name, unlock it and give it back its
 * original lock.
 */
#include "VorRVorBase.h"

#include "EmExceptions.h"
#include "PesUUtil.h"

#include <QAction>
#include <QButtonGroup>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTabBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The texts a check box bound by BindControl writes for checked and unchecked; code that reads or
// sets such a field must use the same two.
const QString kSet = QStringLiteral("X");
const QString kNotSet = QStringLiteral("0");

}  // namespace

// The base class writes the formatted text first and a zero amount is then blanked. An edit that
// is already empty is left alone, which avoids a needless text change.
void TVorLineBinding::ShowValue(const QVariant& value) {
    TEmLineEditBinding::ShowValue(value);
    // An amount of 0 is shown as nothing, when viewing and when editing.
    if (FieldType() == TEmFieldType::Amount && value.isValid() && value.value<Amount>().IsZero() && Edit() &&
        !Edit()->text().isEmpty())
        Edit()->setText(QString());
}

// Qt calls this for a click or key press, not for setChecked. With m_keepChecked set, the user can
// therefore check the box but not uncheck it, while code still can.
void TVorMarkBox::nextCheckState() {
    if (m_keepChecked && isChecked())
        return;
    QCheckBox::nextCheckState();
}

TfrVorBase::TfrVorBase(QWidget* parent) : TfrEmDBRW(parent) {
    m_cdsMain = new TEmClientDataSet(this);
    m_cdsMain->setObjectName(QStringLiteral("cdsMain"));
    SetDataSet(m_cdsMain);
    // The grid and the detail are pages of a control whose tabs are not shown: the record frame
    // shows the detail only.
    m_tsGriglia = AddPage(QStringLiteral("tsGriglia"), QStringLiteral("Griglia"));
    m_tsDettaglio = AddPage(QStringLiteral("tsDettaglio"), QStringLiteral("Dettaglio"));
    pcMain()->tabBar()->hide();
    pcMain()->setCurrentWidget(m_tsDettaglio);
    // isHidden() tells whether the toolbar itself was hidden; isVisible() would not do here, as it
    // stays false until the parent widgets are shown.
    if (!xoaCustom()->isHidden()) {
        acEdit->setShortcut(QKeySequence(Qt::Key_F2));
        acPost->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
        acCancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    }
}

TfrVorBase::~TfrVorBase() {
    // The controls (and with them their bindings) go before the record; nothing may reach them.
    m_bound.clear();
}

// The three lists run in parallel: index i means the same control in each, so entries may only be
// added to all of them together. The lock kept here is the one RestoreLocks returns to.
void TfrVorBase::Register(TVorBoundControl* control, const QString& fieldName, TVorLock lock) {
    m_bound.append(control);
    m_boundFields.append(fieldName.toUpper());
    m_boundLocks.append(lock);
}

void TfrVorBase::RestoreLocks() {
    for (int i = 0; i < m_bound.size(); ++i)
        m_bound.at(i)->SetLock(m_boundLocks.at(i));
}

// Any case is accepted. If several controls are bound to one field, the first one registered is
// returned; an unknown field gives nullptr.
TVorBoundControl* TfrVorBase::BoundControl(const QString& fieldName) const {
    const int i = m_boundFields.indexOf(fieldName.toUpper());
    return i < 0 ? nullptr : m_bound.at(i);
}

// Leaves m_boundLocks as it is, so that RestoreLocks can undo it.
void TfrVorBase::UnlockAll() {
    for (TVorBoundControl* control : m_bound)
        control->SetLock(TVorLock::None);
}

// Puts a record that is only being browsed into edit first. An invalid value and an empty string
// both clear the field to null, whereas "0" is stored as a value.
void TfrVorBase::SetFieldValue(const QString& fieldName, const QVariant& value) {
    TPesUtil::EditIfBrowsing(m_cdsMain);
    TEmField* field = m_cdsMain->FieldByName(fieldName);
    if (value.isValid() && !(value.typeId() == QMetaType::QString && value.toString().isEmpty()))
        field->SetValue(value);
    else
        field->Clear();
}

// The control must already have its object name, which the error message quotes. An unsupported
// type throws before anything is registered.
void TfrVorBase::BindControl(QWidget* control, const QString& fieldName, TVorLock lock) {
    TVorBoundControl* bound = nullptr;
    if (auto* date = qobject_cast<QDateEdit*>(control)) {
        date->setCalendarPopup(true);
        bound = new TVorBinding<TEmDateEditBinding, QDateEdit>(date, m_cdsMain, fieldName);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        bound = new TVorLineBinding(edit, m_cdsMain, fieldName);
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        bound = new TVorBinding<TEmCheckBoxBinding, QCheckBox>(box, m_cdsMain, fieldName, kSet, kNotSet);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        bound = new TVorBinding<TEmMemoBinding, QPlainTextEdit>(memo, m_cdsMain, fieldName);
    } else {
        throw EEmAssertion(QStringLiteral("Controllo '%1' non collegabile al campo '%2'")
                               .arg(control->objectName(), fieldName),
                           QStringLiteral("VorRVorBase"));
    }
    bound->SetLock(lock);
    Register(bound, fieldName, lock);
}

// The owner needs its object name beforehand, as the group's name is built from it.
QButtonGroup* TfrVorBase::BindRadioButtons(QObject* owner, const QString& fieldName,
                                  const QList<QPair<QAbstractButton*, QString>>& buttons) {
    auto* group = new QButtonGroup(owner);
    group->setObjectName(owner->objectName() + QStringLiteral("Group"));
    auto* binding = new TVorBinding<TEmRadioGroupBinding, QButtonGroup>(group, m_cdsMain, fieldName);
    for (const auto& [button, value] : buttons)
        binding->AddButton(button, value);
    // The buttons were added after the binding was created, so the field's current value has to be
    // shown again to check the right one.
    binding->Refresh();
    Register(binding, fieldName, TVorLock::None);
    return group;
}

QLineEdit* TfrVorBase::BindEdit(QWidget* parent, const QString& fieldName, TVorLock lock, const QString& prefix) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(prefix + fieldName);
    BindControl(edit, fieldName, lock);
    return edit;
}

QDateEdit* TfrVorBase::BindDate(QWidget* parent, const QString& fieldName, TVorLock lock, const QString& prefix) {
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(prefix + fieldName);
    BindControl(edit, fieldName, lock);
    return edit;
}

// TVorMarkBox derives from QCheckBox, so BindControl handles it in its check box branch with the
// same two stored texts.
TVorMarkBox* TfrVorBase::BindMark(QWidget* parent, const QString& fieldName, const QString& caption, TVorLock lock,
                                  const QString& name) {
    auto* box = new TVorMarkBox(caption, parent);
    box->setObjectName(name.isEmpty() ? QStringLiteral("ck") + fieldName : name);
    BindControl(box, fieldName, lock);
    return box;
}

QPlainTextEdit* TfrVorBase::BindMemo(QWidget* parent, const QString& fieldName, TVorLock lock) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QStringLiteral("me") + fieldName);
    BindControl(memo, fieldName, lock);
    return memo;
}

QGroupBox* TfrVorBase::BindRadioGroup(QWidget* parent, const QString& fieldName, const QString& caption,
                                      const QList<QPair<QString, QString>>& items, const QString& name,
                                      int columns) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name.isEmpty() ? QStringLiteral("rg") + fieldName : name);
    auto* layout = new QGridLayout(box);
    QList<QPair<QAbstractButton*, QString>> buttons;
    int i = 0;
    for (const auto& [itemCaption, value] : items) {
        auto* button = new QRadioButton(itemCaption, box);
        button->setObjectName(box->objectName() + QStringLiteral("_") + value);
        // Fills the grid row by row: with columns = 2, the fifth item (i = 4) goes to row 2,
        // column 0. columns must be at least 1, since it is the divisor.
        layout->addWidget(button, i / columns, i % columns);
        buttons.append({button, value});
        ++i;
    }
    BindRadioButtons(box, fieldName, buttons);
    return box;
}

// Takes 1 + span grid columns: with column 0 and span 3 the label is in 0, the control in 1 to 3,
// and the next free column is 4. The control must already have its parent, which the label shares;
// as buddy it gets the focus from a shortcut letter marked in the caption.
void TfrVorBase::AddLabelled(QGridLayout* grid, int row, int column, const QString& caption, QWidget* control,
                             int span) {
    auto* label = new QLabel(caption, control->parentWidget());
    label->setBuddy(control);
    grid->addWidget(label, row, column);
    grid->addWidget(control, row, column + 1, 1, span);
}
