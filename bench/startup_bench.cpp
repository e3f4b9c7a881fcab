// How fast the launcher's window appears and how little it costs while it waits, measured from
// outside on the built executable against a private nginx, with the catalogue already cached, set
// against a minimal Qt Quick Material program of this benchmark's own showing the same number of
// text rows (startup_minimal). Runs under a virtual X server of its own when there is no display.
//
// Both programs write "frame-report first-frame <ns>" at their first drawn frame (and the launcher
// "frame-report list-ready <ns>" once the list shows its games) with the monotonic clock, which is
// set against the moment each process was started. Memory and processor time come from /proc.
//
// Ends with:
//   BENCH startup_first_frame_vs_minimal_ratio   (1,000 games, medians of interleaved runs)
//   BENCH startup_first_frame_10k_vs_minimal_ratio (the same at 10,000 games)
//   BENCH startup_list_ready_vs_minimal_ratio    (10,000 games, list shown vs the minimal's first frame)
//   BENCH startup_longest_stall_ms               (1,000 games: the longest the window's thread was
//                                                 kept from its events, from the first frame to 3 s
//                                                 after the list)
//   BENCH startup_longest_stall_10k_ms           (the same at 10,000 games)
//   BENCH idle_rss_vs_minimal_ratio              (1,000 games whose covers are videos, the first
//                                                 selected; 30 s after start)
//   BENCH idle_cpu_ms_per_minute                 (the same launcher, shown but not the active window
//                                                 once the minimal program opened; 30 s to 60 s)
//   BENCH idle_cpu_active_images_ms_per_minute   (1,000 games with image covers, the launcher the
//                                                 active window; 10 s to 40 s after its list)
//   BENCH video_cover_cpu_vs_minimal_video_ratio (one video cover playing, against the minimal
//                                                 program playing the same file in an item of the
//                                                 cover's size through the same libmpv render API)
//   BENCH video_cover_cpu_vs_decode_ratio        (one video cover playing, minus idle, against ffmpeg
//                                                 decoding the same file in real time to no output)

#include "benchsupport.h"
#include "cataloguewriter.h"
#include "nginxserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kPairs = 5;
constexpr auto kDeadline = 90s;

std::int64_t monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Resident memory of a process in MiB.
double residentMib(qint64 pid) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        fail(u"cannot read the memory of process %1"_s.arg(pid));
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    fail(u"no VmRSS for process %1"_s.arg(pid));
}

// Processor time of each thread of a process so far, in milliseconds, by thread id: the
// scheduler's own account in nanoseconds (the clock ticks of /proc/PID/stat are too coarse for an
// idle process).
QMap<QString, double> cpuMsByThread(qint64 pid) {
    const QString tasks = u"/proc/%1/task"_s.arg(pid);
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        fail(u"cannot read the threads of process %1"_s.arg(pid));
    QMap<QString, double> byThread;
    for (const QString& task : threads) {
        QFile schedstat(tasks + u'/' + task + u"/schedstat"_s);
        if (schedstat.open(QIODevice::ReadOnly))
            byThread.insert(task, schedstat.readAll().split(' ').value(0).toDouble() / 1e6);
    }
    return byThread;
}

// Processor time used between two readings: threads that started meanwhile count whole, threads
// that ended meanwhile are left out (their last moments are lost, never subtracted).
double cpuMsBetween(const QMap<QString, double>& before, const QMap<QString, double>& after) {
    double total = 0;
    for (auto thread = after.cbegin(); thread != after.cend(); ++thread)
        total += thread.value() - before.value(thread.key());
    return total;
}

// Processor time per thread name (threads of one name added up), in milliseconds.
QMap<QString, double> threadCpuMs(qint64 pid) {
    QMap<QString, double> byName;
    const QString tasks = u"/proc/%1/task"_s.arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + task + u"/comm"_s);
        QFile schedstat(tasks + u'/' + task + u"/schedstat"_s);
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
            continue;
        byName[QString::fromUtf8(comm.readAll().trimmed())] +=
            schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return byName;
}

