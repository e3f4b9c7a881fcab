#pragma once

#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

// Makes the operating system start this executable with a link as its argument when a link of a
// URL scheme is opened. Registration is per user and idempotent; a failure is written to the
// debug console and yields false, never an exception.
//
// Linux: a hidden desktop entry "<data home>/applications/pavlora-launcher-url-<scheme>.desktop"
// ($XDG_DATA_HOME, by default ~/.local/share) with MimeType=x-scheme-handler/<scheme>; and
// Exec="<executable>" %u; written only when its text differs. Then, where the tools are on the
// search path (started directly, never through a shell): `xdg-mime default <entry>
// x-scheme-handler/<scheme>` unless the entry is unchanged and the mimeapps.list files (read
// directly, in the desktop's order) already name it the default, and
// `update-desktop-database <folder>` after the entry was written.
//
// Windows: HKEY_CURRENT_USER\Software\Classes\<scheme> with the default value "URL:<scheme> Protocol",
// an empty "URL Protocol" value and shell\open\command = "<executable>" "%1"; values are written
// only when they differ.
class UrlSchemeRegistrar {
public:
    // The environment decides the data home, the search path for the tools and the tools' own
    // environment.
    explicit UrlSchemeRegistrar(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    QCoro::Task<bool> registerHandler(QString scheme, QString executablePath);

    // registerHandler() with the process's own environment.
    static QCoro::Task<bool> registerScheme(QString scheme, QString executablePath);

    // The desktop entry's file name for a scheme.
    static QString desktopEntryName(const QString& scheme);
    // The Exec value that starts the executable with the link: the path quoted and escaped by the
    // Desktop Entry rules ('"', '`', '$' and '\' escaped inside the quotes, '%' doubled, then the
    // string escapes of the file format), followed by " %u". None for a path with a control
    // character other than newline, tab and carriage return, which the format cannot hold.
    static std::optional<QString> desktopExecValue(const QString& executablePath);
    // The same without the link: the quoted and escaped executable alone.
    static std::optional<QString> desktopExecProgram(const QString& executablePath);

    static inline const QString entryPrefix = QStringLiteral("pavlora-launcher-url-");

private:
    QCoro::Task<bool> registerDesktopEntry(QString scheme, QString executablePath);
    QCoro::Task<bool> registerWindowsClasses(QString scheme, QString executablePath);

    QProcessEnvironment m_environment;
};
