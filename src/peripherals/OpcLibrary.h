#pragma once

#include "OpcClient.h"

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <mutex>
#include <stdexcept>

// The OPC client library, loaded at run time by its file name from a folder (the host
// program's), with its entry points looked up by name. The calls are served one at a
// time, whichever thread makes them. Texts travel as UTF-8; texts longer than the library
// takes are refused here, never cut.
class OpcLibrary
{
public:
    // Loads the library; throws OpcLibrary::Falha with the operator's text when the file
    // is missing, does not load, or lacks an entry point.
    explicit OpcLibrary(const QString &pasta);

    struct Falha : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    int32_t ConnectOPC(const QString &servidor);
    int32_t AddOPCGroup(int32_t conexao);
    int32_t AddOPCItem(int32_t conexao, int32_t grupo, const QString &item);
    // The value as text; false when the read failed.
    bool ReadOPCItem(int32_t conexao, int32_t grupo, int32_t item, QString &valor);
    // The items' values as text, in one request to the server where the library offers
    // that; false when any read failed.
    bool ReadOPCItems(int32_t conexao, int32_t grupo, const QList<int32_t> &itens,
                      QStringList &valores);
    bool WriteOPCItem(int32_t conexao, int32_t grupo, int32_t item, const QByteArray &texto);
    void RemoveOPCItem(int32_t conexao, int32_t grupo, int32_t item);
    void RemoveOPCGroup(int32_t conexao, int32_t grupo);
    void DisconnectOPC(int32_t conexao);

private:
    template <typename F> F resolve(const char *nome);

    QLibrary m_library;
    std::mutex m_calls;

    decltype(&::ConnectOPC) m_connect = nullptr;
    decltype(&::AddOPCGroup) m_addGroup = nullptr;
    decltype(&::AddOPCItem) m_addItem = nullptr;
    decltype(&::ReadOPCItem) m_read = nullptr;
    decltype(&::ReadOPCItems) m_readMany = nullptr; // null: a library without it
    decltype(&::WriteOPCItem) m_write = nullptr;
    decltype(&::RemoveOPCItem) m_removeItem = nullptr;
    decltype(&::RemoveOPCGroup) m_removeGroup = nullptr;
    decltype(&::DisconnectOPC) m_disconnect = nullptr;
};
