#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// Where printer text goes when it is not a raw job: a device or file opened for writing,
// or a text job on a print queue. Each step reports its own failure, so the caller can
// tell an output that cannot be opened from one that fails while written or closed.
class PrintOutput
{
public:
    virtual ~PrintOutput() = default;
    virtual bool open() = 0; // create for writing
    virtual bool write(const QByteArray &data) = 0;
    virtual bool close() = 0; // the text reaches the device, or the job the queue

    // A device (a port, a printer share) or a plain file, created or truncated. A device that
    // cannot take the bytes now (a pipe without a reader) fails at open; a slow one is waited
    // for, a few seconds at most.
    static std::unique_ptr<PrintOutput> device(const QString &path);
    // A text job on a queue of the print server; the job is sent when closed.
    static std::unique_ptr<PrintOutput> textJob(const QString &printer, const QString &title);
    // A network printer spoken to directly ("socket://HOST[:PORT]", port 9100 unless given:
    // the raw socket convention of label printers): open connects, trying once more on
    // failure; write sends and waits until the bytes are out; close ends the connection.
    // Every wait is bounded by `timeoutMs`.
    static std::unique_ptr<PrintOutput> socket(const QString &url, int timeoutMs = 5000);
    // Whether `port` names that route.
    static bool isSocket(const QString &port);
    // A port text that names no print queue: the network printer it names (socket://), or
    // the device or file.
    static std::unique_ptr<PrintOutput> port(const QString &port);
};
