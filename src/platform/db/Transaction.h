#pragma once

#include "Database.h"

#include <mutex>

// One transaction on a database, for the life of this object. It holds the database's
// lock throughout: statements of this thread (through any Query on the database) run
// inside it, statements of other threads wait until it ends. Create and destroy it on
// one thread.
//
// A statement that finds the connection lost inside the transaction is not retried (the
// transaction went with the session): it throws DatabaseError with isConnectionLost().
class Transaction
{
public:
    // Sends BEGIN. Throws DatabaseError when it fails, and when a transaction is already
    // open on the database (nesting is a programming error).
    explicit Transaction(Database &database);
    // Rolls back unless committed; never throws.
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Sends COMMIT; the transaction is over whatever the outcome. Throws DatabaseError
    // when the commit fails, when the server rolled the transaction back instead (a
    // statement of it had failed), and when it was already committed.
    void commit();

private:
    Database &m_database;
    std::unique_lock<std::recursive_mutex> m_lock;
    bool m_open = false;
};
