// Archive entries whose names Windows treats in its own way, extracted on Windows: device names
// (CON, NUL, COM1...) that a file open would reach instead of a file, names that Windows cuts at a
// trailing dot or space, names that differ only in letter case (one file there), and paths longer
// than the old 260-character limit.

#include "archive/zipextractor.h"
#include "base/exception.h"

#include "ziptestarchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Each test packs a few entries into game.zip with ZipTestArchive, runs ZipExtractor on it, and
// checks either the exception's message or the files read back. The archive lies beside the out
// folder, not in it, so a listing of out is empty until something is extracted. One table-driven
// test covers names that must be refused; the other two cover names and lengths that must come
// through.
class WindowsNamesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // QTest calls init before every test and every table row; the assignment deletes the
        // previous folder with all it holds.
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_zip = m_folder->filePath(u"game.zip"_s);
        m_out = m_folder->filePath(u"out"_s);
        QVERIFY(QDir().mkpath(m_out));
    }

    void refusesWhatWindowsCannotStore_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("refused");
        // The harmless readme.txt comes first, so the row also fails if entries ahead of the
        // refused one are already written out.
        QTest::newRow("CON") << QStringList{u"readme.txt"_s, u"CON"_s} << u"CON"_s;
        QTest::newRow("nul with extension") << QStringList{u"data/nul.txt"_s} << u"data/nul.txt"_s;
        QTest::newRow("COM1 folder") << QStringList{u"COM1/save.dat"_s} << u"COM1/save.dat"_s;
        QTest::newRow("lower-case aux") << QStringList{u"aux.cfg"_s} << u"aux.cfg"_s;
        QTest::newRow("LPT9") << QStringList{u"logs/LPT9.log"_s} << u"logs/LPT9.log"_s;
        QTest::newRow("trailing dot") << QStringList{u"notes."_s} << u"notes."_s;
        QTest::newRow("trailing space") << QStringList{u"folder /file.txt"_s} << u"folder /file.txt"_s;
        QTest::newRow("question mark") << QStringList{u"what?.txt"_s} << u"what?.txt"_s;
        // Either name is fine alone; the later one is reported, in its own spelling.
        QTest::newRow("letter case only")
            << QStringList{u"Data/Readme.txt"_s, u"data/README.txt"_s} << u"data/README.txt"_s;
    }
    void refusesWhatWindowsCannotStore() {
        QFETCH(QStringList, names);
        QFETCH(QString, refused);
        ZipTestArchive archive;
        for (const QString& name : names)
            archive.file(name, name.toUtf8());
        archive.writeTo(m_zip);
        // Stays empty when run() throws nothing, and the check for the quoted name then fails.
        QString message;
        try {
            ZipExtractor(m_zip, m_out).run();
        } catch (const Exception& error) {
            message = error.message();
        }
        QVERIFY2(message.contains(u"'%1'"_s.arg(refused)), qPrintable(message));
        // Refused while the headers are checked: nothing was written.
        QCOMPARE(QDir(m_out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void namesThatOnlyLookReservedAreFiles() {
        ZipTestArchive archive;
        // CONFIG, nullable and console merely begin like device names, COM10 has a digit more than
        // COM1, and the dot in a.b is not at the end.
        const QStringList names{u"CONFIG.txt"_s, u"nullable/x.dat"_s, u"COM10"_s, u"console.log"_s,
                                u"a.b/c"_s};
        for (const QString& name : names)
            archive.file(name, name.toUtf8());
        archive.writeTo(m_zip);
        ZipExtractor(m_zip, m_out).run();
        // Each entry holds its own name as content, so data written under another entry's path is
        // noticed.
        for (const QString& name : names) {
            QFile file(QDir(m_out).filePath(name));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
            QCOMPARE(file.readAll(), name.toUtf8());
        }
    }

    void pathsLongerThan260Characters() {
        QString name;
        for (int i = 0; i < 12; ++i)
            name += u"pasta-com-nome-longo-%1/"_s.arg(i);
        name += u"arquivo.dat"_s;
        // Ten parts of 23 characters, two of 24 and the 11 of arquivo.dat make 289; the output
        // folder's path adds the rest.
        QVERIFY(QDir(m_out).filePath(name).size() > 300);
        ZipTestArchive archive;
        archive.file(name, "long");
        archive.writeTo(m_zip);
        ZipExtractor(m_zip, m_out).run();
        QFile file(QDir(m_out).filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("long"));
    }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_zip;
    QString m_out;
};

QTEST_GUILESS_MAIN(WindowsNamesTest)
#include "test_windowsnames.moc"
