#include "LeituraTorfresma.h"
#include "CodePage1252.h"
#include "ControllerClient.h"
#include "MessageBoxes.h"

#include <QTcpServer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// The screen's side as the read step sees it: the slot, vControleValor, the lock.
struct Slots
{
    std::mutex lock;
    QString servidor;
    QString controleValor;

    LeituraTorfresma::Recepcao recepcao()
    {
        LeituraTorfresma::Recepcao r;
        r.recebido = [this](const QByteArray &d) {
            std::scoped_lock l(lock);
            servidor = QString::fromLatin1(d);
        };
        r.vRetornossServerAutomatizacao = [this] {
            std::scoped_lock l(lock);
            return servidor;
        };
        r.vControleValor = [this] {
            std::scoped_lock l(lock);
            return controleValor;
        };
        r.setVControleValor = [this](const QString &t) {
            std::scoped_lock l(lock);
            controleValor = t;
        };
        return r;
    }
};

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

class TorfresmaReadStep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_port = freePort();
        ASSERT_NE(m_port, 0);
        m_previous = setMessageBoxPresenter([this](const MessageBoxRequest &r) {
            m_boxes << r.caption + QStringLiteral(" | ") + r.text;
            return QMessageBox::Ok;
        });
        m_step = std::make_unique<LeituraTorfresma>(
            m_slots.recepcao(), [this] { return m_stop.load(); }, m_port, &m_owner, nullptr);
    }
    void TearDown() override
    {
        m_stop = true;
        if (m_reader) {
            m_reader->wait();
            m_reader.reset();
        }
        m_step.reset();
        setMessageBoxPresenter(m_previous);
    }

    // Runs the read step on a thread of its own, as the reading thread does.
    void readInBackground()
    {
        m_done = false;
        m_reader.reset(QThread::create([this] {
            QString erro;
            const QString r = m_step->LeituraCaixa(erro);
            std::scoped_lock l(m_slots.lock);
            m_result = r;
            m_erro = erro;
            m_done = true;
        }));
        m_reader->start();
    }
    QString result()
    {
        std::scoped_lock l(m_slots.lock);
        return m_result;
    }

    QObject m_owner;
    Slots m_slots;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    QString m_result, m_erro;
    std::unique_ptr<QThread> m_reader;
    std::unique_ptr<LeituraTorfresma> m_step;
    QStringList m_boxes;
    MessageBoxPresenter m_previous;
};

TEST_F(TorfresmaReadStep, ReturnsTheControllersTextTrimmed_AndRemembersIt)
{
    ControllerClient controller;
    ASSERT_TRUE(controller.connectTo(m_port));
    readInBackground();

    controller.send("0000010011000000101R1002%20300g\r\n");

    ASSERT_TRUE(waitUntil([&] { return m_done.load(); }));
    EXPECT_EQ(result(), QStringLiteral("0000010011000000101R1002%20300g"));
    EXPECT_TRUE(m_erro.isEmpty());
    EXPECT_EQ(m_slots.controleValor, QStringLiteral("0000010011000000101R1002%20300g"));
    EXPECT_TRUE(m_boxes.isEmpty());
}

TEST_F(TorfresmaReadStep, TheTextAlreadyTaken_IsIgnoredUntilAnotherArrives)
{
    m_slots.controleValor = QStringLiteral("A");
    ControllerClient controller;
    ASSERT_TRUE(controller.connectTo(m_port));
    readInBackground();

    const quint64 seen = m_step->link()->arrivals();
    controller.send("A\r\n"); // the same text, with the line end the step trims
    ASSERT_TRUE(waitUntil([&] { return m_step->link()->arrivals() > seen; }));
    // the step has looked at it (it looks again after every arrival) and goes on waiting
    ASSERT_TRUE(waitUntil([&] {
        std::scoped_lock l(m_slots.lock);
        return m_slots.servidor == QStringLiteral("A\r\n");
    }));
    EXPECT_FALSE(m_done.load());

    controller.send("B");
    ASSERT_TRUE(waitUntil([&] { return m_done.load(); }));
    EXPECT_EQ(result(), QStringLiteral("B"));
}

