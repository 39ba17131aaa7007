#include "CodePage1252.h"

#include <QList>

namespace {

// Bytes 0x80..0x9F: the code page's own characters there; 0 where it has none.
constexpr char16_t high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char encode(uint c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
        if (high[i] != 0 && high[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

QByteArray toWindows1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    // by code point, so a character outside the basic plane is one '?', not two
    for (const uint c : text.toUcs4())
        out.append(encode(c));
    return out;
}

QString fromWindows1252(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        const auto c = uchar(b);
        // the five bytes the code page leaves empty keep their own value
        out.append(c >= 0x80 && c < 0xA0 && high[c - 0x80] != 0 ? QChar(high[c - 0x80]) : QChar(c));
    }
    return out;
}
