#include "PrintOutput.h"

#include "PrintServer.h"

#include <QFile>

namespace {

class DeviceOutput : public PrintOutput
{
public:
    explicit DeviceOutput(const QString &path) : m_file(path) {}
    bool open() override { return m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool write(const QByteArray &data) override
    {
        return m_file.isOpen() && m_file.write(data) == data.size();
    }
    bool close() override
    {
        if (!m_file.isOpen())
            return false;
        m_file.close();
        return m_file.error() == QFileDevice::NoError;
    }

private:
    QFile m_file;
};

class TextJobOutput : public PrintOutput
{
public:
    TextJobOutput(const QString &printer, const QString &title) : m_printer(printer), m_title(title)
    {
    }
    bool open() override
    {
        m_open = !m_printer.isEmpty();
        return m_open;
    }
    bool write(const QByteArray &data) override
    {
        if (!m_open)
            return false;
        m_text += data;
        return true;
    }
    bool close() override
    {
        if (!m_open)
            return false;
        m_open = false;
        return PrintServer::sendJob(m_printer, m_text, PrintServer::Format::Text, m_title);
    }

private:
    QString m_printer;
    QString m_title;
    QByteArray m_text;
    bool m_open = false;
};

} // namespace

std::unique_ptr<PrintOutput> PrintOutput::device(const QString &path)
{
    return std::make_unique<DeviceOutput>(path);
}

std::unique_ptr<PrintOutput> PrintOutput::textJob(const QString &printer, const QString &title)
{
    return std::make_unique<TextJobOutput>(printer, title);
}
