/*
 * Relays PostgreSQL sessions between TCP clients and a Unix socket on one thread, and cuts them on
 * request around a COMMIT. The constructor opens the listening port and starts serve(), which
 * polls the sockets and passes the bytes on unchanged. What a client sends also goes through
 * segueCliente(), which finds the message boundaries and tells when a COMMIT goes by. The test's
 * thread never touches a session: it sets atomic members that serve() reads in its loop, so a cut
 * or refusal may come after the call has returned.
 */
#include "PgProxy.h"

#include <QSet>
#include <QtEndian>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr quint32 PedidoSsl = 80877103;
constexpr quint32 PedidoGss = 80877104;

// One client with its own connection to the server. A cliente of -1 marks the session as closed
// until serve() erases it.
struct Sessao
{
    int cliente = -1;
    int servidor = -1;
    QByteArray doCliente;    // the client's bytes not yet followed
    bool inicio = true;      // before the startup message: messages without a type byte
    QSet<QByteArray> commit; // names of the statements that are a COMMIT
    bool cortaNaResposta = false;
    QByteArray resposta; // the server's answer to the COMMIT, held back
};

// A relay that blocks on one socket stops every session: no write or connect waits longer.
void limitaEspera(int s)
{
    const timeval limite{2, 0};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limite, sizeof(limite));
}

// Returns a connected descriptor that the caller must close, or -1. The address starts zeroed and
// one byte less than its size is copied, so the path stays terminated.
int conectaServidor(const QByteArray &caminho)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    limitaEspera(s);
    sockaddr_un endereco{};
    endereco.sun_family = AF_UNIX;
    std::strncpy(endereco.sun_path, caminho.constData(), sizeof(endereco.sun_path) - 1);
    if (::connect(s, reinterpret_cast<sockaddr *>(&endereco), sizeof(endereco)) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error instead of a SIGPIPE that would end the test process.
bool escreveTudo(int s, const char *dados, qsizetype n)
{
    while (n > 0) {
        const ssize_t escrito = ::send(s, dados, size_t(n), MSG_NOSIGNAL);
        if (escrito <= 0)
            return false;
        dados += escrito;
        n -= escrito;
    }
    return true;
}

// Follows the client's messages that arrived; true when one of them commits.
bool segueCliente(Sessao &sessao)
{
    bool commit = false;
    for (;;) {
        QByteArray &b = sessao.doCliente;
        const int cabecalho = sessao.inicio ? 0 : 1;
        if (b.size() < cabecalho + 4)
            return commit;
        // The length counts its own four bytes but not the type byte. A simple COMMIT is 'Q',
        // length 11, then "COMMIT" and a zero byte: 12 bytes in all, of which corpo gets the last
        // 7. An incomplete message waits in doCliente for the next read.
        const quint32 tamanho = qFromBigEndian<quint32>(b.constData() + cabecalho);
        if (b.size() < qsizetype(cabecalho + tamanho))
            return commit;
        const QByteArray corpo = b.mid(cabecalho + 4, tamanho - 4);
        if (sessao.inicio) {
            const quint32 codigo = corpo.size() >= 4 ? qFromBigEndian<quint32>(corpo.constData()) : 0;
            // After an encryption request the client still sends its startup message, again
            // without a type byte, so the session stays in this state.
            sessao.inicio = codigo == PedidoSsl || codigo == PedidoGss;
        } else {
            const char tipo = b[0];
            // A 'P' body begins with the statement's name and its SQL, a 'B' body with the
            // portal's name and the statement's name; so campos[1] is SQL in one and a name in the
            // other.
            const QList<QByteArray> campos = corpo.split('\0');
            if (tipo == 'Q' && corpo.trimmed().toUpper().startsWith("COMMIT"))
                commit = true;
            else if (tipo == 'P' && campos.size() > 1) {
                // a statement's name is given again to another statement once released
                if (campos[1].trimmed().toUpper() == "COMMIT")
                    sessao.commit.insert(campos[0]);
                else
                    sessao.commit.remove(campos[0]);
            }
            else if (tipo == 'B' && campos.size() > 1 && sessao.commit.contains(campos[1]))
                commit = true;
        }
        b.remove(0, cabecalho + tamanho);
    }
}

} // namespace

PgProxy::PgProxy()
{
    const QByteArray host = qgetenv("KORVA_TEST_PGHOST");
    const QByteArray port = qgetenv("KORVA_TEST_PGPORT");
    if (host.isEmpty() || port.isEmpty())
        throw std::runtime_error("KORVA_TEST_PGHOST and KORVA_TEST_PGPORT are not set");
    // The host must be the socket's directory: "/tmp" and "5433" give "/tmp/.s.PGSQL.5433".
    m_socketServidor = host + "/.s.PGSQL." + port;

    m_escuta = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, which getsockname() then writes back into
    // endereco.
    socklen_t tamanho = sizeof(endereco);
    if (::bind(m_escuta, reinterpret_cast<sockaddr *>(&endereco), sizeof(endereco)) != 0 ||
        ::listen(m_escuta, 16) != 0 ||
        ::getsockname(m_escuta, reinterpret_cast<sockaddr *>(&endereco), &tamanho) != 0)
        throw std::runtime_error("the relay cannot listen");
    m_porta = ntohs(endereco.sin_port);
    // Started last, since serve() uses the listener and the socket path at once.
    m_thread = std::thread([this] { serve(); });
}

