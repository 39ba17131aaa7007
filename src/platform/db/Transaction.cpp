/*
 * Sends BEGIN on construction and COMMIT on request, and rolls back on destruction if commit() was
 * not reached. The database's lock is taken before the shared m_inTransaction flag is read, and
 * that flag refuses a second transaction on the same database.
 */
#include "Transaction.h"

#include "DatabaseError.h"

#include <libpq-fe.h>

namespace {

constexpr auto Q_Begin = "BEGIN";
constexpr auto Q_Commit = "COMMIT";

} // namespace

Transaction::Transaction(Database &database) : m_database(database), m_lock(database.lock())
{
    if (m_database.m_inTransaction)
        throw DatabaseError(
            QStringLiteral("Transação já aberta no banco de dados %1").arg(database.name()));
    m_database.execute({Q_Begin});
    m_database.m_inTransaction = true;
    m_open = true;
}

Transaction::~Transaction()
{
    if (m_open && m_database.m_inTransaction)
        m_database.rollbackQuietly();
}

void Transaction::commit()
{
    if (!m_open || !m_database.m_inTransaction)
        throw DatabaseError(
            QStringLiteral("Nenhuma transação aberta no banco de dados %1").arg(m_database.name()));
    // Cleared before COMMIT is sent, so the destructor attempts no rollback even when the command
    // throws.
    m_open = false;
    Database::Result result;
    try {
        result = m_database.execute({Q_Commit});
    } catch (...) {
        m_database.m_inTransaction = false;
        throw;
    }
    m_database.m_inTransaction = false;
    // COMMIT of a transaction in which a statement failed answers ROLLBACK, with no error.
    if (qstrcmp(PQcmdStatus(result.get()), "COMMIT") != 0)
        throw DatabaseError(
            QStringLiteral("Transação desfeita pelo banco de dados: um comando dela falhou"));
}
