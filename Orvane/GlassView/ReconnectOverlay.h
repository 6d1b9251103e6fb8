// What a tmux window shows over its panes while its link is down: a veil over the panes and a
// card with the state in a few lines. Mouse events pass through to the panes below.
#pragma once

#include <QStringList>
#include <QWidget>

namespace orvane {

class ReconnectOverlay : public QWidget {
public:
    explicit ReconnectOverlay(QWidget* parent);

    // The lines shown; the first one in bold.
    void setLines(QStringList lines);
    const QStringList& lines() const { return lines_; }
    uint32_t accent = 0x7EE787;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QStringList lines_;
};

}  // namespace orvane
