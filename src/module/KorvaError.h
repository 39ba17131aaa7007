#pragma once

#include <QString>
#include <stdexcept>

// An operator-facing failure of the module: what() carries the Portuguese message,
// UTF-8 encoded, exactly as the operator is to read it.
class KorvaError : public std::runtime_error
{
public:
    explicit KorvaError(const QString &message) : std::runtime_error(message.toStdString()) {}

    QString message() const { return QString::fromUtf8(what()); }
};
