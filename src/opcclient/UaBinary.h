#pragma once

// The OPC UA binary encoding of the built-in types: little-endian numbers, strings and
// byte strings as a 32-bit length (−1 for null) and their bytes. The reader checks every
// length against the bytes left, so a hostile length is an error, never a large allocation.

#include <QByteArray>
#include <QUuid>

#include <cstdint>
#include <stdexcept>

namespace ua {

// A message that does not decode: truncated, a length past its end, a value out of range.
class DecodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class Writer
{
public:
    void u8(uint8_t v) { m_bytes.append(char(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void i32(int32_t v) { u32(uint32_t(v)); }
    void i64(int64_t v);
    void f32(float v);
    void f64(double v);
    void string(const QByteArray &utf8); // a null QByteArray is the null string
    void byteString(const QByteArray &bytes) { string(bytes); }
    void guid(const QUuid &guid);
    void raw(QByteArrayView bytes) { m_bytes.append(bytes); }
    void patchU32(qsizetype at, uint32_t v);

    const QByteArray &bytes() const { return m_bytes; }
    qsizetype size() const { return m_bytes.size(); }

private:
    QByteArray m_bytes;
};

class Reader
{
public:
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}
    // the reader only views its bytes: they must outlive it
    explicit Reader(QByteArray &&) = delete;

    uint8_t u8();
    bool boolean() { return u8() != 0; }
    uint16_t u16();
    uint32_t u32();
    int32_t i32() { return int32_t(u32()); }
    int64_t i64();
    float f32();
    double f64();
    QByteArray string(); // the null string gives a null QByteArray
    QByteArray byteString() { return string(); }
    QUuid guid();
    QByteArrayView take(qsizetype count);
    // An array's element count (a null array counts 0). Every element takes at least
    // minimumElementSize bytes, so a count the message cannot hold is refused up front.
    int32_t arrayLength(qsizetype minimumElementSize = 1);

    qsizetype remaining() const { return m_bytes.size() - m_at; }
    qsizetype position() const { return m_at; }

    // Structures that hold themselves (diagnostics, variants) nest at most this deep.
    static constexpr int maximumDepth = 8;
    class Nesting
    {
    public:
        explicit Nesting(Reader &reader);
        ~Nesting() { --m_reader.m_depth; }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;

    private:
        Reader &m_reader;
    };

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    int m_depth = 0;
};

// OPC UA DateTime: 100 ns ticks since 1601-01-01 UTC, the Windows file time.
int64_t dateTimeNow();

} // namespace ua
