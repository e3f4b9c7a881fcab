#include "platform/filesharedpreferences.h"

#include "base/debugconsole.h"
#include "base/exception.h"
#include "base/json.h"
#include "platform/apppaths.h"
#include "platform/atomicfile.h"
#include "platform/filewritequeue.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

using namespace Qt::StringLiterals;

namespace {

struct Loaded {
    QHash<QString, QVariant> values;
    QStringList order;
    QSet<QString> onDisk;
};

// Reads the members of the store's file as RapidJSON's reader reports them, without building a
// document: the file is unescaped in place, so a long text costs one pass over it and no copy
// unless it is asked for. Nesting is limited as for any JSON the program reads, and anything but
// an object at the top makes the file unreadable.
class FileReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, FileReader> {
public:
    // Called for each text or truth value of the top-level object, in file order.
    using Member = std::function<void(const QString& key, const char* text, rapidjson::SizeType length)>;
    using Truth = std::function<void(const QString& key, bool value)>;

    FileReader(Member onText, Truth onTruth)
        : m_onText(std::move(onText))
        , m_onTruth(std::move(onTruth)) {}

    // Reads `bytes` (changed in place); throws on anything that is not a JSON object.
    void read(QByteArray& bytes) {
        // The stream ends at the first NUL byte, as a byte-counted one does.
        const qsizetype skipped = Json::byteOrderMarkLength(bytes);
        rapidjson::InsituStringStream stream(bytes.data() + skipped);
        rapidjson::Reader reader;
        const rapidjson::ParseResult result =
            reader.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag>(stream, *this);
        if (m_notObject)
            throw Exception(u"the top-level value is not an object"_s);
        if (m_tooDeep || result.IsError())
            Json::throwReadError(result, m_tooDeep, skipped);
    }

    bool Default() { return m_depth > 0 || refuse(); }
    bool Bool(bool value) {
        if (m_depth == 0)
            return refuse();
        if (m_depth == 1)
            m_onTruth(m_key, value);
        return true;
    }
    bool String(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        if (m_depth == 0)
            return refuse();
        if (m_depth == 1)
            m_onText(m_key, text, length);
        return true;
    }
    bool Key(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        if (m_depth == 1)
            m_key = QString::fromUtf8(text, length);
        return true;
    }
    bool StartObject() { return enter(); }
    bool EndObject(rapidjson::SizeType /*members*/) {
        --m_depth;
        return true;
    }
    bool StartArray() { return m_depth > 0 ? enter() : refuse(); }
    bool EndArray(rapidjson::SizeType /*elements*/) {
        --m_depth;
        return true;
    }

private:
    bool enter() {
        if (++m_depth <= Json::maxDepth)
            return true;
        m_tooDeep = true;
        return false;
    }
    bool refuse() {
        m_notObject = true;
        return false;
    }

    Member m_onText;
    Truth m_onTruth;
    QString m_key;
    int m_depth = 0;
    bool m_tooDeep = false;
    bool m_notObject = false;
};

// The texts under `keys` in the file, for those of them that it holds; nullopt when the file cannot
// be read as the store's JSON. Blocking.
std::optional<QHash<QString, QString>> readTexts(const QString& filePath, const QSet<QString>& keys) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    file.close();
    QHash<QString, QString> texts;
    FileReader reader(
        [&](const QString& key, const char* text, rapidjson::SizeType length) {
            if (keys.contains(key))
                texts.insert(key, QString::fromUtf8(text, length));
        },
        [](const QString&, bool) {});
    try {
        reader.read(bytes);
    } catch (const Exception&) {
        return std::nullopt;
    }
    return texts;
}

Loaded readFile(const QString& filePath) {
    Loaded loaded;
    QFile file(filePath);
    if (!file.exists())
        return loaded;
    QString problem;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        QByteArray bytes = file.readAll();
        file.close();
        FileReader reader(
            [&loaded](const QString& key, const char* text, rapidjson::SizeType length) {
                if (length > FileSharedPreferences::kLongText)
                    loaded.onDisk.insert(key);
                else
                    loaded.values.insert(key, QString::fromUtf8(text, length));
                loaded.order.append(key);
            },
            [&loaded](const QString& key, bool value) {
                loaded.values.insert(key, value);
                loaded.order.append(key);
            });
        try {
            reader.read(bytes);
            return loaded;
        } catch (const Exception& error) {
            problem = error.message();
        }
    }
    // Keep the unreadable file for inspection; start empty.
    const QString aside = AtomicFile::moveAside(filePath);
    debugPrint(u"Preference store unreadable (%1), moved aside to %2"_s.arg(problem, aside));
    return {};
}

} // namespace

