#include "MensagemEtiqueta.h"

#include "StationConfig.h"
#include "TF_MensagemPadrao.h"

#include <QApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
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
    std::fprintf(stderr, "%s\n", texto.toLocal8Bit().constData());
    std::fflush(stderr);
}

void mostra(const QString &texto, int tamanhoFonte, bool disparaSom)
{
    const bool sozinha = unattended;
    int fechaApos = 0;
    if (sozinha) {
        registra(texto);
        fechaApos = std::max(1, StationConfig::current().labelMessageTimeoutMs);
    }
    // No widgets in this process (a benchmark, a tool): nobody to show the form to.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) {
        if (!sozinha)
            std::fprintf(stderr, "%s\n", texto.toLocal8Bit().constData());
        return;
    }
    auto exibe = [&] { ExibeMensagem(texto, tamanhoFonte, disparaSom, fechaApos); };
    if (QThread::currentThread() == app->thread())
        exibe();
    else
        QMetaObject::invokeMethod(app, exibe, Qt::BlockingQueuedConnection);
}

} // namespace MensagemEtiqueta
