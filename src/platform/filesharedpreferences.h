#pragma once

#include "platform/sharedpreferences.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>

class FileWriteQueue;

// The preference store kept as one JSON file. Every write replaces the file atomically and
// durably (a new file of its own name, flushed to disk, then renamed over the old one) before it
// completes, so a crash leaves the old or the new content. Writes go to the file's one writer
// (FileWriteQueue), shared by every store of that file, and land in the order they were asked; a
// write that fails is tried again a few times before it is reported as failed, and its values stay
// in memory for the next write. Opening reads the file after the writes already handed over. A
// file that cannot be read is moved aside and the store starts empty.
//
// Long texts (such as a cached catalogue) are not kept in memory once they are in the file: a
// read of one reads the file, and a write of another value copies it from the file on the
// writer thread. Until its write has completed a new long text stays in memory.
class FileSharedPreferences : public SharedPreferences {
public:
    // Replaces the file with the bytes, durably; false when it could not. Blocking: it runs on the
    // file's writer thread. Tests hand in one they can hold, or make fail.
    using WriteFile = std::function<bool(const QString& filePath, const QByteArray& bytes)>;
    static bool writeDurably(const QString& filePath, const QByteArray& bytes);

    // How often a failed write is tried in all, and the pause before each new try.
    static constexpr int kWriteAttempts = 3;
    static constexpr std::chrono::milliseconds kRetryPause{200};

    // Reads the file on its writer thread, after the writes handed over so far.
    static QCoro::Task<std::shared_ptr<FileSharedPreferences>> open(QString filePath,
                                                                    WriteFile write = writeDurably);

    std::optional<QString> getString(const QString& key) const override;
    // A long text is read from the file on a worker thread.
    QCoro::Task<std::optional<QString>> readString(QString key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    QCoro::Task<bool> setString(const QString& key, const QString& value) override;
    QCoro::Task<bool> setBool(const QString& key, bool value) override;
    QCoro::Task<bool> remove(const QString& key) override;

    const QString& filePath() const { return m_filePath; }

    // `onDisk`: keys of long texts that are in the file and not in `values`.
    FileSharedPreferences(QString filePath, QHash<QString, QVariant> values, QStringList order = {},
                          QSet<QString> onDisk = {}, WriteFile write = writeDurably);

    // Texts longer than this many characters are read from the file when needed.
    static constexpr qsizetype kLongText = 16 * 1024;
    ~FileSharedPreferences() override;

private:
    QCoro::Task<bool> persist();
    void noteStored(const QString& key);

    QString m_filePath;
    QHash<QString, QVariant> m_values;
    QSet<QString> m_onDisk;
    // The number of the last write of each key, so that a long text leaves memory only when no
    // later write replaced it.
    QHash<QString, quint64> m_lastWrite;
    quint64 m_writes = 0;
    // Expires with the store, for writes that complete after it is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    QStringList m_order; // keys in the order they were first stored, so the file stays stable
    WriteFile m_write;
    std::shared_ptr<FileWriteQueue> m_queue;
};

// The preference store of this process, in the application-data folder; opened once per folder
// and shared by every caller.
QCoro::Task<std::shared_ptr<SharedPreferences>> openSharedPreferences();
