/*
 * Checks how a station message becomes a row colour and an error code. Both tests walk a table of
 * cases in one loop, and SCOPED_TRACE names the case at hand when an expectation fails. The first
 * table pins that code 5 gives the yellow, that the other codes tried from 1 to 9999 give the red,
 * and that a message with no usable code gives no colour. The second pins where in the text the
 * number is read.
 */
#include "ErrorColour.h"

#include <gtest/gtest.h>

namespace {

struct Caso
{
    const char *descricao;
    Variant mensagem;
    // Empty when the row must stay uncoloured.
    std::optional<QColor> cor;
};

const QColor amarelo(255, 255, 128);
const QColor vermelho(255, 117, 117);

QString texto(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(ErrorColour, RowsAreColouredByTheCodeOfTheirMessage)
{
    const Caso casos[] = {
        {"box already used",
         texto("ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)"), amarelo},
        {"inactive line",
         texto("ERROR_0014: Linha de produção não está ativa ou não pertence a linha automática"),
         vermelho},
        {"OPC server refused",
         texto("ERROR_9995: Tag referente ao servidor divergente ou não parametrizada"), vermelho},
        {"reader code length",
         texto("ERROR_0019: Layout de etiqueta com diferença no tamanho de caracteres permitidos.: "
               "123"),
         vermelho},
        {"OPC item",
         texto("ERROR_9996: Tag referente ao identificador de leitura divergente ou não "
               "parametrizada"),
         vermelho},
        {"first code", texto("ERROR_0001: Não leitura de pré-etiqueta na balança"), vermelho},
        {"last code before 5", texto("ERROR_0004: x"), vermelho},
        {"first code after 5", texto("ERROR_0006: x"), vermelho},
        {"highest code", texto("ERROR_9999: Erro geral"), vermelho},
        {"blanks around the message", texto("   ERROR_0005: x   "), amarelo},
        {"recorded box", texto("Gerado Lote Entrada"), std::nullopt},
        {"ERROR in the middle", texto("Falha: ERROR_0005 ao gravar"), std::nullopt},
        {"code zero", texto("ERROR_0000: x"), std::nullopt},
        {"code not a number", texto("ERROR_00A5: x"), std::nullopt},
        {"lower-case error word", texto("error_0005: x"), std::nullopt},
        {"null message", Variant(), std::nullopt},
        {"empty message", texto(""), std::nullopt},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.descricao);
        const auto cor = errorColourForMessage(caso.mensagem);
        // Stops at the first case whose colour is present when it should not be, or the reverse,
        // so the dereference of caso.cor below always has a value.
        ASSERT_EQ(cor.has_value(), caso.cor.has_value());
        if (cor) {
            EXPECT_EQ(cor->rgb(), caso.cor->rgb());
        }
    }
}

TEST(ErrorColour, CodeIsReadFromCharactersSevenToTen)
{
    const struct
    {
        const char *mensagem;
        // 0 stands for a message without a code, which is why ERROR_0000 gets no colour in the
        // test above.
        int codigo;
    } casos[] = {
        {"ERROR_0005: x", 5},    {"ERROR_9992: x", 9992},    {"  ERROR_0019", 19},
        {"ERROR_12", 12},        {"xxERROR_0005", 0}, // "OR_0" is no number
        {"ABCDEF0042ERROR", 42},                      // the position counts, not the word
        {"ERROR_ 5: x", 0},      {"Gerado Lote Entrada", 0},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.mensagem);
        // In "ABCDEF0042ERROR" characters 7 to 10 are "0042", hence 42. Leading blanks are not
        // counted, and a text that ends early, such as "ERROR_12", still gives its digits.
        EXPECT_EQ(errorCodeOfMessage(QString::fromUtf8(caso.mensagem)), caso.codigo);
    }
}

} // namespace
