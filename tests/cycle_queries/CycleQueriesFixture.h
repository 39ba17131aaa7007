#pragma once

#include "ConsultasCiclo.h"
#include "DataBaseFixture.h"
#include "Query.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>

// The cycle's statements on "Data_Base" attached, as the station's login, to a fresh copy of
// the demo plant. Set-up rows go in as the superuser.
class CycleQueries : public ::testing::Test
{
protected:
    struct Param
    {
        const char *name;
        Variant value;
    };

    std::unique_ptr<Query> open(const char *sql, std::initializer_list<Param> params = {})
    {
        auto q = prepare(sql, params);
        q->open();
        return q;
    }

    int exec(const char *sql, std::initializer_list<Param> params = {})
    {
        auto q = prepare(sql, params);
        q->execSql();
        return q->rowsAffected();
    }

    // The demo's reference rows and today's orders are dated by the server's current_date.
    QDateTime today()
    {
        return open("SELECT CAST(current_date AS timestamp) AS hoje")->value("HOJE").toDateTime();
    }

    void asSuperuser(const char *sql) { m_base.testDatabase().execute(QString::fromUtf8(sql)); }
    TestDatabase &testDatabase() { return m_base.testDatabase(); }

    Variant scalar(const char *sql, std::initializer_list<Param> params = {})
    {
        auto q = open(sql, params);
        EXPECT_EQ(q->recordCount(), 1) << sql;
        return q->eof() ? Variant() : q->value(0);
    }

    // Lists the values of one column, row by row, as texts ("-" for null).
    static QStringList column(Query &q, const char *field)
    {
        QStringList values;
        for (q.first(); !q.eof(); q.next())
            values << (q.isNull(QString::fromLatin1(field))
                           ? QStringLiteral("-")
                           : q.value(QString::fromLatin1(field)).toString());
        return values;
    }

private:
    std::unique_ptr<Query> prepare(const char *sql, std::initializer_list<Param> params)
    {
        auto q = std::make_unique<Query>(QStringLiteral("Data_Base"));
        q->setSql(QString::fromUtf8(sql));
        for (const Param &p : params)
            q->bind(QString::fromLatin1(p.name), p.value);
        return q;
    }

    AttachedDataBase m_base{TestDatabase::Content::Demo};
};
