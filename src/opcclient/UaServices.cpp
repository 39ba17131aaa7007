/*
 * Builds the bodies of the service requests and takes the answers apart. Each encoder starts with
 * encodeRequestHeader() and then writes its fields in the fixed order of the protocol, with nulls
 * and zeros for what this client does not use. Each decoder starts with decodeResponseHeader(),
 * which throws on a fault, a bad status or a mismatched answer, so the code after it deals only
 * with a good one. The encoding carries no field names: unwanted fields still have to be read, or
 * everything after them would be misread.
 */
#include "UaServices.h"

namespace ua {

namespace {

// Only the values this client sends or looks for. They go over the wire as 32-bit integers, hence
// the underlying type.
enum MessageSecurityMode : int32_t { SecurityModeNone = 1 };
enum UserTokenType : int32_t { AnonymousToken = 0 };
enum ApplicationType : int32_t { ClientApplication = 1 };
enum TimestampsToReturn : int32_t { BothTimestamps = 2 };

constexpr char applicationUri[] = "urn:korva:station:opcclient";

// The encoding id in front tells the server which request follows; the authentication token is
// null for messages outside a session.
void encodeRequestHeader(Writer &out, uint32_t encodingId, const RequestHeader &header)
{
    encode(out, NodeId::number(0, encodingId));
    encode(out, header.authenticationToken);
    out.i64(header.timestamp);
    out.u32(header.requestHandle);
    out.u32(0);     // no diagnostics
    out.string({}); // audit entry
    out.u32(header.timeoutHint);
    encode(out, NodeId()); // no additional header
    // The encoding byte of the extension object begun above: 0 says that no body follows.
    out.u8(0);
}

void skipStringArray(Reader &in)
{
    // A string takes at least its 4-byte length, so 4 is the least an element can need.
    const int32_t count = in.arrayLength(4);
    for (int32_t i = 0; i < count; ++i)
        in.string();
}

void skipApplicationDescription(Reader &in)
{
    in.string(); // application URI
    in.string(); // product URI
    decodeLocalizedText(in);
    in.i32();    // application type
    in.string(); // gateway server URI
    in.string(); // discovery profile URI
    skipStringArray(in);
}

// Reads the answer's type and header; a fault or a bad result ends the decoding here.
void decodeResponseHeader(Reader &in, uint32_t expectedId, uint32_t requestHandle)
{
    const NodeId type = decodeNodeId(in);
    // A server may answer any request with a ServiceFault in place of the expected type; it
    // carries the same header, so reading goes on to get its status.
    const bool fault = type == NodeId::number(0, ServiceFaultId);
    if (!fault && type != NodeId::number(0, expectedId))
        throw DecodeError("an answer of another service");
    in.i64(); // timestamp
    const uint32_t handle = in.u32();
    const uint32_t result = in.u32();
    // These parts are passed over before the status is judged, so a header cut short gives a
    // DecodeError even when its status was bad.
    skipDiagnosticInfo(in);
    skipStringArray(in);
    skipExtensionObject(in);
    // A fault whose status is not bad would otherwise be reported as an error with a good code, so
    // a general bad status takes its place.
    if (fault || isBad(result))
        throw ServiceError(fault && !isBad(result) ? 0x80010000u /* BadUnexpectedError */ : result);
    // Compared after the status, so that a server error is reported as such even if its handle
    // does not match.
    if (handle != requestHandle)
        throw DecodeError("an answer to another request");
}

QList<uint32_t> decodeStatusCodes(Reader &in)
{
    // Each code is 4 bytes: with 40 bytes left, a count above 10 is refused before the reserve.
    const int32_t count = in.arrayLength(4);
    QList<uint32_t> codes;
    codes.reserve(count);
    for (int32_t i = 0; i < count; ++i)
        codes.append(in.u32());
    return codes;
}

void skipDiagnosticInfos(Reader &in)
{
    // The default minimum of one byte fits here, since an empty diagnostic info is just its mask
    // byte.
    const int32_t count = in.arrayLength();
    for (int32_t i = 0; i < count; ++i)
        skipDiagnosticInfo(in);
}

} // namespace

// The status is padded to eight hex digits, so 1 appears as 0x00000001; the number itself is kept
// in m_status.
ServiceError::ServiceError(uint32_t status)
    : std::runtime_error("the server answered with status 0x" +
                         QByteArray::number(status, 16).rightJustified(8, '0').toStdString()),
      m_status(status)
{
}

// Used for issuing and renewing alike; only the type differs. The lifetime is a wish, and the
// server's answer holds the one that counts.
QByteArray encodeOpenSecureChannelRequest(const RequestHeader &header, SecurityTokenRequest type,
                                          uint32_t requestedLifetimeMs)
{
    Writer out;
    encodeRequestHeader(out, OpenSecureChannelRequestId, header);
    out.u32(0); // protocol version
    out.u32(uint32_t(type));
    out.i32(SecurityModeNone);
    out.byteString(""); // no client nonce without security
    out.u32(requestedLifetimeMs);
    return out.bytes();
}

QByteArray encodeCloseSecureChannelRequest(const RequestHeader &header)
{
    Writer out;
    encodeRequestHeader(out, CloseSecureChannelRequestId, header);
    return out.bytes();
}

QByteArray encodeCreateSessionRequest(const RequestHeader &header, const QByteArray &endpointUrl,
                                      const QByteArray &sessionName, const QByteArray &clientNonce,
                                      double timeoutMs)
{
    Writer out;
    encodeRequestHeader(out, CreateSessionRequestId, header);
    // client description
    out.string(applicationUri);
    out.string(applicationUri); // product URI
    out.u8(0x02);               // localized text: text only
    out.string("Korva station OPC client");
    out.i32(ClientApplication);
    out.string({}); // gateway server URI
    out.string({}); // discovery profile URI
    out.i32(-1);    // discovery URLs
    out.string({}); // server URI
    // The URL as given to connect(), the same one the Hello carried, even when the socket went to
    // another port.
    out.string(endpointUrl);
    out.string(sessionName);
    out.byteString(clientNonce);
    out.byteString({}); // no client certificate without security
    out.f64(timeoutMs);
    out.u32(0); // no limit on the answers' size
    return out.bytes();
}

QByteArray encodeActivateSessionRequest(const RequestHeader &header, const QByteArray &policyId)
{
    Writer out;
    encodeRequestHeader(out, ActivateSessionRequestId, header);
    out.string({});     // client signature: algorithm
    out.byteString({}); //                 and signature
    out.i32(-1);        // software certificates
    out.i32(-1);        // locales
    // The identity is an extension object: type id, encoding byte, body length, body.
    encode(out, NodeId::number(0, AnonymousIdentityTokenId));
    out.u8(0x01); // binary body
    // Written apart because its length must precede it. A policy id of 9 characters gives a body
    // of 4 + 9 = 13 bytes, and 13 is what goes in front.
    Writer token;
    token.string(policyId);
    out.i32(int32_t(token.size()));
    out.raw(token.bytes());
    out.string({});     // user token signature: algorithm
    out.byteString({}); //                     and signature
    return out.bytes();
}

QByteArray encodeCloseSessionRequest(const RequestHeader &header)
{
    Writer out;
    encodeRequestHeader(out, CloseSessionRequestId, header);
    out.boolean(true); // delete subscriptions
    return out.bytes();
}

QByteArray encodeReadRequest(const RequestHeader &header, const QList<ReadValueId> &nodes)
{
    Writer out;
    encodeRequestHeader(out, ReadRequestId, header);
    out.f64(0); // max age: the current value
    out.i32(BothTimestamps);
    out.i32(int32_t(nodes.size()));
    // The server answers in this order, which is how UaClient::read() matches values to nodes.
    for (const ReadValueId &node : nodes) {
        encode(out, node.node);
        out.u32(node.attribute);
        out.string(node.indexRange);
        out.u16(0); // data encoding: default
        // The name half of the qualified name begun by the namespace index above; null asks for
        // the default encoding.
        out.string({});
    }
    return out.bytes();
}

// Writes the Value attribute of a single node, which is why UaClient::write() insists on one
// result.
QByteArray encodeWriteRequest(const RequestHeader &header, const NodeId &node, const Variant &value)
{
    Writer out;
    encodeRequestHeader(out, WriteRequestId, header);
    out.i32(1);
    encode(out, node);
    out.u32(ValueAttribute);
    out.string({}); // index range
    DataValue dv;
    dv.hasValue = true;
    dv.value = value;
    encode(out, dv);
    return out.bytes();
}

SecurityToken decodeOpenSecureChannelResponse(Reader &in, uint32_t requestHandle)
{
    decodeResponseHeader(in, OpenSecureChannelResponseId, requestHandle);
    // The fields are read in wire order. openToken() times the renewal by the revised lifetime and
    // its own clock, not by createdAt.
    in.u32(); // server protocol version
    SecurityToken token;
    token.channelId = in.u32();
    token.tokenId = in.u32();
    token.createdAt = in.i64();
    token.revisedLifetimeMs = in.u32();
    in.byteString(); // server nonce
    return token;
}

// Besides the session's ids this looks through the server's endpoints for a policy id that permits
// an anonymous login without security; it stays null when there is none.
CreateSessionResult decodeCreateSessionResponse(Reader &in, uint32_t requestHandle)
{
    decodeResponseHeader(in, CreateSessionResponseId, requestHandle);
    CreateSessionResult result;
    result.sessionId = decodeNodeId(in);
    result.authenticationToken = decodeNodeId(in);
    result.revisedTimeoutMs = in.f64();
    in.byteString(); // server nonce
    in.byteString(); // server certificate
    const int32_t endpoints = in.arrayLength();
    for (int32_t e = 0; e < endpoints; ++e) {
        in.string(); // endpoint URL
        skipApplicationDescription(in);
        in.byteString(); // server certificate
        const int32_t mode = in.i32();
        const QByteArray policy = in.string();
        // Both have to match: an anonymous policy listed under a signed or encrypted endpoint is
        // not the one for this channel.
        const bool unsecured = mode == SecurityModeNone && policy == securityPolicyNone;
        const int32_t tokens = in.arrayLength();
        // The loop runs for secured endpoints too, as their tokens have to be passed over to reach
        // the next endpoint.
        for (int32_t t = 0; t < tokens; ++t) {
            const QByteArray policyId = in.string();
            const int32_t type = in.i32();
            in.string(); // issued token type
            in.string(); // issuer endpoint URL
            in.string(); // security policy URI
            // The first match wins. If an unsecured endpoint lists tokens of type 1 and then 0,
            // the second one's id is taken. A null id is stored as an empty one, because null is
            // kept to mean that nothing was found.
            if (unsecured && type == AnonymousToken && result.anonymousPolicyId.isNull())
                result.anonymousPolicyId = policyId.isNull() ? QByteArray("") : policyId;
        }
        in.string(); // transport profile URI
        in.u8();     // security level
    }
    // Each entry is two byte strings with a 4-byte length apiece, so at least 8 bytes.
    const int32_t certificates = in.arrayLength(8);
    for (int32_t i = 0; i < certificates; ++i) {
        in.byteString();
        in.byteString();
    }
    in.string();     // server signature: algorithm
    in.byteString(); //                   and signature
    in.u32();        // max request size
    return result;
}

void decodeActivateSessionResponse(Reader &in, uint32_t requestHandle)
{
    decodeResponseHeader(in, ActivateSessionResponseId, requestHandle);
    in.byteString(); // server nonce
    // The session counts as activated only if none of these results is bad; the first bad one is
    // thrown.
    for (uint32_t status : decodeStatusCodes(in))
        if (isBad(status))
            throw ServiceError(status);
    skipDiagnosticInfos(in);
}

void decodeCloseSessionResponse(Reader &in, uint32_t requestHandle)
{
    // The answer has nothing after its header, so checking that is all there is to do.
    decodeResponseHeader(in, CloseSessionResponseId, requestHandle);
}

QList<DataValue> decodeReadResponse(Reader &in, uint32_t requestHandle)
{
    decodeResponseHeader(in, ReadResponseId, requestHandle);
    // A data value can be as short as its mask byte, so the default minimum of 1 applies.
    const int32_t count = in.arrayLength();
    QList<DataValue> values;
    values.reserve(count);
    for (int32_t i = 0; i < count; ++i)
        values.append(decodeDataValue(in));
    skipDiagnosticInfos(in);
    return values;
}

QList<uint32_t> decodeWriteResponse(Reader &in, uint32_t requestHandle)
{
    decodeResponseHeader(in, WriteResponseId, requestHandle);
    QList<uint32_t> results = decodeStatusCodes(in);
    // The results are complete by now, but reading on makes a message cut short in its diagnostics
    // an error too.
    skipDiagnosticInfos(in);
    return results;
}

} // namespace ua
