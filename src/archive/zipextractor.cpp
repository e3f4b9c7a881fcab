#include "archive/zipextractor.h"

#include "archive/extractionport.h"
#include "base/exception.h"
#include "base/writefully.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <system_error>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;

QString archiveError(archive* reader) {
    const char* text = archive_error_string(reader);
    return text ? QString::fromUtf8(text) : u"erro desconhecido"_s;
}

ArchiveReader openArchive(const QString& zipPath) {
    ArchiveReader reader(archive_read_new(), &archive_read_free);
    if (!reader)
        throw Exception(u"Não foi possível preparar a leitura do arquivo ZIP."_s);
    // ZIP only. An archive with a central directory is read through it (libarchive prefers that
    // reader whenever it finds one): that is where entry types and Unix modes are recorded, so links
    // and special files are seen for what they are. The streaming reader takes the rest, such as an
    // archive without entries or one whose end is cut off; it sees every entry as a plain file or
    // folder, and reports damaged data.
    archive_read_support_format_zip(reader.get());
#ifdef Q_OS_WIN
    const int status = archive_read_open_filename_w(
        reader.get(), reinterpret_cast<const wchar_t*>(zipPath.utf16()), ZipExtractor::readBlockSize);
#else
    const int status = archive_read_open_filename(reader.get(), QFile::encodeName(zipPath).constData(),
                                                  ZipExtractor::readBlockSize);
#endif
    if (status != ARCHIVE_OK)
        throw Exception(
            u"Arquivo ZIP inválido ou ilegível (%1): %2"_s.arg(zipPath, archiveError(reader.get())));
    return reader;
}

// Reads the next header; false at the end of the archive.
bool nextHeader(archive* reader, archive_entry** entry) {
    const int status = archive_read_next_header(reader, entry);
    if (status == ARCHIVE_EOF)
        return false;
    // A warning concerns one header field (such as a name in another character set); the entry is
    // still there and its name is checked like any other.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
        throw Exception(u"Arquivo ZIP corrompido: %1"_s.arg(archiveError(reader)));
    return true;
}

QString entryName(archive_entry* entry) {
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* local = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(local);
    return QString();
}

Exception refused(const QString& entryName, const QString& reason) {
    return Exception(u"Entrada '%1' do ZIP recusada: %2."_s.arg(entryName, reason));
}

#ifdef Q_OS_WIN
// Why Windows cannot store a path under its name, if it cannot: a part that names a device
// (opening "CON.txt" reaches the console, "NUL" swallows the data), ends with a dot or a space
// (Windows cuts them, so "a." is "a"), or holds a character Windows refuses in names.
std::optional<QString> windowsNameProblem(const QString& relativePath) {
    static const QStringList devices = {u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s};
    for (const QStringView part : QStringView(relativePath).split(u'/')) {
        const QStringView base = part.left(part.indexOf(u'.')).trimmed();
        const bool numbered = base.size() == 4 && base.at(3) >= u'1' && base.at(3) <= u'9' &&
                              (base.left(3).compare(u"COM", Qt::CaseInsensitive) == 0 ||
                               base.left(3).compare(u"LPT", Qt::CaseInsensitive) == 0);
        if (numbered || devices.contains(base.toString(), Qt::CaseInsensitive))
            return u"o nome é de um dispositivo do Windows"_s;
        if (part.endsWith(u'.') || part.endsWith(u' '))
            return u"o Windows corta o ponto ou o espaço no fim do nome"_s;
        for (const QChar c : part)
            if (c.unicode() < 0x20 || QStringView(u"<>\"|?*").contains(c))
                return u"o Windows não aceita o caractere '%1' em nomes"_s.arg(c);
    }
    return std::nullopt;
}
#endif

enum class PathKind { Missing, Folder, File, Link, Other };

// What is at a path, without following a link there.
PathKind pathKind(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymbolicLink() || info.isJunction())
        return PathKind::Link;
    if (!info.exists())
        return PathKind::Missing;
    if (info.isDir())
        return PathKind::Folder;
    if (info.isFile())
        return PathKind::File;
    return PathKind::Other;
}

