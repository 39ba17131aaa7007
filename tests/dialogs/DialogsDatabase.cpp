/*
 * Opens one libpq connection per suite, lends it to the database that Query finds as "Data_Base",
 * and detaches it before closing it when the suite ends.
 */
#include "DialogsDatabase.h"

#include "Query.h"

#include <libpq-fe.h>
#include <stdexcept>

std::unique_ptr<DialogsDatabase::Shared> DialogsDatabase::s_shared;

DialogsDatabase::Shared::Shared()
    : connection(PQconnectdb(fixture.conninfo().toUtf8().constData())),
      database(QStringLiteral("Data_Base"))
{
    if (PQstatus(connection) != CONNECTION_OK) {
        // The text is copied before PQfinish frees it. The connection is closed by hand because a
        // constructor that throws never runs its destructor.
        const std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("cannot connect to the test database: " + message);
    }
    database.attach(connection);
}

DialogsDatabase::Shared::~Shared()
{
    database.detach();
    PQfinish(connection);
}

void DialogsDatabase::SetUpTestSuite()
{
    s_shared = std::make_unique<Shared>();
}

void DialogsDatabase::TearDownTestSuite()
{
    s_shared.reset();
}

QVariant DialogsDatabase::scalar(const QString &sql)
{
    Query query(QStringLiteral("Data_Base"));
    query.setSql(sql);
    query.open();
    return query.eof() ? QVariant() : query.value(0);
}
