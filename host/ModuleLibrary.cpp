#include "ModuleLibrary.h"

#include <QAbstractEventDispatcher>
#include <dlfcn.h>
#include <stdexcept>

namespace {

std::string lastError()
{
    const char *error = dlerror();
    return error ? error : "unknown error";
}

} // namespace

ModuleLibrary::ModuleLibrary(const QString &path)
{
    m_library = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library)
        throw std::runtime_error("cannot load the module: " + lastError());
    try {
        m_DBSync = reinterpret_cast<decltype(m_DBSync)>(resolve("DBSync"));
        m_Ex_F_ProducaoAutomatizada = reinterpret_cast<decltype(m_Ex_F_ProducaoAutomatizada)>(
            resolve("Ex_F_ProducaoAutomatizada"));
        m_LibExit = reinterpret_cast<decltype(m_LibExit)>(resolve("LibExit"));
    } catch (...) {
        dlclose(m_library);
        throw;
    }
}

ModuleLibrary::~ModuleLibrary()
{
    LibExit();
    dropPendingSingleShots();
    dlclose(m_library);
}

// A single-shot timer still pending when the process ends (a message that would have closed
// itself, a restart after its pause) is a child of the event dispatcher and holds a call into
// the module: it goes before the module's code does, not with the application after it.
void ModuleLibrary::dropPendingSingleShots()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    for (QObject *child : dispatcher->children()) {
        if (qstrcmp(child->metaObject()->className(), "QSingleShotTimer") == 0)
            delete child;
    }
}

void *ModuleLibrary::resolve(const char *name)
{
    dlerror();
    void *symbol = dlsym(m_library, name);
    if (!symbol)
        throw std::runtime_error(std::string("the module does not export ") + name + ": " +
                                 lastError());
    return symbol;
}

void ModuleLibrary::DBSync(PGconn *handle)
{
    m_DBSync(nullptr, handle, nullptr);
}

void ModuleLibrary::Ex_F_ProducaoAutomatizada(bool modal)
{
    m_Ex_F_ProducaoAutomatizada(nullptr, modal);
}

void ModuleLibrary::LibExit()
{
    if (m_exited)
        return;
    m_exited = true;
    m_LibExit();
}
