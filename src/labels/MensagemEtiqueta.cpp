#include "MensagemEtiqueta.h"

#include "EventLog.h"
#include "ImpressoraEtiquetas.h"
#include "StationConfig.h"
#include "TF_MensagemPadrao.h"

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

std::atomic<bool> unattended{false};
std::mutex logLock;
std::function<void(const QString &)> monitorLog;

} // namespace

namespace MensagemEtiqueta {

void defineSemOperador(bool semOperador)
{
    unattended = semOperador;
}

bool semOperador()
{
    return unattended;
}

void defineRegistro(std::function<void(const QString &)> registro)
{
    std::scoped_lock lock(logLock);
    monitorLog = std::move(registro);
}

void registra(const QString &texto)
{
    {
        std::scoped_lock lock(logLock);
        if (monitorLog)
            monitorLog(QStringLiteral("Etiqueta: ") + texto);
    }
    EventLog::warning(QStringLiteral("Etiqueta: ") + texto);
}

void avisa(const QString &texto)
{
    registra(texto);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || unattended)
        return;
    QMetaObject::invokeMethod(
        app, [texto] { MostraMensagemSemEsperar(texto, 12, true, 0); }, Qt::QueuedConnection);
}

void mostra(const QString &texto, int tamanhoFonte, bool disparaSom)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (unattended) {
        // nobody to press Ok: logged, shown for a while, and the label's line goes on at once
        registra(texto);
        if (app) {
            const int fechaApos = std::max(1, StationConfig::current().labelMessageTimeoutMs);
            QMetaObject::invokeMethod(
                app, [=] { MostraMensagemSemEsperar(texto, tamanhoFonte, disparaSom, fechaApos); },
                Qt::QueuedConnection);
        }
        return;
    }
    // No widgets in this process (a benchmark, a tool): nobody to show the form to.
    if (!app) {
        std::fprintf(stderr, "%s\n", texto.toLocal8Bit().constData());
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        ExibeMensagem(texto, tamanhoFonte, disparaSom);
        return;
    }
    // Waits for Ok, or until the printers close: a station quitting never waits on a form
    // (the GUI thread may be waiting for this job).
    struct Espera
    {
        std::mutex lock;
        std::condition_variable fechou;
        bool fechada = false;
        bool abandonada = false;
    };
    auto espera = std::make_shared<Espera>();
    QMetaObject::invokeMethod(
        app,
        [=] {
            {
                std::scoped_lock lock(espera->lock);
                if (espera->abandonada)
                    return;
            }
            ExibeMensagem(texto, tamanhoFonte, disparaSom);
            std::scoped_lock lock(espera->lock);
            espera->fechada = true;
            espera->fechou.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(espera->lock);
    while (!espera->fechada) {
        if (ImpressoraEtiquetas::parando()) {
            espera->abandonada = true;
            return;
        }
        espera->fechou.wait_for(lock, std::chrono::milliseconds(50));
    }
}

} // namespace MensagemEtiqueta
