#pragma once
// Base of the record frames of the declaration windows: one record in cdsMain (its data source
// dsMain is the frame's data set), the standard data set actions, and the helpers that create the
// controls of a page bound to the record by field name.
//
// A bound control has a lock of its own besides the record's read-only mark: "read-only" shows the
// value and lets it be selected, "disabled" greys it out. UnlockAll lifts every lock (a declaration
// sent on paper is corrected by hand, computed values included). Amount fields show an empty text
// for 0 and are written back with two decimals as typed.
#include "EmClientDataSet.h"
#include "EmFieldBindings.h"
#include "EmFrames.h"

#include <QCheckBox>
#include <QList>
#include <QPointer>
#include <QStringList>

class QAbstractButton;
class QButtonGroup;
class QDateEdit;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

enum class TVorLock { None, ReadOnly, Disabled };

// What the frame keeps of every bound control.
class TVorBoundControl {
public:
    virtual ~TVorBoundControl() = default;
    virtual void SetLock(TVorLock lock) = 0;
    virtual TVorLock Lock() const = 0;
    virtual QObject* Control() const = 0;  // the control, or the button group of a radio group
    virtual TEmFieldBinding* Binding() = 0;
};

// A field binding whose control also follows the lock.
template <class TBase, class TWidget>
class TVorBinding : public TBase, public TVorBoundControl {
public:
    template <class... Args>
    TVorBinding(TWidget* widget, Args&&... args) : TBase(widget, std::forward<Args>(args)...), m_widget(widget) {}
    void SetLock(TVorLock lock) override {
        m_lock = lock;
        this->Refresh();
    }
    TVorLock Lock() const override { return m_lock; }
    QObject* Control() const override { return m_widget; }
    TEmFieldBinding* Binding() override { return this; }

protected:
    void ShowEnabled(bool active, bool writable) override {
        TBase::ShowEnabled(active && m_lock != TVorLock::Disabled, writable && m_lock == TVorLock::None);
    }
    QPointer<TWidget> m_widget;

private:
    TVorLock m_lock = TVorLock::None;
};

// A line edit that shows an empty text for an amount of 0.
class TVorLineBinding : public TVorBinding<TEmLineEditBinding, QLineEdit> {
public:
    TVorLineBinding(QLineEdit* edit, TEmClientDataSet* dataSet, const QString& fieldName)
        : TVorBinding(edit, dataSet, fieldName) {
        Refresh();
    }

protected:
    void ShowValue(const QVariant& value) override;
};

// A check box of a mark ("X" set, "0" not set). With KeepChecked a click cannot uncheck it: the
// marks of a group are unchecked only by checking another one.
class TVorMarkBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TVorMarkBox(const QString& caption, QWidget* parent = nullptr) : QCheckBox(caption, parent) {}
    bool KeepChecked() const { return m_keepChecked; }
    void SetKeepChecked(bool keep) { m_keepChecked = keep; }

protected:
    void nextCheckState() override;

private:
    bool m_keepChecked = false;
};

class TfrVorBase : public TfrEmDBRW {
    Q_OBJECT
public:
    explicit TfrVorBase(QWidget* parent = nullptr);
    ~TfrVorBase() override;

    TEmClientDataSet* cdsMain() const { return m_cdsMain; }
    TEmClientDataSet* dsMain() const { return m_cdsMain; }  // the data source every control uses
    QWidget* tsGriglia() const { return m_tsGriglia; }
    QWidget* tsDettaglio() const { return m_tsDettaglio; }

    // Lifts every lock: every control is enabled and writable (within the record's own mark).
    void UnlockAll();
    // Gives every control back the lock it was bound with.
    void RestoreLocks();
    // The bound controls, in creation order.
    const QList<TVorBoundControl*>& BoundControls() const { return m_bound; }
    TVorBoundControl* BoundControl(const QString& fieldName) const;  // nullptr when not bound

    // Sets a field of the record, putting it into edit first when it is browsing.
    void SetFieldValue(const QString& fieldName, const QVariant& value);

    // Control helpers: each creates the control on `parent`, named by `prefix` and the field, and
    // binds it to the field of cdsMain.
    QLineEdit* BindEdit(QWidget* parent, const QString& fieldName, TVorLock lock = TVorLock::None,
                        const QString& prefix = QStringLiteral("de"));
    QDateEdit* BindDate(QWidget* parent, const QString& fieldName, TVorLock lock = TVorLock::None,
                        const QString& prefix = QStringLiteral("de"));
    TVorMarkBox* BindMark(QWidget* parent, const QString& fieldName, const QString& caption,
                          TVorLock lock = TVorLock::None, const QString& name = QString());
    QPlainTextEdit* BindMemo(QWidget* parent, const QString& fieldName, TVorLock lock = TVorLock::None);
    // A radio group with one button per (caption, value).
    QGroupBox* BindRadioGroup(QWidget* parent, const QString& fieldName, const QString& caption,
                              const QList<QPair<QString, QString>>& items, const QString& name = QString(),
                              int columns = 1);
    // Binds a control made elsewhere (a line edit, date edit, mark box or memo) to a field.
    void BindControl(QWidget* control, const QString& fieldName, TVorLock lock = TVorLock::None);
    // Binds radio buttons made elsewhere, each standing for its value, to a field.
    QButtonGroup* BindRadioButtons(QObject* owner, const QString& fieldName,
                          const QList<QPair<QAbstractButton*, QString>>& buttons);
    // Adds "caption: control" to a grid at (row, column pair).
    static void AddLabelled(QGridLayout* grid, int row, int column, const QString& caption, QWidget* control,
                            int span = 1);

protected:
    void Register(TVorBoundControl* control, const QString& fieldName, TVorLock lock);

private:
    TEmClientDataSet* m_cdsMain;
    QWidget* m_tsGriglia;
    QWidget* m_tsDettaglio;
    QList<TVorBoundControl*> m_bound;
    QStringList m_boundFields;
    QList<TVorLock> m_boundLocks;
};
