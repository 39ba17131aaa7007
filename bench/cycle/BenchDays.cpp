/*
 * Prepares databases for the benchmark through Pg: one function clones a database, the other has
 * the server generate a day's rows in whichever database its connection is on.
 */
#include "BenchDays.h"

#include "BenchSql.h"
#include "Pg.h"

namespace BenchDays {

void fillDay(PGconn *admin, int rows, int item, int daysAgo, qlonglong firstPreLabel)
{
    // The CREATE has no OR REPLACE, so a second day filled on the same session would fail without
    // this drop.
    Pg::rows(admin, "DROP FUNCTION IF EXISTS pg_temp.preenche_dia");
    Pg::rows(admin, BenchSql::Q_FuncaoPreencheDia);
    Pg::rows(admin, BenchSql::Q_PreencheDia,
             {QByteArray::number(rows), QByteArray::number(item), QByteArray::number(daysAgo),
              QByteArray::number(firstPreLabel)});
}

void copyDatabase(PGconn *server, const QByteArray &from, const QByteArray &to)
{
    // database names quoted; they come from the benchmark's own
    const QByteArray name = Pg::identifier(server, to);
    Pg::rows(server, QByteArray("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)").constData());
    Pg::rows(server,
             QByteArray("CREATE DATABASE " + name + " TEMPLATE " + Pg::identifier(server, from))
                 .constData());
}

} // namespace BenchDays
