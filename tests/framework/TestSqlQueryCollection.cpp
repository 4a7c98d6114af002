// The query collection on real databases: statements derived from provider flags, changes written
// back, refused rows reported through the reconcile callback while the others are kept, all or
// nothing in its own transaction, savepoints inside the caller's, and the before-update hook.
#include "EmExceptions.h"
#include "EmQueryCollection.h"
#include "EmTransaction.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using VelmoraTest::BackendTest;

namespace {

using VelmoraTest::ErrorOf;

Amount A(const char* text) { return Amount::Parse(QString::fromLatin1(text)); }

// What the reconcile callback saw, copied by value so that a test can check it after ApplyUpdates
// has returned. The callback from SetUp stores the new SNOME in name;
// OwnTransactionWritesAllOrNothing installs one that stores the old SNOME.
struct Reported {
    TEmUpdateKind kind;
    QString message;
    QString name;  // a value of SNOME the callback read
};

class SqlQueryCollection : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skip raised in the base SetUp only returns from that function. Without this check the
        // statements below would still run.
        if (IsSkipped())
            return;
        Db().Exec(QStringLiteral(
            "CREATE TABLE TPERSONE (ID INTEGER PRIMARY KEY, SNOME VARCHAR(30) NOT NULL UNIQUE, "
            "FIMPORTO NUMERIC(18,4) CHECK (FIMPORTO >= 0), SNOTE VARCHAR(60), IGRUPPO INTEGER)"));
        // Kept as SQL text on purpose: literals as a script would write them (a decimal literal is
        // stored as the engine's own number, not as the program binds an amount), and the
        // collection must still find these rows.
        Db().Exec(QStringLiteral("INSERT INTO TPERSONE VALUES (1, 'Rossi', 1234.5678, NULL, 1), "
                                 "(2, 'Bianchi', 0.0001, 'nota', 1), (3, 'Verdi', NULL, NULL, 2)"));
        // IGRUPPO filters but is not selected. With the value 1 the collection holds Rossi and
        // Bianchi, while Verdi stays outside as a row that no test may change. A derived INSERT
        // cannot name IGRUPPO either.
        xqc.SetCommandText(
            QStringLiteral("SELECT ID, SNOME, FIMPORTO, SNOTE FROM TPERSONE WHERE IGRUPPO = :IGRUPPO ORDER BY ID"));
        xqc.ParamByName(QStringLiteral("IGRUPPO")).SetAsInteger(1);
        // The action is read from the fixture at the moment of the call, so a test changes the
        // outcome by assigning the member and need not install another handler.
        xqc.OnReconcileError = [this](TEmReconcileError& e) {
            reported.push_back({e.Kind(), e.Message(), e.NewValue(QStringLiteral("SNOME")).toString()});
            return action;
        };
    }

    // Post only records the insert in the change log; the database sees it when ApplyUpdates runs.
    // Without an amount FIMPORTO is never assigned and ends up NULL, which the CHECK constraint
    // accepts.
    void Append(qint64 id, const QString& name, const char* amount = nullptr) {
        xqc.Append();
        xqc.FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
        xqc.FieldByName(QStringLiteral("SNOME"))->SetAsString(name);
        if (amount != nullptr)
            xqc.FieldByName(QStringLiteral("FIMPORTO"))->SetAsAmount(A(amount));
        xqc.Post();
    }

    // Leaves the cursor on the edited row. A failed Locate ends this helper only, and the calling
    // test goes on.
    void EditName(qint64 id, const QString& name) {
        ASSERT_TRUE(xqc.Locate(QStringLiteral("ID"), id));
        xqc.Edit();
        xqc.FieldByName(QStringLiteral("SNOME"))->SetAsString(name);
        xqc.Post();
    }

    // What the database holds, read through a fresh query: "ID:SNOME:FIMPORTO:SNOTE" per row.
    QStringList Stored() {
        TEmSQLQuery q;
        q.SetSQL(QStringLiteral("SELECT ID, SNOME, FIMPORTO, SNOTE FROM TPERSONE ORDER BY ID"));
        q.Open();
        QStringList rows;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList v;
            for (int i = 0; i < q.FieldCount(); ++i) {
                const TEmField* f = q.Field(i);
                // NULL is tested first so that it cannot be confused with an empty text. Amounts
                // go through Amount::ToString, which gives the same text whatever scale the engine
                // returns: 0.5 stays "0.5".
                v << (f->IsNull() ? QStringLiteral("NULL")
                                  : f->DataType() == TEmFieldType::Amount ? f->AsAmount().ToString() : f->AsString());
            }
            rows << v.join(u':');
        }
        return rows;
    }

    TEmQueryCollection xqc;
    std::vector<Reported> reported;
    // Skip keeps the refused row pending and counts it in the result of ApplyUpdates. Cancel and
    // Merge settle the row, and it is then not counted.
    TEmReconcileAction action = TEmReconcileAction::Skip;
};

