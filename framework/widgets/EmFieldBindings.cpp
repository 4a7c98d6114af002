/*
 * Keeps a Qt control and one field of a data set's current row in step, in both directions. Data
 * set signals lead to Refresh, which hands the value and the enabled state to the derived binding;
 * signals of the control lead to WriteValue, which sets the field. Two flags break the loop
 * between them: m_showing marks changes the binding makes in the control, m_writing marks changes
 * it makes in the data set. Derived constructors end with Start, because its first Refresh already
 * calls their overrides.
 */
#include "EmFieldBindings.h"
#include "DateHelpers.h"
#include "EmDataSetModel.h"
#include "EmExceptions.h"
#include "EmUserPort.h"
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>

namespace {

const QVariant kNull;

// The text a line edit shows while the user works on it: no grouping, ',' decimals.
QString EditText(TEmFieldType type, const QVariant& value) {
    if (!value.isValid())
        return QString();
    switch (type) {
    case TEmFieldType::Amount:
        return EmEditValue(type, value).toString();
    case TEmFieldType::Float:
        // Keeps 15 significant digits: 1234567.25 becomes "1234567,25". QString::number writes '.'
        // whatever the locale, so one replacement is enough.
        return QString::number(value.toDouble(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
    default:
        return EmDisplayText(type, value);
    }
}

bool IsText(TEmFieldType type) {
    return type == TEmFieldType::String || type == TEmFieldType::Memo;
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// TEmFieldBinding

TEmFieldBinding::TEmFieldBinding(QObject* owner, TEmClientDataSet* dataSet, const QString& fieldName)
    : QObject(owner), m_dataSet(dataSet), m_fieldName(fieldName) {
    // The name can be checked only against an open data set. With a closed or null one it is
    // accepted as it is, and Field() looks it up later.
    if (dataSet && dataSet->Active() && dataSet->FieldIndex(fieldName) < 0)
        throw EEmAssertion(QStringLiteral("Campo '%1' non trovato").arg(fieldName),
                           QStringLiteral("EmFieldBindings"));
}

TEmFieldBinding::~TEmFieldBinding() = default;

// Cannot be part of the base constructor: Refresh calls the pure virtual ShowValue and
// ShowEnabled, which need the derived object.
void TEmFieldBinding::Start() {
    TEmClientDataSet* ds = m_dataSet.data();
    if (ds) {
        // WriteValue can cause this signal itself. Without the m_writing test a Float edit would
        // be refilled during typing: "1,0" on the way to "1,05" would turn into "1".
        connect(ds, &TEmClientDataSet::currentChanged, this, [this] {
            if (!m_writing)
                Refresh();
        });
        connect(ds, &TEmClientDataSet::rowsReset, this, &TEmFieldBinding::Refresh);
        connect(ds, &TEmClientDataSet::stateChanged, this, [this] {
            if (!m_writing)
                Refresh();
        });
        connect(ds, &TEmClientDataSet::fieldChanged, this, &TEmFieldBinding::OnFieldChanged);
        connect(ds, &TEmClientDataSet::rowChanged, this, &TEmFieldBinding::OnRowChanged);
        // The signal comes from the QObject destructor, when the data set part of the object is
        // already gone. With the pointer cleared first, Field() returns nullptr, so Refresh shows
        // NULL and disables the control without touching the data set.
        connect(ds, &QObject::destroyed, this, [this] {
            m_dataSet = nullptr;
            Refresh();
        });
    }
    Refresh();
}

TEmField* TEmFieldBinding::Field() const {
    TEmClientDataSet* ds = m_dataSet.data();
    return ds && ds->Active() ? ds->FindField(m_fieldName) : nullptr;
}

TEmFieldType TEmFieldBinding::FieldType() const {
    const TEmField* f = Field();
    return f ? f->DataType() : TEmFieldType::String;
}

// f is non-null only if the data set exists and is open, so ds may be used after it in the
// condition.
bool TEmFieldBinding::Writable() const {
    TEmClientDataSet* ds = m_dataSet.data();
    const TEmField* f = Field();
    return f && !m_readOnly && !ds->ReadOnly() && !f->ReadOnly();
}

void TEmFieldBinding::SetReadOnly(bool readOnly) {
    m_readOnly = readOnly;
    Refresh();
}

void TEmFieldBinding::Refresh() {
    const TEmField* f = Field();
    const QVariant& value = f ? m_dataSet->CurrentValue(f->Index()) : kNull;
    // Covers both calls below, because filling a date edit, memo or spin box emits the same
    // signals as user input; their handlers test Showing() and ignore them.
    m_showing = true;
    ShowValue(value);
    ShowEnabled(f != nullptr, Writable());
    m_showing = false;
}

void TEmFieldBinding::OnFieldChanged(int field) {
    const TEmField* f = Field();
    if (!m_writing && f && f->Index() == field)
        Refresh();
}

// Rows count from 0 and RecNo from 1: row 4 is the current one when RecNo is 5.
void TEmFieldBinding::OnRowChanged(int row) {
    TEmClientDataSet* ds = m_dataSet.data();
    if (!m_writing && ds && ds->RecNo() == row + 1)
        Refresh();
}

bool TEmFieldBinding::WriteValue(const QVariant& value) {
    TEmClientDataSet* ds = m_dataSet.data();
    TEmField* f = Field();
    if (!f || !Writable()) {
        // The user's change is already visible in the control, so the stored value has to be put
        // back even though nothing was written.
        Refresh();
        return false;
    }
    m_writing = true;
    try {
        if (ds->State() == TEmDataSetState::Browse)
            ds->Edit();
        // Looked up again because Edit may run event handlers after f was fetched.
        EmSetFieldFromEditor(*ds->FieldByName(m_fieldName), value);
    } catch (const std::exception& e) {
        // Cleared before the error is reported, so data set signals arriving during the report
        // refresh the control as usual.
        m_writing = false;
        EmShowError(e);
        Refresh();
        return false;
    }
    m_writing = false;
    return true;
}

// ------------------------------------------------------------------------------------------------
// TEmLineEditBinding

TEmLineEditBinding::TEmLineEditBinding(QLineEdit* edit, TEmClientDataSet* dataSet, const QString& fieldName)
    : TEmFieldBinding(edit, dataSet, fieldName), m_edit(edit) {
    connect(edit, &QLineEdit::textEdited, this, &TEmLineEditBinding::OnTextEdited);
    connect(edit, &QLineEdit::editingFinished, this, &TEmLineEditBinding::OnEditingFinished);
    edit->installEventFilter(this);
    Start();
}

void TEmLineEditBinding::ShowValue(const QVariant& value) {
    if (!m_edit)
        return;
    const TEmField* f = Field();
    const TEmFieldType type = FieldType();
    // Set at each refresh, as the field's type or size can differ after a reopen. A String field
    // of size 20 limits the edit to 20 characters; otherwise QLineEdit's default limit of 32767
    // applies.
    m_edit->setMaxLength(f && type == TEmFieldType::String && f->Size() > 0 ? f->Size() : 32767);
    const QString text = m_edit->hasFocus() ? EditText(type, value) : EmDisplayText(type, value);
    // setText moves the cursor to the end and clears the undo history, so it is skipped when the
    // text is already right. It does not emit textEdited, so OnTextEdited is not called from here.
    if (m_edit->text() != text)
        m_edit->setText(text);
    m_dirty = false;
}

void TEmLineEditBinding::ShowEnabled(bool active, bool writable) {
    if (!m_edit)
        return;
    m_edit->setEnabled(active);
    m_edit->setReadOnly(!writable);
}

void TEmLineEditBinding::OnTextEdited(const QString& text) {
    const TEmFieldType type = FieldType();
    QVariant value;
    if (!EmTryEditorValue(type, text, &value)) {
        m_dirty = true;  // "1.234," or "15/03/2" while typing: written once it converts
        return;
    }
    m_dirty = false;
    // Text fields take the typed characters unchanged; other types take the converted value, or an
    // invalid variant when the text stands for no value.
    if (IsText(type))
        WriteValue(text);
    else
        WriteValue(value.isValid() ? value : QVariant());
}

void TEmLineEditBinding::OnEditingFinished() {
    if (!m_edit)
        return;
    if (m_dirty) {
        // Reset before the write: reporting the error can take the focus away and make
        // editingFinished fire again, and the second pass must not report the same text twice.
        m_dirty = false;
        WriteValue(m_edit->text());  // does not convert: reported, and the field's value comes back
        return;
    }
    // Nothing is left to write here. The text takes its edit form if the focus stays, as after
    // Enter, and its display form otherwise.
    Refresh();
}

// Qt moves the focus before it delivers these events, so hasFocus() in ShowValue gives the new
// state. The filter runs ahead of the edit's own handler: refreshing a dirty edit on FocusOut
// would erase the text before OnEditingFinished could report it.
bool TEmLineEditBinding::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && !m_dirty &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        Refresh();  // edit form while focused, display form otherwise
    return TEmFieldBinding::eventFilter(watched, event);
}

// ------------------------------------------------------------------------------------------------
// TEmCheckBoxBinding

TEmCheckBoxBinding::TEmCheckBoxBinding(QCheckBox* box, TEmClientDataSet* dataSet, const QString& fieldName,
                                       const QVariant& checkedValue, const QVariant& uncheckedValue)
    : TEmFieldBinding(box, dataSet, fieldName), m_box(box), m_checked(checkedValue), m_unchecked(uncheckedValue) {
    connect(box, &QCheckBox::clicked, this, [this](bool checked) {
        if (!Showing())
            WriteValue(checked ? m_checked : m_unchecked);
    });
    Start();
}

void TEmCheckBoxBinding::ShowValue(const QVariant& value) {
    if (!m_box)
        return;
    const TEmFieldType type = FieldType();
    QVariant checked;
    // A value that is neither of the two, such as 5 in a 1/0 field, shows unchecked, and so does a
    // checked value that does not convert to the field's type.
    const bool on = value.isValid() && CoerceValue(m_checked, type, &checked) && checked.isValid() &&
                    CompareValues(value, checked, type) == 0;
    m_box->setChecked(on);
}

void TEmCheckBoxBinding::ShowEnabled(bool active, bool writable) {
    if (m_box)
        m_box->setEnabled(active && writable);
}

// ------------------------------------------------------------------------------------------------
// TEmRadioGroupBinding

TEmRadioGroupBinding::TEmRadioGroupBinding(QButtonGroup* group, TEmClientDataSet* dataSet,
                                           const QString& fieldName)
    : TEmFieldBinding(group, dataSet, fieldName), m_group(group) {
    connect(group, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        if (!Showing())
            WriteValue(ValueOf(button));
    });
    Start();
}

void TEmRadioGroupBinding::AddButton(QAbstractButton* button, const QVariant& value) {
    if (m_group->buttons().indexOf(button) < 0)
        m_group->addButton(button);
    m_values.append({button, value});
    // Start ran before there were values to compare, so the button of the current value is checked
    // when it is added here.
    Refresh();
}

QVariant TEmRadioGroupBinding::ValueOf(QAbstractButton* button) const {
    for (const auto& [b, v] : m_values) {
        if (b == button)
            return v;
    }
    return QVariant();
}

void TEmRadioGroupBinding::ShowValue(const QVariant& value) {
    if (!m_group)
        return;
    const TEmFieldType type = FieldType();
    QAbstractButton* match = nullptr;
    // The first match wins if two buttons carry the same value. Entries whose button has been
    // destroyed hold a null b and are skipped.
    for (const auto& [b, v] : m_values) {
        QVariant coerced;
        if (b && value.isValid() && CoerceValue(v, type, &coerced) && coerced.isValid() &&
            CompareValues(value, coerced, type) == 0) {
            match = b;
            break;
        }
    }
    if (match) {
        match->setChecked(true);
        return;
    }
    // No button has the value: an exclusive group cannot uncheck its last button by itself.
    const bool exclusive = m_group->exclusive();
    m_group->setExclusive(false);
    for (QAbstractButton* b : m_group->buttons())
        b->setChecked(false);
    m_group->setExclusive(exclusive);
}

void TEmRadioGroupBinding::ShowEnabled(bool active, bool writable) {
    if (!m_group)
        return;
    for (QAbstractButton* b : m_group->buttons())
        b->setEnabled(active && writable);
}

// ------------------------------------------------------------------------------------------------
// TEmDateEditBinding

TEmDateEditBinding::TEmDateEditBinding(QDateEdit* edit, TEmClientDataSet* dataSet, const QString& fieldName)
    : TEmFieldBinding(edit, dataSet, fieldName), m_edit(edit) {
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // Set before dateChanged is connected, so a change of date caused by the new minimum cannot
    // reach the field.
    edit->setMinimumDate(EmDate::ZeroDate());
    edit->setSpecialValueText(QStringLiteral(" "));  // the minimum shows as an empty box
    connect(edit, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (Showing() || !m_edit)
            return;
        WriteValue(date == m_edit->minimumDate() ? QDate() : date);
    });
    Start();
}

void TEmDateEditBinding::ShowValue(const QVariant& value) {
    if (!m_edit)
        return;
    const QDate d = value.isValid() ? value.toDate() : QDate();
    // dateChanged arrives while Showing() is true, so a stored zero date is shown as empty but is
    // not overwritten.
    m_edit->setDate(d.isValid() && !EmDate::IsZeroDate(d) ? d : m_edit->minimumDate());
}

void TEmDateEditBinding::ShowEnabled(bool active, bool writable) {
    if (!m_edit)
        return;
    m_edit->setEnabled(active);
    m_edit->setReadOnly(!writable);
}

// ------------------------------------------------------------------------------------------------
// TEmMemoBinding

TEmMemoBinding::TEmMemoBinding(QPlainTextEdit* memo, TEmClientDataSet* dataSet, const QString& fieldName)
    : TEmFieldBinding(memo, dataSet, fieldName), m_memo(memo) {
    connect(memo, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText emits textChanged too, also when it restores the old text after a refused
        // write; the Showing() test keeps that from starting another write.
        if (!Showing() && m_memo)
            WriteValue(m_memo->toPlainText());
    });
    Start();
}

