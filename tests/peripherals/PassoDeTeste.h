#pragma once

#include "BoxReadStep.h"
#include "MessageBoxes.h"
#include "RecepcaoControlador.h"

#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

// The screen's side as the read step sees it, and its monitor log; any thread.
struct Tela
{
    mutable std::mutex lock;
    QString recebido; // the link's reception slot
    QString controleValor;
    QStringList log;

    void limpa()
    {
        std::scoped_lock l(lock);
        recebido.clear();
        controleValor.clear();
        log.clear();
    }
    RecepcaoControlador recepcao()
    {
        RecepcaoControlador r;
        r.recebido = [this](const QString &t) {
            std::scoped_lock l(lock);
            recebido = t;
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
    std::function<void(const QString &)> monitoragem()
    {
        return [this](const QString &linha) {
            std::scoped_lock l(lock);
            log << linha;
        };
    }
    bool registrou(const QString &linha) const
    {
        std::scoped_lock l(lock);
        return log.contains(linha);
    }
    bool registrouInicio(const QString &inicio) const
    {
        std::scoped_lock l(lock);
        for (const QString &linha : log) {
            if (linha.startsWith(inicio))
                return true;
        }
        return false;
    }
    QString linhas() const
    {
        std::scoped_lock l(lock);
        return log.join(QLatin1Char('\n'));
    }
};

// The reading thread of these tests: takes reading after reading until the step gives the
// empty text, keeps each with the error text the step set for it (vERRO), and answers each
// with what `responde` gives for it.
class LeitorDeTeste
{
public:
    using Responde = std::function<QStringList(const QString &leitura)>;

    void inicia(BoxReadStep &passo, Responde responde = {})
    {
        m_thread.reset(QThread::create([this, &passo, responde] {
            for (;;) {
                QString erro;
                int linha = 0;
                const QString lida = passo.LeituraCaixa(erro, linha);
                if (lida.isEmpty())
                    break;
                {
                    std::scoped_lock l(m_lock);
                    m_lidas << lida;
                    m_erros << erro;
                }
                if (responde) {
                    for (const QString &resposta : responde(lida))
                        passo.respondeControlador(resposta);
                }
            }
            m_terminou = true;
        }));
        m_thread->start();
    }
    QStringList lidas() const
    {
        std::scoped_lock l(m_lock);
        return m_lidas;
    }
    QStringList erros() const
    {
        std::scoped_lock l(m_lock);
        return m_erros;
    }
    bool leu(const QString &lida) const { return lidas().contains(lida); }
    bool terminou() const { return m_terminou; }
    void aguarda()
    {
        if (m_thread)
            m_thread->wait();
    }

private:
    std::unique_ptr<QThread> m_thread;
    mutable std::mutex m_lock;
    QStringList m_lidas;
    QStringList m_erros;
    std::atomic<bool> m_terminou{false};
};

// A suite of a read step: the step, its reading thread, the screen's side and the warnings
// shown to the operator (captured, never shown).
template <typename Passo> class PassoEmTeste : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = setMessageBoxPresenter([this](const MessageBoxRequest &r) {
            m_avisos << r.caption + QStringLiteral(" | ") + r.text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        m_parar = true;
        if (m_leitor)
            m_leitor->aguarda();
        m_passo.reset();
        setMessageBoxPresenter(m_previous);
    }

    Tela m_tela;
    std::atomic<bool> m_parar{false};
    std::unique_ptr<Passo> m_passo;
    std::unique_ptr<LeitorDeTeste> m_leitor;
    QStringList m_avisos;
    MessageBoxPresenter m_previous;
};