// Prints where a process's time went between two readings, for whoever works on it.
void printThreadShares(const QString& label, const QMap<QString, double>& before,
                       const QMap<QString, double>& after, double seconds) {
    QStringList shares;
    for (auto thread = after.cbegin(); thread != after.cend(); ++thread) {
        const double perSecond = (thread.value() - before.value(thread.key())) / seconds;
        if (perSecond >= 0.01)
            shares.append(u"%1 %2"_s.arg(thread.key()).arg(perSecond, 0, 'f', 2));
    }
    print(label + u", ms of processor per second by thread: "_s + shares.join(u", "_s));
}

void sleepFor(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

// A started program whose frame reports are read as they come.
class Run {
public:
    Run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setProcessEnvironment(environment);
        m_started = monotonicNow();
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(10000))
            fail(u"%1 did not start: %2"_s.arg(program, m_process.errorString()));
    }
    ~Run() {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    qint64 pid() const { return m_process.processId(); }

    // Milliseconds from the start to the report, waiting for it up to the deadline.
    double waitFor(const QString& report) {
        return static_cast<double>(waitForValue(report) - m_started) / 1e6;
    }

    // The report's own figure, in milliseconds (it carries a duration in nanoseconds).
    double waitForSpan(const QString& report) { return static_cast<double>(waitForValue(report)) / 1e6; }

private:
    std::int64_t waitForValue(const QString& report) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < std::chrono::milliseconds(kDeadline).count()) {
            if (const std::optional<std::int64_t> value = find(report))
                return *value;
            if (m_process.state() != QProcess::Running)
                fail(u"%1 ended before its %2: %3"_s.arg(m_process.program(), report,
                                                         QString::fromUtf8(m_output.right(2000))));
            m_process.waitForReadyRead(100);
            m_output += m_process.readAll();
        }
        fail(u"%1 wrote no %2 within the deadline: %3"_s.arg(m_process.program(), report,
                                                             QString::fromUtf8(m_output.right(2000))));
    }

    std::optional<std::int64_t> find(const QString& report) const {
        const QByteArray marker = "frame-report " + report.toUtf8() + ' ';
        const qsizetype at = m_output.indexOf(marker);
        if (at < 0)
            return std::nullopt;
        const qsizetype end = m_output.indexOf('\n', at);
        if (end < 0)
            return std::nullopt;
        return m_output.mid(at + marker.size(), end - at - marker.size()).trimmed().toLongLong();
    }

    QProcess m_process;
    QByteArray m_output;
    std::int64_t m_started = 0;
};

class Bench {
public:
    void prepare() {
        if (!m_root.isValid())
            fail(u"no temporary folder"_s);
        const QString images = m_root.filePath(u"www/content/images"_s);
        QDir().mkpath(images);
        QImage cover(640, 360, QImage::Format_RGB32);
        cover.fill(QColor(40, 90, 160));
        if (!cover.save(images + u"/cover.png"_s))
            fail(u"cannot write the cover"_s);
        m_video = images + u"/cover.mp4"_s;
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                   u"testsrc2=size=1280x720:rate=30"_s, u"-t"_s, u"10"_s, u"-c:v"_s,
                                   u"libx264"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-y"_s, m_video});
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
            fail(u"ffmpeg could not make the video (run scripts/setup): "_s +
                 QString::fromUtf8(ffmpeg.readAll()));

        m_server = std::make_unique<NginxServer>(m_root.filePath(u"www"_s));
        if (!m_server->start())
            fail(m_server->errorString());
        const std::string base = m_server->baseUrl().toString().toStdString() + "/content/";
        for (const int count : {1000, 10000})
            writeCatalogue(u"c%1"_s.arg(count), count, {base, base + "images/cover.png", false, {}});
        writeCatalogue(u"video"_s, 100, {base, base + "images/cover.mp4", true, base + "images/cover.png"});
        writeCatalogue(u"v1000"_s, 1000, {base, base + "images/cover.mp4", true, base + "images/cover.png"});

        m_launcher = QCoreApplication::applicationDirPath() + u"/pavlora-launcher"_s;
        m_minimal = QCoreApplication::applicationDirPath() + u"/startup_minimal"_s;
        m_minimalVideo = QCoreApplication::applicationDirPath() + u"/startup_minimal_video"_s;
        for (const QString& program : {m_launcher, m_minimal, m_minimalVideo}) {
            if (!QFile::exists(program))
                fail(program + u" is missing"_s);
        }
    }

