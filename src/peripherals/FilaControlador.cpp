/*
 * Hands messages from the thread that calls recebe to the one that calls proxima, through a deque
 * guarded by a mutex and a condition variable. Repeats are sorted out on the taking side: proxima
 * compares each text with the last value taken, and devolve undoes a take by restoring both the
 * message and that value. The deque belongs either to the caller, and then keeps its contents
 * after fecha, or to this object, and then fecha empties it. The reception callbacks and the log
 * run outside the queue's lock.
 */
#include "FilaControlador.h"

#include <chrono>

namespace {

// Longest wait before the stop request is looked at again; a message ends it at once.
constexpr std::chrono::milliseconds intervaloEspera(20);

} // namespace

// m_pendentes depends on m_guardaAoFechar, which depends on m_recepcao, so their order in the
// class must stay.
FilaControlador::FilaControlador(RecepcaoControlador recepcao,
                                 std::function<bool()> pararSolicitado, Log log)
    : m_recepcao(std::move(recepcao)), m_parar(std::move(pararSolicitado)), m_log(std::move(log)),
      m_guardaAoFechar(m_recepcao.pendentes != nullptr),
      m_pendentes(m_guardaAoFechar ? m_recepcao.pendentes : std::make_shared<MensagensPendentes>())
{
}

void FilaControlador::recebe(const QString &texto, quint64 conexao)
{
    if (m_recepcao.recebido)
        m_recepcao.recebido(texto);
    bool descartada = false;
    {
        std::scoped_lock lock(m_pendentes->lock);
        // A kept queue still accepts messages after fecha.
        descartada = m_fechado && !m_guardaAoFechar;
        if (!descartada)
            m_pendentes->fila.push_back({texto, conexao, false, {}});
    }
    if (descartada) { // nobody takes it any more: the controller sends it again to the next run
        log(QStringLiteral("Leitura descartada no encerramento: ") + texto);
        return;
    }
    m_pendentes->chegou.notify_all();
}

std::optional<FilaControlador::Mensagem> FilaControlador::proxima()
{
    std::unique_lock lock(m_pendentes->lock);
    for (;;) {
        // Checked before the queue, so a stop leaves waiting messages in place.
        if (m_fechado || m_parar())
            return std::nullopt;
        if (m_pendentes->fila.empty()) {
            m_pendentes->chegou.wait_for(lock, intervaloEspera);
            continue;
        }
        Mensagem mensagem = std::move(m_pendentes->fila.front());
        m_pendentes->fila.pop_front();
        lock.unlock(); // vControleValor is under the screen's lock
        mensagem.anterior = m_recepcao.vControleValor();
        mensagem.repetida = mensagem.texto == m_recepcao.vControleValor();
        if (!mensagem.repetida)
            m_recepcao.setVControleValor(mensagem.texto);
        if (!mensagem.repetida || (m_entregaRepetidas && m_entregaRepetidas(mensagem.texto)))
            return mensagem;
        log(QStringLiteral("Leitura igual à anterior ignorada: ") + mensagem.texto);
        lock.lock();
    }
}

void FilaControlador::devolve(const Mensagem &mensagem)
{
    {
        std::scoped_lock lock(m_pendentes->lock);
        m_pendentes->fila.push_front({mensagem.texto, mensagem.conexao, false, {}});
    }
    // Otherwise the returned message would equal the last one taken and be skipped as a repeat.
    m_recepcao.setVControleValor(mensagem.anterior);
}

void FilaControlador::fecha()
{
    std::deque<Mensagem> restantes;
    {
        std::scoped_lock lock(m_pendentes->lock);
        m_fechado = true;
        if (!m_guardaAoFechar)
            restantes.swap(m_pendentes->fila);
    }
    m_pendentes->chegou.notify_all();
    for (const Mensagem &mensagem : restantes)
        log(QStringLiteral("Leitura descartada no encerramento: ") + mensagem.texto);
}

void FilaControlador::log(const QString &linha) const
{
    if (m_log)
        m_log(linha);
}
