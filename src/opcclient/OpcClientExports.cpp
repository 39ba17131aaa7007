// The library's entry points: handles for connections, groups and items, the values of
// callers converted to and from the nodes' types. One lock serialises every call, so the
// reading thread, queued steps and the screen may call from any thread.

#include "OpcClient.h"
#include "UaClient.h"

#include <QLocale>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#define OPC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Item
{
    int32_t group = 0;
    QByteArray name;
    ua::NodeId node;
    QByteArray indexRange;        // an element of an array node: its index; read only
    uint8_t writeType = ua::Null; // the type the node takes on a write; Null: unknown or none
};

struct Connection
{
    std::unique_ptr<ua::UaClient> client;
    std::map<int32_t, QByteArray> groups;
    std::map<int32_t, Item> items; // handles grow, so this is the order of addition
};

// Guards connections and lastHandle. It is held for the whole call, waits on the server included,
// so a slow server on one connection also holds up calls for the others.
std::mutex lock;
std::map<int32_t, Connection> connections;
int32_t lastHandle = 0;
// Atomic because SetOPCTimeout stores it without the lock and so need not wait for a call in
// progress.
std::atomic<int32_t> timeoutMs{5000};

constexpr int32_t failed = -1;

// Connections, groups and items share this one counter, which starts at 1, so 0 and −1 are not
// handed out. Call it with the lock held.
int32_t newHandle()
{
    lastHandle = lastHandle == std::numeric_limits<int32_t>::max() ? 1 : lastHandle + 1;
    return lastHandle;
}

// A caller's text: at most 100 characters before its NUL; a null pointer is the empty text.
std::optional<QByteArray> callerText(const char *text)
{
    if (!text)
        return QByteArray("");
    // A text of 100 bytes gives 100 and passes. A result of 101 means no NUL was found within the
    // limit, and the text is refused rather than cut.
    const size_t length = strnlen(text, OPC_TEXT_SIZE);
    if (length >= OPC_TEXT_SIZE)
        return std::nullopt;
    return QByteArray(text, qsizetype(length));
}

// Runs one call under the lock; any failure inside is the call's failure result.
template <typename Call> int32_t serialised(Call call)
{
    // Exceptions must not cross the C interface, so whatever the client or an allocation throws
    // ends here, with the lock released.
    try {
        const std::scoped_lock guard(lock);
        return call();
    } catch (...) {
        return failed;
    }
}

Connection *findConnection(int32_t handle)
{
    const auto found = connections.find(handle);
    return found == connections.end() ? nullptr : &found->second;
}

// A null connection simply yields no item, so callers test one result: an item found implies that
// the connection exists. The pointer holds only while the lock is held and the item stays in the
// map.
Item *findItem(Connection *connection, int32_t group, int32_t handle)
{
    if (!connection)
        return nullptr;
    const auto found = connection->items.find(handle);
    return found == connection->items.end() || found->second.group != group ? nullptr
                                                                            : &found->second;
}

// Relies on the type codes from Boolean to String being contiguous, with Null below them and types
// such as StatusCode above.
bool isWritable(uint8_t type)
{
    return type >= ua::Boolean && type <= ua::String;
}

bool setText(OpcValue &value, const QByteArray &text)
{
    // The NUL needs room too, so 100 bytes fit and 101 do not. A text with a NUL inside is refused
    // because the caller would see it end there.
    if (text.size() >= OPC_TEXT_SIZE || text.contains('\0'))
        return false;
    std::memcpy(value.text, text.constData(), size_t(text.size()));
    value.text[text.size()] = '\0';
    return true;
}

