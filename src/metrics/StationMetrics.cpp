/*
 * Keeps the station's counters, gauges and histograms and serves them over HTTP for Prometheus to
 * collect. start builds the whole set, opens the listener and only then publishes a pointer to it;
 * stop withdraws the pointer and frees the set. The reporting calls read that pointer and do
 * nothing while it is null, so callers need not know whether metrics are on. start and stop must
 * not overlap with each other or with threads that are reporting.
 */
#include "StationMetrics.h"

#include <QDateTime>
#include <QRegularExpression>
#include <atomic>
#include <memory>
#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#ifndef KORVA_STATION_VERSION
// Used when the build does not define a version.
#define KORVA_STATION_VERSION "dev"
#endif

namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::BuildHistogram;

// Seconds: an answer is expected within a few tens of ms, a label within about a second.
const prometheus::Histogram::BucketBoundaries AnswerBuckets{0.005, 0.01, 0.025, 0.05, 0.1,
                                                            0.25,  0.5,  1,     2.5,  5};
// Bounds are upper limits in seconds: a label of 0.7 s is first counted under 1, and one of 40 s
// only in the implicit last bucket, +Inf.
const prometheus::Histogram::BucketBoundaries LabelBuckets{0.05, 0.1, 0.25, 0.5, 1, 2, 5, 10, 30};

// Member order matters. The registry comes first because the initialisers below register in it,
// and the exposer comes last so that it is destroyed first and serving ends before the metrics go.
struct Metrics
{
    std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
    prometheus::Family<prometheus::Counter> &recorded =
        BuildCounter()
            .Name("korva_boxes_recorded_total")
            .Help("Boxes recorded (box and production rows committed)")
            .Register(*registry);
    // Created at once, without labels, so the series reads 0 before the first box instead of being
    // absent.
    prometheus::Counter &recordedCount = recorded.Add({});
    // Only the family is kept: a series appears for a code the first time boxRefused reports it.
    prometheus::Family<prometheus::Counter> &refused =
        BuildCounter()
            .Name("korva_boxes_refused_total")
            .Help("Error rows written, by error code")
            .Register(*registry);
    prometheus::Histogram &answer =
        BuildHistogram()
            .Name("korva_answer_latency_seconds")
            .Help("From a box's reading to its answer to the controller")
            .Register(*registry)
            .Add({}, AnswerBuckets);
    prometheus::Histogram &label = BuildHistogram()
                                       .Name("korva_label_latency_seconds")
                                       .Help("A box label's job, from its start to its end")
                                       .Register(*registry)
                                       .Add({}, LabelBuckets);
    prometheus::Gauge &owed = BuildGauge()
                                  .Name("korva_owed_labels")
                                  .Help("Labels of recorded boxes no printer has taken")
                                  .Register(*registry)
                                  .Add({});
    prometheus::Gauge &labelQueue = BuildGauge()
                                        .Name("korva_label_queue_depth")
                                        .Help("Label jobs waiting for their printer or printing")
                                        .Register(*registry)
                                        .Add({});
    // One gauge per link name, created at the first linkState for that name; until then the link
    // has no series.
    prometheus::Family<prometheus::Gauge> &links =
        BuildGauge()
            .Name("korva_equipment_link_up")
            .Help("A link to the line's equipment: 1 up, 0 down")
            .Register(*registry);
    prometheus::Counter &reconnects = BuildCounter()
                                          .Name("korva_database_reconnects_total")
                                          .Help("Database connections reset after a loss")
                                          .Register(*registry)
                                          .Add({});
    prometheus::Counter &restarts = BuildCounter()
                                        .Name("korva_reading_thread_restarts_total")
                                        .Help("Reading threads started again (periodic or after "
                                              "a failure)")
                                        .Register(*registry)
                                        .Add({});
    prometheus::Family<prometheus::Gauge> &info = BuildGauge()
                                                      .Name("korva_station_info")
                                                      .Help("The station's version; always 1")
                                                      .Register(*registry);
    prometheus::Gauge &startTime = BuildGauge()
                                       .Name("korva_station_start_time_seconds")
                                       .Help("When the station's process started, Unix time")
                                       .Register(*registry)
                                       .Add({});
    std::unique_ptr<prometheus::Exposer> exposer;
};

