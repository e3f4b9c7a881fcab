/*
 * Answers questions about Store packages by running PowerShell one-liners through the operations
 * and reading the first non-blank line they print. One path turns a package name into its family
 * name; the other turns a family name into an app id, asking the Start menu first and the
 * package's manifest second. Lookups that find nothing return an empty optional, which lets
 * resolveStoreAumid go on to the next source and throw when both are exhausted.
 */
#include "core/installation/storepackages.h"

#include "base/debugconsole.h"
#include "base/exception.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

StorePackages::StorePackages(const InstallationOperations& operations)
    : m_operations(operations) {}

QCoro::Task<std::optional<QString>> StorePackages::findStorePackageFamily(QString packageName) {
    // The name is pasted between single quotes inside a double-quoted command line, so a quote,
    // space or semicolon could change the command. The star is let through because Get-AppxPackage
    // takes wildcards in -Name.
    const auto allowed = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'.' || c == u'-' || c == u'_' || c == u'*';
    };
    // Emptiness needs its own test because all_of is true for an empty range.
    if (packageName.isEmpty() || !std::all_of(packageName.begin(), packageName.end(), allowed))
        co_return std::nullopt;
    // storeAvailable may be unset, and calling it then would throw; unset counts as no Store.
    if (!m_operations.storeAvailable || !m_operations.storeAvailable())
        co_return std::nullopt;

    const QString commandLine = u"powershell -NoProfile -Command \"Get-AppxPackage -Name '%1' | "
                                "Select-Object -ExpandProperty PackageFamilyName\""_s.arg(packageName);
    const std::optional<QString> noWorkingDirectory;
    QCoro::Task<QList<CommandResult>> running = m_operations.runCommandLine(commandLine, noWorkingDirectory);
    const QList<CommandResult> results = co_await running;
    // A wildcard name can print several families; the first one counts.
    co_return firstOutputLine(results);
}

QCoro::Task<QString> StorePackages::resolveStoreAumid(QString family, QString package) {
    QCoro::Task<std::optional<QString>> fromStartMenu = aumidFromStartApps(family);
    const std::optional<QString> listed = co_await fromStartMenu;
    if (listed)
        co_return *listed;
    QCoro::Task<std::optional<QString>> fromManifest = aumidFromManifest(family, package);
    const std::optional<QString> declared = co_await fromManifest;
    if (declared)
        co_return *declared;
    // The two-argument arg() fills both places in one pass, so a percent sign in the package name
    // is not taken for a placeholder.
    throw Exception(u"Nao foi possivel descobrir o AUMID de %1 (familia %2): Get-StartApps e o "
                    "AppxManifest.xml nao responderam."_s.arg(package, family));
}

QCoro::Task<std::optional<QString>> StorePackages::aumidFromStartApps(QString family) {
    const QString commandLine = u"powershell -NoProfile -Command \"Get-StartApps | Where-Object { "
                                "$_.AppID -like '%1*' } | Select-Object -First 1 -ExpandProperty "
                                "AppID\""_s.arg(family);
    const std::optional<QString> noWorkingDirectory;
    QCoro::Task<QList<CommandResult>> running = m_operations.runCommandLine(commandLine, noWorkingDirectory);
    const QList<CommandResult> results = co_await running;
    const std::optional<QString> line = firstOutputLine(results);
    // The -like pattern also lets through ids that merely begin with the family's text. Requiring
    // the exclamation mark right after it accepts "Abc_1x!App" for family "Abc_1x" but rejects
    // "Abc_1xy!App".
    if (line && line->startsWith(family + u'!'))
        co_return line;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> StorePackages::aumidFromManifest(QString family, QString package) {
    const QString commandLine =
        u"powershell -NoProfile -Command \"Get-AppxPackage -Name '%1' | Select-Object "
        "-ExpandProperty InstallLocation\""_s.arg(package);
    const std::optional<QString> noWorkingDirectory;
    QCoro::Task<QList<CommandResult>> running = m_operations.runCommandLine(commandLine, noWorkingDirectory);
    const QList<CommandResult> results = co_await running;
    const std::optional<QString> installFolder = firstOutputLine(results);
    if (!installFolder)
        co_return std::nullopt;

    const QString manifestPath = QDir(*installFolder).filePath(u"AppxManifest.xml"_s);
    QString manifest;
    // A manifest that cannot be read is logged and counts as no answer, so the caller ends with
    // its own error about the app id instead of a file error.
    try {
        QCoro::Task<QString> reading = m_operations.readFileAsString(manifestPath);
        manifest = co_await reading;
    } catch (...) {
        debugPrint(u"Nao foi possivel ler %1: %2"_s.arg(manifestPath, errorText(std::current_exception())));
        co_return std::nullopt;
    }

    // The word boundary keeps the enclosing "<Applications>" element from matching, and the
    // negated class lets a tag run over several lines.
    static const QRegularExpression applicationTag(u"<Application\\b[^>]*>"_s,
                                                   QRegularExpression::CaseInsensitiveOption);
    // The boundary before Id keeps attributes such as "AppId" from matching.
    static const QRegularExpression idAttribute(u"\\bId\\s*=\\s*\"([^\"]+)\""_s,
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression executableAttribute(u"\\bExecutable\\s*="_s,
                                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression entryPointAttribute(u"\\bEntryPoint\\s*=\\s*\"([^\"]*)\""_s,
                                                        QRegularExpression::CaseInsensitiveOption);
    std::optional<QString> preferred;
    std::optional<QString> first;
    QRegularExpressionMatchIterator tags = applicationTag.globalMatch(manifest);
    while (tags.hasNext()) {
        const QString tag = tags.next().captured(0);
        const QRegularExpressionMatch id = idAttribute.match(tag);
        if (!id.hasMatch())
            continue;
        // Only applications that declare both an Id and an Executable are candidates.
        if (!executableAttribute.match(tag).hasMatch())
            continue;
        const QRegularExpressionMatch entryPoint = entryPointAttribute.match(tag);
        const QString entry = entryPoint.hasMatch() ? entryPoint.captured(1) : QString();
        // An application without an entry point, or with the full-trust one, beats earlier ones.
        // With A (entry point "A.App") followed by B (full trust), B is chosen; with A alone, A
        // is.
        if ((entry.isEmpty() || entry == u"Windows.FullTrustApplication"_s) && !preferred)
            preferred = id.captured(1);
        if (!first)
            first = id.captured(1);
    }
    const std::optional<QString> chosen = preferred ? preferred : first;
    if (!chosen)
        co_return std::nullopt;
    // Family "Abc_1x" and Id "App" give "Abc_1x!App", the same form the Start menu lists.
    co_return family + u'!' + *chosen;
}

// Trimming also drops the carriage return that Windows line ends leave after the split. Gives none
// when the output is blank throughout.
std::optional<QString> StorePackages::firstOutputLine(const QList<CommandResult>& results) {
    for (const CommandResult& result : results) {
        for (const QString& piece : result.stdoutText.split(u'\n')) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    return std::nullopt;
}
