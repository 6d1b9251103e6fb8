// ORVANE_PANES: the JSON text, and what a real window with real shells writes there.
#include "GlassView.h"
#include "GlassWindow.h"
#include "PanesDump.h"
#include "TestSupport.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;
using orvane::testing::waitUntil;

TEST(PanesDump, JsonEscapesWhatRowsMayHold)
{
    // The first row holds a quote, a backslash and byte 0x01, all of which must be escaped; the
    // second holds UTF-8 bytes that must pass through raw.
    PaneDump pane{"%3", 0, 13, 80, 2, true, 512, 4, {"say \"hi\" \\ \x01", "caf\xc3\xa9"}};
    EXPECT_EQ(panesJson(1, {26, 56.5, 8.25, 17}, false, {pane}),
              "{\"tab\": 1, \"grid\": {\"left\": 26, \"top\": 56.5, \"cellWidth\": 8.25, \"cellHeight\": 17}, "
              "\"zoomed\": false, \"panes\": [{\"id\": \"%3\", \"x\": 0, \"y\": 13, \"cols\": 80, \"rows\": 2, "
              "\"focused\": true, \"scrollback\": 512, \"scrollOffset\": 4, "
              "\"text\": [\"say \\\"hi\\\" \\\\ \\u0001\", \"caf\xc3\xa9\"]}]}\n");
    // The default GridPlace is all zeros; parsing two panes back through Qt checks that the
    // escaped row turns into the same bytes again.
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(panesJson(0, {}, true, {pane, pane})));
    ASSERT_TRUE(doc.isObject());
    EXPECT_EQ(doc["panes"][1]["text"][0].toString().toStdString(), "say \"hi\" \\ \x01");
}

TEST(PanesDump, AWindowDescribesItsActiveTab)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("panes.json");
    // The dump file lives in a temporary directory, and so does HOME, with /bin/sh as the shell so
    // the prompt and the output are predictable.
    setenv("ORVANE_PANES", file.toUtf8().constData(), 1);
    setenv("SHELL", "/bin/sh", 1);
    setenv("HOME", dir.path().toUtf8().constData(), 1);
    auto read = [&] { return QJsonDocument::fromJson(QByteArray::fromStdString(orvane::testing::readFile(file.toStdString()))); };
    {
        GlassView view(std::nullopt, std::nullopt);
        view.resize(900, 600);
        view.show();
        view.splitPane();
        TerminalView* lower = view.tabs()[0]->panes.at(1);
        // The arithmetic means "dump-42" appears only once the shell has run the command, not when
        // the typed line is echoed.
        lower->send(std::string_view("echo dump-$((6 * 7))\r"));
        // Waits until the file lists both panes and the lower one shows the output; on failure the
        // file's text is printed.
        ASSERT_TRUE(waitUntil([&] {
            const auto panes = read()["panes"].toArray();
            return panes.size() == 2 && QJsonDocument(panes[1].toObject()).toJson().contains("dump-42");
        })) << orvane::testing::readFile(file.toStdString());
        const auto doc = read();
        EXPECT_EQ(doc["tab"].toInt(), 0);
        const QJsonObject upper = doc["panes"][0].toObject();
        const QJsonObject below = doc["panes"][1].toObject();
        // Local panes are listed by the window's own ids as strings, the first pane 0 and the
        // split's new pane 1.
        EXPECT_EQ(upper["id"].toString(), "0");
        EXPECT_EQ(below["id"].toString(), "1");
        EXPECT_EQ(upper["x"].toInt(), 0);
        EXPECT_EQ(upper["y"].toInt(), 0);
        // The lower pane starts below the upper pane's last row.
        EXPECT_GT(below["y"].toInt(), upper["rows"].toInt() - 1);
        EXPECT_EQ(upper["cols"].toInt(), view.tabs()[0]->panes[0]->term.cols());
        EXPECT_EQ(below["rows"].toInt(), lower->term.rows());
        EXPECT_EQ(below["text"].toArray().size(), below["rows"].toInt());
        // A split leaves the focus on the new pane.
        EXPECT_TRUE(below["focused"].toBool());
        EXPECT_FALSE(upper["focused"].toBool());
        const QJsonObject grid = doc["grid"].toObject();
        EXPECT_NEAR(grid["cellWidth"].toDouble(), lower->cellWidth(), 1e-6);
        EXPECT_DOUBLE_EQ(grid["top"].toDouble(), view.content().top());

        // Scrolling back alone rewrites it.
        lower->send(std::string_view("seq 200\r"));
        // seq 200 fills more than 20 lines of scrollback; the short spin then lets the output
        // settle before scrolling.
        ASSERT_TRUE(waitUntil([&] { return lower->term.scrollbackCount() > 20; }));
        orvane::testing::spin(std::chrono::milliseconds(300));
        // Shift+PageUp scrolls the lower pane back; with no new output, only the changed offset
        // can make the file be rewritten.
        QKeyEvent page(QEvent::KeyPress, Qt::Key_PageUp, Qt::ShiftModifier);
        QApplication::sendEvent(lower, &page);
        ASSERT_GT(lower->scrollOffset(), 0);
        EXPECT_TRUE(waitUntil([&] { return read()["panes"][1]["scrollOffset"].toInt() == lower->scrollOffset(); }))
            << orvane::testing::readFile(file.toStdString());
        // The view is torn down before it leaves scope.
        view.teardown();
    }
    // The variable is cleared so that later tests write no file.
    unsetenv("ORVANE_PANES");
}

// The file follows the window the user made active, not the first one opened.
TEST(PanesDump, TheActiveWindowIsDescribed)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("panes.json");
    setenv("ORVANE_PANES", file.toUtf8().constData(), 1);
    setenv("SHELL", "/bin/sh", 1);
    setenv("HOME", dir.path().toUtf8().constData(), 1);
    {
        GlassWindow first(QRect(0, 0, 700, 500)), second(QRect(100, 100, 700, 500));
        auto* firstView = new GlassView(std::nullopt, std::nullopt);
        auto* secondView = new GlassView(std::nullopt, std::nullopt);
        first.setContentView(firstView);
        second.setContentView(secondView);
        first.show();
        second.show();
        // The first window is made active and its output is awaited before switching, so the file
        // has already followed one window.
        QApplication::setActiveWindow(&first);
        firstView->tabs()[0]->focusedPane()->send(std::string_view("echo in-the-$((1 + 0))st\r"));
        ASSERT_TRUE(waitUntil([&] { return orvane::testing::readFile(file.toStdString()).find("in-the-1st") != std::string::npos; }));
        QApplication::setActiveWindow(&second);
        // After the second window becomes active, its own output must show up in the same file.
        secondView->tabs()[0]->focusedPane()->send(std::string_view("echo in-the-$((1 + 1))nd\r"));
        EXPECT_TRUE(waitUntil([&] { return orvane::testing::readFile(file.toStdString()).find("in-the-2nd") != std::string::npos; }))
            << orvane::testing::readFile(file.toStdString());
        firstView->teardown();
        secondView->teardown();
    }
    unsetenv("ORVANE_PANES");
}
