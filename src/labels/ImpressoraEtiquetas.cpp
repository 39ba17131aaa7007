/*
 * Runs label jobs on one thread per port, so jobs of a port go in order while different ports work
 * side by side. A single Impressoras object holds the ports: enfileira creates a port and its
 * thread on first use, serve takes its jobs one by one, and encerra drops the waiting jobs and
 * waits for the running ones. One mutex guards queues and flags, and one condition variable
 * announces new jobs, finished jobs and closing alike, hence notify_all throughout. Jobs are
 * called with the mutex free.
 */
#include "ImpressoraEtiquetas.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Porta
{
    std::deque<ImpressoraEtiquetas::Trabalho> fila;
    // True from the moment a job leaves the queue until it has returned; encerra waits on it and
    // decides by it which ports it may destroy.
    bool ocupada = false;
    std::unique_ptr<QThread> thread; // a QThread: the printer routes use Qt's sockets
};

class Impressoras
{
public:
    ~Impressoras() { encerra(std::chrono::seconds(5)); }

    void enfileira(const QString &porta, ImpressoraEtiquetas::Trabalho trabalho)
    {
        // "generic" and "Generic" share one queue; other port texts are told apart by case as
        // well.
        const QString chave = porta.compare(QLatin1String("GENERIC"), Qt::CaseInsensitive) == 0
                                  ? QStringLiteral("GENERIC")
                                  : porta;
        {
            std::scoped_lock lock(m_lock);
            if (!m_parando) {
                std::unique_ptr<Porta> &p = m_portas[chave];
                if (!p) {
                    p = std::make_unique<Porta>();
                    // The thread captures the Porta itself, not the map's slot, so its reference
                    // holds when encerra moves the pointer elsewhere.
                    Porta *criada = p.get();
                    criada->thread.reset(QThread::create([this, criada] { serve(*criada); }));
                    criada->thread->start();
                }
                p->fila.push_back(std::move(trabalho));
                m_mudou.notify_all();
                return;
            }
        }
        // Reached only while closing, and after the lock is released, so a dropped job may call
        // back into this object without deadlock.
        trabalho(false);
    }

    void encerra(std::chrono::milliseconds espera)
    {
        std::vector<std::unique_ptr<Porta>> livres;
        std::deque<ImpressoraEtiquetas::Trabalho> descartados;
        {
            std::unique_lock lock(m_lock);
            m_parando = true;
            // Jobs are only collected here and called after the lock is released.
            for (auto &p : m_portas) {
                for (auto &t : p.second->fila)
                    descartados.push_back(std::move(t));
                p.second->fila.clear();
            }
            m_mudou.notify_all();
            // the running jobs end their waits on parando(); a printer call on its time-out
            m_mudou.wait_for(lock, espera, [this] {
                for (auto &p : m_portas)
                    if (p.second->ocupada)
                        return false;
                return true;
            });
            for (auto &p : m_portas) {
                if (p.second->ocupada) {
                    // still inside a printer call: left to end by itself, its port kept
                    (void)p.second->thread.release();
                    (void)p.second.release();
                } else {
                    livres.push_back(std::move(p.second));
                }
            }
            m_portas.clear();
        }
        for (auto &t : descartados)
            t(false);
        // The thread must have ended before its Porta goes: serve still uses it, and a running
        // QThread must not be destroyed.
        for (auto &p : livres)
            p->thread->wait();
    }

    bool parando() const { return m_parando.load(); }

    void reabre()
    {
        std::scoped_lock lock(m_lock);
        m_parando = false;
    }

private:
    void serve(Porta &porta)
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_mudou.wait(lock, [&] { return m_parando || !porta.fila.empty(); });
            // Closing wins over a filled queue: the jobs left there belong to encerra, which calls
            // them with false.
            if (m_parando)
                return;
            ImpressoraEtiquetas::Trabalho trabalho = std::move(porta.fila.front());
            porta.fila.pop_front();
            porta.ocupada = true;
            lock.unlock();
            // A job has to handle its own exceptions: nothing here catches them, and one leaving
            // the thread ends the program.
            trabalho(true);
            lock.lock();
            porta.ocupada = false;
            m_mudou.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_mudou;
    // Atomic so that a running job can poll parando() without taking the lock.
    std::atomic<bool> m_parando{false}; // written under m_lock
    std::map<QString, std::unique_ptr<Porta>> m_portas;
};

Impressoras &impressoras()
{
    // Made at first use; its destructor closes the printers at program exit.
    static Impressoras instancia;
    return instancia;
}

} // namespace

namespace ImpressoraEtiquetas {

void enfileira(const QString &porta, Trabalho trabalho)
{
    impressoras().enfileira(porta, std::move(trabalho));
}

void encerra(std::chrono::milliseconds espera)
{
    impressoras().encerra(espera);
}

bool parando()
{
    return impressoras().parando();
}

void reabre()
{
    impressoras().reabre();
}

} // namespace ImpressoraEtiquetas
