// The binary encoding's pieces: node ids from text and on the wire, values, and the
// reader's refusal of lengths and nestings a message cannot hold.
#include "UaServices.h"
#include "UaTransport.h"

#include <gtest/gtest.h>

namespace {

QByteArray encoded(const ua::NodeId &id)
{
    ua::Writer out;
    ua::encode(out, id);
    return out.bytes();
}

} // namespace

// Checks both directions: the text must give exactly these bytes, and the bytes the same id.
// Numbers are little-endian, so 1000, which is 0x03e8, appears as e803, and 70000 no longer fits
// the four-byte form.
TEST(NodeIdText, ParsesEachFormAndEncodesItShortest)
{
    const struct
    {
        const char *text;
        const char *hex;
    } cases[] = {
        {"i=85", "0055"},                   // two-byte
        {"ns=1;i=1000", "0101e803"},        // four-byte
        {"ns=2;i=70000", "02020070110100"}, // numeric
        {"ns=300;i=1", "022c0101000000"},   // namespace past a byte
        {"ns=1;s=Line1.Data[3]", "0301000d0000004c696e65312e446174615b335d"},
        {"ns=2;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63", "040200912b967275fae64a8d28b404dc7daf63"},
        {"ns=1;b=AQID", "050100030000000102 03"},
    };
    for (const auto &c : cases) {
        const auto id = ua::NodeId::parse(c.text);
        ASSERT_TRUE(id.has_value()) << c.text;
        // The spaces in the table are only for reading and are dropped before comparing.
        EXPECT_EQ(encoded(*id).toHex(), QByteArray(c.hex).replace(" ", "")) << c.text;
        const QByteArray bytes = encoded(*id);
        ua::Reader in(bytes);
        EXPECT_EQ(ua::decodeNodeId(in), *id) << c.text;
        // Leftover bytes would mean that the writer and the reader disagree on the length.
        EXPECT_EQ(in.remaining(), 0) << c.text;
    }
}

TEST(NodeIdText, RefusesTextsThatAreNoNodeId)
{
    // The numeric limits are tried one past the end: 65536 for a 16-bit namespace and 4294967296
    // for a 32-bit identifier.
    for (const char *text :
         {"", "Line1.DSR", "ns=1", "ns=1;", "ns=1;s=", "ns=x;i=1", "ns=65536;i=1", "ns=-1;i=1",
          "i=", "i=-1", "i=4294967296", "i= 1", "ns=1;q=1", "ns=1;g=not-a-guid", "ns=1;b=%%%", "s"})
        EXPECT_FALSE(ua::NodeId::parse(text).has_value()) << text;
}

TEST(Reader, RefusesLengthsPastTheMessage)
{
    // Each input promises more than it holds or uses an undefined code. "0a00000041" announces ten
    // bytes and brings one; "feffffff" is -2, where only -1 is a legal negative length; 0x46 marks
    // dimensions on an Int32 without the array bit.
    const struct
    {
        const char *name;
        const char *hex;
        std::function<void(ua::Reader &)> read;
    } cases[] = {
        {"u32 cut", "010203", [](ua::Reader &in) { in.u32(); }},
        {"string longer than the rest", "0a00000041", [](ua::Reader &in) { in.string(); }},
        {"negative string length", "feffffff", [](ua::Reader &in) { in.string(); }},
        {"huge array", "ffffff7f00", [](ua::Reader &in) { in.arrayLength(); }},
        {"unknown node id encoding", "0700", [](ua::Reader &in) { ua::decodeNodeId(in); }},
        {"unknown variant type", "3f", [](ua::Reader &in) { ua::decodeVariant(in); }},
        {"array of more variants than bytes", "8cffffff7f",
         [](ua::Reader &in) { ua::decodeVariant(in); }},
        {"dimensions on a scalar", "4601000000", [](ua::Reader &in) { ua::decodeVariant(in); }},
        {"unknown data value fields", "40", [](ua::Reader &in) { ua::decodeDataValue(in); }},
        {"unknown extension body", "000003", [](ua::Reader &in) { ua::skipExtensionObject(in); }},
    };
    for (const auto &c : cases) {
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        ua::Reader in(bytes);
        // Expects this very type: another exception, or a quiet return, fails the case.
        EXPECT_THROW(c.read(in), ua::DecodeError) << c.name;
    }
}