FileSharedPreferences::FileSharedPreferences(QString filePath, QHash<QString, QVariant> values,
                                             QStringList order, QSet<QString> onDisk, WriteFile write)
    : m_filePath(std::move(filePath))
    , m_values(std::move(values))
    , m_onDisk(std::move(onDisk))
    , m_order(std::move(order))
    , m_write(std::move(write))
    , m_queue(FileWriteQueue::forFile(m_filePath)) {}

// The file's writer, when this is its last store, finishes the writes still under way.
FileSharedPreferences::~FileSharedPreferences() = default;

bool FileSharedPreferences::writeDurably(const QString& filePath, const QByteArray& bytes) {
    return AtomicFile::write(filePath, bytes, u"Preference store"_s);
}

QCoro::Task<std::shared_ptr<FileSharedPreferences>> FileSharedPreferences::open(QString filePath,
                                                                                WriteFile write) {
    const std::shared_ptr<FileWriteQueue> queue = FileWriteQueue::forFile(filePath);
    // GCC 12 mishandles temporaries with destructors inside a co_await expression: keep the
    // future in a variable of its own.
    QFuture<Loaded> reading = queue->run([filePath]() { return readFile(filePath); });
    Loaded loaded = co_await reading;
    co_return std::make_shared<FileSharedPreferences>(filePath, std::move(loaded.values),
                                                      std::move(loaded.order), std::move(loaded.onDisk),
                                                      std::move(write));
}

