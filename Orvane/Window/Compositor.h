// Whether a compositing manager draws the desktop, so that a window may be translucent and
// shaped. Without one (a bare X11 window manager), the transparent parts of a window show black:
// the windows are then drawn as opaque rectangles.
//
// On X11 a compositing manager owns the selection _NET_WM_CM_S<screen>; its owner is followed
// through XFixes selection events (else looked at every two seconds). Other platforms (Wayland,
// offscreen) always composite.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

class QTimer;

namespace orvane {

class CompositorWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The application's watch, made on first use (after the application object, main thread).
    static CompositorWatch& shared();

    bool composited() const { return composited_; }

signals:
    void compositedChanged(bool composited);

private:
    CompositorWatch();
    ~CompositorWatch() override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void check();

    bool composited_ = true;
    bool x11_ = false;
    uint32_t selection_ = 0;  // the atom _NET_WM_CM_Sn
    uint8_t xfixesEvent_ = 0;  // XFixes' first event code; 0 without XFixes
    QTimer* poll_ = nullptr;
};

}  // namespace orvane
