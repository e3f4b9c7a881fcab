/*
 * Supplies the Brazilian Portuguese wording for the interface, under the same method names as the
 * English class. Values go where Portuguese grammar wants them, which need not be where English
 * has them, so callers pass values and never build sentences from parts. The shared formats in
 * AppLocalizations take the locale name, date pattern and missing-date text from here. The
 * accented letters stand directly in the string literals, so the compiler must read the source in
 * the encoding it is saved in, or they come out garbled.
 */
#include "l10n/applocalizationspt.h"

#include <QLocale>

using namespace Qt::Literals::StringLiterals;

// QLocale takes a bare "pt" as the Portuguese of Brazil. It brings the decimal comma, so a rate
// reads "12,3 MB/s", and the Portuguese month names.
QString AppLocalizationsPt::localeName() const {
    return u"pt"_s;
}

// The same word as settingsTooltip in this language too; both methods are needed because callers
// ask for each by its own name.
QString AppLocalizationsPt::settingsTitle() const {
    return u"Configurações"_s;
}

// Also serves as the success message after a folder change in SettingsScreenState.
QString AppLocalizationsPt::gameInstallationFolder() const {
    return u"Pasta de Instalação dos Jogos"_s;
}

QString AppLocalizationsPt::changeFolder() const {
    return u"Alterar Pasta..."_s;
}

// Stands in the line for the current game until the move knows how many games there are.
QString AppLocalizationsPt::calculating() const {
    return u"Calculando..."_s;
}

QString AppLocalizationsPt::movingGame(int index, const QString& title, int total) const {
    return u"Movendo %1 (%2 de %3)"_s.arg(QString::number(index), title, QString::number(total));
}

// Joined with +, so percent signs in a file name are kept. For data.pak the result is "Arquivo:
// data.pak".
QString AppLocalizationsPt::movingFile(const QString& file) const {
    return u"Arquivo: "_s + file;
}

QString AppLocalizationsPt::preparingFiles() const {
    return u"Preparando arquivos..."_s;
}

// Filled with the taps still missing: the sixth tap gives "4 cliques restantes...".
QString AppLocalizationsPt::clicksRemaining(int remaining) const {
    return u"%1 cliques restantes..."_s.arg(remaining);
}

QString AppLocalizationsPt::secretModeEnabled() const {
    return u"Modo Secreto Ativado!"_s;
}

// Shown through showError by the settings page, unlike the text for switching the mode on.
QString AppLocalizationsPt::secretModeDisabled() const {
    return u"Modo Secreto Desativado."_s;
}

QString AppLocalizationsPt::offlineNotice() const {
    return u"Você está offline. Usando dados em cache."_s;
}

QString AppLocalizationsPt::loadingGames() const {
    return u"Carregando jogos..."_s;
}

QString AppLocalizationsPt::errorLoadingGames() const {
    return u"Erro ao carregar jogos"_s;
}

QString AppLocalizationsPt::viewCouldNotOpen() const {
    return u"Esta tela não pôde ser aberta."_s;
}

QString AppLocalizationsPt::tryAgain() const {
    return u"Tentar novamente"_s;
}

QString AppLocalizationsPt::settingsTooltip() const {
    return u"Configurações"_s;
}

QString AppLocalizationsPt::finalizingOperations() const {
    return u"Finalizando operações... Não feche o aplicativo."_s;
}

QString AppLocalizationsPt::searchGamesHint() const {
    return u"Buscar jogos..."_s;
}

QString AppLocalizationsPt::noGamesFound() const {
    return u"Nenhum jogo encontrado."_s;
}

QString AppLocalizationsPt::updateAvailable() const {
    return u"Atualização disponível"_s;
}

QString AppLocalizationsPt::openGameFolder() const {
    return u"Abrir pasta do jogo"_s;
}

// Only the prefix is translated; the error is added as the caller got it, so it may be in another
// language.
QString AppLocalizationsPt::errorOpeningFolder(const QString& error) const {
    return u"Erro ao abrir pasta: "_s + error;
}

