#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The scale parser: a frame of a scale that streams its display becomes a weight, its
// stability, and the previous weight kept for the next frame. A TCP stream is cut into
// frames here too (geraStringLeitura). Settings the station does not use keep 0.
class TBalanca
{
public:
    static constexpr qsizetype tamanhoMaximoBuffer = 200; // TCP characters kept between calls

    qint16 PosicaoCaracterEstabilizacao = 0; // 1-based
    QString CaracterPesoEstavel;
    qint16 PosicaoInicioPeso = 0; // 1-based
    qint16 TamanhoPeso = 0;
    qint16 CasasDecimaisPeso = 0;
    qint16 UtilizaEstabilizacaoBalanca = 0; // 1: the stability character tells
    qint16 QuantidadeVerificacoesPeso = 0;  // equal parses that make a weight stable
    bool UtilizaProtocoloPrt1 = false;      // every weight counts as stable
    qint32 CaracterInicioString = 0;        // code of the character that starts a TCP frame
    qint16 TamanhoBuffer = 0;               // frame length; 0: no length rule (25 for TCP)

    double Peso() const { return FPeso; }
    bool PesoEstavel() const { return FPesoEstavel; }
    double PesoAnterior() const { return FPesoAnterior; }
    qint32 QuantidadeVezesPesoVerificado() const { return m_vezesVerificado; }
    const QString &StringSerial() const { return FStringSerial; }

    // Parses one frame. False when the frame gave no weight (too short, a field that is not
    // a number): Peso is then the previous weight, which is not this frame's.
    bool processarString(const QString &stringBalanca);

    // Appends received TCP text and returns the next complete frame, the empty text when
    // there is none, or nothing when fewer characters than a frame are held (the caller
    // keeps the text it had).
    std::optional<QString> geraStringLeitura(const QString &str);
    // Drops the TCP text held for the next frame.
    void descartaStringSerial() { FStringSerial.clear(); }

private:
    double FPeso = 0;
    double FPesoAnterior = 0;
    bool FPesoEstavel = false;
    bool FPesoEstavelAnterior = false;
    QString FStringSerial;
    qint32 m_vezesVerificado = 0; // QuantidadeVezesPesoVerificado
};