// Needs no database, since the name is found in the command text alone. The cases hide a FROM in a
// subselect, in EXTRACT, in both comment styles, in a string literal and in a parameter name; none
// of these may win over the outer one.
TEST(SqlQueryCollectionTable, UpdateTableComesFromTheOutermostFrom) {
    const struct {
        const char* sql;
        const char* table;
    } cases[] = {
        {"SELECT A.X FROM TTFR_DIC A JOIN TANA_ANAGRAFE B ON B.IANAID = A.IANAID", "TTFR_DIC"},
        {"SELECT (SELECT MAX(Y) FROM T2) AS M, EXTRACT(YEAR FROM D) AS A FROM T1 WHERE X IN (SELECT Z FROM T4)", "T1"},
        {"SELECT X -- FROM TCOMMENTO\n /* FROM TBLOCCO */ FROM \"TQuoted\" T", "\"TQuoted\""},
        {"SELECT 'FROM TSTRINGA' AS S FROM TVERA WHERE A = :FROM_X", "TVERA"},
        {"select x from schema1.tab where y = 1", "schema1.tab"},
        {"SELECT 1", ""},
    };
    TEmQueryCollection xqc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        xqc.SetCommandText(QString::fromUtf8(c.sql));
        // Quotes and a schema prefix are part of the expected name, and a query without FROM gives
        // an empty name, not an error.
        EXPECT_EQ(xqc.UpdateTableName(), QString::fromUtf8(c.table));
    }
    // The last case, "SELECT 1", left the table name empty, so there is nothing for the generator
    // name to fall back on.
    EXPECT_EQ(ErrorOf([&] { xqc.GenerateID(); }), QStringLiteral("Generatore di chiavi non indicato"));
    // An explicit table name wins over the one found in the command text, and it also serves as
    // generator name until that is set separately.
    xqc.SetUpdateTableName(QStringLiteral("TTFRP_PERIODI"));
    EXPECT_EQ(xqc.UpdateTableName(), QStringLiteral("TTFRP_PERIODI"));
    EXPECT_EQ(xqc.GeneratorName(), QStringLiteral("TTFRP_PERIODI"));
    xqc.SetGeneratorName(QStringLiteral("GEN_PERIODI"));
    EXPECT_EQ(xqc.GeneratorName(), QStringLiteral("GEN_PERIODI"));
}

