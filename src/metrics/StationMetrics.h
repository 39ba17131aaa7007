#pragma once

#include <QString>

// The station's Prometheus metrics, served over HTTP at /metrics while started (the
// configuration's [metrics] listen). Every call below may come from any thread and does
// nothing while the metrics are off, so the station works the same without them. The
// counters of the box path take no lock of ours.
class StationMetrics
{
public:
    // Serves the metrics on `listen` ("127.0.0.1:9464"); false with `error` set when the
    // address cannot be bound. Call before the station's threads start.
    static bool start(const QString &listen, QString &error);
    // Stops serving; call after the station's threads have ended.
    static void stop();
    static bool running();

    // --- boxes
    static void boxRecorded();
    // An error row: `error` is the box's error text; its code (ERROR_nnnn) is the label.
    static void boxRefused(const QString &error);
    // From the box's reading taken to its answer written to the controller.
    static void answerSent(double seconds);
    // A box label's job, from its start to its end.
    static void labelPrinted(double seconds);

    // --- station state
    static void owedLabels(int count);
    static void labelQueued();   // a label job waits for its printer or prints
    static void labelFinished(); // ... and has ended
    // A link to the line's equipment (a controller, a serial port, the PLC's server),
    // named by its endpoint or port: 1 up, 0 down.
    static void linkState(const QString &link, bool up);
    static void databaseReconnect();
    static void readingThreadRestart();

    // The error code of an error text: "ERROR_0008" of "ERROR_0008: ...", else "falha".
    static QString errorCode(const QString &error);
};
