/*
 * Converts values between Variant and the forms libpq carries. On the way out toWire() picks a
 * text or binary form from the requested type and the value's own type, and throws through
 * badValue() when no conversion fits. On the way back fromWire() chooses a parser by column OID,
 * with typeOfColumn() as its counterpart for the type alone. Numbers and dates are written in
 * fixed, locale-independent forms, while Brazilian forms are also accepted as input.
 */
#include "ValueConversion.h"

#include "DatabaseError.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <libpq-fe.h>

namespace {

// Type OIDs of the built-in types we convert (pg_type.h).
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    OidOid = 26,
    Float4Oid = 700,
    Float8Oid = 701,
    DateOid = 1082,
    TimestampOid = 1114,
    TimestampTzOid = 1184,
    NumericOid = 1700,
};

[[noreturn]] void badValue(const QString &name, const char *type)
{
    throw DatabaseError(
        QStringLiteral("Valor inválido para o parâmetro %1 (%2)").arg(name, QLatin1String(type)));
}

// Writes the clock reading of dt as it stands, to the millisecond and without its zone.
QByteArray isoDateTime(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
}

// Formats are tried in order and must match the whole text. Slashed dates are day first, so
// 03/04/2024 is 3 April; a date alone means midnight.
QDateTime parseDateTimeText(const QString &text)
{
    const QString t = text.trimmed();
    for (const auto *format : {"yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss",
                               "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd",
                               "dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    return {};
}

QByteArray untypedText(const Variant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? "true" : "false";
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest form that reads back as the same double: 0.1 goes out as 0.1, not as a long
        // run of digits.
        return QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDateTime:
        return isoDateTime(value.toDateTime());
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate).toLatin1();
    default:
        return value.toString().toUtf8();
    }
}