bool toCallerValue(const ua::Variant &v, OpcValue &value)
{
    // Removes remains of an earlier value. A false return can still leave kind and number set;
    // readForCaller wipes those.
    value = OpcValue{};
    if (v.isArray)
        return false;
    switch (v.type) {
    case ua::Null:
        value.kind = OPC_EMPTY;
        return true;
    case ua::Boolean:
    case ua::SByte:
    case ua::Byte:
    case ua::Int16:
    case ua::UInt16:
    case ua::Int32:
    case ua::UInt32:
    case ua::Int64:
    case ua::StatusCode:
        value.kind = OPC_NUMBER;
        // A double holds integers exactly only up to 2^53. For larger 64-bit values the number is
        // rounded and the text carries the exact digits.
        value.number = double(v.integer);
        return setText(value, QByteArray::number(qlonglong(v.integer)));
    case ua::UInt64:
        value.kind = OPC_NUMBER;
        // Unsigned 64-bit values sit in the signed field, so a stored −1 must be read back as
        // 18446744073709551615.
        value.number = double(uint64_t(v.integer));
        return setText(value, QByteArray::number(qulonglong(v.integer)));
    case ua::Float:
    case ua::Double:
        value.kind = OPC_NUMBER;
        value.number = v.real;
        return setText(value, QByteArray::number(v.real, 'g', QLocale::FloatingPointShortest));
    case ua::String:
    case ua::XmlElement:
    case ua::QualifiedName:
    case ua::LocalizedText:
        value.kind = OPC_TEXT;
        return setText(value, v.text);
    default:
        return false;
    }
}

// An item's value as read: the node's scalar, or the one element its index range names.
bool toCallerValue(const Item &item, const ua::Variant &v, OpcValue &value)
{
    if (item.indexRange.isEmpty())
        return toCallerValue(v, value);
    // A read with an index range answers with an array, here of the one element asked for, which
    // is then converted like a scalar.
    if (!v.isArray || v.elements.size() != 1)
        return false;
    return toCallerValue(v.elements.front(), value);
}

