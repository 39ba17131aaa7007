#include "HostOptions.h"

#include <gtest/gtest.h>

namespace {

TEST(HostOptions, ReadsEveryOption)
{
    QString error;
    const auto options = HostOptions::parse(
        {QStringLiteral("--config"), QStringLiteral("a.ini"), QStringLiteral("--offscreen"),
         QStringLiteral("--fullscreen"), QStringLiteral("--screenshot"), QStringLiteral("b.png"),
         QStringLiteral("--quit-after"), QStringLiteral("5"), QStringLiteral("--line"),
         QStringLiteral("3"), QStringLiteral("--start")},
        error);
    ASSERT_TRUE(options) << qPrintable(error);
    EXPECT_EQ(options->configPath, QStringLiteral("a.ini"));
    EXPECT_TRUE(options->offscreen);
    EXPECT_TRUE(options->fullscreen);
    EXPECT_EQ(options->screenshotPath, QStringLiteral("b.png"));
    EXPECT_EQ(options->quitAfterSeconds, 5);
    EXPECT_EQ(options->line, 3);
    EXPECT_TRUE(options->start);
}

TEST(HostOptions, RefusesABadCommandLineWithAReason)
{
    const struct
    {
        QStringList arguments;
        const char *reason;
    } cases[] = {
        {{QStringLiteral("--config")}, "--config needs a value"},
        {{QStringLiteral("--quit-after"), QStringLiteral("x")},
         "--quit-after needs a number of seconds above 0"},
        {{QStringLiteral("--quit-after"), QStringLiteral("0")},
         "--quit-after needs a number of seconds above 0"},
        {{QStringLiteral("--line"), QStringLiteral("-2")},
         "--line needs the id of a production line"},
        {{QStringLiteral("--start")}, "--start needs --line ID"},
        {{QStringLiteral("--fast")}, "unknown argument: --fast"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(HostOptions::parse(c.arguments, error)) << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(error, QString::fromLatin1(c.reason));
    }
}

} // namespace
