/*
 * Turns a number into text by following a picture. The picture is first cut into sections and one
 * is chosen by the value's sign; that section is split into tokens, and the digits of the rounded
 * absolute value are laid over them. The integer part is filled from right to left and the
 * fraction from left to right. Because the section formatter drops the sign, the caller is the one
 * that puts a minus back.
 */
#include "NumberPicture.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace {

const QChar decimalSeparator(u',');
const QChar groupSeparator(u'.');

bool isPlaceholder(QChar c)
{
    return c == u'0' || c == u'#';
}

// Splits on ';' outside quotes.
QStringList sections(const QString &picture)
{
    // Starting with one empty section means the first section exists whatever the picture holds.
    QStringList result{QString()};
    QChar quote;
    for (const QChar c : picture) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            result.append(QString());
            continue;
        }
        // Quote marks are copied along with their text, because tokenize still needs them to tell
        // literals from placeholders.
        result.last().append(c);
    }
    return result;
}

struct Token
{
    enum Kind { Digit, Point, Literal } kind;
    QChar ch; // '0' or '#' for Digit; the text for Literal
    QString text;
};

QList<Token> tokenize(const QString &picture, bool *grouping)
{
    QList<Token> tokens;
    bool seenPoint = false;
    for (qsizetype i = 0; i < picture.size(); ++i) {
        const QChar c = picture[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype end = picture.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? picture.size() : end;
            tokens.append({Token::Literal, {}, picture.mid(i + 1, stop - i - 1)});
            // Moves to the closing quote, which the loop's increment then skips; an unclosed quote
            // takes the rest of the picture as literal text.
            i = stop;
        } else if (isPlaceholder(c)) {
            tokens.append({Token::Digit, c, {}});
        } else if (c == u'.' && !seenPoint) {
            seenPoint = true;
            tokens.append({Token::Point, c, {}});
        } else if (c == u',' && !seenPoint) {
            *grouping = true;
        } else {
            tokens.append({Token::Literal, {}, QString(c)});
        }
    }
    return tokens;
}

QString group(const QString &digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A separator goes wherever a multiple of three digits is left: for 1234567 that is before
        // i = 1 and i = 4, giving 1.234.567.
        if (i > 0 && (n - i) % 3 == 0)
            out += groupSeparator;
        out += digits[i];
    }
    return out;
}

QString formatSection(double value, const QString &picture)
{
    bool grouping = false;
    const QList<Token> tokens = tokenize(picture, &grouping);
    // Without a point token this stays one past the end, so every placeholder counts as an integer
    // position.
    qsizetype point = tokens.size();
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Point) {
            point = i;
            break;
        }
    }
    int decimals = 0;
    int intPlaceholders = 0;
    int intZeros = 0; // placeholders from the first '0' on set the minimum width
    bool seenZero = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != Token::Digit)
            continue;
        if (i > point) {
            ++decimals;
            continue;
        }
        ++intPlaceholders;
        // Once a '0' is seen, later '#' positions count as well: "#0#" has a minimum width of 2.
        seenZero = seenZero || tokens[i].ch == u'0';
        if (seenZero)
            ++intZeros;
    }

    // Round half away from zero at the picture's decimals, then split the digits.
    const QString fixed = QString::number(std::fabs(value), 'f', decimals);
    const qsizetype dot = fixed.indexOf(u'.');
    QString intDigits = dot < 0 ? fixed : fixed.left(dot);
    const QString fracDigits = dot < 0 ? QString() : fixed.mid(dot + 1);
    // A lone zero is dropped so that "#" shows nothing for it; the padding below restores it where
    // the picture demands a digit.
    if (intDigits == u"0")
        intDigits.clear();
    while (intDigits.size() < intZeros)
        intDigits.prepend(u'0');

    // Integer part: digits fill the placeholders from the right; the leftmost
    // placeholder takes whatever is left, so nothing is ever cut.
    QStringList intOut(point, QString());
    qsizetype remaining = intDigits.size();
    int placeholdersLeft = intPlaceholders;
    for (qsizetype i = point - 1; i >= 0; --i) {
        const Token &t = tokens[i];
        if (t.kind == Token::Literal) {
            intOut[i] = t.text;
            continue;
        }
        --placeholdersLeft;
        // For 1234 in "00" the right placeholder takes 4 and the left one takes 123.
        if (placeholdersLeft == 0) {
            intOut[i] = grouping ? group(intDigits.left(remaining)) : intDigits.left(remaining);
            remaining = 0;
        } else if (remaining > 0) {
            intOut[i] = intDigits[--remaining];
        }
    }
    // Filling one placeholder at a time would turn 1234567 in "#,##0" into 1.234567, since only
    // the leftmost piece is grouped. The whole run, 1.234.567, goes into the first placeholder and
    // the others are emptied.
    if (grouping && intPlaceholders > 1) {
        // grouping counts all digits together: rebuild the digit run in one piece
        QString run = group(intDigits);
        bool placed = false;
        for (qsizetype i = 0; i < point; ++i) {
            if (tokens[i].kind != Token::Digit)
                continue;
            intOut[i] = placed ? QString() : run;
            placed = true;
        }
    }
    QString out = intOut.join(QString());
    // With no integer placeholder the digits still have to appear: 12.5 in ".00" gives 12,50,
    // while 0.5 gives ,50.
    if (intPlaceholders == 0 && !intDigits.isEmpty())
        out.prepend(intDigits);

    // Fraction: '0' always shows, trailing '#' positions drop their zeros.
    if (point < tokens.size()) {
        QString frac;
        int required = 0;
        int k = 0;
        for (qsizetype i = point + 1; i < tokens.size(); ++i) {
            if (tokens[i].kind == Token::Digit) {
                if (tokens[i].ch == u'0')
                    required = k + 1;
                ++k;
            }
        }
        int keep = int(fracDigits.size());
        // Trailing zeros go only as far back as the last '0' placeholder: 1.5 in "0.0#" has the
        // fraction 50, of which one digit is required, so the result is 1,5.
        while (keep > required && fracDigits[keep - 1] == u'0')
            --keep;
        k = 0;
        for (qsizetype i = point + 1; i < tokens.size(); ++i) {
            if (tokens[i].kind == Token::Literal)
                frac += tokens[i].text;
            else if (k < keep)
                frac += fracDigits[k++];
            else
                ++k;
        }
        // The separator is written only when a fraction digit remains, so 2 in "0.##" gives 2 and
        // not "2,".
        if (keep > 0)
            out += decimalSeparator + frac;
        else
            out += frac;
    }
    return out;
}

} // namespace

QString formatNumberPicture(double value, const QString &picture)
{
    if (picture.isEmpty()) {
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 comes out as 0,3.
        QString plain = QString::number(value, 'g', 15);
        return plain.replace(u'.', decimalSeparator);
    }
    const QStringList parts = sections(picture);
    // Only an exact zero gets here; 0.001 uses the first section even if it rounds to zero.
    if (value == 0.0 && parts.size() > 2 && !parts[2].isEmpty())
        return formatSection(0, parts[2]);
    if (value < 0) {
        // The section receives no automatic minus: -5 with "0;(0)" gives (5).
        if (parts.size() > 1 && !parts[1].isEmpty())
            return formatSection(value, parts[1]);
        const QString text = formatSection(value, parts[0]);
        // a value that rounds to zero loses its sign
        return text.contains(QRegularExpression(QStringLiteral("[1-9]"))) ? u'-' + text : text;
    }
    return formatSection(value, parts[0]);
}
