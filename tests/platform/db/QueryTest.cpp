/*
 * Runs Query against a real PostgreSQL server and checks how values, column names, the cursor, row
 * counts and errors come through. The suite shares one TestDatabase, while each test gets a
 * connection of its own, attached to the Database named Data_Base. A Query built without a name
 * works on that Database, so the tests never hand it a connection. The usual order is setSql, then
 * bind, then open for rows or execSql for a change; bind throws for a name that the current SQL
 * does not contain.
 */
#include "Query.h"
#include "Database.h"
#include "DatabaseError.h"
#include "TestDatabase.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <libpq-fe.h>

namespace {

class QueryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_db = new TestDatabase; }
    static void TearDownTestSuite() { delete s_db; }

    void SetUp() override
    {
        // A session for each test: the temporary tables some tests create vanish when TearDown
        // closes it, so tests cannot meet each other's tables.
        m_conn = s_db->connect();
        m_database.attach(m_conn);
    }
    void TearDown() override
    {
        // Detach comes first, so that m_database never refers to a connection that PQfinish has
        // already freed.
        m_database.detach();
        PQfinish(m_conn);
    }

    // Sends one value through the server and returns the first column of the first row. The SQL
    // must contain the parameter :v, since bind refuses names it does not find; the cast written
    // after :v tells the server which type to take.
    static Variant selectOne(const QString &sql, const Variant &value,
                             ParamType type = ParamType::Untyped)
    {
        Query q;
        q.setSql(sql);
        q.bind(QStringLiteral("v"), value, type);
        q.open();
        return q.value(0);
    }

    static inline TestDatabase *s_db = nullptr;
    PGconn *m_conn = nullptr;
    Database m_database{QStringLiteral("Data_Base")};
};

} // namespace

TEST_F(QueryTest, NullTravelsBothWaysForEveryParameterType)
{
    for (ParamType type : {ParamType::Untyped, ParamType::String, ParamType::Integer,
                           ParamType::Float, ParamType::DateTime}) {
        // The server itself evaluates "is null", so this shows that a real NULL arrived and not an
        // empty text. The next check covers the way back, where a NULL column must give a null
        // Variant.
        EXPECT_TRUE(selectOne(QStringLiteral("select :v::text is null"), Variant(), type).toBool());
        EXPECT_TRUE(selectOne(QStringLiteral("select :v::text"), Variant(), type).isNull());
    }
}

TEST_F(QueryTest, ABlankTextIsNullForNumbersAndDates_AndTheEmptyTextForText)
{
    const struct
    {
        const char *sql;
        ParamType type;
        // Whether a blank text must arrive as NULL. PostgreSQL rejects '' as an int, numeric or
        // timestamp, so blanks can only pass there as NULL.
        bool null;
    } cases[] = {
        {"select :v::int", ParamType::Integer, true},
        {"select :v::numeric", ParamType::Float, true},
        {"select :v::timestamp", ParamType::DateTime, true},
        {"select :v::text", ParamType::String, false},
        {"select :v::text", ParamType::Untyped, false},
    };
    for (const auto &c : cases) {
        for (const QString &blank : {QString(), QStringLiteral(""), QStringLiteral("  ")}) {
            const Variant got = selectOne(QString::fromLatin1(c.sql), blank, c.type);
            EXPECT_EQ(got.isNull(), c.null) << c.sql << " '" << blank.toStdString() << "'";
            if (!c.null) {
                // Text is neither trimmed nor turned into NULL: two spaces come back as two
                // spaces. QString() compares equal to "", so only the isNull check above tells an
                // empty text from a null one.
                EXPECT_EQ(got.toString(), blank) << c.sql;
            }
        }
    }
}