TEST_F(TorfresmaReadStep, AStopRequestEndsTheWaitWithAnEmptyReading)
{
    readInBackground();
    m_stop = true;
    ASSERT_TRUE(waitUntil([&] { return m_done.load(); }, 2000));
    EXPECT_TRUE(result().isEmpty());
    EXPECT_TRUE(m_erro.isEmpty());
}

TEST_F(TorfresmaReadStep, AnswersFromTheReadingThreadArriveInOrder_InTheWindowsCodePage)
{
    ControllerClient controller;
    ASSERT_TRUE(controller.connectTo(m_port));
    controller.send("x"); // accepted by now
    ASSERT_TRUE(waitUntil([&] { return m_step->link()->arrivals() > 0; }));

    std::unique_ptr<QThread> worker(QThread::create([this] {
        m_step->respondeControlador(QString::fromUtf8("200: Transação OK"));
        m_step->respondeControlador(
            QString::fromUtf8("400: ERROR_0001: Não leitura de pré-etiqueta na balança"));
    }));
    worker->start();
    worker->wait();

    const QByteArray expected =
        QByteArray("200: Transa\xE7\xE3o OK") +
        QByteArray("400: ERROR_0001: N\xE3o leitura de pr\xE9-etiqueta na balan\xE7"
                   "a");
    EXPECT_TRUE(controller.receives(expected)) << controller.received().toStdString();
}

TEST_F(TorfresmaReadStep, ClosingTheLinksFromAnotherThread_ClosesThemOnTheirOwnThread)
{
    ControllerClient controller;
    ASSERT_TRUE(controller.connectTo(m_port));
    std::unique_ptr<QThread> worker(QThread::create([this] { m_step->fechaLinks(); }));
    worker->start();
    worker->wait();

    EXPECT_TRUE(waitUntil([&] { return !m_step->link()->isListening(); }));
    EXPECT_TRUE(waitUntil([&] { return controller.isDisconnected(); }));
}

TEST(TorfresmaReadStepSetUp, ALineWithoutPort_IsReportedAndListensNowhere)
{
    QStringList boxes;
    const MessageBoxPresenter previous = setMessageBoxPresenter([&](const MessageBoxRequest &r) {
        boxes << r.caption + QStringLiteral(" | ") + r.text;
        return QMessageBox::Ok;
    });
    QObject owner;
    Slots tela;
    LeituraTorfresma step(
        tela.recepcao(), [] { return true; }, 0, &owner, nullptr);
    setMessageBoxPresenter(previous);

    EXPECT_EQ(boxes, QStringList{QString::fromUtf8(".:: Advertência ::. | Não foi possível abrir a "
                                                   "porta de comunicação \"Porta não informada")});
    EXPECT_FALSE(step.link()->isListening());
}

TEST(TorfresmaReadStepSetUp, APortInUse_IsReportedAsAWarning_AndTheStepStillWaits)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    QStringList boxes;
    const MessageBoxPresenter previous = setMessageBoxPresenter([&](const MessageBoxRequest &r) {
        boxes << r.caption + QStringLiteral(" | ") + r.text;
        EXPECT_EQ(r.icon, QMessageBox::Warning);
        return QMessageBox::Ok;
    });
    QObject owner;
    Slots tela;
    std::atomic<bool> stop{false};
    LeituraTorfresma step(
        tela.recepcao(), [&] { return stop.load(); }, occupant.serverPort(), &owner, nullptr);
    setMessageBoxPresenter(previous);

    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QString::fromUtf8(
        ".:: Advertência ::. | Não foi possível abrir a porta de comunicação \"")))
        << boxes[0].toStdString();
    EXPECT_FALSE(step.link()->isListening());
    stop = true;
    QString erro;
    EXPECT_TRUE(step.LeituraCaixa(erro).isEmpty());
}

} // namespace
