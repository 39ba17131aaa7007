#pragma once

#include <QApplication>
#include <exception>

// The application-wide handler of exceptions that escape event handlers. The host's
// application object catches them in notify() and calls the handler installed here;
// the module (a separate shared library) installs its own. The handler travels as a
// property of the one QApplication, so host and module agree without shared symbols.
using ExceptionHandlerFn = void (*)(QObject *receiver, const std::exception &error);

void installExceptionHandler(ExceptionHandlerFn handler);
ExceptionHandlerFn installedExceptionHandler();

// The host's application object: routes escaping exceptions to the installed handler.
class HostApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};
