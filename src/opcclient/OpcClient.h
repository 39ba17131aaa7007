#pragma once

// The entry points of the OPC client library, looked up by name after the station loads
// the library at run time. Handles are 32-bit integers, −1 on failure; texts are UTF-8
// (as OPC UA's strings are), NUL-terminated, at most 100 bytes. Calls from any thread
// are served one at a time; every wait on the server ends at the library's time-out.
// The server name is the server's endpoint URL, "opc.tcp://host:port"; an item name is
// a node id such as "ns=1;s=Line1.DTR" or "ns=1;i=5002"; a name "Id[i]" that names no node
// is element i of the array node Id (read only).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OPC_CLIENT_LIBRARY "libopcclient.so"
#define OPC_TEXT_SIZE 101 /* 100 characters and the NUL */

enum OpcValueKind { OPC_EMPTY = 0, OPC_NUMBER = 1, OPC_TEXT = 2 };

/* A value read or to be written: a number or a text. A read fills the text in both cases
   (a number in its shortest decimal form, "." as the decimal point). */
typedef struct OpcValue
{
    int32_t kind;
    double number;
    char text[OPC_TEXT_SIZE];
} OpcValue;

/* The quality of a value read, as OPC classic gives it. */
enum OpcQuality { OPC_QUALITY_BAD = 0x00, OPC_QUALITY_UNCERTAIN = 0x40, OPC_QUALITY_GOOD = 0xC0 };

/* machine: ignored (the endpoint URL names the host); buffering: ignored. */
int32_t ConnectOPC(const char *machine, const char *server, int32_t buffering);
/* A client-side group of items; name, update rate and dead band are kept, never used. */
int32_t AddOPCGroup(int32_t connection, const char *name, int32_t *updateRate, float *deadBand);
/* The item's node must exist: it is read once here, which also fixes the type its
   writes are converted to. */
int32_t AddOPCItem(int32_t connection, int32_t group, const char *itemName);
/* 0, the value, its time stamp (Windows file time) and quality; −1 when the read failed
   or the value is bad or not a scalar number or text. */
int32_t ReadOPCItem(int32_t connection, int32_t group, int32_t item, OpcValue *value,
                    int64_t *timeStamp, int32_t *quality);
/* The values of several items of one group, read in one request: values[k] and
   qualities[k] are those of items[k] (a bad quality and an empty value when that item's read
   failed). 0 when every item was read, −1 otherwise. At most OPC_MAX_ITEMS_PER_READ items. */
#define OPC_MAX_ITEMS_PER_READ 1000
int32_t ReadOPCItems(int32_t connection, int32_t group, int32_t count, const int32_t *items,
                     OpcValue *values, int32_t *qualities);
/* A Windows file time as a date of days since 1899-12-30 (also returned). */
double ConvertFileTimeToVBDate(const int64_t *timeStamp, double *date);
/* 0 when the server took the value, converted to the node's type; −1 otherwise. */
int32_t WriteOPCItem(int32_t connection, int32_t group, int32_t item, const OpcValue *value,
                     int32_t reserved);
int32_t RemoveOPCItem(int32_t connection, int32_t group, int32_t item);
int32_t RemoveOPCGroup(int32_t connection, int32_t group);
int32_t DisconnectOPC(int32_t connection);
/* The number of items of the connection, −1 for an unknown connection. */
int32_t NumberOfOPCItems(int32_t connection);
/* The name of the group's item at index (0, 1, … in the order added) into name, which
   holds OPC_TEXT_SIZE bytes. */
int32_t GetOPCItemName(int32_t connection, int32_t group, int32_t index, char *name);
/* The longest wait on a server, for connections made afterwards (default 5000 ms). */
void SetOPCTimeout(int32_t milliseconds);

#ifdef __cplusplus
}
#endif
