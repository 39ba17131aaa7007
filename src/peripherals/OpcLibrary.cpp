/*
 * Wraps a C library of OPC calls: the constructor loads it and finds its entry points, and the
 * other methods pass their arguments through those pointers. The numbers returned for a
 * connection, a group and an item are what the later calls take. Texts to be sent are converted
 * and checked before the m_calls lock is taken, and that lock is held around each library call.
 */
#include "OpcLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <vector>

namespace {

// The library takes NUL-terminated texts of at most 100 characters.
bool cabe(const QByteArray &texto)
{
    // The size counts UTF-8 bytes, not characters, and one byte is left for the terminator:
    // OPC_TEXT_SIZE - 1 bytes fit, OPC_TEXT_SIZE do not. A NUL inside would end the text early for
    // the library.
    return texto.size() < OPC_TEXT_SIZE && !texto.contains('\0');
}

} // namespace

OpcLibrary::OpcLibrary(const QString &pasta)
    : m_library(QDir(pasta).filePath(QStringLiteral(OPC_CLIENT_LIBRARY)))
{
    if (!QFileInfo::exists(m_library.fileName()))
        throw Falha(QStringLiteral("Ocorreu uma falha na carga da biblioteca dinâmica \"%1\"!")
                        .arg(QStringLiteral(OPC_CLIENT_LIBRARY))
                        .toStdString());
    if (!m_library.load())
        throw Falha(m_library.errorString().toStdString());
    m_connect = resolve<decltype(m_connect)>("ConnectOPC");
    m_addGroup = resolve<decltype(m_addGroup)>("AddOPCGroup");
    m_addItem = resolve<decltype(m_addItem)>("AddOPCItem");
    m_read = resolve<decltype(m_read)>("ReadOPCItem");
    // Not through resolve(), which throws: a library without this entry still loads, and
    // ReadOPCItems then reads item by item.
    m_readMany = reinterpret_cast<decltype(m_readMany)>(m_library.resolve("ReadOPCItems"));
    m_write = resolve<decltype(m_write)>("WriteOPCItem");
    m_removeItem = resolve<decltype(m_removeItem)>("RemoveOPCItem");
    m_removeGroup = resolve<decltype(m_removeGroup)>("RemoveOPCGroup");
    m_disconnect = resolve<decltype(m_disconnect)>("DisconnectOPC");
}

template <typename F> F OpcLibrary::resolve(const char *nome)
{
    auto f = reinterpret_cast<F>(m_library.resolve(nome));
    if (!f)
        throw Falha(m_library.errorString().toStdString());
    return f;
}

int32_t OpcLibrary::ConnectOPC(const QString &servidor)
{
    const QByteArray texto = servidor.toUtf8();
    if (!cabe(texto))
        return -1;
    std::scoped_lock lock(m_calls);
    return m_connect("", texto.constData(), -1);
}

int32_t OpcLibrary::AddOPCGroup(int32_t conexao)
{
    int32_t taxa = 0;
    float bandaMorta = 0;
    std::scoped_lock lock(m_calls);
    return m_addGroup(conexao, "", &taxa, &bandaMorta);
}

int32_t OpcLibrary::AddOPCItem(int32_t conexao, int32_t grupo, const QString &item)
{
    // OPC UA names are UTF-8: "Balança.DTR" in any other code resolves to no node
    const QByteArray texto = item.toUtf8();
    if (!cabe(texto))
        return -1;
    std::scoped_lock lock(m_calls);
    return m_addItem(conexao, grupo, texto.constData());
}

bool OpcLibrary::ReadOPCItem(int32_t conexao, int32_t grupo, int32_t item, QString &valor)
{
    OpcValue lido{};
    int64_t momento = 0;
    int32_t qualidade = 0;
    std::scoped_lock lock(m_calls);
    // On failure valor keeps what it had.
    if (m_read(conexao, grupo, item, &lido, &momento, &qualidade) != 0)
        return false;
    // The terminator is forced so that fromUtf8 stops inside the buffer even when the library
    // filled it.
    lido.text[OPC_TEXT_SIZE - 1] = '\0';
    valor = QString::fromUtf8(lido.text);
    return true;
}

bool OpcLibrary::ReadOPCItems(int32_t conexao, int32_t grupo, const QList<int32_t> &itens,
                              QStringList &valores)
{
    valores.clear();
    // An empty list succeeds with no values, and a list over the limit is read singly. m_calls
    // must not be held here: ReadOPCItem locks it, and it is not recursive. If the third read
    // fails, valores still holds the first two values; a failed batch leaves it empty.
    if (!m_readMany || itens.isEmpty() || itens.size() > OPC_MAX_ITEMS_PER_READ) {
        for (int32_t item : itens) {
            QString valor;
            if (!ReadOPCItem(conexao, grupo, item, valor))
                return false;
            valores.append(valor);
        }
        return true;
    }
    std::vector<OpcValue> lidos(size_t(itens.size()));
    std::vector<int32_t> qualidades(size_t(itens.size()));
    {
        std::scoped_lock lock(m_calls);
        if (m_readMany(conexao, grupo, int32_t(itens.size()), itens.constData(), lidos.data(),
                       qualidades.data()) != 0)
            return false;
    }
    for (OpcValue &lido : lidos) {
        lido.text[OPC_TEXT_SIZE - 1] = '\0';
        valores.append(QString::fromUtf8(lido.text));
    }
    return true;
}

bool OpcLibrary::WriteOPCItem(int32_t conexao, int32_t grupo, int32_t item, const QByteArray &texto)
{
    if (!cabe(texto))
        return false;
    // Zeroed first, so that a zero byte follows the copied text as its terminator; cabe() left
    // room for at least one.
    OpcValue valor{};
    valor.kind = OPC_TEXT;
    std::memcpy(valor.text, texto.constData(), static_cast<size_t>(texto.size()));
    std::scoped_lock lock(m_calls);
    return m_write(conexao, grupo, item, &valor, 0) == 0;
}

void OpcLibrary::RemoveOPCItem(int32_t conexao, int32_t grupo, int32_t item)
{
    std::scoped_lock lock(m_calls);
    m_removeItem(conexao, grupo, item);
}

void OpcLibrary::RemoveOPCGroup(int32_t conexao, int32_t grupo)
{
    std::scoped_lock lock(m_calls);
    m_removeGroup(conexao, grupo);
}

// Items and groups are not removed here, and the class keeps no list of them.
void OpcLibrary::DisconnectOPC(int32_t conexao)
{
    std::scoped_lock lock(m_calls);
    m_disconnect(conexao);
}
