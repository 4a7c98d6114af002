// The installed layout file Velmora_2016.xml: it loads against the data sets of a run, writes
// records of the declared widths, decodes back with its period notes, and the README describes
// it position by position.
#include "TracciatoFixture.h"

#include "ControlCodiceFiscale.h"
#include "DazUUtil.h"
#include "EmExceptions.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace VelmoraTest;

// A run's data: one school, then declarations with their periods.
class VelmoraLayout : public ::testing::Test {
protected:
    // The two ASSERT checks make sure the sample codes pass the check-character control, so a test
    // does not go on with data that is invalid from the start. A fatal failure here keeps the test
    // body from running.
    void SetUp() override {
        data.Register(writer);
        writer.LoadLayout(RealLayoutSource());
        RunDataSets::Set(data.qquSos, {{"SDWGCODMECC", QStringLiteral("RMIC81200X")},
                                       {"SDWGCODFISCALE", QStringLiteral("80000000002")},
                                       {"SDWGDESC", QStringLiteral("Istituto comprensivo Velmora")},
                                       {"SPACOREFTFR", QStringLiteral("Anna Bianchi")},
                                       {"SCOMDESC", QStringLiteral("Roma")},
                                       {"SPROSIGLA", QStringLiteral("RM")}});
        ASSERT_TRUE(ControlCodiceFiscale(QStringLiteral("80000000002")));
        ASSERT_TRUE(ControlCodiceFiscale(kEmployee));
    }

    // Writes one record 2 followed by one record 3 for each pair in periods, in the order given.
    // It overwrites the single row of cdsDich and cdsCalcDich, so a second call replaces the
    // values of the first; fields it does not name keep what they had. An empty list of periods
    // gives a record 2 alone.
    void Declaration(const QDate& start, const QDate& end, const QList<QPair<QDate, QDate>>& periods) {
        RunDataSets::Set(data.cdsDich, {{"STFRCODFIS", kEmployee},
                                        {"STFRCOGNOME", QStringLiteral("ROSSI")},
                                        {"STFRNOME", QStringLiteral("MARIO")},
                                        {"DTFRDTNAS", QDate(1980, 1, 1)},
                                        {"ITFR1_2", 1},
                                        {"DTFRDTINIZIO", start},
                                        {"DTFRDTFINE", end},
                                        {"FTFREUROVERS", AmountValue("1234.565")}});
        RunDataSets::Set(data.cdsCalcDich, {{"CAUSA_CESS", QStringLiteral("003")},
                                            {"TIPO_RAPPORTO", QStringLiteral("D")},
                                            {"MOD_VERSAMENTO", QStringLiteral("A")},
                                            {"CODFIS_DIP", kEmployee}});
        writer.WriteRecord(QStringLiteral("2"));
        // The rows of the previous declaration have to go first. Otherwise the loop below would
        // write them again as periods of this one.
        data.xqcPeriodi.Close();
        data.xqcPeriodi.Open();
        data.xqcPeriodi.EmptyDataSet();
        // AppendRecord assigns by position, so these eighteen values must follow the field order
        // that RunDataSets gives xqcPeriodi. The day count includes both ends: 1 to 31 January is
        // 30 days apart, plus 1, so 31.
        int id = 1;
        for (const auto& [from, to] : periods)
            data.xqcPeriodi.AppendRecord({id++, 1, from, to, from.year(), from.month(), from.daysTo(to) + 1, 1080, 18,
                                          QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("Docente"),
                                          QStringLiteral("18/18"), AmountValue("1500.5"), AmountValue("500"),
                                          AmountValue("125.04"), AmountValue("0"), AmountValue("-10")});
        // The period record takes its values from the current row, so the cursor is moved through
        // the data set and one record is written at each stop.
        for (data.xqcPeriodi.First(); !data.xqcPeriodi.Eof(); data.xqcPeriodi.Next())
            writer.WriteRecord(QStringLiteral("3"));
    }

    const QString kEmployee = QStringLiteral("RSSMRA80A01H501U");
    TempRoot root;
    // Declared before writer, hence destroyed after it: the writer has been given pointers to
    // these data sets.
    RunDataSets data;
    TVorTracciato writer;
};

