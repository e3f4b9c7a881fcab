/*
 * A stand-in game for the demo content server: it behaves like a real game process as far as the
 * launcher can tell. It greets on stdout, writes one line to stderr, reads its data file, prints a
 * "tick" line every second and runs until SIGTERM or SIGINT (exit code 0) or until its time is up.
 *
 *   game [--seconds N] [--exit-code N]
 *
 * PAVLORA_DEMO_GAME_SECONDS and PAVLORA_DEMO_GAME_EXIT_CODE set the same values when the options
 * are absent. The default run time is five minutes; the default exit code is 0.
 *
 * The build defines GAME_SLUG, GAME_TITLE and GAME_VERSION (see demo/generate).
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifndef GAME_SLUG
#define GAME_SLUG "demo-game"
#endif
#ifndef GAME_TITLE
#define GAME_TITLE "Demo Game"
#endif
#ifndef GAME_VERSION
#define GAME_VERSION "0.0.0"
#endif

static volatile sig_atomic_t stop_signal = 0;

static void on_signal(int signo) { stop_signal = signo; }

static long parse_number(const char* text, long fallback) {
    if (text == NULL || *text == '\0')
        return fallback;
    char* end = NULL;
    errno = 0;
    long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0)
        return fallback;
    return value;
}

/* Looks for data/level.txt beside the executable's folder (bin/game reads data/level.txt) or beside
 * the executable itself (game reads data/level.txt); the working directory does not matter. */
static void report_data_file(const char* argv0) {
    char path[4096];
    const char* slash = strrchr(argv0, '/');
    size_t dir_len = slash ? (size_t)(slash - argv0) : 0;
    const char* candidates[] = {"/../data/level.txt", "/data/level.txt"};
    for (size_t i = 0; i < sizeof candidates / sizeof candidates[0]; ++i) {
        if (dir_len > 0)
            snprintf(path, sizeof path, "%.*s%s", (int)dir_len, argv0, candidates[i]);
        else
            snprintf(path, sizeof path, ".%s", candidates[i]);
        FILE* file = fopen(path, "r");
        if (file == NULL)
            continue;
        char line[256] = "";
        if (fgets(line, sizeof line, file) != NULL)
            line[strcspn(line, "\r\n")] = '\0';
        fclose(file);
        printf("Loaded level: %s\n", line);
        return;
    }
    printf("No level data found, starting an empty world\n");
}

int main(int argc, char** argv) {
    long seconds = parse_number(getenv("PAVLORA_DEMO_GAME_SECONDS"), 300);
    long exit_code = parse_number(getenv("PAVLORA_DEMO_GAME_EXIT_CODE"), 0);
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = parse_number(argv[++i], seconds);
        else if (strcmp(argv[i], "--exit-code") == 0 && i + 1 < argc)
            exit_code = parse_number(argv[++i], exit_code);
    }

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    /* No SA_RESTART: a signal must cut the one-second sleep short. */
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);

    /* Output goes to pipes when a launcher runs the game: flush every line. */
    setvbuf(stdout, NULL, _IOLBF, 0);

    printf("Hello from %s %s!\n", GAME_TITLE, GAME_VERSION);
    fprintf(stderr, "[%s] no audio device found, playing without sound\n", GAME_SLUG);
    report_data_file(argv[0]);

    for (long tick = 1; tick <= seconds && stop_signal == 0; ++tick) {
        struct timespec remaining = {1, 0};
        while (stop_signal == 0 && nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
        }
        if (stop_signal == 0)
            printf("tick %ld\n", tick);
    }

    if (stop_signal != 0) {
        printf("Got signal %d, saving and quitting\n", (int)stop_signal);
        return 0;
    }
    printf("Played for %ld seconds, quitting\n", seconds);
    return (int)exit_code;
}
