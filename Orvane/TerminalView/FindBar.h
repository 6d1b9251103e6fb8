// The find bar over a pane's top right corner: a small glass field with the query being
// typed and how many matches it has. It draws and edits the query; the pane keeps the keyboard
// focus, hands it the keys that edit, and does the finding itself.
#pragma once

#include <QWidget>

#include <cstdint>

class QKeyEvent;

namespace orvane {

class FindBar : public QWidget {
public:
    explicit FindBar(QWidget* parent);

    QString query;
    QString count;              // "3 of 17", "no matches"; empty while there is no query
    uint32_t accent = 0x3FD8FF; // the window theme's accent: border and caret

    // Edits the query with a key: typed text, Backspace (one character; with Ctrl, a word),
    // Ctrl+U (all of it). True when the key was one of these.
    bool edit(const QKeyEvent& key);
    // Puts the bar in the corner of a parent of that size.
    void place(QSize parent);

    static constexpr int kHeight = 30;
    static constexpr int kWidth = 300;
    static constexpr int kMargin = 8;

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace orvane
