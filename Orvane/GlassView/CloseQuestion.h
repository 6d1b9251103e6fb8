// Closing shells that still run a program: what runs there, and the one question asked before
// any of them closes (a pane, a tab, a window, the application).
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace orvane {

class PaneSession;

// What is being closed, for the question's words.
enum class ClosePlace { Pane, Tab, Window, Application };

// "vim is still running in this tab. Close it?"; empty when nothing runs.
QString closeQuestion(const std::vector<std::string>& programs, ClosePlace place);

// What tmux is asked about each pane to be closed, one row a pane.
extern const char* const kTmuxCommandFormat;
// The programs other than a shell that tmux says run in the panes (rows printed with
// kTmuxCommandFormat): a pane whose command is its shell (tmux's default-shell, or a shell by its
// usual name) is idle. Names are made printable.
std::vector<std::string> tmuxPrograms(const std::vector<std::string>& rows);

// An answer to the question in place of the dialog (tests): true closes.
using CloseAnswer = std::function<bool(const QString& question)>;

// Every close of panes' sessions passes here: true when they may close, because none of them
// runs a program (PaneSession::foregroundProgram) or the user agreed. The dialog's default is
// Cancel; `answer`, when set, replaces it.
bool confirmClosing(QWidget* parent, const std::vector<const PaneSession*>& sessions, ClosePlace place,
                    const CloseAnswer& answer);
// The same for programs already named: true when there are none or the user agreed.
bool confirmPrograms(QWidget* parent, const std::vector<std::string>& programs, ClosePlace place,
                     const CloseAnswer& answer);

} // namespace orvane
