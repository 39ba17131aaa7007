// Servers that answer wrongly, cut off or not at all: every case ends the connection attempt
// with an error within the time-out, never a crash or a hang.
#include "ScriptedServer.h"
#include "ServerMessages.h"
#include "UaClient.h"

#include <gtest/gtest.h>

namespace {

using Script = std::function<void(ScriptedServer::Connection &)>;

// Answers Hello and OpenSecureChannel rightly; the session's requests come next.
void openChannel(ScriptedServer::Connection &c)
{
    // The script reads before each answer, which keeps the two sides in step: Hello, acknowledge,
    // opening request, opening answer.
    c.readChunk();
    c.send(served::acknowledge());
    c.readChunk();
    c.send(served::openChunk(served::openBody(1)));
}

// Opens the channel, then answers CreateSession (request 2, sequence 2) with what the case gives.
Script answerSession(std::function<QByteArray()> answer)
{
    // The answer is captured by copy because the script runs long after this function has
    // returned, and it is called only when the client's CreateSession has been read.
    return [answer](ScriptedServer::Connection &c) {
        openChannel(c);
        c.readChunk();
        c.send(answer());
        // Holding the connection open makes the client fail on the answer itself. If the script
        // returned here, a closed socket could end the attempt and hide an answer wrongly
        // accepted.
        c.waitForClose();
    };
}

// Puts the case's bytes where the acknowledge belongs, so the client never gets as far as a
// channel.
Script answerHello(QByteArray answer)
{
    return [answer](ScriptedServer::Connection &c) {
        c.readChunk();
        c.send(answer);
        c.waitForClose();
    };
}

// Acknowledges Hello rightly and puts the case's bytes where the answer to OpenSecureChannel
// belongs, so a failure comes from the opening and not from the limits.
Script answerOpen(QByteArray answer)
{
    return [answer](ScriptedServer::Connection &c) {
        c.readChunk();
        c.send(served::acknowledge());
        c.readChunk();
        c.send(answer);
        c.waitForClose();
    };
}

// One wrong server: what it does on the connection and what the client's failure must then look
// like.
struct HostileCase
{
    // Becomes part of the GoogleTest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    Script script;
    uint32_t status = 0; // the server's status the failure carries, when it names one
};

class HostileServer : public ::testing::TestWithParam<HostileCase>
{
};

} // namespace

// Passes when connect throws and the client is left unconnected. A case with a status needs a
// ServiceError carrying exactly that status; a case without one accepts any exception derived from
// std::exception, or a ServiceError of any status.
TEST_P(HostileServer, ConnectionFailsWithAnError)
{
    ScriptedServer server(GetParam().script);
    ua::ClientSettings settings;
    // In milliseconds. It bounds the cases in which the server says nothing more, and keeps the
    // whole suite quick.
    settings.channel.timeoutMs = 300;
    ua::UaClient client(settings);
    try {
        client.connect(server.url());
        // FAIL returns from the test at once, so the check after the handlers runs only when
        // connect has thrown.
        FAIL() << "connected";
    } catch (const ua::ServiceError &e) {
        if (GetParam().status) {
            EXPECT_EQ(e.status(), GetParam().status);
        }
    } catch (const std::exception &e) {
        // Another exception type carries no status to compare, so it is right only where the case
        // names none.
        EXPECT_EQ(GetParam().status, 0u) << "failed without the server's status: " << e.what();
    }
    EXPECT_FALSE(client.isConnected());
}

