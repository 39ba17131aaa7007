#include "UaClient.h"

#include <QRandomGenerator>

namespace ua {

namespace {

QByteArray randomNonce()
{
    QByteArray nonce(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(nonce.begin(), nonce.end());
    return nonce;
}

} // namespace

UaClient::UaClient(ClientSettings settings)
    : m_settings(std::move(settings)), m_channel(m_settings.channel)
{
    if (!m_settings.nonce)
        m_settings.nonce = randomNonce;
}

UaClient::~UaClient()
{
    disconnect();
}

void UaClient::connect(const QByteArray &endpointUrl)
{
    m_channel.open(endpointUrl);
    uint32_t handle = 0;
    QByteArray answer = m_channel.call([&](const RequestHeader &h) {
        handle = h.requestHandle;
        return encodeCreateSessionRequest(h, endpointUrl, "Korva station", m_settings.nonce(),
                                          m_settings.sessionTimeoutMs);
    });
    Reader created(answer);
    const CreateSessionResult session = decodeCreateSessionResponse(created, handle);
    if (session.anonymousPolicyId.isNull())
        throw ServiceError(0x80210000u); // BadIdentityTokenInvalid: no anonymous login offered

    answer = m_channel.call(
        [&](const RequestHeader &h) {
            handle = h.requestHandle;
            return encodeActivateSessionRequest(h, session.anonymousPolicyId);
        },
        session.authenticationToken);
    Reader activated(answer);
    decodeActivateSessionResponse(activated, handle);
    m_authenticationToken = session.authenticationToken;
    m_activated = true;
}

QList<DataValue> UaClient::read(const QList<ReadValueId> &nodes)
{
    uint32_t handle = 0;
    const QByteArray answer = m_channel.call(
        [&](const RequestHeader &h) {
            handle = h.requestHandle;
            return encodeReadRequest(h, nodes);
        },
        m_authenticationToken);
    Reader in(answer);
    QList<DataValue> values = decodeReadResponse(in, handle);
    if (values.size() != nodes.size())
        throw DecodeError("a read answer with another number of values");
    return values;
}

uint32_t UaClient::write(const NodeId &node, const Variant &value)
{
    uint32_t handle = 0;
    const QByteArray answer = m_channel.call(
        [&](const RequestHeader &h) {
            handle = h.requestHandle;
            return encodeWriteRequest(h, node, value);
        },
        m_authenticationToken);
    Reader in(answer);
    const QList<uint32_t> results = decodeWriteResponse(in, handle);
    if (results.size() != 1)
        throw DecodeError("a write answer with another number of results");
    return results.first();
}

void UaClient::disconnect() noexcept
{
    if (isConnected()) {
        try {
            uint32_t handle = 0;
            const QByteArray answer = m_channel.call(
                [&](const RequestHeader &h) {
                    handle = h.requestHandle;
                    return encodeCloseSessionRequest(h);
                },
                m_authenticationToken);
            Reader in(answer);
            decodeCloseSessionResponse(in, handle);
        } catch (...) {
            // the channel is closed below whatever the server said
        }
    }
    m_activated = false;
    m_authenticationToken = {};
    m_channel.close();
}

} // namespace ua
