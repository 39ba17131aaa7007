/*
 * Builds the bytes a server would send, layer by layer, with ua::Writer. A service answer starts
 * with responseBody and adds its own fields; openChunk or messageChunk then puts the channel,
 * sequence and request numbers in front, and chunk adds the type and total size. No state is kept
 * between calls, so the calling script has to supply handles, request ids and sequence numbers
 * that match the client's requests, or differ from them on purpose.
 */
#pragma once

// Server-side messages built by hand, right or subtly wrong, for the tests of the client.

#include "UaServices.h"
#include "UaTransport.h"

namespace served {

// The two ids differ, so a client that mixes them up sends back a visibly wrong number.
inline constexpr uint32_t channelId = 5;
inline constexpr uint32_t tokenId = 7;

// The size counts the 8 header bytes as well: a rest of 20 bytes gives 28. The type needs at least
// three characters, as exactly three are copied.
inline QByteArray chunk(const char *type, char chunkType, QByteArrayView rest)
{
    ua::Writer out;
    out.raw(QByteArrayView(type, 3));
    out.u8(uint8_t(chunkType));
    out.u32(uint32_t(8 + rest.size()));
    out.raw(rest);
    return out.bytes();
}

inline QByteArray acknowledge(uint32_t receiveBuffer = 65536, uint32_t sendBuffer = 65536)
{
    ua::Writer out;
    // In order: protocol version, the two buffer sizes, then the largest message and chunk count,
    // where 0 means no limit.
    for (uint32_t v : {0u, receiveBuffer, sendBuffer, 0u, 0u})
        out.u32(v);
    return chunk("ACK", 'F', out.bytes());
}

// Only the status and reason; the caller still has to wrap it with chunk.
inline QByteArray errorBody(uint32_t status)
{
    ua::Writer out;
    out.u32(status);
    out.string("refused");
    return out.bytes();
}

// The type and header of an answer to the request with this handle.
inline QByteArray responseBody(uint32_t encodingId, uint32_t handle, uint32_t status = 0)
{
    ua::Writer out;
    ua::encode(out, ua::NodeId::number(0, encodingId));
    out.i64(0);
    // The client matches an answer to its request by this handle, so a wrong one makes a stray
    // answer.
    out.u32(handle);
    out.u32(status);
    out.u8(0);   // no diagnostics
    out.i32(-1); // string table
    ua::encode(out, ua::NodeId());
    out.u8(0);
    return out.bytes();
}

// The token can be changed to act out a renewal or a mismatch.
inline QByteArray openBody(uint32_t handle, uint32_t token = tokenId)
{
    ua::Writer out;
    out.raw(responseBody(ua::OpenSecureChannelResponseId, handle));
    out.u32(0); // protocol version
    out.u32(channelId);
    out.u32(token);
    out.i64(0);
    out.u32(600000);
    out.byteString("");
    return out.bytes();
}

inline QByteArray openChunk(QByteArrayView body, uint32_t requestId = 1, char chunkType = 'F',
                            const QByteArray &policy = ua::securityPolicyNone,
                            uint32_t sequence = 1)
{
    // An OPN chunk names the security policy where a MSG chunk has its token id; certificate and
    // thumbprint stay empty.
    ua::Writer out;
    out.u32(channelId);
    out.string(policy);
    out.byteString({});
    out.byteString({});
    out.u32(sequence);
    out.u32(requestId);
    out.raw(body);
    return chunk("OPN", chunkType, out.bytes());
}

// Channel and token default to the ids openBody hands out and can be overridden to send a chunk
// that belongs elsewhere.
inline QByteArray messageChunk(QByteArrayView body, uint32_t sequence, uint32_t requestId,
                               char chunkType = 'F', uint32_t channel = channelId,
                               uint32_t token = tokenId)
{
    ua::Writer out;
    out.u32(channel);
    out.u32(token);
    out.u32(sequence);
    out.u32(requestId);
    out.raw(body);
    return chunk("MSG", chunkType, out.bytes());
}

// A CreateSession answer offering the given user token types on an unsecured endpoint.
inline QByteArray createSessionBody(uint32_t handle, std::initializer_list<int32_t> tokenTypes)
{
    ua::Writer out;
    out.raw(responseBody(ua::CreateSessionResponseId, handle));
    ua::encode(out, ua::NodeId::number(1, 100)); // session id
    ua::encode(out, ua::NodeId::number(1, 101)); // authentication token
    out.f64(60000);
    out.byteString({});
    out.byteString({});
    out.i32(1); // one endpoint
    out.string("opc.tcp://127.0.0.1");
    out.string("urn:plc");
    out.string({});
    out.u8(0);
    out.i32(0);
    out.string({});
    out.string({});
    out.i32(-1);
    out.byteString({});
    out.i32(1); // security mode None
    out.string(ua::securityPolicyNone);
    // An empty list gives an endpoint that offers no way to log in.
    out.i32(int32_t(tokenTypes.size()));
    for (int32_t type : tokenTypes) {
        // The policy id is made from the type, so type 0 is offered as "policy0".
        out.string("policy" + QByteArray::number(type));
        out.i32(type);
        out.string({});
        out.string({});
        out.string({});
    }
    out.string({});
    out.u8(0);
    out.i32(-1); // software certificates
    out.string({});
    out.byteString({});
    out.u32(0);
    return out.bytes();
}

inline QByteArray activateSessionBody(uint32_t handle)
{
    ua::Writer out;
    out.raw(responseBody(ua::ActivateSessionResponseId, handle));
    out.byteString({}); // server nonce
    out.i32(0);         // results
    out.i32(-1);        // diagnostics
    return out.bytes();
}

inline QByteArray readBody(uint32_t handle, const ua::Variant &value)
{
    ua::Writer out;
    out.raw(responseBody(ua::ReadResponseId, handle));
    // One result, so it answers a request for a single attribute.
    out.i32(1);
    // The status is left out, which in OPC UA means good.
    out.u8(0x01); // value only
    ua::encode(out, value);
    out.i32(-1); // diagnostics
    return out.bytes();
}

} // namespace served
