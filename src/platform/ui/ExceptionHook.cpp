/*
 * Stops exceptions that leave an event handler from unwinding into Qt's event loop. The
 * application's notify catches them and passes them to the installed handler, or logs a warning
 * when there is none. The handler's address is kept as a number in a property of the application
 * object, so that object must exist before a handler is installed.
 */
#include "ExceptionHook.h"

#include <QVariant>
#include <stdexcept>

namespace {

// Both binaries read and write this same property of the one application object.
constexpr char handlerProperty[] = "korvaExceptionHandler";

QString describe(QObject *receiver)
{
    if (!receiver)
        return QStringLiteral("(none)");
    const QString name = receiver->objectName();
    const QString type = QString::fromLatin1(receiver->metaObject()->className());
    return name.isEmpty() ? type : type + QLatin1Char(' ') + name;
}

} // namespace

void installExceptionHandler(ExceptionHandlerFn handler)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->setProperty(handlerProperty, QVariant::fromValue(reinterpret_cast<quintptr>(handler)));
}

ExceptionHandlerFn installedExceptionHandler()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    // A property that was never set converts to 0, which becomes a null handler and selects the
    // fallback warning.
    const auto address = app->property(handlerProperty).value<quintptr>();
    return reinterpret_cast<ExceptionHandlerFn>(address);
}

void reportEscapedException(QObject *receiver, const std::exception &error)
{
    if (ExceptionHandlerFn handler = installedExceptionHandler()) {
        // This runs inside notify's catch block, so a throw from the handler would escape into the
        // event loop; it is logged instead.
        try {
            handler(receiver, error);
            return;
        } catch (const std::exception &failure) {
            qWarning("The exception handler failed (%s) while handling: %s", failure.what(),
                     error.what());
            return;
        } catch (...) {
            qWarning("The exception handler failed while handling: %s", error.what());
            return;
        }
    }
    qWarning("Unhandled exception in an event handler of %s: %s",
             qUtf8Printable(describe(receiver)), error.what());
}

bool HostApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        reportEscapedException(receiver, error);
    } catch (...) {
        reportEscapedException(receiver, std::runtime_error("Exceção desconhecida."));
    }
    // Reached only after an exception: the event is reported to Qt as not handled.
    return false;
}