// "Name[7]": the name before the index and the index, when the name ends in one.
std::optional<std::pair<QByteArray, QByteArray>> splitIndex(const QByteArray &name)
{
    if (!name.endsWith(']'))
        return std::nullopt;
    const qsizetype open = name.lastIndexOf('[');
    // For "Line[12]" open is 4 and the size 8, so the index is the 8 − 4 − 2 = 2 characters from
    // position 5. Without a "[" open is −1, and with no name before it 0; the test below refuses
    // both.
    const QByteArray index = name.mid(open + 1, name.size() - open - 2);
    if (open <= 0 || index.isEmpty() || index.size() > 9 ||
        !std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Nine digits fit an int. Going through the number drops leading zeros, so "[007]" asks the
    // server for element "7".
    return std::pair{name.left(open), QByteArray::number(index.toInt())};
}

// The type a scalar node takes on a write, from its value or its DataType attribute.
uint8_t writeTypeOf(const ua::DataValue &current, const ua::DataValue &dataType)
{
    // The type of the current value comes first. The DataType attribute helps when that value
    // tells nothing, for example when the node is still empty.
    if (!current.value.isArray && isWritable(current.value.type))
        return current.value.type;
    const ua::Variant &type = dataType.value;
    // Built-in types have numeric ids in namespace 0 equal to their type codes. Without the cap at
    // 0xFF, id 257 would narrow to 1 and pass for Boolean.
    if (!ua::isBad(dataType.status) && type.type == ua::NodeIdType && type.nodeId.ns == 0 &&
        type.nodeId.kind == ua::NodeId::Kind::Numeric &&
        isWritable(uint8_t(std::min<uint32_t>(type.nodeId.numeric, 0xFF))))
        return uint8_t(type.nodeId.numeric);
    return ua::Null;
}

// The item a name stands for: a node of that id, or else, for "Id[i]", element i of the
// array node Id (a PLC's word array, whatever kind of id it has). Nothing when the server
// has neither.
std::optional<Item> findNode(ua::UaClient &client, const QByteArray &name)
{
    // The whole name is tried first, since a string id may itself end in "[3]". One request
    // fetches both attributes, but only a bad status of the value leads on to the element form.
    if (const auto node = ua::NodeId::parse(name)) {
        const QList<ua::DataValue> values =
            client.read({{*node, ua::ValueAttribute, {}}, {*node, ua::DataTypeAttribute, {}}});
        if (!ua::isBad(values[0].status))
            return Item{0, name, *node, {}, writeTypeOf(values[0], values[1])};
    }
    // "ns=1;i=5002[3]" gets here because "5002[3]" is not a number; "ns=1;i=5002" then parses and
    // "3" becomes the index range.
    const auto element = splitIndex(name);
    if (!element)
        return std::nullopt;
    const auto array = ua::NodeId::parse(element->first);
    if (!array)
        return std::nullopt;
    const ua::DataValue value =
        client.read({{*array, ua::ValueAttribute, element->second}}).first();
    if (ua::isBad(value.status) || !value.value.isArray || value.value.elements.size() != 1)
        return std::nullopt;
    // With the Null write type toNodeValue returns nothing, so WriteOPCItem fails before it sends
    // a request. The group stays 0 until AddOPCItem sets it.
    return Item{0, name, *array, element->second, ua::Null};
}

ua::ReadValueId readValueId(const Item &item)
{
    return {item.node, ua::ValueAttribute, item.indexRange};
}

// A value read for a caller, and its quality: bad when the server said so or the value is
// not one a caller takes.
int32_t readForCaller(const Item &item, const ua::DataValue &read, OpcValue &value)
{
    if (ua::isBad(read.status) || !toCallerValue(item, read.value, value)) {
        value = OpcValue{};
        return OPC_QUALITY_BAD;
    }
    return ua::isUncertain(read.status) ? OPC_QUALITY_UNCERTAIN : OPC_QUALITY_GOOD;
}

// Inclusive limits of the integer types that fit a signed 64-bit number. UInt64 does not and has
// its own branch in toNodeValue; for Null, the empty result there refuses the write.
std::optional<std::pair<int64_t, int64_t>> integerRange(uint8_t type)
{
    switch (type) {
    case ua::SByte:
        return std::pair<int64_t, int64_t>{INT8_MIN, INT8_MAX};
    case ua::Byte:
        return std::pair<int64_t, int64_t>{0, UINT8_MAX};
    case ua::Int16:
        return std::pair<int64_t, int64_t>{INT16_MIN, INT16_MAX};
    case ua::UInt16:
        return std::pair<int64_t, int64_t>{0, UINT16_MAX};
    case ua::Int32:
        return std::pair<int64_t, int64_t>{INT32_MIN, INT32_MAX};
    case ua::UInt32:
        return std::pair<int64_t, int64_t>{0, UINT32_MAX};
    case ua::Int64:
        return std::pair<int64_t, int64_t>{INT64_MIN, INT64_MAX};
    default:
        return std::nullopt;
    }
}

// The caller's value as the node's type: "1", "12", "-3.5" or a number for the numeric
// types, "1"/"0"/"true"/"false" or a number for Boolean, anything for String.
std::optional<ua::Variant> toNodeValue(const OpcValue &value, uint8_t type)
{
    const bool isText = value.kind == OPC_TEXT;
    if (!isText && value.kind != OPC_NUMBER)
        return std::nullopt;
    // The copy below reads up to the NUL, so without one inside the array it would run past the
    // end.
    if (isText && !std::memchr(value.text, '\0', OPC_TEXT_SIZE))
        return std::nullopt;
    const QByteArray text = isText ? QByteArray(value.text) : QByteArray();
    // Refused before the types are told apart: a NaN would otherwise pass the != 0 test and be
    // written to a Boolean as true.
    if (!isText && !std::isfinite(value.number))
        return std::nullopt;

    if (type == ua::String)
        return ua::Variant::ofText(
            isText ? text : QByteArray::number(value.number, 'g', QLocale::FloatingPointShortest));
    if (type == ua::Boolean) {
        if (!isText)
            return ua::Variant::ofInteger(type, value.number != 0);
        const QByteArray word = text.toLower();
        if (word == "1" || word == "true")
            return ua::Variant::ofInteger(type, 1);
        if (word == "0" || word == "false")
            return ua::Variant::ofInteger(type, 0);
        return std::nullopt;
    }
    if (type == ua::Float || type == ua::Double) {
        bool ok = true;
        const double number = isText ? text.toDouble(&ok) : value.number;
        // A finite double can still be too large for a Float: 1e39 exceeds the largest one, about
        // 3.4e38.
        if (!ok || !std::isfinite(number) ||
            (type == ua::Float && std::fabs(number) > std::numeric_limits<float>::max()))
            return std::nullopt;
        return ua::Variant::ofReal(type, number);
    }
    if (type == ua::UInt64) {
        bool ok = true;
        const qulonglong number = isText ? text.toULongLong(&ok) : qulonglong(value.number);
        if (!ok || (!isText && (value.number < 0 || value.number >= 18446744073709551616.0 ||
                                std::trunc(value.number) != value.number)))
            return std::nullopt;
        return ua::Variant::ofInteger(type, int64_t(number));
    }
    const auto range = integerRange(type);
    if (!range)
        return std::nullopt;
    bool ok = true;
    int64_t number = 0;
    if (isText) {
        number = text.toLongLong(&ok);
    } else {
        // The upper limit is exclusive because the largest int64_t, 2^63 − 1, has no exact double
        // and rounds up to 2^63. These tests must precede the cast, which is undefined outside the
        // range.
        ok = std::trunc(value.number) == value.number && value.number >= -9223372036854775808.0 &&
             value.number < 9223372036854775808.0;
        number = ok ? int64_t(value.number) : 0;
    }
    // Nothing is clamped or rounded: for a Byte, 300 and −1 fail the range, and 2.5 has already
    // cleared ok.
    if (!ok || number < range->first || number > range->second)
        return std::nullopt;
    return ua::Variant::ofInteger(type, number);
}

} // namespace