    // One start of the launcher per catalogue so that it is cached (with the cover) when measured.
    void warmUp(const QString& catalogue) {
        Run run(m_launcher, {}, launcherEnvironment(catalogue));
        run.waitFor(u"list-ready"_s);
        sleepFor(3s);
    }

    // Medians of interleaved starts: the launcher's first frame and list, the minimal's first frame.
    struct StartTimes {
        double launcherFirstFrame;
        double launcherListReady;
        double minimalFirstFrame;
        // The longest the launcher's window thread was kept from its events from its first frame
        // to three seconds after the list.
        double launcherLongestStall;
    };
    StartTimes startTimes(const QString& catalogue, int rows) {
        std::vector<double> first, list, minimal, stall;
        for (int pair = 0; pair < kPairs; ++pair) {
            {
                Run run(m_launcher, {}, launcherEnvironment(catalogue));
                first.push_back(run.waitFor(u"first-frame"_s));
                list.push_back(run.waitFor(u"list-ready"_s));
                stall.push_back(run.waitForSpan(u"longest-stall"_s));
            }
            {
                Run run(m_minimal, {QString::number(rows)}, minimalEnvironment());
                minimal.push_back(run.waitFor(u"first-frame"_s));
            }
        }
        return {median(first), median(list), median(minimal), median(stall)};
    }

    struct Idle {
        double launcherRss;
        double minimalRss;
        double launcherCpuMsPerMinute;
        double minimalCpuMsPerMinute;
    };
    Idle idle(const QString& catalogue, int rows) {
        Run launcher(m_launcher, {}, launcherEnvironment(catalogue));
        launcher.waitFor(u"list-ready"_s);
        Run minimal(m_minimal, {QString::number(rows)}, minimalEnvironment());
        minimal.waitFor(u"first-frame"_s);
        sleepFor(30s);
        const double launcherRss = residentMib(launcher.pid());
        const double minimalRss = residentMib(minimal.pid());
        const QMap<QString, double> launcherBefore = cpuMsByThread(launcher.pid());
        const QMap<QString, double> minimalBefore = cpuMsByThread(minimal.pid());
        const QMap<QString, double> threadsBefore = threadCpuMs(launcher.pid());
        sleepFor(30s);
        printThreadShares(u"idle"_s, threadsBefore, threadCpuMs(launcher.pid()), 30.0);
        return {launcherRss, minimalRss, cpuMsBetween(launcherBefore, cpuMsByThread(launcher.pid())) * 2,
                cpuMsBetween(minimalBefore, cpuMsByThread(minimal.pid())) * 2};
    }

    // What bounds the idle memory: the launcher showing image covers only, and the minimal program
    // playing the video cover's file through libmpv, each 30 s after its start.
    std::pair<double, double> idleRssBounds(const QString& imageCatalogue, int rows) {
        double images = 0;
        {
            Run launcher(m_launcher, {}, launcherEnvironment(imageCatalogue));
            launcher.waitFor(u"list-ready"_s);
            sleepFor(30s);
            images = residentMib(launcher.pid());
        }
        Run minimal(
            m_minimalVideo,
            {QString::number(rows), u"video"_s, m_server->url(u"/content/images/cover.mp4"_s).toString()},
            minimalEnvironment());
        minimal.waitFor(u"first-frame"_s);
        sleepFor(30s);
        return {images, residentMib(minimal.pid())};
    }

    // Processor time per minute of the launcher alone, the active window, from 10 s after its list
    // for 30 s.
    double activeCpuMsPerMinute(const QString& catalogue) {
        Run launcher(m_launcher, {}, launcherEnvironment(catalogue));
        launcher.waitFor(u"list-ready"_s);
        sleepFor(10s);
        const QMap<QString, double> before = cpuMsByThread(launcher.pid());
        const QMap<QString, double> threadsBefore = threadCpuMs(launcher.pid());
        sleepFor(30s);
        printThreadShares(u"active, images"_s, threadsBefore, threadCpuMs(launcher.pid()), 30.0);
        return cpuMsBetween(before, cpuMsByThread(launcher.pid())) * 2;
    }