TEST_P(SqlQueryCollection, AutoBuildSqlFollowsProviderFlags) {
    xqc.SetCommandText(QStringLiteral("SELECT ID, SNOME, FIMPORTO, SNOTE, SNOME || '!' AS SCALC FROM TPERSONE"));
    xqc.Open();
    xqc.FieldByName(QStringLiteral("ID"))->SetProviderFlags(pfInUpdate | pfInWhere | pfInKey);
    // SCALC is an expression, not a column of TPERSONE. Without this it would take part in the
    // derived statements, as the fields left at their default flags do.
    xqc.FieldByName(QStringLiteral("SCALC"))->SetProviderFlags(pfNone);
    xqc.AutoBuildSQL();
    // In SQL a comparison with NULL is never true, so a plain equality would miss rows holding
    // NULL. For SNOTE this gives (SNOTE = :OLD_SNOTE OR (SNOTE IS NULL AND :OLD_SNOTE IS NULL)).
    const auto nullSafe = [](const char* c) {
        return QStringLiteral("(%1 = :OLD_%1 OR (%1 IS NULL AND :OLD_%1 IS NULL))").arg(QString::fromLatin1(c));
    };
    // The amount is compared after rounding both sides to four decimals, the scale of the column,
    // so a value the engine stored from a literal still equals the bound one.
    const QString whereAll = nullSafe("ID") + QStringLiteral(" AND ") + nullSafe("SNOME") +
                             QStringLiteral(" AND (ROUND(FIMPORTO, 4) = ROUND(:OLD_FIMPORTO, 4) OR (FIMPORTO IS NULL "
                                            "AND :OLD_FIMPORTO IS NULL)) AND ") +
                             nullSafe("SNOTE");
    // The statement texts the collection derives are what this test checks.
    EXPECT_EQ(xqc.InsertSQL(), QStringList{QStringLiteral(
                                   "INSERT INTO TPERSONE (ID, SNOME, FIMPORTO, SNOTE) VALUES (:ID, :SNOME, :FIMPORTO, :SNOTE)")});
    EXPECT_EQ(xqc.UpdateSQL(),
              QStringList{QStringLiteral("UPDATE TPERSONE SET ID = :ID, SNOME = :SNOME, FIMPORTO = :FIMPORTO, SNOTE = "
                                         ":SNOTE WHERE ") + whereAll});
    EXPECT_EQ(xqc.DeleteSQL(), QStringList{QStringLiteral("DELETE FROM TPERSONE WHERE ") + whereAll});

    // Only pfInKey fields now identify the row, so the clause shrinks to ID. SNOTE loses its flags
    // as well and therefore drops out of the SET list.
    xqc.SetUpdateMode(TEmUpdateMode::WhereKeyOnly);
    xqc.FieldByName(QStringLiteral("SNOTE"))->SetProviderFlags(pfNone);
    xqc.AutoBuildSQL();
    EXPECT_EQ(xqc.UpdateSQL(), QStringList{QStringLiteral("UPDATE TPERSONE SET ID = :ID, SNOME = :SNOME, FIMPORTO = "
                                                          ":FIMPORTO WHERE ") + nullSafe("ID")});
    EXPECT_EQ(xqc.DeleteSQL(), QStringList{QStringLiteral("DELETE FROM TPERSONE WHERE ") + nullSafe("ID")});

    // With the key flag gone no field is left for the WHERE clause. Building must fail here,
    // because a statement without the clause would touch the whole table.
    xqc.FieldByName(QStringLiteral("ID"))->SetProviderFlags(pfInUpdate);
    EXPECT_EQ(ErrorOf([&] { xqc.AutoBuildSQL(); }),
              QStringLiteral("Nessun campo identifica le righe della tabella TPERSONE"));
}

TEST_P(SqlQueryCollection, AppliesInsertUpdateAndDeleteToTheDatabase) {
    xqc.SetAutoBuild(true);
    xqc.Open();
    ASSERT_EQ(xqc.RecordCount(), 2);
    // Row 1 has a NULL note and an amount written as a literal: the where-all clause must match both.
    ASSERT_TRUE(xqc.Locate(QStringLiteral("ID"), 1));
    xqc.Edit();
    xqc.FieldByName(QStringLiteral("FIMPORTO"))->SetAsAmount(A("2000.0001"));
    xqc.FieldByName(QStringLiteral("SNOTE"))->SetAsString(QStringLiteral("aggiornata"));
    xqc.Post();
    ASSERT_TRUE(xqc.Locate(QStringLiteral("ID"), 2));
    xqc.Delete();
    Append(10, QStringLiteral("Neri"), "0.5");
    // Changes are counted by row: two fields edited in row 1, one delete and one insert make 3.
    EXPECT_EQ(xqc.ChangeCount(), 3);

    EXPECT_EQ(xqc.ApplyUpdates(0), 0);
    EXPECT_EQ(xqc.ChangeCount(), 0);
    EXPECT_FALSE(Db().Connection().InTransaction());
    EXPECT_EQ(Stored(), (QStringList{"1:Rossi:2000.0001:aggiornata", "3:Verdi:NULL:NULL", "10:Neri:0.5:NULL"}));
    EXPECT_EQ(xqc.ApplyUpdates(0), 0) << "nothing is written twice";
    EXPECT_EQ(Stored().size(), 3);
}

