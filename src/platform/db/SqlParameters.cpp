#include "SqlParameters.h"

#include <algorithm>
#include <vector>

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Index just past the literal that starts at `start` with `quote`; a doubled quote
// stands for itself. With backslashEscapes (E'...') a backslash escapes the next char.
qsizetype skipQuoted(const QString &s, qsizetype start, QChar quote, bool backslashEscapes)
{
    qsizetype i = start + 1;
    while (i < s.size()) {
        const QChar c = s[i];
        if (backslashEscapes && c == QLatin1Char('\\')) {
            i += 2;
            continue;
        }
        if (c == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return s.size();
}

qsizetype skipBlockComment(const QString &s, qsizetype start)
{
    int depth = 0;
    qsizetype i = start;
    while (i + 1 < s.size()) {
        if (s[i] == QLatin1Char('/') && s[i + 1] == QLatin1Char('*')) {
            ++depth;
            i += 2;
        } else if (s[i] == QLatin1Char('*') && s[i + 1] == QLatin1Char('/')) {
            i += 2;
            if (--depth == 0)
                return i;
        } else {
            ++i;
        }
    }
    return s.size();
}

// A dollar quote "$tag$" opens at `start`; returns the index past its closing tag, or -1
// when `start` does not open one (e.g. "$1").
qsizetype skipDollarQuoted(const QString &s, qsizetype start)
{
    qsizetype i = start + 1;
    if (i < s.size() && s[i].isDigit())
        return -1;
    while (i < s.size() && isNameChar(s[i]))
        ++i;
    if (i >= s.size() || s[i] != QLatin1Char('$'))
        return -1;
    const QString tag = s.mid(start, i - start + 1);
    const qsizetype end = s.indexOf(tag, i + 1);
    return end < 0 ? s.size() : end + tag.size();
}

// An open "[": a subscript of a value (its first ":" at its own level is the slice
// separator, "a[1:2]", "a[:n]", "a[lo:hi]"), or an ARRAY constructor (where ":x" is a
// parameter as anywhere else).
struct Bracket
{
    int parenDepth = 0;
    bool subscript = false;
    bool sliceSeen = false;
};

// A "[" opens a subscript when it follows a value: a name (other than the word ARRAY), a
// closing parenthesis or bracket, or a quoted identifier.
bool opensSubscript(const QString &s, qsizetype at)
{
    qsizetype i = at - 1;
    while (i >= 0 && s[i].isSpace())
        --i;
    if (i < 0)
        return false;
    const QChar c = s[i];
    if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('"'))
        return true;
    if (!isNameChar(c))
        return false;
    qsizetype start = i;
    while (start > 0 && isNameChar(s[start - 1]))
        --start;
    return QStringView(s)
               .mid(start, i - start + 1)
               .compare(QLatin1String("array"), Qt::CaseInsensitive) != 0;
}

} // namespace

ParsedSql parseParameters(const QString &sql)
{
    ParsedSql parsed;
    QString out;
    out.reserve(sql.size() + 8);
    qsizetype i = 0;
    const qsizetype n = sql.size();
    std::vector<Bracket> brackets;
    int parenDepth = 0;
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        qsizetype end = -1;
        if (c == QLatin1Char('\'')) {
            const bool escaped =
                i > 0 && (sql[i - 1] == QLatin1Char('E') || sql[i - 1] == QLatin1Char('e')) &&
                (i < 2 || !isNameChar(sql[i - 2]));
            end = skipQuoted(sql, i, c, escaped);
        } else if (c == QLatin1Char('"')) {
            end = skipQuoted(sql, i, c, false);
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            end = sql.indexOf(QLatin1Char('\n'), i);
            if (end < 0)
                end = n;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            end = skipBlockComment(sql, i);
        } else if (c == QLatin1Char('$') && (i == 0 || !isNameChar(sql[i - 1]))) {
            end = skipDollarQuoted(sql, i);
        } else if (c == QLatin1Char(':') && next == QLatin1Char(':')) {
            end = i + 2;
        } else if (c == QLatin1Char('(')) {
            ++parenDepth;
        } else if (c == QLatin1Char(')')) {
            parenDepth = std::max(0, parenDepth - 1);
        } else if (c == QLatin1Char('[')) {
            brackets.push_back({parenDepth, opensSubscript(sql, i), false});
        } else if (c == QLatin1Char(']')) {
            if (!brackets.empty())
                brackets.pop_back();
        } else if (c == QLatin1Char(':') && !brackets.empty() && brackets.back().subscript &&
                   !brackets.back().sliceSeen && brackets.back().parenDepth == parenDepth) {
            brackets.back().sliceSeen = true; // the slice separator; a parameter goes in "(...)"
        } else if (c == QLatin1Char(':') && isNameChar(next)) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            qsizetype position = -1;
            for (qsizetype k = 0; k < parsed.names.size(); ++k) {
                if (parsed.names[k].compare(name, Qt::CaseInsensitive) == 0) {
                    position = k;
                    break;
                }
            }
            if (position < 0) {
                parsed.names.append(name);
                position = parsed.names.size() - 1;
            }
            out += QLatin1Char('$') + QString::number(position + 1);
            i = j;
            continue;
        }
        if (end > i) {
            out += QStringView(sql).mid(i, end - i);
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    parsed.statement = out.toUtf8();
    return parsed;
}
