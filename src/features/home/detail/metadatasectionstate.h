#pragma once

#include "features/home/selectedgameviewstate.h"

#include "core/catalogue/game.h"
#include "core/installation/gamestatus.h"
#include "features/home/providers/gameplaytimestate.h"
#include "state/asyncvalue.h"
#include "state/container.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AppLocalizations;

// The metadata column beside the gallery, for the selected game: release date, engine, tags, the
// buttons to the game's store pages and trailer, and the player's own playtime (or the catalogue's
// estimate) and the development time. The figures follow the game's playtime cell, so the total
// grows during play.
class MetadataSectionState : public SelectedGameViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString releaseDateText READ releaseDateText NOTIFY changed)
    Q_PROPERTY(QString engineText READ engineText NOTIFY changed)
    Q_PROPERTY(QStringList tags READ tags NOTIFY changed)
    // Each a map: kind, label, color, icon. Announced only when the buttons change, so that the
    // figures growing during play do not build them anew under the pointer or the keyboard.
    Q_PROPERTY(QVariantList linkButtons READ linkButtons NOTIFY linkButtonsChanged)
    // Each a map: label, value.
    Q_PROPERTY(QVariantList figures READ figures NOTIFY changed)
    // Sizes and versions, each "" while unknown.
    Q_PROPERTY(QString downloadSizeText READ downloadSizeText NOTIFY changed)
    Q_PROPERTY(QString installedSizeText READ installedSizeText NOTIFY changed)
    Q_PROPERTY(QString installedVersionText READ installedVersionText NOTIFY changed)
    Q_PROPERTY(QString latestVersionText READ latestVersionText NOTIFY changed)

public:
    // One button to a page outside the launcher.
    struct LinkButton {
        QString kind; // "steam", "app_store", "google_play", "trailer"
        QString label;
        QString color;
        QString icon;
        QString target; // as the catalogue gives it (for Steam: the page made from the id)
        QString source; // the "source" of "outbound_link_clicked"
        QString logPrefix;
        bool operator==(const LinkButton&) const = default;
    };
    struct Figure {
        QString label;
        QString value;
    };

    explicit MetadataSectionState(QObject* parent = nullptr);
    ~MetadataSectionState() override;

    QString releaseDateText() const { return m_releaseDateText; }
    QString engineText() const { return m_engineText; }
    QStringList tags() const;
    QVariantList linkButtons() const;
    QVariantList figures() const;
    QString downloadSizeText() const;
    QString installedSizeText() const;
    QString installedVersionText() const;
    QString latestVersionText() const;

    // A button was pressed: reports "outbound_link_clicked" and opens its page in the browser; the
    // trailer (a web address too) is asked for with trailerRequested, to play in the launcher.
    Q_INVOKABLE void openLink(const QString& kind);
    QCoro::Task<> open(LinkButton button);

    // The release date in the interface language; "To be announced" without one. A date that
    // cannot be formatted is logged and shown as yyyy-MM-dd.
    static QString formatDate(const AppLocalizations& texts, const std::optional<QDateTime>& date);
    // The buttons a game has, in their order.
    static QList<LinkButton> buttonsFor(const Game& game, const AppLocalizations& texts,
                                        const QUrl& steamStore);
    // The Steam store's page of an app: the store's address with the path /app/{id}/.
    static QUrl steamPage(const QUrl& store, const QString& steamId);
    // The playtime and development rows: the player's own figures once a session was played
    // (the running session counts into the total), else the catalogue's estimate.
    static QList<Figure> figuresFor(const Game& game, const GamePlaytimeState& playtime,
                                    const AppLocalizations& texts,
                                    const QDateTime& now = QDateTime::currentDateTime());

Q_SIGNALS:
    void gameChanged();
    void changed();
    void linkButtonsChanged();
    // The trailer button was pressed: play this web address in the full-screen viewer.
    void trailerRequested(const QString& url);

private:
    void start() override;
    void gameShown(const std::optional<Game>& previous) override;
    void watchGame();
    void refresh();
    // Sizes and versions: the archive's size once per game, the folder's whenever the status says
    // the game is installed (again); results for a game no longer shown are dropped.
    void statusChanged(const state::AsyncValue<GameStatus>& status);
    QCoro::Task<> fetchDownloadSize();
    QCoro::Task<> fetchInstalledFacts();

    bool m_started = false;
    GamePlaytimeState m_playtime;
    QString m_releaseDateText;
    QString m_engineText;
    QList<LinkButton> m_buttons;
    QList<Figure> m_figures;
    state::Subscription m_playtimeSubscription;
    state::Subscription m_statusSubscription;
    // Counts the games shown, so that an answer about an earlier one is ignored.
    quint64 m_generation = 0;
    std::optional<GameStatus> m_status;
    std::optional<qint64> m_downloadSize;
    std::optional<qint64> m_installedSize;
    std::optional<QString> m_installedVersion;
    state::Subscription m_languageSubscription;
};