TEST_P(SqlQueryCollection, RefusedRowsGoToTheReconcileCallbackWhileTheOthersAreWritten) {
    xqc.SetAutoBuild(true);
    xqc.Open();
    EditName(1, QStringLiteral("Rossini"));
    Append(11, QStringLiteral("Bianchi"));  // the name is taken: UNIQUE
    Append(12, QStringLiteral("Gialli"));
    ASSERT_TRUE(xqc.Locate(QStringLiteral("ID"), 2));
    xqc.Edit();
    // The data set accepts -1, as the CHECK is known only to the database; the refusal comes when
    // the change is applied.
    xqc.FieldByName(QStringLiteral("FIMPORTO"))->SetAsAmount(A("-1"));  // CHECK
    xqc.Post();

    // With -1 errors do not stop the run. Of four changes two are refused, and row 12 is written
    // although it follows the refused row 11.
    EXPECT_EQ(xqc.ApplyUpdates(-1), 2);
    ASSERT_EQ(reported.size(), 2u);
    // Reports come in the order of the changes: row 11 was appended before row 2 was edited.
    EXPECT_EQ(reported[0].kind, TEmUpdateKind::Insert);
    EXPECT_EQ(reported[0].name, QStringLiteral("Bianchi"));
    EXPECT_TRUE(reported[0].message.startsWith(QStringLiteral("Errore del database: "))) << reported[0].message.toStdString();
    EXPECT_EQ(reported[1].kind, TEmUpdateKind::Modify);
    EXPECT_TRUE(reported[1].message.contains(QStringLiteral("check"), Qt::CaseInsensitive)) << reported[1].message.toStdString();
    EXPECT_EQ(Stored(), (QStringList{"1:Rossini:1234.5678:NULL", "2:Bianchi:0.0001:nota", "3:Verdi:NULL:NULL",
                                     "12:Gialli:NULL:NULL"}));
    // Skipped rows stay pending with the operator's values; written ones leave the log.
    EXPECT_EQ(xqc.ChangeCount(), 2);
    ASSERT_TRUE(xqc.Locate(QStringLiteral("ID"), 11));
    EXPECT_EQ(xqc.UpdateStatus(), TEmUpdateStatus::Inserted);
    ASSERT_TRUE(xqc.Locate(QStringLiteral("ID"), 1));
    EXPECT_EQ(xqc.UpdateStatus(), TEmUpdateStatus::Unmodified);

    // The operator corrects the insert; the refused amount is cancelled by the callback.
    EditName(11, QStringLiteral("Bruni"));
    // Cancel drops the pending change and restores the values read, so FIMPORTO of row 2 goes from
    // -1 back to 0.0001 and the log empties.
    action = TEmReconcileAction::Cancel;
    reported.clear();
    EXPECT_EQ(xqc.ApplyUpdates(-1), 0);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].kind, TEmUpdateKind::Modify);
    EXPECT_EQ(xqc.ChangeCount(), 0);
    ASSERT_TRUE(xqc.Locate(QStringLiteral("ID"), 2));
    EXPECT_EQ(xqc.FieldByName(QStringLiteral("FIMPORTO"))->AsAmount(), A("0.0001"));
    EXPECT_TRUE(Stored().contains(QStringLiteral("11:Bruni:NULL:NULL")));
}