// `count` digits from s[at]; -1 when the text ends first or a character is no digit.
int digits(const char *s, int len, int at, int count)
{
    if (at + count > len)
        return -1;
    int v = 0;
    for (int i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// "YYYY-MM-DD[ HH:MM:SS[.ffffff]][+HH[:MM[:SS]]]" as PostgreSQL writes it under DateStyle
// ISO. Every read stays inside `len`; anything else (infinity, BC dates, years past 9999,
// a cut text) gives an invalid date-time.
QDateTime parseTimestamp(const char *s, int len, bool withZone)
{
    // The length test comes first because s[4] and s[7] are read right after it. A five-digit year
    // shifts the dashes and is turned away here.
    if (len < 10 || s[4] != '-' || s[7] != '-')
        return {};
    const QDate date(digits(s, len, 0, 4), digits(s, len, 5, 2), digits(s, len, 8, 2));
    if (!date.isValid())
        return {};
    if (len == 10)
        return QDateTime(date, QTime(0, 0));
    if (len < 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return {};
    int msec = 0;
    int i = 19;
    if (i < len && s[i] == '.') {
        // Each digit weighs a tenth of the one before: .123456 gives 100 + 20 + 3, then scale is 0
        // and the rest adds nothing. The fraction is cut to milliseconds, not rounded, so msec
        // stays at most 999.
        int scale = 100;
        for (++i; i < len && s[i] >= '0' && s[i] <= '9'; ++i) {
            msec += (s[i] - '0') * scale;
            scale /= 10;
        }
    }
    const QTime time(digits(s, len, 11, 2), digits(s, len, 14, 2), digits(s, len, 17, 2), msec);
    if (!time.isValid())
        return {};
    if (i == len)
        return QDateTime(date, time);
    // A zone suffix is accepted only for columns that have a zone, and no other trailing text is
    // accepted.
    if (!withZone || (s[i] != '+' && s[i] != '-'))
        return {};
    const int sign = s[i] == '-' ? -1 : 1;
    int offset = 0;
    int at = i + 1;
    // For -03:30 the offset grows to 10800 and then 12600, the loop ends because the text does,
    // and the zone becomes -12600 seconds.
    for (int unit : {3600, 60, 1}) { // hours, then ":MM" and ":SS" when present
        if (unit != 3600) {
            if (at == len)
                break;
            if (s[at] != ':')
                return {};
            ++at;
        }
        const int v = digits(s, len, at, 2);
        if (v < 0)
            return {};
        offset += v * unit;
        at += 2;
    }
    if (at != len)
        return {};
    // The zone gives the instant and toLocalTime() its local reading: 12:00:00+00 reads as 09:00
    // where local time is three hours behind UTC.
    return QDateTime(date, time, QTimeZone(sign * offset)).toLocalTime();
}

// PostgreSQL text holds no NUL; a visible stand-in keeps what follows it.
void replaceNul(QByteArray &text)
{
    if (text.contains('\0'))
        text.replace(QByteArrayView("\0", 1), QByteArrayView("\xE2\x90\x80") /* U+2400 in UTF-8 */);
}

bool isBlankText(const Variant &value)
{
    return (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) &&
           value.toString().trimmed().isEmpty();
}

} // namespace

WireValue toWire(const QString &name, const Variant &value, ParamType type)
{
    WireValue wire;
    // A blank text is no number and no date: the plant database read it as NULL.
    if (value.isNull() || !value.isValid() ||
        (type != ParamType::Untyped && type != ParamType::String && isBlankText(value))) {
        wire.isNull = true;
        return wire;
    }
    // Stays true on paths that do not parse, such as a double bound as Integer.
    bool ok = true;
    switch (type) {
    case ParamType::Untyped:
        // Only Untyped bytes travel as binary; bound as String they are sent as text.
        if (value.typeId() == QMetaType::QByteArray) {
            wire.data = value.toByteArray();
            wire.isBinary = true;
        } else {
            wire.data = untypedText(value);
        }
        break;
    case ParamType::String:
        wire.data = untypedText(value);
        break;
    case ParamType::Integer: {
        qlonglong v = 0;
        // Numbers are rounded, halves away from zero, so 2.5 becomes 3. Text must be a whole
        // number: "12.5" is refused.
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            v = qRound64(value.toDouble());
        else
            v = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            badValue(name, "integer");
        wire.data = QByteArray::number(v);
        break;
    }
    case ParamType::Float: {
        // The plain form is tried first and the Brazilian one only if it fails: "1.234,56" becomes
        // 1234.56, but "1.234" is already valid and stays 1.234.
        double v = value.toDouble(&ok);
        if (!ok && value.typeId() == QMetaType::QString)
            v = QLocale(QLocale::Portuguese, QLocale::Brazil)
                    .toDouble(value.toString().trimmed(), &ok);
        if (!ok)
            badValue(name, "float");
        wire.data = QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
        break;
    }
    case ParamType::DateTime: {
        QDateTime dt;
        if (value.typeId() == QMetaType::QDateTime)
            dt = value.toDateTime();
        else if (value.typeId() == QMetaType::QDate)
            dt = QDateTime(value.toDate(), QTime(0, 0));
        else
            dt = parseDateTimeText(value.toString());
        if (!dt.isValid())
            badValue(name, "date-time");
        wire.data = isoDateTime(dt);
        break;
    }
    }
    // Binary data goes with its length, so its NUL bytes can stay.
    if (!wire.isBinary)
        replaceNul(wire.data);
    return wire;
}

// The caller must handle NULL first, since an empty text would read as 0 or false here. The number
// parsers ignore length and rely on the terminating NUL that libpq puts after each field.
Variant fromWire(const char *text, int length, Oid type)
{
    switch (type) {
    case BoolOid:
        return Variant(length > 0 && text[0] == 't');
    case Int2Oid:
    case Int4Oid:
    case Int8Oid:
    case OidOid:
        return Variant(qlonglong(std::strtoll(text, nullptr, 10)));
    case Float4Oid:
    case Float8Oid:
    case NumericOid:
        // NUMERIC becomes a double, so digits beyond a double's precision are lost.
        return Variant(std::strtod(text, nullptr));
    case DateOid:
    case TimestampOid:
        return Variant(parseTimestamp(text, length, false));
    case TimestampTzOid:
        return Variant(parseTimestamp(text, length, true));
    case ByteaOid: {
        size_t size = 0;
        unsigned char *bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
        // The bytes are copied before libpq's own buffer is released with PQfreemem.
        QByteArray result(reinterpret_cast<const char *>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return Variant(result);
    }
    default:
        return Variant(QString::fromUtf8(text, length));
    }
}

// Keep the cases in step with fromWire(): a type added to only one of them would report one type
// and deliver another. DATE counts as a date-time, at midnight.
QMetaType::Type typeOfColumn(Oid type)
{
    switch (type) {
    case BoolOid:
        return QMetaType::Bool;
    case Int2Oid:
    case Int4Oid:
    case Int8Oid:
    case OidOid:
        return QMetaType::LongLong;
    case Float4Oid:
    case Float8Oid:
    case NumericOid:
        return QMetaType::Double;
    case DateOid:
    case TimestampOid:
    case TimestampTzOid:
        return QMetaType::QDateTime;
    case ByteaOid:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

void keepLocalTimeZoneLoaded()
{
    // glibc checks /etc/localtime again (a stat) on every local-time conversion while TZ is
    // unset; a TZ naming the same file is read once and kept.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // Setting the variable loads nothing by itself; tzset() reads the zone now.
    tzset();
}
