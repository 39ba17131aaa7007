#pragma once

#include "UaBinary.h"

#include <QByteArray>
#include <QUuid>

#include <optional>

namespace ua {

// A node's identity: a namespace index and a numeric, string, GUID or opaque identifier.
struct NodeId
{
    enum class Kind : uint8_t { Numeric, String, Guid, Opaque };

    uint16_t ns = 0;
    Kind kind = Kind::Numeric;
    uint32_t numeric = 0;
    QByteArray identifier; // the string (UTF-8) or the opaque bytes
    QUuid guid;

    static NodeId number(uint16_t ns, uint32_t id) { return {ns, Kind::Numeric, id, {}, {}}; }

    // The text form: "ns=1;s=Line1.Data[3]", "i=2258", "ns=2;g=<GUID>", "ns=1;b=<base64>";
    // without "ns=" the namespace is 0. Nothing when the text is not such a form.
    static std::optional<NodeId> parse(QByteArrayView text);

    bool isNull() const { return ns == 0 && kind == Kind::Numeric && numeric == 0; }
    bool operator==(const NodeId &other) const = default;
};

void encode(Writer &out, const NodeId &id);
NodeId decodeNodeId(Reader &in);
// An expanded node id: the node id with an optional namespace URI and server index, which
// are read and dropped.
NodeId decodeExpandedNodeId(Reader &in);

} // namespace ua
