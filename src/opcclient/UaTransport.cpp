/*
 * Builds the bytes that open a connection and carry requests, and turns the chunks coming back
 * into whole answer bodies. Both readers start with decodeChunkHeader and then compare the
 * declared size with the bytes they hold. Outgoing messages are cut to the server's limits, as
 * decodeAcknowledge returns them, and incoming ones are gathered within our own. Sequence numbers
 * run on across messages: the caller keeps the outgoing counter and the assembler the last
 * incoming number, so chunks must be added in order of arrival.
 */
#include "UaTransport.h"

#include "UaServices.h"

#include <cstring>

namespace ua {

namespace {

constexpr uint32_t protocolVersion = 0;
constexpr qsizetype sequenceHeaderSize = 8;
constexpr qsizetype symmetricHeaderSize = chunkHeaderSize + 4 + 4;
// sequence numbers may wrap to a small number once past this
constexpr uint32_t sequenceWrapLimit = 4294966271u;
constexpr uint32_t BadTcpMessageTooLarge = 0x80800000u;

// Reads the body that Error messages and aborted chunks share: a status code, then a text. A code
// without the bad bit, such as 0, is replaced so that the exception carries a bad status.
[[noreturn]] void throwError(Reader &in)
{
    const uint32_t code = in.u32();
    in.string(); // the reason
    throw ServiceError(isBad(code) ? code : 0x80010000u /* BadUnexpectedError */);
}

QByteArray asymmetricHeader()
{
    Writer out;
    out.string(securityPolicyNone);
    out.byteString({}); // no certificate
    out.byteString({}); // no thumbprint
    return out.bytes();
}

} // namespace

// Checks the size only against its bounds, not against the bytes given, so eight bytes are enough
// to learn how long the chunk is. Callers holding a whole chunk compare the two themselves.
ChunkHeader decodeChunkHeader(QByteArrayView bytes, uint32_t maximumSize)
{
    Reader in(bytes);
    ChunkHeader header;
    header.type = in.take(3).toByteArray();
    header.chunkType = char(in.u8());
    header.size = in.u32();
    static const char *const known[] = {"ACK", "ERR", "OPN", "MSG", "CLO", "HEL"};
    if (std::none_of(std::begin(known), std::end(known),
                     [&](const char *t) { return header.type == t; }))
        throw DecodeError("unknown message type");
    if (header.chunkType != 'F' && header.chunkType != 'C' && header.chunkType != 'A')
        throw DecodeError("unknown chunk type");
    if (header.size < chunkHeaderSize || header.size > maximumSize)
        throw DecodeError("chunk size out of bounds");
    return header;
}

QByteArray encodeHello(const TransportLimits &ours, const QByteArray &endpointUrl)
{
    Writer out;
    out.raw("HELF");
    out.u32(0); // size, patched below
    out.u32(protocolVersion);
    out.u32(ours.receiveBufferSize);
    out.u32(ours.sendBufferSize);
    out.u32(ours.maxMessageSize);
    out.u32(ours.maxChunkCount);
    out.string(endpointUrl);
    out.patchU32(4, uint32_t(out.size()));
    return out.bytes();
}

TransportLimits decodeAcknowledge(QByteArrayView chunk)
{
    const ChunkHeader header = decodeChunkHeader(chunk, uint32_t(chunk.size()));
    if (header.size != uint32_t(chunk.size()) || header.chunkType != 'F')
        throw DecodeError("a cut acknowledge");
    Reader in(chunk.sliced(chunkHeaderSize));
    if (header.type == "ERR")
        throwError(in);
    if (header.type != "ACK")
        throw DecodeError("no acknowledge");
    in.u32(); // the server's protocol version: ours is the first, every server speaks it
    TransportLimits server;
    server.receiveBufferSize = in.u32();
    server.sendBufferSize = in.u32();
    server.maxMessageSize = in.u32();
    server.maxChunkCount = in.u32();
    // encodeChunks subtracts its headers from the server's receive buffer; this minimum keeps the
    // room left for a body well above zero.
    if (server.receiveBufferSize < minimumBufferSize || server.sendBufferSize < minimumBufferSize)
        throw DecodeError("buffer sizes below the minimum");
    return server;
}

QList<QByteArray> encodeChunks(const char type[3], const ChannelState &channel,
                               uint32_t &sequenceNumber, uint32_t requestId, const QByteArray &body,
                               const TransportLimits &server)
{
    const bool open = std::memcmp(type, "OPN", 3) == 0;
    const QByteArray security = open ? asymmetricHeader() : QByteArray();
    // For MSG the headers take 8 + 4 + 4 + 8 = 24 bytes, so a 65536-byte buffer leaves room for
    // 65512. A body of 100000 bytes then gives two chunks, of 65512 and 34488.
    const qsizetype overhead =
        chunkHeaderSize + 4 + (open ? security.size() : 4) + sequenceHeaderSize;
    const qsizetype room = qsizetype(server.receiveBufferSize) - overhead;
    const qsizetype count = std::max<qsizetype>(1, (body.size() + room - 1) / room);
    // Tested before the loop, so a refused message uses up no sequence numbers.
    if ((server.maxMessageSize != 0 && uint64_t(body.size()) > server.maxMessageSize) ||
        (server.maxChunkCount != 0 && uint64_t(count) > server.maxChunkCount))
        throw ServiceError(BadTcpMessageTooLarge);

    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArrayView part = QByteArrayView(body).sliced(
            i * room, std::min<qsizetype>(room, body.size() - i * room));
        Writer out;
        out.raw(QByteArrayView(type, 3));
        out.u8(i + 1 == count ? 'F' : 'C');
        out.u32(0); // size, patched below
        out.u32(channel.channelId);
        if (open)
            out.raw(security);
        else
            out.u32(channel.tokenId);
        out.u32(++sequenceNumber);
        out.u32(requestId);
        out.raw(part);
        out.patchU32(4, uint32_t(out.size()));
        chunks.append(out.bytes());
    }
    return chunks;
}

