#pragma once
// The parameters dialog of the parameter manager: one row per parameter of the manager's
// applications, grouped by parameter group; a parameter with a choice list is a combo box filled
// from the database (its key kept as item data), any other a line edit.
//
// Confirming checks every value with TEmParamManager::CheckValue, in the order shown: the first
// refused one is reported ("Valore non valido per il parametro "<caption>".") and the dialog stays
// open on it. When all pass, every value is stored in one transaction (or in the caller's) and the
// dialog ends with result 1.
#include <QDialog>
#include <QString>
#include <QVector>

#include "EmParamManager.h"

class QComboBox;
class QLineEdit;
class QWidget;

class TfmEmParamsDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the definitions and the choices (EEmError on a database error).
    explicit TfmEmParamsDialog(TEmParamManager& manager, QWidget* parent = nullptr);

    TEmParamManager& Manager() const { return m_manager; }
    QStringList Keys() const;              // the parameters shown, in order
    QComboBox* Combo(const QString& key) const;  // nullptr for free text or an unknown key
    QLineEdit* Edit(const QString& key) const;   // nullptr for a choice list or an unknown key

    void accept() override;

private:
    struct Row {
        TEmParamDef def;
        QComboBox* combo = nullptr;
        QLineEdit* edit = nullptr;
    };
    const Row* FindRow(const QString& key) const;
    bool CheckRows();
    void StoreRows();

    TEmParamManager& m_manager;
    QVector<Row> m_rows;
};

// Makes TfmEmParamsDialog the dialog of TEmParamManager::Execute (shown through the user port);
// returns the handler it replaces.
TEmParamManager::ExecuteHandler EmInstallParamsDialog();
