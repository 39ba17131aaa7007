#include "HostOptions.h"

namespace {

bool positiveNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value > 0;
}

} // namespace

QString HostOptions::usage()
{
    return QStringLiteral("usage: korva-host [--config FILE] [--offscreen] [--fullscreen] "
                          "[--screenshot FILE] [--quit-after SECONDS] [--line ID [--start]]");
}

std::optional<HostOptions> HostOptions::parse(const QStringList &arguments, QString &error)
{
    HostOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        auto value = [&](QString &out) {
            if (i + 1 >= arguments.size()) {
                error = arg + QStringLiteral(" needs a value");
                return false;
            }
            out = arguments[++i];
            return true;
        };
        QString text;
        if (arg == QLatin1String("--offscreen")) {
            options.offscreen = true;
        } else if (arg == QLatin1String("--fullscreen")) {
            options.fullscreen = true;
        } else if (arg == QLatin1String("--start")) {
            options.start = true;
        } else if (arg == QLatin1String("--config")) {
            if (!value(options.configPath))
                return std::nullopt;
        } else if (arg == QLatin1String("--screenshot")) {
            if (!value(options.screenshotPath))
                return std::nullopt;
        } else if (arg == QLatin1String("--quit-after")) {
            if (!value(text))
                return std::nullopt;
            if (!positiveNumber(text, options.quitAfterSeconds)) {
                error = QStringLiteral("--quit-after needs a number of seconds above 0");
                return std::nullopt;
            }
        } else if (arg == QLatin1String("--line")) {
            if (!value(text))
                return std::nullopt;
            if (!positiveNumber(text, options.line)) {
                error = QStringLiteral("--line needs the id of a production line");
                return std::nullopt;
            }
        } else {
            error = QStringLiteral("unknown argument: ") + arg;
            return std::nullopt;
        }
    }
    if (options.start && options.line == 0) {
        error = QStringLiteral("--start needs --line ID");
        return std::nullopt;
    }
    return options;
}
