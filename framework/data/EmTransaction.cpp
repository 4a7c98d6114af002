#include "EmTransaction.h"

#include "EmExceptions.h"
#include "EmSQLQuery.h"

TEmTransaction::TEmTransaction(TEmSQLConnection* connection) : m_connection(connection) {}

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

TEmSQLConnection& TEmTransaction::Connection() const {
    if (m_connection)
        return EmSql::Require(m_connection.data());
    return EmSql::Require(nullptr);
}

bool TEmTransaction::StartTransaction() {
    TEmSQLConnection& c = Connection();
    if (m_active || c.InTransaction())
        return false;
    c.StartTransaction();
    m_connection = &c;
    m_active = true;
    return true;
}

void TEmTransaction::Commit() {
    if (!m_active)
        throw EEmError(QStringLiteral("Nessuna transazione avviata"));
    TEmSQLConnection& c = Connection();
    try {
        c.Commit();
    } catch (...) {
        if (!c.InTransaction())
            m_active = false;
        throw;
    }
    m_active = false;
}

void TEmTransaction::Rollback() {
    if (!m_active)
        return;
    m_active = false;
    if (m_connection && m_connection->Connected())
        m_connection->Rollback();
}

bool TEmTransaction::Active() const { return m_active; }
