// The library as the station uses it: loaded at run time from the program's folder, its
// entry points looked up by name, against the PLC simulator.
#include "OpcClient.h"
#include "PlcSimulator.h"
#include "ScriptedServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLibrary>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The entry points, resolved by name as the station does.
struct OpcLibrary
{
    // The absolute path keeps the loader from searching the system's library folders.
    // applicationDirPath() needs a QCoreApplication, so an OpcLibrary must not be constructed
    // before the application object exists.
    QLibrary library{QCoreApplication::applicationDirPath() + "/" OPC_CLIENT_LIBRARY};
    // decltype takes each signature from OpcClient.h without calling or linking to the function,
    // so a changed declaration there shows up as a compile error at the calls below.
    decltype(&ConnectOPC) connect = nullptr;
    decltype(&AddOPCGroup) addGroup = nullptr;
    decltype(&AddOPCItem) addItem = nullptr;
    decltype(&ReadOPCItem) read = nullptr;
    decltype(&ReadOPCItems) readMany = nullptr;
    decltype(&WriteOPCItem) write = nullptr;
    decltype(&RemoveOPCItem) removeItem = nullptr;
    decltype(&RemoveOPCGroup) removeGroup = nullptr;
    decltype(&DisconnectOPC) disconnect = nullptr;
    decltype(&NumberOfOPCItems) itemCount = nullptr;
    decltype(&GetOPCItemName) itemName = nullptr;
    decltype(&ConvertFileTimeToVBDate) toDate = nullptr;
    decltype(&SetOPCTimeout) setTimeout = nullptr;

    // Must succeed before a call through one of the pointers. On false some of them are still
    // null, since resolving stops at the first missing name.
    bool load()
    {
        if (!library.load())
            return false;
        // Takes the pointer by reference and casts the untyped symbol to that pointer's own type.
        // The cast checks nothing: only the name is compared with the library, not the signature.
        const auto resolve = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.resolve(name));
            return fn != nullptr;
        };
        return resolve(connect, "ConnectOPC") && resolve(addGroup, "AddOPCGroup") &&
               resolve(addItem, "AddOPCItem") && resolve(read, "ReadOPCItem") &&
               resolve(readMany, "ReadOPCItems") && resolve(write, "WriteOPCItem") &&
               resolve(removeItem, "RemoveOPCItem") && resolve(removeGroup, "RemoveOPCGroup") &&
               resolve(disconnect, "DisconnectOPC") && resolve(itemCount, "NumberOfOPCItems") &&
               resolve(itemName, "GetOPCItemName") && resolve(toDate, "ConvertFileTimeToVBDate") &&
               resolve(setTimeout, "SetOPCTimeout");
    }
};

// The struct is zeroed first and the copy stops one short of the array, so the text ends in a zero
// even when t is too long and gets cut.
OpcValue text(const char *t)
{
    OpcValue v{};
    v.kind = OPC_TEXT;
    std::strncpy(v.text, t, OPC_TEXT_SIZE - 1);
    return v;
}

// Leaves the text empty; the kind tells the library which member to read.
OpcValue number(double n)
{
    OpcValue v{};
    v.kind = OPC_NUMBER;
    v.number = n;
    return v;
}

// The suite shares one simulator, while each test has its own connection and group. Tag values
// therefore outlive a test: RemovedItemsAndGroupsAreGone expects DTR to read 0, so a test that
// raises the flag must lower it again.
class OpcClientLibrary : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        plc = new PlcSimulator;
        ASSERT_TRUE(plc->started()) << qPrintable(plc->errors());
    }
    static void TearDownTestSuite()
    {
        delete plc;
        plc = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(opc.load()) << qPrintable(opc.library.errorString());
        opc.setTimeout(5000);
        connection = opc.connect("", plc->endpoint().constData(), -1);
        // Handles count from 0 and failure is -1, so success is tested with >= 0 and not as a
        // truth value.
        ASSERT_GE(connection, 0);
        int32_t rate = 0;
        float deadBand = 0;
        group = opc.addGroup(connection, "", &rate, &deadBand);
        ASSERT_GE(group, 0);
    }
    void TearDown() override
    {
        // Runs even when SetUp stopped half way. The connection is still -1 if it was never
        // opened, and a test that disconnects by itself sets it back to -1.
        if (connection >= 0)
            opc.disconnect(connection);
    }

    int32_t item(const QString &tag)
    {
        // Gives the item's handle, or -1 when the library refuses it. The temporary UTF-8 bytes
        // live until the call returns, so the pointer must not be kept on this side.
        return opc.addItem(connection, group, plc->tag(tag).toUtf8().constData());
    }
    // the item's value as text, or "failed"
    QString readText(int32_t handle)
    {
        OpcValue value{};
        int64_t stamp = 0;
        // Starts as a value that is not good, so a read that succeeds without setting the quality
        // fails the check below.
        int32_t quality = -1;
        if (opc.read(connection, group, handle, &value, &stamp, &quality) != 0)
            return "failed";
        EXPECT_EQ(quality, OPC_QUALITY_GOOD);
        // The library fills the text for numeric tags too: DTR arrives with kind OPC_NUMBER and
        // still reads as "1" here.
        return QString::fromLatin1(value.text);
    }

    static inline PlcSimulator *plc = nullptr;
    OpcLibrary opc;
    int32_t connection = -1;
    int32_t group = -1;
};

} // namespace