QString AppLocalizationsPt::selectGameHint() const {
    return u"Selecione um jogo da lista"_s;
}

QString AppLocalizationsPt::uninstallGame() const {
    return u"Desinstalar jogo"_s;
}

// The escaped quotation marks set the title apart from the sentence. It is joined in between two
// fixed parts, so nothing in the title is taken for a placeholder.
QString AppLocalizationsPt::uninstallConfirmation(const QString& title) const {
    return u"Tem certeza que deseja desinstalar \""_s + title + u"\"? Todos os arquivos serão removidos."_s;
}

QString AppLocalizationsPt::cancel() const {
    return u"Cancelar"_s;
}

QString AppLocalizationsPt::uninstall() const {
    return u"Desinstalar"_s;
}

QString AppLocalizationsPt::gameUninstalledSuccessfully() const {
    return u"Jogo desinstalado com sucesso."_s;
}

QString AppLocalizationsPt::errorUninstalling(const QString& error) const {
    return u"Erro ao desinstalar: "_s + error;
}

QString AppLocalizationsPt::browser() const {
    return u"Navegador"_s;
}

QString AppLocalizationsPt::couldNotOpenLink(const QString& error) const {
    return u"Não foi possível abrir o link: "_s + error;
}

// Written in capitals here because the text is returned as it stands; a new label of this kind has
// to be typed in capitals as well.
QString AppLocalizationsPt::comingSoon() const {
    return u"EM BREVE"_s;
}

QString AppLocalizationsPt::checking() const {
    return u"Verificando..."_s;
}

QString AppLocalizationsPt::errorChecking() const {
    return u"Erro ao verificar"_s;
}

QString AppLocalizationsPt::getOnStore() const {
    return u"BAIXAR NA STORE"_s;
}

QString AppLocalizationsPt::download() const {
    return u"BAIXAR"_s;
}

QString AppLocalizationsPt::launching() const {
    return u"ABRINDO..."_s;
}

QString AppLocalizationsPt::open() const {
    return u"ABRIR"_s;
}

QString AppLocalizationsPt::play() const {
    return u"JOGAR"_s;
}

QString AppLocalizationsPt::update() const {
    return u"ATUALIZAR"_s;
}

// Covers download and update in one sentence, as the English text does.
QString AppLocalizationsPt::insufficientDiskSpace() const {
    return u"Espaço insuficiente em disco para baixar/atualizar este jogo."_s;
}

QString AppLocalizationsPt::errorLaunchingGame(const QString& error) const {
    return u"Erro ao iniciar o jogo: "_s + error;
}

QString AppLocalizationsPt::waiting() const {
    return u"Aguardando..."_s;
}

// Used with stageProgress, the dots stay and the percentage follows: 0.43 gives "Baixando... 43%".
QString AppLocalizationsPt::downloading() const {
    return u"Baixando..."_s;
}

QString AppLocalizationsPt::extracting() const {
    return u"Extraindo..."_s;
}

// Megabytes de 1.000.000 de bytes; kilobytes abaixo de um megabyte.
QString AppLocalizationsPt::transferRate(double bytesPerSecond) const {
    const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    if (bytesPerSecond < 1'000'000)
        return locale.toString(bytesPerSecond / 1000.0, 'f', 0) + u" KB/s"_s;
    return locale.toString(bytesPerSecond / 1'000'000.0, 'f', 1) + u" MB/s"_s;
}

// The verb comes before the duration here, while English puts its word after it, which is why the
// whole phrase is one text. 200 gives "faltam 3 min 20 s"; the unit signs from shortDuration are
// the same in both languages.
QString AppLocalizationsPt::timeLeft(qint64 seconds) const {
    return u"faltam %1"_s.arg(shortDuration(seconds));
}

QString AppLocalizationsPt::installFinishedTitle() const {
    return u"Instalação concluída"_s;
}