TEST_F(QueryTest, ATextWithNulCharactersIsStoredWhole_WithAVisibleSymbolForEachNul)
{
    Query q;
    q.setSql(QStringLiteral("create temporary table t_nul (leitura text)"));
    q.execSql();
    // A PostgreSQL text cannot hold a zero character, so each one is replaced by U+2400 and the
    // characters after it still arrive.
    const QString reading =
        QStringLiteral("0000000000") + QChar(u'\0') + QStringLiteral("R1005%12500g");
    q.setSql(QStringLiteral("insert into t_nul values (:leitura)"));
    q.bind(QStringLiteral("leitura"), reading, ParamType::String);
    q.execSql();
    q.setSql(QStringLiteral("select leitura, length(leitura) from t_nul"));
    q.open();
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("0000000000\u2400R1005%12500g"));
    // length() counts characters, not bytes: 10 zeros, 1 symbol and 12 more characters make 23 on
    // both sides, although the symbol takes three bytes in UTF-8.
    EXPECT_EQ(q.value(1).toInt(), reading.size());
}

TEST_F(QueryTest, ValuesComeBackAsTheirKinds)
{
    const QDateTime when(QDate(2026, 12, 15), QTime(7, 5, 9, 123));
    // Some cases convert on the way out: "1,5" bound as Float is read with a decimal comma and
    // gives 1.5, and 2.6 bound as Integer is rounded to 3. 0.1 + 0.2 must keep all 17 digits,
    // while 20.3 must not grow any. The bytea case has a zero byte and a byte that is not valid
    // UTF-8, hence its explicit length of 4.
    const struct
    {
        const char *sql;
        Variant value;
        ParamType type;
        // The result's kind follows the column type: int and bigint both give qlonglong, numeric
        // and float8 give double, and a date gives a QDateTime at midnight.
        Variant expected;
    } cases[] = {
        {"select :v::int", 42, ParamType::Integer, qlonglong(42)},
        {"select :v::bigint", qlonglong(9000000000LL), ParamType::Untyped, qlonglong(9000000000LL)},
        {"select :v::numeric(10,3)", 12.345, ParamType::Float, 12.345},
        {"select :v::float8", QStringLiteral("1,5"), ParamType::Float, 1.5},
        {"select :v::numeric::text", 20.3, ParamType::Float, QStringLiteral("20.3")},
        {"select :v::numeric::text", 0.1 + 0.2, ParamType::Untyped,
         QStringLiteral("0.30000000000000004")},
        {"select :v::int", 2.6, ParamType::Integer, qlonglong(3)},
        {"select :v::text", QStringLiteral("ação ç ü"), ParamType::String,
         QStringLiteral("ação ç ü")},
        {"select :v::text", 12, ParamType::String, QStringLiteral("12")},
        {"select :v::timestamp", when, ParamType::DateTime, when},
        {"select :v::timestamp", QStringLiteral("15/12/2026 07:05:09"), ParamType::DateTime,
         QDateTime(QDate(2026, 12, 15), QTime(7, 5, 9))},
        {"select :v::date", QDate(2026, 2, 28), ParamType::DateTime,
         QDateTime(QDate(2026, 2, 28), QTime(0, 0))},
        {"select :v::boolean", true, ParamType::Untyped, true},
        {"select :v::bytea", QByteArray("a\0b\xff", 4), ParamType::Untyped,
         QByteArray("a\0b\xff", 4)},
    };
    for (const auto &c : cases) {
        const Variant got = selectOne(QString::fromLatin1(c.sql), c.value, c.type);
        // The kind is checked besides the value, so that 42 in another integer type does not pass
        // for a qlonglong.
        EXPECT_EQ(got.typeId(), c.expected.typeId()) << c.sql;
        EXPECT_EQ(got, c.expected) << c.sql << " got " << got.toString().toStdString();
    }
}

TEST_F(QueryTest, TimestampsWithZoneArriveInLocalTime)
{
    Query q;
    q.setSql(QStringLiteral("select timestamptz '2026-12-15 10:00:00+00' as t"));
    q.open();
    // Compared in UTC, so the result does not depend on the time zone of the machine or the
    // session.
    EXPECT_EQ(q.value(0).toDateTime().toUTC(),
              QDateTime(QDate(2026, 12, 15), QTime(10, 0), QTimeZone::utc()));
}

