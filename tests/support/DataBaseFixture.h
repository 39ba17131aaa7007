#pragma once

#include "Database.h"
#include "Query.h"
#include "TestDatabase.h"

#include <libpq-fe.h>

// The module's "Data_Base" attached to a fresh test database, as DBSync leaves it (the
// session enabled with the role password): every Query of the code under test runs on
// this connection.
class AttachedDataBase
{
public:
    explicit AttachedDataBase(TestDatabase::Content content = TestDatabase::Content::Schema)
        : m_db(content), m_conn(m_db.connect())
    {
        m_db.enableStation(m_conn);
        m_database.attach(m_conn);
        // as DBSync does: a session the data layer had to reset is enabled again
        m_database.setSessionSetup([](Database &database) {
            Query q(database.name());
            q.setSql(QStringLiteral("SELECT korva.habilita_papel(:senha)"));
            q.bind(QStringLiteral("senha"), QString::fromLatin1(TestDatabase::RolePassword),
                   ParamType::String);
            q.open();
        });
    }
    ~AttachedDataBase()
    {
        m_database.detach();
        PQfinish(m_conn);
    }

    TestDatabase &testDatabase() { return m_db; }
    Database &database() { return m_database; }
    PGconn *connection() { return m_conn; }

private:
    TestDatabase m_db;
    PGconn *m_conn;
    Database m_database{QStringLiteral("Data_Base")};
};
