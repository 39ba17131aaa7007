#pragma once

// The service messages the client sends and the answers it reads: the bodies of the
// secure channel's messages, each starting with the node id of its binary encoding.

#include "UaTypes.h"

#include <QList>

namespace ua {

inline constexpr char securityPolicyNone[] = "http://opcfoundation.org/UA/SecurityPolicy#None";

// Ids of the binary encodings (namespace 0).
enum EncodingId : uint32_t {
    ServiceFaultId = 397,
    OpenSecureChannelRequestId = 446,
    OpenSecureChannelResponseId = 449,
    CloseSecureChannelRequestId = 452,
    CreateSessionRequestId = 461,
    CreateSessionResponseId = 464,
    ActivateSessionRequestId = 467,
    ActivateSessionResponseId = 470,
    CloseSessionRequestId = 473,
    CloseSessionResponseId = 476,
    ReadRequestId = 631,
    ReadResponseId = 634,
    WriteRequestId = 673,
    WriteResponseId = 676,
    AnonymousIdentityTokenId = 321,
};

enum AttributeId : uint32_t {
    ValueAttribute = 13,
    DataTypeAttribute = 14,
};

// The server answered with a bad status: a service fault or a bad service result.
class ServiceError : public std::runtime_error
{
public:
    explicit ServiceError(uint32_t status);
    uint32_t status() const { return m_status; }

private:
    uint32_t m_status;
};

struct RequestHeader
{
    NodeId authenticationToken;
    int64_t timestamp = 0;
    uint32_t requestHandle = 0;
    uint32_t timeoutHint = 0;
};

enum class SecurityTokenRequest : uint32_t { Issue = 0, Renew = 1 };

QByteArray encodeOpenSecureChannelRequest(const RequestHeader &header, SecurityTokenRequest type,
                                          uint32_t requestedLifetimeMs);
QByteArray encodeCloseSecureChannelRequest(const RequestHeader &header);
QByteArray encodeCreateSessionRequest(const RequestHeader &header, const QByteArray &endpointUrl,
                                      const QByteArray &sessionName, const QByteArray &clientNonce,
                                      double timeoutMs);
QByteArray encodeActivateSessionRequest(const RequestHeader &header, const QByteArray &policyId);
QByteArray encodeCloseSessionRequest(const RequestHeader &header);

struct ReadValueId
{
    NodeId node;
    uint32_t attribute = ValueAttribute;
    QByteArray indexRange; // "3" or "0:31": part of an array's value; empty: the whole value
};
QByteArray encodeReadRequest(const RequestHeader &header, const QList<ReadValueId> &nodes);
QByteArray encodeWriteRequest(const RequestHeader &header, const NodeId &node,
                              const Variant &value);

struct SecurityToken
{
    uint32_t channelId = 0;
    uint32_t tokenId = 0;
    int64_t createdAt = 0;
    uint32_t revisedLifetimeMs = 0;
};

struct CreateSessionResult
{
    NodeId sessionId;
    NodeId authenticationToken;
    double revisedTimeoutMs = 0;
    // The policy of an anonymous login on an endpoint without security; empty when the
    // server offers none.
    QByteArray anonymousPolicyId;
};

// Each decoder reads one answer to its request, whose handle it checks; a service fault
// or a bad service result throws ServiceError, a body that does not decode DecodeError.
SecurityToken decodeOpenSecureChannelResponse(Reader &in, uint32_t requestHandle);
CreateSessionResult decodeCreateSessionResponse(Reader &in, uint32_t requestHandle);
void decodeActivateSessionResponse(Reader &in, uint32_t requestHandle);
void decodeCloseSessionResponse(Reader &in, uint32_t requestHandle);
QList<DataValue> decodeReadResponse(Reader &in, uint32_t requestHandle);
QList<uint32_t> decodeWriteResponse(Reader &in, uint32_t requestHandle);

} // namespace ua