TEST_F(QueryTest, BadValuesForTypedParametersAreRefusedBeforeSending)
{
    // Server errors are DatabaseErrors too, so the exception alone does not show where the value
    // was refused; the statement count test at the end does that.
    EXPECT_THROW(
        selectOne(QStringLiteral("select :v::int"), QStringLiteral("12a"), ParamType::Integer),
        DatabaseError);
    EXPECT_THROW(selectOne(QStringLiteral("select :v::timestamp"), QStringLiteral("someday"),
                           ParamType::DateTime),
                 DatabaseError);
}

TEST_F(QueryTest, ColumnNamesFollowThePlantDatabasesRule)
{
    Query q;
    q.setSql({QStringLiteral("select 1 as data, 2 as \"Data\", 3 as \"DATA2\","),
              QStringLiteral("       4 as \"mixed_Case\", 5 as nome_1")});
    q.open();
    // A name without capitals is reported in upper case, as data becomes DATA; a name holding a
    // capital keeps its spelling, as "Data" and "mixed_Case" do.
    EXPECT_EQ(q.fieldName(0), QStringLiteral("DATA"));
    EXPECT_EQ(q.fieldName(1), QStringLiteral("Data"));
    EXPECT_EQ(q.fieldName(2), QStringLiteral("DATA2"));
    EXPECT_EQ(q.fieldName(3), QStringLiteral("mixed_Case"));
    EXPECT_EQ(q.fieldName(4), QStringLiteral("NOME_1"));
    // Lookup by name ignores case, but a name that matches no column throws instead of giving
    // null.
    EXPECT_EQ(q.value(QStringLiteral("nome_1")).toInt(), 5);
    EXPECT_EQ(q.fieldIndex(QStringLiteral("MIXED_CASE")), 3);
    EXPECT_THROW(q.value(QStringLiteral("absent")), DatabaseError);
}

TEST_F(QueryTest, SourceNamesAreTheDatabasesOwnForQuotingThemBack)
{
    Query q;
    q.setSql(QStringLiteral("select 1 as data, 2 as \"DATA2\", 3 as \"mixed_Case\""));
    q.open();
    EXPECT_EQ(q.sourceFieldName(0), QStringLiteral("data"));
    EXPECT_EQ(q.sourceFieldName(1), QStringLiteral("DATA2"));
    EXPECT_EQ(q.sourceFieldName(2), QStringLiteral("mixed_Case"));
    // An index past the last column gives an empty name, not an error.
    EXPECT_TRUE(q.sourceFieldName(3).isEmpty());
    // each name, quoted, names its column again
    Query again;
    // Quoted names are case sensitive in PostgreSQL, so the reported name "DATA" would find no
    // column here; only the server's own spelling "data" does.
    again.setSql(QStringLiteral("select \"") + q.sourceFieldName(0) + QStringLiteral("\" from (") +
                 q.sqlText() + QStringLiteral(") t"));
    again.open();
    EXPECT_EQ(again.value(0).toInt(), 1);
    q.close();
    EXPECT_TRUE(q.sourceFieldName(0).isEmpty());
}

TEST_F(QueryTest, TheCursorWalksTheRowsAndStopsAtTheEnd)
{
    Query q;
    q.setSql(QStringLiteral("select g as n from generate_series(1, 3) g order by g"));
    q.open();
    EXPECT_EQ(q.recordCount(), 3);
    QList<int> seen;
    // eof() turns true only when next() is called on the last row, so the loop sees 1, 2 and 3
    // once each.
    while (!q.eof()) {
        seen.append(q.value(QStringLiteral("N")).toInt());
        q.next();
    }
    EXPECT_EQ(seen, (QList<int>{1, 2, 3}));
    EXPECT_EQ(q.value(0).toInt(), 3); // at Eof the last row is still current
    q.first();
    EXPECT_EQ(q.value(0).toInt(), 1);

    q.setSql(QStringLiteral("select 1 as n where false"));
    q.open();
    // An empty result is at its end at once, and reading a column it has gives null rather than an
    // error.
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(q.recordCount(), 0);
    EXPECT_TRUE(q.value(QStringLiteral("N")).isNull());
}

