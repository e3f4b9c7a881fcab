#pragma once

#include <QString>

// What the task of a game is doing: nothing, a running stage, a download the player paused (its
// bytes kept for later), or a place in the queue of downloads waiting for the one running.
enum class InstallStage { idle, downloading, extracting, verifying, repairing, paused, queued };

// "InstallStage." followed by the value's name, e.g. "InstallStage.extracting".
QString installStageName(InstallStage stage);

// The visible state of a game's task: its stage and the fraction of that stage done (bytes of
// the announced total while downloading, archive entries while extracting, bytes checked while
// verifying, bytes fetched while repairing; 0 when idle).
struct InstallationState {
    InstallStage stage = InstallStage::idle;
    double progress = 0.0;
    // While downloading: bytes received so far and the announced total (0 when none), for the
    // speed and time left.
    qint64 receivedBytes = 0;
    qint64 totalBytes = 0;
    // While queued: the place in the queue, from 1.
    int queuePlace = 0;

    static InstallationState idleState() { return {InstallStage::idle, 0.0, 0, 0}; }
    // Whether a transfer or an extraction runs for the game right now.
    bool isRunning() const {
        return stage == InstallStage::downloading || stage == InstallStage::extracting ||
               stage == InstallStage::verifying || stage == InstallStage::repairing;
    }
};
