#pragma once

// A session on a secure channel: connect (channel, CreateSession, ActivateSession with an
// anonymous identity), read and write attributes, close. Not thread-safe: the library's
// entry points serialise the calls.

#include "SecureChannel.h"

namespace ua {

struct ClientSettings
{
    ChannelSettings channel;
    // the client nonce of CreateSession (random unless a test fixes it)
    std::function<QByteArray()> nonce;
    double sessionTimeoutMs = 3600000;
};

class UaClient
{
public:
    explicit UaClient(ClientSettings settings);
    ~UaClient();
    UaClient(const UaClient &) = delete;
    UaClient &operator=(const UaClient &) = delete;

    void connect(const QByteArray &endpointUrl);
    QList<DataValue> read(const QList<ReadValueId> &nodes);
    // The status of the write.
    uint32_t write(const NodeId &node, const Variant &value);
    // Closes the session and the channel, as far as the server still listens; never throws.
    void disconnect() noexcept;

    bool isConnected() const { return m_channel.isOpen() && m_activated; }

private:
    ClientSettings m_settings;
    SecureChannel m_channel;
    NodeId m_authenticationToken;
    bool m_activated = false;
};

} // namespace ua
