#pragma once

#include <QStringView>

// True when the text is one or more ASCII digits: no sign, blank, separator or exponent.
inline bool isAsciiDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}
