#include "HostSession.h"
#include "StationConfig.h"
#include "TestDatabase.h"

#include <QMap>
#include <gtest/gtest.h>
#include <libpq-fe.h>

namespace {

// The settings a connection string holds, as libpq reads it.
QMap<QString, QString> settings(const QString &conninfo)
{
    QMap<QString, QString> result;
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        PQfreemem(error);
        return result;
    }
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (o->val)
            result.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    }
    PQconninfoFree(options);
    return result;
}

TEST(HostSession, TheServerNameHandedOverIsTheConnectionStringWithoutItsPassword)
{
    const char *cases[] = {
        "host=/tmp/sock port=5432 dbname=korva user=operador password=segredo1",
        "postgresql://operador:segredo1@localhost:5433/korva",
        "postgresql:///korva?host=/tmp/sock&port=5432&password=segredo1&user=operador",
        "dbname='it\\'s a \\\\name' password='segredo1'",
        "dbname=korva",
    };
    for (const char *conninfo : cases) {
        const QString handed = HostSession::conninfoWithoutPassword(QString::fromLatin1(conninfo));
        QMap<QString, QString> expected = settings(QString::fromLatin1(conninfo));
        ASSERT_FALSE(expected.isEmpty()) << conninfo;
        expected.remove(QStringLiteral("password"));
        EXPECT_FALSE(handed.contains(QLatin1String("segredo1"))) << conninfo;
        EXPECT_EQ(settings(handed), expected) << conninfo << " became " << qPrintable(handed);
    }
}

TEST(HostSession, PreparesTheSession_AndHandsOverItsParametersInOrder)
{
    TestDatabase db;
    StationConfig config;
    config.conninfo = db.conninfo() + QStringLiteral(" password=segredo2");
    config.language = 3;
    config.company = 2;

    HostSession session;
    session.open(config);
    session.prepare(config);
    session.handOver(config);

    PGresult *r = PQexec(session.handle(),
                         "SELECT name || '=' || c_value FROM korva.korva_session ORDER BY n_value");
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
    QStringList rows;
    for (int i = 0; i < PQntuples(r); ++i)
        rows << QString::fromUtf8(PQgetvalue(r, i, 0));
    PQclear(r);

    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], QStringLiteral("*BDE*LANGUAGE=3"));
    EXPECT_TRUE(rows[1].startsWith(QLatin1String("*BDE*SERVER NAME=")));
    EXPECT_TRUE(rows[1].contains(db.name()));
    EXPECT_FALSE(rows[1].contains(QLatin1String("segredo2")));
    EXPECT_EQ(rows[2], QStringLiteral("*BDE*USER NAME=operador"));
    EXPECT_EQ(rows[3], QStringLiteral("*BDE*DEFAULT COMPANY=2"));

    r = PQexec(session.handle(),
               "SELECT pkg_korva.get_empresa() || ' ' || current_setting('DateStyle')");
    EXPECT_EQ(QString::fromUtf8(PQgetvalue(r, 0, 0)), QStringLiteral("2 ISO, DMY"));
    PQclear(r);
}

TEST(HostSession, WithoutAConnectionStringFails_NamingTheSetting)
{
    StationConfig config;
    config.path = QStringLiteral("/etc/korva/estacao.ini");
    HostSession session;
    try {
        session.open(config);
        FAIL() << "opened without a connection string";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("conninfo"))) << e.what();
    }
}

} // namespace
