#pragma once
// The declaration store: the states a declaration goes through, derived from its header
// (LTFRCARTACEO, ITFRTID) and its telematic file (DTFRTINVIO); the captions and colours of the status
// legend and the images of the lists; and what each state allows the operator to do.
//
//   editable  LTFRCARTACEO <> 1, in no file
//   exported  LTFRCARTACEO <> 1, in a file without sending date
//   sent      LTFRCARTACEO <> 1, in a file with a sending date
//   on paper  LTFRCARTACEO = 1, whether in a file or not
//
// "In no file" is an ITFRTID that is NULL (or 0, never a key); "no sending date" is a NULL date or the
// zero date. Plain data and functions: the legend frame and the grids draw with them.
#include <QtGlobal>
#include <QDate>
#include <QString>
#include <QVariant>
#include <array>
#include <optional>

class TEmClientDataSet;

enum class TVorStatoTfr { Editable, Exported, Sent, OnPaper };

// A colour as 0xRRGGBB, which QColor takes as it is; the store stays free of the graphics library.
using TVorRgb = quint32;

// One coloured label of the status legend.
struct TVorVoceLegenda {
    QString caption;  // with its surrounding blanks; empty = the label is hidden
    TVorRgb colour;   // background of the label
};

class TVorDichiarazioni {
public:
    // Images of the lists' image list: 0 green, 1 yellow, 2 red.
    static constexpr int kImageGreen = 0;
    static constexpr int kImageYellow = 1;
    static constexpr int kImageRed = 2;
    static constexpr int kNoImage = -1;

    // The state from the three values as the database gives them (NULL = invalid or null QVariant;
    // integers as numbers or texts; the date as QDate or as "yyyy-mm-dd" text).
    static TVorStatoTfr State(const QVariant& cartaceo, const QVariant& fileId, const QVariant& sendDate);
    // The state of the current row of a data set holding LTFRCARTACEO, ITFRTID and the file's
    // DTFRTINVIO (EEmError naming a missing field).
    static TVorStatoTfr State(const TEmClientDataSet& row);

    static bool InFile(const QVariant& fileId);  // ITFRTID holds a file key
    static bool IsSent(const QVariant& sendDate);  // DTFRTINVIO holds a date

    // Legend caption and colour of a state: "  Modificabile  " lime, "  Esportato  " yellow,
    // "  Inviato  " red, "  Cartaceo   " white.
    static TVorVoceLegenda Legend(TVorStatoTfr state);
    static QString Caption(TVorStatoTfr state) { return Legend(state).caption; }
    static TVorRgb Colour(TVorStatoTfr state) { return Legend(state).colour; }
    // The image of the "Stato" column: green, yellow, red; none for a declaration on paper.
    static int StatusImage(TVorStatoTfr state);

    // The four labels of the legend frame in their order (lime, yellow, red, white): on the
    // declarations page the four states; on the periods page "  Presenza  ", "  Assenza retribuita  ",
    // "  Assenza non retribuita  " and the white label hidden.
    static std::array<TVorVoceLegenda, 4> DeclarationsLegend();
    static std::array<TVorVoceLegenda, 4> PeriodsLegend();
    static TVorRgb LegendTextColour();  // navy, bold in the frame
    // The image of a period row ("P/A" column): green for a service (STFRPASSPRES "P"), red for an
    // unpaid absence (its absence type STATFDESC not empty), yellow for any other absence.
    static int PeriodImage(const QString& assPres, const QString& absenceType);

    // What the state allows.
    // Deleting: only a declaration in no telematic file (one on paper may be deleted).
    static bool CanDelete(const QVariant& fileId) { return !InFile(fileId); }
    // Correcting period amounts and marking as sent on paper: editable declarations only.
    static bool CanCorrectAmounts(TVorStatoTfr state) { return state == TVorStatoTfr::Editable; }
    static bool CanMarkOnPaper(TVorStatoTfr state) { return state == TVorStatoTfr::Editable; }
    // The editor shows a declaration in a telematic file read-only, also when it is on paper.
    static bool ReadOnlyInEditor(const QVariant& fileId) { return InFile(fileId); }
};
