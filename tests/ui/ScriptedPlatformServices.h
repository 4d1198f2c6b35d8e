#pragma once
// Platform services for the window tests: every dialog answers from a script at once and every
// message is recorded, so no modal dialog ever waits for a click.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ops/PlatformServices.h"

namespace sorivanta::test {

class ScriptedPlatformServices : public PlatformServices {
  public:
    struct FileQuestion {
        std::string title;
        std::string filterDescription;
        std::string filterPattern;
        std::filesystem::path initialFolder;
    };

    // Answers of the next open-file dialogs, in order; nullopt is a cancel. Unscripted: cancel.
    void queueOpenFile(std::optional<std::filesystem::path> answer) {
        m_openAnswers.push_back(std::move(answer));
    }
    // Answers of the next folder pickers; an empty path is a cancel. Unscripted: cancel.
    void queueFolder(std::filesystem::path answer) { m_folderAnswers.push_back(std::move(answer)); }

    std::optional<std::filesystem::path> openFile(const std::string& title,
                                                  const std::string& filterDescription,
                                                  const std::string& filterPattern,
                                                  const std::filesystem::path& initialFolder) override {
        fileQuestions.push_back({title, filterDescription, filterPattern, initialFolder});
        if (m_openAnswers.empty()) return std::nullopt;
        auto answer = std::move(m_openAnswers.front());
        m_openAnswers.pop_front();
        return answer;
    }
    std::filesystem::path browseFolder(const std::string& title,
                                       const std::filesystem::path& initialFolder) override {
        folderTitles.push_back(title);
        folderStarts.push_back(initialFolder);
        if (m_folderAnswers.empty()) return {};
        auto answer = std::move(m_folderAnswers.front());
        m_folderAnswers.pop_front();
        return answer;
    }
    void messageBox(const std::string& text) override { messages.push_back(text); }
    // Answers of the next yes-or-no questions, in order. Unscripted: 是.
    void queueAnswer(bool isYes) { m_yesNoAnswers.push_back(isYes); }
    bool askYesNo(const std::string& text) override {
        questions.push_back(text);
        if (m_yesNoAnswers.empty()) return true;
        const bool answer = m_yesNoAnswers.front();
        m_yesNoAnswers.pop_front();
        return answer;
    }
    bool openFolder(const std::filesystem::path& folder) override {
        openedFolders.push_back(folder);
        return hasFileManager;
    }

    std::vector<FileQuestion> fileQuestions;
    std::vector<std::string> folderTitles;
    std::vector<std::filesystem::path> folderStarts;  // where each folder picker opened
    std::vector<std::string> messages;
    std::vector<std::filesystem::path> openedFolders;
    std::vector<std::string> questions;
    bool hasFileManager = true;

  private:
    std::deque<std::optional<std::filesystem::path>> m_openAnswers;
    std::deque<std::filesystem::path> m_folderAnswers;
    std::deque<bool> m_yesNoAnswers;
};

}  // namespace sorivanta::test
