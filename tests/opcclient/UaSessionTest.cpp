// A session over its lifetime, against a scripted server: the channel's token renewed when
// three quarters of its life are gone, and a session that failed once staying failed.
#include "ScriptedServer.h"
#include "ServerMessages.h"
#include "UaClient.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Hello, OpenSecureChannel (request 1), CreateSession (2) and ActivateSession (3) answered
// rightly; the next sequence number is 4.
void openSession(ScriptedServer::Connection &c)
{
    c.readChunk();
    c.send(served::acknowledge());
    c.readChunk();
    c.send(served::openChunk(served::openBody(1)));
    c.readChunk();
    c.send(served::messageChunk(served::createSessionBody(2, {0}), 2, 2));
    c.readChunk();
    c.send(served::messageChunk(served::activateSessionBody(3), 3, 3));
}

// The request type of an OpenSecureChannel request chunk.
uint32_t requestType(const QByteArray &chunk)
{
    ua::Reader in(chunk);
    in.take(8 + 4);                         // header, channel
    in.string();                            // security policy
    in.byteString();                        // certificate
    in.byteString();                        // thumbprint
    in.take(4 + 4);                         // sequence, request id
    in.take(4 + 2 + 8 + 4 + 4 + 4 + 4 + 3); // type, request header
    in.u32();                               // protocol version
    return in.u32();
}

uint32_t tokenOf(const QByteArray &chunk)
{
    ua::Reader in(chunk);
    in.take(8 + 4);
    return in.u32();
}

} // namespace

TEST(Session, TokenIsRenewedWhenThreeQuartersOfItsLifeAreGone)
{
    std::atomic<std::chrono::steady_clock::duration> later{};
    std::atomic<uint32_t> renewal = 99, readToken = 0;
    ScriptedServer server([&](ScriptedServer::Connection &c) {
        openSession(c);
        const QByteArray open = c.readChunk();
        if (!open.startsWith("OPNF"))
            return;
        renewal = requestType(open);
        c.send(served::openChunk(served::openBody(4, served::tokenId + 1), 4, 'F',
                                 ua::securityPolicyNone, 4));
        readToken = tokenOf(c.readChunk());
        c.send(served::messageChunk(served::readBody(5, ua::Variant::ofInteger(ua::Int16, 42)), 5,
                                    5, 'F', served::channelId, served::tokenId + 1));
        c.waitForClose();
    });
    ua::ClientSettings settings;
    settings.channel.tokenClock = [&] { return std::chrono::steady_clock::now() + later.load(); };
    ua::UaClient client(settings);
    ASSERT_NO_THROW(client.connect(server.url()));

    later = std::chrono::milliseconds(600000 * 3 / 4);
    const QList<ua::DataValue> values = client.read({{ua::NodeId::number(1, 1)}});
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(values.first().value.integer, 42);
    EXPECT_EQ(renewal, uint32_t(ua::SecurityTokenRequest::Renew));
    EXPECT_EQ(readToken, served::tokenId + 1);
}

TEST(Session, FailedCallLeavesTheSessionBrokenForGood)
{
    std::atomic<int> chunksAfterFault = 0;
    ScriptedServer server([&](ScriptedServer::Connection &c) {
        openSession(c);
        c.readChunk();
        c.send(
            served::messageChunk(served::responseBody(ua::ServiceFaultId, 4, 0x80340000u), 4, 4));
        while (!c.readChunk().isEmpty())
            ++chunksAfterFault;
    });
    ua::ClientSettings settings;
    settings.channel.timeoutMs = 2000;
    ua::UaClient client(settings);
    ASSERT_NO_THROW(client.connect(server.url()));
    ASSERT_TRUE(client.isConnected());

    EXPECT_THROW(client.read({{ua::NodeId::number(1, 1)}}), ua::ServiceError);
    EXPECT_FALSE(client.isConnected());
    EXPECT_THROW(client.read({{ua::NodeId::number(1, 1)}}), ua::ConnectionError);
    client.disconnect();
    EXPECT_EQ(chunksAfterFault, 0); // neither the second read nor a goodbye went out
}