// Plays the whole handshake: DSR at 1 asks for a box, the PLC fills the words and raises DTR, and
// both flags back at 0 acknowledge it.
TEST_F(OpcClientLibrary, StationReadyBringsTheBoxWhichTheAcknowledgementTakes)
{
    const int32_t dsr = item("DSR");
    const int32_t dtr = item("DTR");
    QList<int32_t> data;
    for (int i = 0; i < 32; ++i)
        data.append(item(QString("Data[%1]").arg(i)));
    ASSERT_GE(dsr, 0);
    ASSERT_GE(dtr, 0);
    // One refused word is enough to stop here, since the box could not be put together without it.
    ASSERT_FALSE(data.contains(-1));
    // 32 data words and the two flags.
    EXPECT_EQ(opc.itemCount(connection), 34);

    const QString box = "0000001230000000987R1012%012340g";
    // Queued before DSR goes up, so that the PLC has a box to give when it sees the flag.
    plc->queueBox(box);
    const OpcValue one = text("1");
    ASSERT_EQ(opc.write(connection, group, dsr, &one, 0), 0);
    // The write returns before the PLC has necessarily acted on it. Waiting for the simulator's
    // line keeps the reads below from running ahead of the box.
    ASSERT_TRUE(plc->waitForLine("box 1"));
    EXPECT_EQ(readText(dtr), "1");
    QString read;
    // Each word holds one character code: "48" becomes '0' and "82" becomes 'R'. A failed read
    // converts to 0 and spoils the comparison with the box.
    for (int32_t handle : data)
        read += QChar(readText(handle).toInt());
    EXPECT_EQ(read, box);

    const OpcValue zero = text("0");
    EXPECT_EQ(opc.write(connection, group, dsr, &zero, 0), 0);
    EXPECT_EQ(opc.write(connection, group, dtr, &zero, 0), 0);
    // Again waits for the simulator to report the step before DTR is read back.
    EXPECT_TRUE(plc->waitForLine("taken 1"));
    EXPECT_EQ(readText(dtr), "0");
}

// The accepted and refused values match a signed 16-bit word: -7 fits, while 40000 is past 32767.
// Fractions are refused rather than rounded, whether they come as text or as a number.
TEST_F(OpcClientLibrary, ValuesAreConvertedToTheTagsTypeOrRefused)
{
    const int32_t data = item("Data[31]");
    ASSERT_GE(data, 0);
    const struct
    {
        OpcValue value;
        const char *readBack; // nullptr: the write fails
    } cases[] = {
        {text("65"), "65"},     {text("-7"), "-7"},      {number(42), "42"},
        {text("abc"), nullptr}, {text("1.5"), nullptr},  {text("40000"), nullptr},
        {number(2.5), nullptr}, {number(1e10), nullptr}, {text(""), nullptr},
        {OpcValue{}, nullptr},
    };
    // The cases run in order on the same word, and each accepted value is read back at once,
    // before the next write replaces it.
    for (const auto &c : cases) {
        const int32_t result = opc.write(connection, group, data, &c.value, 0);
        if (c.readBack) {
            EXPECT_EQ(result, 0) << c.value.text;
            // Compared as text, so number(42) must come back as "42", without a decimal part.
            EXPECT_EQ(readText(data), c.readBack);
        } else {
            // Prints both members, because a case may carry its value in either one.
            EXPECT_EQ(result, -1) << c.value.text << " " << c.value.number;
        }
    }
}

