#include "FilaControlador.h"

#include <chrono>

namespace {

// Longest wait before the stop request is looked at again; a message ends it at once.
constexpr std::chrono::milliseconds intervaloEspera(20);

} // namespace

FilaControlador::FilaControlador(RecepcaoControlador recepcao,
                                 std::function<bool()> pararSolicitado, Log log)
    : m_recepcao(std::move(recepcao)), m_parar(std::move(pararSolicitado)), m_log(std::move(log))
{
}

void FilaControlador::recebe(const QString &texto, quint64 conexao)
{
    if (m_recepcao.recebido)
        m_recepcao.recebido(texto);
    bool fechada = false;
    {
        std::scoped_lock lock(m_lock);
        fechada = m_fechado;
        if (!fechada)
            m_fila.push_back({texto, conexao});
    }
    if (fechada) { // nobody takes it any more: the controller sends it again to the next run
        log(QStringLiteral("Leitura descartada no encerramento: ") + texto);
        return;
    }
    m_chegou.notify_all();
}

std::optional<FilaControlador::Mensagem> FilaControlador::proxima()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_fechado || m_parar())
            return std::nullopt;
        if (m_fila.empty()) {
            m_chegou.wait_for(lock, intervaloEspera);
            continue;
        }
        Mensagem mensagem = std::move(m_fila.front());
        m_fila.pop_front();
        lock.unlock(); // vControleValor is under the screen's lock
        mensagem.repetida = mensagem.texto == m_recepcao.vControleValor();
        if (!mensagem.repetida)
            m_recepcao.setVControleValor(mensagem.texto);
        if (!mensagem.repetida || (m_entregaRepetidas && m_entregaRepetidas(mensagem.texto)))
            return mensagem;
        log(QStringLiteral("Leitura igual à anterior ignorada: ") + mensagem.texto);
        lock.lock();
    }
}

void FilaControlador::fecha()
{
    std::deque<Mensagem> restantes;
    {
        std::scoped_lock lock(m_lock);
        m_fechado = true;
        restantes.swap(m_fila);
    }
    m_chegou.notify_all();
    for (const Mensagem &mensagem : restantes)
        log(QStringLiteral("Leitura descartada no encerramento: ") + mensagem.texto);
}

void FilaControlador::log(const QString &linha) const
{
    if (m_log)
        m_log(linha);
}
