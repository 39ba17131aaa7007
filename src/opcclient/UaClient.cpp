/*
 * Runs an anonymous session on top of the channel. Each operation gives m_channel.call() one
 * lambda that encodes the request and another that stores the decoded answer in a local; the call
 * returns only when both have run, so capturing by reference works. Reads and writes send
 * m_authenticationToken, which connect() sets once the session is activated. Checks made inside a
 * decode lambda break the channel when they throw.
 */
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

// m_channel is built from m_settings.channel, not from the parameter, which has been moved from by
// then. This relies on m_settings being declared first.
UaClient::UaClient(ClientSettings settings)
    : m_settings(std::move(settings)), m_channel(m_settings.channel)
{
    // Filled in so that connect() can call it without a test; calling an empty std::function
    // throws.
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
    CreateSessionResult session;
    m_channel.call(
        [&](const RequestHeader &h) {
            return encodeCreateSessionRequest(h, endpointUrl, "Korva station", m_settings.nonce(),
                                              m_settings.sessionTimeoutMs);
        },
        [&](Reader &in, uint32_t handle) {
            session = decodeCreateSessionResponse(in, handle);
            // Null means that no endpoint offered an anonymous login; an empty policy id is a
            // valid one and passes. Throwing here stops the connection before ActivateSession.
            if (session.anonymousPolicyId.isNull())
                throw ServiceError(0x80210000u); // BadIdentityTokenInvalid: no anonymous login
        });
    // Takes the token from the local result, since the member is set only after activation
    // succeeded. Until then isConnected() stays false, and disconnect() closes just the channel.
    m_channel.call(
        [&](const RequestHeader &h) {
            return encodeActivateSessionRequest(h, session.anonymousPolicyId);
        },
        decodeActivateSessionResponse, session.authenticationToken);
    m_authenticationToken = session.authenticationToken;
    m_activated = true;
}

QList<DataValue> UaClient::read(const QList<ReadValueId> &nodes)
{
    QList<DataValue> values;
    m_channel.call([&](const RequestHeader &h) { return encodeReadRequest(h, nodes); },
                   [&](Reader &in, uint32_t handle) {
                       values = decodeReadResponse(in, handle);
                       // Callers pair values with nodes by position, so the counts must agree.
                       if (values.size() != nodes.size())
                           throw DecodeError("a read answer with another number of values");
                   },
                   m_authenticationToken);
    return values;
}

uint32_t UaClient::write(const NodeId &node, const Variant &value)
{
    QList<uint32_t> results;
    m_channel.call([&](const RequestHeader &h) { return encodeWriteRequest(h, node, value); },
                   [&](Reader &in, uint32_t handle) {
                       results = decodeWriteResponse(in, handle);
                       if (results.size() != 1)
                           throw DecodeError("a write answer with another number of results");
                   },
                   m_authenticationToken);
    // The check above ensures exactly one result. A bad status is returned, not thrown, and leaves
    // the channel usable.
    return results.first();
}

void UaClient::disconnect() noexcept
{
    // CloseSession travels over the channel and so must come before m_channel.close(). A second
    // disconnect finds nothing left to do.
    if (isConnected()) {
        try {
            m_channel.call([](const RequestHeader &h) { return encodeCloseSessionRequest(h); },
                           decodeCloseSessionResponse, m_authenticationToken);
        } catch (...) {
            // the channel is closed below whatever the server said
        }
    }
    m_activated = false;
    m_authenticationToken = {};
    m_channel.close();
}

} // namespace ua
