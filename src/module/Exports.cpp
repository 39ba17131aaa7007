// The module's boundary: start-up at load and the three entry points the host calls,
// in this order: DBSync, Ex_F_ProducaoAutomatizada (any number of times), LibExit.
// Nothing else of the library is visible to the host.

#include "Database.h"
#include "EventLog.h"
#include "ExceptionHook.h"
#include "ImpressoraEtiquetas.h"
#include "ModuleGlobals.h"
#include "StationConfig.h"
#include "StationMetrics.h"
#include "StationScreenLauncher.h"
#include "TDataModule_Library.h"
#include "TF_Erro.h"
#include "TF_MensagemPadrao.h"
#include "TF_PesquisaGlobal.h"
#include "TF_PesquisaGlobal2.h"
#include "TF_PesquisaGlobal5.h"
#include "TF_PesquisaGlobal5Report.h"
#include "TF_ProducaoAutomatizada.h"

#include <QApplication>

#define KORVA_EXPORT extern "C" __attribute__((visibility("default")))

typedef struct pg_conn PGconn;

namespace {

// The search dialogs and the error dialog first, then the data module (whose creation
// loads the grid texts).
void CriaObjetosModulo()
{
    if (DataModule_Library)
        return;
    F_PesquisaGlobal = new TF_PesquisaGlobal;
    F_PesquisaGlobal2 = new TF_PesquisaGlobal2;
    F_PesquisaGlobal5 = new TF_PesquisaGlobal5;
    F_PesquisaGlobal5Report = new TF_PesquisaGlobal5Report;
    F_Erro = new TF_Erro;
    DataModule_Library = new TDataModule_Library;
}

// The host has its QApplication before it loads the library. A process that loads the
// library without one gets the objects on its first call instead. The short date format
// "dd/mm/yyyy" is plantLocale()'s, through which the module formats every date; the
// process-wide locale, which the host shares, is left alone.
__attribute__((constructor)) void IniciaModulo()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        CriaObjetosModulo();
}

void ConexaoRestabelecida()
{
    StationMetrics::databaseReconnect();
    EventLog::info(QStringLiteral("Banco de dados de volta: conexão restabelecida"));
}

// The metrics are the station's extra: an address that cannot be served is said, and the
// station runs without them.
void IniciaMetricas()
{
    const StationConfig &config = StationConfig::current();
    if (config.metricsListen.isEmpty() || StationMetrics::running())
        return;
    QString erro;
    if (StationMetrics::start(config.metricsListen, erro))
        EventLog::info(QStringLiteral("Métricas em http://") + config.metricsListen +
                       QStringLiteral("/metrics"));
    else
        EventLog::error(QStringLiteral("Métricas não servidas em ") + config.metricsListen +
                        QStringLiteral(" (") + erro +
                        QStringLiteral("); mude [metrics] listen (KORVA_METRICS_LISTEN) em ") +
                        config.path);
}

template <typename T> void Libera(T *&global)
{
    T *object = global;
    global = nullptr;
    delete object;
}

} // namespace

KORVA_EXPORT void DBSync(void * /*reserved*/, PGconn *handle, void * /*reserved*/)
{
    CriaObjetosModulo();
    // Modal screens and message boxes need no hidden window of the module's own here.
    installExceptionHandler(&TF_Erro::Translate);
    DataModule_Library->DBSync(handle);
    Database::setResetObserver(&ConexaoRestabelecida);
    IniciaMetricas();
}

KORVA_EXPORT void Ex_F_ProducaoAutomatizada(void * /*reserved*/, bool modal)
{
    CriaObjetosModulo();
    auto *screen = new TF_ProducaoAutomatizada;
    F_ProducaoAutomatizada = screen;
    showStationScreen(screen, modal);
}

KORVA_EXPORT void LibExit()
{
    // A label job waiting on a printer, a database or a message ends first, so that the
    // screen's reading thread, which may wait for it, ends promptly; labels not printed stay
    // owed.
    ImpressoraEtiquetas::encerra();
    // A screen the host left open would outlive the code that runs it.
    delete F_ProducaoAutomatizada.data();
    // So would a label's message still shown or waiting to be deleted, and a call queued to
    // the application that would show one: the application's clean-up would run them after
    // the library is gone.
    if (QCoreApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QCoreApplication::removePostedEvents(app, QEvent::MetaCall);
        for (QWidget *janela : QApplication::topLevelWidgets()) {
            if (qobject_cast<TF_MensagemPadrao *>(janela))
                delete janela;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ImpressoraEtiquetas::reabre(); // a module loaded again prints again
    // the station's threads have ended: nothing counts any more
    StationMetrics::stop();
    Database::setResetObserver(nullptr);
    // The host's application object would otherwise call into an unloaded library.
    if (installedExceptionHandler() == &TF_Erro::Translate)
        installExceptionHandler(nullptr);
    Libera(F_Erro);
    Libera(F_PesquisaGlobal);
    Libera(F_PesquisaGlobal2);
    Libera(F_PesquisaGlobal5);
    Libera(F_PesquisaGlobal5Report);
    Libera(DataModule_Library);
}