    // Processor time per second of the launcher with the selected card's video cover playing, and
    // of ffmpeg decoding the same file in real time.
    std::pair<double, double> videoCpuPerSecond() {
        constexpr auto kSpan = 20s;
        Run launcher(m_launcher, {}, launcherEnvironment(u"video"_s));
        launcher.waitFor(u"list-ready"_s);
        sleepFor(10s);
        const QMap<QString, double> before = cpuMsByThread(launcher.pid());
        const QMap<QString, double> threadsBefore = threadCpuMs(launcher.pid());
        sleepFor(kSpan);
        const double launcherPerSecond = cpuMsBetween(before, cpuMsByThread(launcher.pid())) / 20.0;
        printThreadShares(u"video cover"_s, threadsBefore, threadCpuMs(launcher.pid()), 20.0);

        {
            // The fair yardstick: the minimal program playing the same file in an item of a
            // card's cover size through the same libmpv render API.
            Run minimal(m_minimalVideo,
                        {u"100"_s, u"video"_s, m_server->url(u"/content/images/cover.mp4"_s).toString()},
                        minimalEnvironment());
            minimal.waitFor(u"first-frame"_s);
            sleepFor(10s);
            const QMap<QString, double> minimalBefore = cpuMsByThread(minimal.pid());
            sleepFor(kSpan);
            m_minimalVideoPerSecond = cpuMsBetween(minimalBefore, cpuMsByThread(minimal.pid())) / 20.0;
            print(u"minimal program playing the same video: %1 ms of processor per second"_s.arg(
                m_minimalVideoPerSecond, 0, 'f', 1));
        }

        QProcess ffmpeg;
        ffmpeg.start(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-re"_s, u"-stream_loop"_s, u"-1"_s, u"-i"_s,
                                   m_video, u"-an"_s, u"-f"_s, u"null"_s, u"-"_s});
        if (!ffmpeg.waitForStarted(10000))
            fail(u"ffmpeg did not start"_s);
        sleepFor(2s);
        const QMap<QString, double> ffmpegBefore = cpuMsByThread(ffmpeg.processId());
        sleepFor(kSpan);
        const double ffmpegPerSecond = cpuMsBetween(ffmpegBefore, cpuMsByThread(ffmpeg.processId())) / 20.0;
        ffmpeg.kill();
        ffmpeg.waitForFinished(10000);
        return {launcherPerSecond, ffmpegPerSecond};
    }

    double minimalVideoPerSecond() const { return m_minimalVideoPerSecond; }

private:
    void writeCatalogue(const QString& name, int count, benchdata::CatalogueOptions options) {
        const QString folder = m_root.filePath(u"www/"_s + name + u"/content/data"_s);
        QDir().mkpath(folder);
        QFile file(folder + u"/projects.json"_s);
        const std::string text = benchdata::CatalogueWriter(20240601, std::move(options)).write(count);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0)
            fail(u"cannot write the catalogue"_s);
    }

    QProcessEnvironment commonEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PAVLORA_REPORT_FRAMES"_s, u"1"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"LIBGL_ALWAYS_SOFTWARE"_s, u"1"_s);
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/pavlora-bench-no-bus"_s);
        return environment;
    }

    QProcessEnvironment launcherEnvironment(const QString& catalogue) {
        QProcessEnvironment environment = commonEnvironment();
        const QString base = m_server->baseUrl().toString() + u'/' + catalogue;
        environment.insert(u"PAVLORA_CONTENT_URL"_s, base);
        environment.insert(u"PAVLORA_ANALYTICS_URL"_s, m_server->url(u"/capture/"_s).toString());
        environment.insert(u"PAVLORA_DATA_DIR"_s, m_root.filePath(u"data-"_s + catalogue));
        // Each start is a first instance with a runtime folder of its own.
        const QString runtime = m_root.filePath(u"runtime-%1"_s.arg(++m_runs));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        environment.insert(u"XDG_DATA_HOME"_s, m_root.filePath(u"share"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, m_root.filePath(u"cache"_s));
        environment.insert(u"LANG"_s, u"en_US.UTF-8"_s);
        return environment;
    }

    QProcessEnvironment minimalEnvironment() const { return commonEnvironment(); }

public:
    // Prints the environment of a start against `catalogue` as shell assignments, for work by hand.
    void printEnvironment(const QString& catalogue) {
        const QProcessEnvironment environment = launcherEnvironment(catalogue);
        for (const QString& name : environment.keys()) {
            if (name.startsWith(u"PAVLORA_"_s) || name.startsWith(u"XDG_"_s) || name == u"DISPLAY"_s ||
                name == u"XAUTHORITY"_s || name == u"QT_QPA_PLATFORM"_s ||
                name == u"LIBGL_ALWAYS_SOFTWARE"_s || name == u"DBUS_SESSION_BUS_ADDRESS"_s ||
                name == u"LANG"_s)
                print(u"export %1='%2'"_s.arg(name, environment.value(name)));
        }
        print(u"# then start: "_s + m_launcher);
    }

private:
    QTemporaryDir m_root;
    std::unique_ptr<NginxServer> m_server;
    QString m_video;
    QString m_launcher;
    QString m_minimal;
    QString m_minimalVideo;
    int m_runs = 0;
    double m_minimalVideoPerSecond = 0;
};

