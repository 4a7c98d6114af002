#pragma once
// The window "Tipologie assenze": the absence tags of the suite with the absence type reported for
// each, edited in the tag grid and written row by row. Derived windows name the key field and the
// statement of the collection (SetupTagWindow). The window is a document window shown modally:
// closing it with a row still being edited asks whether to save it.
#include "EmFChildDBDA.h"

#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QWidget;
class TfrPesTag;

class TfmPesTag : public TfmEmChildDBDA {
    Q_OBJECT
public:
    explicit TfmPesTag(QWidget* parent = nullptr);

    // Creates the window with the factory, prepares it and, when there are tags, shows it modally
    // ("Chiudi" ends the show with 1); the window is released afterwards. Returns true when it was
    // shown.
    static bool ShowTags(const std::function<TfmPesTag*()>& create);
    template <class T>
    static bool ShowTags() {
        return ShowTags([] { return new T; });
    }

    // Closes the collection, lets the derived window set itself up, binds the "Cod. Ass." column to
    // the key field, loads the statement and opens it; only the key field is written on update.
    void PrepareTags();
    virtual void SetupTagWindow() {}

    TfrPesTag* frPesTag() const { return m_frame; }
    QWidget* paBottom() const { return m_bottom; }
    QPushButton* btChiudi() const { return m_close; }
    QString KeyField() const { return m_keyField; }
    void SetKeyField(const QString& field) { m_keyField = field; }
    QString StatementName() const { return m_statement; }
    void SetStatementName(const QString& name) { m_statement = name; }

    // Red for a tag of the suite (ILOCKED above 0) in every column but the assigned type.
    QColor RowTextColor(int modelRow) const;

protected:
    // The ellipsis button of "Cod. Ass."; nothing in the base window.
    virtual void KeyEllipsisClick() {}

private:
    TfrPesTag* m_frame;
    QWidget* m_bottom;
    QPushButton* m_close;
    QString m_keyField;
    QString m_statement;
};