TEST(Reader, RefusesStructuresNestedTooDeep)
{
    // a variant array of one variant array of one … a hundred deep
    QByteArray variants;
    // 0x98 is the array bit 0x80 with type 24, Variant, and a length of 1 follows. Each five bytes
    // thus open one more level.
    for (int i = 0; i < 100; ++i)
        variants += QByteArray::fromHex("9801000000");
    ua::Reader variantIn(variants);
    EXPECT_THROW(ua::decodeVariant(variantIn), ua::DecodeError);

    // diagnostics whose inner diagnostics go on a hundred deep
    const QByteArray diagnostics(100, '\x40');
    ua::Reader diagnosticIn(diagnostics);
    EXPECT_THROW(ua::skipDiagnosticInfo(diagnosticIn), ua::DecodeError);

    // Three levels of five bytes, then an Int16 with the value 1, whose high byte is appended
    // below. Moderate nesting has to pass, so the depth limit must not be set too low.
    QByteArray shallow = variants.first(5 * 3) + QByteArray::fromHex("0401");
    shallow.append('\0');
    ua::Reader shallowIn(shallow);
    EXPECT_NO_THROW(ua::decodeVariant(shallowIn));
}

TEST(Variant, ScalarsRoundTrip)
{
    const ua::Variant values[] = {
        ua::Variant::ofInteger(ua::Boolean, 1),
        ua::Variant::ofInteger(ua::SByte, -5),
        ua::Variant::ofInteger(ua::Int16, -32768),
        ua::Variant::ofInteger(ua::UInt16, 65535),
        ua::Variant::ofInteger(ua::Int32, -100000),
        ua::Variant::ofInteger(ua::UInt32, 4000000000),
        ua::Variant::ofInteger(ua::Int64, INT64_MIN),
        ua::Variant::ofReal(ua::Float, 1.5),
        ua::Variant::ofReal(ua::Double, -0.125),
        ua::Variant::ofText("Linha 1 ção"),
    };
    for (const ua::Variant &v : values) {
        ua::Writer out;
        ua::encode(out, v);
        ua::Reader in(out.bytes());
        const ua::Variant back = ua::decodeVariant(in);
        // All members are compared, so those the type does not use must come back at their
        // defaults as well.
        EXPECT_EQ(back.type, v.type);
        EXPECT_EQ(back.integer, v.integer) << int(v.type);
        EXPECT_EQ(back.real, v.real) << int(v.type);
        EXPECT_EQ(back.text, v.text) << int(v.type);
        EXPECT_EQ(in.remaining(), 0);
    }
}

TEST(Chunks, LargeRequestsAreCutToTheServersBuffer)
{
    ua::TransportLimits server;
    // The server's receive buffer is what bounds the size of the chunks the client sends.
    server.receiveBufferSize = ua::minimumBufferSize;
    const QByteArray body(20000, 'b');
    uint32_t sequence = 10;
    const QList<QByteArray> chunks = ua::encodeChunks("MSG", {3, 4, 0}, sequence, 9, body, server);
    ASSERT_EQ(chunks.size(), 3);
    // The sequence is taken by reference and moves on by one per chunk: from 10 past three chunks
    // to 13.
    EXPECT_EQ(sequence, 13u);

    // the server's side puts them together again
    ua::TransportLimits ours;
    ua::MessageAssembler assembler(ours);
    // Channel, token and request id have to repeat those given to encodeChunks, as the assembler
    // is told to expect them.
    assembler.setChannel({3, 4, 0});
    QByteArray whole;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        EXPECT_LE(chunks[i].size(), qsizetype(ua::minimumBufferSize));
        // The fourth byte is the chunk type: 'C' while more follow, 'F' on the last.
        EXPECT_EQ(chunks[i][3], i + 1 == chunks.size() ? 'F' : 'C');
        const auto done = assembler.add(chunks[i], 9);
        // The assembler hands out nothing until the final chunk has arrived, then the whole body
        // at once.
        EXPECT_EQ(done.has_value(), i + 1 == chunks.size());
        if (done)
            whole = *done;
    }
    EXPECT_EQ(whole, body);
}

TEST(Chunks, RequestsOverTheServersLimitsAreRefused)
{
    ua::TransportLimits server;
    server.receiveBufferSize = ua::minimumBufferSize;
    // The same 20000 bytes took three chunks in the test above, one more than is allowed here.
    server.maxChunkCount = 2;
    uint32_t sequence = 0;
    EXPECT_THROW(ua::encodeChunks("MSG", {1, 1, 0}, sequence, 1, QByteArray(20000, 'b'), server),
                 ua::ServiceError);
    // Zero lifts the chunk limit, so the second refusal comes from the message size alone: 1001
    // bytes against 1000.
    server.maxChunkCount = 0;
    server.maxMessageSize = 1000;
    EXPECT_THROW(ua::encodeChunks("MSG", {1, 1, 0}, sequence, 1, QByteArray(1001, 'b'), server),
                 ua::ServiceError);
}
