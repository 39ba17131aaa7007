#include "ControllerServerLink.h"
#include "ControllerClient.h"

#include <QApplication>

#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class ListeningLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_link = std::make_unique<ControllerServerLink>(
            [this](const QByteArray &data) { m_data << data; });
        QString error;
        ASSERT_TRUE(m_link->listen(0, error)) << error.toStdString();
        m_port = m_link->serverPort();
    }

    std::unique_ptr<ControllerServerLink> m_link;
    QList<QByteArray> m_data;
    quint16 m_port = 0;
};

TEST_F(ListeningLink, DataOfEveryClientGoesToTheHandler_AsReceived)
{
    ControllerClient first, second;
    ASSERT_TRUE(first.connectTo(m_port));
    ASSERT_TRUE(second.connectTo(m_port));

    first.send("0000010011000000101R1002%20300g\r\n");
    ASSERT_TRUE(waitUntil([&] { return m_data.size() == 1; }));
    second.send("segundo");
    ASSERT_TRUE(waitUntil([&] { return m_data.size() == 2; }));

    EXPECT_EQ(m_data[0], QByteArray("0000010011000000101R1002%20300g\r\n"));
    EXPECT_EQ(m_data[1], QByteArray("segundo"));
}

TEST_F(ListeningLink, AnswersGoToTheFirstClientStillConnected_Unframed)
{
    ControllerClient first, second;
    ASSERT_TRUE(first.connectTo(m_port));
    ASSERT_TRUE(second.connectTo(m_port));
    first.send("x"); // both clients are accepted by now
    second.send("y");
    ASSERT_TRUE(waitUntil([&] { return m_data.size() == 2; }));

    m_link->send("200: ");
    m_link->send("OK");
    EXPECT_TRUE(first.receives("200: OK"));

    first.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return first.isDisconnected(); }));
    QApplication::processEvents(); // the link sees the client go
    m_link->send("400: x");
    EXPECT_TRUE(second.receives("400: x")) << second.received().toStdString();
}

TEST_F(ListeningLink, ClosingDropsTheClientsAndFreesThePort)
{
    ControllerClient client;
    ASSERT_TRUE(client.connectTo(m_port));
    ASSERT_TRUE(waitUntil([&] { return m_link->isListening(); }));

    m_link->close();

    EXPECT_FALSE(m_link->isListening());
    EXPECT_TRUE(waitUntil([&] { return client.isDisconnected(); }));
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::Any, m_port));
}

TEST_F(ListeningLink, APortInUse_IsRefusedWithTheSocketsMessage)
{
    ControllerServerLink second({});
    QString error;
    EXPECT_FALSE(second.listen(m_port, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ListeningLink, AWaitingThreadWakesOnTheNextArrival)
{
    const quint64 seen = m_link->arrivals();
    std::atomic<bool> woke{false};
    std::unique_ptr<QThread> waiter(QThread::create([&] {
        // far longer than the test's deadline: only an arrival ends it in time
        m_link->waitForArrival(seen, 60000);
        woke = true;
    }));
    waiter->start();
    ControllerClient client;
    ASSERT_TRUE(client.connectTo(m_port));
    client.send("caixa");

    EXPECT_TRUE(waitUntil([&] { return woke.load(); }));
    EXPECT_GT(m_link->arrivals(), seen);
    m_link->close(); // wakes it in any case
    waiter->wait();
}

} // namespace