void TEmMemoBinding::ShowValue(const QVariant& value) {
    if (!m_memo)
        return;
    const QString text = value.isValid() ? value.toString() : QString();
    // An unconditional setPlainText would reset the cursor and drop the undo history at refreshes
    // that change nothing.
    if (m_memo->toPlainText() != text)
        m_memo->setPlainText(text);
}

void TEmMemoBinding::ShowEnabled(bool active, bool writable) {
    if (!m_memo)
        return;
    m_memo->setEnabled(active);
    m_memo->setReadOnly(!writable);
}

// ------------------------------------------------------------------------------------------------
// TEmSpinEditBinding

TEmSpinEditBinding::TEmSpinEditBinding(QSpinBox* spin, TEmClientDataSet* dataSet, const QString& fieldName)
    : TEmFieldBinding(spin, dataSet, fieldName), m_spin(spin) {
    connect(spin, &QSpinBox::valueChanged, this, [this](int value) {
        if (!Showing())
            WriteValue(qlonglong(value));
    });
    Start();
}

void TEmSpinEditBinding::ShowValue(const QVariant& value) {
    if (!m_spin)
        return;
    // The spin box clamps to its range: with 0 to 99 a field of 150 shows as 99, and the field
    // keeps 150 because Showing() blocks the write. NULL and a real minimum look the same.
    m_spin->setValue(value.isValid() ? int(value.toLongLong()) : m_spin->minimum());
}

void TEmSpinEditBinding::ShowEnabled(bool active, bool writable) {
    if (!m_spin)
        return;
    m_spin->setEnabled(active);
    m_spin->setReadOnly(!writable);
}