// The title opens the sentence, so it needs no article or gender to agree with it in front.
QString AppLocalizationsPt::installSucceeded(const QString& title) const {
    return u"%1 está instalado e pronto para jogar."_s.arg(title);
}

QString AppLocalizationsPt::installFailed(const QString& title) const {
    return u"A instalação de %1 falhou."_s.arg(title);
}

QString AppLocalizationsPt::synopsis() const {
    return u"Sinopse"_s;
}

QString AppLocalizationsPt::releaseDate() const {
    return u"Data de Lançamento"_s;
}

QString AppLocalizationsPt::engine() const {
    return u"Engine"_s;
}

QString AppLocalizationsPt::viewOnSteam() const {
    return u"Ver na Steam"_s;
}

QString AppLocalizationsPt::viewOnAppStore() const {
    return u"Ver na App Store"_s;
}

QString AppLocalizationsPt::viewOnGooglePlay() const {
    return u"Ver no Google Play"_s;
}

QString AppLocalizationsPt::watchTrailer() const {
    return u"Assistir Trailer"_s;
}

// Ends in a colon and a space because the error is joined straight on.
QString AppLocalizationsPt::couldNotOpenTrailer(const QString& error) const {
    return u"Não foi possível abrir o trailer: "_s + error;
}

QString AppLocalizationsPt::totalPlaytime() const {
    return u"Tempo Total de Jogo"_s;
}

QString AppLocalizationsPt::sessions() const {
    return u"Sessões"_s;
}

QString AppLocalizationsPt::lastPlayed() const {
    return u"Jogado por Último"_s;
}

QString AppLocalizationsPt::lastPlayedNever() const {
    return u"?"_s;
}

QString AppLocalizationsPt::today() const {
    return u"Hoje"_s;
}

QString AppLocalizationsPt::yesterday() const {
    return u"Ontem"_s;
}

// The number sits inside the phrase: 3 gives "Há 3 dias". The plural noun is fixed, so the nearer
// days are left to today and yesterday.
QString AppLocalizationsPt::daysAgo(qint64 days) const {
    return u"Há %1 dias"_s.arg(days);
}

QString AppLocalizationsPt::playtimeEstimated() const {
    return u"Tempo de Jogo (Estimado)"_s;
}

QString AppLocalizationsPt::developmentTime() const {
    return u"Tempo de Desenvolvimento"_s;
}

// Takes the place of the whole date in formatReleaseDate, so it has to make sense without a date
// beside it.
QString AppLocalizationsPt::toBeAnnounced() const {
    return u"A ser anunciado"_s;
}

// The quotation marks around de are needed: without them QLocale would read the d as the day
// number. 5 March 2024 gives 05, the short Portuguese month name and 2024, with de between them.
QString AppLocalizationsPt::releaseDatePattern() const {
    return u"dd 'de' MMM 'de' yyyy"_s;
}

QString AppLocalizationsPt::noMediaAvailable() const {
    return u"Nenhuma mídia disponível"_s;
}

QString AppLocalizationsPt::back() const {
    return u"Voltar"_s;
}

// A short label for the list, not its contents.
QString AppLocalizationsPt::gamesList() const {
    return u"Jogos"_s;
}

QString AppLocalizationsPt::stopGame() const {
    return u"Parar jogo"_s;
}

QString AppLocalizationsPt::installed() const {
    return u"Instalado"_s;
}

QString AppLocalizationsPt::running() const {
    return u"Em execução"_s;
}

QString AppLocalizationsPt::notInstalled() const {
    return u"Não instalado"_s;
}

// The reason for the failure is added at the end unchanged; an empty one leaves just the prefix.
QString AppLocalizationsPt::downloadFailed(const QString& error) const {
    return u"Falha no download: "_s + error;
}

QString AppLocalizationsPt::previous() const {
    return u"Anterior"_s;
}

QString AppLocalizationsPt::next() const {
    return u"Próximo"_s;
}

QString AppLocalizationsPt::close() const {
    return u"Fechar"_s;
}