#ifdef Q_OS_UNIX
// libarchive converts names to UTF-8 through the thread's character set, and under a plain "C"
// locale every non-ASCII name would be lost. The extracting thread reads with a UTF-8 character
// set, whatever the process's locale.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale()
        : m_locale(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr))) {
        if (m_locale)
            m_previous = uselocale(m_locale);
    }
    ~Utf8ThreadLocale() {
        if (m_locale) {
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    locale_t m_locale;
    locale_t m_previous = LC_GLOBAL_LOCALE;
};
#endif

} // namespace

ZipExtractor::ZipExtractor(QString zipPath, QString outPath)
    : m_zipPath(std::move(zipPath))
    , m_outPath(QDir::cleanPath(outPath)) {}

std::optional<QString> ZipExtractor::safeRelativePath(QStringView name) {
    // A colon is a drive ("C:x", "C:/x") or an alternate data stream on Windows.
    if (name.contains(QChar(u'\0')) || name.contains(u':'))
        return std::nullopt;
    QString unified = name.toString();
    unified.replace(u'\\', u'/');
    if (unified.startsWith(u'/'))
        return std::nullopt;
    QStringList parts;
    for (const QStringView part : QStringView(unified).split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..") {
            if (parts.isEmpty())
                return std::nullopt;
            parts.removeLast();
            continue;
        }
        parts.append(part.toString());
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u'/');
}

bool ZipExtractor::namesFolderItself(QStringView name) {
    for (const QChar c : name) {
        if (c != u'/' && c != u'\\' && c != u'.')
            return false;
    }
    QString unified = name.toString();
    unified.replace(u'\\', u'/');
    const QList<QStringView> parts = QStringView(unified).split(u'/');
    return std::all_of(parts.cbegin(), parts.cend(),
                       [](QStringView part) { return part.isEmpty() || part == u"."; });
}

void ZipExtractor::run() {
#ifdef Q_OS_UNIX
    const Utf8ThreadLocale utf8Names;
#endif
    if (pathKind(m_outPath) != PathKind::Folder)
        throw Exception(u"A pasta de destino da extração não existe: %1"_s.arg(m_outPath));

    // Progress is counted in entries, so their number is needed first: a pass over the headers,
    // which skips the data without decompressing it.
    const qint64 total = countEntries();

    ArchiveReader reader = openArchive(m_zipPath);
    qint64 done = 0;
    archive_entry* entry = nullptr;
    while (nextHeader(reader.get(), &entry)) {
        checkCancelled();
        if (done == total)
            throw Exception(u"O arquivo ZIP mudou durante a extração: %1"_s.arg(m_zipPath));
        extractEntry(reader.get(), entry);
        ++done;
        if (m_progress)
            m_progress(static_cast<double>(done) / static_cast<double>(total));
    }
    if (done != total)
        throw Exception(u"O arquivo ZIP mudou durante a extração: %1"_s.arg(m_zipPath));
}