// Writes one record of each type, so that five lines cover the whole layout, and compares each
// line with a sum taken from the raw packet and not from the writer's own figures.
TEST_F(VelmoraLayout, EveryRecordIsAsWideAsTheSumOfItsRows) {
    // The widths as the file states them, read without the writer.
    const TEmPacket packet = LoadPacketFile(RealLayoutSource());
    // Rows are read by column position: 1 is the record type and 4 the length, the same order
    // LayoutPacket uses. A type met for the first time starts from 0.
    QHash<QString, int> sums;
    for (const auto& row : packet.rows)
        sums[row.at(1).toString()] += static_cast<int>(row.at(4).toLongLong());
    EXPECT_EQ(writer.RecordTypes(), (QStringList{"1", "2", "3", "4", "9"}));

    writer.WriteRecord(QStringLiteral("1"));
    Declaration(QDate(2016, 1, 1), QDate(2016, 1, 31), {{QDate(2016, 1, 1), QDate(2016, 1, 31)}});
    // Goes on editing the row Declaration has just filled, so the employee's code is still there
    // for record 4. The suffix _2 belongs to heir number 2, chosen below; the check on the fourth
    // line shows that this heir's code follows the employee's.
    RunDataSets::Set(data.cdsDich, {{"STFRBENCODFIS_2", QStringLiteral("BNCLRA82B41H501E")},
                                    {"STFRBENCOGNOME_2", QStringLiteral("BIANCHI")},
                                    {"STFRBENNOME_2", QStringLiteral("LAURA")}});
    ASSERT_TRUE(ControlCodiceFiscale(QStringLiteral("BNCLRA82B41H501E")));
    RunDataSets::Set(data.cdsCalcDich, {{"MOD_VERS_BEN", QStringLiteral("A")}});
    writer.SetHeirNumber(2);
    writer.WriteRecord(QStringLiteral("4"));
    // The heir number is set only around record 4 and goes back to 0 before the trailer.
    writer.SetHeirNumber(0);
    writer.WriteRecord(QStringLiteral("9"));

    // Fatal, because the checks below index into the list up to position 4.
    ASSERT_EQ(writer.Lines().size(), 5);
    for (const QString& line : writer.Lines()) {
        const QString type = line.left(1);
        EXPECT_EQ(line.size(), sums.value(type)) << "record " << type.toStdString();
        EXPECT_EQ(writer.RecordWidth(type), sums.value(type));
    }
    // The recovery amount in cents (halves to even), the heir's code, the counters of the trailer.
    EXPECT_TRUE(writer.Lines().at(1).contains(QStringLiteral("0000000123456A ")));
    EXPECT_TRUE(writer.Lines().at(3).startsWith(QStringLiteral("4") + kEmployee + QStringLiteral("BNCLRA82B41H501E")));
    // After the type come four counters of nine digits, each 1 here: one record each of types 1 to
    // 4. The test does not set these numbers itself.
    EXPECT_TRUE(writer.Lines().at(4).startsWith(QStringLiteral("9000000001000000001000000001000000001")));
}

