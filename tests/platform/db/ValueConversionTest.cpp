/*
 * Checks both directions of the value conversion without a server: fromWire reads a result field's
 * text into a Variant, and toWire turns a bound Variant into what is sent. The reading half
 * stresses date and time texts, including cut and malformed ones. The sending half covers nulls,
 * blanks, NUL characters and refused texts for the parameter types.
 */
#include "ValueConversion.h"
#include "DatabaseError.h"

#include <QDateTime>
#include <QTimeZone>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The field's text in a buffer of exactly its length, as a row of a result holds it
// among others: a read past the end is caught by the address sanitizer.
Variant fromExactText(const char *text, Oid type)
{
    const int length = int(std::strlen(text));
    // No terminating zero is added, so fromWire has to rely on the length alone.
    auto buffer = std::make_unique<char[]>(length);
    std::memcpy(buffer.get(), text, length);
    return fromWire(buffer.get(), length, type);
}

// PostgreSQL's own type numbers, as a result reports them for its columns.
constexpr Oid TimestampOid = 1114;
constexpr Oid TimestampTzOid = 1184;
constexpr Oid DateOid = 1082;

const ParamType allTypes[] = {ParamType::Untyped, ParamType::String, ParamType::Integer,
                              ParamType::Float, ParamType::DateTime};

} // namespace

TEST(ValueConversion, TimestampTextsAreReadWithinTheirLength)
{
    // The fraction is read as a fraction: .45 means 450 ms, not 45, and the digits beyond
    // milliseconds in .450123 are dropped.
    const QDateTime local(QDate(2026, 12, 15), QTime(10, 20, 30, 450));
    // The four zoned cases all name this instant: 13:20:30 less 3 h, 07:50:30 plus 2 h 30 min, and
    // 10:26:58 less 6 min 28 s each give 10:20:30 UTC.
    const QDateTime utc10(QDate(2026, 12, 15), QTime(10, 20, 30), QTimeZone::utc());
    const struct
    {
        const char *text;
        // The type decides whether an offset may follow: "+03" is read for a timestamptz and makes
        // a plain timestamp invalid. An offset cut short, such as "+0" or "+03:3", is invalid as
        // well, while a bare "." after the seconds is accepted.
        Oid type;
        QDateTime expected; // invalid: the text is no timestamp
    } cases[] = {
        {"2026-12-15 10:20:30.45", TimestampOid, local},
        {"2026-12-15 10:20:30.450123", TimestampOid, local},
        {"2026-12-15 10:20:30", TimestampOid, QDateTime(QDate(2026, 12, 15), QTime(10, 20, 30))},
        {"2026-12-15", DateOid, QDateTime(QDate(2026, 12, 15), QTime(0, 0))},
        {"2026-12-15 10:20:30+00", TimestampTzOid, utc10},
        {"2026-12-15 13:20:30+03", TimestampTzOid, utc10},
        {"2026-12-15 07:50:30-02:30", TimestampTzOid, utc10},
        {"2026-12-15 10:26:58+00:06:28", TimestampTzOid, utc10},
        {"2026-12-15 10:20:30+", TimestampTzOid, {}},
        {"2026-12-15 10:20:30-", TimestampTzOid, {}},
        {"2026-12-15 10:20:30+0", TimestampTzOid, {}},
        {"2026-12-15 10:20:30+03:", TimestampTzOid, {}},
        {"2026-12-15 10:20:30+03:3", TimestampTzOid, {}},
        {"2026-12-15 10:20:30.", TimestampOid, QDateTime(QDate(2026, 12, 15), QTime(10, 20, 30))},
        {"2026-12-15 10:20:30+03", TimestampOid, {}},
        {"2026-12-15 10:2", TimestampOid, {}},
        {"2026-12-15 BC", DateOid, {}},
        {"2026-1x-15", DateOid, {}},
        {"2026-13-15", DateOid, {}},
        {"infinity", TimestampOid, {}},
        {"-infinity", TimestampTzOid, {}},
        {"", TimestampOid, {}},
    };
    for (const auto &c : cases) {
        const Variant got = fromExactText(c.text, c.type);
        // Even a text that cannot be read, infinity included, gives a Variant holding a QDateTime;
        // it is only an invalid one, and nothing is thrown.
        EXPECT_EQ(got.typeId(), QMetaType::QDateTime) << c.text;
        const QDateTime dt = got.toDateTime();
        EXPECT_EQ(dt.isValid(), c.expected.isValid()) << c.text;
        if (c.expected.isValid()) {
            EXPECT_EQ(dt, c.expected)
                << c.text << " got " << dt.toString(Qt::ISODateWithMs).toStdString();
            // Equality compares instants and would accept a UTC value, so the local time form is
            // checked separately.
            EXPECT_EQ(dt.timeSpec(), Qt::LocalTime) << c.text;
        }
    }
}

TEST(ValueConversion, ANullValueIsNullForEveryParameterType)
{
    for (ParamType type : allTypes) {
        const WireValue wire = toWire(QStringLiteral("p"), Variant(), type);
        EXPECT_TRUE(wire.isNull) << int(type);
    }
}

TEST(ValueConversion, ABlankTextIsNullForNumbersAndDates_AndStaysTextForText)
{
    for (const QString &blank :
         {QString(), QStringLiteral(""), QStringLiteral("   "), QStringLiteral("\t ")}) {
        for (ParamType type : allTypes) {
            // Untyped counts as text here: a blank stays what it is for these two and becomes NULL
            // for the other three.
            const bool text = type == ParamType::Untyped || type == ParamType::String;
            const WireValue wire = toWire(QStringLiteral("p"), blank, type);
            EXPECT_EQ(wire.isNull, !text) << int(type) << " '" << blank.toStdString() << "'";
            if (text) {
                EXPECT_EQ(wire.data, blank.toUtf8()) << int(type);
            }
        }
    }
}

TEST(ValueConversion, ANulCharacterIsSentAsItsVisibleSymbol_AndNothingAfterItIsLost)
{
    // The second NUL is the last character, so a loss at the very end would show too.
    const QString reading =
        QStringLiteral("A1") + QChar(u'\0') + QStringLiteral("B2") + QChar(u'\0');
    const QString sent = QStringLiteral("A1\u2400B2\u2400");
    for (ParamType type : {ParamType::Untyped, ParamType::String})
        EXPECT_EQ(QString::fromUtf8(toWire(QStringLiteral("p"), reading, type).data), sent)
            << int(type);
    // A byte array bound as String is taken as UTF-8 text and gets the same replacement.
    EXPECT_EQ(
        QString::fromUtf8(toWire(QStringLiteral("p"), reading.toUtf8(), ParamType::String).data),
        sent);
    // bytes bound untyped are bytea: they keep their zero bytes
    const QByteArray bytes("a\0b", 3);
    const WireValue wire = toWire(QStringLiteral("p"), bytes, ParamType::Untyped);
    EXPECT_TRUE(wire.isBinary);
    EXPECT_EQ(wire.data, bytes);
}

TEST(ValueConversion, TextThatIsNoNumberOrDateIsStillRefused)
{
    // The counterpart of the blank rule: only blanks become NULL, while other text that does not
    // parse throws.
    EXPECT_THROW(toWire(QStringLiteral("p"), QStringLiteral("12a"), ParamType::Integer),
                 DatabaseError);
    EXPECT_THROW(toWire(QStringLiteral("p"), QStringLiteral("x"), ParamType::Float), DatabaseError);
    EXPECT_THROW(toWire(QStringLiteral("p"), QStringLiteral("someday"), ParamType::DateTime),
                 DatabaseError);
}
