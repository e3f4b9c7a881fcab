#include "core/launch/sessionjournal.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/json.h"
#include "platform/apppaths.h"
#include "platform/atomicfile.h"

#include <QCoro/QCoroFuture>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

using namespace Qt::StringLiterals;

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void writeText(Writer& writer, const char* key, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    writer.Key(key);
    writer.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
}

void writeNumber(Writer& writer, const char* key, qint64 number) {
    writer.Key(key);
    writer.Int64(number);
}

QByteArray encode(const QList<SessionJournal::Entry>& entries) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    writer.StartObject();
    writer.Key("sessions");
    writer.StartArray();
    for (const SessionJournal::Entry& entry : entries) {
        writer.StartObject();
        writeText(writer, "game", entry.gameId);
        writeNumber(writer, "pid", entry.pid);
        writeText(writer, "processStart", entry.processStart);
        if (entry.executableName)
            writeText(writer, "executable", *entry.executableName);
        if (!entry.executablePath.isEmpty())
            writeText(writer, "executablePath", entry.executablePath);
        writeNumber(writer, "start", entry.startMs);
        writeNumber(writer, "heartbeat", entry.heartbeatMs);
        writeNumber(writer, "awakeAtStart", entry.clocksAtStart.awakeNs);
        writeNumber(writer, "sinceBootAtStart", entry.clocksAtStart.sinceBootNs);
        writeNumber(writer, "suspended", entry.suspendedMs);
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    return QByteArray(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
}

const Json::Value& required(const Json::Value& object, const char* key) {
    const Json::Value* value = Json::member(object, key);
    if (!value)
        throw Exception(u"\"%1\" is missing"_s.arg(QString::fromLatin1(key)));
    return *value;
}

QString text(const Json::Value& object, const char* key) {
    const Json::Value& value = required(object, key);
    if (!value.IsString())
        throw Exception(u"\"%1\" is not a string"_s.arg(QString::fromLatin1(key)));
    return Json::toString(value);
}

qint64 number(const Json::Value& object, const char* key) {
    const Json::Value& value = required(object, key);
    if (!value.IsInt64())
        throw Exception(u"\"%1\" is not a whole number"_s.arg(QString::fromLatin1(key)));
    return value.GetInt64();
}

QList<SessionJournal::Entry> decode(const QByteArray& bytes) {
    const Json::Document document = Json::parse(bytes);
    if (!document.IsObject())
        throw Exception(u"the top-level value is not an object"_s);
    const Json::Value& sessions = required(document, "sessions");
    if (!sessions.IsArray())
        throw Exception(u"\"sessions\" is not an array"_s);
    QList<SessionJournal::Entry> entries;
    for (const Json::Value& item : sessions.GetArray()) {
        if (!item.IsObject())
            throw Exception(u"a session is not an object"_s);
        SessionJournal::Entry entry;
        entry.gameId = text(item, "game");
        entry.pid = number(item, "pid");
        entry.processStart = text(item, "processStart");
        if (Json::member(item, "executable"))
            entry.executableName = text(item, "executable");
        if (Json::member(item, "executablePath"))
            entry.executablePath = text(item, "executablePath");
        entry.startMs = number(item, "start");
        entry.heartbeatMs = number(item, "heartbeat");
        entry.clocksAtStart = {number(item, "awakeAtStart"), number(item, "sinceBootAtStart")};
        entry.suspendedMs = number(item, "suspended");
        entries.append(entry);
    }
    return entries;
}

// Runs on a worker thread.
QList<SessionJournal::Entry> readFile(const QString& filePath) {
    QFile file(filePath);
    if (!file.exists())
        return {};
    QString problem;
    bool opened = file.open(QIODevice::ReadOnly);
#ifdef Q_OS_WIN
    // While a save replaces the journal, or another program holds it, Windows refuses the open for a
    // moment: that says nothing of its content, so the open is tried again as a save is.
    const QDeadlineTimer deadline(AtomicFile::replaceRetryLimit);
    while (!opened && file.exists() && !deadline.hasExpired()) {
        QThread::msleep(20);
        opened = file.open(QIODevice::ReadOnly);
    }
#endif
    if (!opened) {
        problem = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        file.close();
        try {
            return decode(bytes);
        } catch (const Exception& error) {
            problem = error.message();
        }
    }
    const QString aside = AtomicFile::moveAside(filePath);
    debugPrint(u"[PlaytimeTracker] Session journal unreadable (%1), moved aside to %2"_s.arg(problem, aside));
    return {};
}

} // namespace

SessionJournal::SessionJournal(QString filePath)
    : m_filePath(std::move(filePath)) {
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
}

SessionJournal::~SessionJournal() {
    m_writer.waitForDone();
}

std::shared_ptr<SessionJournal> SessionJournal::platform() {
    return std::make_shared<SessionJournal>(
        QDir(AppPaths::appDataDir()).filePath(u"playtime-sessions.json"_s));
}

QCoro::Task<QList<SessionJournal::Entry>> SessionJournal::load() {
    // After the writes handed over so far, on the same thread.
    QFuture<QList<Entry>> reading =
        QtConcurrent::run(&m_writer, [path = m_filePath] { return readFile(path); });
    QList<Entry> entries = co_await reading;
    co_return entries;
}

QFuture<bool> SessionJournal::save(const QList<Entry>& entries) {
    const QString path = m_filePath;
    if (entries.isEmpty()) {
        return QtConcurrent::run(&m_writer, [path] {
            if (!QFile::exists(path) || QFile::remove(path))
                return true;
            debugPrint(u"[PlaytimeTracker] Session journal: cannot remove %1"_s.arg(path));
            return false;
        });
    }
    const QByteArray bytes = encode(entries);
    return QtConcurrent::run(&m_writer, [path, bytes] {
        return AtomicFile::write(path, bytes, u"[PlaytimeTracker] Session journal"_s);
    });
}