TEST_F(OpcClientLibrary, ItemsThatNameNoNodeAreRefused)
{
    const QByteArray longName(101, 's');
    // Data has the indexes 0 to 31, so Data[32] is the first one past the end. The others name an
    // absent node, lack the node id form, or are empty or 101 characters long.
    for (const char *name : {"ns=1;s=Line1.Nothing", "ns=1;s=Line1.Data[32]", "ns=7;i=1",
                             "Line1.DSR", "ns=1;s=", "", longName.constData()})
        EXPECT_EQ(opc.addItem(connection, group, name), -1) << name;
    // A valid name does not help when the group or the connection is not one the library handed
    // out.
    EXPECT_EQ(opc.addItem(connection, group + 1000, "ns=1;s=Line1.DSR"), -1);
    EXPECT_EQ(opc.addItem(connection + 1000, group, "ns=1;s=Line1.DSR"), -1);
    // Refused items must not be counted, not even those whose connection and group were right.
    EXPECT_EQ(opc.itemCount(connection), 0);
}

TEST_F(OpcClientLibrary, RemovedItemsAndGroupsAreGone)
{
    const int32_t dsr = item("DSR");
    const int32_t dtr = item("DTR");
    char name[OPC_TEXT_SIZE] = {};
    // itemName takes a position counted from 0, not a handle: DTR was added second and is at 1,
    // and with two items 2 is past the end.
    ASSERT_EQ(opc.itemName(connection, group, 1, name), 0);
    EXPECT_STREQ(name, "ns=1;s=Line1.DTR");
    EXPECT_EQ(opc.itemName(connection, group, 2, name), -1);

    EXPECT_EQ(opc.removeItem(connection, group, dsr), 0);
    // A handle is spent once removed, so removing it again is an error and not a silent success.
    EXPECT_EQ(opc.removeItem(connection, group, dsr), -1);
    EXPECT_EQ(readText(dsr), "failed");
    // Removing DSR must leave the other item's handle valid.
    EXPECT_EQ(readText(dtr), "0");
    // Takes the remaining item along, which is why the count below falls to 0 without a removeItem
    // for DTR.
    EXPECT_EQ(opc.removeGroup(connection, group), 0);
    EXPECT_EQ(readText(dtr), "failed");
    EXPECT_EQ(opc.itemCount(connection), 0);
    EXPECT_EQ(opc.disconnect(connection), 0);
    EXPECT_EQ(opc.disconnect(connection), -1);
    // -1 tells a closed connection from an open one without items, which gives 0.
    EXPECT_EQ(opc.itemCount(connection), -1);
    // Keeps TearDown from disconnecting a second time.
    connection = -1;
}

TEST_F(OpcClientLibrary, CallsFromManyThreadsAreServedOneAtATime)
{
    const int32_t dtr = item("DTR");
    ASSERT_GE(dtr, 0);
    // Atomic because the four threads increment it at the same time.
    std::atomic<int> good = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                OpcValue value{};
                int64_t stamp = 0;
                int32_t quality = 0;
                // The threads only count successes; the one expectation is made after they have
                // ended.
                if (opc.read(connection, group, dtr, &value, &stamp, &quality) == 0 &&
                    value.kind == OPC_NUMBER)
                    ++good;
            }
        });
    // The threads hold references to this function's locals, so they must end before the total is
    // read and the locals go away.
    for (std::thread &t : threads)
        t.join();
    // Four threads with 25 reads each; a single failed or mixed-up answer lowers the sum.
    EXPECT_EQ(good, 100);
}

// File times count 100 ns steps, 864000000000 to a day. From the first case to the second are
// 22091616000000000 steps, which is 25569 days, and another 432000000000 add half a day.
TEST_F(OpcClientLibrary, TimeStampsBecomeDatesOfTheVbCalendar)
{
    const struct
    {
        int64_t fileTime;
        double date;
    } cases[] = {
        {94353120000000000LL, 0.0},                       // 1899-12-30
        {116444736000000000LL, 25569.0},                  // 1970-01-01
        {116444736000000000LL + 432000000000LL, 25569.5}, // 1970-01-01 12:00
    };
    for (const auto &c : cases) {
        // Not 0, so that the first case shows the function really wrote its result.
        double date = -1;
        // The date comes back twice, as the return value and through the pointer, and both must
        // agree.
        EXPECT_DOUBLE_EQ(opc.toDate(&c.fileTime, &date), c.date);
        EXPECT_DOUBLE_EQ(date, c.date);
    }

    const int32_t dsr = item("DSR");
    OpcValue value{};
    int64_t stamp = 0;
    int32_t quality = 0;
    ASSERT_EQ(opc.read(connection, group, dsr, &value, &stamp, &quality), 0);
    double date = 0;
    opc.toDate(&stamp, &date);
    // Whole days only, while the stamp also carries the time of day as a fraction. Hence the
    // tolerance of one day below.
    const double today = QDate(1899, 12, 30).daysTo(QDateTime::currentDateTimeUtc().date());
    EXPECT_NEAR(date, today, 1.0);
}

