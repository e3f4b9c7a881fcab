#pragma once

#include "features/home/media/videoplayer.h"

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class MpvPlayer;

// Draws the frames of an MpvPlayer into the scene (OpenGL only: the window must use the OpenGL
// graphics API). Its renderer creates the player's render context on the render thread as soon as
// the item is in a window and the player's core exists, so the player can open its video; other
// players draw nothing. `cropToFill` fills the item by cropping the video; otherwise the video
// fits inside, centred on black.
class MpvVideoOutput : public QQuickFramebufferObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VideoPlayer* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool cropToFill READ cropToFill WRITE setCropToFill NOTIFY cropToFillChanged)

public:
    explicit MpvVideoOutput(QQuickItem* parent = nullptr);
    ~MpvVideoOutput() override;

    VideoPlayer* player() const { return m_player; }
    void setPlayer(VideoPlayer* player);
    bool cropToFill() const { return m_cropToFill; }
    void setCropToFill(bool crop);

    Renderer* createRenderer() const override;

Q_SIGNALS:
    void playerChanged();
    void cropToFillChanged();

private:
    class MpvRenderer;
    struct FrameRequests;

    MpvPlayer* mpvPlayer() const;
    void applyCrop();

    QPointer<VideoPlayer> m_player;
    QMetaObject::Connection m_handleConnection;
    bool m_cropToFill = false;
    std::shared_ptr<FrameRequests> m_frameRequests;
};