OPC_EXPORT int32_t ConnectOPC(const char *machine, const char *server, int32_t buffering)
{
    (void)buffering;
    return serialised([&] {
        const auto url = callerText(server);
        if (!callerText(machine) || !url || url->isEmpty())
            return failed;
        ua::ClientSettings settings;
        settings.channel.timeoutMs = timeoutMs;
        auto client = std::make_unique<ua::UaClient>(settings);
        // The handle is taken and the client stored only after connect returns, so an exception
        // leaves no half-made connection in the map.
        client->connect(*url);
        const int32_t handle = newHandle();
        connections[handle].client = std::move(client);
        return handle;
    });
}

OPC_EXPORT int32_t AddOPCGroup(int32_t connection, const char *name, int32_t *updateRate,
                               float *deadBand)
{
    (void)updateRate;
    (void)deadBand;
    return serialised([&] {
        Connection *c = findConnection(connection);
        const auto groupName = callerText(name);
        if (!c || !groupName)
            return failed;
        const int32_t handle = newHandle();
        c->groups[handle] = *groupName;
        return handle;
    });
}

OPC_EXPORT int32_t AddOPCItem(int32_t connection, int32_t group, const char *itemName)
{
    return serialised([&] {
        Connection *c = findConnection(connection);
        const auto name = callerText(itemName);
        if (!c || !c->groups.contains(group) || !name)
            return failed;
        auto item = findNode(*c->client, *name);
        if (!item)
            return failed;
        item->group = group;
        const int32_t handle = newHandle();
        c->items[handle] = *item;
        return handle;
    });
}

OPC_EXPORT int32_t ReadOPCItem(int32_t connection, int32_t group, int32_t item, OpcValue *value,
                               int64_t *timeStamp, int32_t *quality)
{
    return serialised([&] {
        // Set before the lookups, so a failed lookup or an exception during the read also reports
        // bad quality.
        if (quality)
            *quality = OPC_QUALITY_BAD;
        Connection *c = findConnection(connection);
        const Item *i = findItem(c, group, item);
        if (!i || !value)
            return failed;
        const ua::DataValue read = c->client->read({readValueId(*i)}).first();
        const int32_t q = readForCaller(*i, read, *value);
        if (quality)
            *quality = q;
        if (q == OPC_QUALITY_BAD)
            return failed;
        // A source time of 0 counts as absent, and the server's time takes its place.
        if (timeStamp)
            *timeStamp = read.sourceTimestamp != 0 ? read.sourceTimestamp : read.serverTimestamp;
        return 0;
    });
}

