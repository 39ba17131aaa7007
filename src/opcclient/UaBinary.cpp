/*
 * Turns built-in values into little-endian bytes and back. Writer appends to a buffer it owns;
 * Reader moves a position through bytes owned by someone else. The reads all end in take(), the
 * one place where the position advances and the bounds are checked, so a short message throws
 * DecodeError.
 */
#include "UaBinary.h"

#include <QDateTime>
#include <QtEndian>

#include <cstring>

namespace ua {

namespace {

// Converts first and then appends the raw bytes, so the result is the same on any host: the 16-bit
// value 0x1234 becomes 34 12.
template <typename T> void appendLittleEndian(QByteArray &bytes, T v)
{
    const T le = qToLittleEndian(v);
    bytes.append(reinterpret_cast<const char *>(&le), sizeof le);
}

// Copies the bit pattern, not the number: 1.0f becomes 0x3F800000. memcpy avoids the undefined
// behaviour of reading through a cast pointer.
template <typename To, typename From> To bitCast(From v)
{
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &v, sizeof to);
    return to;
}

} // namespace

void Writer::u16(uint16_t v)
{
    appendLittleEndian(m_bytes, v);
}
void Writer::u32(uint32_t v)
{
    appendLittleEndian(m_bytes, v);
}
void Writer::i64(int64_t v)
{
    appendLittleEndian(m_bytes, v);
}
void Writer::f32(float v)
{
    u32(bitCast<uint32_t>(v));
}
void Writer::f64(double v)
{
    appendLittleEndian(m_bytes, bitCast<uint64_t>(v));
}

// Null and empty stay distinct: null is length -1 with no bytes, empty is length 0.
void Writer::string(const QByteArray &utf8)
{
    if (utf8.isNull()) {
        i32(-1);
        return;
    }
    i32(int32_t(utf8.size()));
    m_bytes.append(utf8);
}

// Data1..Data3 little-endian, Data4 as its eight bytes.
void Writer::guid(const QUuid &guid)
{
    u32(guid.data1);
    u16(guid.data2);
    u16(guid.data3);
    m_bytes.append(reinterpret_cast<const char *>(guid.data4), 8);
}

// Overwrites four bytes already written, for a value known only later. The buffer does not grow,
// so at + 4 must not exceed size().
void Writer::patchU32(qsizetype at, uint32_t v)
{
    qToLittleEndian(v, m_bytes.data() + at);
}

// The position stays put when this throws. The view returned points into the message and must not
// outlive it.
QByteArrayView Reader::take(qsizetype count)
{
    if (count < 0 || count > remaining())
        throw DecodeError("message ends early");
    const QByteArrayView part = m_bytes.sliced(m_at, count);
    m_at += count;
    return part;
}

uint8_t Reader::u8()
{
    return uint8_t(take(1)[0]);
}
uint16_t Reader::u16()
{
    return qFromLittleEndian<uint16_t>(take(2).data());
}
uint32_t Reader::u32()
{
    return qFromLittleEndian<uint32_t>(take(4).data());
}
int64_t Reader::i64()
{
    return qFromLittleEndian<int64_t>(take(8).data());
}
float Reader::f32()
{
    return bitCast<float>(u32());
}
double Reader::f64()
{
    return bitCast<double>(qFromLittleEndian<uint64_t>(take(8).data()));
}

QByteArray Reader::string()
{
    const int32_t length = i32();
    if (length == -1)
        return {};
    if (length < -1)
        throw DecodeError("negative string length");
    const QByteArrayView bytes = take(length);
    // The result is a copy, free of the message's lifetime. Length 0 is built from a literal so
    // that it is not null, which would read as length -1.
    return length == 0 ? QByteArray("") : bytes.toByteArray();
}

QUuid Reader::guid()
{
    // Read into locals because C++ does not fix the order in which arguments are evaluated, and
    // each read moves the position.
    const uint32_t data1 = u32();
    const uint16_t data2 = u16();
    const uint16_t data3 = u16();
    const QByteArrayView data4 = take(8);
    return QUuid(data1, data2, data3, uchar(data4[0]), uchar(data4[1]), uchar(data4[2]),
                 uchar(data4[3]), uchar(data4[4]), uchar(data4[5]), uchar(data4[6]),
                 uchar(data4[7]));
}

int32_t Reader::arrayLength(qsizetype minimumElementSize)
{
    const int32_t length = i32();
    if (length == -1)
        return 0;
    // Five elements of at least 4 bytes need 20 bytes, so with 19 left the count is refused before
    // a caller reserves room for it. The product is taken in qsizetype, wider than the count on
    // 64-bit hosts.
    if (length < -1 || qsizetype(length) * minimumElementSize > remaining())
        throw DecodeError("array length past the message's end");
    return length;
}

Reader::Nesting::Nesting(Reader &reader) : m_reader(reader)
{
    if (++m_reader.m_depth > maximumDepth) {
        // A constructor that throws gets no destructor call, so the count is taken back here. The
        // eighth level passes, the ninth throws.
        --m_reader.m_depth;
        throw DecodeError("structures nested too deep");
    }
}

int64_t dateTimeNow()
{
    // 1601-01-01 to 1970-01-01 in 100 ns ticks
    constexpr int64_t unixEpoch = 116444736000000000LL;
    // One millisecond is 10000 ticks of 100 ns.
    return unixEpoch + QDateTime::currentMSecsSinceEpoch() * 10000;
}

} // namespace ua