// The cases follow the connection: first wrong answers to Hello, then to the opening, then to
// CreateSession. A left-out third field means status 0. The two raw ACKF headers give their size
// in little-endian bytes: 04 00 00 00 is 4, less than the 8 bytes of the header itself, and f0 ff
// ff ff is 4294967280, more than any buffer agreed. The lambda at the end names each test after
// its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileServer,
    ::testing::Values(
        HostileCase{"SilentAfterHello", [](ScriptedServer::Connection &c) { c.waitForClose(); }},
        HostileCase{"ClosesAtOnce", [](ScriptedServer::Connection &) {}},
        HostileCase{"RefusesWithAnErrorMessage",
                    answerHello(served::chunk("ERR", 'F', served::errorBody(0x80830000u))),
                    0x80830000u},
        HostileCase{"AcknowledgesBuffersBelowTheMinimum",
                    answerHello(served::acknowledge(100, 100))},
        HostileCase{"SendsAnUnknownMessageType",
                    answerHello(served::chunk("XYZ", 'F', "12345678"))},
        HostileCase{"SendsAChunkSmallerThanItsHeader",
                    answerHello(QByteArray("ACKF\x04\x00\x00\x00", 8))},
        HostileCase{"SendsAChunkLargerThanTheBuffer",
                    answerHello(QByteArray("ACKF\xf0\xff\xff\xff", 8))},
        HostileCase{"CutsTheAcknowledgeShort", answerHello(served::acknowledge().first(12))},
        HostileCase{"OpensAChannelWithSecurity",
                    answerOpen(served::openChunk(
                        served::openBody(1), 1, 'F',
                        "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256"))},
        HostileCase{
            "FaultsTheOpening",
            answerOpen(served::openChunk(served::responseBody(ua::ServiceFaultId, 1, 0x80130000u))),
            0x80130000u},
        HostileCase{"AbortsTheOpening",
                    answerOpen(served::openChunk(served::errorBody(0x80820000u), 1, 'A')),
                    0x80820000u},
        HostileCase{"AnswersTheOpeningOfAnotherRequest",
                    answerOpen(served::openChunk(served::openBody(99), 99))},
        HostileCase{"AnswersTheOpeningWithAnotherHandle",
                    answerOpen(served::openChunk(served::openBody(99), 1))},
        HostileCase{"AnswersFromAnotherChannel", answerSession([] {
                        // Body, sequence 2 and request 2 are what the client expects; only the
                        // channel id is one too high.
                        return served::messageChunk(served::createSessionBody(2, {0}), 2, 2, 'F',
                                                    served::channelId + 1);
                    })},
        HostileCase{"AnswersUnderAnUnknownToken", answerSession([] {
                        // The channel is right here and only the token is one too high, which
                        // keeps this check apart from the channel's.
                        return served::messageChunk(served::createSessionBody(2, {0}), 2, 2, 'F',
                                                    served::channelId, served::tokenId + 1);
                    })},
        HostileCase{"AnswersOutOfSequence", answerSession([] {
                        // Sequence 5 comes where 2 is due, while the request id still matches.
                        return served::messageChunk(served::createSessionBody(2, {0}), 5, 2);
                    })},
        HostileCase{"AnswersInEndlessChunks", answerSession([] {
                        // Sends 300 intermediate chunks and no final one. Their sequence numbers
                        // run from 2 to 301 without a gap, so the sequence check cannot end the
                        // case first. The server states no status here: the one expected has to be
                        // raised by the client.
                        QByteArray chunks;
                        for (uint32_t i = 0; i < 300; ++i)
                            chunks += served::messageChunk("x", 2 + i, 2, 'C');
                        return chunks;
                    }),
                    0x80800000u},
        HostileCase{"AnswersWithAnotherService", answerSession([] {
                        // The handle matches the request, so the response type is the only thing
                        // wrong.
                        return served::messageChunk(served::responseBody(ua::ReadResponseId, 2), 2,
                                                    2);
                    })},
        HostileCase{"FaultsTheSession", answerSession([] {
                        return served::messageChunk(
                            served::responseBody(ua::ServiceFaultId, 2, 0x80560000u), 2, 2);
                    }),
                    0x80560000u},
        HostileCase{"OffersNoAnonymousLogin", answerSession([] {
                        // The other session answers offer {0}, the anonymous login; this one
                        // offers only types 1 and 2. The answer is otherwise right, so the
                        // expected status is again the client's own.
                        return served::messageChunk(served::createSessionBody(2, {1, 2}), 2, 2);
                    }),
                    0x80210000u},
        HostileCase{"CutsTheSessionAnswerShort", answerSession([] {
                        // The body is cut before it is framed, so the chunk arrives whole and
                        // decoding runs out of bytes. The cut acknowledge above differs: there the
                        // chunk itself stops short.
                        return served::messageChunk(served::createSessionBody(2, {0}).first(40), 2,
                                                    2);
                    })}),
    [](const ::testing::TestParamInfo<HostileCase> &info) { return info.param.name; });