PgProxy::~PgProxy()
{
    // The thread must have ended before the listener is closed, because serve() still polls it.
    m_fim = true;
    m_thread.join();
    ::close(m_escuta);
}

QString PgProxy::conninfo(const QString &banco, const QString &usuario) const
{
    // Encryption is turned off because segueCliente() has to read the messages in clear.
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3 sslmode=disable "
                          "gssencmode=disable connect_timeout=5")
        .arg(m_porta)
        .arg(banco, usuario);
}

void PgProxy::cortaNoProximoCommit(Corte corte, int recusaMs)
{
    // Stored before m_corte, so that the relay's thread finds the new duration once it sees the
    // cut armed.
    m_recusaMs = recusaMs;
    m_corte = int(corte);
}

void PgProxy::recusa(bool sim)
{
    // Set before the cut is asked for, so that a client reconnecting right after it is already
    // refused.
    m_recusando = sim;
    if (sim)
        m_cortarTudo = true;
    else
        m_fimDaRecusa = true;
}

void PgProxy::serve()
{
    std::vector<Sessao> sessoes;
    Clock::time_point recusaAte{};
    const auto fecha = [](Sessao &s) {
        ::close(s.cliente);
        if (s.servidor >= 0)
            ::close(s.servidor);
        s.cliente = -1;
    };
    const auto cortaTudo = [&] {
        for (Sessao &s : sessoes)
            fecha(s);
        recusaAte = Clock::now() + std::chrono::milliseconds(m_recusaMs.load());
        ++m_cortes;
    };

    while (!m_fim) {
        if (m_cortarTudo.exchange(false))
            for (Sessao &s : sessoes)
                fecha(s);
        if (m_fimDaRecusa.exchange(false))
            recusaAte = {};
        std::erase_if(sessoes, [](const Sessao &s) { return s.cliente < 0; });

        std::vector<pollfd> fds{{m_escuta, POLLIN, 0}};
        for (const Sessao &s : sessoes) {
            fds.push_back({s.cliente, POLLIN, 0});
            fds.push_back({s.servidor, POLLIN, 0});
        }
        // The timeout lets an idle relay notice m_fim and the other requests within about 20 ms.
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;

        if (fds[0].revents & POLLIN) {
            const int cliente = ::accept4(m_escuta, nullptr, nullptr, SOCK_CLOEXEC);
            if (cliente >= 0) {
                limitaEspera(cliente);
                // A refused client is accepted and closed at once, so it sees a lost connection
                // rather than a closed port.
                const int servidor = m_recusando || Clock::now() < recusaAte
                                         ? -1
                                         : conectaServidor(m_socketServidor);
                if (servidor < 0)
                    ::close(cliente);
                else {
                    Sessao nova;
                    nova.cliente = cliente;
                    nova.servidor = servidor;
                    sessoes.push_back(std::move(nova));
                }
            }
        }
        char buffer[65536];
        for (std::size_t i = 0; i < sessoes.size(); ++i) {
            Sessao &s = sessoes[i];
            if (s.cliente < 0)
                continue;
            const short doCliente = fds[1 + 2 * i].revents, doServidor = fds[2 + 2 * i].revents;
            if (doCliente & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(s.cliente, buffer, sizeof(buffer), 0);
                if (n <= 0) {
                    fecha(s);
                    continue;
                }
                s.doCliente.append(buffer, n);
                const Corte corte = Corte(m_corte.load());
                // segueCliente() comes first because it must run even with no cut armed: a COMMIT
                // prepared earlier is recognised later only by its recorded name.
                if (segueCliente(s) && corte != Corte::Nenhum) {
                    m_corte = int(Corte::Nenhum);
                    // Cutting here, before the write below, keeps the bytes just read from the
                    // server, so it never has the complete COMMIT.
                    if (corte == Corte::AntesDoCommit) {
                        cortaTudo();
                        break;
                    }
                    s.cortaNaResposta = true;
                }
                if (!escreveTudo(s.servidor, buffer, n)) {
                    fecha(s);
                    continue;
                }
            }
            if (doServidor & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(s.servidor, buffer, sizeof(buffer), 0);
                if (n <= 0) {
                    fecha(s);
                    continue;
                }
                if (s.cortaNaResposta) {
                    // the server committed once it says so; that answer never arrives
                    s.resposta.append(buffer, n);
                    // The seven bytes include the terminating zero of the command tag. Searching
                    // the accumulated answer also finds a tag split between two reads.
                    if (s.resposta.contains(QByteArray("COMMIT", 7))) {
                        cortaTudo();
                        break;
                    }
                    continue;
                }
                if (!escreveTudo(s.cliente, buffer, n))
                    fecha(s);
            }
        }
    }
    for (Sessao &s : sessoes)
        if (s.cliente >= 0)
            fecha(s);
}
