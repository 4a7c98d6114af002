#pragma once
// A unit of work on a connection (the main one unless given): a scope that writes everything or
// nothing. The constructor starts the transaction; nothing is committed but by Commit(); leaving
// the scope any other way, also by an exception, rolls it back.
//
//   TEmTransaction tr;   // EEmTransactionBusy while another unit of work runs on the connection
//   ... statements ...
//   tr.Commit();
//
// Transactions never nest: a second guard on a connection that is already in a transaction
// throws EEmTransactionBusy and leaves the running one untouched. Code that may run either on its
// own or inside a caller's unit of work asks the connection (InTransaction) before making one.
#include "EmSQLConnection.h"
#include <QPointer>

class TEmTransaction {
public:
    // EEmTransactionBusy when a transaction is already active on the connection; EEmError when
    // there is no open connection or the database refuses to begin.
    explicit TEmTransaction(TEmSQLConnection* connection = nullptr);
    ~TEmTransaction();  // rolls back what was not committed; never throws
    TEmTransaction(const TEmTransaction&) = delete;
    TEmTransaction& operator=(const TEmTransaction&) = delete;

    // EEmError "Nessuna transazione avviata" when this object has none (already committed or
    // rolled back). When the database refuses ("Errore del database: ...") the transaction is
    // rolled back: nothing of it is committed and the object is no longer active.
    void Commit();
    void Rollback();      // does nothing when this object has no transaction
    bool Active() const;  // this object's transaction is not yet committed or rolled back

private:
    QPointer<TEmSQLConnection> m_connection;
    bool m_active = false;
};