std::optional<QString> FileSharedPreferences::getString(const QString& key) const {
    // The file holds the text: every write since it left memory copied it over unchanged, and a
    // write in progress replaces the file in one step.
    if (m_onDisk.contains(key)) {
        const std::optional<QHash<QString, QString>> texts = readTexts(m_filePath, {key});
        if (!texts || !texts->contains(key)) {
            debugPrint(
                u"Preference store: the text under %1 could not be read from %2"_s.arg(key, m_filePath));
            return std::nullopt;
        }
        return texts->value(key);
    }
    const auto it = m_values.constFind(key);
    if (it == m_values.cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

QCoro::Task<std::optional<QString>> FileSharedPreferences::readString(QString key) const {
    if (!m_onDisk.contains(key))
        co_return getString(key);
    // The file is only ever replaced whole, so a read beside a write finds the old or the new one.
    const QString path = m_filePath;
    QFuture<std::optional<QHash<QString, QString>>> reading =
        QtConcurrent::run([path, key]() { return readTexts(path, {key}); });
    const std::optional<QHash<QString, QString>> texts = co_await reading;
    if (!texts || !texts->contains(key)) {
        debugPrint(u"Preference store: the text under %1 could not be read from %2"_s.arg(key, path));
        co_return std::nullopt;
    }
    co_return texts->value(key);
}

std::optional<bool> FileSharedPreferences::getBool(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.cend() || it->typeId() != QMetaType::Bool)
        return std::nullopt;
    return it->toBool();
}

QCoro::Task<bool> FileSharedPreferences::setString(const QString& key, const QString& value) {
    noteStored(key);
    m_values.insert(key, value);
    // Copies: the caller's arguments may be gone when the write completes, and so may the store.
    const QString storedKey = key;
    const bool longText = value.size() > kLongText;
    const quint64 write = m_lastWrite.value(key);
    const std::weak_ptr<int> alive = m_alive;
    QCoro::Task<bool> persisting = persist();
    const bool ok = co_await persisting;
    // A long text now in the file leaves memory, unless a later write changed the key since.
    if (ok && longText && !alive.expired() && m_lastWrite.value(storedKey) == write) {
        m_values.remove(storedKey);
        m_onDisk.insert(storedKey);
    }
    co_return ok;
}

QCoro::Task<bool> FileSharedPreferences::setBool(const QString& key, bool value) {
    noteStored(key);
    m_values.insert(key, value);
    return persist();
}

QCoro::Task<bool> FileSharedPreferences::remove(const QString& key) {
    m_lastWrite.insert(key, ++m_writes);
    m_values.remove(key);
    m_onDisk.remove(key);
    m_order.removeOne(key);
    return persist();
}

void FileSharedPreferences::noteStored(const QString& key) {
    m_lastWrite.insert(key, ++m_writes);
    if (!m_values.contains(key) && !m_onDisk.contains(key))
        m_order.append(key);
    m_onDisk.remove(key);
}

QCoro::Task<bool> FileSharedPreferences::persist() {
    // The snapshot is taken now, on the event loop: the values in memory (shared, never changed
    // afterwards) and the keys whose text is in the file. The writer thread writes snapshots in
    // order, so the file always ends with the latest one, and the file it replaces still holds
    // the texts that are only there.
    QList<std::pair<QString, QVariant>> snapshot;
    snapshot.reserve(m_order.size());
    for (const QString& key : std::as_const(m_order))
        snapshot.append({key, m_onDisk.contains(key) ? QVariant() : m_values.value(key)});
    const QSet<QString> onDisk = m_onDisk;
    const QString path = m_filePath;
    QFuture<bool> written = m_queue->run([path, snapshot = std::move(snapshot), onDisk, write = m_write]() {
        QHash<QString, QString> fromFile;
        if (!onDisk.isEmpty()) {
            // A file that is gone or broken loses its long texts (cached copies), not the rest.
            const std::optional<QHash<QString, QString>> texts = readTexts(path, onDisk);
            if (texts)
                fromFile = *texts;
        }
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartObject();
        for (const auto& [key, value] : snapshot) {
            if (onDisk.contains(key) && !fromFile.contains(key))
                continue;
            const QByteArray name = key.toUtf8();
            writer.Key(name.constData(), static_cast<rapidjson::SizeType>(name.size()));
            if (value.typeId() == QMetaType::Bool) {
                writer.Bool(value.toBool());
            } else {
                const QByteArray text =
                    (onDisk.contains(key) ? fromFile.value(key) : value.toString()).toUtf8();
                writer.String(text.constData(), static_cast<rapidjson::SizeType>(text.size()));
            }
        }
        writer.EndObject();
        const QByteArray bytes(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
        // A failure may pass (a folder that was being replaced, a disk briefly full): the write is
        // tried again before it is given up; the file keeps the previous content meanwhile.
        for (int attempt = 1;; ++attempt) {
            if (write(path, bytes))
                return true;
            if (attempt == kWriteAttempts)
                break;
            QThread::msleep(static_cast<unsigned long>(kRetryPause.count()));
        }
        debugPrint(u"Preference store: %1 not written after %2 attempts; the values stay in memory "
                   "and go with the next write"_s.arg(path, QString::number(kWriteAttempts)));
        return false;
    });
    const bool ok = co_await written;
    co_return ok;
}

QCoro::Task<std::shared_ptr<SharedPreferences>> openSharedPreferences() {
    static QHash<QString, std::shared_ptr<FileSharedPreferences>> opened;
    static QHash<QString, QFuture<Loaded>> opening;

    const QString filePath = QDir(AppPaths::appDataDir()).filePath(u"preferences.json"_s);
    if (auto it = opened.constFind(filePath); it != opened.cend())
        co_return *it;
    // Held while the file is read, so the read runs on the file's writer thread after its writes.
    const std::shared_ptr<FileWriteQueue> queue = FileWriteQueue::forFile(filePath);
    if (!opening.contains(filePath))
        opening.insert(filePath, queue->run([filePath]() { return readFile(filePath); }));
    QFuture<Loaded> reading = opening.value(filePath);
    Loaded loaded = co_await reading;
    // Several callers may have waited for the same read: the first one to get here creates the store.
    if (auto it = opened.constFind(filePath); it != opened.cend())
        co_return *it;
    opening.remove(filePath);
    auto store = std::make_shared<FileSharedPreferences>(filePath, std::move(loaded.values),
                                                         std::move(loaded.order), std::move(loaded.onDisk));
    opened.insert(filePath, store);
    co_return store;
}