std::optional<QByteArray> MessageAssembler::add(QByteArrayView chunk, uint32_t requestId)
{
    const ChunkHeader header = decodeChunkHeader(chunk, m_limits.receiveBufferSize);
    if (header.size != uint32_t(chunk.size()))
        throw DecodeError("chunk size differs from its header");
    Reader in(chunk.sliced(chunkHeaderSize));
    // An Error message carries no channel id or sequence number, so it is handled before those are
    // read.
    if (header.type == "ERR")
        throwError(in);

    const uint32_t channelId = in.u32();
    if (header.type == "OPN") {
        if (in.string() != securityPolicyNone)
            throw DecodeError("a channel with security");
        in.byteString(); // certificate
        in.byteString(); // thumbprint
        if (m_channel.channelId != 0 && channelId != m_channel.channelId)
            throw DecodeError("an answer of another channel");
    } else if (header.type == "MSG") {
        if (channelId != m_channel.channelId)
            throw DecodeError("an answer of another channel");
        const uint32_t token = in.u32();
        // After a renewal both tokens pass. A previousTokenId of 0 means there is none, so 0 is
        // not accepted through it.
        if (token != m_channel.tokenId &&
            (m_channel.previousTokenId == 0 || token != m_channel.previousTokenId))
            throw DecodeError("an answer under an unknown token");
    } else {
        throw DecodeError("a message a server does not send");
    }

    const uint32_t sequence = in.u32();
    // The first chunk may carry any number. After 7 only 8 is accepted; after 4294966272 either
    // 4294966273 or anything from 0 to 1023.
    if (m_lastSequence && sequence != *m_lastSequence + 1 &&
        !(*m_lastSequence > sequenceWrapLimit && sequence < 1024))
        throw DecodeError("a chunk out of sequence");
    // Recorded before the request is looked at, because chunks dropped below count in the sequence
    // too.
    m_lastSequence = sequence;
    const uint32_t answerTo = in.u32();
    if (header.chunkType == 'A')
        throwError(in);
    const QByteArrayView body = in.take(in.remaining());

    // A chunk for another request ends the collection: what was gathered is given up, not resumed.
    if (m_partialChunks > 0 && answerTo != m_partialRequest) {
        m_partial.clear();
        m_partialChunks = 0;
    }
    if (answerTo != requestId)
        return std::nullopt;
    m_partialRequest = answerTo;
    ++m_partialChunks;
    // Checked before appending, so the gathered body stays within maxMessageSize when one is set.
    if ((m_limits.maxChunkCount != 0 && uint32_t(m_partialChunks) > m_limits.maxChunkCount) ||
        (m_limits.maxMessageSize != 0 &&
         uint64_t(m_partial.size() + body.size()) > m_limits.maxMessageSize))
        throw ServiceError(BadTcpMessageTooLarge);
    m_partial.append(body);
    if (header.chunkType == 'C')
        return std::nullopt;
    // Hands the body over without a copy and resets the count, so the next answer starts empty.
    QByteArray whole = std::move(m_partial);
    m_partial = QByteArray();
    m_partialChunks = 0;
    return whole;
}

} // namespace ua