// The PLC's tags as PLCs lay them out: a word per node or one array node, string or numeric
// node ids, names in any script. The station names the data words "Data[i]" in every case.
class OpcClientLibraryOnEveryShape : public ::testing::Test
{
protected:
    // No shared simulator here, as each test starts its own with the shape it needs, and
    // disconnects by itself.
    OpcLibrary opc;
};

TEST_F(OpcClientLibraryOnEveryShape, TheBoxIsReadInOneRequest_AndTheFlagsWritten)
{
    ASSERT_TRUE(opc.load()) << qPrintable(opc.library.errorString());
    opc.setTimeout(5000);
    const struct
    {
        const char *line;
        PlcSimulator::Shape shape;
    } cases[] = {
        {"Line1", PlcSimulator::Shape::Words},
        {"Balança", PlcSimulator::Shape::Words},
        {"Balança", PlcSimulator::Shape::Array},
        {"Line1", PlcSimulator::Shape::Numeric},
    };
    for (const auto &c : cases) {
        // Names the case in failure messages, since the same lines run for each one.
        SCOPED_TRACE(std::string(c.line) + " shape " + std::to_string(int(c.shape)));
        // A fresh simulator per case starts its counting again, so "box 1" and "taken 1" hold in
        // each round.
        PlcSimulator plc({}, QString::fromUtf8(c.line), c.shape);
        ASSERT_TRUE(plc.started()) << qPrintable(plc.errors());
        const int32_t connection = opc.connect("", plc.endpoint().constData(), -1);
        ASSERT_GE(connection, 0);
        int32_t rate = 0;
        float deadBand = 0;
        const int32_t group = opc.addGroup(connection, "", &rate, &deadBand);
        const auto item = [&](const QString &tag) {
            // UTF-8 matters here: the ç of Balança takes two bytes, and the library has to find
            // the node by them.
            return opc.addItem(connection, group, plc.tag(tag).toUtf8().constData());
        };
        const int32_t dsr = item("DSR");
        const int32_t dtr = item("DTR");
        ASSERT_GE(dsr, 0);
        ASSERT_GE(dtr, 0);
        std::vector<int32_t> data;
        for (int i = 0; i < 32; ++i)
            data.push_back(item(QString("Data[%1]").arg(i)));
        ASSERT_EQ(std::count(data.begin(), data.end(), -1), 0);
        EXPECT_EQ(item("Data[32]"), -1); // past the PLC's words

        const QString box = "0000001230000000987R1012%012340g";
        plc.queueBox(box);
        const OpcValue one = text("1");
        ASSERT_EQ(opc.write(connection, group, dsr, &one, 0), 0);
        ASSERT_TRUE(plc.waitForLine("box 1"));
        std::vector<OpcValue> values(data.size());
        // Preset to -1, so an entry the batch leaves out is noticed.
        std::vector<int32_t> qualities(data.size(), -1);
        // The three arrays run in parallel: the handle in data[i] gets its answer in values[i] and
        // qualities[i], so the box comes out in word order.
        ASSERT_EQ(opc.readMany(connection, group, int32_t(data.size()), data.data(), values.data(),
                               qualities.data()),
                  0);
        QString read;
        for (size_t i = 0; i < data.size(); ++i) {
            EXPECT_EQ(qualities[i], OPC_QUALITY_GOOD) << i;
            read += QChar(QByteArray(values[i].text).toInt());
        }
        EXPECT_EQ(read, box);

        const OpcValue zero = text("0");
        EXPECT_EQ(opc.write(connection, group, dsr, &zero, 0), 0);
        EXPECT_EQ(opc.write(connection, group, dtr, &zero, 0), 0);
        EXPECT_TRUE(plc.waitForLine("taken 1"));
        EXPECT_EQ(opc.disconnect(connection), 0);
    }
}

