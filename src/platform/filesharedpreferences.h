#pragma once

#include "platform/sharedpreferences.h"

#include <QHash>
#include <QThreadPool>
#include <QVariant>

// The preference store kept as one JSON file. Every write replaces the file atomically and
// durably (a new file flushed to disk, then renamed over the old one) before it completes, so a
// crash leaves the old or the new content. Writes run on one writer thread, in order. A file
// that cannot be read is moved aside and the store starts empty.
class FileSharedPreferences : public SharedPreferences {
public:
    // Reads the file on a worker thread.
    static QCoro::Task<std::shared_ptr<FileSharedPreferences>> open(QString filePath);

    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    QCoro::Task<bool> setString(const QString& key, const QString& value) override;
    QCoro::Task<bool> setBool(const QString& key, bool value) override;
    QCoro::Task<bool> remove(const QString& key) override;

    const QString& filePath() const { return m_filePath; }

    FileSharedPreferences(QString filePath, QHash<QString, QVariant> values, QStringList order = {});
    ~FileSharedPreferences() override;

private:
    QCoro::Task<bool> persist();

    QString m_filePath;
    QHash<QString, QVariant> m_values;
    QStringList m_order; // keys in the order they were first stored, so the file stays stable
    QThreadPool m_writer;
};

// The preference store of this process, in the application-data folder; opened once per folder
// and shared by every caller.
QCoro::Task<std::shared_ptr<SharedPreferences>> openSharedPreferences();
