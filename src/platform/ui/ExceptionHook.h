#pragma once

#include <QApplication>
#include <exception>

// The application-wide handler of exceptions that escape event handlers. The host's
// application object catches them in notify() and calls the handler installed here;
// the module (a separate shared library) installs its own. The handler travels as a
// property of the one QApplication, so host and module agree without shared symbols.
using ExceptionHandlerFn = void (*)(QObject *receiver, const std::exception &error);

// Installing nullptr removes the handler; a module must do so before it is unloaded,
// since the pointer refers to its code. Both calls need the application object.
void installExceptionHandler(ExceptionHandlerFn handler);
ExceptionHandlerFn installedExceptionHandler();

// What notify() does with an exception that escaped an event handler: hands it to the
// installed handler, or logs it as a warning when there is none. An exception thrown by
// the handler itself is logged, never handed back to it (a handler that fails on every
// call, for example with the database gone, must not loop).
void reportEscapedException(QObject *receiver, const std::exception &error);

// The host's application object: routes escaping exceptions to the installed handler.
class HostApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};