volatile std::sig_atomic_t servingStopped = 0;

void stopServing(int) {
    servingStopped = 1;
}

// Starts this program again under a virtual X server of its own.
[[noreturn]] void reexecUnderXvfb(char** argv) {
    std::vector<char*> arguments{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                 const_cast<char*>("-s"), const_cast<char*>("-screen 0 1920x1080x24")};
    for (char** argument = argv; *argument; ++argument)
        arguments.push_back(*argument);
    arguments.push_back(nullptr);
    execvp("xvfb-run", arguments.data());
    std::fprintf(stderr, "startup_bench: xvfb-run is missing; run scripts/setup\n");
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        reexecUnderXvfb(argv);
    QCoreApplication app(argc, argv);
    Bench bench;
    bench.prepare();
    // "startup_bench idle" measures only the idle cost, for work on it.
    if (app.arguments().value(1) == u"idle"_s) {
        bench.warmUp(u"v1000"_s);
        const Bench::Idle idle = bench.idle(u"v1000"_s, 1000);
        print(u"idle: %1 MiB vs minimal %2 MiB; %3 ms of processor per minute"_s
                  .arg(idle.launcherRss, 0, 'f', 1)
                  .arg(idle.minimalRss, 0, 'f', 1)
                  .arg(idle.launcherCpuMsPerMinute, 0, 'f', 1));
        bench.warmUp(u"c1000"_s);
        const auto [images, minimalVideo] = bench.idleRssBounds(u"c1000"_s, 1000);
        print(u"idle with image covers only: %1 MiB; the minimal program playing the video: %2 MiB"_s
                  .arg(images, 0, 'f', 1)
                  .arg(minimalVideo, 0, 'f', 1));
        return 0;
    }
    // "startup_bench serve NAME" (c1000, c10000 or video) warms that catalogue, prints the
    // environment of a start against it and keeps serving until interrupted (SIGINT or SIGTERM to this
    // program): for profiling by hand.
    if (app.arguments().value(1) == u"serve"_s) {
        const QString catalogue = app.arguments().value(2, u"c1000"_s);
        bench.warmUp(catalogue);
        bench.printEnvironment(catalogue);
        // Until interrupted; then the server and the X server end with this program.
        std::signal(SIGINT, stopServing);
        std::signal(SIGTERM, stopServing);
        while (!servingStopped)
            sleepFor(200ms);
        return 0;
    }
    // "startup_bench video" measures only the video cover, for work on it.
    if (app.arguments().value(1) == u"video"_s) {
        bench.warmUp(u"video"_s);
        const auto [videoPerSecond, decodePerSecond] = bench.videoCpuPerSecond();
        print(u"video cover: %1 ms of processor per second vs ffmpeg decoding %2"_s
                  .arg(videoPerSecond, 0, 'f', 1)
                  .arg(decodePerSecond, 0, 'f', 1));
        return 0;
    }
    // "startup_bench start" measures only the starts, for work on them.
    if (app.arguments().value(1) == u"start"_s) {
        for (const auto& [catalogue, rows] : {std::pair(u"c1000"_s, 1000), std::pair(u"c10000"_s, 10000)}) {
            bench.warmUp(catalogue);
            const Bench::StartTimes times = bench.startTimes(catalogue, rows);
            print(u"%1: first frame %2 ms, list %3 ms vs minimal %4 ms; longest window-thread stall %5 ms"_s
                      .arg(catalogue)
                      .arg(times.launcherFirstFrame)
                      .arg(times.launcherListReady)
                      .arg(times.minimalFirstFrame)
                      .arg(times.launcherLongestStall));
        }
        return 0;
    }
    for (const QString& catalogue : {u"c1000"_s, u"c10000"_s, u"video"_s, u"v1000"_s})
        bench.warmUp(catalogue);

    const Bench::StartTimes thousand = bench.startTimes(u"c1000"_s, 1000);
    print(u"1,000 games: first frame %1 ms (list %2 ms) vs minimal %3 ms; longest window-thread stall %4 ms"_s
              .arg(thousand.launcherFirstFrame)
              .arg(thousand.launcherListReady)
              .arg(thousand.minimalFirstFrame)
              .arg(thousand.launcherLongestStall));
    const Bench::StartTimes tenThousand = bench.startTimes(u"c10000"_s, 10000);
    print(u"10,000 games: first frame %1 ms, list %2 ms vs minimal %3 ms; longest window-thread stall %4 ms"_s
              .arg(tenThousand.launcherFirstFrame)
              .arg(tenThousand.launcherListReady)
              .arg(tenThousand.minimalFirstFrame)
              .arg(tenThousand.launcherLongestStall));
    const Bench::Idle idle = bench.idle(u"v1000"_s, 1000);
    print(u"idle, 1,000 games, video covers: %1 MiB vs minimal %2 MiB; %3 vs %4 ms of processor per minute"_s
              .arg(idle.launcherRss, 0, 'f', 1)
              .arg(idle.minimalRss, 0, 'f', 1)
              .arg(idle.launcherCpuMsPerMinute, 0, 'f', 0)
              .arg(idle.minimalCpuMsPerMinute, 0, 'f', 0));
    const double activeImages = bench.activeCpuMsPerMinute(u"c1000"_s);
    print(u"active, 1,000 games, image covers: %1 ms of processor per minute"_s.arg(activeImages, 0, 'f', 0));
    const auto [videoPerSecond, decodePerSecond] = bench.videoCpuPerSecond();
    const double idlePerSecond = idle.launcherCpuMsPerMinute / 60.0;
    print(u"video cover: %1 ms of processor per second (idle %2) vs ffmpeg decoding %3"_s
              .arg(videoPerSecond, 0, 'f', 1)
              .arg(idlePerSecond, 0, 'f', 1)
              .arg(decodePerSecond, 0, 'f', 1));

    print(u"BENCH startup_first_frame_vs_minimal_ratio %1"_s.arg(
        thousand.launcherFirstFrame / thousand.minimalFirstFrame, 0, 'f', 3));
    print(u"BENCH startup_first_frame_10k_vs_minimal_ratio %1"_s.arg(
        tenThousand.launcherFirstFrame / tenThousand.minimalFirstFrame, 0, 'f', 3));
    print(u"BENCH startup_list_ready_vs_minimal_ratio %1"_s.arg(
        tenThousand.launcherListReady / tenThousand.minimalFirstFrame, 0, 'f', 3));
    print(u"BENCH startup_longest_stall_ms %1"_s.arg(thousand.launcherLongestStall, 0, 'f', 1));
    print(u"BENCH startup_longest_stall_10k_ms %1"_s.arg(tenThousand.launcherLongestStall, 0, 'f', 1));
    print(u"BENCH idle_rss_vs_minimal_ratio %1"_s.arg(idle.launcherRss / idle.minimalRss, 0, 'f', 3));
    print(u"BENCH idle_cpu_ms_per_minute %1"_s.arg(idle.launcherCpuMsPerMinute, 0, 'f', 1));
    print(u"BENCH idle_cpu_active_images_ms_per_minute %1"_s.arg(activeImages, 0, 'f', 1));
    print(u"BENCH video_cover_cpu_vs_minimal_video_ratio %1"_s.arg(
        videoPerSecond / std::max(bench.minimalVideoPerSecond(), 0.1), 0, 'f', 3));
    print(u"BENCH video_cover_cpu_vs_decode_ratio %1"_s.arg(
        std::max(0.0, videoPerSecond - idlePerSecond) / std::max(decodePerSecond, 0.1), 0, 'f', 3));
    return 0;
}
