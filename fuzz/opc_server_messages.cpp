// A server's bytes as the OPC client reads them: cut into chunks by their headers, put
// together, and decoded as the answer the client waits for. Whatever the bytes, the client
// gets an answer or a decoding or service error, never a crash, and nothing it decoded is
// larger than the bytes it came from.
//
// Input: the kind of answer awaited (first byte), the request id it answers (second byte),
// then the server's stream.
#include "UaServices.h"
#include "UaTransport.h"

#include <cstdlib>

namespace {

enum Awaited { Acknowledge, Open, CreateSession, ActivateSession, Read, Write, CloseSession };

void check(bool invariant)
{
    if (!invariant)
        std::abort();
}

void decode(int awaited, const QByteArray &body, uint32_t requestId)
{
    ua::Reader in(body);
    switch (awaited) {
    case Open: {
        const ua::SecurityToken token = ua::decodeOpenSecureChannelResponse(in, requestId);
        (void)token;
        break;
    }
    case CreateSession: {
        const ua::CreateSessionResult session = ua::decodeCreateSessionResponse(in, requestId);
        check(session.anonymousPolicyId.size() <= body.size());
        break;
    }
    case ActivateSession:
        ua::decodeActivateSessionResponse(in, requestId);
        break;
    case Read:
        for (const ua::DataValue &value : ua::decodeReadResponse(in, requestId))
            check(value.value.text.size() <= body.size());
        break;
    case Write:
        check(ua::decodeWriteResponse(in, requestId).size() * 4 <= body.size());
        break;
    default:
        ua::decodeCloseSessionResponse(in, requestId);
        break;
    }
    check(in.position() <= body.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int awaited = data[0] % 7;
    const uint32_t requestId = data[1];
    const QByteArrayView stream(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    const ua::TransportLimits ours;
    try {
        if (awaited == Acknowledge) {
            const ua::TransportLimits server = ua::decodeAcknowledge(stream);
            check(server.receiveBufferSize >= ua::minimumBufferSize &&
                  server.sendBufferSize >= ua::minimumBufferSize);
            return 0;
        }
        ua::MessageAssembler assembler(ours);
        assembler.setChannel({1, 1, 0}); // the channel and token of the recorded session
        qsizetype at = 0;
        while (stream.size() - at >= ua::chunkHeaderSize) {
            const ua::ChunkHeader header =
                ua::decodeChunkHeader(stream.sliced(at), ours.receiveBufferSize);
            if (header.size > stream.size() - at)
                break;
            const auto body = assembler.add(stream.sliced(at, header.size), requestId);
            at += header.size;
            if (body) {
                check(body->size() <= qsizetype(ours.maxMessageSize));
                decode(awaited, *body, requestId);
                break;
            }
        }
    } catch (const ua::DecodeError &) {
    } catch (const ua::ServiceError &) {
    }
    return 0;
}
