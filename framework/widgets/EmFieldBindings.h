#pragma once
// Field bindings: a control shows one field of the data set's current row, and what the user changes
// in it is written to the data set.
//
// Rules:
//  * A binding is a child of its control (or of the button group) and dies with it; it holds the
//    data set weakly and the field by name, so it survives Close/Open and reloads.
//  * The control follows the cursor (moves, reset, the row changed by another cursor), the edit
//    buffer (Insert defaults, values set in code) and the state (Cancel shows the old value again).
//  * A user change puts a browsing data set in Edit (on an empty data set that inserts, as Edit
//    does) and sets the field; it never posts. Values set by the program into the control (the
//    binding showing the field) never write back.
//  * A value the field refuses is reported through the user port (EmShowError) and the control
//    shows the field's value again. An EEmAbort from BeforeEdit is silent.
//  * The control is disabled while the data set is closed, and read-only when the field, the data
//    set or the binding is read-only.
//  * NULL shows as an empty text, an unchecked box, no radio button, an empty date (the zero date
//    too) or the spin box's minimum.
//  * A binding to a field the open data set does not have is a programming error (EEmAssertion).
#include "EmClientDataSet.h"
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QVariant>

class TEmFieldBinding : public QObject {
    Q_OBJECT
public:
    ~TEmFieldBinding() override;

    TEmClientDataSet* DataSet() const { return m_dataSet.data(); }
    const QString& FieldName() const { return m_fieldName; }
    TEmField* Field() const;  // nullptr while the data set is closed

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);

    // Shows the field's current value again and updates the enabled/read-only state.
    void Refresh();

protected:
    TEmFieldBinding(QObject* owner, TEmClientDataSet* dataSet, const QString& fieldName);
    // Called once the derived binding is complete (connects the data set and shows the value).
    void Start();

    // Puts the value into the control without writing back.
    virtual void ShowValue(const QVariant& value) = 0;
    // active: the data set is open; writable: the user may change the value.
    virtual void ShowEnabled(bool active, bool writable) = 0;

    // Writes a value produced by the control (EmSetFieldFromEditor rules). Returns false when it
    // was refused (reported, and the control shows the field's value again).
    bool WriteValue(const QVariant& value);
    // True while the binding itself is filling the control.
    bool Showing() const { return m_showing; }
    bool Writable() const;
    TEmFieldType FieldType() const;

private:
    void OnFieldChanged(int field);
    void OnRowChanged(int row);

    QPointer<TEmClientDataSet> m_dataSet;
    QString m_fieldName;
    bool m_readOnly = false;
    bool m_showing = false;
    bool m_writing = false;
};

// A line edit. Text fields are written at every keystroke (the edit is limited to the field's
// size). Other fields are written as soon as the text converts ("1.234,5", "15/03/2024", "") and
// shown in their display form while the edit has no focus; a text that still does not convert
// when editing finishes is reported and replaced by the field's value.
class TEmLineEditBinding : public TEmFieldBinding {
    Q_OBJECT
public:
    TEmLineEditBinding(QLineEdit* edit, TEmClientDataSet* dataSet, const QString& fieldName);
    QLineEdit* Edit() const { return m_edit; }

protected:
    void ShowValue(const QVariant& value) override;
    void ShowEnabled(bool active, bool writable) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnTextEdited(const QString& text);
    void OnEditingFinished();
    QPointer<QLineEdit> m_edit;
    bool m_dirty = false;  // the text was typed and has not converted yet
};

// A check box: checked when the field equals the checked value (compared in the field's type),
// unchecked otherwise. A click writes the checked or unchecked value (1/0, "X"/"0", true/false).
class TEmCheckBoxBinding : public TEmFieldBinding {
    Q_OBJECT
public:
    TEmCheckBoxBinding(QCheckBox* box, TEmClientDataSet* dataSet, const QString& fieldName,
                       const QVariant& checkedValue = true, const QVariant& uncheckedValue = false);

protected:
    void ShowValue(const QVariant& value) override;
    void ShowEnabled(bool active, bool writable) override;

private:
    QPointer<QCheckBox> m_box;
    QVariant m_checked, m_unchecked;
};

// A radio group: each button of the group stands for one value; the button of the field's value is
// checked (none when no button has it), and a click writes the button's value.
class TEmRadioGroupBinding : public TEmFieldBinding {
    Q_OBJECT
public:
    TEmRadioGroupBinding(QButtonGroup* group, TEmClientDataSet* dataSet, const QString& fieldName);
    // Adds the button to the group with its value.
    void AddButton(QAbstractButton* button, const QVariant& value);
    QVariant ValueOf(QAbstractButton* button) const;

protected:
    void ShowValue(const QVariant& value) override;
    void ShowEnabled(bool active, bool writable) override;

private:
    QPointer<QButtonGroup> m_group;
    QList<QPair<QPointer<QAbstractButton>, QVariant>> m_values;
};

// A date edit ("dd/MM/yyyy"). NULL and the zero date show empty (the edit's minimum with a blank
// special text); setting the edit back to its minimum clears the field.
class TEmDateEditBinding : public TEmFieldBinding {
    Q_OBJECT
public:
    TEmDateEditBinding(QDateEdit* edit, TEmClientDataSet* dataSet, const QString& fieldName);

protected:
    void ShowValue(const QVariant& value) override;
    void ShowEnabled(bool active, bool writable) override;

private:
    QPointer<QDateEdit> m_edit;
};

// A memo: the whole text, written at every change.
class TEmMemoBinding : public TEmFieldBinding {
    Q_OBJECT
public:
    TEmMemoBinding(QPlainTextEdit* memo, TEmClientDataSet* dataSet, const QString& fieldName);

protected:
    void ShowValue(const QVariant& value) override;
    void ShowEnabled(bool active, bool writable) override;

private:
    QPointer<QPlainTextEdit> m_memo;
};

// A spin box over an integer field, written at every change.
class TEmSpinEditBinding : public TEmFieldBinding {
    Q_OBJECT
public:
    TEmSpinEditBinding(QSpinBox* spin, TEmClientDataSet* dataSet, const QString& fieldName);

protected:
    void ShowValue(const QVariant& value) override;
    void ShowEnabled(bool active, bool writable) override;

private:
    QPointer<QSpinBox> m_spin;
};
