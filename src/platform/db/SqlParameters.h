#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Named parameter markers (":name") of a SQL text, rewritten as libpq's positional
// markers ($1, $2, ...). A name that appears twice gets one position. Markers inside
// string literals, quoted identifiers, dollar-quoted bodies and comments, and the
// "::" cast operator, are left alone, and so is the slice separator of an array subscript
// ("a[1:2]", "a[:n]", "a[lo:hi]"); a parameter as a subscript goes in parentheses:
// "a[(:i)]". Inside ARRAY[...] a marker is a parameter as anywhere else.
struct ParsedSql
{
    QByteArray statement; // UTF-8, with $n markers
    QStringList names;    // names[n - 1] is the name of $n, as first written
};

ParsedSql parseParameters(const QString &sql);
