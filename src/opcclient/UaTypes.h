#pragma once

// The values a node holds and a read returns: Variant and DataValue of the binary encoding,
// the scalars this client passes on to its callers, everything else read and set aside.

#include "NodeId.h"

#include <vector>

namespace ua {

enum BuiltinType : uint8_t {
    Null = 0,
    Boolean = 1,
    SByte = 2,
    Byte = 3,
    Int16 = 4,
    UInt16 = 5,
    Int32 = 6,
    UInt32 = 7,
    Int64 = 8,
    UInt64 = 9,
    Float = 10,
    Double = 11,
    String = 12,
    DateTime = 13,
    Guid = 14,
    ByteString = 15,
    XmlElement = 16,
    NodeIdType = 17,
    ExpandedNodeId = 18,
    StatusCode = 19,
    QualifiedName = 20,
    LocalizedText = 21,
    ExtensionObject = 22,
    DataValueType = 23,
    VariantType = 24,
    DiagnosticInfo = 25,
};

// A value. Numbers keep their type: integers in `integer` (UInt64 too, as its bit
// pattern), Float and Double in `real`; texts (String, XmlElement, the text of a
// LocalizedText, the name of a QualifiedName, ByteString's bytes) in `text`. An array keeps
// its elements when it is short (an element read through an index range is an array of one).
struct Variant
{
    static constexpr int32_t keptElements = 256;

    uint8_t type = Null;
    bool isArray = false;
    std::vector<Variant> elements; // of an array of at most keptElements; longer ones are read past
    int64_t integer = 0;
    double real = 0;
    QByteArray text;
    NodeId nodeId;
    QUuid guid;

    static Variant ofInteger(uint8_t type, int64_t v);
    static Variant ofReal(uint8_t type, double v);
    static Variant ofText(const QByteArray &utf8);
};

struct DataValue
{
    bool hasValue = false;
    Variant value;
    uint32_t status = 0; // Good unless the server says otherwise
    int64_t sourceTimestamp = 0;
    int64_t serverTimestamp = 0;
};

// Status codes: the top two bits say good (00), uncertain (01) or bad (10).
inline bool isBad(uint32_t status)
{
    return (status & 0x80000000u) != 0;
}
inline bool isUncertain(uint32_t status)
{
    return (status & 0xC0000000u) == 0x40000000u;
}

void encode(Writer &out, const Variant &value);
Variant decodeVariant(Reader &in);
void encode(Writer &out, const DataValue &value);
DataValue decodeDataValue(Reader &in);

// Structures read only to get past them.
void skipDiagnosticInfo(Reader &in);
void skipExtensionObject(Reader &in);
QByteArray decodeLocalizedText(Reader &in); // its text; the locale is dropped

} // namespace ua
