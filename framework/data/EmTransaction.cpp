#include "EmTransaction.h"

#include "EmExceptions.h"
#include "EmSQLQuery.h"

TEmTransaction::TEmTransaction(TEmSQLConnection* connection) {
    TEmSQLConnection& c = EmSql::Require(connection);
    c.StartTransaction();  // EEmTransactionBusy when one is running
    m_connection = &c;
    m_active = true;
}

TEmTransaction::~TEmTransaction() {
    if (!m_active)
        return;
    try {
        Rollback();
    } catch (...) {
        // Nothing can be reported from here; a server drops the unfinished transaction with the
        // connection, and SQLite rolls back a transaction that never committed.
    }
}

void TEmTransaction::Commit() {
    if (!m_active)
        throw EEmError(QStringLiteral("Nessuna transazione avviata"));
    m_active = false;
    // A connection destroyed meanwhile rolled the transaction back when it closed; falling back to
    // the main connection here would commit someone else's work.
    if (!m_connection)
        throw EEmError(QStringLiteral("Connessione al database non impostata"));
    TEmSQLConnection& c = *m_connection;
    try {
        c.Commit();
    } catch (...) {
        // SQLite keeps a transaction whose COMMIT failed (a deferred constraint, a busy database):
        // end it here, so that a failed Commit never leaves work that a later one would commit.
        if (c.InTransaction()) {
            try {
                c.Rollback();
            } catch (...) {
                // The commit's failure is the one to report.
            }
        }
        throw;
    }
}

void TEmTransaction::Rollback() {
    if (!m_active)
        return;
    m_active = false;
    if (m_connection && m_connection->Connected())
        m_connection->Rollback();
}

bool TEmTransaction::Active() const { return m_active && m_connection; }
