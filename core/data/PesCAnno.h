#pragma once
// Year objects: the current financial year (a row of TANF_ANNIFINANZ) and the current school year
// (a row of TANS_ANNISCOLAST), read from the application parameters.
//
//  * Load(id) reads the year's first and last day with the object's own select (written here, not
//    in the query file) on the main connection; id 0 takes the identifier from the parameters.
//    A year without a row gets the zero date for both days.
//  * The start and end texts are "MM/dd/yyyy" with '/' whatever the machine's locale.
//  * The parameters link is the parameter manager the identifier is read from; reading it before
//    the link is set is the assertion failure "Assertion failure" of unit PesUUtil.
//  * A financial year identifier is the calendar year minus 1969 (2019 is 50).
#include <QDate>
#include <QPointer>
#include <QString>

#include "EmParamManager.h"  // QPointer needs the complete class where Parameters() is used

class TpesAnno {
public:
    static constexpr const char* kUnit = "PesUUtil";

    TpesAnno();
    virtual ~TpesAnno();
    TpesAnno(const TpesAnno&) = delete;
    TpesAnno& operator=(const TpesAnno&) = delete;

    // The select of the year's start (column 0) and end (column 1), parameter IDANNO.
    virtual QString SelectText() const = 0;
    // The year's identifier from the application parameters.
    virtual qint64 IdFromParameters() const = 0;
    // Reads the year `id`, or the one of the parameters when `id` is 0. The query is released
    // also on error.
    virtual void Load(qint64 id = 0);

    const QDate& StartDate() const { return m_startDate; }
    const QDate& EndDate() const { return m_endDate; }
    const QString& StartText() const { return m_startText; }
    const QString& EndText() const { return m_endText; }
    qint64 Id() const { return m_id; }
    quint16 Year() const { return m_year; }  // calendar year of the start date

    TEmParamManager* Parameters() const { return m_parameters; }
    void SetParameters(TEmParamManager* parameters) { m_parameters = parameters; }

    // Back to the state before any Load (identifier 0, no dates).
    void Clear();

    // "MM/dd/yyyy".
    static QString DateText(const QDate& date);

protected:
    // The parameters link; the assertion failure when it is not set.
    TEmParamManager& RequireParameters() const;

private:
    QDate m_startDate;
    QDate m_endDate;
    QString m_startText;
    QString m_endText;
    qint64 m_id = 0;
    quint16 m_year = 0;
    QPointer<TEmParamManager> m_parameters;
};

class TpesAnnoFinanziario : public TpesAnno {
public:
    QString SelectText() const override;
    // EMUP_AnfId as an integer; EEmError when it is not set or not a number.
    qint64 IdFromParameters() const override;

    static qint64 YearToId(qint64 year);             // 2019 -> 50; below 1970 unchanged
    static qint64 YearTextToId(const QString& text);  // EEmError for a text that is not an integer
    static qint64 IdToYear(qint64 id);               // 50 -> 2019; 1900 and above unchanged
    QString EndYearText() const;                     // last four characters of the end text
};

class TpesAnnoScolastico : public TpesAnno {
public:
    QString SelectText() const override;
    // EMUP_AnsId; 0 when it is not set or not a number.
    qint64 IdFromParameters() const override;
};

class TdazAnnoFinanziario : public TpesAnnoFinanziario {
public:
    // Links the process-wide parameter manager first when no link is set.
    void Load(qint64 id = 0) override;
};

// The process-wide current years.
TdazAnnoFinanziario& CurrentFinancialYear();
TpesAnnoScolastico& CurrentSchoolYear();