OPC_EXPORT int32_t ReadOPCItems(int32_t connection, int32_t group, int32_t count,
                                const int32_t *items, OpcValue *values, int32_t *qualities)
{
    return serialised([&] {
        if (!items || !values || !qualities || count < 1 || count > OPC_MAX_ITEMS_PER_READ)
            return failed;
        // All entries start bad and empty, so if a handle proves unknown or the read throws, the
        // caller finds no stale values.
        std::fill(qualities, qualities + count, int32_t(OPC_QUALITY_BAD));
        std::fill(values, values + count, OpcValue{});
        Connection *c = findConnection(connection);
        QList<ua::ReadValueId> nodes;
        QList<const Item *> found;
        for (int32_t k = 0; k < count; ++k) {
            const Item *i = findItem(c, group, items[k]);
            if (!i)
                return failed;
            // These pointers into the item map stay valid because the lock keeps out changes until
            // the call ends.
            found.append(i);
            nodes.append(readValueId(*i));
        }
        const QList<ua::DataValue> read = c->client->read(nodes);
        int32_t result = 0;
        // Answer k belongs to request k. One bad item makes the result −1, but the loop goes on,
        // so the good values still reach the caller.
        for (int32_t k = 0; k < count; ++k) {
            qualities[k] = readForCaller(*found[k], read[k], values[k]);
            if (qualities[k] == OPC_QUALITY_BAD)
                result = failed;
        }
        return result;
    });
}

OPC_EXPORT double ConvertFileTimeToVBDate(const int64_t *timeStamp, double *date)
{
    // 100 ns ticks since 1601-01-01; the date counts days from 1899-12-30, 109205 days later
    constexpr double ticksPerDay = 864e9;
    // 94353120000000000 ticks are 109205 days and give 0.0; 432000000000 more give 0.5, noon on
    // 1899-12-30. A null timeStamp gives 0.0 as well.
    const double converted = timeStamp ? double(*timeStamp) / ticksPerDay - 109205.0 : 0.0;
    if (date)
        *date = converted;
    return converted;
}

OPC_EXPORT int32_t WriteOPCItem(int32_t connection, int32_t group, int32_t item,
                                const OpcValue *value, int32_t reserved)
{
    (void)reserved;
    return serialised([&] {
        Connection *c = findConnection(connection);
        const Item *i = findItem(c, group, item);
        if (!i || !value)
            return failed;
        // Converts to the type fixed when the item was added, so a value that does not fit fails
        // without a request to the server.
        const auto converted = toNodeValue(*value, i->writeType);
        if (!converted)
            return failed;
        return ua::isBad(c->client->write(i->node, *converted)) ? failed : 0;
    });
}

OPC_EXPORT int32_t RemoveOPCItem(int32_t connection, int32_t group, int32_t item)
{
    return serialised([&] {
        Connection *c = findConnection(connection);
        if (!findItem(c, group, item))
            return failed;
        c->items.erase(item);
        return 0;
    });
}

OPC_EXPORT int32_t RemoveOPCGroup(int32_t connection, int32_t group)
{
    return serialised([&] {
        Connection *c = findConnection(connection);
        if (!c || c->groups.erase(group) == 0)
            return failed;
        // Without this the items would still be counted and readable, since findItem compares
        // group handles but does not check that the group exists.
        std::erase_if(c->items, [&](const auto &entry) { return entry.second.group == group; });
        return 0;
    });
}

OPC_EXPORT int32_t DisconnectOPC(int32_t connection)
{
    return serialised([&] {
        const auto found = connections.find(connection);
        if (found == connections.end())
            return failed;
        found->second.client->disconnect();
        connections.erase(found);
        return 0;
    });
}

OPC_EXPORT int32_t NumberOfOPCItems(int32_t connection)
{
    return serialised([&] {
        const Connection *c = findConnection(connection);
        return c ? int32_t(c->items.size()) : failed;
    });
}

OPC_EXPORT int32_t GetOPCItemName(int32_t connection, int32_t group, int32_t index, char *name)
{
    return serialised([&] {
        const Connection *c = findConnection(connection);
        if (!c || !name || index < 0)
            return failed;
        int32_t at = 0;
        // index counts only this group's items. If handles 3 and 6 belong to the group and 5 to
        // another, index 1 is handle 6.
        for (const auto &[handle, item] : c->items) {
            if (item.group != group)
                continue;
            if (at++ == index) {
                // The extra byte is the NUL that QByteArray keeps after its data. callerText
                // limited the name to 100 bytes, so at most 101 are written.
                std::memcpy(name, item.name.constData(), size_t(item.name.size()) + 1);
                return 0;
            }
        }
        return failed;
    });
}

OPC_EXPORT void SetOPCTimeout(int32_t milliseconds)
{
    // Zero and negative times become 1 ms, and ten minutes is the longest wait.
    timeoutMs = std::clamp<int32_t>(milliseconds, 1, 600000);
}
