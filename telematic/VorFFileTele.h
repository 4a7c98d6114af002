#pragma once
// The window "Gestione file": the register of the telematic files on top and, below it, the
// declarations the current file contains.
#include "EmFChildDBDA.h"

class QSplitter;
class TfrVorFileTele;
class TfrVorTfrGrid;

class TfmVorFileTele : public TfmEmChildDBDA {
    Q_OBJECT
public:
    static constexpr const char* kUnit = "VorFFileTele";

    explicit TfmVorFileTele(QWidget* parent = nullptr);
    ~TfmVorFileTele() override;

    TfrVorFileTele* frVorFileTele() const { return m_files; }
    TfrVorTfrGrid* frVorTfrGrid() const { return m_declarations; }
    QSplitter* Splitter() const { return m_splitter; }

    // Titles the declaration grid, hides its year filter and opens the register.
    virtual void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The declarations of the current file; `force` reads them again even for the same file.
    void ShowDeclarations(bool force);

    QSplitter* m_splitter;
    TfrVorFileTele* m_files;
    TfrVorTfrGrid* m_declarations;
    qint64 m_shownFileId = 0;
    bool m_shown = false;
};
