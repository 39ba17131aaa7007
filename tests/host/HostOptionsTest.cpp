#include "HostOptions.h"

#include "StationConfig.h"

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

TEST(HostOptions, ReadsTheCheckVersionAndHelp)
{
    QString error;
    const auto check = HostOptions::parse(
        {QStringLiteral("--check"), QStringLiteral("--line"), QStringLiteral("4")}, error);
    ASSERT_TRUE(check) << qPrintable(error);
    EXPECT_TRUE(check->check);
    EXPECT_EQ(check->line, 4);
    EXPECT_FALSE(check->start);
    const auto version = HostOptions::parse({QStringLiteral("--version")}, error);
    ASSERT_TRUE(version) << qPrintable(error);
    EXPECT_TRUE(version->showVersion);
    const auto help = HostOptions::parse({QStringLiteral("--help")}, error);
    ASSERT_TRUE(help) << qPrintable(error);
    EXPECT_TRUE(help->showHelp);
}

// Every key and variable of the configuration's table is in the help, and every option.
TEST(HostOptions, TheHelpNamesEveryOptionKeyAndVariable)
{
    const QString help = HostOptions::help();
    for (const StationConfig::Setting &s : StationConfig::settings()) {
        EXPECT_TRUE(help.contains(QLatin1String(s.key))) << s.key;
        EXPECT_TRUE(help.contains(QLatin1String(s.env))) << s.env;
    }
    for (const char *option : {"--config", "--offscreen", "--fullscreen", "--screenshot",
                               "--quit-after", "--line", "--start", "--check", "--version",
                               "--help", "KORVA_STATION_CONFIG", "KORVA_DATA_DIR", "ClientName"}) {
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    }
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
        {{QStringLiteral("--check"), QStringLiteral("--line"), QStringLiteral("1"),
          QStringLiteral("--start")},
         "--check starts nothing: leave out --start"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(HostOptions::parse(c.arguments, error)) << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(error, QString::fromLatin1(c.reason));
    }
}

} // namespace