// Two declarations, one fault in each. The first has a hole between 31 January and 1 March but
// ends on the declared date; the second has no hole but stops on 15 March instead of 31 March.
TEST_F(VelmoraLayout, DecodedLogNotesAGapAndALastPeriodShortOfTheEnd) {
    writer.WriteRecord(QStringLiteral("1"));
    // February is missing.
    Declaration(QDate(2016, 1, 1), QDate(2016, 3, 31),
                {{QDate(2016, 1, 1), QDate(2016, 1, 31)}, {QDate(2016, 3, 1), QDate(2016, 3, 31)}});
    // The last period ends a fortnight early.
    Declaration(QDate(2016, 1, 1), QDate(2016, 3, 31), {{QDate(2016, 1, 1), QDate(2016, 3, 15)}});
    writer.WriteRecord(QStringLiteral("9"));
    const QString file = root.FilePath(QStringLiteral("usr/Velmora/IS605001.TXT"));
    writer.WriteFile(file);

    writer.DecodeFile(file, QStringLiteral("IS605001.TXT"));
    QFile log(TDazUtil::LogPath() + QStringLiteral("IS605001.TXT"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(log.readAll());
    ASSERT_TRUE(text.endsWith(QStringLiteral("\"\r\n")));
    // Every line ends with CR LF, so the split leaves an empty last part, which is skipped.
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList periodStarts, notes;
    for (const QString& line : lines) {
        // The two notes appear in different places. The one about sequence stands inside the
        // quoted value of the start date, so it is collected with the dates; the one about the end
        // is a line of its own starting with asterisks.
        if (line.startsWith(QStringLiteral("DTFRPDAL=")))
            periodStarts << line;
        if (line.startsWith(QStringLiteral("***")))
            notes << line;
    }
    // The third date carries no note although it goes back from 31 March to 1 January: the
    // sequence is judged within a declaration, not across two of them.
    EXPECT_EQ(periodStarts, (QStringList{QStringLiteral("DTFRPDAL=\"20160101\""),
                                         QStringLiteral("DTFRPDAL=\"20160301 *** periodo non in sequenza ***\""),
                                         QStringLiteral("DTFRPDAL=\"20160101\"")}));
    EXPECT_EQ(notes, QStringList{QStringLiteral("*** ulimo periodo non coincide con fine TFR")});
    // The note stands before the trailer, the line it was found at.
    const qsizetype note = lines.indexOf(notes.first());
    EXPECT_EQ(lines.at(note + 1), QStringLiteral("TIPO_RECORD=\"9\""));
    EXPECT_TRUE(lines.contains(QStringLiteral("FTFREUROVERS=\"0000000123456\"")));

    // The second argument names the log inside the log folder, so a name that climbs out of it
    // must end in an error.
    EXPECT_NE(ErrorOf([&] { writer.DecodeFile(file, QStringLiteral("../fuori.txt")); }), QString());
}

// --- The README describes the file position by position -------------------------------------------

QString Cell(QString text) { return text.replace(u'|', QStringLiteral("\\|")); }

// Builds the Markdown section from the rows the writer has loaded, one table for each record type.
// Each table opens with an empty line, which the comparison with the README depends on.
QString LayoutTable(const TVorTracciato& writer) {
    QString out;
    for (const QString& type : writer.RecordTypes()) {
        out += QStringLiteral("\n### Record %1 (%2 caratteri)\n\n").arg(type).arg(writer.RecordWidth(type));
        out += QStringLiteral("| Inizio | Lung. | Tipo | Regola | Riemp. | Origine | Descrizione |\n");
        out += QStringLiteral("|---:|---:|---|---|---|---|---|\n");
        // Positions count from 1 and restart with each record: a first row of length 1 starts at 1
        // and the next one at 2.
        int start = 1;
        for (const TVorTracciato::TRow& row : writer.RecordRows(type)) {
            QString source;
            if (row.cType == u"F")
                source = QStringLiteral("—");
            else if (type == TVorTracciato::HeirRecord() && row.ds == u"cdsDich")
                source = QStringLiteral("`%1.%2n`").arg(row.ds, row.fn);
            else
                source = QStringLiteral("`%1.%2`").arg(row.ds, row.fn);
            // An empty filler and a blank are shown alike, as a blank would be invisible in the
            // table.
            const QString fill = row.fillingChar.isEmpty() || row.fillingChar == u" "
                                     ? QStringLiteral("spazio")
                                     : QStringLiteral("`%1`").arg(row.fillingChar);
            const QString req = row.req.isEmpty() ? QStringLiteral("—") : row.req;
            // The numbers fill %1 and %2 first; the five texts then go in with a single call, so a
            // percent sign and digit inside a description is not taken for a marker.
            out += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |\n")
                       .arg(start)
                       .arg(row.len)
                       .arg(row.cType, req, fill, source, Cell(row.desc));
            start += row.len;
        }
    }
    return out;
}

// Needs no data sets, since only the layout's rows are looked at and no record is written.
TEST(VelmoraReadme, TableMatchesTheLayoutFile) {
    TVorTracciato writer;
    writer.LoadLayout(RealLayoutSource());
    const QString expected = LayoutTable(writer);
    const QString path = SourcePath(QStringLiteral("data/etc/daz/Velmora/README.md"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString readme = QString::fromUtf8(file.readAll());
    file.close();
    const QString begin = QStringLiteral("<!-- tracciato: inizio -->"), end = QStringLiteral("<!-- tracciato: fine -->");
    const qsizetype from = readme.indexOf(begin), to = readme.indexOf(end);
    // Both markers must be there and in this order, or the length computed for the section would
    // be meaningless.
    ASSERT_TRUE(from >= 0 && to > from) << "README senza i segni " << begin.toStdString();
    // The markers themselves stay out of the section. The table text ends with a line break and
    // one more is added in the comparison, which leaves an empty line before the closing marker.
    const QString current = readme.mid(from + begin.size(), to - from - begin.size());
    // Only the presence of the variable counts, not its value. The test then rewrites the section
    // and ends without comparing; the next run does that.
    if (current != expected + u'\n' && qEnvironmentVariableIsSet("VELMORA_UPDATE_README")) {
        // Regenerates the section in the source tree when asked to.
        readme.replace(from + begin.size(), to - from - begin.size(), expected + u'\n');
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(readme.toUtf8());
        return;
    }
    EXPECT_EQ(current.toStdString(), (expected + u'\n').toStdString())
        << "Aggiornare README.md: VELMORA_UPDATE_README=1 ctest -R VelmoraReadme";
}

}  // namespace