TEST_P(SqlQueryCollection, OwnTransactionWritesAllOrNothing) {
    xqc.SetAutoBuild(true);
    xqc.Open();
    // Posted first on purpose: this insert succeeds before the stale update of row 1 fails, so
    // there is something to roll back.
    Append(13, QStringLiteral("Neri"));
    EditName(1, QStringLiteral("Rossini"));
    ASSERT_TRUE(xqc.Locate(QStringLiteral("ID"), 2));
    xqc.Delete();
    // Someone else changes row 1 and removes row 2 after they were read.
    Db().Exec(QStringLiteral("UPDATE TPERSONE SET SNOTE = 'altro utente' WHERE ID = 1"));
    // Both pending changes are now stale. The update of row 1 looks for a NULL note and finds
    // 'altro utente', and the delete of row 2 has no row left to match.
    Db().Exec(QStringLiteral("DELETE FROM TPERSONE WHERE ID = 2"));
    const QStringList changed = Stored();

    xqc.OnReconcileError = nullptr;
    // Zero tolerates no error: row 13 is written, row 1 fails, and the delete of row 2 is not
    // tried, hence 1 and not 2.
    EXPECT_EQ(xqc.ApplyUpdates(0), 1) << "stops at the first error";
    EXPECT_EQ(Stored(), changed) << "the insert written before the error is rolled back";
    // The insert is pending again too, since its write was undone; the log must match what the
    // database really holds.
    EXPECT_EQ(xqc.ChangeCount(), 3);
    EXPECT_FALSE(Db().Connection().InTransaction());

    xqc.OnReconcileError = [this](TEmReconcileError& e) {
        reported.push_back({e.Kind(), e.Message(), e.OldValue(QStringLiteral("SNOME")).toString()});
        return action;
    };
    // Abort ends the run at the first refused row even though -1 sets no limit, and the rows
    // written before it are rolled back as well.
    action = TEmReconcileAction::Abort;
    EXPECT_EQ(xqc.ApplyUpdates(-1), 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].kind, TEmUpdateKind::Modify);
    EXPECT_EQ(reported[0].message, QStringLiteral("Record modificato o eliminato da un altro utente"));
    EXPECT_EQ(reported[0].name, QStringLiteral("Rossi")) << "old values are the database's";
    EXPECT_EQ(Stored(), changed);
    EXPECT_EQ(xqc.ChangeCount(), 3);

    // Merge accepts the database as it is: the two stale changes leave the log unwritten.
    action = TEmReconcileAction::Merge;
    reported.clear();
    // Unlike Abort, Merge lets the run finish and commit, so both stale rows are reported and the
    // insert of row 13 is kept.
    EXPECT_EQ(xqc.ApplyUpdates(-1), 0);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1].kind, TEmUpdateKind::Delete);
    EXPECT_EQ(reported[1].message, QStringLiteral("Record modificato o eliminato da un altro utente"));
    EXPECT_EQ(xqc.ChangeCount(), 0);
    EXPECT_EQ(Stored(), (QStringList{"1:Rossi:1234.5678:altro utente", "3:Verdi:NULL:NULL", "13:Neri:NULL:NULL"}));
}

TEST_P(SqlQueryCollection, InsideTheCallersTransactionOnlySavepointsAreUsed) {
    xqc.SetAutoBuild(true);
    xqc.Open();
    // Opened before ApplyUpdates, which must then neither commit nor roll back the whole. The
    // refused row 21 is undone alone, leaving 3 + 2 = 5 rows.
    TEmTransaction tr;
    Append(20, QStringLiteral("Neri"));
    Append(21, QStringLiteral("Rossi"));  // taken
    Append(22, QStringLiteral("Gialli"));
    EXPECT_EQ(xqc.ApplyUpdates(-1), 1);
    EXPECT_TRUE(Db().Connection().InTransaction()) << "the caller's transaction goes on";
    EXPECT_EQ(Stored().size(), 5) << "rows after the refused one are written too";
    // Written rows leave the log before the caller commits: three inserts less two written leave
    // the refused one.
    EXPECT_EQ(xqc.ChangeCount(), 1);
    tr.Rollback();
    EXPECT_EQ(Stored().size(), 3) << "the caller's rollback takes everything back";
}

