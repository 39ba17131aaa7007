/*
 * Brackets work on one database between BEGIN and COMMIT, sent through Query objects while the
 * database's lock is held. Without a completed commit() the destructor sends ROLLBACK.
 */
#pragma once

#include "Database.h"
#include "Query.h"

// Placeholder until the data layer's own transaction lands.
class Transaction
{
public:
    explicit Transaction(Database &db) : m_db(db), m_lock(db.lock())
    {
        Query q(db.name());
        q.setSql(QStringLiteral("BEGIN"));
        q.execSql();
    }
    ~Transaction()
    {
        if (m_done)
            return;
        // An exception leaving a destructor would end the program, so a failed ROLLBACK is
        // dropped.
        try {
            Query q(m_db.name());
            q.setSql(QStringLiteral("ROLLBACK"));
            q.execSql();
        } catch (...) {
        }
    }
    void commit()
    {
        Query q(m_db.name());
        q.setSql(QStringLiteral("COMMIT"));
        q.execSql();
        m_done = true;
    }

private:
    Database &m_db;
    std::unique_lock<std::recursive_mutex> m_lock;
    bool m_done = false;
};
