// The client against the bytes of a recorded session with the PLC simulator: with the same
// clock and nonce it must send exactly what it sent then, and read the recorded answers
// into the values the simulator held.
#include "CapturedSession.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives one side's chunks in the order recorded, so an index here counts that side's chunks only.
QList<QByteArray> recorded(bool fromServer)
{
    QList<QByteArray> bytes;
    for (const captured::Chunk &chunk : captured::load())
        if (chunk.fromServer == fromServer)
            bytes.append(chunk.bytes);
    return bytes;
}

} // namespace

// Replays the whole recording. The calls below must stay in the recorded order with the recorded
// arguments, since each one adds to the bytes compared at the end.
TEST(CapturedSession, ClientSendsTheRecordedBytesAndDecodesTheRecordedAnswers)
{
    const QList<captured::Chunk> chunks = captured::load();
    // Stops here when the fixtures are not found, before a server with nothing to say makes the
    // client fail for another reason.
    ASSERT_EQ(chunks.size(), 19) << "fixtures missing in " << qPrintable(captured::folder());
    // Filled by the script through a reference, so it is declared before the server and compared
    // only after the server is gone.
    QList<QByteArray> sent;
    auto server = std::make_unique<ScriptedServer>([&](ScriptedServer::Connection &c) {
        for (const captured::Chunk &chunk : chunks) {
            // The recording decides whose turn it is: a server chunk is sent as it stands, a
            // client chunk is a place to read what the client sends now.
            if (chunk.fromServer)
                c.send(chunk.bytes);
            else
                sent.append(c.readChunk());
        }
    });
    ua::ClientSettings settings = captured::settings();
    // The connection goes to the scripted server's port, while connect still gets the recorded
    // URL. Hello carries that URL, so putting the real port into it would change the first chunk.
    settings.channel.connectPort = server->port();
    ua::UaClient client(settings);

    ASSERT_NO_THROW(client.connect(captured::endpointUrl));
    const QList<ua::DataValue> dsr =
        client.read({{captured::dsr, ua::ValueAttribute}, {captured::dsr, ua::DataTypeAttribute}});
    ASSERT_EQ(dsr.size(), 2);
    EXPECT_EQ(dsr[0].value.type, ua::Int16);
    EXPECT_EQ(dsr[0].value.integer, 0);
    EXPECT_NE(dsr[0].sourceTimestamp, 0);
    EXPECT_EQ(dsr[1].value.type, ua::NodeIdType);
    // A DataType attribute is a node id: the built-in type's number in namespace 0, here the same
    // Int16 that the value's own type gave.
    EXPECT_EQ(dsr[1].value.nodeId, ua::NodeId::number(0, ua::Int16));
    EXPECT_EQ(client.write(captured::dsr, ua::Variant::ofInteger(ua::Int16, 1)), 0u);
    EXPECT_EQ(client.read({{captured::dtr, ua::ValueAttribute}}).first().value.integer, 1);
    EXPECT_EQ(client.read({{captured::data0, ua::ValueAttribute}}).first().value.integer,
              captured::box[0]);
    client.disconnect();
    server.reset(); // the script has read the client's last chunk

    const QList<QByteArray> expected = recorded(false);
    // Must hold before the loop, which indexes both lists by the length of one.
    ASSERT_EQ(sent.size(), expected.size());
    // Compared as hex text so that a failure prints readable bytes; the chunk number in the
    // message counts from 1.
    for (qsizetype i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].toHex().toStdString(), expected[i].toHex().toStdString())
            << "client chunk " << i + 1 << " differs";
}

TEST(CapturedSession, HelloAndAcknowledgeCarryTheAgreedLimits)
{
    const QList<QByteArray> client = recorded(false);
    const QList<QByteArray> server = recorded(true);
    ASSERT_FALSE(client.isEmpty());
    ASSERT_FALSE(server.isEmpty());
    // Default limits must encode to the very bytes recorded, so changing a default in
    // TransportLimits breaks this line.
    EXPECT_EQ(ua::encodeHello(ua::TransportLimits{}, captured::endpointUrl), client.first());

    const ua::TransportLimits agreed = ua::decodeAcknowledge(server.first());
    EXPECT_EQ(agreed.receiveBufferSize, 65536u);
    EXPECT_EQ(agreed.sendBufferSize, 65536u);
    EXPECT_EQ(agreed.maxMessageSize, 4u * 1024 * 1024);
    EXPECT_EQ(agreed.maxChunkCount, 256u);
}

TEST(CapturedSession, OpenSecureChannelAnswerGivesTheChannelAndToken)
{
    const QList<QByteArray> server = recorded(true);
    // Index 0 is the acknowledge, 1 the opening's answer and 2 the answer to CreateSession.
    ASSERT_GE(server.size(), 3);
    ua::MessageAssembler assembler{ua::TransportLimits{}};
    // The second argument is the request the chunk must answer. A body comes back because this
    // single chunk completes its message.
    const auto body = assembler.add(server[1], 1);
    ASSERT_TRUE(body.has_value());
    ua::Reader in(*body);
    const ua::SecurityToken token = ua::decodeOpenSecureChannelResponse(in, 1);
    EXPECT_NE(token.channelId, 0u);
    EXPECT_NE(token.tokenId, 0u);
    EXPECT_GT(token.revisedLifetimeMs, 0u);
    // Nothing left over shows that the decoder went through every field; a skipped or misjudged
    // one would leave bytes behind.
    EXPECT_EQ(in.remaining(), 0);

    // The channel and token are known only from the opening's answer, so they are set before the
    // first session chunk is added.
    assembler.setChannel({token.channelId, token.tokenId, 0});
    const auto session = assembler.add(server[2], 2);
    ASSERT_TRUE(session.has_value());
    ua::Reader sessionIn(*session);
    const ua::CreateSessionResult created = ua::decodeCreateSessionResponse(sessionIn, 2);
    EXPECT_EQ(created.anonymousPolicyId, "anonymous");
    EXPECT_FALSE(created.authenticationToken.isNull());
    EXPECT_EQ(sessionIn.remaining(), 0);
}
