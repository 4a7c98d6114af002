#pragma once
// A unit of work on a connection (the main one unless given): a scope that writes everything or
// nothing. Nothing is committed but by Commit(); a transaction this object started and did not
// commit is rolled back when it goes out of scope, also when an exception leaves the scope.
//
//   TEmTransaction tr;
//   if (!tr.StartTransaction())
//       throw EEmError(...);   // another unit of work is running on the connection
//   ... statements ...
//   tr.Commit();
#include "EmSQLConnection.h"
#include <QPointer>

class TEmTransaction {
public:
    explicit TEmTransaction(TEmSQLConnection* connection = nullptr);
    ~TEmTransaction();
    TEmTransaction(const TEmTransaction&) = delete;
    TEmTransaction& operator=(const TEmTransaction&) = delete;

    // False when a transaction is already active on the connection (transactions never nest);
    // EEmError when there is no open connection or the database refuses to begin.
    bool StartTransaction();
    // EEmError "Nessuna transazione avviata" when this object has none; the database's refusal
    // ("Errore del database: ...") leaves nothing committed.
    void Commit();
    void Rollback();  // does nothing when this object has no transaction
    bool Active() const;  // this object started a transaction not yet committed or rolled back

private:
    TEmSQLConnection& Connection() const;

    QPointer<TEmSQLConnection> m_connection;
    bool m_active = false;
};