TEST_F(QueryTest, StatementsChangeDataAtOnceAndReportTheirRowCount)
{
    Query q;
    q.setSql(QStringLiteral("create temporary table t_exec (id int, nome text)"));
    q.execSql();
    // The list's lines must be joined with a separator, or "t_exec" and "select" would run
    // together.
    q.setSql({QStringLiteral("insert into t_exec"),
              QStringLiteral("select g, :nome from generate_series(1, 4) g")});
    // Parameter names ignore case as well: NOME sets :nome.
    q.bind(QStringLiteral("NOME"), QStringLiteral("x"));
    q.execSql();
    EXPECT_EQ(q.rowsAffected(), 4);
    EXPECT_FALSE(q.isOpen());

    // autocommit: another connection sees nothing of a temporary table, so count here
    q.setSql(QStringLiteral("delete from t_exec where id > :id"));
    q.bind(QStringLiteral("id"), 1);
    q.execSql();
    // Ids 1 to 4 were inserted, so "id > 1" removes 2, 3 and 4.
    EXPECT_EQ(q.rowsAffected(), 3);
}

TEST_F(QueryTest, ChangingTheSqlKeepsValuesOfParametersThatRemain)
{
    Query q;
    q.setSql(QStringLiteral("select :a::int + :b::int"));
    q.bind(QStringLiteral("a"), 1);
    q.bind(QStringLiteral("b"), 2);
    // The added line brings in :c without dropping the values of a and b, so the sum is 1 + 2 + 3
    // = 6.
    q.addLine(QStringLiteral("+ :c::int"));
    q.bind(QStringLiteral("c"), 3);
    q.open();
    EXPECT_EQ(q.value(0).toInt(), 6);
    EXPECT_EQ(q.paramNames(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_THROW(q.bind(QStringLiteral("d"), 1), DatabaseError);
}

TEST_F(QueryTest, DatabaseErrorsCarryTheDatabasesMessage)
{
    Query q;
    q.setSql(QStringLiteral("select 1 / 0"));
    try {
        q.open();
        FAIL() << "no error";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("division by zero"))) << e.what();
        // SQLSTATE 22012 is division by zero. Unlike the message text, the code does not depend on
        // the server's language setting.
        EXPECT_EQ(e.sqlState(), QStringLiteral("22012"));
    }
    // Naming an unknown database is no error until open() needs the connection.
    Query unknown(QStringLiteral("no_such_database"));
    unknown.setSql(QStringLiteral("select 1"));
    EXPECT_THROW(unknown.open(), DatabaseError);
}

TEST_F(QueryTest, AValueSpliceAttemptStaysAValue)
{
    Query q;
    q.setSql(QStringLiteral("select :v::text as v"));
    const QString hostile = QStringLiteral("'); drop table x; --");
    q.bind(QStringLiteral("v"), hostile);
    q.open();
    EXPECT_EQ(q.value(0).toString(), hostile);
}

TEST_F(QueryTest, EveryStatementSentCountsOnceAndAValueRefusedBeforeSendingDoesNot)
{
    const quint64 before = m_database.statementCount();
    Query q;
    q.setSql(QStringLiteral("select :v::int"));
    q.bind(QStringLiteral("v"), 1, ParamType::Integer);
    q.open();
    // The same query is sent again with the value it already has; open and execSql add one each,
    // whatever the SQL.
    q.execSql();
    EXPECT_EQ(m_database.statementCount(), before + 2);

    q.setSql(QStringLiteral("select 1 / 0")); // sent, and refused by the server
    EXPECT_THROW(q.open(), DatabaseError);
    EXPECT_EQ(m_database.statementCount(), before + 3);

    q.setSql(QStringLiteral("select :v::int"));
    q.bind(QStringLiteral("v"), QStringLiteral("doze"), ParamType::Integer);
    EXPECT_THROW(q.open(), DatabaseError);
    // Still 3 more than at the start: "doze" is no integer, so the failure came before anything
    // was sent.
    EXPECT_EQ(m_database.statementCount(), before + 3);
}
