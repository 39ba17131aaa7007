#pragma once

// The connection protocol and the secure channel's chunks (SecurityPolicy None): Hello and
// Acknowledge, messages cut into chunks of the agreed size on the way out and put together
// again, checked, on the way in.

#include "UaBinary.h"

#include <QList>

#include <optional>

namespace ua {

inline constexpr qsizetype chunkHeaderSize = 8;
// The smallest buffer either side may announce.
inline constexpr uint32_t minimumBufferSize = 8192;

struct TransportLimits
{
    uint32_t receiveBufferSize = 65536;
    uint32_t sendBufferSize = 65536;
    uint32_t maxMessageSize = 4 * 1024 * 1024; // 0: no limit
    uint32_t maxChunkCount = 256;              // 0: no limit
};

struct ChunkHeader
{
    QByteArray type; // "ACK", "ERR", "OPN", "MSG", "CLO", "HEL"
    char chunkType = 'F';
    uint32_t size = 0; // the whole chunk, header included
};

// The first eight bytes of a chunk; a size below the header's or above maximumSize throws.
ChunkHeader decodeChunkHeader(QByteArrayView bytes, uint32_t maximumSize);

QByteArray encodeHello(const TransportLimits &ours, const QByteArray &endpointUrl);
// The server's Acknowledge; an Error message throws ServiceError with its code.
TransportLimits decodeAcknowledge(QByteArrayView chunk);

struct ChannelState
{
    uint32_t channelId = 0;
    uint32_t tokenId = 0;
    uint32_t previousTokenId = 0; // answers may still come under it just after a renewal
};

// Cuts one request into chunks no larger than the server receives, each with the next
// sequence number. "OPN" chunks carry the asymmetric header of SecurityPolicy None.
QList<QByteArray> encodeChunks(const char type[3], const ChannelState &channel,
                               uint32_t &sequenceNumber, uint32_t requestId, const QByteArray &body,
                               const TransportLimits &server);

// Puts the server's chunks together into answers: checks the channel, the token, the
// sequence numbers and our limits; an aborted message or an Error message throws
// ServiceError, anything malformed DecodeError.
class MessageAssembler
{
public:
    explicit MessageAssembler(const TransportLimits &ours) : m_limits(ours) {}

    void setChannel(const ChannelState &channel) { m_channel = channel; }
    // A whole chunk. The body of the answer to requestId once its last chunk came; the
    // chunks of answers to other (abandoned) requests are dropped.
    std::optional<QByteArray> add(QByteArrayView chunk, uint32_t requestId);

private:
    TransportLimits m_limits;
    ChannelState m_channel;
    std::optional<uint32_t> m_lastSequence;
    QByteArray m_partial;
    int m_partialChunks = 0;
    uint32_t m_partialRequest = 0;
};

} // namespace ua
