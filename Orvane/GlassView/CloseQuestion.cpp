/*
 * Builds the question asked before closing shells that still run programs, and asks it.
 * tmuxPrograms turns tmux rows into program names, and confirmClosing turns sessions into names;
 * both drop repeats. confirmClosing passes its list to confirmPrograms, which words it with
 * closeQuestion and shows a dialog unless a CloseAnswer replaces it.
 */
#include "CloseQuestion.h"

#include "PaneSession.h"
#include "ProcessNames.h"
#include "Transports.h"

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace orvane {

namespace {

const char* const kUnnamedProgram = "a program";

} // namespace

QString closeQuestion(const std::vector<std::string>& programs, ClosePlace place)
{
    if (programs.empty())
        return {};
    // Example: {"vim", "sleep", "less"} gives "vim, sleep" + " and " + "less"; a single name
    // stands alone.
    QString names = QString::fromStdString(programs.back());
    if (programs.size() > 1) {
        QStringList first;
        for (size_t i = 0; i + 1 < programs.size(); ++i)
            first << QString::fromStdString(programs[i]);
        names = first.join(QStringLiteral(", ")) + QStringLiteral(" and ") + names;
    }
    // Only the first name starts the sentence, so only a leading "a program" is capitalized, as in
    // "A program is still running".
    if (programs[0] == kUnnamedProgram)
        names[0] = u'A';
    const QString running = names + (programs.size() > 1 ? QStringLiteral(" are") : QStringLiteral(" is")) +
                            QStringLiteral(" still running");
    switch (place) {
    case ClosePlace::Pane:
        return running + QStringLiteral(" in this pane. Close it?");
    case ClosePlace::Tab:
        return running + QStringLiteral(" in this tab. Close it?");
    case ClosePlace::Window:
        return running + QStringLiteral(" in this window. Close it?");
    case ClosePlace::Application:
        break;
    }
    return running + QStringLiteral(". Quit Orvane?");
}

const char* const kTmuxCommandFormat = "#{pane_current_command}|#{default-shell}";

std::vector<std::string> tmuxPrograms(const std::vector<std::string>& rows)
{
    static const std::vector<std::string> shells = {"sh",   "bash", "zsh", "fish", "dash", "ksh",    "mksh",
                                                    "tcsh", "csh",  "ash", "nu",   "elvish", "xonsh", "login"};
    std::vector<std::string> programs;
    for (const std::string& row : rows) {
        // rfind splits at the last bar, so a command that contains a bar still keeps everything
        // before the shell path.
        const size_t bar = row.rfind('|');
        if (bar == std::string::npos)
            continue;
        std::string command = printableName(row.substr(0, bar));
        const std::string shell = row.substr(bar + 1);
        // Example: "vim|/bin/bash" gives command "vim" and shellName "bash"; a shell with no slash
        // is kept whole.
        const std::string shellName = shell.substr(shell.rfind('/') == std::string::npos ? 0 : shell.rfind('/') + 1);
        // The dash comes off after printableName, so "-bash" compares as "bash" and the pane
        // counts as idle.
        if (!command.empty() && command[0] == '-')
            command.erase(0, 1);  // a login shell
        // Names are cut to 64 bytes before they are compared and deduplicated.
        if (command.size() > 64)
            command.resize(64);
        if (command.empty() || command == shellName ||
            std::find(shells.begin(), shells.end(), command) != shells.end())
            continue;
        if (std::find(programs.begin(), programs.end(), command) == programs.end())
            programs.push_back(std::move(command));
    }
    return programs;
}

bool confirmClosing(QWidget* parent, const std::vector<const PaneSession*>& sessions, ClosePlace place,
                    const CloseAnswer& answer)
{
    std::vector<std::string> programs;
    for (const PaneSession* session : sessions) {
        if (!session)
            continue;
        std::string name = session->foregroundProgram();
        // Empty names and names already seen are skipped, so the list keeps the order names are
        // first met, without repeats.
        if (!name.empty() && std::find(programs.begin(), programs.end(), name) == programs.end())
            programs.push_back(std::move(name));
    }
    return confirmPrograms(parent, programs, place, answer);
}

bool confirmPrograms(QWidget* parent, const std::vector<std::string>& programs, ClosePlace place,
                     const CloseAnswer& answer)
{
    const QString question = closeQuestion(programs, place);
    if (question.isEmpty())
        return true;
    if (answer)
        return answer(question);
    const bool quitting = place == ClosePlace::Application;
    QMessageBox box(QMessageBox::Warning, quitting ? QStringLiteral("Quit") : QStringLiteral("Close"),
                    question, QMessageBox::NoButton, parent);
    // Plain text keeps program names from being read as rich-text markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* close = box.addButton(quitting ? QStringLiteral("&Quit") : QStringLiteral("&Close"),
                                       QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so Enter, Escape or closing the box all
    // return false.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == close;
}

} // namespace orvane