// With the Array shape Data is a single node and Data[3] an element of it, which can be added and
// read but not written.
TEST_F(OpcClientLibraryOnEveryShape, AnElementOfAnArrayIsReadOnly_AndABadHandleFailsTheBatch)
{
    ASSERT_TRUE(opc.load()) << qPrintable(opc.library.errorString());
    opc.setTimeout(5000);
    PlcSimulator plc({}, "Line1", PlcSimulator::Shape::Array);
    ASSERT_TRUE(plc.started()) << qPrintable(plc.errors());
    const int32_t connection = opc.connect("", plc.endpoint().constData(), -1);
    int32_t rate = 0;
    float deadBand = 0;
    const int32_t group = opc.addGroup(connection, "", &rate, &deadBand);
    const int32_t word = opc.addItem(connection, group, plc.tag("Data[3]").toUtf8().constData());
    ASSERT_GE(word, 0);
    const OpcValue sixtyFive = text("65");
    EXPECT_EQ(opc.write(connection, group, word, &sixtyFive, 0), -1);

    // The second handle was never given out.
    const int32_t items[] = {word, word + 1000};
    OpcValue values[2] = {};
    int32_t qualities[2] = {-1, -1};
    // One bad handle fails the whole call, and so does a count of 0. With a count of 1 the same
    // arrays work, because the bad handle lies beyond the count.
    EXPECT_EQ(opc.readMany(connection, group, 2, items, values, qualities), -1);
    EXPECT_EQ(opc.readMany(connection, group, 0, items, values, qualities), -1);
    EXPECT_EQ(opc.readMany(connection, group, 1, items, values, qualities), 0);
    // The refused write of 65 must not have reached the PLC.
    EXPECT_STREQ(values[0].text, "0");
    EXPECT_EQ(opc.disconnect(connection), 0);
}

TEST(OpcClientLibraryFailures, ConnectionsToNoServerFail)
{
    OpcLibrary opc;
    ASSERT_TRUE(opc.load());
    // Kept short because the silent server accepts and never answers, so only the time limit can
    // end that attempt.
    opc.setTimeout(300);
    ScriptedServer silent([](ScriptedServer::Connection &c) { c.waitForClose(); });
    QTcpServer closed;
    // Port 0 lets the system choose a free port. It is noted and the listener closed again, which
    // gives an address where nobody listens.
    closed.listen(QHostAddress::LocalHost, 0);
    const QByteArray closedUrl = "opc.tcp://127.0.0.1:" + QByteArray::number(closed.serverPort());
    closed.close();
    const QByteArray longUrl = "opc.tcp://127.0.0.1:4840/" + QByteArray(90, 'x');
    for (const QByteArray &url : {closedUrl, silent.url(), QByteArray("http://127.0.0.1:4840"),
                                  QByteArray("opc.tcp://"), QByteArray(""), longUrl})
        EXPECT_EQ(opc.connect("", url.constData(), -1), -1) << url.constData();
    // Tested apart from the list, since constData() of a QByteArray is never null.
    EXPECT_EQ(opc.connect("", nullptr, -1), -1);
}

TEST(OpcClientLibraryFailures, ServerStoppedMidSessionFailsEveryCallAfter)
{
    OpcLibrary opc;
    ASSERT_TRUE(opc.load());
    opc.setTimeout(5000);
    PlcSimulator plc;
    ASSERT_TRUE(plc.started()) << qPrintable(plc.errors());
    const int32_t connection = opc.connect("", plc.endpoint().constData(), -1);
    ASSERT_GE(connection, 0);
    int32_t rate = 0;
    float deadBand = 0;
    const int32_t group = opc.addGroup(connection, "", &rate, &deadBand);
    const int32_t dtr = opc.addItem(connection, group, plc.tag("DTR").toLatin1().constData());
    ASSERT_GE(dtr, 0);

    // Everything was set up while the server lived, so the failures below come from its loss and
    // not from bad handles.
    plc.kill();
    OpcValue value{};
    int64_t stamp = 0;
    int32_t quality = -1;
    EXPECT_EQ(opc.read(connection, group, dtr, &value, &stamp, &quality), -1);
    // A failed read still sets the quality, so a caller that looks only at it does not take the
    // value for good.
    EXPECT_EQ(quality, OPC_QUALITY_BAD);
    const OpcValue one = text("1");
    EXPECT_EQ(opc.write(connection, group, dtr, &one, 0), -1);
    EXPECT_EQ(opc.addItem(connection, group, plc.tag("DSR").toLatin1().constData()), -1);
    // Removing and disconnecting still succeed with the server gone, so a station can clean up and
    // connect anew.
    EXPECT_EQ(opc.removeItem(connection, group, dtr), 0);
    EXPECT_EQ(opc.removeGroup(connection, group), 0);
    EXPECT_EQ(opc.disconnect(connection), 0);
}
