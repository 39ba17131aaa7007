// The error sound end to end: a private PulseAudio server with a null sink stands in for
// the station's loudspeaker, and the test listens on the sink's monitor.

#include "ModalWatcher.h"
#include "Sound.h"
#include "StationConfig.h"
#include "TF_MensagemPadrao.h"
#include "WaitUntil.h"

#include <QAudioDevice>
#include <QDataStream>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A PulseAudio server of the test's own, with one null sink "korva"; the process's audio
// goes to it (PULSE_SERVER), set before Qt Multimedia first looks for devices.
class PulseServer
{
public:
    // Runs the server in the foreground as a child process, with its home and runtime directories
    // in the temporary one, to keep it apart from the user's own PulseAudio. It needs no login
    // cookie and does not exit when idle, so it is there for the whole suite.
    PulseServer()
    {
        const QString dir = m_dir.path();
        m_socket = dir + QStringLiteral("/native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir);
        m_server.setProcessEnvironment(env);
        // Puts error output and normal output in one stream, so the exception below can carry
        // whatever the server said.
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--disable-shm=yes"),
             QStringLiteral("--load=module-null-sink sink_name=korva"),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") +
                 m_socket});
        // A started process may not be listening yet, so the constructor also waits for the socket
        // file before anyone is sent to it.
        if (!m_server.waitForStarted(10000) ||
            !waitUntil([&] { return QFile::exists(m_socket); }, 10000))
            throw std::runtime_error("pulseaudio did not start: " +
                                     m_server.readAll().toStdString());
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + m_socket).toUtf8());
    }
    ~PulseServer()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
    }

    QString server() const { return QStringLiteral("unix:") + m_socket; }

private:
    // Declared before m_server and so destroyed after it: the directory holds the socket and the
    // home of the running server.
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_server;
};

// Half a second of a loud 440 Hz tone, 8 kHz mono PCM.
void writeTone(const QString &path)
{
    const quint32 rate = 8000, samples = rate / 2;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // WAV numbers are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts what follows it: 36 bytes of headers and 4000 samples of 2 bytes, 8036
    // in all.
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    // A 16-byte format block: PCM, one channel, 8000 samples and 16000 bytes a second, 2 bytes a
    // frame, 16 bits a sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(12000 * std::sin(2 * M_PI * 440 * i / rate));
}

class SoundOutputTest : public ::testing::Test
{
public:
    static void SetUpTestSuite() { s_pulse = new PulseServer; }
    static void TearDownTestSuite()
    {
        delete s_pulse;
        s_pulse = nullptr;
    }

protected:
    void SetUp() override
    {
        // Kept so that TearDown can put it back; the configuration belongs to the process, and
        // other tests would otherwise inherit the temporary wave file.
        m_config = StationConfig::current();
        m_wave = m_dir.filePath(QStringLiteral("Erro.wav"));
        writeTone(m_wave);
        StationConfig config = m_config;
        config.soundFile = m_wave;
        StationConfig::setCurrent(config);
        // what reaches the loudspeaker, as 16-bit samples
        m_listener.start(QStringLiteral("parec"),
                         {QStringLiteral("--server=") + s_pulse->server(),
                          QStringLiteral("--device=korva.monitor"), QStringLiteral("--raw"),
                          QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                          QStringLiteral("--rate=8000"), QStringLiteral("--latency-msec=20")});
        // The recorder is started before a test plays anything, because a monitor delivers only
        // what passes while someone listens.
        ASSERT_TRUE(m_listener.waitForStarted(5000));
    }
    void TearDown() override
    {
        // The wait lets the killed process really end before its QProcess object is destroyed.
        m_listener.kill();
        m_listener.waitForFinished(5000);
        StationConfig::setCurrent(m_config);
    }

    // True once a sample louder than a quiet room has come out of the sink.
    bool heard(int deadlineMs = 15000)
    {
        // Output arrives in pieces that may end in the middle of a sample. All bytes are therefore
        // collected and read in pairs from the start, and a single last byte waits for its
        // partner. The tone peaks at 12000, well above the limit of 4000.
        QByteArray captured;
        return waitUntil(
            [&] {
                captured += m_listener.readAllStandardOutput();
                for (qsizetype i = 0; i + 1 < captured.size(); i += 2)
                    if (std::abs(qFromLittleEndian<qint16>(captured.constData() + i)) > 4000)
                        return true;
                return false;
            },
            deadlineMs);
    }

    QTemporaryDir m_dir;
    QString m_wave;
    QProcess m_listener;

private:
    StationConfig m_config;
    static PulseServer *s_pulse;
};

PulseServer *SoundOutputTest::s_pulse = nullptr;

TEST_F(SoundOutputTest, WithAnAudioOutputTheSoundFilePlaysInsteadOfTheBeep)
{
    // The null sink must be visible to Qt as an output, or the expectations below would say
    // nothing about the file.
    ASSERT_FALSE(QMediaDevices::audioOutputs().isEmpty());
    EXPECT_TRUE(canPlaySoundFile(m_wave));
    EXPECT_FALSE(canPlaySoundFile(m_dir.filePath(QStringLiteral("nada.wav"))));
}

TEST_F(SoundOutputTest, TheMessageFormPlaysTheStationsSoundFile)
{
    ModalWatcher operador([](QWidget *modal) {
        if (auto *form = expectForm<TF_MensagemPadrao>(modal))
            form->btnOk->click();
    });
    ExibeMensagem(QStringLiteral("Verifique a balança"), 12, true);
    EXPECT_EQ(operador.seen(), 1);
    // Listening comes after the form has closed; what the recorder caught in the meantime is
    // waiting in its pipe.
    EXPECT_TRUE(heard());
}

} // namespace