// Set once before the station's threads start and cleared after they end; the threads
// only read it.
std::atomic<Metrics *> current{nullptr};
// Holds the lifetime of the set, while `current` is what the reporting calls read. It is not
// atomic, so only start and stop touch it.
std::unique_ptr<Metrics> owner;

Metrics *metrics()
{
    // Pairs with the release store in start: a thread that sees the pointer also sees the finished
    // Metrics behind it.
    return current.load(std::memory_order_acquire);
}

} // namespace

// Returns false with the reason in `error` when the listener cannot be opened. Since the previous
// set is dropped first, a failed start leaves metrics off even if they were running.
bool StationMetrics::start(const QString &listen, QString &error)
{
    // Also closes the old listener, so a restart on the same address does not collide with itself.
    stop();
    auto m = std::make_unique<Metrics>();
    // The version travels in the label; the value 1 only makes the series exist.
    m->info.Add({{"version", KORVA_STATION_VERSION}}).Set(1);
    // Milliseconds to seconds, with the fraction kept: 1500 becomes 1.5.
    m->startTime.Set(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    try {
        // Two threads serve requests. The constructor throws when it cannot listen on the address,
        // and `m` is then freed unpublished.
        m->exposer = std::make_unique<prometheus::Exposer>(listen.toStdString(), 2);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    // The exposer keeps only a weak reference to the registry, so the shared pointer in Metrics is
    // what keeps it alive.
    m->exposer->RegisterCollectable(m->registry);
    owner = std::move(m);
    // Published last, when nothing can fail any more, so no reporting call meets a half-built set.
    current.store(owner.get(), std::memory_order_release);
    return true;
}

void StationMetrics::stop()
{
    // Cleared before the set is freed, so later calls find null. A call that has already loaded
    // the pointer is not waited for, hence the need for the reporting threads to have ended.
    current.store(nullptr, std::memory_order_release);
    owner.reset();
}

bool StationMetrics::running()
{
    return metrics() != nullptr;
}

void StationMetrics::boxRecorded()
{
    if (Metrics *m = metrics())
        m->recordedCount.Increment();
}

// The error text is cut down to its code before it becomes a label, because each distinct label
// value makes a new series that lasts until stop.
void StationMetrics::boxRefused(const QString &error)
{
    if (Metrics *m = metrics())
        m->refused.Add({{"code", errorCode(error).toStdString()}}).Increment();
}

void StationMetrics::answerSent(double seconds)
{
    if (Metrics *m = metrics())
        m->answer.Observe(seconds);
}

void StationMetrics::labelPrinted(double seconds)
{
    if (Metrics *m = metrics())
        m->label.Observe(seconds);
}

// Sets the total as given, unlike the queue depth, which moves by one at a time.
void StationMetrics::owedLabels(int count)
{
    if (Metrics *m = metrics())
        m->owed.Set(count);
}

// Needs exactly one labelFinished for each call, whatever the job's outcome, or the depth drifts.
// A new start sets it back to 0.
void StationMetrics::labelQueued()
{
    if (Metrics *m = metrics())
        m->labelQueue.Increment();
}

void StationMetrics::labelFinished()
{
    if (Metrics *m = metrics())
        m->labelQueue.Decrement();
}

// Add returns the existing gauge when the label is already known, so repeated reports update one
// series.
void StationMetrics::linkState(const QString &link, bool up)
{
    if (Metrics *m = metrics())
        m->links.Add({{"link", link.toStdString()}}).Set(up ? 1 : 0);
}

void StationMetrics::databaseReconnect()
{
    if (Metrics *m = metrics())
        m->reconnects.Increment();
}

void StationMetrics::readingThreadRestart()
{
    if (Metrics *m = metrics())
        m->restarts.Increment();
}

// The code counts only at the start of the text, after optional spaces: " ERROR_12: peso" gives
// ERROR_12, while "peso ERROR_12" does not match. Texts without a code, empty ones included, share
// the one value "falha", which keeps the number of series small.
QString StationMetrics::errorCode(const QString &error)
{
    static const QRegularExpression code(QStringLiteral("^\\s*(ERROR_\\d+)"));
    const QRegularExpressionMatch match = code.match(error);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("falha");
}
