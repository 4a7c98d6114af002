#pragma once
// Service rows as the imports' queries deliver them, a small descendant of the extraction that
// feeds them and records its hooks, and a readable form of the period table.
#include "DateHelpers.h"
#include "EmClientDataSet.h"
#include "PesMEstraiPeriodi.h"

#include <QStringList>
#include <QVariant>

namespace VelmoraTest {

inline QDate Day(int day, int month, int year) {
    return QDate(year, month, day);
}

// One service row. Numbers are floats, as SQLite returns NUMERIC columns.
struct Service {
    QDate from, to;          // INIZIORETR, FINERETR
    QVariant qualification;  // IQARID; invalid = NULL
    double minutes = 0;      // ORECOMPLESS
    double fullHours = 0;    // ORECATTEDRA
    double hours = -1;       // ORE; -1 = minutes / 60
    QString code;            // COD_ASSENZA; empty = NULL
    QVariant percent;        // PERCENTUALE
    QVariant legalPosition;  // ITNOID (when the rows carry the category columns)
    QVariant category;       // IDCTID
    int finalMonth = 0, finalYear = 0;  // MESE_FINALE, ANNO_FINALE
    QDate recordedFrom, recordedTo;     // INIZIO, FINE; invalid = the days that count
};

inline Service S(const QDate& from, const QDate& to, int qualification, double minutes, double fullHours) {
    Service s;
    s.from = from;
    s.to = to;
    s.qualification = qualification;
    s.minutes = minutes;
    s.fullHours = fullHours;
    return s;
}

// The services of one employee; with `categories` the rows carry ITNOID and IDCTID.
class ServiceRows {
public:
    explicit ServiceRows(bool categories = false) {
        auto add = [this](const char* name, TEmFieldType type, int size = 0) {
            TEmFieldDef def;
            def.name = QString::fromLatin1(name);
            def.type = type;
            def.size = size;
            rows.FieldDefs().append(def);
        };
        add("INIZIORETR", TEmFieldType::Date);
        add("FINERETR", TEmFieldType::Date);
        add("INIZIO", TEmFieldType::Date);
        add("FINE", TEmFieldType::Date);
        add("IQARID", TEmFieldType::Integer);
        add("IQARZERANCODE", TEmFieldType::Integer);
        add("SQARLDESC", TEmFieldType::String, 80);
        add("ORECOMPLESS", TEmFieldType::Float);
        add("ORE", TEmFieldType::Float);
        add("ORECATTEDRA", TEmFieldType::Float);
        add("PERCENTUALE", TEmFieldType::Float);
        add("COD_ASSENZA", TEmFieldType::String, 2);
        add("MESE_FINALE", TEmFieldType::Integer);
        add("ANNO_FINALE", TEmFieldType::Integer);
        if (categories) {
            add("ITNOID", TEmFieldType::Integer);
            add("IDCTID", TEmFieldType::Integer);
        }
        rows.CreateDataSet();
    }
    ServiceRows& Add(const Service& s) {
        const bool known = s.qualification.isValid() && s.qualification.toInt() != 0;
        QVariantList values{s.from,
                            s.to,
                            s.recordedFrom.isValid() ? s.recordedFrom : s.from,
                            s.recordedTo.isValid() ? s.recordedTo : s.to,
                            s.qualification,
                            known ? QVariant(100 + s.qualification.toInt()) : QVariant(),
                            known ? QVariant(Description(s.qualification.toInt())) : QVariant(),
                            s.minutes,
                            s.hours < 0 ? s.minutes / 60 : s.hours,
                            s.fullHours,
                            s.percent,
                            s.code.isEmpty() ? QVariant() : QVariant(s.code),
                            s.finalMonth,
                            s.finalYear};
        if (rows.FindField(QStringLiteral("ITNOID")))
            values << s.legalPosition << s.category;
        rows.AppendRecord(values);
        return *this;
    }
    static QString Description(int qualification) { return QStringLiteral("Qualifica %1").arg(qualification); }

    TEmClientDataSet rows;
};

// The base extraction with the hooks recorded.
class RecordingExtraction : public TdmPesEstraiPeriodi {
public:
    void BeforeReconcile(TEmClientDataSet& period, TEmClientDataSet& service) override {
        events << QStringLiteral("reconcile %1-%2 with %3")
                      .arg(period.FieldByName(QStringLiteral("DAL"))->AsString(),
                           period.FieldByName(QStringLiteral("AL"))->AsString(),
                           service.FieldByName(QStringLiteral("INIZIORETR"))->AsString());
    }
    void OnServiceInMonth(TEmClientDataSet& service) override {
        events << QStringLiteral("service %1").arg(service.FieldByName(QStringLiteral("INIZIORETR"))->AsString());
    }
    void AfterMonth() override {
        events << QStringLiteral("month [%1] %2 rows").arg(MonthRestriction()).arg(cdsVard.RecordCount());
    }
    QStringList events;
};

inline QString OrDash(const TEmField& f) {
    return f.IsNull() ? QStringLiteral("-") : f.AsString();
}

// One period row: "10/03/2024-31/03/2024 q1 1440/24 ore24 cia- rpd- ass- pct- s1".
inline QString RowText(const TEmClientDataSet& v) {
    auto f = [&v](const char* name) -> const TEmField& { return *v.FieldByName(QLatin1String(name)); };
    return QStringLiteral("%1-%2 q%3 %4/%5 ore%6 cia%7 rpd%8 ass%9 pct%10 s%11")
        .arg(f("DAL").AsString(), f("AL").AsString(), OrDash(f("IQARID")), OrDash(f("IVAPEORESERVIZIO")),
             OrDash(f("IVAPEOREPREVISTE")), OrDash(f("Ore")), OrDash(f("ORE_CIA")), OrDash(f("ORE_RPD")),
             OrDash(f("COD_ASSENZA")))
        .arg(OrDash(f("PERCENTUALE")), OrDash(f("ElabServ")));
}

// Every row of the table in its order; checks that each lies inside the month of ANNO/IMESID.
inline QStringList Rows(TEmClientDataSet& v) {
    QStringList texts;
    for (v.First(); !v.Eof(); v.Next()) {
        const QDate from = v.FieldByName(QStringLiteral("DAL"))->AsDate();
        const QDate to = v.FieldByName(QStringLiteral("AL"))->AsDate();
        const bool inMonth = v.FieldByName(QStringLiteral("ANNO"))->AsInteger() == from.year() &&
                             v.FieldByName(QStringLiteral("IMESID"))->AsInteger() == from.month() &&
                             to.year() == from.year() && to.month() == from.month() && from <= to;
        texts << (inMonth ? QString() : QStringLiteral("OUTSIDE ITS MONTH ")) + RowText(v);
    }
    return texts;
}

}  // namespace VelmoraTest