std::optional<QString> ZipExtractor::checkedRelativePath(archive_entry* entry) const {
    const QString name = entryName(entry);
    // Nothing to write for it, and the folder exists already.
    if (namesFolderItself(name))
        return std::nullopt;
    const std::optional<QString> relativePath = safeRelativePath(name);
    if (!relativePath)
        throw refused(name, u"o caminho não fica dentro da pasta do jogo"_s);
#ifdef Q_OS_WIN
    if (const std::optional<QString> problem = windowsNameProblem(*relativePath))
        throw refused(name, *problem);
#endif
    // The marker says which version the server sent; only the server's entity tag may write it.
    if (!m_skippedTopLevelName.isEmpty() &&
        relativePath->section(u'/', 0, 0).compare(m_skippedTopLevelName, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return relativePath;
}

qint64 ZipExtractor::countEntries() const {
    ArchiveReader reader = openArchive(m_zipPath);
    qint64 count = 0;
    qint64 declaredBytes = 0;
#ifdef Q_OS_WIN
    // Windows' names ignore letter case: two files whose names differ only in it would be one.
    QHash<QString, QString> filesByFoldedName;
#endif
    archive_entry* entry = nullptr;
    while (nextHeader(reader.get(), &entry)) {
        checkCancelled();
        // The whole archive is checked before its first entry is written: every name is safe and
        // every entry a file or a folder.
        if (const std::optional<QString> relativePath = checkedRelativePath(entry)) {
            const auto type = archive_entry_filetype(entry);
            if (archive_entry_hardlink(entry) || (type != AE_IFDIR && type != AE_IFREG))
                throw refused(entryName(entry), type == AE_IFLNK || archive_entry_hardlink(entry)
                                                    ? u"links não são extraídos"_s
                                                    : u"não é arquivo nem pasta"_s);
#ifdef Q_OS_WIN
            if (type == AE_IFREG) {
                const QString folded = relativePath->toCaseFolded();
                const auto earlier = filesByFoldedName.constFind(folded);
                if (earlier != filesByFoldedName.constEnd() && *earlier != *relativePath)
                    throw refused(entryName(entry),
                                  u"no Windows é o mesmo arquivo que '%1' (só muda a caixa das letras)"_s.arg(
                                      *earlier));
                filesByFoldedName.insert(folded, *relativePath);
            }
#endif
        }
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            throw Exception(u"Arquivo ZIP corrompido na entrada '%1': %2"_s.arg(entryName(entry),
                                                                                archiveError(reader.get())));
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0)
            declaredBytes += archive_entry_size(entry);
        ++count;
    }
    checkRoomFor(declaredBytes);
    return count;
}

// Sizes that cannot fit on the volume fail before the first byte is written, with the system's
// own words for it.
void ZipExtractor::checkRoomFor(qint64 declaredBytes) const {
    QStorageInfo volume(m_outPath);
    volume.refresh();
    if (!volume.isValid() || volume.bytesAvailable() < 0 || declaredBytes <= volume.bytesAvailable())
        return;
    throw Exception(u"Falha ao extrair em %1: o arquivo ZIP ocupa %2 bytes e há %3 livres: %4"_s.arg(
        m_outPath, QString::number(declaredBytes), QString::number(volume.bytesAvailable()),
        QString::fromLocal8Bit(std::make_error_code(std::errc::no_space_on_device).message())));
}

void ZipExtractor::extractEntry(archive* reader, archive_entry* entry) {
    const QString name = entryName(entry);
    const std::optional<QString> relativePath = checkedRelativePath(entry);
    if (!relativePath)
        return;

    // ZIP has no hard links, but a reader that reports one gets the same answer as for any link.
    const bool hardlink = archive_entry_hardlink(entry) != nullptr;
    const auto type = archive_entry_filetype(entry);
    if (!hardlink && type == AE_IFDIR) {
        ensureFolders(name, relativePath->split(u'/'));
        return;
    }
    if (!hardlink && type == AE_IFREG) {
        QStringList parents = relativePath->split(u'/');
        parents.removeLast();
        ensureFolders(name, parents);
        writeFile(reader, entry, name, *relativePath);
        return;
    }
    if (hardlink || type == AE_IFLNK)
        throw refused(name, u"links não são extraídos"_s);
    throw refused(name, u"não é arquivo nem pasta"_s);
}

// Makes sure each folder of `parts` below the output folder exists as a real folder. Everything is
// checked before anything is created, so a refused entry leaves no trace.
void ZipExtractor::ensureFolders(const QString& entryName, const QStringList& parts) const {
    QString path = m_outPath;
    qsizetype firstMissing = parts.size();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path += u'/' + parts[i];
        const PathKind kind = pathKind(path);
        if (kind == PathKind::Folder)
            continue;
        if (kind == PathKind::Missing) {
            firstMissing = i;
            break;
        }
        if (kind == PathKind::Link)
            throw refused(entryName, u"o caminho passa pelo link %1"_s.arg(path));
        throw refused(entryName, u"%1 já existe e não é uma pasta"_s.arg(path));
    }
    path = m_outPath;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path += u'/' + parts[i];
        if (i >= firstMissing && !QDir().mkdir(path))
            throw Exception(
                u"Falha ao extrair '%1': não foi possível criar a pasta %2"_s.arg(entryName, path));
    }
}

