/*
 * Turns variants and data values to and from their binary form. The decoders start from a mask
 * byte that tells which fields follow, and they read even what they do not keep, since the next
 * field begins where the last one ends. An unknown type, flag or encoding throws, because its
 * length cannot be known. decodeScalar calls back into decodeVariant and decodeDataValue for
 * values nested in a variant, whose contents are dropped.
 */
#include "UaTypes.h"

namespace ua {

namespace {

// One byte holds the type and two flags: 0x06 is a single Int32, 0x86 an array of them, 0xC6 an
// array followed by its dimensions.
enum VariantMask : uint8_t {
    TypeMask = 0x3F,
    HasArrayDimensions = 0x40,
    IsArray = 0x80,
};

enum DataValueMask : uint8_t {
    HasValue = 0x01,
    HasStatus = 0x02,
    HasSourceTimestamp = 0x04,
    HasServerTimestamp = 0x08,
    HasSourcePicoseconds = 0x10,
    HasServerPicoseconds = 0x20,
};

// Fills the one field of v that suits the type; v.type is the caller's to set. Types whose content
// is dropped leave v with its type alone.
void decodeScalar(Reader &in, uint8_t type, Variant &v)
{
    switch (type) {
    case Boolean:
        v.integer = in.boolean() ? 1 : 0;
        return;
    case SByte:
        v.integer = int8_t(in.u8());
        return;
    case Byte:
        v.integer = in.u8();
        return;
    case Int16:
        v.integer = int16_t(in.u16());
        return;
    case UInt16:
        v.integer = in.u16();
        return;
    case Int32:
        v.integer = in.i32();
        return;
    case UInt32:
    case StatusCode:
        v.integer = in.u32();
        return;
    case Int64:
    case UInt64:
    case DateTime:
        // A UInt64 above the signed range comes out negative; cast it back to uint64_t to read it.
        v.integer = in.i64();
        return;
    case Float:
        v.real = in.f32();
        return;
    case Double:
        v.real = in.f64();
        return;
    case String:
    case ByteString:
    case XmlElement:
        v.text = in.string();
        return;
    case Guid:
        v.guid = in.guid();
        return;
    case NodeIdType:
        v.nodeId = decodeNodeId(in);
        return;
    case ExpandedNodeId:
        v.nodeId = decodeExpandedNodeId(in);
        return;
    case QualifiedName:
        in.u16();
        v.text = in.string();
        return;
    case LocalizedText:
        v.text = decodeLocalizedText(in);
        return;
    case ExtensionObject:
        skipExtensionObject(in);
        return;
    case DataValueType:
        decodeDataValue(in);
        return;
    case VariantType:
        decodeVariant(in);
        return;
    case DiagnosticInfo:
        skipDiagnosticInfo(in);
        return;
    default:
        throw DecodeError("unknown built-in type");
    }
}

} // namespace

// Takes the number unchecked. encode later keeps only the low bits the type holds, so 300 as a
// Byte is written as 44.
Variant Variant::ofInteger(uint8_t type, int64_t v)
{
    Variant value;
    value.type = type;
    value.integer = v;
    return value;
}

Variant Variant::ofReal(uint8_t type, double v)
{
    Variant value;
    value.type = type;
    value.real = v;
    return value;
}

Variant Variant::ofText(const QByteArray &utf8)
{
    Variant value;
    value.type = String;
    value.text = utf8;
    return value;
}

// Writes the scalars a client writes: Boolean, the numbers and String.
void encode(Writer &out, const Variant &v)
{
    out.u8(v.type);
    switch (v.type) {
    case Null:
        return;
    case Boolean:
        out.boolean(v.integer != 0);
        return;
    case SByte:
    case Byte:
        out.u8(uint8_t(v.integer));
        return;
    case Int16:
    case UInt16:
        out.u16(uint16_t(v.integer));
        return;
    case Int32:
    case UInt32:
        out.u32(uint32_t(v.integer));
        return;
    case Int64:
    case UInt64:
        out.i64(v.integer);
        return;
    case Float:
        out.f32(float(v.real));
        return;
    case Double:
        out.f64(v.real);
        return;
    case String:
        out.string(v.text);
        return;
    default:
        throw std::invalid_argument("a value of this type is not written");
    }
}

Variant decodeVariant(Reader &in)
{
    const Reader::Nesting nesting(in);
    const uint8_t mask = in.u8();
    Variant v;
    v.type = mask & TypeMask;
    // Six bits reach 63, so 26 to 63 are refused here, which also covers empty arrays, whose type
    // never reaches decodeScalar.
    if (v.type > DiagnosticInfo)
        throw DecodeError("unknown built-in type");
    if (mask & IsArray) {
        v.isArray = true;
        const int32_t count = in.arrayLength();
        // An array of 256 is kept whole; one of 257 leaves the list empty though isArray is true.
        // The loop decodes every element either way, to reach what follows the array.
        const bool keep = count <= Variant::keptElements;
        if (keep)
            v.elements.reserve(size_t(count));
        Variant element;
        for (int32_t i = 0; i < count; ++i) {
            element = Variant{};
            element.type = v.type;
            decodeScalar(in, v.type, element);
            if (keep)
                v.elements.push_back(element);
        }
        if (mask & HasArrayDimensions) {
            // The sizes are read past, so a 2 by 3 matrix ends up as six elements in a flat list.
            const int32_t dimensions = in.arrayLength(4);
            for (int32_t i = 0; i < dimensions; ++i)
                in.i32();
        }
        return v;
    }
    if (mask & HasArrayDimensions)
        throw DecodeError("array dimensions on a scalar");
    // Null has no body, and decodeScalar would throw on it.
    if (v.type != Null)
        decodeScalar(in, v.type, v);
    return v;
}

// Writes the value alone: status and timestamps are not sent even when set.
void encode(Writer &out, const DataValue &dv)
{
    out.u8(dv.hasValue ? HasValue : 0);
    if (dv.hasValue)
        encode(out, dv.value);
}

DataValue decodeDataValue(Reader &in)
{
    const Reader::Nesting nesting(in);
    const uint8_t mask = in.u8();
    if (mask & 0xC0)
        throw DecodeError("unknown data value fields");
    DataValue dv;
    if (mask & HasValue) {
        dv.hasValue = true;
        dv.value = decodeVariant(in);
    }
    if (mask & HasStatus)
        dv.status = in.u32();
    if (mask & HasSourceTimestamp)
        dv.sourceTimestamp = in.i64();
    // Fields do not follow the order of their bits: the source picoseconds, bit 0x10, come before
    // the server timestamp, bit 0x08.
    if (mask & HasSourcePicoseconds)
        in.u16();
    if (mask & HasServerTimestamp)
        dv.serverTimestamp = in.i64();
    if (mask & HasServerPicoseconds)
        in.u16();
    return dv;
}

void skipDiagnosticInfo(Reader &in)
{
    const Reader::Nesting nesting(in);
    const uint8_t mask = in.u8();
    // symbolic id, namespace URI, locale, localized text: one index each
    for (uint8_t bit : {0x01, 0x02, 0x08, 0x04})
        if (mask & bit)
            in.i32();
    if (mask & 0x10)
        in.string();
    if (mask & 0x20)
        in.u32();
    if (mask & 0x40)
        skipDiagnosticInfo(in);
    if (mask & 0x80)
        throw DecodeError("unknown diagnostic fields");
}

void skipExtensionObject(Reader &in)
{
    decodeNodeId(in);
    switch (in.u8()) {
    case 0x00:
        return;
    // Both bodies start with their length, so one call passes either without parsing it.
    case 0x01: // binary body
    case 0x02: // XML body
        in.byteString();
        return;
    default:
        throw DecodeError("unknown extension object encoding");
    }
}

QByteArray decodeLocalizedText(Reader &in)
{
    const uint8_t mask = in.u8();
    if (mask & ~0x03)
        throw DecodeError("unknown localized text fields");
    // The locale stands before the text and must be read to reach it.
    if (mask & 0x01)
        in.string();
    return (mask & 0x02) ? in.string() : QByteArray();
}

} // namespace ua