TEST_P(SqlQueryCollection, BeforeUpdateRecordAssignsKeysWritesRowsOrLeavesThem) {
    xqc.SetAutoBuild(true);
    QStringList generators;
    qint64 next = 100;
    // Stands in for the engine's key source: it notes the name asked for and hands out 101, 102
    // and 103 in turn.
    Db().Connection().SetKeyGenerator([&](const QString& name) {
        generators << name;
        return ++next;
    });
    xqc.BeforeUpdateRecord = [this](TEmUpdateKind kind, TEmUpdateRow& row) {
        if (kind != TEmUpdateKind::Insert)
            return TEmUpdateRecordAction::Default;
        // Only a row without a key gets one, so an ID already entered would be kept.
        if (!row.NewValue(QStringLiteral("ID")).isValid())
            row.SetNewValue(0, xqc.GenerateID());  // the key is the first field
        const QString name = row.NewValue(QStringLiteral("SNOME")).toString();
        if (name == u"Manuale") {
            TEmRowWriter().Insert("TPERSONE", {{"ID", row.NewValue(QStringLiteral("ID"))},
                                               {"SNOME", name},
                                               {"SNOTE", QStringLiteral("a mano")}});
            // Handled tells the collection that the row is already written; it issues no INSERT of
            // its own, yet the row leaves the log.
            return TEmUpdateRecordAction::Handled;
        }
        return name == u"Dopo" ? TEmUpdateRecordAction::Skip : TEmUpdateRecordAction::Default;
    };
    xqc.Open();
    for (const char* name : {"Neri", "Manuale", "Dopo"}) {
        xqc.Append();
        xqc.FieldByName(QStringLiteral("SNOME"))->SetAsString(QString::fromLatin1(name));
        xqc.Post();
    }
    // Neither Handled nor Skip counts as an error.
    EXPECT_EQ(xqc.ApplyUpdates(-1), 0);
    // No generator name was set, so the table name is used. "Dopo" took a key as well, 103,
    // because the hook assigns it before deciding to skip.
    EXPECT_EQ(generators, (QStringList{"TPERSONE", "TPERSONE", "TPERSONE"}));
    EXPECT_EQ(Stored(), (QStringList{"1:Rossi:1234.5678:NULL", "2:Bianchi:0.0001:nota", "3:Verdi:NULL:NULL",
                                     "101:Neri:NULL:NULL", "102:Manuale:NULL:a mano"}));
    ASSERT_TRUE(xqc.Locate(QStringLiteral("SNOME"), QStringLiteral("Neri")));
    EXPECT_EQ(xqc.FieldByName(QStringLiteral("ID"))->AsInteger(), 101) << "the data set shows the key";
    EXPECT_EQ(xqc.UpdateStatus(), TEmUpdateStatus::Unmodified);
    ASSERT_TRUE(xqc.Locate(QStringLiteral("SNOME"), QStringLiteral("Dopo")));
    EXPECT_EQ(xqc.UpdateStatus(), TEmUpdateStatus::Inserted) << "a row left by the hook stays pending";
    EXPECT_EQ(xqc.ChangeCount(), 1);
}

