#pragma once

#include <QLabel>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "management/management_window.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace kestrova {

// A result line of the search page: blue, underlined and clickable while it found rows,
// black and inert otherwise.
class SearchResultLabel : public QLabel {
    Q_OBJECT

  public:
    explicit SearchResultLabel(QWidget* parent = nullptr);

    void setResult(const QString& text, bool clickable);
    bool clickable() const { return m_clickable; }

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool m_clickable = false;
};

// The search across all lists: the search text (at most 50 characters), "Find it",
// "Clear", the box "Search case sensitivity " and the nine result lines.
class SearchPage : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxTextLength = 50;
    static constexpr std::size_t kLineCount = 9;

    explicit SearchPage(ManagementWindow& window, QWidget* parent = nullptr);

    QLineEdit& textField() const { return *m_text; }
    QPushButton& findButton() const { return *m_find; }
    QPushButton& clearButton() const { return *m_clear; }
    QCheckBox& caseSensitivityBox() const { return *m_caseSensitive; }
    QGroupBox& resultBox() const { return *m_results; }
    // The result lines in the box's order: quarantine, candidates, deleted messages,
    // incoming log, outgoing log, keys, known, rules, block list.
    SearchResultLabel& resultLine(std::size_t index) const { return *m_lines.at(index).count; }
    QLabel& resultCaption(std::size_t index) const { return *m_lines.at(index).caption; }

    // The page was opened: the box shows SearchCaseSensivity.
    void opened();

  public slots:
    void findIt();
    void clear();

  signals:
    // A clicked result line asks for its page, or for its log's window with the text.
    void pageRequested(kestrova::ManagementPage page);
    void logWindowRequested(kestrova::SearchResultLine::Log log, const QString& text);

  private:
    struct Line {
        QLabel* caption = nullptr;
        SearchResultLabel* count = nullptr;
        SearchResultLine result;
    };
    void openLine(std::size_t index);
    void setLinesVisible(bool visible);

    ManagementWindow& m_window;
    QLineEdit* m_text = nullptr;
    QPushButton* m_find = nullptr;
    QPushButton* m_clear = nullptr;
    QCheckBox* m_caseSensitive = nullptr;
    QGroupBox* m_results = nullptr;
    std::array<Line, kLineCount> m_lines;
    std::string m_searched;  // the text the lines were found for
};

}  // namespace kestrova
