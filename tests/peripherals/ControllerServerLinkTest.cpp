/*
 * Checks the link that listens for controllers, over real sockets on this machine. Test clients
 * send readings, the link hands each on with the number of its connection, and an answer sent with
 * that number must reach that client or be logged as undelivered. The handlers run on the link's
 * network thread, so Received guards what they store with a lock and the tests wait on it before
 * they look. The rest covers closing, a port already taken and the host names that limit who may
 * connect.
 */
#include "ControllerServerLink.h"
#include "ControllerClient.h"

#include <QTcpServer>
#include <gtest/gtest.h>
#include <mutex>

namespace {

const QByteArray caixa = "0000010011000000101R1002%20300g";

// What the link hands on, from its network thread.
struct Received
{
    // Mutable so that the const readers below can lock it too.
    mutable std::mutex lock;
    QList<std::pair<QString, quint64>> readings;
    QStringList log;

    // The handler keeps a pointer to this object, which must therefore outlive the link it is
    // given to.
    ControllerServerLink::ReadingHandler onReading()
    {
        return [this](const QString &reading, quint64 connection) {
            std::scoped_lock l(lock);
            readings.append({reading, connection});
        };
    }
    ControllerServerLink::LogHandler onLog()
    {
        return [this](const QString &line) {
            std::scoped_lock l(lock);
            log << line;
        };
    }
    qsizetype count() const
    {
        std::scoped_lock l(lock);
        return readings.size();
    }
    // Returns a copy, since a reference into the list could be read after the lock is released.
    std::pair<QString, quint64> at(qsizetype i) const
    {
        std::scoped_lock l(lock);
        return readings.at(i);
    }
    // Matches a whole line, not a part of one.
    bool logged(const QString &line) const
    {
        std::scoped_lock l(lock);
        return log.contains(line);
    }
};

// Gives each test a link that is already listening and a record of what it hands on.
class ListeningLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // Port 0 lets the system pick a free one, so tests running side by side do not collide;
        // the empty address list allows any peer.
        ASSERT_TRUE(m_link.listen(0, {}, error)) << error.toStdString();
        m_port = m_link.serverPort();
        ASSERT_NE(m_port, 0);
    }

    // Declared before the link, and so destroyed after it: the link's handlers write here until
    // the link is gone.
    Received m_received;
    ControllerServerLink m_link{m_received.onReading(), m_received.onLog()};
    quint16 m_port = 0;
};

TEST_F(ListeningLink, ReadingsCarryTheirConnection_AndAnswersGoBackToIt)
{
    ControllerClient first, second;
    ASSERT_TRUE(first.connectTo(m_port));
    ASSERT_TRUE(second.connectTo(m_port));

    // The client that connected second sends first, so readings told apart by order of connection
    // would show up as wrong. Waiting for each reading fixes which is at index 0 and which at 1.
    second.send(caixa);
    ASSERT_TRUE(waitUntil([&] { return m_received.count() == 1; }));
    first.send("0000010011000000102R1002%20400g");
    ASSERT_TRUE(waitUntil([&] { return m_received.count() == 2; }));

    const auto [fromSecond, secondId] = m_received.at(0);
    const auto [fromFirst, firstId] = m_received.at(1);
    EXPECT_EQ(fromSecond, QString::fromLatin1(caixa));
    EXPECT_EQ(fromFirst, QStringLiteral("0000010011000000102R1002%20400g"));
    EXPECT_NE(firstId, secondId);

    // The answers alternate between the connections, so one sent to the latest connection or to
    // all of them would fail the checks below.
    m_link.send(secondId, QString::fromUtf8("200: Transação OK"));
    m_link.send(firstId, QStringLiteral("400: x"));
    m_link.send(secondId, QStringLiteral("400: y"));
    // The bytes E7 and E3 show that answers go out in Latin-1, not UTF-8. Two answers to one
    // connection follow each other with nothing between them.
    EXPECT_TRUE(second.receives("200: Transa\xE7\xE3o OK400: y"))
        << second.received().toStdString();
    EXPECT_TRUE(first.receives("400: x")) << first.received().toStdString();
}