void ZipExtractor::writeFile(archive* reader, archive_entry* entry, const QString& entryName,
                             const QString& relativePath) const {
    const QString target = m_outPath + u'/' + relativePath;
    switch (pathKind(target)) {
    case PathKind::Missing:
    case PathKind::File:
        break;
    case PathKind::Link:
        throw refused(entryName, u"%1 é um link"_s.arg(target));
    case PathKind::Folder:
        throw refused(entryName, u"já existe uma pasta em %1"_s.arg(target));
    case PathKind::Other:
        throw refused(entryName, u"%1 já existe e não é um arquivo comum"_s.arg(target));
    }

    QFile file;
#ifdef Q_OS_UNIX
    // Executable bits survive when the archive recorded a Unix mode with any of them; files get the
    // ordinary modes, never set-user-id, set-group-id or sticky bits.
    const mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
    const int descriptor = ::open(QFile::encodeName(target).constData(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor < 0) {
        const int code = errno;
        throw Exception(u"Falha ao extrair '%1' em %2: %3"_s.arg(
            entryName, target, QString::fromLocal8Bit(std::strerror(code))));
    }
    if (!file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw Exception(u"Falha ao extrair '%1' em %2: %3"_s.arg(entryName, target, file.errorString()));
    }
#else
    file.setFileName(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw Exception(u"Falha ao extrair '%1' em %2: %3"_s.arg(entryName, target, file.errorString()));
#endif

    const auto failWith = [&](const QString& reason) {
        file.close();
        QFile::remove(target);
        return Exception(u"Falha ao extrair '%1': %2"_s.arg(entryName, reason));
    };
    // Blocks come straight from libarchive's buffers (stored data is not copied on the way). ZIP
    // data arrives in order; a gap would be a hole in the file, written as one.
    qint64 written = 0;
    // The reader checks the size only once the data has ended; by then a header that understates it
    // could have filled the disk.
    // -1: the header declares no size.
    const qint64 declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    for (;;) {
        if (m_cancelled && m_cancelled())
            throw failWith(u"extração cancelada"_s);
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        // Any status here, warnings included, means the data is not what the archive promised
        // (a wrong size, a bad checksum, a damaged stream).
        if (status != ARCHIVE_OK)
            throw failWith(archiveError(reader));
        if (offset < written)
            throw failWith(u"dados fora de ordem"_s);
        if (offset > written && !file.seek(offset))
            throw failWith(file.errorString());
        const auto length = static_cast<qint64>(size);
        if (declared >= 0 && offset + length > declared)
            throw failWith(u"a entrada tem mais dados do que os %1 bytes que declara"_s.arg(declared));
        if (length > 0 && !writeFully(file, static_cast<const char*>(block), length))
            throw failWith(file.errorString());
        written = offset + length;
    }
    if (file.size() < written && !file.resize(written))
        throw failWith(file.errorString());
#ifdef Q_OS_UNIX
    // Also for a file that existed: open() applies the mode only to new files.
    if (::fchmod(file.handle(), mode) != 0) {
        const int code = errno;
        throw failWith(QString::fromLocal8Bit(std::strerror(code)));
    }
#endif
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw failWith(file.errorString());
}

void ZipExtractor::checkCancelled() const {
    if (m_cancelled && m_cancelled())
        throw Exception(u"Extração cancelada."_s);
}

void ZipExtraction::extractZipInBackground(const ExtractionMessage& message, ExtractionPort* port) {
    try {
        ZipExtractor extractor(message.zipPath, message.outPath);
        extractor.setSkippedTopLevelName(message.skippedTopLevelName);
        extractor.setProgressCallback([port](double fraction) { port->send(fraction); });
        extractor.setCancelCheck([port, cancelled = message.cancelled]() {
            return port->isCancelled() || (cancelled && cancelled->load());
        });
        extractor.run();
        port->send(ExtractionDone{});
    } catch (const Exception& error) {
        port->send(ExtractionFailure{error.message(), error.stackTrace()});
    } catch (const std::exception& error) {
        port->send(ExtractionFailure{QString::fromLocal8Bit(error.what()), captureStackTrace()});
    } catch (...) {
        port->send(ExtractionFailure{u"Erro desconhecido na extração."_s, captureStackTrace()});
    }
}
