/*
 * Pins down how TerminalAtual picks the terminal's name: a usable ClientName environment variable
 * first, then the configured computer name, then the machine's host name, in upper case. The first
 * two are process-wide state, so the fixture saves them before each test and restores them
 * afterwards.
 */
#include "StationConfig.h"
#include "U_KORVA.h"

#include <QSysInfo>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Sets the remote-desktop client name and the computer-name setting for one test, and
// puts both back afterwards.
class TerminalAtualTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // qgetenv returns an empty array for an unset variable too; the optional keeps "unset"
        // apart from "set but empty", so TearDown can restore either.
        if (qEnvironmentVariableIsSet("ClientName"))
            m_savedClientName = qgetenv("ClientName");
        m_savedConfig = StationConfig::current();
    }
    void TearDown() override
    {
        if (m_savedClientName)
            qputenv("ClientName", *m_savedClientName);
        else
            qunsetenv("ClientName");
        StationConfig::setCurrent(m_savedConfig);
    }

    static void setClientName(const char *value)
    {
        if (value)
            qputenv("ClientName", QByteArray(value));
        else
            qunsetenv("ClientName");
    }
    static void setComputerName(const QString &name)
    {
        // Changing a copy of the current configuration leaves its other settings as they were.
        StationConfig config = StationConfig::current();
        config.computerName = name;
        StationConfig::setCurrent(config);
    }

private:
    std::optional<QByteArray> m_savedClientName;
    StationConfig m_savedConfig;
};

TEST_F(TerminalAtualTest, UsesTheClientNameOnlyWhenItIsAUsableName)
{
    setComputerName(QStringLiteral("estacao-teste"));
    const struct
    {
        const char *clientName; // nullptr: not set
        const char *terminal;
    } cases[] = {
        {nullptr, "ESTACAO-TESTE"},
        {"", "ESTACAO-TESTE"},
        {"    ", "ESTACAO-TESTE"},
        {"Console", "ESTACAO-TESTE"},
        {"MS Sans Serif", "ESTACAO-TESTE"},
        {"abc", "ESTACAO-TESTE"},
        {"ter?minal", "ESTACAO-TESTE"},
        {"terminal\xC3\xBF", "ESTACAO-TESTE"}, // ÿ
        {"term01a", "TERM01A"},
        {"abcd", "ABCD"},
        {"console", "CONSOLE"},   // the comparisons are case-sensitive
        {" term01 ", " TERM01 "}, // a client name comes back as read
        {"pc-da-sala-de-cortes", "PC-DA-SALA-DE-CORTES"},
    };
    // The shortest accepted name here has four characters: "abc" falls back, "abcd" passes. The 20
    // characters of "pc-da-sala-de-cortes" come back uncut, so the limit of 15 concerns the
    // computer name alone.
    for (const auto &c : cases) {
        setClientName(c.clientName);
        EXPECT_EQ(TerminalAtual(), QString::fromUtf8(c.terminal))
            << "ClientName=" << (c.clientName ? c.clientName : "(unset)");
    }
}

TEST_F(TerminalAtualTest, TheComputerNameHasAtMost15Characters)
{
    setClientName(nullptr);
    // 22 characters; the cut at 15 falls just after the "l" of "longa".
    setComputerName(QStringLiteral("estacao-muito-longa-01"));
    EXPECT_EQ(TerminalAtual(), QStringLiteral("ESTACAO-MUITO-L"));
}

TEST_F(TerminalAtualTest, WithoutTheSettingTheComputerNameIsTheHostName)
{
    setClientName(nullptr);
    // An empty setting counts as none.
    setComputerName({});
    EXPECT_EQ(TerminalAtual(), QSysInfo::machineHostName().left(15).toUpper());
}

} // namespace