TEST_F(ListeningLink, AnAnswerForNoOpenConnection_IsLoggedUndelivered)
{
    quint64 id = 0;
    {
        // Leaving this block destroys the client and so ends its connection, while its number
        // stays in id.
        ControllerClient client;
        ASSERT_TRUE(client.connectTo(m_port));
        client.send(caixa);
        ASSERT_TRUE(waitUntil([&] { return m_received.count() == 1; }));
        id = m_received.at(0).second;
    }
    // Waits until the link itself has noticed the end; before that the answer could still be
    // written to the old socket. The lock is taken by hand because logged() compares whole lines
    // and only the start of this one is known.
    ASSERT_TRUE(waitUntil([&] {
        std::scoped_lock l(m_received.lock);
        return !m_received.log.filter(QStringLiteral("Controlador desconectado: ")).isEmpty();
    }));

    m_link.send(id, QStringLiteral("400: fechada"));
    // Number 0 belongs to no connection and must be treated like a closed one.
    m_link.send(0, QStringLiteral("400: nenhuma"));

    const QString prefix =
        QString::fromUtf8("Resposta não entregue (conexão do controlador encerrada): ");
    // The line may be logged after send has returned, so it is waited for.
    EXPECT_TRUE(
        waitUntil([&] { return m_received.logged(prefix + QStringLiteral("400: fechada")); }));
    EXPECT_TRUE(
        waitUntil([&] { return m_received.logged(prefix + QStringLiteral("400: nenhuma")); }));
}

TEST_F(ListeningLink, ClosingWritesTheAnswersGiven_DropsTheClients_AndFreesThePort)
{
    ControllerClient client;
    ASSERT_TRUE(client.connectTo(m_port));
    client.send(caixa);
    ASSERT_TRUE(waitUntil([&] { return m_received.count() == 1; }));

    m_link.send(m_received.at(0).second, QStringLiteral("400: antes do fim"));
    // Follows the send without a wait, so the answer may still be queued: close has to write it
    // before it drops the client.
    m_link.close();

    EXPECT_FALSE(m_link.isListening());
    QTcpServer again;
    // Taking the same port straight away shows that it is free once close has returned.
    EXPECT_TRUE(again.listen(QHostAddress::Any, m_port)) << again.errorString().toStdString();
    EXPECT_TRUE(client.receives("400: antes do fim")) << client.received().toStdString();
    EXPECT_TRUE(waitUntil([&] { return client.isDisconnected(); }));

    // after the close an answer has nowhere to go
    m_link.send(m_received.at(0).second, QStringLiteral("400: depois"));
    // Checked without a wait: after the close, the line must be there when send returns.
    EXPECT_TRUE(m_received.logged(QString::fromUtf8(
        "Resposta não entregue (conexão do controlador encerrada): 400: depois")));
}

TEST_F(ListeningLink, APortInUse_IsRefusedWithTheSocketsMessage)
{
    // Empty handlers are enough, as this link is expected not to start.
    ControllerServerLink second({}, {});
    QString error;
    // The fixture's link holds this port, so listen must return false and give the reason in
    // error.
    EXPECT_FALSE(second.listen(m_port, {}, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(second.isListening());
}

// A blank host allows any peer and gives an empty list; a name or address gives the list of peers
// allowed; a name that does not resolve is an error, not an empty list, which would let everyone
// in.
TEST(ControllerServerLinkHost, TheLinesHost_ResolvesToTheAddressesAllowed)
{
    const struct
    {
        const char *host;
        bool resolved;
        const char *includes; // an address among those allowed; none: any peer
    } casos[] = {
        {"", true, nullptr},
        {" \t ", true, nullptr},
        {"10.1.2.3", true, "10.1.2.3"},
        {" 10.1.2.3 ", true, "10.1.2.3"},
        {"::ffff:10.1.2.3", true, "::ffff:10.1.2.3"},
        {"localhost", true, "127.0.0.1"},
        {"estacao-inexistente.invalid", false, nullptr},
    };
    for (const auto &caso : casos) {
        // Filled beforehand so that a blank host passes only if the list is really emptied.
        QList<QHostAddress> addresses{QHostAddress(QStringLiteral("192.0.2.1"))}; // replaced
        QString error;
        EXPECT_EQ(
            ControllerServerLink::resolveHost(QString::fromLatin1(caso.host), addresses, error),
            caso.resolved)
            << caso.host;
        // For a failed lookup only the error text is checked; the list is left out of the test.
        if (!caso.resolved) {
            EXPECT_FALSE(error.isEmpty()) << caso.host;
            continue;
        }
        // Looks for the address among others, since a name such as localhost may resolve to
        // several.
        if (caso.includes)
            EXPECT_TRUE(addresses.contains(QHostAddress(QString::fromLatin1(caso.includes))))
                << caso.host;
        else
            EXPECT_TRUE(addresses.isEmpty()) << caso.host;
    }
}

} // namespace