TEST_P(SqlQueryCollection, StatementListsRunInOrderWithOldValuesAndParameters) {
    Db().Exec(QStringLiteral("CREATE TABLE TREGISTRO (SVECCHIO VARCHAR(30), SNUOVO VARCHAR(30), IGRUPPO INTEGER)"));
    // The collection's own statement lists are under test, so they are SQL text.
    xqc.UpdateSQL() = QStringList{
        QStringLiteral("UPDATE TPERSONE SET SNOME = :SNOME WHERE ID = :OLD_ID"),
        QStringLiteral("INSERT INTO TREGISTRO (SVECCHIO, SNUOVO, IGRUPPO) VALUES (:OLD_SNOME, :SNOME, :IGRUPPO)")};
    // AutoBuild stays off in this test, so the lists run as given. :SNOME takes the new value,
    // :OLD_SNOME the value read, and :IGRUPPO, which is not a field, the collection's own
    // parameter, here 1.
    xqc.InsertSQL() = QStringList{QStringLiteral("INSERT INTO TPERSONE (ID, SNOME, IGRUPPO) VALUES (:ID, :SNOME, :IGRUPPO)")};
    xqc.Open();
    EditName(1, QStringLiteral("Rossini"));
    Append(30, QStringLiteral("Nuovo"));
    EXPECT_EQ(xqc.ApplyUpdates(0), 0);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SVECCHIO || '>' || SNUOVO || '>' || IGRUPPO FROM TREGISTRO")).toString(),
              QStringLiteral("Rossi>Rossini>1"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT IGRUPPO FROM TPERSONE WHERE ID = 30")).toInt(), 1);

    // A statement naming neither a field nor a parameter is refused before anything is written.
    xqc.DeleteSQL() = QStringList{QStringLiteral("DELETE FROM TPERSONE WHERE ID = :OLD_ID AND X = :NESSUNO")};
    EditName(30, QStringLiteral("Nuovissimo"));
    ASSERT_TRUE(xqc.Locate(QStringLiteral("ID"), 2));
    xqc.Delete();
    // A faulty statement raises an exception instead of going to the reconcile callback. The edit
    // of row 30, valid in itself and made first, must stay unwritten, and both changes stay
    // pending.
    EXPECT_EQ(ErrorOf([&] { xqc.ApplyUpdates(-1); }), QStringLiteral("Parametro 'NESSUNO' non trovato"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SNOME FROM TPERSONE WHERE ID = 30")).toString(), QStringLiteral("Nuovo"));
    EXPECT_EQ(xqc.ChangeCount(), 2);

    // A pending delete with an empty list is an error too; it must not pass as written.
    xqc.DeleteSQL().clear();
    EXPECT_EQ(ErrorOf([&] { xqc.ApplyUpdates(-1); }), QStringLiteral("Istruzioni SQL di cancellazione non definite"));
}

TEST_P(SqlQueryCollection, BothDeliveryHooksSeeTheRowsSqlDataSetFirst) {
    QStringList order;
    // This hook runs first and sees both rows. The second also counts 2, because it notes the
    // count before deleting.
    xqc.GetSqlDataSet()->OnDataDelivery = [&](TEmClientDataSet& rows) {
        order << QStringLiteral("sql:%1").arg(rows.RecordCount());
        rows.FieldByName(QStringLiteral("SNOME"))->SetRequired(false);
    };
    xqc.OnDataDelivery = [&](TEmClientDataSet& rows) {
        order << QStringLiteral("collection:%1").arg(rows.RecordCount());
        ASSERT_TRUE(rows.Locate(QStringLiteral("ID"), 2));
        rows.Delete();
    };
    xqc.Open();
    EXPECT_EQ(order, (QStringList{"sql:2", "collection:2"}));
    EXPECT_EQ(xqc.RecordCount(), 1);
    // Changes made during delivery shape the loaded data and are not logged, so the removal of row
    // 2 never becomes a DELETE.
    EXPECT_EQ(xqc.ChangeCount(), 0);
    xqc.SetAutoBuild(true);
    EXPECT_EQ(xqc.ApplyUpdates(-1), 0);
    EXPECT_EQ(Stored().size(), 3) << "a row the hook removed is not deleted from the database";
}

TEST_P(SqlQueryCollection, EveryPostWrittenAtOnceByAnAfterPostHandler) {
    // The grid frames write each change as it is posted or deleted.
    xqc.SetAutoBuild(true);
    int errors = 0;
    // The handler runs inside Post, and ApplyUpdates may itself post an open edit, so the two can
    // nest.
    xqc.AfterPost = [&](TEmClientDataSet&) { errors += xqc.ApplyUpdates(0); };
    xqc.AfterDelete = [&](TEmClientDataSet&) { errors += xqc.ApplyUpdates(0); };
    xqc.Open();
    EditName(1, QStringLiteral("Rossini"));
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT SNOME FROM TPERSONE WHERE ID = 1")).toString(), QStringLiteral("Rossini"));
    EditName(2, QStringLiteral("Rossini"));  // taken
    EXPECT_EQ(errors, 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].kind, TEmUpdateKind::Modify);
    // The refused name stays pending under Skip, and the next ApplyUpdates tries it again.
    EXPECT_EQ(xqc.ChangeCount(), 1);
    ASSERT_TRUE(xqc.Locate(QStringLiteral("ID"), 2));
    xqc.Edit();
    // Left unposted on purpose: ApplyUpdates has to post the open edit itself, which fires
    // AfterPost and calls ApplyUpdates again from within.
    xqc.FieldByName(QStringLiteral("SNOME"))->SetAsString(QStringLiteral("Bianchini"));
    // A post reached while applying (here through ApplyUpdates' own check) writes once.
    EXPECT_EQ(xqc.ApplyUpdates(0), 0);
    EXPECT_EQ(xqc.ChangeCount(), 0);
    xqc.Delete();
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(Stored(), (QStringList{"1:Rossini:1234.5678:NULL", "3:Verdi:NULL:NULL"}));
}

// Runs the TEST_P cases once for each backend in the list. The table name test belongs to another
// suite and runs once.
INSTANTIATE_TEST_SUITE_P(Engines, SqlQueryCollection, VELMORA_BACKENDS);

}  // namespace
