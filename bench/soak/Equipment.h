#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>

// The equipment of the soak's lines that give no answer, as a station meets it: an "Aplipack"
// controller the station connects to, a barcode reader and a scale on pseudo-terminals, a PLC
// over OPC UA. Each object belongs to its line's thread (a QThread: the PLC's process needs
// its events), which presents the boxes and carries out the faults the soak asks for.
struct SoakBox
{
    qlonglong preLabel = 0;
    QByteArray alpha;   // the pre-label's alphanumeric id (an "Aplipack" message names it)
    QByteArray reading; // product, pre-label, "R10", pieces, "%", grams, "g"
    int pieces = 0;
    int grams = 0; // gross, a multiple of 10: every line's frame carries it whole

    QByteArray code() const { return reading.left(25); } // what a barcode reader reads
};

class Equipment
{
public:
    virtual ~Equipment() = default;

    // Puts the box before the station; false when it cannot now (the equipment is away, or no
    // station is there to take it): the caller serves and tries again.
    virtual bool present(const SoakBox &box) = 0;
    // Keeps the links while a box is on its way (a station's new connection, a closed one,
    // the simulator's output).
    virtual void serve() {}
    // Whether the station took the box presented last as the equipment sees it (a PLC: it
    // acknowledged it); the others do not know.
    virtual bool taken() { return true; }

    // Switched off, unplugged: `whole` takes every device of the line, else one of them in
    // turn (the reader or the scale).
    virtual void takeAway(bool whole) = 0;
    // Back, at the same address or device name.
    virtual void bringBack() = 0;
    // The station's next acknowledgement refused (a PLC); false where there is none.
    virtual bool refuseAcknowledgement() { return false; }
};

// An "Aplipack" controller listening on 127.0.0.1:port.
std::unique_ptr<Equipment> aplipackController(quint16 port);
// A reader and a scale under the given device names (symbolic links to pseudo-terminals).
std::unique_ptr<Equipment> readerAndScale(const QString &readerPath, const QString &scalePath);
// The PLC simulator on 127.0.0.1:port with tags "LINE.DSR", "LINE.DTR", "LINE.Data[i]".
std::unique_ptr<Equipment> plc(quint16 port, const QString &line);
