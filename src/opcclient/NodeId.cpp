/*
 * Translates node ids between their text form, the NodeId struct and the binary stream. Text goes
 * through NodeId::parse, which returns nothing on malformed input, while decoding throws
 * DecodeError on an unknown encoding byte. Both decoders read that leading byte themselves and
 * share decodeIdentifier for the rest; the expanded form first strips its two flag bits.
 */
#include "NodeId.h"

namespace ua {

namespace {

enum Encoding : uint8_t {
    TwoByte = 0,
    FourByte = 1,
    Numeric = 2,
    String = 3,
    Guid = 4,
    ByteString = 5,
    // flags of the expanded node id
    HasServerIndex = 0x40,
    HasNamespaceUri = 0x80,
};

// A decimal number without sign, spaces or a base prefix.
std::optional<uint32_t> decimal(QByteArrayView text, uint32_t maximum)
{
    // Ten digits are the length of 4294967295, so the sum cannot overflow 64 bits. "4294967296"
    // passes this test and is refused by the maximum below.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > maximum)
        return std::nullopt;
    return uint32_t(value);
}

NodeId decodeIdentifier(Reader &in, uint8_t encoding)
{
    NodeId id;
    switch (encoding) {
    case TwoByte:
        id.numeric = in.u8();
        break;
    case FourByte:
        id.ns = in.u8();
        id.numeric = in.u16();
        break;
    case Numeric:
        id.ns = in.u16();
        id.numeric = in.u32();
        break;
    case String:
        id.ns = in.u16();
        id.kind = NodeId::Kind::String;
        id.identifier = in.string();
        break;
    case Guid:
        id.ns = in.u16();
        id.kind = NodeId::Kind::Guid;
        id.guid = in.guid();
        break;
    case ByteString:
        id.ns = in.u16();
        id.kind = NodeId::Kind::Opaque;
        id.identifier = in.byteString();
        break;
    // decodeNodeId passes its byte unmasked, so a plain node id carrying an expanded id's flags
    // ends here too.
    default:
        throw DecodeError("unknown node id encoding");
    }
    return id;
}

} // namespace

std::optional<NodeId> NodeId::parse(QByteArrayView text)
{
    NodeId id;
    if (text.startsWith("ns=")) {
        // The first ";" ends the namespace, so later ones stay part of a string id. In
        // "ns=12;s=A;B" end is 5, the number is "12" and the rest is "s=A;B".
        const qsizetype end = text.indexOf(';');
        if (end < 0)
            return std::nullopt;
        const auto ns = decimal(text.sliced(3, end - 3), 0xFFFF);
        if (!ns)
            return std::nullopt;
        id.ns = uint16_t(*ns);
        text = text.sliced(end + 1);
    }
    // Requires the kind letter, "=" and at least one character, so an empty identifier is refused
    // for each kind.
    if (text.size() < 3 || text[1] != '=')
        return std::nullopt;
    const QByteArrayView value = text.sliced(2);
    switch (text[0]) {
    case 'i': {
        const auto number = decimal(value, 0xFFFFFFFF);
        if (!number)
            return std::nullopt;
        id.numeric = *number;
        return id;
    }
    case 's':
        id.kind = Kind::String;
        id.identifier = value.toByteArray();
        return id;
    case 'g':
        id.kind = Kind::Guid;
        id.guid = QUuid::fromString(QLatin1StringView(value));
        // fromString reports malformed text by returning a null GUID.
        if (id.guid.isNull())
            return std::nullopt;
        return id;
    case 'b': {
        auto decoded = QByteArray::fromBase64Encoding(value.toByteArray(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty())
            return std::nullopt;
        id.kind = Kind::Opaque;
        id.identifier = decoded.decoded;
        return id;
    }
    default:
        return std::nullopt;
    }
}

// The shortest form that holds the id, as servers expect.
void encode(Writer &out, const NodeId &id)
{
    switch (id.kind) {
    case NodeId::Kind::Numeric:
        // i=255 in namespace 0 takes two bytes, ns=1;i=5002 four, and ns=300;i=1 seven, because
        // its namespace does not fit one byte.
        if (id.ns == 0 && id.numeric <= 0xFF) {
            out.u8(TwoByte);
            out.u8(uint8_t(id.numeric));
        } else if (id.ns <= 0xFF && id.numeric <= 0xFFFF) {
            out.u8(FourByte);
            out.u8(uint8_t(id.ns));
            out.u16(uint16_t(id.numeric));
        } else {
            out.u8(Numeric);
            out.u16(id.ns);
            out.u32(id.numeric);
        }
        return;
    case NodeId::Kind::String:
        out.u8(String);
        out.u16(id.ns);
        out.string(id.identifier);
        return;
    case NodeId::Kind::Guid:
        out.u8(Guid);
        out.u16(id.ns);
        out.guid(id.guid);
        return;
    case NodeId::Kind::Opaque:
        out.u8(ByteString);
        out.u16(id.ns);
        out.byteString(id.identifier);
        return;
    }
}

NodeId decodeNodeId(Reader &in)
{
    return decodeIdentifier(in, in.u8());
}

NodeId decodeExpandedNodeId(Reader &in)
{
    const uint8_t encoding = in.u8();
    // The mask keeps the identifier's form: 0x81 is a FourByte id followed by a namespace URI. The
    // URI comes before the server index, and both must be consumed for the reader to stand at the
    // next field.
    NodeId id = decodeIdentifier(in, encoding & 0x3F);
    if (encoding & HasNamespaceUri)
        in.string();
    if (encoding & HasServerIndex)
        in.u32();
    return id;
}

} // namespace ua
