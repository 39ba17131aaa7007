/*
 * Checks parseParameters, which turns :name markers into PostgreSQL's $1, $2 positions and lists
 * the names in order of first use. Quoted text, comments, dollar-quoted bodies, :: casts, := and
 * array slices must pass through unchanged.
 */
#include "SqlParameters.h"

#include <gtest/gtest.h>

TEST(SqlParameters, MarkersBecomePositionsAndEverythingQuotedIsLeftAlone)
{
    // Inside a subscript a colon separates the bounds, so a[:n] has no parameter. Parentheses, or
    // a second colon as in a[1: :hi], make a marker possible again, and the brackets of ARRAY[...]
    // hold ordinary markers. An unterminated quote runs to the end of the text, so nothing after
    // it is replaced.
    const struct
    {
        const char *sql;
        const char *statement;
        // One entry for each position: :A repeats :a, so it reuses $1 and the list stays {"a",
        // "b"} in the first spelling.
        QStringList names;
    } cases[] = {
        {"select :a, :b, :A", "select $1, $2, $1", {"a", "b"}},
        {"select ':x', :y", "select ':x', $1", {"y"}},
        {"select 'it''s :x', :y", "select 'it''s :x', $1", {"y"}},
        {"select E'\\' :x', :y", "select E'\\' :x', $1", {"y"}},
        {"select \"a:b\" from t where c = :c", "select \"a:b\" from t where c = $1", {"c"}},
        {"select 1 -- :x\n, :y", "select 1 -- :x\n, $1", {"y"}},
        {"select /* :x /* :z */ */ :y", "select /* :x /* :z */ */ $1", {"y"}},
        {"select x::int, :p::text", "select x::int, $1::text", {"p"}},
        {"do $$ begin v := :x; end $$", "do $$ begin v := :x; end $$", {}},
        {"select $tag$ :x $tag$, :y", "select $tag$ :x $tag$, $1", {"y"}},
        {"select :1 from dual", "select $1 from dual", {"1"}},
        {"where a = :data_criacao and b = :id_linha",
         "where a = $1 and b = $2",
         {"data_criacao", "id_linha"}},
        {"select 'unterminated :x", "select 'unterminated :x", {}},
        {"select ação from t where x=:código", "select ação from t where x=$1", {"código"}},
        // array slices: the separator is no marker; a parameter as a subscript goes in (...)
        {"select a[1:2], :v", "select a[1:2], $1", {"v"}},
        {"select a[:n], b[lo:hi], :v", "select a[:n], b[lo:hi], $1", {"v"}},
        {"select a [ lo : hi ][2:3]", "select a [ lo : hi ][2:3]", {}},
        {"select (f(x))[1:2], \"t\"[:m]", "select (f(x))[1:2], \"t\"[:m]", {}},
        {"select a[(:i)], a[(:lo):(:hi)]", "select a[($1)], a[($2):($3)]", {"i", "lo", "hi"}},
        {"select a[1: :hi], a[x::int:2]", "select a[1: $1], a[x::int:2]", {"hi"}},
        {"select a[f(:p):2]", "select a[f($1):2]", {"p"}},
        {"select ARRAY[:a, :b], array [[:c]]",
         "select ARRAY[$1, $2], array [[$3]]",
         {"a", "b", "c"}},
        {"select ARRAY[a[1:2], :b]", "select ARRAY[a[1:2], $1]", {"b"}},
        {"select '{1,2}'::int[], :v", "select '{1,2}'::int[], $1", {"v"}},
        {"select a[1] where b = :b", "select a[1] where b = $1", {"b"}},
        {"select ] :v", "select ] $1", {"v"}},
    };
    for (const auto &c : cases) {
        const ParsedSql parsed = parseParameters(QString::fromUtf8(c.sql));
        EXPECT_EQ(parsed.statement.toStdString(), c.statement) << c.sql;
        EXPECT_EQ(parsed.names, c.names) << c.sql;
    }
}
